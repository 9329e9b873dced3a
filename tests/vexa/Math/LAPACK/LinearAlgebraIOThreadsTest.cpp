// The basis file on several threads: the writer's bytes and the loader's values and failures
// are those of one thread, and the loader in pieces equals the plain line-by-line reading over
// many generated and damaged files, with lines across the pieces' ends.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <ios>
#include <limits>
#include <ostream>
#include <random>
#include <sstream>
#include <streambuf>
#include <string>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>

#include "vexa/InputOutput/IOManipulations.h"
#include "vexa/InputOutput/IOUtilities.h"
#include "vexa/Math/LAPACK/LinearAlgebraIO.h"
#include "vexa/Math/LAPACK/LinearAlgebraInternal.h"
#include "vexa/System/Threads.h"

namespace vexa {
namespace LAPACK {
namespace {

// A matrix of values of every kind the writer meets: coordinates, small axis elements, exact
// zeros of both signs and the extremes (not subnormals: the number conversion refuses them).
Matrix<double> randomMatrix(SizeType rows, SizeType cols, std::mt19937_64& gen) {
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_int_distribution<int> kind(0, 19);
    Matrix<double> m(rows, cols);
    for (SizeType i = 0; i < m.size(); ++i) {
        double v = unit(gen);
        switch (kind(gen)) {
            case 0:
                v = 0.0;
                break;
            case 1:
                v = -0.0;
                break;
            case 2:
                v *= 1e-300;
                break;
            case 3:
                v *= std::numeric_limits<double>::max();
                break;
            case 4:
                v *= 1e18;
                break;
            case 5:
                v *= 1e-5;
                break;
            case 6:
                v = std::round(v * 1000.0);
                break;
            default:
                v *= 40.0;
                break;
        }
        m.getData()[i] = v;
    }
    return m;
}

// A basis of `m` coordinates (a multiple of 3) and `n` structures in the shapes of the file.
struct Basis {
    PCAResults<double> p;
    Matrix<double> alignment;
};

Basis randomBasis(SizeType m, SizeType n, std::uint64_t seed) {
    std::mt19937_64 gen(seed);
    Basis b;
    b.p.avg = randomMatrix(m, 1, gen);
    b.p.results = randomMatrix(n, m, gen);
    b.p.svd.sDiag = randomMatrix(1, std::min(m, n), gen);
    b.p.svd.u = randomMatrix(m, m, gen);
    b.p.svd.v = randomMatrix(n, n, gen);
    b.alignment = randomMatrix(m, 1, gen);
    return b;
}

std::string writtenOn(const Basis& b, SizeType threads) {
    std::ostringstream out;
    writePCAResultsWithAlignment(out, b.p, b.alignment, threads);
    return out.str();
}

// The text of the general delimited writer with the stream's own number output.
std::string streamText(const Basis& b) {
    std::ostringstream out;
    setDecimalPrecisionMax(out);
    for (const Matrix<double>* m :
         {&b.p.avg, &b.p.results, &b.p.svd.sDiag, &b.p.svd.u, &b.p.svd.v}) {
        writeDSV(out, *m, ",");
        out << "\n";
    }
    writeDSV(out, b.alignment, ",");
    return out.str();
}

TEST(BasisFileThreadsTest, WritingOnManyThreadsGivesTheBytesOfOneAndOfTheStream) {
    // From a few values to some megabytes of text, so that the rows are split among threads.
    const SizeType shapes[][2] = {{3, 1}, {6, 2}, {30, 7}, {300, 20}, {501, 40}};
    for (const auto& shape : shapes) {
        const Basis b = randomBasis(shape[0], shape[1], 900 + shape[0]);
        const std::string one = writtenOn(b, 1);
        EXPECT_EQ(one, streamText(b)) << shape[0];
        for (SizeType threads : {2u, 3u, 8u, 16u}) {
            EXPECT_EQ(writtenOn(b, threads), one) << shape[0] << " on " << threads;
        }
    }
}

// A stream buffer that takes `room` bytes and refuses the rest, as a full disk does.
class FullDevice : public std::streambuf {
public:
    explicit FullDevice(std::size_t bytes) : room(bytes) {}
    std::string taken;

protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        const std::size_t fits = std::min(room - taken.size(), static_cast<std::size_t>(n));
        taken.append(s, fits);
        return static_cast<std::streamsize>(fits);
    }
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        if (taken.size() == room) return traits_type::eof();
        taken.push_back(traits_type::to_char_type(c));
        return c;
    }

private:
    const std::size_t room;
};

TEST(BasisFileThreadsTest, AWriteThatFailsMidwayStopsTheWritersAndIsReported) {
    // Pieces fail at the start, in the middle and near the end of the axes, with and without
    // the stream's exceptions; nothing may hang, and the failure must reach the caller.
    const Basis b = randomBasis(501, 40, 77);
    const std::string whole = writtenOn(b, 1);
    for (std::size_t room :
         {std::size_t(0), std::size_t(1000), whole.size() / 2, whole.size() - 10}) {
        for (SizeType threads : {1u, 2u, 8u}) {
            for (bool throwing : {false, true}) {
                FullDevice device(room);
                std::ostream out(&device);
                if (throwing) out.exceptions(std::ios_base::badbit);
                bool thrown = false;
                try {
                    writePCAResultsWithAlignment(out, b.p, b.alignment, threads);
                } catch (const std::ios_base::failure&) {
                    thrown = true;
                }
                EXPECT_EQ(thrown, throwing) << room << " on " << threads;
                EXPECT_TRUE(out.bad()) << room << " on " << threads;
                EXPECT_EQ(device.taken, whole.substr(0, room)) << room << " on " << threads;
            }
        }
    }
}

// What a load gave: every matrix's shape and the bits of its values, or the exception's type
// and message.
std::string bits(const Matrix<double>& m) {
    std::string s = std::to_string(m.rows()) + "x" + std::to_string(m.cols()) + ":";
    for (SizeType i = 0; i < m.size(); ++i) {
        std::uint64_t u;
        std::memcpy(&u, m.getData() + i, sizeof u);
        s += std::to_string(u) + ",";
    }
    return s + "\n";
}

template <class Load>
std::string outcome(const std::string& text, const Load& load) {
    std::istringstream in(text);
    try {
        const PCABasisSet b = load(in);
        const PCAResults<double>& p = b.getBasisData();
        return bits(p.avg) + bits(p.results) + bits(p.svd.sDiag) + bits(p.svd.u) + bits(p.svd.v) +
               bits(b.getAligmentData());
    } catch (const std::exception& e) {
        // The message's first line: the rest is the stack trace of the throwing thread.
        const std::string what = e.what();
        return std::string("throws ") + typeid(e).name() + ": " + what.substr(0, what.find('\n'));
    }
}

std::string byLines(const std::string& text) {
    return outcome(text, [](std::istream& in) { return detail::loadBasisByLines(in); });
}

std::string inPieces(const std::string& text, SizeType threads, SizeType pieceBytes) {
    return outcome(
        text, [&](std::istream& in) { return detail::loadBasisInPieces(in, threads, pieceBytes); });
}

// One damage to a file: a character dropped, changed or added, a line dropped or doubled, the
// file cut short, text after its end.
std::string damaged(const std::string& text, std::mt19937_64& gen) {
    std::string t = text;
    std::uniform_int_distribution<SizeType> at(0, t.empty() ? 0 : t.size() - 1);
    const SizeType pos = at(gen);
    const char* const inserts[] = {",",      "\n", "nan", "x",     "\r", "-",    "1e999",
                                   "1e-320", " ",  "inf", "0x1p3", ",,", "\n\n", "."};
    std::uniform_int_distribution<int> kind(0, 7);
    switch (kind(gen)) {
        case 0:
            if (!t.empty()) t.erase(pos, 1);
            break;
        case 1:
        case 2: {
            std::uniform_int_distribution<SizeType> which(0, std::size(inserts) - 1);
            t.insert(pos, inserts[which(gen)]);
            break;
        }
        case 3:
            if (!t.empty()) t[pos] = "0123456789,\n-e."[pos % 15];
            break;
        case 4: {  // a line dropped
            const SizeType start = t.rfind('\n', pos);
            const SizeType end = t.find('\n', pos);
            if (start != std::string::npos && end != std::string::npos) t.erase(start, end - start);
            break;
        }
        case 5: {  // a line doubled
            const SizeType start = t.rfind('\n', pos);
            const SizeType end = t.find('\n', pos);
            if (start != std::string::npos && end != std::string::npos)
                t.insert(end, t.substr(start, end - start));
            break;
        }
        case 6:
            t.resize(pos);
            break;
        default:
            t += "\n1,2\nrest";
            break;
    }
    return t;
}

TEST(BasisFileThreadsTest, PiecesAndThreadsLoadSmallFilesAsTheLineReadingDoes) {
    std::mt19937_64 gen(4242);
    std::vector<std::string> texts;
    for (SizeType m : {3u, 6u, 9u}) {
        for (SizeType n : {1u, 2u, 4u}) {
            const Basis b = randomBasis(m, n, 10 * m + n);
            texts.push_back(writtenOn(b, 1));
            std::ostringstream bare;  // the form without alignment
            writePCAResults(bare, b.p, 1);
            texts.push_back(bare.str());
        }
    }
    const SizeType sound = texts.size();
    for (SizeType i = 0; i < 1500; ++i) {
        std::string t = texts[i % sound];
        const SizeType damages = 1 + i % 3;
        for (SizeType d = 0; d < damages; ++d) t = damaged(t, gen);
        texts.push_back(t);
    }
    SizeType refused = 0;
    for (SizeType i = 0; i < texts.size(); ++i) {
        const std::string expected = byLines(texts[i]);
        if (i < sound) {
            ASSERT_EQ(expected.rfind("throws", 0), std::string::npos) << expected;
        }
        if (expected.rfind("throws", 0) == 0) ++refused;
        // Pieces of one byte, of a few lines and of the whole file.
        for (SizeType piece : {1u, 7u, 64u, 1u << 20}) {
            ASSERT_EQ(inPieces(texts[i], 1 + piece % 4, piece), expected)
                << "text " << i << ", pieces of " << piece << ":\n"
                << texts[i];
        }
    }
    // The damage reaches both outcomes: many files refused, many still loading.
    EXPECT_GT(refused, 500u);
    EXPECT_LT(refused, texts.size() - 100u);
}

TEST(BasisFileThreadsTest, LargeDamagedFilesOnManyThreadsFailAtTheFirstFailureInFileOrder) {
    // Files of some megabytes, so that the lines of a piece are converted on several threads,
    // with one to three damages each: the failure raised is the first in file order, whichever
    // thread met it.
    const Basis b = randomBasis(240, 30, 77);
    const std::string sound = writtenOn(b, 4);
    ASSERT_GT(sound.size(), SizeType(1) << 20);
    EXPECT_EQ(inPieces(sound, 8, 1 << 20), byLines(sound));
    std::mt19937_64 gen(99);
    for (SizeType i = 0; i < 40; ++i) {
        std::string t = sound;
        for (SizeType d = 0; d <= i % 3; ++d) t = damaged(t, gen);
        const std::string expected = byLines(t);
        for (SizeType threads : {2u, 8u}) {
            ASSERT_EQ(inPieces(t, threads, 300000), expected) << "file " << i << " on " << threads;
        }
        ASSERT_EQ(outcome(t, [](std::istream& s) { return loadPCAResultsWithAlignment(s, 6); }),
                  expected);
    }
}

TEST(BasisFileThreadsTest, BlocksThatGrowWhileEarlierPiecesConvertLoadAsTheLineReadingDoes) {
    // 300 structures: the scores' block outgrows its first room while the threads still
    // convert the piece before, and v spans many pieces.
    const Basis b = randomBasis(120, 300, 31);
    const std::string sound = writtenOn(b, 4);
    const std::string expected = byLines(sound);
    for (SizeType piece : {SizeType(270000), SizeType(300000), SizeType(1) << 20}) {
        for (SizeType threads : {2u, 8u}) {
            ASSERT_EQ(inPieces(sound, threads, piece), expected) << piece << " on " << threads;
        }
    }
    std::mt19937_64 gen(32);
    for (SizeType i = 0; i < 20; ++i) {
        const std::string t = damaged(sound, gen);
        ASSERT_EQ(inPieces(t, 8, 270000), byLines(t)) << "file " << i;
    }
}

// The full load by lines, with the scores, u and v then cut to their first `k` columns (all
// of a block with fewer): what the load for a projection of `k` components must give.
std::string cutByLines(const std::string& text, SizeType k) {
    return outcome(text, [k](std::istream& in) {
        const PCABasisSet full = detail::loadBasisByLines(in);
        PCAResults<double> p = full.getBasisData();
        const auto cut = [k](const Matrix<double>& m) {
            return m.subMatrix(0, m.rows(), 0, std::min(k, m.cols()));
        };
        p.results = cut(p.results);
        p.svd.u = cut(p.svd.u);
        p.svd.v = cut(p.svd.v);
        return PCABasisSet(p, full.getAligmentData());
    });
}

std::string cutInPieces(const std::string& text, SizeType k, SizeType threads, SizeType piece) {
    return outcome(
        text, [&](std::istream& in) { return detail::loadBasisInPieces(in, threads, piece, k); });
}

// `text` with the field `field` (from 0) of line `line` (from 1) replaced by `value`.
std::string withField(const std::string& text, SizeType line, SizeType field,
                      const std::string& value) {
    SizeType start = 0;
    for (SizeType l = 1; l < line; ++l) start = text.find('\n', start) + 1;
    for (SizeType f = 0; f < field; ++f) start = text.find(',', start) + 1;
    const SizeType end = std::min(text.find(',', start), text.find('\n', start));
    return text.substr(0, start) + value + text.substr(end);
}

TEST(BasisFileThreadsTest, TheLoadForAProjectionKeepsTheFirstColumnsAndRefusesAsTheFullLoad) {
    // The values not kept are only checked, by a quicker test than the conversion for plain
    // decimals: each field text below, and many random ones, in a column that is dropped must
    // be refused exactly when the full load refuses it, with the same failure.
    const SizeType m = 6;
    const SizeType n = 3;
    const std::string sound = writtenOn(randomBasis(m, n, 5150), 1);
    // The lines of the blocks: mean 1-6, scores 8-10, singular values 12, u 14-19, v 21-23.
    const SizeType uLine = 14;
    const SizeType vLine = 21;
    const SizeType scoresLine = 8;
    std::vector<std::string> fields = {"",
                                       "-",
                                       ".",
                                       "-.5",
                                       ".5",
                                       "5.",
                                       "-0",
                                       "0",
                                       "0.000",
                                       "-0e999",
                                       "0e99999",
                                       "+1",
                                       " 1",
                                       "1 ",
                                       "1.5abc",
                                       "1e",
                                       "1e+",
                                       "1e+5",
                                       "1E5",
                                       "1e0005",
                                       "1e-0300",
                                       "nan",
                                       "-nan",
                                       "inf",
                                       "-inf",
                                       "0x1p3",
                                       "0X10",
                                       "1e-320",
                                       "4.9e-324",
                                       "2.2250738585072014e-308",
                                       "1e-300",
                                       "9.9e-301",
                                       "1e-301",
                                       "1e300",
                                       "9.99e300",
                                       "1e301",
                                       "1e308",
                                       "1.8e308",
                                       "1e309",
                                       "1e999",
                                       "00012.5e-3",
                                       "123456789012345678901234567890",
                                       std::string(320, '9'),
                                       "0." + std::string(299, '0') + "1",
                                       "0." + std::string(300, '0') + "1",
                                       "0." + std::string(320, '0') + "1",
                                       "1" + std::string(300, '0'),
                                       "1" + std::string(301, '0'),
                                       "-1.23456789012345678e-05",
                                       "0.0123456789012345678"};
    std::mt19937_64 gen(8080);
    const std::string alphabet = "0123456789.-+eE x,";
    std::uniform_int_distribution<SizeType> length(1, 9);
    std::uniform_int_distribution<SizeType> letter(0, alphabet.size() - 1);
    for (SizeType i = 0; i < 600; ++i) {
        std::string f;
        for (SizeType j = length(gen); j > 0; --j) f += alphabet[letter(gen)];
        fields.push_back(f);
    }
    SizeType refused = 0;
    SizeType loaded = 0;
    for (const std::string& f : fields) {
        // In a dropped column of u, v and the scores, and in a kept one of u.
        const std::string texts[] = {
            withField(sound, uLine + 2, m - 1, f), withField(sound, vLine, n - 1, f),
            withField(sound, scoresLine + 1, m - 2, f), withField(sound, uLine, 0, f)};
        for (const std::string& t : texts) {
            for (SizeType k : {1u, 2u}) {
                const std::string expected = cutByLines(t, k);
                (expected.rfind("throws", 0) == 0 ? refused : loaded) += 1;
                ASSERT_EQ(cutInPieces(t, k, 1, 1u << 20), expected) << "field '" << f << "'";
                ASSERT_EQ(cutInPieces(t, k, 3, 40), expected) << "field '" << f << "'";
            }
        }
    }
    EXPECT_GT(refused, 1000u);
    EXPECT_GT(loaded, 1000u);

    // Damaged files of other shapes, with cuts to none, some, all and more than all columns.
    std::vector<std::string> texts;
    for (SizeType mm : {3u, 9u}) {
        for (SizeType nn : {1u, 4u}) texts.push_back(writtenOn(randomBasis(mm, nn, mm + nn), 1));
    }
    const SizeType whole = texts.size();
    for (SizeType i = 0; i < 400; ++i) {
        std::string t = texts[i % whole];
        for (SizeType d = 0; d <= i % 3; ++d) t = damaged(t, gen);
        texts.push_back(t);
    }
    for (const std::string& t : texts) {
        for (SizeType k : {0u, 1u, 3u, 9u, 12u}) {
            ASSERT_EQ(cutInPieces(t, k, 2, 64), cutByLines(t, k)) << "cut to " << k << ":\n" << t;
        }
    }
    // The public road is the same load.
    const std::string big = writtenOn(randomBasis(240, 30, 31), 4);
    EXPECT_EQ(outcome(big, [](std::istream& in) { return loadPCAResultsForProjection(in, 3, 4); }),
              cutByLines(big, 3));
}

TEST(BasisFileThreadsTest, ValuesAfterTheFirstFailureDoNotChangeIt) {
    // Two damaged lines far apart in the axes: the earlier one is reported, also when a later
    // piece, converted first by another thread, fails with another message.
    const Basis b = randomBasis(300, 10, 5);
    std::string t = writtenOn(b, 1);
    const SizeType axesLine = 300 + 1 + 10 + 1 + 1 + 1;  // the fourth block's first line
    SizeType at = 0;
    for (SizeType line = 1; line < axesLine + 20; ++line) at = t.find('\n', at) + 1;
    t.insert(at, ",");  // an empty field at the start of line axesLine + 20
    SizeType late = t.size();
    for (SizeType k = 0; k < 250; ++k) late = t.rfind('\n', late - 1);
    t.insert(late + 1, "nan,");
    const std::string expected = byLines(t);
    EXPECT_NE(expected.find("line " + std::to_string(axesLine + 20) + ": an empty field (value 1)"),
              std::string::npos)
        << expected;
    EXPECT_EQ(inPieces(t, 8, 4096), expected);
    EXPECT_EQ(inPieces(t, 8, 1 << 23), expected);
}

TEST(BasisFileThreadsTest, TheThreadLimitChoosesTheThreads) {
    const SizeType before = threadLimit();
    EXPECT_GE(before, 1u);
    setThreadLimit(3);
    EXPECT_EQ(threadLimit(), 3u);
    const Basis b = randomBasis(201, 10, 8);
    std::ostringstream out;
    writePCAResultsWithAlignment(out, b.p, b.alignment);
    EXPECT_EQ(out.str(), writtenOn(b, 1));
    std::istringstream in(out.str());
    EXPECT_EQ(bits(loadPCAResultsWithAlignment(in).getBasisData().svd.u), bits(b.p.svd.u));
    setThreadLimit(0);
    EXPECT_GE(threadLimit(), 1u);
    EXPECT_LE(threadLimit(), availableCores());
}

}  // namespace
}  // namespace LAPACK
}  // namespace vexa
