// Exception reports and the crash handler, the latter watched from outside in child processes.
#include "vexa/Exception/Throwable.h"

#include <csignal>
#include <cstdio>
#include <stdexcept>

#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace vexa {
namespace {

// The text between the first and the second line end, so "a\nb\nc" gives "b" (from position 2,
// length 3 - 1 - 1 = 1). Without a second line end the length wraps to a huge value, which substr
// cuts back to the end of the text. A text with no line end gives "".
std::string secondLine(const std::string& text) {
    std::size_t first = text.find('\n');
    if (first == std::string::npos) return "";
    return text.substr(first + 1, text.find('\n', first + 1) - first - 1);
}

TEST(ThrowableReportTest, StartsWithNameAndMessage) {
    IllegalArgumentException e("PCA::basis", "", "");
    std::string report = e.what();
    EXPECT_EQ(test::firstLine(report), "IllegalArgumentException: PCA::basis");
    EXPECT_EQ(e.getName(), "IllegalArgumentException");
    EXPECT_FALSE(e.whereSet());
    EXPECT_EQ(e.where(), "");
    // No location line: the second line is a stack frame, never a tab line.
    EXPECT_NE(secondLine(report).substr(0, 2), "\t\t");
    EXPECT_EQ(report.back(), '\n');
}

// The arguments of one exception and the location text expected from them. An empty method or file
// means that this part is not given.
struct WhereCase {
    const char* label;
    const char* method;
    const char* file;
    const char* where;
};
// Found by GoogleTest through the namespace of WhereCase, so it must stay beside the struct. It
// shows a case by its label in place of a dump of its bytes.
void PrintTo(const WhereCase& c, std::ostream* os) { *os << c.label; }

class ThrowableWhereTest : public ::testing::TestWithParam<WhereCase> {};

// Checks the location both by itself and inside the report, where two tabs come before it.
TEST_P(ThrowableWhereTest, LocationLineFollowsTheHeadline) {
    const WhereCase& c = GetParam();
    IOException e("bad", c.method, c.file);
    EXPECT_TRUE(e.whereSet());
    EXPECT_EQ(e.where(), c.where);
    EXPECT_EQ(secondLine(e.what()), std::string("\t\t") + c.where);
}
// The method part ends in a space even when it stands alone. That space is what separates the two
// parts in the third case, so trimming it in one place changes both expected texts.
INSTANTIATE_TEST_SUITE_P(Cases, ThrowableWhereTest,
                         ::testing::Values(WhereCase{"methodOnly", "read", "", "in method 'read' "},
                                           WhereCase{"fileOnly", "", "x.pdb",
                                                     "found in file 'x.pdb'"},
                                           WhereCase{"both", "read", "x.pdb",
                                                     "in method 'read' found in file 'x.pdb'"}));

TEST(ThrowableReportTest, EveryClassNamesItself) {
    EXPECT_EQ(test::firstLine(IndexOutOfBoundsException("m", "", "").what()),
              "IndexOutOfBoundsException: m");
    // An empty message still leaves the colon and the space after the name.
    EXPECT_EQ(test::firstLine(NullPointerError("", "", "").what()), "NullPointerError: ");
    EXPECT_EQ(
        test::firstLine(IncompatibleMatriciesException("(*) col_m1 != row_m2", "", "").what()),
        "IncompatibleMatriciesException: (*) col_m1 != row_m2");
    EXPECT_EQ(test::firstLine(ClassCastException("x", "", "").what()), "ClassCastException: x");
    EXPECT_EQ(test::firstLine(IllegalStateException("Directory does not exist", "", "").what()),
              "IllegalStateException: Directory does not exist");
}

// The whole reports are compared, stack frames included, so a copy has to keep the original's
// trace. The assigned object starts with another message and no location, which shows that
// assignment replaces both.
TEST(ThrowableReportTest, CopiesCarryTheSameReport) {
    IllegalStateException original("state", "m", "f");
    IllegalStateException copy(original);
    EXPECT_STREQ(copy.what(), original.what());
    IllegalStateException assigned("other", "", "");
    assigned = original;
    EXPECT_STREQ(assigned.what(), original.what());
    EXPECT_EQ(assigned.where(), original.where());
}

TEST(ThrowableReportTest, IsCaughtAsStandardException) {
    try {
        throw IllegalArgumentException("key", "", "");
    } catch (const std::exception& e) {
        EXPECT_EQ(test::firstLine(e.what()), "IllegalArgumentException: key");
    }
}

// Gives back as a string what a function writes to a C stream, through a temporary file that
// vanishes when closed. The flush and rewind must come between writing and reading on the same
// stream.
std::string captured(const std::function<void(FILE*)>& write) {
    FILE* f = std::tmpfile();
    write(f);
    std::fflush(f);
    std::rewind(f);
    std::string text;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    std::fclose(f);
    return text;
}

TEST(PrintStackTraceTest, ThrowableWritesItsReportAndAnEmptyLine) {
    IOException e("File not found: /x", "", "");
    std::string text = captured([&](FILE* f) { e.printStackTrace(f); });
    // The report already ends its last line, so the added line end makes the empty line.
    EXPECT_EQ(text, std::string(e.what()) + "\n");
    EXPECT_EQ(text.substr(text.size() - 2), "\n\n");
}

TEST(PrintStackTraceTest, FreeFormPrintsAThrowablesStoredReport) {
    IOException e("stored", "", "");
    // The static type is the standard base, so the stored report can only be found from the
    // object's dynamic type.
    const std::exception* ex = &e;
    std::string text = captured([&](FILE* f) { printStackTrace(ex, f, 0); });
    EXPECT_EQ(text, std::string(e.what()) + "\n");
}

TEST(PrintStackTraceTest, FreeFormPrintsOtherExceptionsWithTheCurrentStack) {
    std::runtime_error e("plain failure");
    std::string text = captured([&](FILE* f) { printStackTrace(&e, f, 0); });
    EXPECT_EQ(test::firstLine(text), "plain failure");
    EXPECT_GT(text.size(), std::string("plain failure\n").size());
    // A null exception is accepted and leaves out the message line.
    std::string nothing = captured([&](FILE* f) { printStackTrace(nullptr, f, 0); });
    EXPECT_FALSE(nothing.empty());  // only the stack
}

TEST(DefaultExceptionOutputTest, IsTheErrorStreamUntilChanged) {
    EXPECT_EQ(getDefaultExceptionOutput(), stderr);
    FILE* f = std::tmpfile();
    setDefaultExceptionOutput(f);
    EXPECT_EQ(getDefaultExceptionOutput(), f);
    // The setting is shared by the whole process, so it goes back to the error stream before the
    // file closes. Otherwise later output would go to a closed stream.
    setDefaultExceptionOutput(stderr);
    std::fclose(f);
}

// The expected status is the bare signal number. A child killed by the signal itself would be
// reported as 128 more, so 11 for a segmentation fault means the process exited by itself, while
// 139 would mean it was killed.
struct CrashCase {
    const char* mode;
    int exitStatus;
    const char* description;
    int sentSignal = 0;  ///< sent from outside once the helper has started
};
void PrintTo(const CrashCase& c, std::ostream* os) { *os << c.mode; }

class CrashHandlerTest : public ::testing::TestWithParam<CrashCase> {};

TEST_P(CrashHandlerTest, PrintsDescriptionAndTraceThenExitsWithTheSignalNumber) {
    const CrashCase& c = GetParam();
    // An int as the last argument selects the overload that sends the signal after the child's
    // first output, so it cannot arrive before the helper has started. With 0 nothing is sent.
    test::ProcessResult r =
        test::runProcess({KORVANE_CRASH_HELPER, c.mode}, "", /*fileSizeLimit=*/0, c.sentSignal);
    EXPECT_EQ(r.exitStatus, c.exitStatus) << r.err;
    // Output written before the signal is not lost with the process.
    EXPECT_EQ(r.out, "started\n");
    std::size_t at = r.err.find(std::string(c.description) + "\n");
    // Has to stop the test here, because substr throws when given npos as its start.
    ASSERT_NE(at, std::string::npos) << r.err;
    // A trace follows the description: frame lines with addresses in brackets.
    std::string trace = r.err.substr(at);
    EXPECT_NE(trace.find("[0x"), std::string::npos) << r.err;
}
// The first two cases expect the same result, but only "wait" has its interrupt sent by the test
// process.
INSTANTIATE_TEST_SUITE_P(Signals, CrashHandlerTest,
                         ::testing::Values(CrashCase{"sigint", 2, "Interrupt"},
                                           CrashCase{"wait", 2, "Interrupt", SIGINT},
                                           CrashCase{"segv", 11, "Segmentation fault"},
                                           CrashCase{"abort", 6, "Aborted"}));

// An uncaught exception reaches std::terminate, which aborts, so the status is that of the "abort"
// case. The namespace-qualified name is looked for separately from the report's headline, which
// has the bare class name.
TEST(CrashHandlerTest, UncaughtLibraryExceptionEndsWithStatus6AndItsReport) {
    test::ProcessResult r = test::runProcess({KORVANE_CRASH_HELPER, "throw"});
    EXPECT_EQ(r.exitStatus, 6) << r.err;
    EXPECT_NE(r.err.find("vexa::IllegalArgumentException"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("IllegalArgumentException: PCA::basis\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Aborted\n"), std::string::npos) << r.err;
    // The report names the function that raised it, demangled.
    EXPECT_NE(r.err.find("throwLibraryException"), std::string::npos) << r.err;
}

TEST(CrashHandlerTest, NormalRunIsUntouched) {
    test::ProcessResult r = test::runProcess({KORVANE_CRASH_HELPER, "done"});
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out, "started\nDone!\n");
    // Exact comparison, so even one stray line on the error stream in a normal run fails the test.
    EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace vexa
