// The command line around a run (see CommandLine.h): the one table of the keys the program
// knows, the usage text drawn from it, the nearest known key for a slip, and the strict
// readings of "run::threads" and "run::shard".
#include "Korvane/CommandLine.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <iostream>
#include <limits>
#include <ostream>
#include <string>
#include <utility>

#include "vexa/Exception/Throwable.h"
#include "vexa/System/Threads.h"
#include "vexa/Util/NumberText.h"
#include "vexa/Util/RString.h"

using namespace vexa;

namespace korvane {

namespace {

const char* const c_threadsKey = "run::threads";

// More threads than this gain nothing on any machine the program runs on, and a typing slip
// such as 40000 would otherwise end the run when the system refuses to start them.
constexpr unsigned long c_maxThreads = c_threadLimitMax;

// ---------------------------------------------------------------------------------------------
// The keys, the usage text, the version, mistyped keys.

// The project's version, given by the build.
#ifndef KORVANE_VERSION
#error "KORVANE_VERSION is defined by the build (CMake's project version)"
#endif

// Every key the program knows: the one table behind the usage text and the check for
// mistyped keys.
struct KeyInfo {
    const char* key;
    const char* meaning;
    const char* byDefault;
};

const KeyInfo c_keys[] = {
    {"PCA::files", "directory of the ensemble the basis is computed from",
     "the basis is loaded from PCA::basis"},
    {"PCA::filter", "shell pattern the names of the ensemble's files match, \"S_*.pdb\"",
     "names that contain \".output\""},
    {"PCA::basis", "basis file: written when the basis is computed, read otherwise",
     "with PCA::files: not saved; otherwise required"},
    {"PCA::dim", "number of principal components kept", "all components"},
    {"PCA::results_file", "where the PCA results report is written", "no report"},
    {"PCA::loadings", "CSV table: each residue's share of the components, RMSF", "no table"},
    {"PCA::motion", "FILE.pdb: motions along PC1-PC3, FILE_PC1.pdb ... (PDB models)",
     "no motion files"},
    {"PCA::motion_steps", "structures of each motion, -2 to +2 sd, 2 to 1000", "11"},
    {"data::dir", "directory of the structures to project", "no projection"},
    {"data::filter", "shell pattern the names of the structures to project match",
     "names that contain \"output\""},
    {"output::dir", "directory in which PCA_Projection_Results.csv is written",
     "the working directory"},
    {"protein::start", "first residue number kept", "1"},
    {"protein::end", "last residue number kept (inclusive)", "the last residue"},
    {"protein::residues", "names of the atoms kept in every residue (\"N, CA, C, O\")",
     "all atoms"},
    {"protein::chain", "chain ids read from every structure, in order (\"A\", \"H,L\")",
     "the first block"},
    {"protein::hydrogens", "\"drop\" leaves out hydrogen atoms, \"keep\" reads them", "keep"},
    {"protein::models", "\"all\" makes every model of a file a structure, \"first\" reads one",
     "first"},
    {"protein::rosetta::score_file", "Rosetta score file whose total scores join the rows",
     "no score column"},
    {"protein::rosetta::score_column",
     "score file column (header name) joined in place of the total",
     "total_score (score in silent files)"},
    {"run::threads", "threads that read and project the structures, 1 to 1024",
     "the cores the process may use"},
    {"run::shard", "\"i/n\": project only slice i of n of the data listing", "all structures"},
    {"plot::file", "SVG figure of the projection written to this path", "no figure"},
    {"cluster::k", "number of groups of the projected structures (k-means)", "no groups"},
};

const char* const c_exampleCommand =
    "Korvane --PCA::files ensemble --PCA::basis basis.txt --PCA::dim 3 \\\n"
    "          --data::dir decoys --protein::rosetta::score_file decoys/score.sc";

void writeUsage(std::ostream& out) {
    out << "Korvane: principal component analysis of protein structure ensembles; projects\n"
           "structures (Rosetta decoys) onto the basis and writes them with their total scores.\n"
           "\n"
           "Usage: Korvane --key value ... [@argument-file ...]\n"
           "       Korvane --help | -h | --version\n"
           "\n"
           "Keys:\n";
    // The meaning beside the key, the default below the meaning; a key too long to leave a
    // blank before the meaning has the meaning below it.
    const String indent(34, ' ');
    for (const KeyInfo& k : c_keys) {
        String key = String("  --") + k.key;
        if (key.size() >= indent.size()) {
            key += "\n" + indent;
        } else {
            key.resize(indent.size(), ' ');
        }
        out << key << k.meaning << "\n" << indent << "default: " << k.byDefault << "\n";
    }
    out << "\n"
           "Inputs:\n"
           "  structures     PDB files of PCA::files and data::dir\n"
           "  basis file     PCA::basis, saved by an earlier run, when PCA::files is not given\n"
           "  score file     protein::rosetta::score_file, Rosetta's SCORE: lines\n"
           "  argument file  @path: one option per line, \"#\" starts a comment\n"
           "Outputs:\n"
           "  results table  PCA_Projection_Results.csv in output::dir: name, PC1..PCd, score\n"
           "  basis file     PCA::basis, when the basis is computed\n"
           "  report         PCA::results_file: singular values and the ensemble's scores\n"
           "  figure         plot::file: SVG figure of the projection\n"
           "  extremes       PCA_Extremes.csv beside the results table: per component the\n"
           "                 structures of the lowest and highest values, and the best scored\n"
           "                 near each end\n"
           "  loadings       PCA::loadings: per residue its share of each component and RMSF\n"
           "  motion         PCA::motion: one multi-model PDB file per component, for viewers\n"
           "  groups         with cluster::k, beside the results table: PCA_Groups.csv (size,\n"
           "                 centre, member closest to it, best scored of each group) and\n"
           "                 PCA_Group_Members.csv (the group of each structure)\n"
           "\n"
           "Example:\n"
           "  "
        << c_exampleCommand << "\n";
}

}  // namespace

// "--help" and "-h" anywhere ask for the usage, "--version" for the version; the usage wins
// when both are given.
Request requestOf(int argc, char** argv) {
    if (argc <= 1) return Request::NOTHING;
    bool version = false;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--help" || word == "-h") return Request::HELP;
        if (word == "--version") version = true;
    }
    return version ? Request::VERSION : Request::RUN;
}

// The answer to a request other than a run, and the exit status.
int answer(Request request) {
    switch (request) {
        case Request::HELP:
            writeUsage(std::cout);
            return 0;
        case Request::VERSION:
            std::cout << "Korvane " << KORVANE_VERSION << "\n";
            return 0;
        case Request::NOTHING:
        case Request::RUN:
            break;
    }
    writeUsage(std::cerr);
    return 2;
}

namespace {

// The number of single-character insertions, deletions and substitutions that turn `a` into
// `b`, case ignored.
SizeType editDistanceIgnoringCase(const String& a, const String& b) {
    std::vector<SizeType> previous(b.size() + 1);
    std::vector<SizeType> current(b.size() + 1);
    for (SizeType j = 0; j <= b.size(); ++j) previous[j] = j;
    for (SizeType i = 1; i <= a.size(); ++i) {
        current[0] = i;
        const int ca = std::tolower(static_cast<unsigned char>(a[i - 1]));
        for (SizeType j = 1; j <= b.size(); ++j) {
            const int cb = std::tolower(static_cast<unsigned char>(b[j - 1]));
            const SizeType substitution = previous[j - 1] + (ca == cb ? 0 : 1);
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
        }
        std::swap(previous, current);
    }
    return previous[b.size()];
}

// The known key that `key` is most likely a slip for, or empty. Close means at most two edits,
// or one in five characters of the known key for the long ones: near enough for a typing
// slip or a dropped letter, far enough that the keys of other tools are not "corrected".
String closestKey(const String& key) {
    String best;
    SizeType bestDistance = std::numeric_limits<SizeType>::max();
    for (const KeyInfo& k : c_keys) {
        const String known = k.key;
        const SizeType distance = editDistanceIgnoringCase(key, known);
        const SizeType allowed = std::max<SizeType>(2, known.size() / 5);
        if (distance <= allowed && distance < bestDistance) {
            best = known;
            bestDistance = distance;
        }
    }
    return best;
}

bool isKnownKey(const String& key) {
    for (const KeyInfo& k : c_keys) {
        if (key == k.key) return true;
    }
    return false;
}

}  // namespace

// One warning per key that the program does not read; the run goes on, since argument files
// may be shared with other tools.
void warnUnknownKeys(const CLargs& args) {
    for (const String& key : args.optionNames()) {
        if (isKnownKey(key)) continue;
        std::cerr << "Unknown option " << key;
        // "--PCA::files=dir": the program reads the value after a blank.
        const std::size_t equals = key.find('=');
        if (equals != std::string::npos && isKnownKey(String(key.substr(0, equals)))) {
            std::cerr << " (the program reads --" << key.substr(0, equals) << " "
                      << key.substr(equals + 1) << ")\n";
            continue;
        }
        const String suggestion = closestKey(key);
        if (!suggestion.empty()) std::cerr << " (did you mean " << suggestion << "?)";
        std::cerr << "\n";
    }
}

void warnMistypedForms(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        // One dash makes one-letter flags of the rest of the word: its value is lost.
        if (word.size() < 2 || word[0] != '-' || word[1] == '-') continue;
        const std::string key = word.substr(1, word.find('=') - 1);
        if (!isKnownKey(String(key))) continue;
        std::cerr << "Unknown option " << word << " (the program reads --" << key << ")\n";
    }
}

// ---------------------------------------------------------------------------------------------
// Threads.

// "run::threads": a decimal count from 1 to c_maxThreads, blanks around it allowed. The number
// conversion of the other keys would take "-1", "0x10" or "4 cores"; a thread count is read
// strictly, since a wrapped or partly read count would silently change the run.
unsigned long readThreadCount(const CLargs& args) {
    // Without the key: the cores the process may use (its affinity mask and CPU quota).
    if (!args.contains(c_threadsKey))
        return std::min<unsigned long>(availableCores(), c_maxThreads);
    const String text = args.optionVal(c_threadsKey);
    WholeNumberForm form;
    form.blanksAround = true;
    form.largest = c_maxThreads;
    const WholeNumber count = readWholeNumber(text, form);
    if (count.fault != WholeNumber::none || count.value < 1) {
        throw IllegalArgumentException(std::string(c_threadsKey) +
                                           " must be a whole number of threads from 1 to " +
                                           std::to_string(c_maxThreads) + ", not \"" + text + "\"",
                                       "", "");
    }
    return static_cast<unsigned long>(count.value);
}

// ---------------------------------------------------------------------------------------------
// Shards.

// "run::shard" read and checked before any work: a malformed value is refused naming the
// key, and so is a shard that would compute its own basis, since the rows of shards are
// only comparable when every shard projects onto one saved basis.
Shard parseShard(const CLargs& args) {
    Shard shard;
    if (!args.contains("run::shard")) return shard;
    const String text = args.optionVal("run::shard");
    const std::string::size_type slash = text.find('/');
    // Decimal digits alone, at most 18 of them, so that every value fits.
    auto decimal = [](const std::string& digits, SizeType& value) {
        WholeNumberForm form;
        form.digitsMax = 18;
        const WholeNumber number = readWholeNumber(digits, form);
        if (number.fault != WholeNumber::none) return false;
        value = static_cast<SizeType>(number.value);
        return true;
    };
    if (slash == std::string::npos || !decimal(text.substr(0, slash), shard.index) ||
        !decimal(text.substr(slash + 1), shard.count) || shard.index >= shard.count) {
        throw IllegalArgumentException(
            "run::shard must be i/n with decimal integers 0 <= i < n "
            "(for example 3/16), not \"" +
                text + "\"",
            "", "");
    }
    if (args.contains("PCA::files") || !args.contains("PCA::basis")) {
        throw IllegalArgumentException(
            "run::shard needs a saved basis to load: give PCA::basis and no PCA::files. Shards "
            "must share one basis, so compute and save it once first (a run with PCA::files "
            "and PCA::basis), then project the shards onto it",
            "", "");
    }
    return shard;
}

}  // namespace korvane
