// Paths, file status, file streams, directory listing and search over the POSIX calls.
// Paths are cleaned by whole components, never by searching the text for dots, so that a
// name like "x..y" or "b." keeps naming the file the user meant. A whole file's bytes are read
// with read(2) straight into the buffer that keeps them, sized by fstat, without a stream.
#include "vexa/System/File.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

#include "vexa/Exception/Throwable.h"
#include "vexa/System/Gzip.h"

namespace vexa {

namespace {

constexpr SizeType c_cwdBufferSize = 4096;

/// The working directory, or false when it cannot be told as an absolute path.
bool currentDirectory(String& out) {
    char buffer[c_cwdBufferSize];
    if (::getcwd(buffer, sizeof buffer) == nullptr || buffer[0] != '/') return false;
    out = buffer;
    return true;
}

// Walks that follow links to directories keep the directories above them on a chain, so that
// a link back up is not descended again without end.
SizeType treeSize(const File& dir, File::Chain& above) {
    const File::Chain::Guard inside(above, dir);
    SizeType total = 0;
    for (const File& entry : dir.listFiles("", /*caseI=*/false, /*contain=*/true)) {
        if (entry.isDirectory()) {
            if (!above.contains(entry)) total += treeSize(entry, above);
        } else {
            total += entry.size();
        }
    }
    return total;
}

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};

}  // namespace

const Char File::slash = '/';

File::File() {
    String cwd;
    if (currentDirectory(cwd)) {
        init(cwd);
    } else {
        name = "/";
    }
}

File::File(const String& p) { init(StringUtil::trim(p)); }

File::File(const String& p, const String& n) {
    String dir = StringUtil::trim(p);
    if (dir.empty() || dir.back() != slash) dir.push_back(slash);
    init(dir + StringUtil::trim(n));
}

File::File(const String& parentPath, const String& entryName, EntryTag)
    : name(entryName), parent(parentPath) {
    if (parent.empty() || parent.back() != slash) parent.push_back(slash);
}

File::File(const File& f)
    : Printable(f),
      Scannable(f),
      relational::Equivalence(f),
      relational::Comparable<File>(f),
      name(f.name),
      parent(f.parent),
      del(f.del) {}

File::File(File&& f) noexcept
    : Printable(std::move(f)),
      Scannable(std::move(f)),
      relational::Equivalence(std::move(f)),
      relational::Comparable<File>(std::move(f)),
      name(std::move(f.name)),
      parent(std::move(f.parent)),
      del(f.del),
      fs(std::move(f.fs)),
      openMode(f.openMode) {
    // The source keeps its mark; with an empty path it has nothing left to delete.
    f.name.clear();
    f.parent.clear();
    f.openMode = std::ios_base::in | std::ios_base::out;
}

File& File::operator=(const File& f) {
    if (this == &f) return *this;
    // A stream belongs to the path it was opened on; kept, it would be handed out for reading
    // or writing a file other than the one this object now names.
    if (getPath() != f.getPath()) closeFile();
    name = f.name;
    parent = f.parent;
    del = f.del;
    f.del = false;
    return *this;
}

File& File::operator=(File&& f) noexcept {
    if (this == &f) return *this;
    name = std::move(f.name);
    parent = std::move(f.parent);
    fs = std::move(f.fs);
    // The mode goes with the stream: a stream opened for reading must not pass as writable.
    openMode = fs ? f.openMode : (std::ios_base::in | std::ios_base::out);
    del = f.del;
    f.del = false;
    f.name.clear();
    f.parent.clear();
    f.openMode = std::ios_base::in | std::ios_base::out;
    return *this;
}

File::~File() {
    closeFile();
    if (del) deleteFile();
}

File File::rootFile() { return File(String("/")); }

void File::init(const String& p) {
    name = "/";
    parent.clear();
    if (p.empty() || p == "/") return;
    String full;
    if (p[0] == slash) {
        full = p;
    } else {
        String cwd;
        if (!currentDirectory(cwd)) return;
        full = cwd + "/" + p;
    }
    const String cleaned = cleanPath(full);
    const std::vector<RString> parts = cleaned.split<RString>("/", /*ch=*/true, /*repeats=*/false);
    if (parts.empty()) return;
    name = parts.back();
    parent = cleaned.subString(0, cleaned.size() - name.size());
}

String File::cleanPath(const String& p) {
    // Component by component: "." and empty components vanish, ".." removes the component
    // before it (and stays at the root); every other component is a name, dots and all.
    std::vector<RString> kept;
    for (const RString& part : p.split<RString>("/", /*ch=*/true, /*repeats=*/false)) {
        if (part == ".") continue;
        if (part == "..") {
            if (!kept.empty()) kept.pop_back();
            continue;
        }
        kept.push_back(part);
    }
    if (kept.empty()) return String("/");
    String out;
    for (const RString& part : kept) {
        out.push_back(slash);
        out += part;
    }
    return out;
}

String File::getPath() const { return parent + name; }

File::operator std::string() const { return getPath(); }

String File::getFileName() const { return name; }

File File::getEnclosingDirectory() const {
    if (parent.empty()) return rootFile();
    return File(parent);
}

String File::getExtension() const { return getExtension(name); }

String File::getExtension(const String& fileName) {
    const SizeType dot = fileName.rfind('.');
    if (dot == std::string::npos) return String();
    return fileName.subString(dot + 1);
}

String File::getFileNameNoExt() const { return removeExt(name); }

String File::removeExt(const String& fileName) {
    const SizeType dot = fileName.rfind('.');
    if (dot == std::string::npos) return fileName;
    return fileName.subString(0, dot);
}

bool File::isGzipped() const {
    return name.size() > 3 && name.compare(name.size() - 3, 3, ".gz") == 0;
}

String File::getUncompressedName() const {
    return isGzipped() ? name.subString(0, name.size() - 3) : name;
}

String File::getUncompressedNameNoExt() const { return removeExt(getUncompressedName()); }

bool File::relativePath(const String& s) { return s.empty() || s[0] != slash; }

String File::absolutePath(const String& s) { return File(s).getPath(); }

File File::cd(const String& sub) const {
    if (!relativePath(sub)) return File(sub);
    if (exists() && !isDirectory()) throw IllegalArgumentException("", "", "");
    return File(getPath() + "/" + sub);
}

File File::newFile(const String& sub) const {
    File f = cd(sub);
    if (!f.exists()) f.touch();
    return f;
}

File File::adjacent(const String& sub) const { return getEnclosingDirectory().cd(sub); }

bool File::getStat(struct stat& st) const { return ::stat(getPath().c_str(), &st) == 0; }

bool File::exists() const {
    struct stat st {};
    return getStat(st);
}

File::FileType File::getFileType() const {
    struct stat st {};
    if (!getStat(st)) return UNKNOWN;
    const mode_t type = st.st_mode & S_IFMT;
    switch (type) {
        case S_IFIFO:
            return FIFO_PIPE;
        case S_IFCHR:
            return CHARACTER_DEVICE;
        case S_IFDIR:
            return DIRECTORY;
        case S_IFBLK:
            return BLOCK_DEVICE;
        case S_IFREG:
            return REGULAR;
        case S_IFLNK:
            return SYMBOLIC_LINK;
        case S_IFSOCK:
            return SOCKET;
        default:
            return UNKNOWN;
    }
}

bool File::isDirectory() const { return getFileType() == DIRECTORY; }

bool File::isFile() const { return getFileType() == REGULAR; }

bool File::permission(mode_t owner, mode_t group, mode_t others) const {
    struct stat st {};
    if (!getStat(st)) return false;
    mode_t bit = others;
    if (st.st_uid == ::getuid()) {
        bit = owner;
    } else if (st.st_gid == ::getgid()) {
        bit = group;
    }
    return (st.st_mode & bit) != 0;
}

bool File::canRead() const { return permission(S_IRUSR, S_IRGRP, S_IROTH); }

bool File::canWrite() const { return permission(S_IWUSR, S_IWGRP, S_IWOTH); }

bool File::canExecute() const { return permission(S_IXUSR, S_IXGRP, S_IXOTH); }

SizeType File::size() const {
    struct stat st {};
    if (!getStat(st)) return 0;
    if (S_ISDIR(st.st_mode)) {
        File::Chain above;
        return treeSize(*this, above);
    }
    return static_cast<SizeType>(st.st_size);
}

void File::touch() const {
    std::ofstream out(getPath(), std::ios_base::out | std::ios_base::trunc);
}

bool File::deleteFile() const {
    closeFile();
    return std::remove(getPath().c_str()) == 0;
}

void File::deleteOnExit(bool d) { del = d; }

bool File::makeDir(UInt mode) const {
    if (exists()) return false;
    return ::mkdir(getPath().c_str(), static_cast<mode_t>(mode)) == 0;
}

bool File::makeDirs(UInt mode) const {
    const File up = getEnclosingDirectory();
    if (!up.exists() && !up.makeDirs(mode)) return false;
    return makeDir(mode);
}

bool File::renameTo(const File& f) {
    closeFile();
    if (std::rename(getPath().c_str(), f.getPath().c_str()) != 0) return false;
    *this = f;
    return true;
}

bool File::renameTo(const String& s) {
    if (s.empty()) return false;
    if (!relativePath(s)) return renameTo(File(s));
    return renameTo(File(getEnclosingDirectory().getPath() + "/" + s));
}

bool File::moveTo(const File& f) {
    if (f.isDirectory()) return renameTo(f.cd(name));
    return renameTo(f);
}

std::fstream& File::openFile(std::ios_base::openmode om) const {
    if (fs && (openMode & om) != std::ios_base::openmode()) return *fs;
    closeFile();
    if (!exists()) {
        if ((om & std::ios_base::out) == std::ios_base::openmode()) {
            throw IllegalArgumentException("File " + getPath() + " does not exist", "", "");
        }
        // A stream for writing only creates the file itself. Creating it first and then
        // opening it again would truncate it once more, and on ext4 a file truncated to zero
        // is written out to the disk when it is closed: some 30 ms for a basis file.
        if ((om & std::ios_base::in) != std::ios_base::openmode()) touch();
    }
    if (exists() && !isFile()) {
        throw IllegalArgumentException(getFileName() + " is not a File", "", "");
    }
    fs = std::make_unique<std::fstream>(getPath(), om);
    openMode = om;
    return *fs;
}

std::fstream& File::openFile() const { return openFile(std::ios_base::in | std::ios_base::out); }

std::fstream& File::read() const { return openFile(std::ios_base::in); }

std::fstream& File::write() const { return openFile(std::ios_base::out); }

std::fstream& File::readAndWrite() const {
    return openFile(std::ios_base::in | std::ios_base::out);
}

String File::getLine() const {
    std::string line;
    std::getline(read(), line);
    return String(line);
}

std::fstream& File::operator*() const {
    if (!fs) throw IllegalStateException("File " + getPath() + " is not open", "", "");
    return *fs;
}

std::fstream* File::operator->() const { return &**this; }

void File::closeFile() const {
    if (fs) {
        fs->close();
        fs.reset();
    }
    openMode = std::ios_base::in | std::ios_base::out;
}

std::vector<File> File::listFiles(String s, bool caseI, bool contain) const {
    if (!exists()) throw IllegalStateException("Directory does not exist", "", "");
    const String dirPath = getPath();
    std::unique_ptr<DIR, DirCloser> dir(::opendir(dirPath.c_str()));
    if (caseI) s = StringUtil::toLower(s);
    std::vector<File> result;
    if (dir) {
        while (const dirent* entry = ::readdir(dir.get())) {
            const String entryName(entry->d_name);
            const String key = caseI ? StringUtil::toLower(entryName) : entryName;
            if (key == "." || key == "..") continue;
            if (!s.empty() && key.contains(s, 0, false) != contain) continue;
            // Built from the name exactly as the directory gives it: the trimming path
            // constructor would turn " x.pdb" into another file's path.
            result.push_back(File(dirPath, entryName, EntryTag{}));
        }
    }
    // All entries share the directory's path, so the order of the names is that of the paths.
    std::sort(result.begin(), result.end(), [](const File& a, const File& b) {
        return static_cast<const std::string&>(a.name) < static_cast<const std::string&>(b.name);
    });
    return result;
}

std::vector<File> File::search(const String& text, bool caseI, bool contains) const {
    auto passes = [&](const File& f) {
        const String path = f.getPath();
        const bool found =
            caseI ? path.containsIgnoreCase(text, 0, false) : path.contains(text, 0, false);
        return found == contains;
    };
    // Depth first with an explicit stack; each pending directory carries the directories above
    // it, so that a link back to one of them is listed but not descended again.
    struct Pending {
        File file;
        Chain ancestors;
    };
    std::vector<File> result;
    std::vector<Pending> stack;
    stack.push_back(Pending{*this, {}});
    while (!stack.empty()) {
        Pending current = std::move(stack.back());
        stack.pop_back();
        if (!current.file.isDirectory()) {
            if (passes(current.file)) result.push_back(current.file);
            continue;
        }
        // The pending entries copy the chain with this directory on it.
        const Chain::Guard inside(current.ancestors, current.file);
        for (File& entry : current.file.listFiles("", /*caseI=*/false, /*contain=*/true)) {
            if (passes(entry)) result.push_back(entry);
            if (entry.isDirectory() && !current.ancestors.contains(entry)) {
                stack.push_back(Pending{std::move(entry), current.ancestors});
            }
        }
    }
    return result;
}

bool File::Chain::identify(const File& f, Id& id) {
    struct stat st {};
    if (!f.getStat(st)) return false;
    id = Id{st.st_dev, st.st_ino};
    return true;
}

bool File::Chain::contains(const File& f) const {
    Id id{};
    if (!identify(f, id)) return false;
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

File::Chain::Guard::Guard(Chain& c, const File& f) : chain(c), depth(c.ids.size()) {
    Id id{};
    if (!identify(f, id)) return;
    repeated = std::find(chain.ids.begin(), chain.ids.end(), id) != chain.ids.end();
    if (!repeated) chain.ids.push_back(id);
}

void File::print(std::ostream& o) const { o << static_cast<const std::string&>(getPath()); }

bool File::equals(const relational::Equivalence& e) const {
    return relational::equalsAs<File>(*this, e);
}

bool File::equals(const File& f) const { return StringUtil::equal(getPath(), f.getPath()); }

bool File::scan(std::istream& i) {
    std::istream::sentry ok(i);
    if (!ok) {
        i.setstate(std::ios_base::failbit);
        return false;
    }
    const std::istream::pos_type start = i.tellg();
    std::string text;
    std::string word;
    while (i >> word) {
        text += word;
        // A backslash at the end of a word escapes the white space that follows it.
        if (text.back() != '\\') break;
        text.back() = ' ';
    }
    if (i.fail() || text.empty() || text.back() == ' ') {
        i.clear();
        i.seekg(start);
        i.setstate(std::ios_base::failbit);
        return false;
    }
    *this = File(String(text));
    return true;
}

Int File::compareTo(const File& c) const {
    const int r = static_cast<const std::string&>(getPath()).compare(c.getPath());
    return r < 0 ? -1 : (r == 0 ? 0 : 1);
}

namespace {

String reason(int error, const char* otherwise) {
    return String(error ? std::strerror(error) : otherwise);
}

}  // namespace

void throwCouldNotRead(const File& file, int error) {
    throw IOException(
        "Could not read " + file.getPath() + ": " + reason(error, "the file cannot be opened"), "",
        "");
}

std::fstream& openForReading(const File& file) {
    errno = 0;
    std::fstream& in = file.openFile(std::ios_base::in);
    if (!in.is_open() || !in.good()) {
        const int error = errno;
        file.closeFile();
        throwCouldNotRead(file, error);
    }
    return in;
}

int openDescriptorForReading(const File& file) {
    int fd = -1;
    do {
        fd = ::open(file.getPath().c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) throwCouldNotRead(file, errno);
    return fd;
}

namespace {

/// Reads the open descriptor `fd` of `file` to its end into `buffer` from its beginning,
/// growing it as needed (never shrinking it), closes it and gives the number of bytes read.
/// `hint` is the size the file is expected to have; a file that grows while read, or one of
/// the kernel's files that report no size, is read on to its end. The buffer holds a byte
/// more than `hint`, so that a read that stops short of it at exactly `hint` bytes has met
/// the end of a regular file without a second call to say so.
std::size_t readToEnd(int fd, const File& file, std::string& buffer, std::size_t hint) {
    if (buffer.size() <= hint) buffer.resize(hint + 1);
    std::size_t filled = 0;
    for (;;) {
        if (filled == buffer.size()) buffer.resize(std::max<std::size_t>(2 * buffer.size(), 65536));
        const std::size_t asked = buffer.size() - filled;
        const ssize_t got = ::read(fd, &buffer[filled], asked);
        if (got < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd);
            throwCouldNotRead(file, error);
        }
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
        if (hint > 0 && filled == hint && static_cast<std::size_t>(got) < asked) break;
    }
    ::close(fd);
    return filled;
}

}  // namespace

std::string readFileBytes(const File& file) {
    const int fd = openDescriptorForReading(file);
    std::string bytes;
    struct stat st {};
    const bool sized = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
    bytes.resize(readToEnd(fd, file, bytes, sized ? static_cast<std::size_t>(st.st_size) : 0));
    return bytes;
}

std::optional<std::string_view> readRegularFileBytes(const File& file, std::string& buffer) {
    int fd = -1;
    do {
        fd = ::open(file.getPath().c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    try {
        checkStructureFileSize(file, static_cast<std::uint64_t>(st.st_size));
    } catch (...) {
        ::close(fd);
        throw;
    }
    const std::size_t size = readToEnd(fd, file, buffer, static_cast<std::size_t>(st.st_size));
    return std::string_view(buffer.data(), size);
}

namespace {

constexpr std::size_t c_defaultContentLimit = std::size_t(1) << 30;
std::atomic<std::size_t> g_contentLimit{c_defaultContentLimit};

}  // namespace

std::size_t structureContentLimit() { return g_contentLimit.load(std::memory_order_relaxed); }

void setStructureContentLimit(std::size_t bytes) {
    g_contentLimit.store(bytes == 0 ? c_defaultContentLimit : bytes, std::memory_order_relaxed);
}

std::string byteCountText(std::size_t bytes) {
    static const char* const units[] = {"GiB", "MiB", "KiB"};
    for (int k = 0; k < 3; ++k) {
        const std::size_t unit = std::size_t(1) << (30 - 10 * k);
        if (bytes >= unit && bytes % unit == 0) {
            return std::to_string(bytes / unit) + " " + units[k];
        }
    }
    return std::to_string(bytes) + " bytes";
}

void checkStructureFileSize(const File& file, std::uint64_t size) {
    const std::size_t limit = structureContentLimit();
    if (size <= limit) return;
    throw IOException(file.getPath() + ": content beyond " + byteCountText(limit) +
                          (file.isGzipped() ? " once decompressed" : "") + ": not a structure file",
                      "", "");
}

std::string readFileContent(const File& file) {
    struct stat st {};
    if (::stat(file.getPath().c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        checkStructureFileSize(file, static_cast<std::uint64_t>(st.st_size));
    }
    std::string bytes = readFileBytes(file);
    if (!file.isGzipped()) return bytes;
    return gunzip(bytes, file.getPath());
}

std::vector<File> listReadableDirectory(const File& dir, const String& s, bool caseI,
                                        bool contain) {
    if (!dir.exists()) return dir.listFiles(s, caseI, contain);
    errno = 0;
    const std::unique_ptr<DIR, DirCloser> probe(::opendir(dir.getPath().c_str()));
    if (!probe) {
        throw IOException("Could not list " + dir.getPath() + ": " +
                              reason(errno, "the directory cannot be opened"),
                          "", "");
    }
    return dir.listFiles(s, caseI, contain);
}

}  // namespace vexa
