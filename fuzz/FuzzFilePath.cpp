// File built from an arbitrary path text (and from a directory and a name, split at the
// first "|"), with the name and path operations the program uses on user paths. Walking up
// the enclosing directories must reach the root. Only status queries touch the file
// system; nothing is created, opened or listed.
#include "fuzz/FuzzSupport.h"

#include "vexa/System/File.h"
#include "vexa/Util/Conversion.h"

namespace {

void exercise(const vexa::File& f) {
    (void)f.getPath();
    (void)f.getFileName();
    (void)f.getExtension();
    (void)f.getFileNameNoExt();
    (void)f.exists();
    (void)f.getFileType();
    vexa::File up = f;
    SizeType steps = 0;
    const SizeType limit = f.getPath().size() + 2;
    while (up.getPath() != "/") {
        fuzz::check(++steps <= limit, "the enclosing directories end at the root");
        up = up.getEnclosingDirectory();
    }
    fuzz::refusalAllowed([&] { (void)f.cd("sub/../x"); });
    fuzz::refusalAllowed([&] { (void)f.adjacent("y"); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input = fuzz::text(data, size);
    fuzz::refusalAllowed([&] { exercise(vexa::File(input)); });
    const std::string::size_type bar = input.find('|');
    if (bar != std::string::npos) {
        fuzz::refusalAllowed(
            [&] { exercise(vexa::File(input.substr(0, bar), input.substr(bar + 1))); });
    }
    fuzz::refusalAllowed([&] { exercise(vexa::convert<vexa::File>(String(input))); });
    (void)vexa::File::absolutePath(input);
    (void)vexa::File::removeExt(input);
    (void)vexa::File::relativePath(input);
    return 0;
}
