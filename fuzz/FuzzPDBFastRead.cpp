// The fast PDB road against the stream reader on arbitrary bytes: readPDBText must give the
// molecule that readPDB gives, in every renumber/sort mode, and the structure of a chosen
// chain with the same dropped records as readPDBStructure; readPDBCut and the projection's
// readPDBCutColumn must give the coordinates that extractData gives. Where the stream road
// refuses the input, the fast road must refuse it with the same headline: the exception's
// type and the first line of its report (the further lines are the stack, which differs).
// Molecules are compared through a text of every residue and atom with the bits of each
// coordinate, so that -0.0 against 0.0 or two NaNs of other payloads count as different.
// The first byte picks the chain and the cut; the whole input is the PDB text. Each reading
// is finished before its dropped records are described, whatever order operands take.
#include <cstring>
#include <exception>
#include <functional>
#include <typeinfo>
#include <vector>

#include "fuzz/FuzzSupport.h"

#include "vexa/Molecular/PDB/PDBFastRead.h"
#include "vexa/Molecular/PDB/PDBUtil.h"

namespace {

using namespace vexa;

void appendDouble(std::string& s, double v) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.17g#%016llx", v, static_cast<unsigned long long>(bits));
    s += buffer;
}

std::string describe(const ProteinMolecule& m) {
    std::string s = "molecule " + m.name() + " chain " + std::to_string(int(m.chain())) + " seq " +
                    m.sequence() + "\n";
    for (const ProteinResidue& r : m) {
        s += " residue " + std::to_string(r.getResidueNumber()) + " " + r.getName() + " " +
             r.getID() + "\n";
        for (const auto& entry : r) {
            const Atom& a = entry.second;
            s += "  " + entry.first + "/" + a.getID() + " [" + a.getSymbol() + "] ";
            appendDouble(s, a.getX());
            s += " ";
            appendDouble(s, a.getY());
            s += " ";
            appendDouble(s, a.getZ());
            s += "\n";
        }
    }
    return s;
}

std::string describe(const double* values, SizeType n) {
    std::string s = std::to_string(n) + " values:";
    for (SizeType i = 0; i < n; ++i) {
        s += " ";
        appendDouble(s, values[i]);
    }
    return s;
}

std::string describe(const Matrix<double>& m) {
    return "matrix " + std::to_string(m.rows()) + "x" + std::to_string(m.cols()) + " " +
           describe(m.getData(), m.size());
}

std::string describe(const PDBDropped& d) {
    return " dropped " + std::to_string(d.mergedAtoms) + " [" + d.mergedFirst + "] " +
           std::to_string(d.sameNameAtoms) + " [" + d.sameNameFirst + "] HETATM line " +
           std::to_string(d.hetatmLine) + " after " + std::to_string(d.afterHetatm);
}

// The result as text, or the headline of what was thrown. Only the exceptions that readers
// raise on bad input count as a refusal; anything else escapes and ends the run as a finding.
std::string outcome(const std::function<std::string()>& f) {
    try {
        return f();
    } catch (const Throwable& e) {
        const std::string what = e.what();
        return std::string("throws ") + typeid(e).name() + ": " + what.substr(0, what.find('\n'));
    } catch (const std::invalid_argument& e) {
        return std::string("throws ") + typeid(e).name() + ": " + e.what();
    } catch (const std::out_of_range& e) {
        return std::string("throws ") + typeid(e).name() + ": " + e.what();
    }
}

void agree(const std::string& byTable, const std::string& byBytes, const char* what) {
    if (byTable != byBytes) {
        std::fprintf(stderr, "stream road: %s\nfast road:   %s\n", byTable.c_str(),
                     byBytes.c_str());
    }
    fuzz::check(byTable == byBytes, what);
}

// The chains asked for: none (the first block), the usual A and B, a blank.
constexpr char c_chains[] = {'\0', 'A', 'B', ' '};

const std::vector<CutRange>& cuts() {
    static const std::vector<CutRange> table = {
        {1, CutRange::c_toLastResidue, ""},
        {1, CutRange::c_toLastResidue, "N, CA, C, O"},
        {2, 5, "N,CA"},
        {3, 1000, "CB CG OD1"},
        {6, 4, "N"},
        {0, 10, "ca"},
        {1, 3, ", "},
        {26, 57, "N, CA, C, O"},
    };
    return table;
}

const String c_name = "1abc_A";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text = fuzz::text(data, size);
    const unsigned pick = size > 0 ? data[0] : 0u;
    for (int mode = 0; mode < 4; ++mode) {
        const bool renum = (mode & 1) != 0, sort = (mode & 2) != 0;
        agree(outcome([&] {
                  std::istringstream in(text);
                  return describe(readPDB(in, c_name, renum, sort));
              }),
              outcome([&] { return describe(readPDBText(text, c_name, renum, sort)); }),
              "readPDBText gives readPDB's molecule or headline");
    }

    const char chain = c_chains[pick % sizeof c_chains];
    const bool renum = (pick & 4) != 0, sort = (pick & 8) != 0;
    agree(outcome([&] {
              std::istringstream in(text);
              PDBDropped d;
              const std::string m = describe(readPDBStructure(in, c_name, renum, sort, chain, &d));
              return m + describe(d);
          }),
          outcome([&] {
              PDBDropped d;
              d.mergedAtoms = 99;  // a reading starts from nothing dropped
              const std::string m = describe(readPDBText(text, c_name, renum, sort, chain, &d));
              return m + describe(d);
          }),
          "readPDBText of a chain gives readPDBStructure's molecule, dropped records or headline");

    const CutRange& cut = cuts()[(pick >> 4) % cuts().size()];
    agree(outcome([&] {
              std::istringstream in(text);
              PDBDropped d;
              Matrix<double> m = readPDBStructure(in, c_name, renum, sort, chain, &d)
                                     .extractData(cut.start, cut.end, cut.atoms);
              m.resizeCol(1);
              const std::string coordinates = describe(m);
              return coordinates + describe(d);
          }),
          outcome([&] {
              PDBDropped d;
              const std::string coordinates =
                  describe(readPDBCut(text, c_name, renum, sort, cut, chain, &d));
              return coordinates + describe(d);
          }),
          "readPDBCut gives extractData's coordinates or headline");

    // The projection loop's road: no renumbering, no sorting, a column kept from call to call.
    static std::vector<double> column;
    agree(outcome([&] {
              std::istringstream in(text);
              Matrix<double> m =
                  readPDB(in, c_name, false, false).extractData(cut.start, cut.end, cut.atoms);
              m.resizeCol(1);
              return describe(m.getData(), m.size());
          }),
          outcome([&] {
              readPDBCutColumn(text, c_name, cut, column);
              return describe(column.data(), column.size());
          }),
          "readPDBCutColumn gives extractData's column or headline");
    return 0;
}
