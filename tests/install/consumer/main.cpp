// Uses the installed library through its headers, its archive and its LAPACK dependency: the
// singular values of diag(3, 4) are 4 and 3.
#include <iostream>

#include "vexa/Math/LAPACK/LinearAlgebra.h"
#include "vexa/Math/Matrix.h"
#include "vexa/Util/RString.h"

int main() {
    vexa::Matrix<double> m(2, 2);
    m(0, 0) = 3;
    m(1, 1) = 4;
    const vexa::LAPACK::SVDValues<double> svd = vexa::LAPACK::singularValueDecompositionDGE(m);
    const vexa::RString name("singular values");
    std::cout << name << ": " << svd.sDiag(0, 0) << " " << svd.sDiag(0, 1) << "\n";
    return svd.sDiag(0, 0) == 4 && svd.sDiag(0, 1) == 3 ? 0 : 1;
}
