// Whole-stream readers of the text table functions; the table templates are in the header.
#include "vexa/InputOutput/IOUtilities.h"

namespace vexa {

std::vector<RString> readLines(std::istream& in) {
    std::vector<RString> lines;
    std::string line;
    while (in.good()) {
        // A read that finds nothing still yields a line: the text after the last line end.
        std::getline(in, line);
        lines.emplace_back(line);
        line.clear();
    }
    return lines;
}

String readIStream(std::istream& in) {
    String text;
    char c;
    while (in.get(c)) text.push_back(c);
    return text;
}

}  // namespace vexa
