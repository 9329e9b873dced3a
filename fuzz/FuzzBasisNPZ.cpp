// loadPCABasisNPZ on arbitrary bytes, which it reads as a file (libzip opens the archive by
// path): every input is written to a scratch file first. A basis it accepts must project and
// rebuild a structure without a crash, as the program does with a loaded basis, and written
// back with writePCABasisNPZ (stored and deflated) must load again to the very same doubles.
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

bool sameBasis(const vexa::LAPACK::PCABasisSet& a, const vexa::LAPACK::PCABasisSet& b) {
    const vexa::LAPACK::PCAResults<double>& p = a.getBasisData();
    const vexa::LAPACK::PCAResults<double>& q = b.getBasisData();
    return sameBits(p.avg, q.avg) && sameBits(p.results, q.results) &&
           sameBits(p.svd.sDiag, q.svd.sDiag) && sameBits(p.svd.u, q.svd.u) &&
           sameBits(p.svd.v, q.svd.v) && sameBits(a.getAligmentData(), b.getAligmentData());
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
            fuzz::check(sameBasis(vexa::LAPACK::loadPCABasisNPZ(again), basis),
                        "a loaded basis written again loads to the same doubles");
        }
    });
    return 0;
}
