// loadPCABasisNPZ on arbitrary bytes, which it reads as a file (libzip opens the archive by
// path): every input is written to a scratch file first. A basis it accepts must project and
// rebuild a structure without a crash, as the program does with a loaded basis, and written
// back with writePCABasisNPZ (stored and deflated) must load again to the very same doubles of
// its thin form (the columns of the axes, scores and v that have a singular value) and the
// same names of its atoms.
// The scratch directory is removed when the run ends.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "fuzz/FuzzSupport.h"

#include "vexa/Math/LAPACK/PCABasisNPZ.h"

namespace {

std::string g_dir;

// The scratch directory goes at the end of a run, with whatever the writes left in it.
void removeScratch() {
    std::error_code ignored;
    std::filesystem::remove_all(g_dir, ignored);
}

bool sameBits(const vexa::Matrix<double>& a, const vexa::Matrix<double>& b) {
    return a.rows() == b.rows() && a.cols() == b.cols() &&
           (a.size() == 0 || std::memcmp(a.getData(), b.getData(), a.size() * sizeof(double)) == 0);
}

// The first `k` columns of `m` when it has more and k > 0, as the archive keeps them.
vexa::Matrix<double> firstColumns(const vexa::Matrix<double>& m, SizeType k) {
    if (k == 0 || m.cols() <= k) return m;
    return m.subMatrix(0, m.rows(), 0, k);
}

// `a` is `b` as an archive keeps it.
bool sameThinBasis(const vexa::LAPACK::PCABasisSet& a, const vexa::LAPACK::PCABasisSet& b) {
    const vexa::LAPACK::PCAResults<double>& p = a.getBasisData();
    const vexa::LAPACK::PCAResults<double>& q = b.getBasisData();
    const SizeType k = q.svd.sDiag.size();
    const vexa::LAPACK::PCABasisSet::Labels& l = a.labels();
    const vexa::LAPACK::PCABasisSet::Labels& m = b.labels();
    return sameBits(p.avg, q.avg) && sameBits(p.results, firstColumns(q.results, k)) &&
           sameBits(p.svd.sDiag, q.svd.sDiag) && sameBits(p.svd.u, firstColumns(q.svd.u, k)) &&
           sameBits(p.svd.v, firstColumns(q.svd.v, k)) &&
           sameBits(a.getAligmentData(), b.getAligmentData()) && l.chain == m.chain &&
           l.residueNumber == m.residueNumber && l.insertionCode == m.insertionCode &&
           l.residueName == m.residueName && l.atomName == m.atomName && l.cut == m.cut;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/tmp/korvane-fuzz-npz-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    g_dir = pattern;
    std::atexit(removeScratch);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = g_dir + "/basis.npz";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        fuzz::check(static_cast<bool>(out), "the scratch file is written");
    }
    fuzz::refusalAllowed([&] {
        const vexa::LAPACK::PCABasisSet basis = vexa::LAPACK::loadPCABasisNPZ(path);
        const SizeType coordinates = basis.getBasisData().avg.size();
        vexa::Matrix<double> structure(coordinates, 1);
        for (SizeType i = 0; i < coordinates; ++i) {
            structure(i, 0) = static_cast<double>(i % 7) - 3.0;
        }
        fuzz::refusalAllowed([&] {
            const vexa::Matrix<double> scores = basis.plot(structure);
            (void)basis.recover(scores);
        });
        for (const bool compress : {false, true}) {
            const std::string again = g_dir + "/again.npz";
            vexa::LAPACK::writePCABasisNPZ(again, basis, compress);
            fuzz::check(sameThinBasis(vexa::LAPACK::loadPCABasisNPZ(again), basis),
                        "a loaded basis written again loads to the same doubles");
        }
    });
    return 0;
}
