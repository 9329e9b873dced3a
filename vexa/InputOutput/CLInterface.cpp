// Configuration interface defaults and the command-line store. The command line is joined
// into one text and cut into lines at every argument that begins with "-" or "@", so that it
// is read with the same rules as an argument file: a word, then the rest of its line.
#include "vexa/InputOutput/CLInterface.h"

#include <algorithm>
#include <sstream>
#include <string>
#include <sys/stat.h>

#include "vexa/Exception/Throwable.h"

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

// ---------------------------------------------------------------------------------------------
// CLargs

namespace {

constexpr std::size_t c_tableBuckets = 10;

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
        if (argv[i]) text += argv[i];
        text += " ";
    }
    text = StringUtil::replace(text, " -", "\n-", 0, 4294967295u);
    text = StringUtil::replace(text, " @", "\n@", 0, 4294967295u);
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
                if (value.empty()) value = defaultValue();
                options[RString(word.substr(2))] = RString(value);
            } else {
                for (std::size_t i = 1; i < word.size(); ++i) flags.insert(word[i]);
            }
        } else if (word[0] == '@') {
            const File file{String(word.substr(1))};
            if (!file.exists()) {
                throw IOException("File not found: " + file.getPath(), "", "");
            }
            const std::size_t depth = openArgFiles.size();
            struct stat st {};
            if (::stat(file.getPath().c_str(), &st) == 0) {
                const std::pair<dev_t, ino_t> id(st.st_dev, st.st_ino);
                if (std::find(openArgFiles.begin(), openArgFiles.end(), id) != openArgFiles.end()) {
                    throw IOException("Argument file includes itself: " + file.getPath(), "", "");
                }
                openArgFiles.push_back(id);
            }
            // Leaves the chain as it was, also when the nested reading throws.
            struct ChainGuard {
                std::vector<std::pair<dev_t, ino_t>>& chain;
                std::size_t depth;
                ~ChainGuard() { chain.resize(depth); }
            } guard{openArgFiles, depth};
            readArgs(file.read());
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

String CLargs::optionVal(const String& s) const {
    const auto it = options.find(s);
    if (it == options.end()) throw IllegalArgumentException(s, "", "");
    return it->second;
}

void CLargs::setOption(const String& s, const String& v) { options[s] = v; }

void CLargs::addFlag(char c) { flags.insert(c); }

void CLargs::setArgFileOption(const String& s) { argFile = s; }

String CLargs::getArgFileOption() const { return argFile; }

}  // namespace vexa
