// Configuration: the abstract ConfigurationManager through which every stage reads its
// settings (flags and named options, with typed access through convert), and CLargs, the
// store filled from the command line and from "@" argument files.
//
// Command-line and argument-file syntax: "--key value" sets an option (the value is the rest
// of the line, "true" when absent), "-abc" adds the flags a, b and c, "@path" reads an
// argument file with one option per line, "#" starts a comment.
//
// CLInterface is the small command interpreter of interactive tools: options are registered
// with a listener, other names can be made equivalent to them, and cliPrompt reads option
// words from a stream and dispatches each, with the rest of its line as value, to the
// listener of its option. The program's run never builds one.
#ifndef VEXA_INPUTOUTPUT_CLINTERFACE_H
#define VEXA_INPUTOUTPUT_CLINTERFACE_H

#include <istream>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "vexa/AbstractData/Hashable.h"
#include "vexa/Definitions/Types.h"
#include "vexa/DesignPattern/Observer.h"
#include "vexa/System/File.h"
#include "vexa/Util/Conversion.h"
#include "vexa/Util/RString.h"

namespace vexa {

/// Only declared: nothing in the library defines or links a pool.
class ReflectingPool;

// ---------------------------------------------------------------------------------------------
// The configuration interface.

class ConfigurationManager {
public:
    ConfigurationManager();
    ConfigurationManager(const ConfigurationManager&) = default;
    ConfigurationManager(ConfigurationManager&&) = default;
    ConfigurationManager& operator=(const ConfigurationManager&) = default;
    ConfigurationManager& operator=(ConfigurationManager&&) = default;
    virtual ~ConfigurationManager();

    virtual void readArgs(int argc, const char* const* argv) = 0;
    virtual void readArgs(std::istream& in) = 0;
    /// Reads the text `s` as a stream.
    virtual void readArgs(const String& s);
    virtual void clear() = 0;
    virtual bool empty() const = 0;
    /// The value an option receives when it is given without one ("true" at first).
    virtual void setDefaultValue(const String& s);
    virtual String defaultValue() const;
    virtual void setOption(const String& s, const String& v) = 0;
    /// Sets `s` to the default value.
    virtual void setOption(const String& s);
    virtual void addFlag(char c) = 0;
    virtual void addFlagOptionPair(const String& s, Char c);
    /// The pool is not owned.
    virtual void linkReflectingPool(ReflectingPool* p);
    /// NullPointerError when no pool is linked.
    virtual const ReflectingPool& reflect() const;
    virtual ReflectingPool& reflect();
    virtual bool flag(char c) const = 0;
    virtual bool option(const String& s) const = 0;
    /// option(s), or else flag(c).
    virtual bool option(const String& s, Char c) const;
    /// option(s) when `s` is present, else `d`.
    virtual bool option(const String& s, bool d) const;
    virtual bool contains(const String& s) const = 0;
    virtual bool hasOption(const String& s) const;
    virtual bool operator()(Char c) const;
    virtual bool operator[](Char c) const;
    virtual String optionVal(const String& s) const = 0;
    /// The value of `s`, or `d` when `s` is absent.
    virtual String optionVal(const String& s, const String& d) const;
    virtual String operator()(const String& s) const;
    virtual String operator[](const String& s) const;

    /// The value of `s` converted with convert<T>; a missing option fails as optionVal(s).
    template <class T>
    T optionVal(String s) const;
    /// optionVal<T>(s) when `s` is present, else `d`; a present text that does not convert
    /// still fails.
    template <class T>
    T optionVal(const String& s, const T& d) const;

protected:
    String defaultVal;
    ReflectingPool* reflectPool;
};

template <class T>
T ConfigurationManager::optionVal(String s) const {
    return convert<T>(optionVal(s));
}

template <class T>
T ConfigurationManager::optionVal(const String& s, const T& d) const {
    if (contains(s)) return optionVal<T>(s);
    return d;
}

/// The option `key` as a count: its whole text, blanks around it aside, must be a number as
/// convert<unsigned long> reads one (decimal, "0x" hexadecimal, a leading "0" octal). A text
/// with anything after the number ("3x", "08", "3 components"), without one, with a sign "-"
/// (which convert would wrap around to a huge count), or too large raises
/// IllegalArgumentException naming the key and the text, where convert would silently take
/// the prefix. A missing key fails as optionVal(key).
unsigned long wholeNumberOption(const ConfigurationManager& args, const String& key);
/// The same, `d` when `key` is absent.
unsigned long wholeNumberOption(const ConfigurationManager& args, const String& key,
                                unsigned long d);

// ---------------------------------------------------------------------------------------------
// The command-line store.

class CLargs : public virtual ConfigurationManager {
public:
    CLargs();
    /// Reads the command line; the exception of a bad argument file leaves the constructor.
    CLargs(int argc, const char* const* argv);
    /// Reads the stream as an argument file.
    explicit CLargs(std::istream& in);
    /// Reads the text as an argument file.
    explicit CLargs(const String& s);
    ~CLargs() override;

    using ConfigurationManager::readArgs;
    /// Joins argv[1..] and starts a new line at every argument that begins with "-" or "@",
    /// except "-" alone or followed by a digit, which is a value; an empty argument after a
    /// key is its empty value (a key without a value is "true").
    void readArgs(int argc, const char* const* argv) override;
    /// Reads flags, options and "@" argument files until `in` is exhausted. Throws
    /// IOException "File not found: " + path for a missing argument file, IOException for one
    /// that is a device or a pipe rather than a regular file, and IOException for an argument
    /// file that includes itself, directly or through others.
    void readArgs(std::istream& in) override;
    /// Empties flags and options; the argument-file option name and the default value stay.
    void clear() override;
    bool empty() const override;
    bool flag(char c) const override;
    using ConfigurationManager::option;
    /// A one-character `s` that is a flag, or an option whose value begins with "t" or "T".
    bool option(const String& s) const override;
    /// Whether `s` is an option (flags do not count).
    bool contains(const String& s) const override;
    /// The names of all options given, in byte order.
    std::vector<String> optionNames() const;
    using ConfigurationManager::optionVal;
    /// IllegalArgumentException with the name `s` as message when `s` is absent.
    String optionVal(const String& s) const override;
    using ConfigurationManager::setOption;
    void setOption(const String& s, const String& v) override;
    void addFlag(char c) override;
    virtual void setArgFileOption(const String& s);
    virtual String getArgFileOption() const;

private:
    std::unordered_set<char> flags;
    std::unordered_map<RString, RString, Hasher> options;
    String argFile;
    // The argument files being read, outermost first.
    File::Chain openArgFiles;
};

// ---------------------------------------------------------------------------------------------
// Interactive option prompting.

class CLInterface;

/// What the listener of an option is told when the option is selected.
struct OptionEvent {
    /// The name under which the option was selected, as typed (not its master name).
    String option;
    bool hasVal = false;
    /// Empty when no value came with the option.
    String value;
    /// The interface that dispatched the event.
    const CLInterface* cli = nullptr;
};

class CLInterface {
public:
    struct Option {
        /// Whether selecting the option reaches its listener; mutable so that a listener,
        /// which sees the interface as const, can switch options off and on.
        mutable bool active = true;
        std::unique_ptr<Listener<OptionEvent>> ol;
    };

private:
    typedef std::unordered_map<RString, Option, Hasher> OptionTable;

public:
    typedef OptionTable::const_iterator const_iterator;

    CLInterface();
    CLInterface(const CLInterface&) = delete;
    CLInterface(CLInterface&&) = default;
    CLInterface& operator=(const CLInterface&) = delete;
    CLInterface& operator=(CLInterface&&) = default;
    virtual ~CLInterface();

    /// Registers `op` as a master option owning `ol`. False, and `ol` is destroyed, when `op`
    /// is empty or already registered, or when `ol` is null.
    bool addOptionListener(const String& op, std::unique_ptr<Listener<OptionEvent>> ol,
                           bool active);
    /// The same, registered active.
    bool addOptionListener(const String& op, std::unique_ptr<Listener<OptionEvent>> ol);
    /// Makes `newOp` another name of the master of `orig`. False when `newOp` is empty or
    /// registered, or when `orig` is not registered.
    bool addEquivalentOption(const String& newOp, const String& orig);
    /// Unregisters the master of `op` with all its names and hands back its listener; an
    /// empty pointer when `op` is not registered.
    std::unique_ptr<Listener<OptionEvent>> removeOptionListener(const String& op);
    bool hasOption(const String& op) const;
    /// Switches the master of `op` on or off; false when `op` is not registered.
    bool setEnabled(const String& op, bool en) const;
    /// The names of `op`'s master, the master first; empty when `op` is not registered.
    const std::vector<RString> getEquivalentOptions(const String& op) const;
    /// Tells the listener of `op`'s master, without a value. False when `op` is not
    /// registered or its option is switched off.
    bool selectOption(const String& op) const;
    /// The same with the value `val`.
    bool selectOption(const String& op, const String& val) const;
    /// Prompts until `in` is no longer good. With an empty `promptOp`, words are read by a
    /// DefaultPromptOptionListener ("fail" for unknown words, "quit" to end); otherwise
    /// `promptOp` is selected again and again and its listener reads from `in` itself, and
    /// the loop also ends when `promptOp` cannot be selected. 1 when the prompt was ended
    /// with the input still open, 0 at the end of the input or when `promptOp` could not be
    /// selected.
    int cliPrompt(std::istream& in, const String& promptOp) const;

    /// Walk the master options with their Option records, in the table's order.
    const_iterator begin() const;
    const_iterator end() const;
    const_iterator cbegin() const;
    const_iterator cend() const;

private:
    bool selectOption(const String& op, bool hasVal, const String& val) const;

    std::unordered_map<RString, std::vector<RString>, Hasher> masterKeys;
    std::unordered_map<RString, RString, Hasher> equiv;
    OptionTable options;
};

/// The listener that drives the default prompt: reads a word, and the rest of its line as
/// value, and selects that option on the interface of the event.
class DefaultPromptOptionListener : public Listener<OptionEvent> {
public:
    /// `in` must outlive the listener. `failOp` is selected, with the word as value, for a
    /// word that is not a registered, active option; `endOp` ends the prompt.
    DefaultPromptOptionListener(std::istream& in, const String& failOp, const String& endOp);
    ~DefaultPromptOptionListener() override;
    /// Reads and dispatches one line. NullPointerError when the event names no interface.
    void update(const OptionEvent& e) override;

private:
    std::istream& in;
    const String failOp;
    const String endOp;
};

}  // namespace vexa

#endif  // VEXA_INPUTOUTPUT_CLINTERFACE_H
