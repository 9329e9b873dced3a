// Configuration: the abstract ConfigurationManager through which every stage reads its
// settings (flags and named options, with typed access through convert), and CLargs, the
// store filled from the command line and from "@" argument files.
//
// Command-line and argument-file syntax: "--key value" sets an option (the value is the rest
// of the line, "true" when absent), "-abc" adds the flags a, b and c, "@path" reads an
// argument file with one option per line, "#" starts a comment.
#ifndef VEXA_INPUTOUTPUT_CLINTERFACE_H
#define VEXA_INPUTOUTPUT_CLINTERFACE_H

#include <istream>
#include <sys/types.h>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "vexa/AbstractData/Hashable.h"
#include "vexa/Definitions/Types.h"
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
    /// Joins argv[1..] and starts a new line at every argument that begins with "-" or "@".
    void readArgs(int argc, const char* const* argv) override;
    /// Reads flags, options and "@" argument files until `in` is exhausted. Throws
    /// IOException "File not found: " + path for a missing argument file, and IOException
    /// for an argument file that includes itself, directly or through others.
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
    // The argument files being read, outermost first, by file-system identity so that a
    // link or a second spelling of the same file is recognised too.
    std::vector<std::pair<dev_t, ino_t>> openArgFiles;
};

}  // namespace vexa

#endif  // VEXA_INPUTOUTPUT_CLINTERFACE_H
