// Reader of Rosetta score files. Rosetta writes one record per line: "SCORE:", the numbers,
// any text columns, and the model's name in the column "description". A header record names
// the columns; its first name is "total_score", or "score" in the silent files of abinitio
// runs. Every application writes its own set of columns (ref2015 terms, membrane terms,
// constraints, filters, timings), so after a header each record is read by the header's
// names: total_score (or score when the header has no total_score), the terms of Score that
// the header has (NaN for those it lacks) and description. Columns Score has no member for,
// numbers or text, are passed over. A later header, as runs appended to one file write it,
// replaces the earlier one. Before any header, records are read in the fixed order of Score's
// members, as old score files without a header wrote them.
//
// Where real files depart from that shape:
// - A record whose field count differs from its header's (a damaged or truncated line) is
//   skipped: its columns cannot be matched to the names.
// - Numbers are read with the library's text-to-number conversion, so "nan" and "inf" are
//   numbers; a field that it still cannot read ("-", a word, "1e999") skips the record.
// - A header without a description column gives records that cannot be joined to any
//   structure; they are skipped, with one warning at the header.
// - Without a header, a record that is short on its line goes on over the following lines
//   (older writers broke long records), but never past the next "SCORE:" line, so a record
//   without a description cannot take the next record's first word for one. A record of more
//   than 21 fields is skipped as one of fewer is: an old file of another order (29 fields,
//   say) would otherwise give every record a number for its name and the real names no score.
// - Under a header, the same continuation applies, but the fields must then match the
//   header's count exactly.
// - A file without any "SCORE:" line (a table written without the prefix, say) reads as no
//   records at all: readAllScores and readScoreColumn say so once, rather than leaving every
//   structure to be reported without a score and nothing said of the file.
// Every skipped record is reported with its line number; reading goes on with the next line.
// Which record of a name counts is the caller's choice; the records come in file order.
//
// A column chosen by name is read like the terms, after them. Each header must have it: a
// header that lacks it would leave its records unjoined with nothing said but a missing score
// per structure, so it is refused at once with the header's names, which hold the slip.
//
// ScoreJoin keeps the scores by description and, beside them, by the name before a "_dddd"
// suffix with the number of records that share it: a re-scoring or re-running application
// names its model of S_0001.pdb S_0001_0001, so a structure without its own record finds its
// one model in a single look-up, and two models of one name are known to be two.
#include "vexa/ROSETTA/Score.h"

#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "vexa/Exception/Throwable.h"
#include "vexa/Util/NumberText.h"

namespace vexa {
namespace ROSETTA {

namespace {

const char* const c_recordMark = "SCORE:";
const char* const c_description = "description";
// The silent files' name for the total score.
const char* const c_silentTotal = "score";
constexpr SizeType c_numberCount = 20;
constexpr SizeType c_absent = static_cast<SizeType>(-1);

// The column names of Score's numbers, in the fixed order of the members.
const std::array<const char*, c_numberCount> c_numberNames = {
    "total_score", "dslf_ca_dih", "dslf_cs_ang",  "dslf_ss_dih", "dslf_ss_dst",
    "fa_atr",      "fa_dun",      "fa_intra_rep", "fa_pair",     "fa_rep",
    "fa_sol",      "hbond_bb_sc", "hbond_lr_bb",  "hbond_sc",    "hbond_sr_bb",
    "omega",       "p_aa_pp",     "pro_close",    "rama",        "ref"};

// The 20 numbers of a record in the order of c_numberNames.
std::array<Double*, c_numberCount> numbersOf(Score& s) {
    return {&s.total_score, &s.dslf_ca_dih, &s.dslf_cs_ang,  &s.dslf_ss_dih, &s.dslf_ss_dst,
            &s.fa_atr,      &s.fa_dun,      &s.fa_intra_rep, &s.fa_pair,     &s.fa_rep,
            &s.fa_sol,      &s.hbond_bb_sc, &s.hbond_lr_bb,  &s.hbond_sc,    &s.hbond_sr_bb,
            &s.omega,       &s.p_aa_pp,     &s.pro_close,    &s.rama,        &s.ref};
}

Score noScore() {
    Score s;
    for (Double* d : numbersOf(s)) *d = std::numeric_limits<Double>::quiet_NaN();
    s.description = "No Score Found";
    return s;
}

// Where a record's fields (the words after "SCORE:") go.
struct Layout {
    std::vector<std::string> names;               // column names, for the messages
    std::array<SizeType, c_numberCount> numbers;  // field of each number, c_absent when none
    SizeType description = c_absent;
    bool exact = false;       // under a header the field count must match exactly
    SizeType headerLine = 0;  // 0 before any header
};

Layout fixedLayout() {
    Layout l;
    for (SizeType k = 0; k < c_numberCount; ++k) {
        l.names.emplace_back(c_numberNames[k]);
        l.numbers[k] = k;
    }
    l.names.emplace_back(c_description);
    l.description = c_numberCount;
    return l;
}

SizeType firstColumn(const std::vector<std::string>& names, const std::string& name) {
    for (SizeType k = 0; k < names.size(); ++k) {
        if (names[k] == name) return k;
    }
    return c_absent;
}

Layout headerLayout(const std::vector<std::string>& names, SizeType line) {
    Layout l;
    l.names = names;
    for (SizeType k = 0; k < c_numberCount; ++k)
        l.numbers[k] = firstColumn(names, c_numberNames[k]);
    if (l.numbers[0] == c_absent) l.numbers[0] = firstColumn(names, c_silentTotal);
    l.description = firstColumn(names, c_description);
    l.exact = true;
    l.headerLine = line;
    return l;
}

bool isHeader(const std::vector<std::string>& fields) {
    return !fields.empty() && (fields[0] == c_numberNames[0] || fields[0] == c_silentTotal);
}

// What a stream's reading has reached, kept with the stream between calls.
struct ReaderState {
    SizeType lineNumber = 0;
    Layout layout = fixedLayout();
    bool sawRecordLine = false;  // a line that begins with "SCORE:" was read
};

int stateIndex() {
    static const int index = std::ios_base::xalloc();
    return index;
}

// Frees the state with its stream, and gives a stream that copies another's format
// (copyfmt copies the pointer) a state of its own.
void stateEvent(std::ios_base::event ev, std::ios_base& s, int index) {
    void*& p = s.pword(index);
    if (ev == std::ios_base::erase_event) {
        delete static_cast<ReaderState*>(p);
        p = nullptr;
    } else if (ev == std::ios_base::copyfmt_event && p != nullptr) {
        p = new ReaderState(*static_cast<ReaderState*>(p));
    }
}

ReaderState& stateOf(std::istream& i) {
    const int index = stateIndex();
    void*& p = i.pword(index);
    if (p == nullptr) {
        p = new ReaderState();
        if (i.iword(index) == 0) {
            i.register_callback(stateEvent, index);
            i.iword(index) = 1;
        }
    }
    return *static_cast<ReaderState*>(p);
}

// The blanks of std::isspace in the "C" locale, the library's only one, without a call for
// every character.
bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::vector<std::string> wordsOf(const std::string& line) {
    std::vector<std::string> words;
    words.reserve(32);  // a record of the usual columns, without growing
    SizeType k = 0;
    while (k < line.size()) {
        while (k < line.size() && isBlank(line[k])) ++k;
        const SizeType start = k;
        while (k < line.size() && !isBlank(line[k])) ++k;
        if (k > start) words.push_back(line.substr(start, k - start));
    }
    return words;
}

bool startsRecord(const std::vector<std::string>& words) {
    return !words.empty() && words[0] == c_recordMark;
}

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& n : names) text += (text.empty() ? "" : ", ") + n;
    return text;
}

class Reader {
public:
    // With `chosenName`, each record's number of that column is read too (chosenValue()).
    Reader(std::istream& input, std::ostream& warningStream, const String& sourceName,
           const std::string* chosenName = nullptr)
        : in(input),
          warnings(warningStream),
          source(sourceName.empty() ? std::string("score file") : std::string(sourceName)),
          state(stateOf(input)),
          chosen(chosenName) {
        if (chosen) chosenColumn = firstColumn(state.layout.names, *chosen);
    }

    Score next() {
        value = std::numeric_limits<Double>::quiet_NaN();
        std::vector<std::string> fields;
        SizeType line = 0;
        while (nextRecordLine(fields, line)) {
            state.sawRecordLine = true;
            if (isHeader(fields)) {
                state.layout = headerLayout(fields, line);
                if (chosen) {
                    chosenColumn = firstColumn(fields, *chosen);
                    if (chosenColumn == c_absent) refuseChosen(line);
                }
                if (state.layout.description == c_absent)
                    warn(line, "header has no \"description\" column; its records are skipped");
                continue;
            }
            if (chosen && chosenColumn == c_absent) refuseChosen(line);
            const Layout& layout = state.layout;
            while (fields.size() < layout.names.size() && continueRecord(fields)) {
            }
            if (layout.description == c_absent) continue;
            Score s = noScore();
            if (read(fields, line, layout, s)) return s;
        }
        return noScore();
    }

    // The chosen column's number of the record next() returned last.
    Double chosenValue() const { return value; }

    // Once per file, at its end: a file without any "SCORE:" line.
    void warnWithoutRecordLines() {
        if (state.sawRecordLine) return;
        warnings << ">>WARNING: " << source
                 << ": no line begins with \"SCORE:\", so no score was read; a table of scores "
                    "needs \"SCORE:\" at the start of each line, its header's included\n";
    }

private:
    // The fields of the next line that begins with "SCORE:", and its line number.
    bool nextRecordLine(std::vector<std::string>& fields, SizeType& line) {
        std::vector<std::string> words;
        if (hasPending) {
            hasPending = false;
            words.swap(pending);
            line = pendingLine;
        } else {
            do {
                std::string text;
                if (!std::getline(in, text)) return false;
                line = ++state.lineNumber;
                words = wordsOf(text);
            } while (!startsRecord(words));
        }
        words.erase(words.begin());
        fields.swap(words);
        return true;
    }

    // Adds the words of the following line to a short record; false at the end of the
    // input or at a line that begins the next record, which is kept for nextRecordLine.
    bool continueRecord(std::vector<std::string>& fields) {
        std::string text;
        if (!std::getline(in, text)) return false;
        ++state.lineNumber;
        std::vector<std::string> words = wordsOf(text);
        if (startsRecord(words)) {
            pending.swap(words);
            pendingLine = state.lineNumber;
            hasPending = true;
            return false;
        }
        fields.insert(fields.end(), words.begin(), words.end());
        return true;
    }

    bool read(const std::vector<std::string>& fields, SizeType line, const Layout& layout,
              Score& s) {
        const SizeType expected = layout.names.size();
        if (layout.exact && fields.size() != expected) {
            warn(line, "record has " + std::to_string(fields.size()) +
                           " fields, its header (line " + std::to_string(layout.headerLine) +
                           ") has " + std::to_string(expected) + "; record skipped");
            return false;
        }
        if (fields.size() != expected) {
            warn(line, "record has " + std::to_string(fields.size()) + " fields, " +
                           (fields.size() < expected ? "fewer" : "more") + " than the " +
                           std::to_string(expected) +
                           " of the fixed order (20 terms and the description); record skipped");
            return false;
        }
        const std::array<Double*, c_numberCount> numbers = numbersOf(s);
        for (SizeType k = 0; k < c_numberCount; ++k) {
            const SizeType column = layout.numbers[k];
            if (column == c_absent) continue;
            if (!readNumber(fields, column, line, layout, *numbers[k])) return false;
        }
        if (chosen && !readNumber(fields, chosenColumn, line, layout, value)) return false;
        s.description = fields[layout.description];
        return true;
    }

    bool readNumber(const std::vector<std::string>& fields, SizeType column, SizeType line,
                    const Layout& layout, Double& number) {
        const std::string& word = fields[column];
        try {
            number = textToDouble(word.data(), word.data() + word.size());
        } catch (const std::invalid_argument&) {
            warn(line, layout.names[column] + " \"" + word + "\" is not a number; record skipped");
            return false;
        } catch (const std::out_of_range&) {
            warn(line, layout.names[column] + " \"" + word +
                           "\" is out of the range of numbers; record skipped");
            return false;
        }
        return true;
    }

    // A header, or a record in the fixed order, at `line` without the chosen column.
    [[noreturn]] void refuseChosen(SizeType line) const {
        const Layout& layout = state.layout;
        const std::string where =
            layout.headerLine == 0
                ? "record without a header, read in the fixed order, which has no column \"" +
                      *chosen + "\"; the fixed order's columns: "
                : "the header has no column \"" + *chosen + "\"; its columns: ";
        throw IllegalArgumentException(
            source + ", line " + std::to_string(line) + ": " + where + joined(layout.names), "",
            "");
    }

    void warn(SizeType line, const std::string& what) {
        warnings << ">>WARNING: " << source << ", line " << line << ": " << what << "\n";
    }

    std::istream& in;
    std::ostream& warnings;
    const std::string source;  // names the file in the warnings
    ReaderState& state;
    std::vector<std::string> pending;
    SizeType pendingLine = 0;
    bool hasPending = false;
    const std::string* chosen;         // the column read beside the terms, or none
    SizeType chosenColumn = c_absent;  // its field under the current layout
    Double value = 0;                  // its number in the record next() returned
};

}  // namespace

Score readNextScore(std::istream& i, std::ostream& warnings, const String& source) {
    return Reader(i, warnings, source).next();
}

void setScoreLineNumber(std::istream& i, SizeType line) { stateOf(i).lineNumber = line; }

void readAllScores(std::istream& i, std::ostream& warnings, const String& source,
                   const std::function<void(const Score&)>& each) {
    Reader reader(i, warnings, source);
    while (i.good()) {
        const Score s = reader.next();
        if (!std::isnan(s.total_score)) each(s);
    }
    reader.warnWithoutRecordLines();
}

std::vector<Score> readAllScores(std::istream& i, std::ostream& warnings, const String& source) {
    std::vector<Score> scores;
    readAllScores(i, warnings, source, [&](const Score& s) { scores.push_back(s); });
    return scores;
}

std::vector<ColumnScore> readScoreColumn(std::istream& i, const String& column,
                                         std::ostream& warnings, const String& source) {
    const std::string name(column);
    std::vector<ColumnScore> scores;
    Reader reader(i, warnings, source, &name);
    while (i.good()) {
        Score s = reader.next();
        // NaN at the end of the input, where next() finds no record.
        if (!std::isnan(reader.chosenValue()))
            scores.push_back(ColumnScore{std::move(s.description), reader.chosenValue()});
    }
    reader.warnWithoutRecordLines();
    return scores;
}

namespace {

// The name before Rosetta's suffix "_dddd", or empty when `description` does not end in one.
std::string withoutModelSuffix(const std::string& description) {
    const SizeType n = description.size();
    if (n < 6 || description[n - 5] != '_') return std::string();
    for (SizeType k = n - 4; k < n; ++k) {
        if (description[k] < '0' || description[k] > '9') return std::string();
    }
    return description.substr(0, n - 5);
}

}  // namespace

void ScoreJoin::add(const String& description, Double score) {
    const auto placed = exact.insert_or_assign(description, score);
    const std::string base = withoutModelSuffix(description);
    if (base.empty()) return;
    Suffixed& s = bySuffix[base];
    if (placed.second) ++s.count;
    s.value = score;
}

ScoreJoin::Found ScoreJoin::find(const String& name) const {
    const Double nan = std::numeric_limits<Double>::quiet_NaN();
    const auto e = exact.find(name);
    if (e != exact.end()) return Found{Match::EXACT, e->second, 1};
    const auto b = bySuffix.find(name);
    if (b == bySuffix.end()) return Found{Match::NONE, nan, 0};
    if (b->second.count == 1) return Found{Match::SUFFIXED, b->second.value, 1};
    return Found{Match::AMBIGUOUS, nan, b->second.count};
}

}  // namespace ROSETTA
}  // namespace vexa
