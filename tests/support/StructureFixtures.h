// Coordinate fixtures for the superposition and PCA tests: reproducible non-planar point
// sets, rigid motions and mirror images of them, and an independent symmetric eigensolver
// (Jacobi rotations) to check decompositions against.
#ifndef KORVANE_TESTS_SUPPORT_STRUCTUREFIXTURES_H
#define KORVANE_TESTS_SUPPORT_STRUCTUREFIXTURES_H

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vexa/Definitions/Types.h"
#include "vexa/Math/LAPACK/LinearAlgebra.h"
#include "vexa/Math/LAPACK/PCABasisSet.h"
#include "vexa/Math/Matrix.h"

namespace test {

using Coords = std::vector<double>;
/// A 3 x 3 matrix, row-major.
using Mat3 = std::array<double, 9>;

/// Reproducible values in [-1, 1) from a small linear congruential generator.
class Noise {
public:
    explicit Noise(std::uint64_t seed) : state(seed * 2862933555777941757ULL + 3037000493ULL) {}
    double next() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11) / static_cast<double>(1ULL << 52) - 1.0;
    }

private:
    std::uint64_t state;
};

/// `atoms` points spread over a box of about 20 units: not planar for 4 or more atoms.
inline Coords randomStructure(SizeType atoms, std::uint64_t seed) {
    Noise noise(seed);
    Coords c(3 * atoms);
    for (double& v : c) v = 10.0 * noise.next();
    return c;
}

/// `base` with every coordinate moved by up to `amplitude`.
inline Coords perturbed(const Coords& base, double amplitude, std::uint64_t seed) {
    Noise noise(seed);
    Coords c(base);
    for (double& v : c) v += amplitude * noise.next();
    return c;
}

/// The rotation by `angle` (radians) about the axis (x, y, z), which need not be unit.
inline Mat3 rotation(double x, double y, double z, double angle) {
    const double n = std::sqrt(x * x + y * y + z * z);
    x /= n;
    y /= n;
    z /= n;
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    const double t = 1.0 - c;
    return {t * x * x + c,     t * x * y - s * z, t * x * z + s * y,
            t * x * y + s * z, t * y * y + c,     t * y * z - s * x,
            t * x * z - s * y, t * y * z + s * x, t * z * z + c};
}

/// Every point p of `c` moved to rot * p + shift.
inline Coords moved(const Coords& c, const Mat3& rot, double sx, double sy, double sz) {
    Coords out(c.size());
    const double shift[3] = {sx, sy, sz};
    for (SizeType i = 0; i + 2 < c.size(); i += 3) {
        for (SizeType r = 0; r < 3; ++r) {
            out[i + r] = rot[3 * r] * c[i] + rot[3 * r + 1] * c[i + 1] + rot[3 * r + 2] * c[i + 2] +
                         shift[r];
        }
    }
    return out;
}

/// The mirror image: every x negated.
inline Coords mirroredX(const Coords& c) {
    Coords out(c);
    for (SizeType i = 0; i < out.size(); i += 3) out[i] = -out[i];
    return out;
}

/// `c` moved so that its centroid is the origin.
inline Coords centred(const Coords& c) {
    double com[3] = {0, 0, 0};
    for (SizeType i = 0; i < c.size(); ++i) com[i % 3] += c[i];
    const double points = static_cast<double>(c.size() / 3);
    Coords out(c);
    for (SizeType i = 0; i < out.size(); ++i) out[i] -= com[i % 3] / points;
    return out;
}

/// The root-mean-square distance of corresponding points, without any fitting.
inline double plainRMSD(const Coords& a, const Coords& b) {
    double sum = 0.0;
    for (SizeType i = 0; i < a.size(); ++i) sum += (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt(sum / static_cast<double>(a.size() / 3));
}

/// A matrix with the structures as columns.
inline vexa::Matrix<double> columns(const std::vector<Coords>& structures) {
    vexa::Matrix<double> m(structures.front().size(), structures.size());
    for (SizeType j = 0; j < structures.size(); ++j) {
        m.importDataCol(j, structures[j].begin(), structures[j].end());
    }
    return m;
}

inline Coords column(const vexa::Matrix<double>& m, SizeType j) {
    return Coords(m.beginCol(j), m.endCol(j));
}

/// `count` variants of one random structure of `atoms` atoms, each perturbed by up to
/// `amplitude` and then rotated and translated at random: an ensemble to superpose.
inline std::vector<Coords> ensemble(SizeType count, SizeType atoms, double amplitude,
                                    std::uint64_t seed) {
    const Coords base = randomStructure(atoms, seed);
    Noise noise(seed + 1);
    std::vector<Coords> out;
    for (SizeType j = 0; j < count; ++j) {
        const Mat3 rot =
            rotation(noise.next(), noise.next(), noise.next() + 0.1, 3.0 * noise.next());
        out.push_back(moved(perturbed(base, amplitude, seed + 10 + j), rot, 20 * noise.next(),
                            20 * noise.next(), 20 * noise.next()));
    }
    return out;
}

/// Eigenvalues (descending) and eigenvectors (the columns of `vectors`) of a symmetric
/// matrix by cyclic Jacobi rotations: slow, simple and independent of LAPACK.
struct SymmetricEigen {
    std::vector<double> values;
    vexa::Matrix<double> vectors;
};

inline SymmetricEigen jacobiEigen(vexa::Matrix<double> a) {
    const SizeType n = a.rows();
    vexa::Matrix<double> v(n, n);
    v.fill(0.0);
    for (SizeType i = 0; i < n; ++i) v(i, i) = 1.0;
    for (int sweep = 0; sweep < 100; ++sweep) {
        double off = 0.0;
        for (SizeType p = 0; p < n; ++p) {
            for (SizeType q = p + 1; q < n; ++q) off += a(p, q) * a(p, q);
        }
        if (off < 1e-30) break;
        for (SizeType p = 0; p < n; ++p) {
            for (SizeType q = p + 1; q < n; ++q) {
                if (a(p, q) == 0.0) continue;
                const double theta = (a(q, q) - a(p, p)) / (2.0 * a(p, q));
                const double t =
                    (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
                const double c = 1.0 / std::sqrt(t * t + 1.0);
                const double s = t * c;
                for (SizeType k = 0; k < n; ++k) {
                    const double akp = a(k, p);
                    const double akq = a(k, q);
                    a(k, p) = c * akp - s * akq;
                    a(k, q) = s * akp + c * akq;
                }
                for (SizeType k = 0; k < n; ++k) {
                    const double apk = a(p, k);
                    const double aqk = a(q, k);
                    a(p, k) = c * apk - s * aqk;
                    a(q, k) = s * apk + c * aqk;
                }
                for (SizeType k = 0; k < n; ++k) {
                    const double vkp = v(k, p);
                    const double vkq = v(k, q);
                    v(k, p) = c * vkp - s * vkq;
                    v(k, q) = s * vkp + c * vkq;
                }
            }
        }
    }
    std::vector<SizeType> order(n);
    for (SizeType i = 0; i < n; ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](SizeType x, SizeType y) { return a(x, x) > a(y, y); });
    SymmetricEigen out{std::vector<double>(n), vexa::Matrix<double>(n, n)};
    for (SizeType i = 0; i < n; ++i) {
        out.values[i] = a(order[i], order[i]);
        for (SizeType k = 0; k < n; ++k) out.vectors(k, i) = v(k, order[i]);
    }
    return out;
}

/// The least RMSD of b fitted onto a by a proper rotation, from the largest eigenvalue of
/// the quaternion matrix of the two centred sets: a method unrelated to the singular value
/// decomposition, to check superpositions against.
inline double quaternionRMSD(const Coords& a, const Coords& b) {
    const Coords p = centred(a);
    const Coords q = centred(b);
    double s[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    double norms = 0.0;
    for (SizeType i = 0; i < p.size(); i += 3) {
        for (SizeType r = 0; r < 3; ++r) {
            for (SizeType c = 0; c < 3; ++c) s[r][c] += q[i + r] * p[i + c];
            norms += p[i + r] * p[i + r] + q[i + r] * q[i + r];
        }
    }
    vexa::Matrix<double> k(4, 4);
    const double xx = s[0][0], xy = s[0][1], xz = s[0][2];
    const double yx = s[1][0], yy = s[1][1], yz = s[1][2];
    const double zx = s[2][0], zy = s[2][1], zz = s[2][2];
    const double rows[16] = {xx + yy + zz, yz - zy,      zx - xz,       xy - yx,
                             yz - zy,      xx - yy - zz, xy + yx,       zx + xz,
                             zx - xz,      xy + yx,      -xx + yy - zz, yz + zy,
                             xy - yx,      zx + xz,      yz + zy,       -xx - yy + zz};
    k.importData(rows, rows + 16);
    const double lambda = jacobiEigen(k).values.front();
    const double msd = std::max(0.0, (norms - 2.0 * lambda) / static_cast<double>(p.size() / 3));
    return std::sqrt(msd);
}

/// Every element of `x` within `tol` of the same element of `y`, the shapes equal.
inline void expectMatrixNear(const vexa::Matrix<double>& x, const vexa::Matrix<double>& y,
                             double tol) {
    ASSERT_EQ(x.rows(), y.rows());
    ASSERT_EQ(x.cols(), y.cols());
    for (SizeType i = 0; i < x.rows(); ++i) {
        for (SizeType j = 0; j < x.cols(); ++j) {
            EXPECT_NEAR(x(i, j), y(i, j), tol) << "(" << i << ", " << j << ")";
        }
    }
}

/// The basis as the program computes it: every structure (column) superposed on the first,
/// the PCA of the superposed columns, the first structure centred as the reference.
inline vexa::LAPACK::PCABasisSet basisOf(const vexa::Matrix<double>& coords) {
    const vexa::Matrix<double> aligned = vexa::LAPACK::alignMatrixCol(coords, 0);
    return vexa::LAPACK::PCABasisSet(vexa::LAPACK::pcaByRow(aligned), aligned.subMatrixOneCol(0));
}

/// The atom records of a chain of `residues` (up to 8) glycines with only their CA atoms,
/// numbered from 1: a perturbed copy of one fixed chain, so that structures of different
/// lengths share their first residues.
inline std::string caChain(SizeType residues, std::uint64_t seed) {
    const Coords base = randomStructure(8, 7);
    const Coords xyz = perturbed(base, 0.8, seed);
    std::string text;
    for (SizeType i = 0; i < residues; ++i) {
        char line[96];
        std::snprintf(line, sizeof line,
                      "ATOM  %5d  CA  GLY A%4d    %8.3f%8.3f%8.3f  1.00  0.00           C  \n",
                      static_cast<int>(i + 1), static_cast<int>(i + 1), xyz[3 * i], xyz[3 * i + 1],
                      xyz[3 * i + 2]);
        text += line;
    }
    return text + "TER\nEND\n";
}

}  // namespace test

#endif  // KORVANE_TESTS_SUPPORT_STRUCTUREFIXTURES_H
