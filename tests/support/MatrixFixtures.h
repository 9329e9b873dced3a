// Small matrices for the matrix tests: built from a list of values in row-major order or
// counting up, and read back as a flat list.
#ifndef KORVANE_TESTS_SUPPORT_MATRIXFIXTURES_H
#define KORVANE_TESTS_SUPPORT_MATRIXFIXTURES_H

#include <vector>

#include "vexa/Definitions/Types.h"
#include "vexa/Math/Matrix.h"

namespace test {

/// A rows x cols matrix holding `v` in row-major order.
inline vexa::Matrix<double> fromRows(SizeType rows, SizeType cols, const std::vector<double>& v) {
    vexa::Matrix<double> m(rows, cols);
    m.importData(v.begin(), v.end());
    return m;
}

/// A rows x cols matrix holding 0, 1, 2, ... in row-major order.
inline vexa::Matrix<double> counting(SizeType rows, SizeType cols) {
    vexa::Matrix<double> m(rows, cols);
    double v = 0;
    for (double& x : m) x = v++;
    return m;
}

/// The elements in row-major order.
inline std::vector<double> elements(const vexa::Matrix<double>& m) { return {m.begin(), m.end()}; }

}  // namespace test

#endif  // KORVANE_TESTS_SUPPORT_MATRIXFIXTURES_H
