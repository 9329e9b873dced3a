// The basis archive: a saved basis loading back bit for bit as its thin form (the axes that
// carry variance) and projecting alike, the atoms' names kept, the .npy entries as NumPy lays
// them out, archives of the full axes and without names still loading, and damaged or
// unfitting archives refused with the file and the fault named.
#include "vexa/Math/LAPACK/PCABasisNPZ.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>
#include <zip.h>

#include <gtest/gtest.h>

#include "support/StructureFixtures.h"
#include "support/TestSupport.h"
#include "vexa/Math/LAPACK/LinearAlgebraIO.h"

namespace vexa {
namespace LAPACK {
namespace {

// Saves bases with writePCABasisNPZ, loads them with loadPCABasisNPZ and compares the matrices by
// their bits, so that -0.0 and 0.0 count as different. The writer keeps just the components that
// have a singular value, so a saved basis is compared with thinOf(b) and not with b. Other tests
// build archives by hand: npy makes one entry, goodEntries a complete set, replaced and without
// spoil it, and writeArchive zips it. Refusals are checked by type and message:
// IllegalArgumentException for arrays that do not fit, IOException for files that cannot be read
// or written.
bool sameBits(const Matrix<double>& a, const Matrix<double>& b) {
    return a.rows() == b.rows() && a.cols() == b.cols() &&
           (a.empty() || std::memcmp(&*a.begin(), &*b.begin(), a.size() * sizeof(double)) == 0);
}

// Compares the six matrices one by one, so a failure names the part that differs. Shapes count as
// well, because sameBits looks at rows and columns first. Labels are left out; expectSameLabels
// covers them.
void expectSameBasis(const PCABasisSet& got, const PCABasisSet& want) {
    const PCAResults<double>& g = got.getBasisData();
    const PCAResults<double>& w = want.getBasisData();
    EXPECT_TRUE(sameBits(g.avg, w.avg)) << "avg";
    EXPECT_TRUE(sameBits(g.results, w.results)) << "results";
    EXPECT_TRUE(sameBits(g.svd.sDiag, w.svd.sDiag)) << "sDiag";
    EXPECT_TRUE(sameBits(g.svd.u, w.svd.u)) << "u";
    EXPECT_TRUE(sameBits(g.svd.v, w.svd.v)) << "v";
    EXPECT_TRUE(sameBits(got.getAligmentData(), want.getAligmentData())) << "alignment";
}

// Each of the 6 structures is one column of 12 coordinates, so there are more coordinates than
// structures and the full set of axes is larger than the set with singular values.
PCABasisSet computedBasis() { return test::basisOf(test::columns(test::ensemble(6, 4, 1.0, 5))); }

// What the archive keeps of `b`: its components that have a singular value.
PCABasisSet thinOf(const PCABasisSet& b) {
    // sDiag is a single row, so its size is the number of singular values. For computedBasis that
    // is 6, which leaves a 12 x 6 u, the shape NPZLayoutTest finds in the file.
    const PCAResults<double>& p = b.getBasisData();
    return PCABasisSet(pcaReduceDim(p, p.svd.sDiag.size()), b.getAligmentData());
}

// A basis of 2 atoms whose values test the bits: a negative zero, a subnormal, the largest
// double, and a value that 17 digits would not round-trip in a careless writer.
PCABasisSet awkwardBasis() {
    PCAResults<double> p;
    p.avg = Matrix<double>(6, 1);
    // 4.9e-324 becomes the smallest positive double, so a writer or reader that flushes subnormals
    // to zero is caught.
    const double values[] = {-0.0, 4.9e-324,  std::numeric_limits<double>::max(),
                             0.1,  1.0 / 3.0, -2.5e-300};
    for (SizeType i = 0; i < 6; ++i) p.avg(i, 0) = values[i];
    p.svd.u = Matrix<double>(6, 2);
    // Powers of two from 1 down to 2^-11: exact, and all twelve different, so elements stored in
    // the wrong order cannot go unnoticed.
    for (SizeType i = 0; i < 12; ++i) p.svd.u.begin()[i] = std::ldexp(1.0, -static_cast<int>(i));
    // The shapes have to fit together for the loader: one row per structure (3) and one column per
    // axis (2) here, one singular value per axis, and one row per structure in v.
    p.results = Matrix<double>(3, 2);
    p.results(2, 1) = -7.25;
    p.svd.sDiag = Matrix<double>(1, 2);
    p.svd.sDiag(0, 0) = 3.0;
    p.svd.v = Matrix<double>(3, 3);
    Matrix<double> alignment(6, 1);
    // Six coordinates, three for each of the 2 atoms, matching the length of the mean.
    alignment(5, 0) = 1e-17;
    return PCABasisSet(p, alignment);
}

// make is a function pointer, so a basis is built inside the test that uses it and not while the
// cases are being registered.
struct RoundTripCase {
    const char* label;
    PCABasisSet (*make)();
    bool compress;
};
void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.label; }

class NPZRoundTripTest : public ::testing::TestWithParam<RoundTripCase> {};

// One basis takes two routes, the archive and the text file, and then both the loaded and the
// expected basis project the same probe.
TEST_P(NPZRoundTripTest, SavedBasisLoadsBackBitForBitAndProjectsAlike) {
    const PCABasisSet b = GetParam().make();
    test::TempDir dir;
    const std::string path = dir.file("basis.npz");
    writePCABasisNPZ(path, b, GetParam().compress);
    const PCABasisSet loaded = loadPCABasisNPZ(path);
    // The expected value is the thin form: b itself may have more axes than the archive keeps.
    expectSameBasis(loaded, thinOf(b));
    EXPECT_TRUE(loaded.labels().empty());

    // The text file of the same basis loads to the same doubles, subnormal ones included, and
    // all of its axes.
    std::stringstream text;
    writePCAResultsWithAlignment(text, b);
    expectSameBasis(loadPCAResultsWithAlignment(text), b);

    const Matrix<double>& ref = b.getAligmentData();
    // A basis without a reference has no coordinates to make a probe from. The comparisons above
    // have already run for it.
    if (ref.empty()) return;
    // The probe is the reference turned and shifted, so the projection is tried on a structure
    // that is not already in place.
    const test::Coords probe = test::moved(test::Coords(ref.begin(), ref.end()),
                                           test::rotation(1, 0, 2, 0.8), 4.0, 1.0, -3.0);
    const Matrix<double> column = test::columns({probe});
    EXPECT_TRUE(sameBits(loaded.plot(column), thinOf(b).plot(column)));
}

// Cut before saving to 2 components, fewer than the 6 structures, so the archive must follow the
// number of components and not the number of structures.
PCABasisSet reducedBasis() {
    PCABasisSet b = computedBasis();
    b.reduceDimensionality(2);
    return b;
}
// The numbers of computedBasis with an empty Matrix as the reference. For an empty matrix sameBits
// compares the shape alone, so the reference has to load back with no rows and no columns.
PCABasisSet basisWithoutReference() {
    const PCABasisSet b = computedBasis();
    return PCABasisSet(b.getBasisData(), Matrix<double>());
}

// The same computed basis runs stored and deflated, as compression must not change a single bit.
INSTANTIATE_TEST_SUITE_P(Cases, NPZRoundTripTest,
                         ::testing::Values(RoundTripCase{"computed", computedBasis, false},
                                           RoundTripCase{"computedDeflated", computedBasis, true},
                                           RoundTripCase{"cutToTwoComponents", reducedBasis, false},
                                           RoundTripCase{"withoutReference", basisWithoutReference,
                                                         false},
                                           RoundTripCase{"awkwardValues", awkwardBasis, false}));

TEST(NPZLayoutTest, EntriesAreStoredVersionOneArraysOfTheTextBlocksShapes) {
    test::TempDir dir;
    const std::string path = dir.file("basis.npz");
    writePCABasisNPZ(path, computedBasis());
    const std::string bytes = test::readFile(path);
    // 6 structures of 4 atoms: M = 12, N = 6, and the 6 axes that carry variance. Stored
    // entries show their headers as they are.
    const std::pair<const char*, const char*> shapes[] = {
        {"avg", "(12, 1)"}, {"results", "(6, 6)"}, {"sDiag", "(1, 6)"},
        {"u", "(12, 6)"},   {"v", "(6, 6)"},       {"alignment", "(12, 1)"}};
    // Each search starts at the previous array's magic, so the entries must follow one another in
    // the order of shapes. The names repeated in the zip's directory at the end of the file cannot
    // match by mistake, since no array follows them.
    SizeType searchFrom = 0;
    for (const auto& s : shapes) {
        const std::string name = std::string(s.first) + ".npy";
        const SizeType at = bytes.find(name, searchFrom);
        ASSERT_NE(at, std::string::npos) << name;
        const SizeType magic = bytes.find("\x93NUMPY\x01", at);
        ASSERT_NE(magic, std::string::npos) << name;
        // An .npy file begins with a 6-byte magic, then the major and the minor version. The
        // string searched for includes the major version 1, so offset 7 is the minor one.
        EXPECT_EQ(bytes[magic + 7], '\0') << name << ": version 1.0";
        // The header length is two bytes, low byte first: 0x76 0x00 is 118. The casts to unsigned
        // char keep a byte of 0x80 or more from turning negative.
        const auto headerLength =
            static_cast<SizeType>(static_cast<unsigned char>(bytes[magic + 8]) |
                                  static_cast<unsigned char>(bytes[magic + 9]) << 8);
        // The header text starts after 10 bytes: magic 6, version 2, length 2.
        const std::string header = bytes.substr(magic + 10, headerLength);
        EXPECT_EQ(header.find(std::string("{'descr': '<f8', 'fortran_order': False, 'shape': ") +
                              s.second + ", }"),
                  0u)
            << header;
        // A header of 118 bytes satisfies this, as 10 + 118 = 128. The data then starts at a
        // multiple of 64 counted from the start of the array.
        EXPECT_EQ((10 + headerLength) % 64, 0u) << name << ": data aligned to 64 bytes";
        EXPECT_EQ(header.back(), '\n');
        searchFrom = magic;
    }
    writePCABasisNPZ(path, computedBasis(), /*compress=*/true);
    // Finding the header text in plain form would mean that the compress flag had no effect.
    EXPECT_EQ(test::readFile(path).find("'descr'"), std::string::npos) << "deflated entries";
}

// The test is on the ending, dot included and in lower case: "npz" alone fails, and so does a path
// that has .npz before another extension.
TEST(NPZLayoutTest, NPZPathsAreTheOnesEndingInNpz) {
    EXPECT_TRUE(isNPZPath("basis.npz"));
    EXPECT_TRUE(isNPZPath("/a/b.c/x.npz"));
    EXPECT_FALSE(isNPZPath("basis.txt"));
    EXPECT_FALSE(isNPZPath("basis.npz.txt"));
    EXPECT_FALSE(isNPZPath("basis.NPZ"));
    EXPECT_FALSE(isNPZPath("npz"));
}

// Hand-made archives: an .npy entry from its header dictionary and data.
std::string npy(const std::string& dict, const std::vector<double>& values) {
    // The spaces added below fill the 10 leading bytes, the header and its newline up to a
    // multiple of 64. A dictionary of 60 characters gives 71, so 57 spaces follow and the header
    // is 118 bytes long.
    std::string header = dict;
    while ((10 + header.size() + 1) % 64 != 0) header += ' ';
    header += '\n';
    // The length 8 is given because the minor version is a zero byte, at which a constructor from
    // a plain literal would stop.
    std::string out("\x93NUMPY\x01\x00", 8);
    // The header length, low byte first, counted with its padding and newline.
    out += static_cast<char>(header.size() & 0xff);
    out += static_cast<char>(header.size() >> 8);
    out += header;
    // The doubles go out in the machine's own byte order, so '<f8' is true on a little-endian
    // host. Nothing compares their number with the shape in dict, which lets a case write an array
    // whose data is too short.
    out.append(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(double));
    return out;
}

// Takes the elements in the matrix's iteration order, which has to run row by row for the header's
// 'fortran_order': False to be true.
std::string npyOf(const Matrix<double>& m) {
    return npy("{'descr': '<f8', 'fortran_order': False, 'shape': (" + std::to_string(m.rows()) +
                   ", " + std::to_string(m.cols()) + "), }",
               std::vector<double>(m.begin(), m.end()));
}

using Entries = std::vector<std::pair<std::string, std::string>>;

// Returns nothing because the ASSERT macros need a void function. A failed step ends this function
// but not the calling test.
void writeArchive(const std::string& path, const Entries& entries) {
    int error = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(z, nullptr);
    for (const auto& e : entries) {
        // The final 0 tells libzip not to free the bytes. They stay with entries, which must
        // outlive zip_close, since libzip reads its sources there.
        zip_source_t* s = zip_source_buffer(z, e.second.data(), e.second.size(), 0);
        ASSERT_NE(s, nullptr);
        // On success the archive takes over the source, so it is not freed here.
        const zip_int64_t index = zip_file_add(z, e.first.c_str(), s, ZIP_FL_OVERWRITE);
        ASSERT_GE(index, 0);
        zip_set_file_compression(z, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    }
    // The file is written at this point, not by the calls above, so a write error would appear
    // here.
    ASSERT_EQ(zip_close(z), 0);
}

// The entries of a good small basis (2 atoms, 3 structures), for the cases to spoil.
Entries goodEntries() {
    // The mean has 6 coordinates and u holds all 6 axes, not just those with a singular value. The
    // messages in the cases below that speak of 6 axes and 3 structures rest on these numbers.
    const PCABasisSet b = test::basisOf(test::columns(test::ensemble(3, 2, 1.0, 9)));
    const PCAResults<double>& p = b.getBasisData();
    return {{"avg.npy", npyOf(p.avg)},         {"results.npy", npyOf(p.results)},
            {"sDiag.npy", npyOf(p.svd.sDiag)}, {"u.npy", npyOf(p.svd.u)},
            {"v.npy", npyOf(p.svd.v)},         {"alignment.npy", npyOf(b.getAligmentData())}};
}

// Works on its own copy, so calls can be nested and the caller's list stays as it was. A name that
// is not in the list changes nothing: a misspelt one leaves the archive good, and the case then
// fails because no exception comes.
Entries replaced(Entries e, const std::string& name, const std::string& content) {
    for (auto& entry : e) {
        if (entry.first == name) entry.second = content;
    }
    return e;
}

// Keeps the other entries in their order, so a missing array is the sole difference from the good
// archive.
Entries without(Entries e, const std::string& name) {
    Entries out;
    for (auto& entry : e) {
        if (entry.first != name) out.push_back(entry);
    }
    return out;
}

// entries is a function pointer, so the archive is put together when its test runs. The lambdas
// below capture nothing and therefore convert to it.
struct DamageCase {
    const char* label;
    Entries (*entries)();
    const char* expected;  // the message after "<path>: "
};
void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.label; }

class NPZRefusedTest : public ::testing::TestWithParam<DamageCase> {};

// These archives are readable zip files whose arrays are wrong, hence IllegalArgumentException and
// not the IOException that broken containers give.
TEST_P(NPZRefusedTest, ArchiveIsRefusedNamingFileAndFault) {
    test::TempDir dir;
    const std::string path = dir.file("basis.npz");
    writeArchive(path, GetParam().entries());
    EXPECT_TRUE(test::throwsWithHeadline<IllegalArgumentException>(
        [&] { loadPCABasisNPZ(path); },
        "IllegalArgumentException: " + path + ": " + GetParam().expected));
}

// The beginning that most of the headers below share; a case adds the shape and the closing brace.
// As a constant at namespace scope it can be used in a lambda without a capture, which the
// conversion to a function pointer requires. It must be defined before the cases that use it.
const std::string c_f8 = "{'descr': '<f8', 'fortran_order': False, 'shape': ";

INSTANTIATE_TEST_SUITE_P(
    Cases, NPZRefusedTest,
    ::testing::Values(
        DamageCase{"missingArray", [] { return without(goodEntries(), "v.npy"); },
                   "has no array \"v\" (v.npy)"},
        DamageCase{"float32",
                   [] {
                       // One double is 8 bytes, exactly two 4-byte floats for the shape (1, 2), so
                       // the size fits and the dtype is the one thing wrong.
                       return replaced(goodEntries(), "sDiag.npy",
                                       npy("{'descr': '<f4', 'fortran_order': False, "
                                           "'shape': (1, 2), }",
                                           {0.0}));
                   },
                   "sDiag.npy has dtype '<f4', not little-endian float64 ('<f8')"},
        DamageCase{"bigEndian",
                   [] {
                       // Six values fill the shape (6, 1), which leaves the byte order as the
                       // fault.
                       return replaced(goodEntries(), "avg.npy",
                                       npy("{'descr': '>f8', 'fortran_order': False, "
                                           "'shape': (6, 1), }",
                                           std::vector<double>(6)));
                   },
                   "avg.npy has dtype '>f8', not little-endian float64 ('<f8')"},
        DamageCase{"fortranOrder",
                   [] {
                       // Shape and data size are right for u; the order flag alone is refused.
                       return replaced(goodEntries(), "u.npy",
                                       npy("{'descr': '<f8', 'fortran_order': True, "
                                           "'shape': (6, 6), }",
                                           std::vector<double>(36)));
                   },
                   "u.npy is in Fortran order, not C order"},
        DamageCase{"threeDimensions",
                   [] {
                       // 6 * 3 * 2 is 36, the number of values given, so the data fits the shape
                       // and the count of dimensions is what fails.
                       return replaced(goodEntries(), "u.npy",
                                       npy(c_f8 + "(6, 3, 2), }", std::vector<double>(36)));
                   },
                   "u.npy has 3 dimensions, not 2"},
        DamageCase{"dataShorterThanShape",
                   [] {
                       // Eight doubles make 64 bytes, while 3 x 3 needs nine, or 72.
                       return replaced(goodEntries(), "v.npy",
                                       npy(c_f8 + "(3, 3), }", std::vector<double>(8)));
                   },
                   "v.npy holds 64 data bytes, not the 72 of its shape"},
        DamageCase{"notAnArray",
                   [] { return replaced(goodEntries(), "avg.npy", "1,2,3\n4,5,6\n"); },
                   "avg.npy is not a .npy array (no \\x93NUMPY at its start)"},
        DamageCase{"headerWithoutShape",
                   [] {
                       // No data is given, as the header is refused before a size could be worked
                       // out from it.
                       return replaced(goodEntries(), "avg.npy",
                                       npy("{'descr': '<f8', 'fortran_order': False}", {}));
                   },
                   "avg.npy is not a readable .npy array: its header has no 'shape' tuple"},
        DamageCase{"axesOfAnotherLength",
                   [] {
                       // The array is sound in itself, with 9 * 6 = 54 values. It fails against
                       // the mean, which has 6 coordinates and not 9.
                       return replaced(goodEntries(), "u.npy",
                                       npy(c_f8 + "(9, 6), }", std::vector<double>(54)));
                   },
                   "the basis does not fit together: the principal axes (u) have shape (9, 6) "
                   "but the mean has 6 coordinates"},
        DamageCase{"meanOfTwoColumns",
                   [] {
                       // Still six values, but in two columns, so a check of the size alone would
                       // let it pass.
                       return replaced(goodEntries(), "avg.npy",
                                       npy(c_f8 + "(3, 2), }", std::vector<double>(6)));
                   },
                   "the basis does not fit together: the mean (avg) has shape (3, 2), not (M, 1)"},
        DamageCase{"scoresOnOtherAxes",
                   [] {
                       // Three rows are right for 3 structures; four columns do not match the 6
                       // axes of u.
                       return replaced(goodEntries(), "results.npy",
                                       npy(c_f8 + "(3, 4), }", std::vector<double>(12)));
                   },
                   "the basis does not fit together: the scores (results) have shape (3, 4) but "
                   "there are 6 axes"},
        DamageCase{"referenceOfAnotherLength",
                   [] {
                       // A shape with one dimension is read as a column, so (3,) appears as (3, 1)
                       // in the message.
                       return replaced(goodEntries(), "alignment.npy",
                                       npy(c_f8 + "(3,), }", std::vector<double>(3)));
                   },
                   "the basis does not fit together: the alignment reference has shape (3, 1) "
                   "but the mean has 6 coordinates"},
        DamageCase{"emptyMean",
                   [] {
                       // Zero rows make a valid .npy array with no data bytes, so this is refused
                       // as a fault of the basis and not of the entry.
                       return replaced(goodEntries(), "avg.npy",
                                       npy(c_f8 + "(0, 1), }", std::vector<double>(0)));
                   },
                   "the basis does not fit together: the mean (avg) is empty"},
        DamageCase{"noAxes",
                   [] {
                       // The six rows match the mean, so the lack of columns is what is reported.
                       return replaced(goodEntries(), "u.npy",
                                       npy(c_f8 + "(6, 0), }", std::vector<double>(0)));
                   },
                   "the basis does not fit together: the principal axes (u) are empty"},
        DamageCase{"singularValuesOnTwoRows",
                   [] {
                       // Two values would be few enough for 6 axes; they are refused because they
                       // stand in a column.
                       return replaced(goodEntries(), "sDiag.npy",
                                       npy(c_f8 + "(2, 1), }", std::vector<double>(2)));
                   },
                   "the basis does not fit together: the singular values (sDiag) have shape "
                   "(2, 1), not one row of at most 6"},
        DamageCase{"moreSingularValuesThanAxes",
                   [] {
                       // One row is right, but there are seven values for six axes. Fewer values
                       // than axes are allowed, as the message says.
                       return replaced(goodEntries(), "sDiag.npy",
                                       npy(c_f8 + "(1, 7), }", std::vector<double>(7)));
                   },
                   "the basis does not fit together: the singular values (sDiag) have shape "
                   "(1, 7), not one row of at most 6"},
        DamageCase{"vOfOtherStructures",
                   [] {
                       // The number of structures comes from the 3 rows of the scores, and v has
                       // 2.
                       return replaced(goodEntries(), "v.npy",
                                       npy(c_f8 + "(2, 3), }", std::vector<double>(6)));
                   },
                   "the basis does not fit together: v has shape (2, 3) but there are 3 "
                   "structures"},
        DamageCase{"singularValuesNamedBeforeV",
                   [] {
                       // Two faults at once. The bad v alone gives the message of the case above,
                       // so expecting the one about sDiag fixes the order in which the loader
                       // checks.
                       return replaced(replaced(goodEntries(), "v.npy",
                                                npy(c_f8 + "(2, 3), }", std::vector<double>(6))),
                                       "sDiag.npy",
                                       npy(c_f8 + "(2, 1), }", std::vector<double>(2)));
                   },
                   "the basis does not fit together: the singular values (sDiag) have shape "
                   "(2, 1), not one row of at most 6"},
        DamageCase{"referenceOfTwoColumns",
                   [] {
                       // Six rows match the mean; the second column is the fault.
                       return replaced(goodEntries(), "alignment.npy",
                                       npy(c_f8 + "(6, 2), }", std::vector<double>(12)));
                   },
                   "the basis does not fit together: the alignment reference has shape (6, 2) "
                   "but the mean has 6 coordinates"},
        DamageCase{"referenceNotWholeAtoms",
                   [] {
                       // Mean, axes and reference are all cut to 4 coordinates, so they agree with
                       // one another. What remains wrong is that 4 is not a multiple of 3.
                       Entries e = replaced(goodEntries(), "avg.npy",
                                            npy(c_f8 + "(4, 1), }", std::vector<double>(4)));
                       e = replaced(e, "u.npy", npy(c_f8 + "(4, 6), }", std::vector<double>(24)));
                       return replaced(e, "alignment.npy",
                                       npy(c_f8 + "(4, 1), }", std::vector<double>(4)));
                   },
                   "the basis does not fit together: the alignment reference has 4 coordinates, "
                   "not three per atom"}));

// --- The atoms' names ------------------------------------------------------------------------

// Names for the 4 atoms of computedBasis, with a name longer than the others, an empty chain
// and insertion code, a negative residue number and a byte beyond ASCII.
PCABasisSet::Labels fourAtomLabels() {
    // The first five lists have one entry per atom. cut is a list of name and value pairs, and its
    // length has nothing to do with the number of atoms.
    PCABasisSet::Labels l;
    l.chain = {"A", "A", "", "B"};
    l.residueNumber = {-3, 7, 7, 1000000};
    l.insertionCode = {"", "A", "", ""};
    // The hex escape ends before T, which is no hex digit, so the last name is the byte E9
    // followed by TH, three characters in all.
    l.residueName = {"GLY", "HSD", "HSD", "\xe9TH"};
    l.atomName = {"CA", "N", "OXT", "C"};
    // An empty value and one with a comma have to survive. The longest text, protein::residues,
    // has 17 characters and sets the '<U17' expected of cut.npy.
    l.cut = {{"protein::start", "26"}, {"protein::end", ""}, {"protein::residues", "N, CA"}};
    return l;
}

// Compares list by list, so a failure shows which of the six differs.
void expectSameLabels(const PCABasisSet::Labels& got, const PCABasisSet::Labels& want) {
    EXPECT_EQ(got.chain, want.chain);
    EXPECT_EQ(got.residueNumber, want.residueNumber);
    EXPECT_EQ(got.insertionCode, want.insertionCode);
    EXPECT_EQ(got.residueName, want.residueName);
    EXPECT_EQ(got.atomName, want.atomName);
    EXPECT_EQ(got.cut, want.cut);
}

TEST(NPZLabelsTest, NamesOfTheAtomsAndTheCutLoadBackAsNumPyUnicodeArrays) {
    PCABasisSet b = computedBasis();
    b.setLabels(fourAtomLabels());
    test::TempDir dir;
    const std::string path = dir.file("basis.npz");
    // Both passes use the same path, so the second write must replace the first archive
    // completely.
    for (const bool compress : {false, true}) {
        writePCABasisNPZ(path, b, compress);
        const PCABasisSet loaded = loadPCABasisNPZ(path);
        expectSameBasis(loaded, thinOf(b));
        expectSameLabels(loaded.labels(), fourAtomLabels());
    }
    // Saved once more because the loop ends with a deflated file, whose headers cannot be searched
    // as text.
    writePCABasisNPZ(path, b);
    const std::string bytes = test::readFile(path);
    // The width of a unicode array is that of its longest entry: 'OXT' makes atom_name '<U3',
    // while the one-letter chains give '<U1' even though one of them is empty.
    const std::pair<const char*, const char*> headers[] = {
        {"atom_chain.npy", "{'descr': '<U1', 'fortran_order': False, 'shape': (4,), }"},
        {"atom_resnum.npy", "{'descr': '<i8', 'fortran_order': False, 'shape': (4,), }"},
        {"atom_icode.npy", "{'descr': '<U1', 'fortran_order': False, 'shape': (4,), }"},
        {"atom_resname.npy", "{'descr': '<U3', 'fortran_order': False, 'shape': (4,), }"},
        {"atom_name.npy", "{'descr': '<U3', 'fortran_order': False, 'shape': (4,), }"},
        {"cut.npy", "{'descr': '<U17', 'fortran_order': False, 'shape': (3, 2), }"}};
    for (const auto& h : headers) {
        const SizeType at = bytes.find(h.first);
        ASSERT_NE(at, std::string::npos) << h.first;
        EXPECT_NE(bytes.find(h.second, at), std::string::npos) << h.first;
    }
    // "OXT" as UTF-32LE code points.
    EXPECT_NE(bytes.find(std::string("O\0\0\0X\0\0\0T\0\0\0", 12)), std::string::npos);
}

TEST(NPZLabelsTest, AnArchiveOfTheFullAxesWithoutNamesStillLoads) {
    // The archives written before the names and the thin axes: all M axes, nothing else.
    const PCABasisSet b = test::basisOf(test::columns(test::ensemble(3, 2, 1.0, 9)));
    // Makes sure the basis really has all 6 axes for its 3 structures; with a thin one the test
    // would not show what it is for.
    ASSERT_EQ(b.getBasisData().svd.u.cols(), 6u);
    test::TempDir dir;
    const std::string path = dir.file("basis.npz");
    writeArchive(path, goodEntries());
    const PCABasisSet loaded = loadPCABasisNPZ(path);
    // Compared with b and not with thinOf(b): the loader keeps all the axes it finds, and it is
    // the writer that drops those without a singular value.
    expectSameBasis(loaded, b);
    EXPECT_TRUE(loaded.labels().empty());
}

TEST(NPZLabelsTest, NamesThatDoNotFitTheAtomsAreRefused) {
    // goodEntries has 2 atoms.
    const auto strings = [](const std::string& descr, const std::string& shape,
                            const std::string& codePoints) {
        // Builds an entry as npy does, but takes the data as raw bytes, because these arrays hold
        // 4-byte characters or integers and not doubles.
        std::string header =
            "{'descr': '" + descr + "', 'fortran_order': False, 'shape': " + shape + ", }";
        while ((10 + header.size() + 1) % 64 != 0) header += ' ';
        header += '\n';
        std::string out("\x93NUMPY\x01\x00", 8);
        // One byte is enough for the length: with their padding these headers are 118 bytes long.
        // The high byte follows as zero.
        out += static_cast<char>(header.size());
        out += '\0';
        return out + header + codePoints;
    };
    // Two characters of four bytes each, low byte first: one whole '<U2' entry of 8 bytes.
    const std::string ca("C\0\0\0A\0\0\0", 8);
    const std::string twoNames = ca + ca;
    // Sixteen bytes, which is two residue numbers of 8 bytes each. The notUnicode case uses them
    // as two '<f8' values.
    const std::string twoNumbers(16, '\0');
    // A complete set that fits the 2 atoms. Each case below departs from it in one array.
    const Entries all = {{"atom_chain.npy", strings("<U2", "(2,)", twoNames)},
                         {"atom_resnum.npy", strings("<i8", "(2,)", twoNumbers)},
                         {"atom_icode.npy", strings("<U2", "(2,)", twoNames)},
                         {"atom_resname.npy", strings("<U2", "(2,)", twoNames)},
                         {"atom_name.npy", strings("<U2", "(2,)", twoNames)}};
    const std::string notFitting =
        "the atoms' names (atom_chain, atom_resnum, atom_icode, atom_resname, atom_name) are not "
        "all there with one entry for each of the basis's 2 atoms";
    struct Case {
        const char* label;
        Entries labels;
        std::string expected;
    };
    // oneMissing drops atom_name: the names come all together or not at all. threeNames is a sound
    // array with one name too many. bytesShort has one name of 8 bytes where two need 16. The
    // first character in wideCharacter is 0x0101, or 257, above the 255 that fit in a byte. In
    // numbersNotInt64 the 8 bytes are right for two '<i4' values, so the dtype alone is wrong.
    const Case cases[] = {
        {"oneMissing", Entries(all.begin(), all.end() - 1), notFitting},
        {"threeNames", replaced(all, "atom_name.npy", strings("<U2", "(3,)", twoNames + ca)),
         notFitting},
        {"bytesShort", replaced(all, "atom_name.npy", strings("<U2", "(2,)", ca)),
         "atom_name.npy holds 8 data bytes, not the 16 of its shape"},
        {"notUnicode", replaced(all, "atom_chain.npy", strings("<f8", "(2,)", twoNumbers)),
         "atom_chain.npy has dtype '<f8', not little-endian unicode ('<U')"},
        {"wideCharacter",
         replaced(all, "atom_icode.npy",
                  strings("<U1", "(2,)", std::string("\x01\x01\0\0C\0\0\0", 8))),
         "atom_icode.npy holds a character beyond one byte"},
        {"numbersNotInt64", replaced(all, "atom_resnum.npy", strings("<i4", "(2,)", ca)),
         "atom_resnum.npy is not one little-endian int64 ('<i8') per atom"},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        // A fresh set for each case, so the names of one case do not pile up on those of the one
        // before.
        Entries e = goodEntries();
        e.insert(e.end(), c.labels.begin(), c.labels.end());
        const std::string path = dir.file(std::string(c.label) + ".npz");
        writeArchive(path, e);
        EXPECT_TRUE(test::throwsWithHeadline<IllegalArgumentException>(
            [&] { loadPCABasisNPZ(path); },
            "IllegalArgumentException: " + path + ": " + c.expected))
            << c.label;
    }
}

TEST(NPZRefusedTest, OneDimensionalMeanReferenceAndValuesAreTakenAsTheirBlocks) {
    const PCABasisSet b = test::basisOf(test::columns(test::ensemble(3, 2, 1.0, 9)));
    const PCAResults<double>& p = b.getBasisData();
    // Writes a matrix as an array with one dimension, (6,) in place of (6, 1). The comma is what
    // makes a Python tuple of a single number.
    auto flat = [](const Matrix<double>& m) {
        return npy(c_f8 + "(" + std::to_string(m.size()) + ",), }",
                   std::vector<double>(m.begin(), m.end()));
    };
    Entries e = goodEntries();
    e = replaced(e, "avg.npy", flat(p.avg));
    e = replaced(e, "sDiag.npy", flat(p.svd.sDiag));
    e = replaced(e, "alignment.npy", flat(b.getAligmentData()));
    test::TempDir dir;
    const std::string path = dir.file("basis.npz");
    writeArchive(path, e);
    // The shapes are compared too, so the mean and the reference must come back as columns but the
    // singular values as a row, although all three were written alike.
    expectSameBasis(loadPCABasisNPZ(path), b);
}

TEST(NPZDamagedFileTest, BrokenContainersAreRefusedAsIOErrors) {
    test::TempDir dir;
    const std::string good = dir.file("good.npz");
    writePCABasisNPZ(good, computedBasis());
    const std::string bytes = test::readFile(good);

    struct Case {
        const char* label;
        std::string content;
        const char* expected;
    };
    std::string flipped = bytes;
    // A byte inside u's data: the stored entry's checksum no longer fits.
    const SizeType uAt = bytes.find("'shape': (12, 6)");
    // Of the arrays in this basis u alone has the shape (12, 6), so the text leads to its header.
    // It can be found because the entry is stored uncompressed.
    ASSERT_NE(uAt, std::string::npos);
    // 200 bytes further on lies past the padded header and well inside the 12 * 6 * 8 = 576 bytes
    // of data. Flipping bits with a nonzero mask changes the byte whatever it was.
    flipped[uAt + 200] = static_cast<char>(flipped[uAt + 200] ^ 0x55);
    // A zip ends with the record that leads to its directory, so losing the last 5 bytes is as bad
    // as losing half the file. In checksumWrong the container is intact, and the message names the
    // damaged entry instead.
    const Case cases[] = {
        {"truncated", bytes.substr(0, bytes.size() / 2),
         ": is not a readable zip archive: Not a zip archive"},
        {"lastBytesMissing", bytes.substr(0, bytes.size() - 5),
         ": is not a readable zip archive: Not a zip archive"},
        {"textFile", "1\n2\n\n", ": is not a readable zip archive: Not a zip archive"},
        {"checksumWrong", flipped, ": entry u.npy is damaged: CRC error"},
    };
    for (const Case& c : cases) {
        const std::string damaged = dir.write(std::string(c.label) + ".npz", c.content);
        EXPECT_TRUE(test::throwsWithHeadline<IOException>([&] { loadPCABasisNPZ(damaged); },
                                                          "IOException: " + damaged + c.expected))
            << c.label;
    }
    // This path is never written. A file that is not there gets a message of its own, different
    // from that for a file that is no archive.
    const std::string missing = dir.file("missing.npz");
    EXPECT_TRUE(test::throwsWithHeadline<IOException>(
        [&] { loadPCABasisNPZ(missing); },
        "IOException: " + missing + ": cannot be read: No such file"));
}

TEST(NPZDamagedFileTest, ArchiveInAMissingDirectoryIsReported) {
    test::TempDir dir;
    // The temporary directory exists, but the three levels below it do not. The writer has to
    // report that and not create them.
    const std::string inMissingDir = dir.file("no/such/dir/basis.npz");
    EXPECT_TRUE(test::throwsWithHeadline<IOException>(
        [&] { writePCABasisNPZ(inMissingDir, computedBasis()); },
        "IOException: " + inMissingDir +
            ": the basis archive cannot be written: Failure to create temporary file: No such "
            "file or directory"));
}

}  // namespace
}  // namespace LAPACK
}  // namespace vexa
