// CLargs reading an argument-file stream, and the typed reading of the program's keys from
// what it stored. The target works in a scratch directory of its own that holds a few
// argument files (one that includes another, one that includes itself) and a directory, so
// that "@" references reach real files. Inputs that could name a path outside that
// directory (absolute, or through "..") are passed over: the fuzzer must not read the
// machine's files.
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "fuzz/FuzzSupport.h"

#include "vexa/InputOutput/CLInterface.h"
#include "vexa/System/File.h"

namespace {

const char* const c_keys[] = {"PCA::files",
                              "PCA::basis",
                              "PCA::dim",
                              "PCA::results_file",
                              "protein::start",
                              "protein::end",
                              "protein::residues",
                              "data::dir",
                              "output::dir",
                              "protein::rosetta::score_file",
                              "a",
                              "b"};

const char* const c_files[] = {"outer.args", "inner.args", "self.args", "empty.args"};
char scratch[] = "/tmp/korvane-fuzz-args-XXXXXX";

void writeText(const char* path, const char* content) {
    std::ofstream out(path);
    out << content;
}

// The reader only reads, so the scratch directory holds only what the set-up wrote.
void removeScratch() {
    for (const char* f : c_files) (void)::unlink(f);
    (void)::rmdir("dir");
    (void)::rmdir(scratch);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (::mkdtemp(scratch) == nullptr || ::chdir(scratch) != 0) {
        std::perror("korvane fuzz: scratch directory");
        std::abort();
    }
    writeText("outer.args", "--PCA::dim 3\n@inner.args\n--a x # note\n");
    writeText("inner.args", "--protein::start 2\n--protein::end 9\n-v\n");
    writeText("self.args", "--b 1\n@self.args\n");
    writeText("empty.args", "");
    (void)::mkdir("dir", 0755);
    std::atexit(removeScratch);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input = fuzz::text(data, size);
    if (input.find("@/") != std::string::npos || input.find("..") != std::string::npos ||
        input.find('~') != std::string::npos) {
        return 0;
    }
    vexa::CLargs args;
    fuzz::refusalAllowed([&] {
        std::istringstream in(input);
        args.readArgs(in);
    });
    // A key that is missing throws before any conversion; once is enough, since every
    // exception captures and symbolises the stack, which is slow.
    fuzz::refusalAllowed([&] { (void)args.optionVal<long>("not a key"); });
    for (const char* key : c_keys) {
        if (!args.contains(key)) continue;
        fuzz::refusalAllowed([&] { (void)args.optionVal<unsigned long>(key); });
        fuzz::refusalAllowed([&] { (void)args.optionVal<long>(key); });
        fuzz::refusalAllowed([&] { (void)args.optionVal<double>(key); });
        fuzz::refusalAllowed([&] { (void)args.optionVal<vexa::File>(key); });
        fuzz::refusalAllowed([&] { (void)args.option(key); });
    }
    return 0;
}
