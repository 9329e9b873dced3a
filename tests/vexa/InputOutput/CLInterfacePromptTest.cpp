// Tests of interactive option prompting: registering options with their listeners and
// equivalent names, switching them off and on, selection, and the prompt loop fed from text
// streams in place of a terminal.
#include <algorithm>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/TestSupport.h"
#include "vexa/Exception/Throwable.h"
#include "vexa/InputOutput/CLInterface.h"

namespace vexa {
namespace {

// One line per event: the listener's tag, the option as selected, whether a value came,
// and the value in brackets (so that blanks show).
typedef std::vector<std::string> EventLog;

// The log and both out pointers are borrowed, not owned, so they must outlive the recorder. The
// tests therefore declare them ahead of the CLInterface that owns the recorder, since locals are
// destroyed in reverse order.
class Recorder : public Listener<OptionEvent> {
public:
    Recorder(std::string t, EventLog& l, const CLInterface** c = nullptr, int* d = nullptr)
        : tag(std::move(t)), log(l), lastCli(c), destroyed(d) {}
    // The count rises once per recorder, which lets a test tell at what moment an owner really let
    // go of its listener.
    ~Recorder() override {
        if (destroyed) ++*destroyed;
    }
    // The tag says which listener ran and e.option by which name it was reached: a recorder tagged
    // "load", selected as "l" with a.pdb, logs "load l 1 [a.pdb]". The 1 or 0 is needed because a
    // missing value and a blank one would look alike between the brackets.
    void update(const OptionEvent& e) override {
        log.push_back(tag + " " + e.option + " " + (e.hasVal ? "1" : "0") + " [" + e.value + "]");
        if (lastCli) *lastCli = e.cli;
    }

private:
    std::string tag;
    EventLog& log;
    const CLInterface** lastCli;
    int* destroyed;
};

// Returns the base pointer type that addOptionListener takes; tests that need the interface
// pointer or the destruction count build a Recorder directly.
std::unique_ptr<Listener<OptionEvent>> recorder(const std::string& tag, EventLog& log) {
    return std::make_unique<Recorder>(tag, log);
}

// ---------------------------------------------------------------------------------------------
// Registration and selection

TEST(CLInterfaceOptionsTest, RegistrationRefusesEmptyTakenAndNullOptions) {
    EventLog log;
    CLInterface cli;
    EXPECT_TRUE(cli.addOptionListener("load", recorder("load", log), true));
    EXPECT_TRUE(cli.addEquivalentOption("l", "load"));
    EXPECT_FALSE(cli.addOptionListener("", recorder("x", log), true));
    EXPECT_FALSE(cli.addOptionListener("load", recorder("x", log), true));
    EXPECT_FALSE(cli.addOptionListener("l", recorder("x", log), true));
    // A null listener must leave no trace, which is why the name is looked up right afterwards.
    EXPECT_FALSE(cli.addOptionListener("save", nullptr, true));
    EXPECT_FALSE(cli.hasOption("save"));
    EXPECT_FALSE(cli.hasOption(""));

    EXPECT_FALSE(cli.addEquivalentOption("", "load"));
    EXPECT_FALSE(cli.addEquivalentOption("l", "load"));
    // Both names are already in use, so tying them together the other way round is refused as
    // well.
    EXPECT_FALSE(cli.addEquivalentOption("load", "l"));
    // An equivalent can only be given to an option that is already registered; "save" was refused
    // above, so "s" must not appear either.
    EXPECT_FALSE(cli.addEquivalentOption("s", "save"));
    EXPECT_FALSE(cli.hasOption("s"));

    // The refused registrations left the first listener in place.
    EXPECT_TRUE(cli.selectOption("load"));
    // The refused recorders all carry the tag "x" or no listener at all, so a replaced listener
    // would show up here as an "x" entry.
    EXPECT_EQ(log, (EventLog{"load load 0 []"}));
}

TEST(CLInterfaceOptionsTest, EquivalentNameReachesMasterListenerUnderItsOwnName) {
    EventLog log;
    const CLInterface* seen = nullptr;
    CLInterface cli;
    ASSERT_TRUE(cli.addOptionListener("load", std::make_unique<Recorder>("load", log, &seen)));
    ASSERT_TRUE(cli.addEquivalentOption("l", "load"));
    // Either name gives the same list, master first and then its equivalents.
    EXPECT_EQ(cli.getEquivalentOptions("load"), (std::vector<RString>{"load", "l"}));
    EXPECT_EQ(cli.getEquivalentOptions("l"), (std::vector<RString>{"load", "l"}));

    EXPECT_TRUE(cli.selectOption("l", "a.pdb"));
    EXPECT_TRUE(cli.selectOption("load"));
    // The one listener hears both selections, and the event carries the name that was used, not
    // the master's.
    EXPECT_EQ(log, (EventLog{"load l 1 [a.pdb]", "load load 0 []"}));
    EXPECT_EQ(seen, &cli);
}

TEST(CLInterfaceOptionsTest, EquivalentOfEquivalentAttachesToMaster) {
    EventLog log;
    CLInterface cli;
    ASSERT_TRUE(cli.addOptionListener("load", recorder("load", log)));
    ASSERT_TRUE(cli.addEquivalentOption("l", "load"));
    // "ld" is tied to "l", itself only an equivalent. The list below starts with "load", so names
    // attach to the master directly and form no chain.
    ASSERT_TRUE(cli.addEquivalentOption("ld", "l"));
    EXPECT_EQ(cli.getEquivalentOptions("ld"), (std::vector<RString>{"load", "l", "ld"}));
    EXPECT_TRUE(cli.selectOption("ld"));
    EXPECT_EQ(log, (EventLog{"load ld 0 []"}));
    EXPECT_TRUE(cli.getEquivalentOptions("unknown").empty());
}

TEST(CLInterfaceOptionsTest, RemovingThroughEquivalentRemovesAllNamesAndReturnsListener) {
    EventLog log;
    CLInterface cli;
    auto owned = recorder("load", log);
    // Taken before the move, because owned is null afterwards and the identity of the returned
    // listener could not be checked.
    Listener<OptionEvent>* const listener = owned.get();
    ASSERT_TRUE(cli.addOptionListener("load", std::move(owned)));
    ASSERT_TRUE(cli.addEquivalentOption("l", "load"));
    ASSERT_TRUE(cli.addOptionListener("save", recorder("save", log)));

    // Removing by any name of the group drops the whole group and hands ownership back to the
    // caller.
    std::unique_ptr<Listener<OptionEvent>> back = cli.removeOptionListener("l");
    EXPECT_EQ(back.get(), listener);
    EXPECT_FALSE(cli.hasOption("load"));
    EXPECT_FALSE(cli.hasOption("l"));
    EXPECT_TRUE(cli.hasOption("save"));
    EXPECT_FALSE(cli.selectOption("load"));
    // The walk visits master options, so only "save" is left to count.
    EXPECT_EQ(std::distance(cli.begin(), cli.end()), 1);
    EXPECT_EQ(cli.removeOptionListener("load"), nullptr);

    // Both names are free again.
    EXPECT_TRUE(cli.addOptionListener("l", std::move(back)));
    // "l" was an equivalent and is now a master with a group of one, so no tie to the removed
    // "load" survives.
    EXPECT_EQ(cli.getEquivalentOptions("l"), (std::vector<RString>{"l"}));
    // Neither removing nor registering again tells the listener anything, and the selection after
    // the removal did not reach it.
    EXPECT_TRUE(log.empty());
}

TEST(CLInterfaceOptionsTest, SwitchedOffOptionStaysRegisteredButIsNotTold) {
    EventLog log;
    CLInterface cli;
    ASSERT_TRUE(cli.addOptionListener("load", recorder("load", log), /*active=*/false));
    ASSERT_TRUE(cli.addEquivalentOption("l", "load"));
    EXPECT_TRUE(cli.hasOption("load"));
    // The result is false for a switched-off option just as for an unknown one; hasOption is what
    // tells the two apart.
    EXPECT_FALSE(cli.selectOption("load"));
    EXPECT_FALSE(cli.selectOption("l", "x"));
    EXPECT_TRUE(log.empty());

    // The switch belongs to the group, not to the name: turning it on through "l" makes "load"
    // selectable, and turning it off through "load" silences "l".
    EXPECT_TRUE(cli.setEnabled("l", true));
    EXPECT_TRUE(cli.selectOption("load", "x"));
    EXPECT_TRUE(cli.setEnabled("load", false));
    EXPECT_FALSE(cli.selectOption("l"));
    EXPECT_FALSE(cli.setEnabled("save", true));
    // Of the four selections, only the one made between switching on and switching off is logged.
    EXPECT_EQ(log, (EventLog{"load load 1 [x]"}));
}

TEST(CLInterfaceOptionsTest, ShortRegistrationIsActive) {
    EventLog log;
    CLInterface cli;
    ASSERT_TRUE(cli.addOptionListener("load", recorder("load", log)));
    // Only one option is registered, so begin() must be its entry.
    EXPECT_TRUE(cli.begin()->second.active);
    EXPECT_TRUE(cli.selectOption("load"));
}

TEST(CLInterfaceOptionsTest, WalksMasterOptionsOnly) {
    EventLog log;
    CLInterface cli;
    ASSERT_TRUE(cli.addOptionListener("load", recorder("load", log)));
    ASSERT_TRUE(cli.addOptionListener("save", recorder("save", log), false));
    ASSERT_TRUE(cli.addEquivalentOption("l", "load"));
    std::vector<std::string> masters;
    for (auto it = cli.cbegin(); it != cli.cend(); ++it) masters.push_back(it->first);
    // Sorted so that the test does not depend on the order of the walk. The switched-off "save" is
    // still visited, while the equivalent "l" is not.
    std::sort(masters.begin(), masters.end());
    EXPECT_EQ(masters, (std::vector<std::string>{"load", "save"}));
}

TEST(CLInterfaceOptionsTest, InterfaceDestroysTheListenersItStillOwns) {
    EventLog log;
    int destroyed = 0;
    // Declared outside the block so that the returned listener can outlive the interface that once
    // owned it.
    std::unique_ptr<Listener<OptionEvent>> kept;
    {
        CLInterface cli;
        cli.addOptionListener("a", std::make_unique<Recorder>("a", log, nullptr, &destroyed));
        cli.addOptionListener("b", std::make_unique<Recorder>("b", log, nullptr, &destroyed));
        kept = cli.removeOptionListener("b");
    }
    // Only "a" went down with the interface; "b" had been handed back and is destroyed by the
    // reset below.
    EXPECT_EQ(destroyed, 1);
    kept.reset();
    EXPECT_EQ(destroyed, 2);
}

// ---------------------------------------------------------------------------------------------
// The default prompt

// "load" (also "l"), "off" (switched off), "quit" and, when asked for, "fail".
void registerPromptOptions(CLInterface& cli, EventLog& log, bool withFail) {
    cli.addOptionListener("load", recorder("load", log), true);
    cli.addEquivalentOption("l", "load");
    // Registered but inactive, so the prompt treats the word like an unknown one: "off x" reaches
    // "fail" with the value "off".
    cli.addOptionListener("off", recorder("off", log), false);
    cli.addOptionListener("quit", recorder("quit", log), true);
    if (withFail) cli.addOptionListener("fail", recorder("fail", log), true);
}

struct PromptCase {
    const char* label;
    std::string input;
    bool withFail;
    EventLog events;
    // What cliPrompt returns: 1 when the quit word ended the prompt, 0 when the input ran out
    // first.
    int result;
};
// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of the type; failures then show the label.
void PrintTo(const PromptCase& c, std::ostream* os) { *os << c.label; }

class DefaultPromptLineTest : public ::testing::TestWithParam<PromptCase> {};

TEST_P(DefaultPromptLineTest, DispatchesEveryLineToItsOption) {
    const PromptCase& c = GetParam();
    EventLog log;
    CLInterface cli;
    registerPromptOptions(cli, log, c.withFail);
    std::istringstream in(c.input);
    // One call consumes the whole input, so the log holds the events of all lines in order.
    EXPECT_EQ(cli.cliPrompt(in, ""), c.result);
    EXPECT_EQ(log, c.events);
}

// The value is all that follows the word, with the separating blank and any trailing ones: "load
// a.pdb" gives " a.pdb". Blanks before the word are skipped, as in " load". The fail option gets
// only the offending word, so "foo bar" gives "foo" and loses "bar".
INSTANTIATE_TEST_SUITE_P(
    Cases, DefaultPromptLineTest,
    ::testing::Values(
        PromptCase{"valueKeepsLeadingBlank",
                   "load a.pdb\nquit\n",
                   true,
                   {"load load 1 [ a.pdb]", "quit quit 0 []"},
                   1},
        PromptCase{"equivalentNameAsTyped", "l a.pdb\n", true, {"load l 1 [ a.pdb]"}, 0},
        PromptCase{"valueWithBlanksWhole", "load a b  \n", true, {"load load 1 [ a b  ]"}, 0},
        PromptCase{"wordAloneHasNoValue", "load\n", true, {"load load 0 []"}, 0},
        PromptCase{"blankLinesSkipped", "\n  \n load\n", true, {"load load 0 []"}, 0},
        PromptCase{"unknownWordToFail",
                   "foo bar\nload\n",
                   true,
                   {"fail fail 1 [foo]", "load load 0 []"},
                   0},
        PromptCase{"switchedOffWordToFail", "off x\n", true, {"fail fail 1 [off]"}, 0},
        PromptCase{"unknownWordWithoutFailIgnored",
                   "foo\nload\nquit\n",
                   false,
                   {"load load 0 []", "quit quit 0 []"},
                   1},
        PromptCase{"quitEndsPromptBeforeLaterLines", "quit\nload a\n", true, {"quit quit 0 []"}, 1},
        PromptCase{"lastLineWithoutLineEnd", "load a", true, {"load load 1 [ a]"}, 0},
        // At the end of the input nothing was mistyped: the fail option hears nothing.
        PromptCase{"emptyInput", "", true, {}, 0},
        PromptCase{"endOfInputAfterBlanks", "load\n   \n", true, {"load load 0 []"}, 0}));

TEST(DefaultPromptTest, LongLineIsDispatchedWholeAndPromptGoesOn) {
    EventLog log;
    CLInterface cli;
    registerPromptOptions(cli, log, true);
    // The leading blank is part of the expected value because the prompt keeps it. The length
    // guards against a reader that cuts a long line or dispatches its rest as a new one.
    const std::string value = " " + std::string(1000, 'x');
    std::istringstream in("load" + value + "\nquit\n");
    EXPECT_EQ(cli.cliPrompt(in, ""), 1);
    EXPECT_EQ(log, (EventLog{"load load 1 [" + value + "]", "quit quit 0 []"}));
}

TEST(DefaultPromptTest, QuitWithoutListenerStillEndsPrompt) {
    EventLog log;
    CLInterface cli;
    cli.addOptionListener("load", recorder("load", log), true);
    std::istringstream in("quit\nload\n");
    // The word itself ends the prompt, whether or not a listener is registered for it. The empty
    // log shows that the later "load" line was not dispatched.
    EXPECT_EQ(cli.cliPrompt(in, ""), 1);
    EXPECT_TRUE(log.empty());
}

TEST(DefaultPromptTest, ListenerWithoutInterfaceIsRefused) {
    std::istringstream in("load\n");
    // The arguments are the input, the word for mistyped lines and the word that ends the prompt.
    DefaultPromptOptionListener l(in, "fail", "quit");
    EXPECT_TRUE(test::throwsWithHeadline<NullPointerError>(
        [&] { l.update(OptionEvent{}); }, "NullPointerError: The option event names no interface"));
}

TEST(DefaultPromptTest, OwnListenerUsesItsOwnWords) {
    EventLog log;
    CLInterface cli;
    // The default words "fail" and "quit" are registered too, so the log would show it if the
    // listener still gave them their default roles.
    registerPromptOptions(cli, log, true);
    cli.addOptionListener("bad", recorder("bad", log), true);
    cli.addOptionListener("exit", recorder("exit", log), true);
    std::istringstream in("quit\nnope\nexit\nload\n");
    DefaultPromptOptionListener l(in, "bad", "exit");
    OptionEvent e;
    // The listener reaches the options through the event, so without this line the update would be
    // refused as in the test above.
    e.cli = &cli;
    while (in.good()) l.update(e);
    // Here "quit" is an ordinary option and "exit" ends the prompt by leaving the stream no longer
    // good, which stops the loop before "load".
    EXPECT_EQ(log, (EventLog{"quit quit 0 []", "bad bad 1 [nope]", "exit exit 0 []"}));
}

// ---------------------------------------------------------------------------------------------
// A prompt driven by an option of the caller's

// Reads one line per selection itself; "stop" sets the fail state, "off" switches its own
// option off.
class LineReader : public Listener<OptionEvent> {
public:
    // The stream must be the very one given to cliPrompt, since its state is how this listener
    // ends the loop.
    LineReader(std::istream& i, EventLog& l) : in(i), log(l) {}
    void update(const OptionEvent& e) override {
        std::string line;
        if (!std::getline(in, line)) return;
        log.push_back(e.option + ":" + line);
        // The fail state is set while input remains, which the prompt reports as 1, unlike the end
        // of the input.
        if (line == "stop") in.setstate(std::ios_base::failbit);
        // The next selection of the switched-off option fails, and that ends the loop with 0.
        if (line == "off") e.cli->setEnabled(e.option, false);
    }

private:
    std::istream& in;
    EventLog& log;
};

struct OwnPromptCase {
    const char* label;
    const char* input;
    EventLog lines;
    int result;
};
void PrintTo(const OwnPromptCase& c, std::ostream* os) { *os << c.label; }

class OwnPromptLineTest : public ::testing::TestWithParam<OwnPromptCase> {};

TEST_P(OwnPromptLineTest, SelectsPromptOptionUntilLoopEnds) {
    const OwnPromptCase& c = GetParam();
    EventLog log;
    std::istringstream in(c.input);
    CLInterface cli;
    // The stream and the log are declared before the interface, so the listener's references stay
    // valid until the interface has destroyed it.
    cli.addOptionListener("next", std::make_unique<LineReader>(in, log), true);
    EXPECT_EQ(cli.cliPrompt(in, "next"), c.result);
    EXPECT_EQ(log, c.lines);
}

// A getline that finds nothing sets the end and fail states together, yet "endOfInput" expects 0:
// the end of the input outweighs the fail state. In the other two cases the line "b" is never
// read.
INSTANTIATE_TEST_SUITE_P(
    Cases, OwnPromptLineTest,
    ::testing::Values(
        OwnPromptCase{"endOfInput", "a\nb\n", {"next:a", "next:b"}, 0},
        OwnPromptCase{"failStateEndsWithInputOpen", "a\nstop\nb\n", {"next:a", "next:stop"}, 1},
        OwnPromptCase{"optionSwitchedOff", "a\noff\nb\n", {"next:a", "next:off"}, 0}));

TEST(OwnPromptTest, UnregisteredPromptOptionEndsAtOnceWithoutReading) {
    CLInterface cli;
    std::istringstream in("a\n");
    // The first selection already fails, so the prompt must not have consumed anything: the line
    // is still there to be read below.
    EXPECT_EQ(cli.cliPrompt(in, "next"), 0);
    std::string line;
    EXPECT_TRUE(std::getline(in, line));
    EXPECT_EQ(line, "a");
}

}  // namespace
}  // namespace vexa
