// What the program makes of its command line before a run and around it: the answers to
// "--help" and "--version", the warnings for keys it does not know, and the two options that
// shape the run itself rather than a stage of it, the thread count and the shard. The table of
// known keys lives behind these functions, so that the usage text and the check for mistyped
// keys can never disagree.
#ifndef KORVANE_COMMANDLINE_H
#define KORVANE_COMMANDLINE_H

#include <algorithm>
#include <cstddef>
#include <vector>

#include "vexa/Definitions/Types.h"
#include "vexa/InputOutput/CLInterface.h"
#include "vexa/System/File.h"

namespace korvane {

// What the command line asks for before anything is read.
enum class Request { RUN, HELP, VERSION, NOTHING };

// "--help" and "-h" anywhere ask for the usage, "--version" for the version; the usage wins
// when both are given.
Request requestOf(int argc, char** argv);

// The answer to a request other than a run, and the exit status.
int answer(Request request);

// One warning per key that the program does not read; the run goes on, since argument files
// may be shared with other tools.
void warnUnknownKeys(const vexa::CLargs& args);

// Warns of the words of the command line written in a form the program does not read as a
// key, naming the form it reads: "-PCA::files dir" (one dash, read as one-letter flags) and
// "--PCA::files=dir" (read as the key "PCA::files=dir", which warnUnknownKeys names too).
void warnMistypedForms(int argc, const char* const* argv);

// "run::threads": a decimal count from 1 to 1024, blanks around it allowed; without the key,
// the cores the process may use.
unsigned long readThreadCount(const vexa::CLargs& args);

// The slice of a listing that one shard of a run projects: "run::shard" = "i/n" takes the
// i-th of n contiguous slices, whole runs take everything. The first M mod n slices get one
// structure more, so that slice sizes differ by at most one and every structure (a file, or a
// structure of a silent file) is in exactly one slice.
struct Shard {
    SizeType index = 0;
    SizeType count = 1;

    template <class Item>
    std::vector<Item> slice(const std::vector<Item>& items) const {
        const SizeType quot = items.size() / count, rem = items.size() % count;
        const SizeType begin = index * quot + std::min(index, rem);
        const SizeType size = quot + (index < rem ? 1 : 0);
        return std::vector<Item>(items.begin() + static_cast<std::ptrdiff_t>(begin),
                                 items.begin() + static_cast<std::ptrdiff_t>(begin + size));
    }
};

// "run::shard" read and checked before any work: a malformed value is refused naming the
// key, and so is a shard that would compute its own basis, since the rows of shards are
// only comparable when every shard projects onto one saved basis.
Shard parseShard(const vexa::CLargs& args);

}  // namespace korvane

#endif  // KORVANE_COMMANDLINE_H
