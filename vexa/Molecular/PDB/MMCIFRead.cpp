// The mmCIF reader (MMCIFRead.h). gemmi's CIF grammar parses the text with gemmi's own actions,
// which fill a gemmi::cif::Document, and with one addition: the line on which each row of the
// atom table begins, which gemmi does not keep and every message about an atom names. The
// _atom_site table is then taken out of the document (its values moved, not copied) and read
// here row by row: the rules of which rows make a block, a residue and a molecule are those of
// the PDB readers, written out for rows instead of records, and the rules shared with them
// (the block of a chain, the name, the alternate location, the counts of dropped records) are
// PDBRules' own functions.
//
// gemmi reports a fault by throwing: tao::pegtl::parse_error (with its position) for the
// syntax, std::runtime_error for the checks after it, and whatever the standard library raises
// inside. Everything it throws is caught at the one place that calls it and raised again as
// IllegalArgumentException naming the file and, where gemmi gives it, the line.
#include "vexa/Molecular/PDB/MMCIFRead.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <exception>
#include <gemmi/cif.hpp>
#include <gemmi/cifdoc.hpp>
#include <new>
#include <string>
#include <system_error>
#include <utility>

#include "vexa/Exception/Throwable.h"
#include "vexa/Molecular/PDB/PDBRules.h"
#include "vexa/Util/RString.h"

namespace vexa {

namespace {

namespace cif = gemmi::cif;
namespace pegtl = tao::pegtl;

/// The line gemmi recorded for an item (from 1).
std::size_t lineOf(const cif::Item& item) {
    return item.line_number > 0 ? static_cast<std::size_t>(item.line_number) : 0;
}

/// The document that gemmi's actions fill, and the lines of the rows of the first _atom_site
/// loop of each data block (outside save frames), which gemmi's actions do not record.
struct LinedDocument : cif::Document {
    struct AtomSiteLines {
        std::size_t loopLine = 0;  ///< the line of its "loop_"
        bool open = false;         ///< its values are being read
        bool done = false;         ///< it has been read: later loops are not it
        std::vector<std::size_t> rows;
    };
    std::vector<AtomSiteLines> atomSites;  ///< one per data block, in order
    bool inFrame = false;
};

/// gemmi's actions, each followed or preceded by the bookkeeping of the row lines.
template <class Rule>
struct LinedAction : cif::Action<Rule> {};

template <>
struct LinedAction<cif::rules::datablockname> {
    template <class Input>
    static void apply(const Input& in, LinedDocument& out) {
        cif::Action<cif::rules::datablockname>::apply(in, out);
        out.atomSites.emplace_back();
    }
};

template <>
struct LinedAction<cif::rules::str_global> {
    template <class Input>
    static void apply(const Input& in, LinedDocument& out) {
        cif::Action<cif::rules::str_global>::apply(in, out);
        out.atomSites.emplace_back();
    }
};

template <>
struct LinedAction<cif::rules::framename> {
    template <class Input>
    static void apply(const Input& in, LinedDocument& out) {
        cif::Action<cif::rules::framename>::apply(in, out);
        out.inFrame = true;
    }
};

template <>
struct LinedAction<cif::rules::endframe> {
    template <class Input>
    static void apply(const Input& in, LinedDocument& out) {
        cif::Action<cif::rules::endframe>::apply(in, out);
        out.inFrame = false;
    }
};

template <>
struct LinedAction<cif::rules::loop_tag> {
    template <class Input>
    static void apply(const Input& in, LinedDocument& out) {
        cif::Action<cif::rules::loop_tag>::apply(in, out);
        if (out.inFrame || out.atomSites.empty()) return;
        LinedDocument::AtomSiteLines& lines = out.atomSites.back();
        const cif::Item& item = out.items_->back();
        if (!lines.done && item.loop.tags.size() == 1 &&
            gemmi::istarts_with(item.loop.tags[0], "_atom_site.")) {
            lines.open = true;
            lines.loopLine = lineOf(item);
        }
    }
};

template <>
struct LinedAction<cif::rules::loop_value> {
    template <class Input>
    static void apply(const Input& in, LinedDocument& out) {
        if (!out.inFrame && !out.atomSites.empty() && out.atomSites.back().open) {
            const cif::Loop& loop = out.items_->back().loop;
            if (loop.values.size() % loop.tags.size() == 0) {
                out.atomSites.back().rows.push_back(in.iterator().line);
            }
        }
        cif::Action<cif::rules::loop_value>::apply(in, out);
    }
};

template <>
struct LinedAction<cif::rules::loop> {
    template <class Input>
    static void apply(const Input& in, LinedDocument& out) {
        cif::Action<cif::rules::loop>::apply(in, out);
        if (out.inFrame || out.atomSites.empty() || !out.atomSites.back().open) return;
        out.atomSites.back().open = false;
        out.atomSites.back().done = true;
    }
};

[[noreturn]] void fail(const String& path, std::size_t line, const std::string& what) {
    throw IllegalArgumentException(path + ": line " + std::to_string(line) + ": " + what, "", "");
}

[[noreturn]] void fail(const String& path, const std::string& what) {
    throw IllegalArgumentException(path + ": " + what, "", "");
}

/// gemmi's checks after the parse say "<source>:<line> in data_<block>: <what>": the same as
/// the reader's other messages, "<path>: line <line>: in data_<block>: <what>".
[[noreturn]] void failFromGemmi(const String& path, const std::string& what) {
    const std::string source = path + ":";
    if (what.compare(0, source.size(), source) == 0) {
        std::size_t end = source.size();
        while (end < what.size() && what[end] >= '0' && what[end] <= '9') ++end;
        if (end > source.size() && end < what.size() && what[end] == ' ') {
            const std::string line = what.substr(source.size(), end - source.size());
            throw IllegalArgumentException(path + ": line " + line + ": " + what.substr(end + 1),
                                           "", "");
        }
        const std::size_t rest = what.find_first_not_of(' ', source.size());
        fail(path, rest == std::string::npos ? std::string() : what.substr(rest));
    }
    fail(path, what);
}

/// The parsed document, every failure of gemmi's raised as the reader's.
LinedDocument parse(std::string_view text, const String& path) {
    LinedDocument doc;
    try {
        pegtl::memory_input<> in(text.data(), text.size(), path);
        doc.source = path;
        pegtl::parse<cif::rules::file, LinedAction, cif::Errors>(in, doc);
        cif::check_for_missing_values(doc);
        cif::check_for_duplicates(doc);
    } catch (const pegtl::parse_error& e) {
        const std::vector<pegtl::position>& at = e.positions();
        if (at.empty()) fail(path, std::string(e.message()));
        fail(path, at.front().line, std::string(e.message()));
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        failFromGemmi(path, e.what());
    } catch (...) {
        fail(path, "the mmCIF parser failed");
    }
    return doc;
}

/// The group of an atom row, as the record name of the PDB form.
enum class Group { atom, hetatm, other };

/// What a value of the table is: its text without quotes, or nothing for "?" and ".".
std::string valueText(const std::string& raw) { return cif::as_string(raw); }

std::string quoted(const std::string& raw) { return "\"" + raw + "\""; }

}  // namespace

/// The _atom_site table: its values row by row, the lines where the rows begin, the columns
/// the reader takes, and the model of every row.
struct MMCIFStructure::Table {
    String path;
    String name;
    std::size_t width = 0;
    std::size_t rows = 0;
    std::vector<std::string> values;
    std::vector<std::size_t> rowLines;
    std::size_t tableLine = 0;  // the line of the table's "loop_" or first item

    int group = -1;
    int id = -1;
    int typeSymbol = -1;
    int authAtom = -1;
    int labelAtom = -1;
    int altId = -1;
    int authComp = -1;
    int labelComp = -1;
    int authAsym = -1;
    int labelAsym = -1;
    int authSeq = -1;
    int labelSeq = -1;
    int insCode = -1;
    int x = -1;
    int y = -1;
    int z = -1;
    int modelNum = -1;

    std::vector<long> modelOfRow;
    std::vector<long> modelList;

    const std::string& raw(std::size_t row, int col) const {
        return values[row * width + static_cast<std::size_t>(col)];
    }
    bool has(std::size_t row, int col) const { return col >= 0 && !cif::is_null(raw(row, col)); }
    std::string text(std::size_t row, int col) const {
        return col < 0 ? std::string() : valueText(raw(row, col));
    }
    /// The author's value where the row has one, else the label's.
    int either(std::size_t row, int author, int label) const {
        return has(row, author) || label < 0 ? author : label;
    }
    std::string text(std::size_t row, int author, int label) const {
        return text(row, either(row, author, label));
    }
    String tagOf(int col) const { return String(tags[static_cast<std::size_t>(col)]); }

    Group groupOf(std::size_t row) const {
        if (group < 0) return Group::atom;
        const std::string g = text(row, group);
        if (gemmi::iequal(g, "atom")) return Group::atom;
        if (gemmi::iequal(g, "hetatm")) return Group::hetatm;
        return Group::other;
    }
    std::string chainOf(std::size_t row) const { return text(row, authAsym, labelAsym); }
    /// Whether the rows are of one model, chain and chain instance: between two rows that are
    /// not, the PDB form ends the block with TER or ENDMDL.
    bool sameChain(std::size_t a, std::size_t b) const {
        return modelOfRow[a] == modelOfRow[b] && chainOf(a) == chainOf(b) &&
               text(a, labelAsym) == text(b, labelAsym);
    }

    /// "atom CA of residue 17 (id 205)", leaving out what the row leaves out.
    std::string describe(std::size_t row) const {
        const std::string atom = text(row, authAtom, labelAtom);
        std::string where = atom.empty() ? std::string("unnamed atom") : "atom " + atom;
        const int seq = either(row, authSeq, labelSeq);
        if (has(row, seq)) where += " of residue " + text(row, seq);
        if (has(row, id)) where += " (id " + text(row, id) + ")";
        return where;
    }

    [[noreturn]] void failAt(std::size_t row, const std::string& what) const {
        fail(path, rowLines[row], what);
    }

    long modelNumber(std::size_t row) const;
    long residueNumber(std::size_t row) const;
    double coordinate(std::size_t row, int col, const char* axis) const;

    std::vector<std::string> tags;
};

namespace {

constexpr long c_numberBound = 1000000000000000L;

/// The integer of a whole text, decimal, with an optional "-".
bool toLong(const std::string& s, long& v) {
    const char* end = s.data() + s.size();
    const auto r = std::from_chars(s.data(), end, v);
    return !s.empty() && r.ec == std::errc() && r.ptr == end;
}

/// The number of a whole decimal text, correctly rounded as the PDB readers read theirs; an
/// optional "+" before it. Not finite: no number.
bool toDouble(const std::string& s, double& v) {
    std::size_t first = 0;
    if (!s.empty() && s[0] == '+') first = 1;
    if (first < s.size() && s[first] == '-' && first == 1) return false;
    const char* end = s.data() + s.size();
    const auto r = std::from_chars(s.data() + first, end, v, std::chars_format::general);
    return first < s.size() && r.ec == std::errc() && r.ptr == end && std::isfinite(v);
}

}  // namespace

long MMCIFStructure::Table::modelNumber(std::size_t row) const {
    if (!has(row, modelNum)) return 1;
    long v = 0;
    if (!toLong(text(row, modelNum), v)) {
        failAt(row, "model number (" + tagOf(modelNum) + ") " + quoted(raw(row, modelNum)) +
                        " of " + describe(row) + " is not a number");
    }
    return v;
}

long MMCIFStructure::Table::residueNumber(std::size_t row) const {
    const int col = either(row, authSeq, labelSeq);
    long v = 0;
    if (!toLong(text(row, col), v)) {
        failAt(row, "residue number (" + tagOf(col) + ") " + quoted(raw(row, col)) + " of " +
                        describe(row) + " is not a number");
    }
    // Far inside the range of long, so that the differences of renumbering cannot overflow;
    // far beyond any place a chain holds.
    if (v > c_numberBound || v < -c_numberBound) {
        failAt(row, "residue number (" + tagOf(col) + ") " + quoted(raw(row, col)) + " of " +
                        describe(row) + " is out of range");
    }
    return v;
}

double MMCIFStructure::Table::coordinate(std::size_t row, int col, const char* axis) const {
    double v = 0;
    if (!toDouble(text(row, col), v)) {
        failAt(row, std::string(axis) + " coordinate (" + tagOf(col) + ") " +
                        quoted(raw(row, col)) + " of " + describe(row) + " is not a number");
    }
    return v;
}

namespace {

using Table = MMCIFStructure::Table;

int columnOf(const Table& t, const char* field) {
    // gemmi's comparisons ignoring case take the lower-case text second.
    const std::string tag = gemmi::to_lower(std::string("_atom_site.") + field);
    for (std::size_t i = 0; i < t.tags.size(); ++i) {
        if (gemmi::iequal(t.tags[i], tag)) return static_cast<int>(i);
    }
    return -1;
}

void require(const Table& t, int col, const char* field) {
    if (col >= 0) return;
    fail(t.path, t.tableLine,
         std::string("the _atom_site table has no _atom_site.") + field + " column");
}

void requireEither(const Table& t, int author, int label, const char* authorField,
                   const char* labelField) {
    if (author >= 0 || label >= 0) return;
    fail(t.path, t.tableLine,
         std::string("the _atom_site table has neither an _atom_site.") + authorField +
             " nor an _atom_site." + labelField + " column");
}

/// The table of the first data block that has one, its values moved out of `doc`.
void takeTable(LinedDocument& doc, Table& t) {
    if (doc.blocks.empty()) fail(t.path, "no mmCIF data block (a line data_...)");
    for (std::size_t b = 0; b < doc.blocks.size(); ++b) {
        cif::Block& block = doc.blocks[b];
        cif::Table table = block.find_mmcif_category("_atom_site.");
        if (!table.ok()) continue;
        if (table.loop_item != nullptr) {
            cif::Loop& loop = table.loop_item->loop;
            t.tags = loop.tags;
            t.values = std::move(loop.values);
            t.width = t.tags.size();
            t.rows = t.values.size() / t.width;
            t.tableLine = lineOf(*table.loop_item);
            const LinedDocument::AtomSiteLines& lines = doc.atomSites[b];
            if (lines.loopLine == t.tableLine && lines.rows.size() == t.rows) {
                t.rowLines = lines.rows;
            } else {
                t.rowLines.assign(t.rows, t.tableLine);
            }
        } else {
            // One atom, written as items rather than as a loop.
            for (int pos : table.positions) {
                const cif::Item& item = block.items[static_cast<std::size_t>(pos)];
                t.tags.push_back(item.pair[0]);
                t.values.push_back(item.pair[1]);
                if (t.tableLine == 0) t.tableLine = lineOf(item);
            }
            t.width = t.tags.size();
            t.rows = 1;
            t.rowLines.assign(1, t.tableLine);
        }
        return;
    }
    fail(t.path, "no _atom_site table: the file holds no atoms");
}

void findColumns(Table& t) {
    t.group = columnOf(t, "group_PDB");
    t.id = columnOf(t, "id");
    t.typeSymbol = columnOf(t, "type_symbol");
    t.authAtom = columnOf(t, "auth_atom_id");
    t.labelAtom = columnOf(t, "label_atom_id");
    t.altId = columnOf(t, "label_alt_id");
    t.authComp = columnOf(t, "auth_comp_id");
    t.labelComp = columnOf(t, "label_comp_id");
    t.authAsym = columnOf(t, "auth_asym_id");
    t.labelAsym = columnOf(t, "label_asym_id");
    t.authSeq = columnOf(t, "auth_seq_id");
    t.labelSeq = columnOf(t, "label_seq_id");
    t.insCode = columnOf(t, "pdbx_PDB_ins_code");
    t.x = columnOf(t, "Cartn_x");
    t.y = columnOf(t, "Cartn_y");
    t.z = columnOf(t, "Cartn_z");
    t.modelNum = columnOf(t, "pdbx_PDB_model_num");
    require(t, t.x, "Cartn_x");
    require(t, t.y, "Cartn_y");
    require(t, t.z, "Cartn_z");
    requireEither(t, t.authAtom, t.labelAtom, "auth_atom_id", "label_atom_id");
    requireEither(t, t.authComp, t.labelComp, "auth_comp_id", "label_comp_id");
    requireEither(t, t.authSeq, t.labelSeq, "auth_seq_id", "label_seq_id");
}

void numberModels(Table& t) {
    t.modelOfRow.resize(t.rows);
    for (std::size_t r = 0; r < t.rows; ++r) {
        const long m = t.modelNumber(r);
        t.modelOfRow[r] = m;
        // The rows of a model stand together: only a change of model is looked up.
        if ((r == 0 || m != t.modelOfRow[r - 1]) &&
            std::find(t.modelList.begin(), t.modelList.end(), m) == t.modelList.end()) {
            t.modelList.push_back(m);
        }
    }
}

/// The first character of a one-character field; code 0 for a null value, as the PDB readers
/// take a blank column.
char charOf(const Table& t, std::size_t row, int col) {
    const std::string s = t.text(row, col);
    return s.empty() ? '\0' : s[0];
}

/// The rows of the block that the reading takes, as the PDB readers collect the records of a
/// block: `rows` are the rows to look at, in file order. With `dropped`, a block ended by a
/// HETATM row of its chain has the line of that row and the atom rows after it (up to the end
/// of the chain) counted there.
std::vector<std::size_t> collectBlock(const Table& t, const std::vector<std::size_t>& rows,
                                      char chain, PDBDropped* dropped) {
    std::vector<std::size_t> block;
    bool counting = false;  // past the HETATM row that ended the block taken
    // Whether a reading for `chain` takes the block that begins at `row`. A chain of a longer
    // name is never the chosen one, and is the first block only to be refused.
    auto takes = [&](std::size_t row) {
        const std::string c = t.chainOf(row);
        if (chain == '\0') return true;
        return c.size() == 1 && pdbrules::takesBlock(chain, c[0]);
    };
    for (std::size_t row : rows) {
        const Group g = t.groupOf(row);
        if (counting) {
            if (g == Group::other || !t.sameChain(row, block.front())) break;
            if (g == Group::atom) ++dropped->afterHetatm;
            continue;
        }
        if (!block.empty() && (g != Group::atom || !t.sameChain(row, block.front()))) {
            if (takes(block.front())) {
                if (dropped == nullptr || g != Group::hetatm || !t.sameChain(row, block.front())) {
                    break;
                }
                dropped->hetatmLine = t.rowLines[row];
                counting = true;
                continue;
            }
            block.clear();
        }
        if (g == Group::atom) block.push_back(row);
    }
    if (!block.empty() && !takes(block.front())) block.clear();
    return block;
}

/// Counts the row `row` into `dropped` when the residue already keeps an atom of its name (one
/// of `kept`); otherwise it joins `kept`. A row without atom name is never held.
void noteRow(const Table& t, std::size_t row, long fileNumber, std::vector<std::size_t>& kept,
             PDBDropped& dropped) {
    const std::string atom = t.text(row, t.authAtom, t.labelAtom);
    if (atom.empty()) return;
    for (std::size_t k : kept) {
        if (t.text(k, t.authAtom, t.labelAtom) != atom) continue;
        pdbrules::countDropped(dropped, atom, fileNumber, charOf(t, row, t.insCode),
                               charOf(t, k, t.insCode));
        return;
    }
    kept.push_back(row);
}

ProteinResidue residueOf(const Table& t, const std::vector<std::size_t>& rows, std::size_t begin,
                         std::size_t end, SizeType number, long fileNumber, PDBDropped* dropped) {
    ProteinResidue residue;
    residue.setName(t.text(rows[begin], t.authComp, t.labelComp));
    residue.setResidueNumber(number);
    pdbrules::FirstAltLoc altLocs;
    std::vector<std::size_t> kept;
    for (std::size_t i = begin; i < end; ++i) {
        const std::size_t row = rows[i];
        if (t.has(row, t.altId) && !altLocs.keeps(charOf(t, row, t.altId))) continue;
        Atom a(t.text(row, t.authAtom, t.labelAtom));
        a.setSymbol(t.text(row, t.typeSymbol));
        a.setX(t.coordinate(row, t.x, "x"));
        a.setY(t.coordinate(row, t.y, "y"));
        a.setZ(t.coordinate(row, t.z, "z"));
        residue.addAtom(a);
        if (dropped != nullptr) noteRow(t, row, fileNumber, kept, *dropped);
    }
    return residue;
}

ProteinMolecule readRows(const Table& t, const std::vector<std::size_t>& rows, bool resetResNum,
                         bool sort, char chain, PDBDropped* dropped) {
    if (dropped != nullptr) *dropped = PDBDropped();
    std::vector<std::size_t> block = collectBlock(t, rows, chain, dropped);
    if (block.empty()) {
        if (chain != '\0') pdbrules::throwNoSuchChain(t.name, chain);
        return ProteinMolecule(t.name);
    }
    const std::string chainName = t.chainOf(block.front());
    if (chainName.size() > 1) {
        t.failAt(block.front(), "chain " + quoted(chainName) + " of " + t.describe(block.front()) +
                                    " has a name of " + std::to_string(chainName.size()) +
                                    " characters, and a chain is named by one here");
    }
    // The residue number of every row of the block, beside it.
    std::vector<std::pair<long, std::size_t>> numbered;
    numbered.reserve(block.size());
    for (std::size_t row : block) numbered.emplace_back(t.residueNumber(row), row);
    if (sort) {
        // Stable: the order of a residue's rows decides which alternate location and which of
        // two atoms of a name stay, and it stays the file's.
        std::stable_sort(numbered.begin(), numbered.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
    }
    std::vector<long> numbers(block.size());
    for (std::size_t i = 0; i < block.size(); ++i) {
        numbers[i] = numbered[i].first;
        block[i] = numbered[i].second;
    }
    const char c = chainName.empty() ? '\0' : chainName[0];
    ProteinMolecule molecule(pdbrules::moleculeName(t.name, c, resetResNum), c);
    const long first = numbers.front();
    const long offset = resetResNum ? first - 1 : 0;
    long previous = 0;
    for (std::size_t s = 0; s < block.size();) {
        const long fileNumber = numbers[s];
        std::size_t e = s + 1;
        while (e < block.size() && numbers[e] == fileNumber) ++e;
        const std::size_t row = block[s];
        if (!resetResNum && fileNumber < 1) {
            t.failAt(row, "residue number " + std::to_string(fileNumber) + " of " +
                              t.describe(row) +
                              ": residue numbers below 1 need renumbering on reading");
        }
        if (s > 0 && fileNumber <= previous) {
            t.failAt(row, "residue " + std::to_string(fileNumber) + " of chain " +
                              quoted(chainName) + " comes after residue " +
                              std::to_string(previous) +
                              ": residue numbers must go up within a chain");
        }
        // Renumbered, the first residue is 1 and the others follow it: above 0, as the file's
        // numbers are without renumbering.
        const long number = fileNumber - offset;
        if (number > MMCIFStructure::c_maxResidueNumber) {
            t.failAt(row, "residue number " + std::to_string(fileNumber) + " of " +
                              t.describe(row) + " puts the residue at place " +
                              std::to_string(number) + " of the chain, beyond the " +
                              std::to_string(MMCIFStructure::c_maxResidueNumber) +
                              " that a chain holds");
        }
        molecule.addResidue(
            residueOf(t, block, s, e, static_cast<SizeType>(number), fileNumber, dropped), false);
        previous = fileNumber;
        s = e;
    }
    return molecule;
}

String modelNames(const std::vector<long>& models) {
    String s;
    for (std::size_t i = 0; i < models.size(); ++i) {
        if (i > 0) s += ", ";
        s += std::to_string(models[i]);
    }
    return s;
}

}  // namespace

bool isMMCIFFile(const File& file) {
    const String ext = StringUtil::toLower(File::getExtension(file.getUncompressedName()));
    return ext == "cif" || ext == "mmcif";
}

MMCIFStructure::MMCIFStructure(const File& file)
    : MMCIFStructure(readFileContent(file), file.getPath(), file.getUncompressedNameNoExt()) {}

MMCIFStructure::MMCIFStructure(std::string_view text, const String& path, const String& name)
    : table(std::make_unique<Table>()) {
    table->path = path;
    table->name = name;
    LinedDocument doc = parse(text, path);
    try {
        takeTable(doc, *table);
    } catch (const Throwable&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        failFromGemmi(path, e.what());
    }
    findColumns(*table);
    numberModels(*table);
}

MMCIFStructure::MMCIFStructure(MMCIFStructure&&) noexcept = default;
MMCIFStructure& MMCIFStructure::operator=(MMCIFStructure&&) noexcept = default;
MMCIFStructure::~MMCIFStructure() = default;

const std::vector<long>& MMCIFStructure::models() const { return table->modelList; }

ProteinMolecule MMCIFStructure::read(bool resetResNum, bool sort, char chain,
                                     PDBDropped* dropped) const {
    std::vector<std::size_t> rows(table->rows);
    for (std::size_t r = 0; r < rows.size(); ++r) rows[r] = r;
    return readRows(*table, rows, resetResNum, sort, chain, dropped);
}

ProteinMolecule MMCIFStructure::readModel(long model, bool resetResNum, bool sort, char chain,
                                          PDBDropped* dropped) const {
    const std::vector<long>& models = table->modelList;
    if (std::find(models.begin(), models.end(), model) == models.end()) {
        fail(table->path, "no model " + std::to_string(model) +
                              (models.empty() ? String("; the file holds no atoms")
                                              : "; its models are " + modelNames(models)));
    }
    std::vector<std::size_t> rows;
    for (std::size_t r = 0; r < table->rows; ++r) {
        if (table->modelOfRow[r] == model) rows.push_back(r);
    }
    return readRows(*table, rows, resetResNum, sort, chain, dropped);
}

ProteinMolecule readMMCIF(const File& file, bool resetResNum, bool sort, char chain,
                          PDBDropped* dropped) {
    return MMCIFStructure(file).read(resetResNum, sort, chain, dropped);
}

ProteinMolecule readMMCIFModel(const File& file, long model, bool resetResNum, bool sort,
                               char chain, PDBDropped* dropped) {
    return MMCIFStructure(file).readModel(model, resetResNum, sort, chain, dropped);
}

std::vector<long> listMMCIFModels(const File& file) { return MMCIFStructure(file).models(); }

}  // namespace vexa
