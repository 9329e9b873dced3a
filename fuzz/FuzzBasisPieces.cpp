// The basis file's fast load against its plain road on arbitrary bytes: the load in pieces
// on threads (loadBasisInPieces, with small pieces so that lines fall across their ends)
// must give the doubles that the load one line at a time gives (loadBasisByLines), or fail
// with the same headline: the exception's type and the first line of its report. The load
// for a projection, which keeps only the first columns, must be refused alike and, cut with
// reduceDimensionality, equal the full load cut the same way. The first byte picks the
// threads, the piece size and the columns kept; the whole input is the file.
#include <cstring>
#include <functional>
#include <typeinfo>

#include "fuzz/FuzzSupport.h"

#include "vexa/Math/LAPACK/LinearAlgebraIO.h"
#include "vexa/Math/LAPACK/LinearAlgebraInternal.h"

namespace {

using vexa::LAPACK::PCABasisSet;

void append(std::string& s, const vexa::Matrix<double>& m) {
    s += " " + std::to_string(m.rows()) + "x" + std::to_string(m.cols()) + ":";
    for (SizeType i = 0; i < m.size(); ++i) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, m.getData() + i, sizeof bits);
        char buffer[24];
        std::snprintf(buffer, sizeof buffer, " %016llx", static_cast<unsigned long long>(bits));
        s += buffer;
    }
}

std::string describe(const PCABasisSet& b) {
    const vexa::LAPACK::PCAResults<double>& p = b.getBasisData();
    std::string s = "basis of " + std::to_string(b.dimensionality()) + " components";
    for (const vexa::Matrix<double>* m :
         {&p.avg, &p.results, &p.svd.sDiag, &p.svd.u, &p.svd.v, &b.getAligmentData()})
        append(s, *m);
    return s;
}

// The result as text, or the headline of what was thrown. Only the exceptions that readers
// raise on bad input count as a refusal; anything else escapes and ends the run as a finding.
std::string outcome(const std::function<std::string()>& f) {
    try {
        return f();
    } catch (const vexa::Throwable& e) {
        const std::string what = e.what();
        return std::string("throws ") + typeid(e).name() + ": " + what.substr(0, what.find('\n'));
    } catch (const std::invalid_argument& e) {
        return std::string("throws ") + typeid(e).name() + ": " + e.what();
    } catch (const std::out_of_range& e) {
        return std::string("throws ") + typeid(e).name() + ": " + e.what();
    }
}

void agree(const std::string& plain, const std::string& fast, const char* what) {
    if (plain != fast) {
        std::fprintf(stderr, "by lines:  %s\nin pieces: %s\n", plain.c_str(), fast.c_str());
    }
    fuzz::check(plain == fast, what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace detail = vexa::LAPACK::detail;
    const std::string input = fuzz::text(data, size);
    const unsigned pick = size > 0 ? data[0] : 0u;
    const SizeType threads = 1 + pick % 3;
    const SizeType pieceBytes = 1 + (pick >> 2) % 64;
    const SizeType components = 1 + (pick >> 4) % 3;

    const std::string byLines = outcome([&] {
        std::istringstream in(input);
        return describe(detail::loadBasisByLines(in));
    });
    agree(byLines, outcome([&] {
              std::istringstream in(input);
              return describe(detail::loadBasisInPieces(in, threads, pieceBytes));
          }),
          "the load in pieces gives the load by lines' basis or headline");

    const auto cut = [&](PCABasisSet b) {
        b.reduceDimensionality(components);
        return describe(b);
    };
    agree(outcome([&] {
              std::istringstream in(input);
              return cut(detail::loadBasisByLines(in));
          }),
          outcome([&] {
              std::istringstream in(input);
              return cut(detail::loadBasisInPieces(in, threads, pieceBytes, components));
          }),
          "the load for a projection, cut, gives the full load's cut basis or headline");
    return 0;
}
