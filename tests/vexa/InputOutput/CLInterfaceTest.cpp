// Tests of the configuration store: command-line splitting, the argument-file reader with its
// comments and nesting, the queries of the configuration interface and typed option values.
#include "vexa/InputOutput/CLInterface.h"

#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "support/TestSupport.h"
#include "vexa/Exception/Throwable.h"

namespace vexa {
namespace {

using OptionMap = std::map<std::string, std::string>;

// The store's whole content, read through its public queries.
void expectContent(const CLargs& args, const OptionMap& options, const std::string& flags,
                   const std::vector<std::string>& absentOptions = {}) {
    // Looks for the expected entries but does not notice extra ones beside them; a case that must
    // rule out an entry names it in absentOptions.
    for (const auto& [name, value] : options) {
        EXPECT_TRUE(args.contains(name)) << name;
        // optionVal throws for an absent key, which would end the test before the remaining names
        // are compared.
        if (args.contains(name)) {
            EXPECT_EQ(args.optionVal(String(name)), value) << name;
        }
    }
    for (const std::string& name : absentOptions) EXPECT_FALSE(args.contains(name)) << name;
    for (char c : flags) EXPECT_TRUE(args.flag(c)) << c;
    // With nothing expected, this is the check that catches any stray option or flag.
    EXPECT_EQ(args.empty(), options.empty() && flags.empty());
}

// The program name takes the first place, as in a real argv, so the words given here begin at
// index 1. The pointers refer into words, which lives until the constructor has returned.
CLargs fromCommandLine(const std::vector<std::string>& words) {
    std::vector<const char*> argv{"Korvane"};
    for (const std::string& w : words) argv.push_back(w.c_str());
    return CLargs(static_cast<int>(argv.size()), argv.data());
}

// ---------------------------------------------------------------------------------------------
// Command line

struct CommandLineCase {
    const char* label;
    // The words after the program name, each one a separate argument as a shell would pass it.
    std::vector<std::string> argv;
    OptionMap options;
    std::string flags;
    // Names that must not have become options, such as a dropped word or the "name" in
    // "--name=value".
    std::vector<std::string> absent;
};
void PrintTo(const CommandLineCase& c, std::ostream* os) { *os << c.label; }

class CommandLineTest : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineTest, SplitsAtArgumentsBeginningWithHyphen) {
    const CommandLineCase& c = GetParam();
    CLargs args = fromCommandLine(c.argv);
    expectContent(args, c.options, c.flags, c.absent);
}

// A value runs to the next argument that opens an option or flag; its words are joined by one
// blank and trimmed. A hyphen before a digit belongs to the value, so "--range 1 -5" gives "1 -5",
// while "-v3" gives the flags v and 3. Argument borders do not protect a value: the single
// argument "a -b" gives the value "a" and the flag b. An equals sign does not split, and of
// repeated options the last one stays.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineTest,
    ::testing::Values(
        CommandLineCase{"noArguments", {}, {}, "", {}},
        CommandLineCase{"optionsAndFlag",
                        {"--PCA::files", "/data/set1", "--PCA::dim", "3", "-v"},
                        {{"PCA::files", "/data/set1"}, {"PCA::dim", "3"}},
                        "v",
                        {}},
        CommandLineCase{"optionWithoutValue", {"--name"}, {{"name", "true"}}, "", {}},
        CommandLineCase{"valueOfSeveralArguments",
                        {"--name", "value", "with", "spaces"},
                        {{"name", "value with spaces"}},
                        "",
                        {}},
        CommandLineCase{"argumentWithBlanks",
                        {"--name", "  value with spaces "},
                        {{"name", "value with spaces"}},
                        "",
                        {}},
        CommandLineCase{
            "equalsSignBelongsToName", {"--name=value"}, {{"name=value", "true"}}, "", {"name"}},
        CommandLineCase{"negativeNumberIsValue", {"--shift", "-3"}, {{"shift", "-3"}}, "", {}},
        CommandLineCase{
            "negativeShardIsValue", {"--run::shard", "-1/3"}, {{"run::shard", "-1/3"}}, "", {}},
        CommandLineCase{
            "negativeNumberJoinsTheValue", {"--range", "1", "-5"}, {{"range", "1 -5"}}, "", {}},
        CommandLineCase{"loneHyphenIsValue", {"--out", "-", "-v"}, {{"out", "-"}}, "v", {}},
        CommandLineCase{"emptyArgumentIsEmptyValue",
                        {"--name", "", "--k", "2"},
                        {{"name", ""}, {"k", "2"}},
                        "",
                        {}},
        CommandLineCase{"emptyLastArgumentIsEmptyValue", {"--name", ""}, {{"name", ""}}, "", {}},
        CommandLineCase{
            "optionBeforeOptionIsTrue", {"--a", "--b"}, {{"a", "true"}, {"b", "true"}}, "", {}},
        CommandLineCase{
            "flagLetterAfterHyphenStaysFlag", {"--a", "x", "-v3"}, {{"a", "x"}}, "v3", {}},
        CommandLineCase{"valueCutAtInnerHyphen", {"--title", "a -b"}, {{"title", "a"}}, "b", {}},
        CommandLineCase{"wordAfterFlagDropped", {"-v", "file.txt"}, {}, "v", {"file.txt"}},
        CommandLineCase{"leadingStrayWordsIgnored",
                        {"stray", "words", "--a", "b"},
                        {{"a", "b"}},
                        "",
                        {"stray"}},
        CommandLineCase{"groupedFlags", {"-abc"}, {}, "abc", {}},
        CommandLineCase{"doubleHyphenIsHyphenFlag", {"--"}, {}, "-", {}},
        CommandLineCase{"loneHyphenAddsNothing", {"-"}, {}, "", {}},
        CommandLineCase{"lastValueWins", {"--k", "1", "--k", "2"}, {{"k", "2"}}, "", {}}));

TEST(CLargsTest, LoneHyphenLeavesStoreEmpty) {
    EXPECT_TRUE(fromCommandLine({"-"}).empty());
    EXPECT_TRUE(CLargs().empty());
    // The name a fresh store starts with; setArgFileOption replaces it.
    EXPECT_EQ(CLargs().getArgFileOption(), "argFile");
}

// ---------------------------------------------------------------------------------------------
// Argument-file text

struct TextCase {
    const char* label;
    const char* text;
    OptionMap options;
    std::string flags;
    std::vector<std::string> absent;
};
// Shows the label in failure messages instead of the raw bytes of the case.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.label; }

class ArgumentTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(ArgumentTextTest, ReadsOneOptionPerLine) {
    const TextCase& c = GetParam();
    CLargs args;
    // This overload parses its argument as the text of an argument file, not as a path.
    args.readArgs(String(c.text));
    expectContent(args, c.options, c.flags, c.absent);
}

// The start of a line decides its fate: "plain words --x" is dropped whole, so x is not set. A #
// cuts off what comes before it, but an option word directly after the commented word still
// counts: "# --b old" sets b to "old", and "--a#note --b 7" sets both. In "# see --b" the plain
// word "see" comes first, so b stays unset.
INSTANTIATE_TEST_SUITE_P(
    Cases, ArgumentTextTest,
    ::testing::Values(
        TextCase{"valueTrimmed", "--a    x y \t\r\n", {{"a", "x y"}}, "", {}},
        TextCase{"commentAfterValue", "--a x # note\n", {{"a", "x"}}, "", {}},
        TextCase{"commentOnlyAfterName", "--a # note\n", {{"a", "true"}}, "", {}},
        TextCase{
            "commentInsideWord", "--a#note --b 7\n", {{"a", "true"}, {"b", "7"}}, "", {"note"}},
        TextCase{"commentWordThenOption", "# --b old\n", {{"b", "old"}}, "", {}},
        TextCase{"commentLineWithPlainWord", "# see --b\n", {}, "", {"b", "see"}},
        TextCase{
            "blankLinesAndStrayLines", "\n\n  \nplain words --x\n--y 1\n", {{"y", "1"}}, "", {"x"}},
        // The last word of an input without a line end gets no value of an earlier line.
        TextCase{"lastLineWithoutLineEnd", "--a x\n--b", {{"a", "x"}, {"b", "true"}}, "", {}},
        TextCase{"flagsInFile", "-vq ignored\n--n 2\n", {{"n", "2"}}, "vq", {"ignored"}},
        TextCase{"lastValueWins", "--k 1\n--k 2\n", {{"k", "2"}}, "", {}}));

// ---------------------------------------------------------------------------------------------
// Argument files

TEST(ArgumentFileTest, ReadsFileNamedOnCommandLine) {
    test::TempDir tmp;
    const std::string path = tmp.write("more.args",
                                       "# basis settings\n"
                                       "--PCA::dim 3   # three components\n"
                                       "\n"
                                       "--protein::residues N, CA, C\n");
    // An argument beginning with @ names an argument file, which is read at that place among the
    // other arguments.
    CLargs args = fromCommandLine({"--PCA::files", "/data/set1", "-v", "@" + path});
    // The comment and the blanks before it are gone from "3", while the commas and inner blanks of
    // "N, CA, C" are kept.
    expectContent(
        args, {{"PCA::files", "/data/set1"}, {"PCA::dim", "3"}, {"protein::residues", "N, CA, C"}},
        "v");
}

TEST(ArgumentFileTest, NestsToAnyDepth) {
    test::TempDir tmp;
    // The files are written from the innermost outwards, because each one contains the path of the
    // next.
    const std::string c = tmp.write("c.args", "--deepest yes\n");
    // The line after the inclusion checks that reading goes on in the outer file once the inner
    // one is done.
    const std::string b = tmp.write("b.args", "--middle 2\n@" + c + "\n--after c\n");
    // Words after the path on an @ line are not taken as a value or as part of the path. The k set
    // here is overridden by the later one on the command line.
    const std::string a = tmp.write("a.args", "--top 1\n@" + b + " dropped value\n--k a\n");
    CLargs args = fromCommandLine({"@" + a, "--k", "cmd"});
    expectContent(args,
                  {{"top", "1"}, {"middle", "2"}, {"deepest", "yes"}, {"after", "c"}, {"k", "cmd"}},
                  "");
}

TEST(ArgumentFileTest, SameFileMayBeIncludedTwice) {
    test::TempDir tmp;
    const std::string common = tmp.write("common.args", "--n 1\n");
    // The two inclusions follow one another and are not nested, so this is no cycle: only a file
    // that is still being read may not be opened again.
    const std::string a = tmp.write("a.args", "@" + common + "\n@" + common + "\n");
    CLargs args = fromCommandLine({"@" + a});
    expectContent(args, {{"n", "1"}}, "");
}

TEST(ArgumentFileTest, LaterValueWinsAcrossFilesAndCommandLine) {
    test::TempDir tmp;
    const std::string f = tmp.write("f.args", "--k file\n");
    // Position alone decides, not the source: with "--k cmd" before the file the result is "file",
    // and with the file first it is "cmd".
    EXPECT_EQ(fromCommandLine({"--k", "cmd", "@" + f}).optionVal("k"), "file");
    EXPECT_EQ(fromCommandLine({"@" + f, "--k", "cmd"}).optionVal("k"), "cmd");
}

TEST(ArgumentFileTest, RelativePathIsTakenAgainstWorkingDirectory) {
    test::TempDir tmp;
    // Two files share the name b.args, and the value of "which" tells which of them was read.
    tmp.write("b.args", "--which cwd\n");
    tmp.write("sub/b.args", "--which sub\n");
    tmp.write("sub/a.args", "@b.args\n");
    // With the working directory at the top, "@b.args" inside sub/a.args means the top b.args, not
    // its neighbour in sub.
    test::ScopedWorkingDirectory cwd(tmp.path());
    CLargs args = fromCommandLine({"@sub/a.args"});
    EXPECT_EQ(args.optionVal("which"), "cwd");
}

TEST(ArgumentFileTest, MissingFileIsReportedWithItsPath) {
    test::TempDir tmp;
    // The file is given by a relative name, and the message must show it completed with this
    // directory.
    test::ScopedWorkingDirectory cwd(tmp.path());
    EXPECT_TRUE(test::throwsWithHeadline<IOException>(
        [] {
            fromCommandLine({"--a", "1", "@missing.args"});
        },
        "IOException: File not found: " + tmp.path() + "/missing.args"));
    CLargs args;
    // Reading stops at the missing file but is not undone: "kept" from the line before stays, and
    // "after" is never reached.
    EXPECT_THROW(args.readArgs(String("--kept 1\n@missing.args\n--after 2\n")), IOException);
    EXPECT_TRUE(args.contains("kept"));
    EXPECT_FALSE(args.contains("after"));
}

TEST(ArgumentFileTest, DirectoryIsNotAnArgumentFile) {
    test::TempDir tmp;
    // Written only so that the directory exists; the file in it plays no part.
    tmp.write("dir/x", "");
    // A directory gives another exception type than a missing file, and the message holds just the
    // last part of the path.
    EXPECT_TRUE(test::throwsWithHeadline<IllegalArgumentException>(
        [&] { fromCommandLine({"@" + tmp.file("dir")}); },
        "IllegalArgumentException: dir is not a File"));
}

TEST(ArgumentFileTest, DeviceIsNotAnArgumentFileAndAnEmptyFileIsOne) {
    test::TempDir tmp;
    // Reading /dev/zero would never come to an end, so a device must be refused before its content
    // is read.
    for (const char* device : {"/dev/null", "/dev/zero"}) {
        EXPECT_TRUE(test::throwsWithHeadline<IOException>(
            [&] {
                fromCommandLine({"--a", "1", std::string("@") + device});
            },
            std::string("IOException: Argument file ") + device +
                " is not a regular file: give an empty file for no arguments"));
    }
    // An empty regular file is accepted and adds nothing, which is what the message above advises.
    expectContent(fromCommandLine({"--a", "1", "@" + tmp.write("empty.args", "")}), {{"a", "1"}},
                  "");
}

TEST(ArgumentFileTest, FileIncludingItselfIsRefused) {
    test::TempDir tmp;
    // The path is needed before the file exists, because the file's own text contains it.
    const std::string self = tmp.file("self.args");
    tmp.write("self.args", "--a 1\n@" + self + "\n");
    // The command line opens the file once, and its second line asks for it again while it is
    // still being read.
    EXPECT_TRUE(test::throwsWithHeadline<IOException>(
        [&] { fromCommandLine({"@" + self}); },
        "IOException: Argument file includes itself: " + self));
}

TEST(ArgumentFileTest, CycleThroughOtherFilesIsRefused) {
    test::TempDir tmp;
    // The files name each other, so the path of a.args is fixed first, b.args is written with it,
    // and a.args follows.
    const std::string a = tmp.file("a.args");
    const std::string b = tmp.write("b.args", "@" + a + "\n");
    tmp.write("a.args", "--a 1\n@" + b + "\n");
    // The message names the file that was entered a second time, a.args, not b.args, whose line
    // asked for it.
    EXPECT_TRUE(test::throwsWithHeadline<IOException>(
        [&] { fromCommandLine({"@" + a}); }, "IOException: Argument file includes itself: " + a));
}

TEST(ArgumentFileTest, CycleThroughLinkOrOtherSpellingIsRefused) {
    test::TempDir tmp;
    const std::string a = tmp.file("a.args");
    // A symbolic link may be made before its target exists; a.args is written on the next line.
    ASSERT_EQ(::symlink(a.c_str(), tmp.file("link.args").c_str()), 0);
    // The included name differs from the open one but leads to the same file, so comparing the
    // paths as text would miss the cycle.
    tmp.write("a.args", "@" + tmp.file("link.args") + "\n");
    EXPECT_THROW(fromCommandLine({"@" + a}), IOException);
    // Replaces the content for a second spelling: the "/./" in the path changes the text but not
    // the file.
    tmp.write("a.args", "@" + tmp.path() + "/./a.args\n");
    EXPECT_THROW(fromCommandLine({"@" + a}), IOException);
}

TEST(ArgumentFileTest, RefusedCycleDoesNotLeaveFileMarkedOpen) {
    test::TempDir tmp;
    const std::string self = tmp.file("self.args");
    tmp.write("self.args", "--a 1\n@" + self + "\n");
    CLargs args;
    EXPECT_THROW(args.readArgs(String("@" + self)), IOException);
    // Removes the "a" left by the first attempt, so that the value checked at the end can only
    // come from the second.
    args.clear();
    // Read again from the start: its first line is read before the cycle is met.
    EXPECT_THROW(args.readArgs(String("@" + self)), IOException);
    // Had the file stayed marked as open, the second attempt would have been refused before its
    // first line and "a" would be absent.
    EXPECT_EQ(args.optionVal("a"), "1");
}

// ---------------------------------------------------------------------------------------------
// Queries

TEST(CLargsTest, OptionIsTrueForFlagOrValueBeginningWithT) {
    // "v" is a flag and "w" gets the default value "true"; the rest probe the first letter, so
    // "tree" counts as true while "1" and "yes" do not.
    CLargs args = fromCommandLine(
        {"-v", "--w", "--t1", "true", "--t2", "T", "--t3", "tree", "--f1", "1", "--f2", "yes"});
    args.setOption("f3", "");
    EXPECT_TRUE(args.option("v"));
    EXPECT_TRUE(args.option("w"));
    EXPECT_TRUE(args.option("t1"));
    EXPECT_TRUE(args.option("t2"));
    EXPECT_TRUE(args.option("t3"));
    EXPECT_FALSE(args.option("f1"));
    EXPECT_FALSE(args.option("f2"));
    EXPECT_FALSE(args.option("f3"));
    EXPECT_FALSE(args.option("absent"));
    // option also looks among the flags, contains only among the options.
    EXPECT_FALSE(args.contains("v"));
}

TEST(CLargsTest, MissingOptionValueNamesTheKey) {
    // The plain, the typed and the bracket query must all fail alike, with the key alone as the
    // message.
    const CLargs args;
    EXPECT_TRUE(test::throwsWithHeadline<IllegalArgumentException>(
        [&] { args.optionVal("PCA::basis"); }, "IllegalArgumentException: PCA::basis"));
    EXPECT_TRUE(test::throwsWithHeadline<IllegalArgumentException>(
        [&] { args.optionVal<File>("PCA::basis"); }, "IllegalArgumentException: PCA::basis"));
    EXPECT_TRUE(test::throwsWithHeadline<IllegalArgumentException>(
        [&] { args["PCA::dim"]; }, "IllegalArgumentException: PCA::dim"));
}

TEST(CLargsTest, OptionNamesListEveryOptionOnceInByteOrderWithoutFlags) {
    // "b" is given twice but listed once, and "B" stays a separate name. Byte order puts capitals
    // first, hence B, a::x, b.
    CLargs args = fromCommandLine({"-v", "--b", "1", "--B", "--a::x", "2", "--b", "3"});
    EXPECT_EQ(args.optionNames(), (std::vector<String>{"B", "a::x", "b"}));
    EXPECT_TRUE(CLargs().optionNames().empty());
}

TEST(CLargsTest, ClearKeepsArgFileOptionAndDefaultValue) {
    CLargs args = fromCommandLine({"-v", "--a", "1"});
    args.setArgFileOption("args");
    args.setDefaultValue("on");
    // Drops options and flags but not the two settings made above.
    args.clear();
    EXPECT_TRUE(args.empty());
    EXPECT_FALSE(args.flag('v'));
    EXPECT_EQ(args.getArgFileOption(), "args");
    EXPECT_EQ(args.defaultValue(), "on");
}

TEST(CLargsTest, ChangedDefaultValueGoesToOptionsWithoutValue) {
    CLargs args;
    args.setDefaultValue("yes");
    args.readArgs(String("--n\n--m # note\n"));
    // Covers the third way to lack a value, after the bare name and the name followed only by a
    // comment in the text.
    args.setOption("o");
    EXPECT_EQ(args.optionVal("n"), "yes");
    EXPECT_EQ(args.optionVal("m"), "yes");
    EXPECT_EQ(args.optionVal("o"), "yes");
    // option tests for a leading t, so with the default "yes" an option given without a value no
    // longer reads as true.
    EXPECT_FALSE(args.option("n"));
}

TEST(ConfigurationManagerTest, DefaultOperationsGoThroughTheQueries) {
    CLargs args;
    // The calls go through the base class so that its operations are tested over the store's
    // queries.
    ConfigurationManager& config = args;
    // Sets both forms at once: the flag v and the option "verbose" with the value "true".
    config.addFlagOptionPair("verbose", 'v');
    EXPECT_TRUE(config.flag('v'));
    EXPECT_EQ(config.optionVal("verbose"), "true");
    EXPECT_TRUE(config('v'));
    EXPECT_TRUE(config['v']);
    EXPECT_FALSE(config['x']);
    EXPECT_TRUE(config.hasOption("verbose"));
    // The name is absent, so the second argument decides: a letter asks for that flag, while a
    // bool is itself the answer.
    EXPECT_TRUE(config.option("absent", 'v'));
    EXPECT_FALSE(config.option("absent", 'x'));
    EXPECT_TRUE(config.option("absent", true));
    config.setOption("off", "no");
    // The option is present, so its value "no" counts and the fallback true is ignored.
    EXPECT_FALSE(config.option("off", true));
    EXPECT_EQ(config("verbose"), "true");
    EXPECT_EQ(config["verbose"], "true");
}

TEST(ConfigurationManagerTest, OptionValWithDefaultOnlyTestsPresence) {
    CLargs args;
    args.setOption("empty", "");
    // The default stands in for an absent key only; a key that was set gives its own value, even a
    // blank one, as the next check shows.
    EXPECT_EQ(args.optionVal("absent", "d"), "d");
    EXPECT_EQ(args.optionVal("empty", "d"), "");
}

TEST(ConfigurationManagerTest, ReflectWithoutPoolIsNullPointerError) {
    CLargs args;
    // The const reference selects the const overload of reflect, which has to fail in the same way
    // as the other.
    const CLargs& constArgs = args;
    EXPECT_TRUE(
        test::throwsWithHeadline<NullPointerError>([&] { args.reflect(); }, "NullPointerError: "));
    EXPECT_TRUE(test::throwsWithHeadline<NullPointerError>([&] { constArgs.reflect(); },
                                                           "NullPointerError: "));
}

TEST(CLargsTest, StreamAndTextConstructorsReadArgumentFileText) {
    std::stringstream in("--a 1\n-f\n");
    // Both constructors take text in the argument-file format, so no program name is skipped.
    const CLargs fromStream(in);
    expectContent(fromStream, {{"a", "1"}}, "f");
    const CLargs fromText(String("--b 2\n"));
    expectContent(fromText, {{"b", "2"}}, "");
}

// ---------------------------------------------------------------------------------------------
// Typed option values

struct UnsignedCase {
    const char* label;
    const char* text;
    unsigned long value;
};
void PrintTo(const UnsignedCase& c, std::ostream* os) { *os << c.label; }

class UnsignedOptionTest : public ::testing::TestWithParam<UnsignedCase> {};

TEST_P(UnsignedOptionTest, ReadsWithAutomaticBase) {
    CLargs args;
    args.setOption("PCA::dim", GetParam().text);
    EXPECT_EQ(args.optionVal<unsigned long>("PCA::dim"), GetParam().value);
    // The key is present, so the default 99 must have no influence.
    EXPECT_EQ(args.optionVal<unsigned long>("PCA::dim", 99), GetParam().value);
}

// The text is read as std::stoul does with base 0: 0x means hexadecimal and a leading 0 octal, so
// "010" is 8. Reading stops at the first character that does not fit, so "3 components" is 3. A
// minus sign wraps round, so "-1" gives 2^64 - 1, a value that needs a 64-bit unsigned long.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnsignedOptionTest,
    ::testing::Values(UnsignedCase{"decimal", "3", 3}, UnsignedCase{"hexadecimal", "0x10", 16},
                      UnsignedCase{"hexadecimalUpper", "0X1f", 31}, UnsignedCase{"octal", "010", 8},
                      UnsignedCase{"trailingText", "3 components", 3},
                      UnsignedCase{"leadingBlanks", "  42", 42},
                      UnsignedCase{"negativeWraps", "-1", 18446744073709551615ul}));

// A count read whole: the valid numbers keep their values, a text with anything after the
// number is refused naming the key and the text.
struct WholeNumberCase {
    const char* label;
    const char* text;
    unsigned long value;  // when accepted
    bool accepted;
};
void PrintTo(const WholeNumberCase& c, std::ostream* os) { *os << c.label; }

class WholeNumberOptionTest : public ::testing::TestWithParam<WholeNumberCase> {};

// The strict counterpart of the typed query tested above, which accepts trailing text and negative
// numbers.
TEST_P(WholeNumberOptionTest, TakesOnlyATextThatIsANumberAsAWhole) {
    CLargs args;
    args.setOption("PCA::dim", GetParam().text);
    if (GetParam().accepted) {
        EXPECT_EQ(wholeNumberOption(args, "PCA::dim"), GetParam().value);
        EXPECT_EQ(wholeNumberOption(args, "PCA::dim", 99), GetParam().value);
        // The remainder deals only with refused texts.
        return;
    }
    // The message quotes the option's text untouched, so the leading blank of " -0" is expected in
    // it.
    const std::string headline = std::string(
                                     "IllegalArgumentException: PCA::dim must be a whole "
                                     "number (a leading 0 reads octal, 0x hexadecimal), "
                                     "not \"") +
                                 GetParam().text + "\"";
    EXPECT_TRUE(test::throwsWithHeadline<IllegalArgumentException>(
        [&] { wholeNumberOption(args, "PCA::dim"); }, headline));
}

// Blanks around the number are allowed, but nothing else may be left over. In "08" the leading 0
// selects octal, where 8 is no digit, so the text is refused and not read as 0. Any minus sign is
// refused, even in "-0", whose value would be harmless.
INSTANTIATE_TEST_SUITE_P(
    Cases, WholeNumberOptionTest,
    ::testing::Values(WholeNumberCase{"decimal", "3", 3, true},
                      WholeNumberCase{"hexadecimal", "0x10", 16, true},
                      WholeNumberCase{"octal", "010", 8, true},
                      WholeNumberCase{"negativeIsRefused", "-1", 0, false},
                      WholeNumberCase{"negativeZeroIsRefused", " -0", 0, false},
                      WholeNumberCase{"blanksAround", "  42 ", 42, true},
                      WholeNumberCase{"eightIsNoOctalDigit", "08", 0, false},
                      WholeNumberCase{"trailingLetter", "3x", 0, false},
                      WholeNumberCase{"trailingWord", "3 components", 0, false},
                      WholeNumberCase{"hexadecimalWithoutDigits", "0x", 0, false},
                      WholeNumberCase{"fraction", "2.5", 0, false},
                      WholeNumberCase{"empty", "", 0, false},
                      WholeNumberCase{"word", "abc", 0, false}));

TEST(WholeNumberOptionTest, AbsentKeyGivesTheDefaultAndTooLargeANumberIsRefused) {
    CLargs args;
    // The default serves an absent key; without one the call below fails with the key as its
    // message.
    EXPECT_EQ(wholeNumberOption(args, "protein::start", 1), 1u);
    EXPECT_TRUE(test::throwsWithHeadline<IllegalArgumentException>(
        [&] { wholeNumberOption(args, "protein::start"); },
        "IllegalArgumentException: protein::start"));
    // Well formed as a number but above the largest 64-bit value, 18446744073709551615, so the
    // message differs from the one for bad text.
    args.setOption("protein::start", "99999999999999999999999");
    EXPECT_TRUE(test::throwsWithHeadline<IllegalArgumentException>(
        [&] { wholeNumberOption(args, "protein::start"); },
        "IllegalArgumentException: protein::start is too large a number: "
        "\"99999999999999999999999\""));
}

TEST(TypedOptionTest, UnsignedDefaultForAbsentKeyAndFailureForBadText) {
    CLargs args;
    EXPECT_EQ(args.optionVal<unsigned long>("protein::start", 1), 1u);
    args.setOption("protein::start", "abc");
    // A default does not cover up a bad text: the key is present, so its text is converted and the
    // standard library's exception comes through.
    EXPECT_THROW(args.optionVal<unsigned long>("protein::start", 1), std::invalid_argument);
    args.setOption("protein::start", "99999999999999999999999");
    EXPECT_THROW(args.optionVal<unsigned long>("protein::start"), std::out_of_range);
    EXPECT_TRUE(test::throwsWithHeadline<IllegalArgumentException>(
        [&] { args.optionVal<unsigned long>("protein::end"); },
        "IllegalArgumentException: protein::end"));
}

// "--given" has no value and becomes "true"; the option named "no" has the value "no". As with
// option, "1" does not count as true.
TEST(TypedOptionTest, BoolLooksAtFirstLetterOnly) {
    CLargs args = fromCommandLine({"--given", "--no", "no", "--upper", "True", "--one", "1"});
    EXPECT_FALSE(args.optionVal<bool>("absent", false));
    EXPECT_TRUE(args.optionVal<bool>("absent", true));
    EXPECT_TRUE(args.optionVal<bool>("given", false));
    EXPECT_FALSE(args.optionVal<bool>("no", true));
    EXPECT_TRUE(args.optionVal<bool>("upper"));
    EXPECT_FALSE(args.optionVal<bool>("one"));
}

TEST(TypedOptionTest, FileIsFirstWordTakenAgainstWorkingDirectory) {
    test::TempDir tmp;
    test::ScopedWorkingDirectory cwd(tmp.path());
    // The words of each value are joined by a blank before the path is read. "data dir" therefore
    // gives only "data", whereas the backslash at the end of "/abs/my\" escapes the joining blank
    // and keeps "/abs/my dir/x" one word.
    CLargs args = fromCommandLine({"--PCA::files", "data", "dir", "--out", "/abs/my\\", "dir/x"});
    args.setOption("blank", "");
    EXPECT_EQ(args.optionVal<File>("PCA::files").getPath(), tmp.path() + "/data");
    EXPECT_EQ(args.optionVal<File>("out").getPath(), "/abs/my dir/x");
    // A blank value resolves to the working directory itself and is not an error.
    EXPECT_EQ(args.optionVal<File>("blank").getPath(), tmp.path());
    const File fallback{String("/fallback")};
    EXPECT_EQ(args.optionVal<File>("absent", fallback).getPath(), "/fallback");
    // The fallback is for an absent key only; this one is set, so its own path is returned.
    EXPECT_EQ(args.optionVal<File>("PCA::files", fallback).getPath(), tmp.path() + "/data");
}

}  // namespace
}  // namespace vexa
