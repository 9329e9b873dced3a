// A path of the file system with the operations the program needs on it. A File always holds
// an absolute, cleaned path: what a user typed is trimmed, taken against the working directory
// when relative, and cleaned component by component ("." and ".." only as whole components,
// so a name such as "x..y" is kept as it is). The File also owns at most one stream on its
// path, which it closes itself. Directory listing and search return Files of the entries.
// Beside the opens: the readers of a whole file's bytes, plain or decompressed, for readers that
// take a file in one piece.
#ifndef VEXA_SYSTEM_FILE_H
#define VEXA_SYSTEM_FILE_H

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <ios>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

#include "vexa/AbstractData/Comparable.h"
#include "vexa/Definitions/Types.h"
#include "vexa/InputOutput/Printable.h"
#include "vexa/InputOutput/Scannable.h"
#include "vexa/Util/RString.h"

namespace vexa {

class File : public virtual Printable,
             public virtual Scannable,
             public virtual relational::Comparable<File> {
public:
    enum FileType {
        BLOCK_DEVICE = 0,
        CHARACTER_DEVICE = 1,
        FIFO_PIPE = 2,
        REGULAR = 3,
        DIRECTORY = 4,
        SYMBOLIC_LINK = 5,
        SOCKET = 6,
        UNKNOWN = 7
    };

    static const Char slash;

    /// The current working directory; the root when it cannot be determined.
    File();
    /// `p` trimmed, taken against the working directory when relative, cleaned.
    File(const String& p);
    /// The path `p` + "/" + `n` (one slash between them), both trimmed first.
    File(const String& p, const String& n);
    /// The copy has no stream open.
    File(const File& f);
    File(File&& f) noexcept;
    /// Copies the path and the delete-on-exit mark, clearing the mark on `f`. A stream that
    /// this object had open on another path is closed.
    File& operator=(const File& f);
    /// Takes over path, stream and delete-on-exit mark; the mark is cleared on `f`.
    File& operator=(File&& f) noexcept;
    /// Closes the stream; deletes the file when deleteOnExit(true) was set.
    ~File() override;

    static File rootFile();

    // Names and paths.
    String getPath() const;
    operator std::string() const;
    String getFileName() const;
    /// The enclosing directory; the root for the root.
    File getEnclosingDirectory() const;
    String getExtension() const;
    /// The part of `fileName` after its last "."; empty when there is none.
    static String getExtension(const String& fileName);
    String getFileNameNoExt() const;
    /// The part of `fileName` before its last "."; all of it when there is none.
    static String removeExt(const String& fileName);
    /// Whether the file is compressed with gzip, by its name: it ends ".gz".
    bool isGzipped() const;
    /// The name the file has uncompressed: without a final ".gz" ("S_0001.pdb.gz" gives
    /// "S_0001.pdb"); the name itself otherwise.
    String getUncompressedName() const;
    /// removeExt of the uncompressed name: "S_0001.pdb.gz" and "S_0001.pdb" both give
    /// "S_0001", so that a compressed structure keeps the name its score is filed under.
    String getUncompressedNameNoExt() const;
    /// True when `s` is empty or does not begin with "/".
    static bool relativePath(const String& s);
    /// The absolute, cleaned form of `s`, as a File built from it would hold it.
    static String absolutePath(const String& s);
    /// `sub` below this directory (or `sub` itself when absolute); throws
    /// IllegalArgumentException when this path exists and is not a directory.
    File cd(const String& sub) const;
    /// cd(sub), creating the file empty when it does not exist yet.
    File newFile(const String& sub) const;
    /// `sub` taken from the enclosing directory.
    File adjacent(const String& sub) const;

    // Status; a path that cannot be examined gives false, UNKNOWN or 0. Links are followed.
    bool exists() const;
    FileType getFileType() const;
    bool isDirectory() const;
    bool isFile() const;
    /// Looks at exactly one class of permission bits: owner, else group, else others.
    bool canRead() const;
    bool canWrite() const;
    bool canExecute() const;
    /// Bytes; for a directory, the sum over every non-directory entry below it (links to
    /// directories followed, but never back into a directory above).
    SizeType size() const;

    // Changing the file system; failures of the C library are reported as false.
    /// Creates the file, or empties an existing one.
    void touch() const;
    bool deleteFile() const;
    /// Whether the destructor deletes the file.
    void deleteOnExit(bool d);
    /// False when the path exists already. The umask applies to `mode`.
    bool makeDir(UInt mode = 0777) const;
    /// makeDir with the missing enclosing directories created first.
    bool makeDirs(UInt mode = 0777) const;
    /// On success this object names `f`'s path; on failure it keeps its own.
    bool renameTo(const File& f);
    /// An absolute `s`, or a new name `s` in the same directory; an empty `s` gives false.
    bool renameTo(const String& s);
    /// renameTo `f`, or into `f` under the same name when `f` is a directory.
    bool moveTo(const File& f);

    // The owned stream. The returned reference stays valid until the stream is closed or
    // the file is opened again in a mode that shares no flag with the open one.
    /// Returns the open stream when its mode shares a flag with `om`; otherwise opens the
    /// file anew (creating it when `om` has out). Throws IllegalArgumentException when the
    /// file is missing and `om` has no out, or when the path is not a regular file. A stream
    /// that fails to open is returned in its failed state.
    std::fstream& openFile(std::ios_base::openmode om) const;
    /// openFile(in | out).
    std::fstream& openFile() const;
    std::fstream& read() const;
    /// openFile(out): a new stream empties the file.
    std::fstream& write() const;
    std::fstream& readAndWrite() const;
    /// The next line of the stream opened for reading, without its line end.
    String getLine() const;
    /// The open stream; IllegalStateException when none is open.
    std::fstream& operator*() const;
    std::fstream* operator->() const;
    void closeFile() const;

    // Directories.
    /// The entries ("." and ".." left out) whose name contains `s` (`contain`) or does not
    /// (`!contain`), ignoring case with `caseI`, sorted by the bytes of their paths.
    /// IllegalStateException "Directory does not exist" for a missing path; an empty list
    /// for a path that cannot be opened as a directory.
    std::vector<File> listFiles(String s, bool caseI, bool contain) const;
    /// Every entry below this directory, at any depth, whose full path contains `text`
    /// (`contains`) or does not; a non-directory gives itself when it passes. Links to
    /// directories are followed, but never back into a directory the walk came through.
    std::vector<File> search(const String& text, bool caseI, bool contains) const;

    /// The files being read inside one another (lists naming lists, argument files including
    /// argument files, directories below directories), outermost first. Files are known by
    /// their identity on the file system, device and inode, so that a link or a second
    /// spelling of a path is recognised as the same file. A path that cannot be examined has
    /// no identity: it is never on the chain and never put on it.
    class Chain {
    public:
        /// Whether `f` is on the chain.
        bool contains(const File& f) const;
        SizeType size() const { return ids.size(); }

        /// Puts a file on the chain for its own lifetime and takes the chain back to the
        /// length it had on construction when it ends, also by an exception, so that a reading
        /// that fails leaves no stale entry behind.
        class Guard {
        public:
            /// Puts `f` on `chain`, unless it is on it already (see alreadyOn).
            Guard(Chain& chain, const File& f);
            Guard(const Guard&) = delete;
            Guard& operator=(const Guard&) = delete;
            ~Guard() { chain.ids.resize(depth); }
            /// True when `f` was on the chain already: reading it would begin a loop.
            bool alreadyOn() const { return repeated; }

        private:
            Chain& chain;
            SizeType depth;
            bool repeated = false;
        };

    private:
        struct Id {
            dev_t dev;
            ino_t ino;
            bool operator==(const Id& o) const { return dev == o.dev && ino == o.ino; }
        };
        static bool identify(const File& f, Id& id);

        std::vector<Id> ids;
    };

    // Protocols.
    void print(std::ostream& o) const override;
    bool equals(const relational::Equivalence& e) const override;
    bool equals(const File& f) const override;
    using Scannable::scan;
    /// A path whose blanks are escaped with a backslash ("my\ dir/x"); on failure the stream
    /// is put back where the word began and the object is left as it was.
    bool scan(std::istream& i) override;
    Int compareTo(const File& c) const override;

private:
    struct EntryTag {};
    /// An entry of a listing, named exactly as the directory gives it (no trimming).
    File(const String& parentPath, const String& entryName, EntryTag);

    void init(const String& p);
    static String cleanPath(const String& p);
    /// The stat record of the path; false when stat fails.
    bool getStat(struct stat& st) const;
    bool permission(mode_t owner, mode_t group, mode_t others) const;

    String name;
    String parent;
    mutable bool del = false;
    mutable std::unique_ptr<std::fstream> fs;
    mutable std::ios_base::openmode openMode = std::ios_base::in | std::ios_base::out;
};

/// The stream of `file` opened for reading. A missing file or one that is not a regular file
/// fails as File::openFile does; a file that exists but cannot be opened (no permission)
/// raises IOException "Could not read " + path + ": " and the system's reason, so that it is
/// never taken for an empty file.
std::fstream& openForReading(const File& file);

/// The same opening for readers that take the bytes whole: a read-only, close-on-exec
/// descriptor of `file`, which the caller closes. Any file that cannot be opened (also a
/// missing one) raises the IOException of couldNotRead.
int openDescriptorForReading(const File& file);

/// Raises IOException "Could not read " + path + ": " and the system's reason for `error`
/// (errno), for a file that could not be opened or a read of it that failed.
[[noreturn]] void throwCouldNotRead(const File& file, int error);

/// The whole content of `file`, its bytes read at once. IOException "Could not read <path>:
/// <reason>" (throwCouldNotRead) when the file cannot be opened or read (a directory, a missing
/// file, no permission).
std::string readFileBytes(const File& file);

/// The whole content of `file` when it opens as a regular file, read into `buffer` from its
/// beginning: the view is valid until `buffer` changes, and `buffer` keeps its memory from call
/// to call (it grows, never shrinks), so that a thread reading thousands of files allocates
/// once. Nothing (std::nullopt) when the file does not open or is not a regular file, for the
/// caller to refuse it as its own checks say. IOException as readFileBytes when a read fails,
/// and that of checkStructureFileSize, before any read, for a file beyond the limit of a
/// structure file.
std::optional<std::string_view> readRegularFileBytes(const File& file, std::string& buffer);

/// The whole content of `file`, decompressed when its name ends ".gz" (gunzip: every member,
/// IOException "Cannot read <path>: not a valid gzip file (...)" for data that is not gzip).
/// The failures of readFileBytes when the file cannot be opened or read. A file larger than
/// structureContentLimit is refused by its size before it is read (checkStructureFileSize).
std::string readFileContent(const File& file);

/// The most content that a structure file may hold, decompressed: 1 GiB, which no real
/// structure file comes near (a structure of a million atoms takes about 80 MB of PDB text).
/// Beyond it a file is taken for a decompression bomb or some other file than a structure, and
/// refused before it takes more memory than the limit: so a reading thread never holds more
/// than the limit of content (and, for a compressed file, as much again of compressed bytes).
std::size_t structureContentLimit();

/// Sets the limit of structureContentLimit (at least one byte) for the whole process, so that
/// tests can show the refusal with small files; 0 restores 1 GiB.
void setStructureContentLimit(std::size_t bytes);

/// `bytes` as the messages of the limit write it: "1 GiB", "4 MiB", "512 KiB", or "1000 bytes"
/// for a number that is no whole number of those.
std::string byteCountText(std::size_t bytes);

/// Refuses a structure file of `size` bytes beyond structureContentLimit, before it is read:
/// IOException path + ": content beyond 1 GiB: not a structure file" for a plain file, and
/// path + ": content beyond 1 GiB once decompressed: not a structure file" for a compressed
/// one, whose content is then larger still.
void checkStructureFileSize(const File& file, std::uint64_t size);

/// dir.listFiles(s, caseI, contain) of a directory that must be readable: a missing path
/// fails as listFiles does; a path that is not a directory or cannot be listed raises
/// IOException "Could not list " + path + ": " and the system's reason, where listFiles
/// gives an empty list.
std::vector<File> listReadableDirectory(const File& dir, const String& s, bool caseI, bool contain);

}  // namespace vexa

#endif  // VEXA_SYSTEM_FILE_H
