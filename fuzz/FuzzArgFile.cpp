// CLargs reading an argument-file stream, and the typed reading of the program's keys from
// what it stored. The target works in a scratch directory of its own that holds a few
// argument files (one that includes another, one that includes itself) and a directory, so
// that "@" references reach real files. Inputs that could name a path outside that
// directory (absolute, or through "..") are passed over: the fuzzer must not read the
// machine's files.
#include <unistd.h>

#include <fstream>

#include "fuzz/FuzzSupport.h"
#include "vexa/InputOutput/CLInterface.h"
#include "vexa/System/File.h"

namespace {

const char* const c_keys[] = {"PCA::files",     "PCA::basis",       "PCA::dim",
                              "PCA::results_file", "protein::start", "protein::end",
                              "protein::residues", "data::dir",     "output::dir",
                              "protein::rosetta::score_file", "a",  "b"};

void writeText(const char* path, const char* content) {
    std::ofstream out(path);
    out << content;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char scratch[] = "/tmp/korvane-fuzz-args-XXXXXX";
    if (::mkdtemp(scratch) == nullptr || ::chdir(scratch) != 0) {
        std::perror("korvane fuzz: scratch directory");
        std::abort();
    }
    writeText("outer.args", "--PCA::dim 3\n@inner.args\n--a x # note\n");
    writeText("inner.args", "--protein::start 2\n--protein::end 9\n-v\n");
    writeText("self.args", "--b 1\n@self.args\n");
    writeText("empty.args", "");
    (void)::mkdir("dir", 0755);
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
    for (const char* key : c_keys) {
        fuzz::refusalAllowed([&] { (void)args.optionVal<unsigned long>(key); });
        fuzz::refusalAllowed([&] { (void)args.optionVal<long>(key); });
        fuzz::refusalAllowed([&] { (void)args.optionVal<double>(key); });
        fuzz::refusalAllowed([&] { (void)args.optionVal<vexa::File>(key); });
        fuzz::refusalAllowed([&] { (void)args.option(key); });
    }
    return 0;
}
