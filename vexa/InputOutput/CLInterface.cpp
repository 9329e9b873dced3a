// Configuration interface defaults and the command-line store. The command line is joined
// into one text and cut into lines at every argument that begins with "-" or "@", so that it
// is read with the same rules as an argument file: a word, then the rest of its line. A "-"
// followed by a digit, or alone, is a value ("--run::shard -1/3" gives the shard "-1/3", to be
// refused for what it is), and an empty argument after a key is that key's empty value, where
// a key without any value stays "true".
//
// The prompting interface keeps three tables: names to their master, masters to their names,
// masters to their options. Every change touches all three, so that no name is left without
// an option.
#include "vexa/InputOutput/CLInterface.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>

#include "vexa/Exception/Throwable.h"
#include "vexa/Util/NumberText.h"

namespace vexa {

// ---------------------------------------------------------------------------------------------
// ConfigurationManager

ConfigurationManager::ConfigurationManager() : defaultVal("true"), reflectPool(nullptr) {}

ConfigurationManager::~ConfigurationManager() = default;

void ConfigurationManager::readArgs(const String& s) {
    std::stringstream in(s, std::ios_base::in | std::ios_base::out);
    readArgs(in);
}

void ConfigurationManager::setDefaultValue(const String& s) { defaultVal = s; }

String ConfigurationManager::defaultValue() const { return defaultVal; }

void ConfigurationManager::setOption(const String& s) { setOption(s, defaultVal); }

void ConfigurationManager::addFlagOptionPair(const String& s, Char c) {
    setOption(s);
    addFlag(c);
}

void ConfigurationManager::linkReflectingPool(ReflectingPool* p) { reflectPool = p; }

const ReflectingPool& ConfigurationManager::reflect() const {
    if (!reflectPool) throw NullPointerError("", "", "");
    return *reflectPool;
}

ReflectingPool& ConfigurationManager::reflect() {
    if (!reflectPool) throw NullPointerError("", "", "");
    return *reflectPool;
}

bool ConfigurationManager::option(const String& s, Char c) const { return option(s) || flag(c); }

bool ConfigurationManager::option(const String& s, bool d) const {
    return contains(s) ? option(s) : d;
}

bool ConfigurationManager::hasOption(const String& s) const { return contains(s); }

bool ConfigurationManager::operator()(Char c) const { return flag(c); }

bool ConfigurationManager::operator[](Char c) const { return flag(c); }

String ConfigurationManager::optionVal(const String& s, const String& d) const {
    return contains(s) ? optionVal(s) : d;
}

String ConfigurationManager::operator()(const String& s) const { return optionVal(s); }

String ConfigurationManager::operator[](const String& s) const { return optionVal(s); }

unsigned long wholeNumberOption(const ConfigurationManager& args, const String& key) {
    const String text = args.optionVal(key);
    WholeNumberForm form;
    form.cPrefixes = true;
    form.blanksAround = true;
    WholeNumber number = readWholeNumber(text, form);
    // A count is never negative: "-1" would wrap around to the largest count.
    const std::size_t first = text.find_first_not_of(" \t\n\v\f\r");
    if (first != std::string::npos && text[first] == '-') number.fault = WholeNumber::notWhole;
    if (number.fault == WholeNumber::tooLarge) {
        throw IllegalArgumentException(key + " is too large a number: \"" + text + "\"", "", "");
    }
    if (number.fault != WholeNumber::none) {
        throw IllegalArgumentException(key +
                                           " must be a whole number (a leading 0 reads octal, "
                                           "0x hexadecimal), not \"" +
                                           text + "\"",
                                       "", "");
    }
    return static_cast<unsigned long>(number.value);
}

unsigned long wholeNumberOption(const ConfigurationManager& args, const String& key,
                                unsigned long d) {
    return args.contains(key) ? wholeNumberOption(args, key) : d;
}

// ---------------------------------------------------------------------------------------------
// CLargs

namespace {

constexpr std::size_t c_tableBuckets = 10;

// Far more levels of "@" files than any set-up needs, and far fewer than would exhaust the
// stack, also under the sanitizers.
constexpr std::size_t c_maxArgFileDepth = 100;

// What an empty argument after a key becomes in the joined command line: a byte that no
// argument can hold, read back as the empty value.
const std::string c_emptyValue(1, '\0');

/// Whether the argument `a` (or the text there) begins a new line of the joined command line:
/// it begins with "@", or with "-" that is neither alone nor followed by a digit.
bool beginsLine(const char* a) {
    if (a[0] == '@') return true;
    return a[0] == '-' && a[1] != '\0' && a[1] != ' ' &&
           !std::isdigit(static_cast<unsigned char>(a[1]));
}

/// Removes the end of the line from the first "#" on; says whether there was one.
bool cutComment(std::string& text) {
    const std::size_t hash = text.find('#');
    if (hash == std::string::npos) return false;
    text.erase(hash);
    return true;
}

}  // namespace

CLargs::CLargs() : flags(c_tableBuckets), options(c_tableBuckets), argFile("argFile") {}

CLargs::CLargs(int argc, const char* const* argv) : CLargs() { readArgs(argc, argv); }

CLargs::CLargs(std::istream& in) : CLargs() { readArgs(in); }

CLargs::CLargs(const String& s) : CLargs() { readArgs(s); }

CLargs::~CLargs() = default;

void CLargs::readArgs(int argc, const char* const* argv) {
    String text;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i] ? argv[i] : "";
        const bool afterKey = i > 1 && argv[i - 1] && argv[i - 1][0] == '-' &&
                              argv[i - 1][1] == '-' && beginsLine(argv[i - 1]);
        const bool valueEnds = i + 1 == argc || (argv[i + 1] && beginsLine(argv[i + 1]));
        if (a[0] == '\0' && afterKey && valueEnds) text += c_emptyValue;
        text += a;
        text += " ";
    }
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == ' ' && beginsLine(text.c_str() + i + 1)) text[i] = '\n';
    }
    readArgs(text);
}

void CLargs::readArgs(std::istream& in) {
    std::string word;
    std::string value;
    while (in.good()) {
        if (!(in >> word)) break;
        if (cutComment(word)) {
            // Only the word is cut: the rest of its line is read as the next word's.
            value = defaultValue();
            if (word.empty()) continue;
        } else {
            // getline keeps the old text when it extracts nothing (a word at the very end of
            // the input), which would hand the previous line's value to this word.
            value.clear();
            std::getline(in, value);
            cutComment(value);
            value = StringUtil::trim(value);
        }
        if (word[0] == '-') {
            if (word.size() >= 3 && word[1] == '-') {
                if (value == c_emptyValue) {
                    value.clear();
                } else if (value.empty()) {
                    value = defaultValue();
                }
                options[RString(word.substr(2))] = RString(value);
            } else {
                for (std::size_t i = 1; i < word.size(); ++i) flags.insert(word[i]);
            }
        } else if (word[0] == '@') {
            const File file{String(word.substr(1))};
            if (!file.exists()) {
                throw IOException("File not found: " + file.getPath(), "", "");
            }
            // A device or a pipe is no file of arguments (and /dev/zero would never end): an
            // empty regular file gives none.
            if (!file.isFile() && !file.isDirectory()) {
                throw IOException("Argument file " + file.getPath() +
                                      " is not a regular file: give an empty file for no "
                                      "arguments",
                                  "", "");
            }
            // Each level is a frame of this reading: a chain without end would overflow the
            // stack, ending the process without a word.
            if (openArgFiles.size() >= c_maxArgFileDepth) {
                throw IOException("Argument files nested deeper than " +
                                      std::to_string(c_maxArgFileDepth) + " at " + file.getPath(),
                                  "", "");
            }
            // Leaves the chain as it was, also when the nested reading throws.
            const File::Chain::Guard reading(openArgFiles, file);
            if (reading.alreadyOn()) {
                throw IOException("Argument file includes itself: " + file.getPath(), "", "");
            }
            readArgs(openForReading(file));
        }
    }
}

void CLargs::clear() {
    flags.clear();
    options.clear();
}

bool CLargs::empty() const { return flags.empty() && options.empty(); }

bool CLargs::flag(char c) const { return flags.count(c) != 0; }

bool CLargs::option(const String& s) const {
    if (s.size() == 1 && flag(s[0])) return true;
    return optionVal<bool>(s, false);
}

bool CLargs::contains(const String& s) const { return options.count(s) != 0; }

std::vector<String> CLargs::optionNames() const {
    std::vector<String> names;
    names.reserve(options.size());
    for (const auto& option : options) names.push_back(option.first);
    // Sorted, so that whatever reports them does so in the same order on every run.
    std::sort(names.begin(), names.end(),
              [](const String& a, const String& b) { return a.compare(b) < 0; });
    return names;
}

String CLargs::optionVal(const String& s) const {
    const auto it = options.find(s);
    if (it == options.end()) throw IllegalArgumentException(s, "", "");
    return it->second;
}

void CLargs::setOption(const String& s, const String& v) { options[s] = v; }

void CLargs::addFlag(char c) { flags.insert(c); }

void CLargs::setArgFileOption(const String& s) { argFile = s; }

String CLargs::getArgFileOption() const { return argFile; }

// ---------------------------------------------------------------------------------------------
// CLInterface

CLInterface::CLInterface() = default;

CLInterface::~CLInterface() = default;

bool CLInterface::addOptionListener(const String& op, std::unique_ptr<Listener<OptionEvent>> ol,
                                    bool active) {
    // A null listener would be called at the first selection.
    if (op.empty() || !ol || hasOption(op)) return false;
    equiv[op] = op;
    masterKeys[op].push_back(op);
    Option& o = options[op];
    o.active = active;
    o.ol = std::move(ol);
    return true;
}

bool CLInterface::addOptionListener(const String& op, std::unique_ptr<Listener<OptionEvent>> ol) {
    return addOptionListener(op, std::move(ol), /*active=*/true);
}

bool CLInterface::addEquivalentOption(const String& newOp, const String& orig) {
    if (newOp.empty() || hasOption(newOp)) return false;
    const auto o = equiv.find(orig);
    if (o == equiv.end()) return false;
    const RString master = o->second;
    equiv[newOp] = master;
    masterKeys[master].push_back(newOp);
    return true;
}

std::unique_ptr<Listener<OptionEvent>> CLInterface::removeOptionListener(const String& op) {
    const auto e = equiv.find(op);
    if (e == equiv.end()) return nullptr;
    const RString master = e->second;
    const auto o = options.find(master);
    std::unique_ptr<Listener<OptionEvent>> ol = std::move(o->second.ol);
    options.erase(o);
    const auto names = masterKeys.find(master);
    for (const RString& name : names->second) equiv.erase(name);
    masterKeys.erase(names);
    return ol;
}

bool CLInterface::hasOption(const String& op) const { return equiv.count(op) != 0; }

bool CLInterface::setEnabled(const String& op, bool en) const {
    const auto e = equiv.find(op);
    if (e == equiv.end()) return false;
    options.find(e->second)->second.active = en;
    return true;
}

const std::vector<RString> CLInterface::getEquivalentOptions(const String& op) const {
    const auto e = equiv.find(op);
    if (e == equiv.end()) return {};
    return masterKeys.find(e->second)->second;
}

bool CLInterface::selectOption(const String& op) const { return selectOption(op, false, ""); }

bool CLInterface::selectOption(const String& op, const String& val) const {
    return selectOption(op, true, val);
}

bool CLInterface::selectOption(const String& op, bool hasVal, const String& val) const {
    const auto e = equiv.find(op);
    if (e == equiv.end()) return false;
    const Option& o = options.find(e->second)->second;
    if (!o.active) return false;
    OptionEvent event;
    event.option = op;
    event.hasVal = hasVal;
    event.value = val;
    event.cli = this;
    o.ol->update(event);
    return true;
}

int CLInterface::cliPrompt(std::istream& in, const String& promptOp) const {
    std::unique_ptr<DefaultPromptOptionListener> dflt;
    if (promptOp.empty()) {
        dflt = std::make_unique<DefaultPromptOptionListener>(in, "fail", "quit");
    }
    while (in.good()) {
        if (dflt) {
            OptionEvent event;
            event.option = promptOp;
            event.hasVal = false;
            event.value = "false";
            event.cli = this;
            dflt->update(event);
        } else if (!selectOption(promptOp)) {
            // Nothing would read from the stream again: the loop would never end.
            return 0;
        }
    }
    return in.eof() ? 0 : 1;
}

CLInterface::const_iterator CLInterface::begin() const { return options.begin(); }

CLInterface::const_iterator CLInterface::end() const { return options.end(); }

CLInterface::const_iterator CLInterface::cbegin() const { return options.cbegin(); }

CLInterface::const_iterator CLInterface::cend() const { return options.cend(); }

// ---------------------------------------------------------------------------------------------
// DefaultPromptOptionListener

DefaultPromptOptionListener::DefaultPromptOptionListener(std::istream& input, const String& fail,
                                                         const String& end)
    : in(input), failOp(fail), endOp(end) {}

DefaultPromptOptionListener::~DefaultPromptOptionListener() = default;

void DefaultPromptOptionListener::update(const OptionEvent& e) {
    if (!e.cli) throw NullPointerError("The option event names no interface", "", "");
    std::string word;
    // At the end of the input there is no word, and nothing was mistyped: the fail option
    // is not told, and the prompt loop ends since the stream is no longer good.
    if (!(in >> word)) return;
    if (word == endOp) {
        e.cli->selectOption(word);
        in.setstate(std::ios_base::failbit);
        return;
    }
    // The whole rest of the line is the value, however long: a value cut short would be
    // acted on as if it were what the user typed.
    std::string rest;
    std::getline(in, rest);
    const bool selected =
        rest.empty() ? e.cli->selectOption(word) : e.cli->selectOption(word, rest);
    if (!selected) e.cli->selectOption(failOp, word);
}

}  // namespace vexa
