// Tests of File: path cleaning and names, status queries, changes to the file system, the
// owned stream, scanning, directory listing and search on temporary directories, and the
// readers of a whole file's bytes.
#include "vexa/System/File.h"

#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "support/TestSupport.h"
#include "vexa/Exception/Throwable.h"
#include "vexa/Util/Conversion.h"

namespace vexa {
namespace {

// Reduces a listing to its names in the order given, so a single vector comparison checks which
// entries came back and how they were sorted.
std::vector<std::string> namesOf(const std::vector<File>& files) {
    std::vector<std::string> names;
    for (const File& f : files) names.push_back(f.getFileName());
    return names;
}

// Keeps the full path of each entry. The search tests need this because their results come from
// several depths, where a bare name would not show which directory an entry was found in.
std::vector<std::string> pathsOf(const std::vector<File>& files) {
    std::vector<std::string> paths;
    for (const File& f : files) paths.push_back(f.getPath());
    return paths;
}

// ---------------------------------------------------------------------------------------------
// Paths

struct PathCase {
    const char* label;
    // Handed to the constructor as it stands, blanks and line ends included. The three fields
    // after it are the expected results, and the expected path is also what toString() must
    // return.
    const char* input;
    const char* path;
    const char* name;
    const char* enclosing;
};
// GoogleTest finds this function through the namespace of PathCase, so it has to stay beside the
// type. A failing case is then reported by its label instead of by the raw bytes of the struct.
void PrintTo(const PathCase& c, std::ostream* os) { *os << c.label; }

class PathCleaningTest : public ::testing::TestWithParam<PathCase> {};

// The enclosing directory is checked along with the path because it must be cut from the cleaned
// form. For "/a/b/../../c" the two parents cancel b and a, which leaves "/c" with root above it,
// while cutting the typed text at its last slash would give "/a/b/../..".
TEST_P(PathCleaningTest, GivesAbsoluteCleanedPath) {
    const PathCase& c = GetParam();
    const File f{String(c.input)};
    EXPECT_EQ(f.getPath(), c.path);
    EXPECT_EQ(f.getFileName(), c.name);
    EXPECT_EQ(f.getEnclosingDirectory().getPath(), c.enclosing);
    EXPECT_EQ(f.toString(), c.path);
}

// In "/a/b/./../c" the single dot has to vanish before the parent reference is applied, so that
// ".." removes b and the result is "/a/c". At root a parent reference removes nothing, which is
// why "/../../x" ends as "/x".
INSTANTIATE_TEST_SUITE_P(
    Cases, PathCleaningTest,
    ::testing::Values(PathCase{"dotComponentsAndSlashRuns", "/a/./b//c/.", "/a/b/c", "c", "/a/b"},
                      PathCase{"parentReferences", "/a/b/../../c", "/c", "c", "/"},
                      PathCase{"slashRun", "/a///b", "/a/b", "b", "/a"},
                      PathCase{"parentOfRootIsRoot", "/../b", "/b", "b", "/"},
                      PathCase{"manyParentsOfRoot", "/../../x", "/x", "x", "/"},
                      PathCase{"upToRoot", "/a/..", "/", "/", "/"},
                      PathCase{"root", "/", "/", "/", "/"},
                      PathCase{"emptyIsRoot", "", "/", "/", "/"},
                      PathCase{"blanksOnlyIsRoot", "  \t\n", "/", "/", "/"},
                      PathCase{"onlyDots", "/./.", "/", "/", "/"},
                      PathCase{"trailingSlash", "/a/b/", "/a/b", "b", "/a"},
                      PathCase{"trailingParent", "/a/b/..", "/a", "a", "/"},
                      PathCase{"parentAfterDot", "/a/b/./../c", "/a/c", "c", "/a"},
                      PathCase{"trimmed", "  /a/b \r\n", "/a/b", "b", "/a"},
                      PathCase{"innerBlankKept", "/a/my dir/x", "/a/my dir/x", "x", "/a/my dir"},
                      // Dots are special only as a whole component: these name what the user typed.
                      PathCase{"twoDotsInsideName", "/data/x..y/z.pdb", "/data/x..y/z.pdb", "z.pdb",
                               "/data/x..y"},
                      PathCase{"nameEndingInDot", "/a/b./c", "/a/b./c", "c", "/a/b."},
                      PathCase{"lastNameEndingInDot", "/a/b./", "/a/b.", "b.", "/a"},
                      PathCase{"nameStartingWithTwoDots", "/a/..b", "/a/..b", "..b", "/a"},
                      PathCase{"nameEndingInTwoDots", "/a/b..", "/a/b..", "b..", "/a"},
                      PathCase{"threeDots", "/a/.../b", "/a/.../b", "b", "/a/..."},
                      PathCase{"hiddenName", "/a/.hidden", "/a/.hidden", ".hidden", "/a"}));

TEST(FileTest, RelativePathIsTakenAgainstWorkingDirectory) {
    test::TempDir tmp;
    // Declared after tmp and so destroyed before it: the scope of the working directory ends while
    // the temporary directory object still exists. Swapping the two declarations would reverse
    // that.
    test::ScopedWorkingDirectory cwd(tmp.path());
    const File f{String("  data/x.pdb ")};
    EXPECT_EQ(f.getPath(), tmp.path() + "/data/x.pdb");
    EXPECT_EQ(f.getFileName(), "x.pdb");
    EXPECT_EQ(f.getFileNameNoExt(), "x");
    EXPECT_EQ(f.getExtension(), "pdb");
    EXPECT_EQ(f.getEnclosingDirectory().getPath(), tmp.path() + "/data");
    // The default constructor names the working directory, whereas a File built from an empty or
    // blank string names root, as the cleaning cases above expect.
    EXPECT_EQ(File().getPath(), tmp.path());
    EXPECT_EQ(File(String("./a/../b")).getPath(), tmp.path() + "/b");
    EXPECT_EQ(File(String("x..y")).getPath(), tmp.path() + "/x..y");
    // The parent of the temporary directory has no fixed name, so the expected value is worked out
    // by getEnclosingDirectory() from the absolute path.
    EXPECT_EQ(File(String("..")).getPath(),
              File(String(tmp.path())).getEnclosingDirectory().getPath());
}

// Each part is trimmed by itself before joining, so " /data " and " x.pdb " give no blanks around
// the slash. An empty first part stands for root here, not for the working directory.
TEST(FileTest, TwoPartConstructorPutsOneSlashBetweenTheParts) {
    EXPECT_EQ(File(String("/data"), String("x.pdb")).getPath(), "/data/x.pdb");
    EXPECT_EQ(File(String("/data/"), String("x.pdb")).getPath(), "/data/x.pdb");
    EXPECT_EQ(File(String(""), String("x")).getPath(), "/x");
    EXPECT_EQ(File(String(" /data "), String(" x.pdb ")).getPath(), "/data/x.pdb");
}

// Root is the fixed point of getEnclosingDirectory(). Code that climbs upwards has to stop when
// the path no longer changes, since it will not meet an empty path.
TEST(FileTest, RootIsItsOwnEnclosingDirectory) {
    const File root = File::rootFile();
    EXPECT_EQ(root.getPath(), "/");
    EXPECT_EQ(root.getFileName(), "/");
    EXPECT_EQ(root.getEnclosingDirectory().getPath(), "/");
    EXPECT_TRUE(root.equals(File(String("/a/.."))));
}

struct NameCase {
    const char* label;
    const char* path;
    const char* name;
    const char* noExt;
    const char* ext;
};
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.label; }

class FileNameTest : public ::testing::TestWithParam<NameCase> {};

// The member functions and the static ones must split alike. "a.tar.gz" gives "a.tar" and "gz",
// and ".bashrc" gives an empty stem with the extension "bashrc". "README" and "b." both have an
// empty extension, so that result does not tell whether the name had a dot.
TEST_P(FileNameTest, SplitsNameAtLastDot) {
    const NameCase& c = GetParam();
    const File f{String(c.path)};
    EXPECT_EQ(f.getFileName(), c.name);
    EXPECT_EQ(f.getFileNameNoExt(), c.noExt);
    EXPECT_EQ(f.getExtension(), c.ext);
    EXPECT_EQ(File::removeExt(c.name), c.noExt);
    EXPECT_EQ(File::getExtension(String(c.name)), c.ext);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FileNameTest,
    ::testing::Values(NameCase{"plain", "/d/x.pdb", "x.pdb", "x", "pdb"},
                      NameCase{"twoDots", "/d/a.tar.gz", "a.tar.gz", "a.tar", "gz"},
                      NameCase{"hidden", "/d/.bashrc", ".bashrc", "", "bashrc"},
                      NameCase{"noDot", "/d/README", "README", "README", ""},
                      NameCase{"endsInDot", "/d/b.", "b.", "b", ""},
                      NameCase{"root", "/", "/", "/", ""}));

// The text is judged as it stands, without trimming. " /a" therefore counts as relative here,
// although the File constructor would trim it and take it as the absolute path "/a".
TEST(FileTest, RelativePathIsEmptyOrWithoutLeadingSlash) {
    EXPECT_TRUE(File::relativePath(""));
    EXPECT_TRUE(File::relativePath("a/b"));
    EXPECT_TRUE(File::relativePath(" /a"));
    EXPECT_FALSE(File::relativePath("/a"));
}

// ---------------------------------------------------------------------------------------------
// Walking to other paths

TEST(FileTest, CdGoesBelowDirectoryOrToAbsolutePath) {
    test::TempDir tmp;
    const File dir{String(tmp.path())};
    EXPECT_EQ(dir.cd("sub").getPath(), tmp.path() + "/sub");
    // Neither sub nor other exists in the fresh directory, so the parent reference is resolved on
    // the text alone: sub is dropped by the ".." that follows it and other/x remains.
    EXPECT_EQ(dir.cd("sub/../other/./x").getPath(), tmp.path() + "/other/x");
    EXPECT_EQ(dir.cd("/tmp").getPath(), "/tmp");
    EXPECT_EQ(File::rootFile().cd("etc").getPath(), "/etc");
    // A path that does not exist yet may still be walked from.
    EXPECT_EQ(dir.cd("missing").cd("x").getPath(), tmp.path() + "/missing/x");
}

// A relative step needs a start that can contain something, and a regular file cannot. An absolute
// argument replaces the start altogether, so the same File accepts it.
TEST(FileTest, CdFromRegularFileIsRefused) {
    test::TempDir tmp;
    const File file{String(tmp.write("f.txt", "x"))};
    EXPECT_THROW(file.cd("x"), IllegalArgumentException);
    EXPECT_EQ(file.cd("/tmp").getPath(), "/tmp");
}

// An existing file is left as it is, which separates newFile() from touch(): touch() empties the
// file it finds.
TEST(FileTest, NewFileCreatesMissingFileAndKeepsExistingContent) {
    test::TempDir tmp;
    const File dir{String(tmp.path())};
    const File created = dir.newFile("new.txt");
    EXPECT_TRUE(created.isFile());
    EXPECT_EQ(created.size(), 0u);
    tmp.write("old.txt", "keep");
    EXPECT_EQ(test::readFile(dir.newFile("old.txt").getPath()), "keep");
}

// The last name is replaced before cleaning, so "../z" next to "/data/set/x.pdb" becomes
// "/data/set/../z" and then "/data/z". The text of the path is enough; nothing is created for this
// test.
TEST(FileTest, AdjacentIsTakenFromEnclosingDirectory) {
    EXPECT_EQ(File(String("/data/set/x.pdb")).adjacent("y.pdb").getPath(), "/data/set/y.pdb");
    EXPECT_EQ(File(String("/data/set/x.pdb")).adjacent("../z").getPath(), "/data/z");
}

// ---------------------------------------------------------------------------------------------
// Status

TEST(FileTest, FileTypeFollowsLinks) {
    test::TempDir tmp;
    const std::string file = tmp.write("f.txt", "abc");
    const std::string fifo = tmp.file("pipe");
    // The pipe is only examined in this test. Opening it for reading would block, because no
    // process has it open for writing.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(::symlink(file.c_str(), tmp.file("link").c_str()), 0);
    ASSERT_EQ(::symlink(tmp.file("nowhere").c_str(), tmp.file("dangling").c_str()), 0);

    EXPECT_EQ(File(String(file)).getFileType(), File::REGULAR);
    EXPECT_EQ(File(String(tmp.path())).getFileType(), File::DIRECTORY);
    EXPECT_EQ(File(String(fifo)).getFileType(), File::FIFO_PIPE);
    EXPECT_EQ(File(String("/dev/null")).getFileType(), File::CHARACTER_DEVICE);
    EXPECT_EQ(File(String(tmp.file("link"))).getFileType(), File::REGULAR);
    // A link whose target is missing gives the same answers as a missing path: type UNKNOWN here
    // and exists() false below. These queries cannot tell the two apart.
    EXPECT_EQ(File(String(tmp.file("dangling"))).getFileType(), File::UNKNOWN);
    EXPECT_EQ(File(String(tmp.file("missing"))).getFileType(), File::UNKNOWN);

    EXPECT_TRUE(File(String(file)).isFile());
    EXPECT_FALSE(File(String(file)).isDirectory());
    EXPECT_TRUE(File(String(tmp.path())).isDirectory());
    EXPECT_FALSE(File(String(tmp.file("missing"))).exists());
    EXPECT_FALSE(File(String(tmp.file("dangling"))).exists());
}

struct PermissionCase {
    const char* label;
    // Octal permission bits, handed to chmod unchanged. The three flags after it are the answers
    // expected from the owner's digit: 0400 means read alone, and 0077 grants the owner nothing
    // although group and others have everything.
    mode_t mode;
    bool read;
    bool write;
    bool execute;
};
void PrintTo(const PermissionCase& c, std::ostream* os) { *os << c.label; }

class OwnerPermissionTest : public ::testing::TestWithParam<PermissionCase> {};

// The file is the process's own, so only the owner bits count, whatever the others say.
TEST_P(OwnerPermissionTest, LooksAtOwnerBitsOnly) {
    // The expected values are the same when the tests run as the superuser, who could in fact read
    // a file of mode 0200. The three queries thus report what the mode bits say, not whether an
    // attempt to open the file would succeed.
    const PermissionCase& c = GetParam();
    test::TempDir tmp;
    const std::string path = tmp.write("f", "x");
    ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    const File f{String(path)};
    EXPECT_EQ(f.canRead(), c.read);
    EXPECT_EQ(f.canWrite(), c.write);
    EXPECT_EQ(f.canExecute(), c.execute);
}

INSTANTIATE_TEST_SUITE_P(Cases, OwnerPermissionTest,
                         ::testing::Values(PermissionCase{"readOnly", 0400, true, false, false},
                                           PermissionCase{"writeOnly", 0200, false, true, false},
                                           PermissionCase{"executeOnly", 0100, false, false, true},
                                           PermissionCase{"othersOnly", 0077, false, false, false},
                                           PermissionCase{"all", 0700, true, true, true}));

TEST(FileTest, PermissionsOfAnotherOwnerUseGroupThenOthersBits) {
    // Giving a file to another user takes the superuser's rights, so for other users the test is
    // skipped instead of failing at chown.
    if (::getuid() != 0) GTEST_SKIP() << "needs to give a file to another user";
    test::TempDir tmp;
    const std::string path = tmp.write("f", "x");
    const File f{String(path)};
    // Mode 0704 gives the owner everything, the group nothing and others read. The first chown
    // keeps the process's group, so the middle digit 0 decides, even though others may read. The
    // second changes the group as well, and the last digit 4 decides. The same File object sees
    // each change, so permissions are looked up on every call.
    ASSERT_EQ(::chmod(path.c_str(), 0704), 0);
    ASSERT_EQ(::chown(path.c_str(), 54321, ::getgid()), 0);
    EXPECT_FALSE(f.canRead());  // group bits: none
    ASSERT_EQ(::chown(path.c_str(), 54321, 54321), 0);
    EXPECT_TRUE(f.canRead());  // others bits: read
    EXPECT_FALSE(f.canWrite());
    EXPECT_FALSE(f.canExecute());
}

// A missing path answers quietly instead of throwing. Its size of 0 equals that of an empty file,
// so a caller who must tell them apart needs exists() too.
TEST(FileTest, MissingPathHasNoPermissionsAndNoSize) {
    const File missing{String("/nonexistent-korvane-path/x")};
    EXPECT_FALSE(missing.canRead());
    EXPECT_FALSE(missing.canWrite());
    EXPECT_FALSE(missing.canExecute());
    EXPECT_EQ(missing.size(), 0u);
}

TEST(FileTest, SizeOfDirectoryAddsFilesAtAnyDepth) {
    test::TempDir tmp;
    tmp.write("three", "abc");
    tmp.write("four", "abcd");
    tmp.write("sub/five", "abcde");
    EXPECT_EQ(File(String(tmp.file("four"))).size(), 4u);
    // The contents add up to 3 + 4 + 5 = 12 bytes. Whatever size the file system reports for the
    // directories themselves is left out of the sum.
    EXPECT_EQ(File(String(tmp.path())).size(), 12u);
}

TEST(FileTest, SizeEndsOnLinkBackToEnclosingDirectory) {
    test::TempDir tmp;
    tmp.write("three", "abc");
    tmp.write("sub/five", "abcde");
    // Two ways lead back to the start: sub/up by an absolute target and self by a relative one.
    // Following them without remembering visited directories would count the same files again and
    // again. The expected total of 3 + 5 = 8 means each file is counted once.
    ASSERT_EQ(::symlink(tmp.path().c_str(), tmp.file("sub/up").c_str()), 0);
    ASSERT_EQ(::symlink(".", tmp.file("self").c_str()), 0);
    EXPECT_EQ(File(String(tmp.path())).size(), 8u);
}

// ---------------------------------------------------------------------------------------------
// The chain of files being read

TEST(FileChainTest, KnowsAFileByIdentityUnderEverySpelling) {
    test::TempDir tmp;
    const std::string list = tmp.write("sub/a.lst", "x");
    ASSERT_EQ(::symlink(list.c_str(), tmp.file("link.lst").c_str()), 0);
    File::Chain chain;
    // Puts the file on the chain for as long as outer lives. The loop below relies on this one
    // entry while it tries other spellings of the same file, among them a symbolic link that a
    // comparison of path text would miss.
    const File::Chain::Guard outer(chain, File(String(list)));
    EXPECT_FALSE(outer.alreadyOn());
    for (const std::string& spelling :
         {tmp.file("sub/./a.lst"), tmp.file("sub/../sub/a.lst"), tmp.file("link.lst")}) {
        EXPECT_TRUE(chain.contains(File(String(spelling)))) << spelling;
        // A guard for a file already on the chain adds nothing, so the size stays 1. When it goes
        // out of scope it must not take away outer's entry either, otherwise contains() would fail
        // for the next spelling.
        const File::Chain::Guard again(chain, File(String(spelling)));
        EXPECT_TRUE(again.alreadyOn()) << spelling;
        EXPECT_EQ(chain.size(), 1u) << spelling;
    }
    EXPECT_FALSE(chain.contains(File(String(tmp.path()))));
}

// A file that is not there has no identity to remember, so a guard for it leaves the chain empty,
// and a second guard for the same path does not see the first. A caller cannot use alreadyOn() to
// notice a repeated missing path.
TEST(FileChainTest, PathThatCannotBeExaminedIsNeverOnTheChain) {
    test::TempDir tmp;
    File::Chain chain;
    const File missing(String(tmp.file("missing.lst")));
    const File::Chain::Guard first(chain, missing);
    const File::Chain::Guard second(chain, missing);
    EXPECT_FALSE(second.alreadyOn());
    EXPECT_FALSE(chain.contains(missing));
    EXPECT_EQ(chain.size(), 0u);
}

TEST(FileChainTest, GuardTrimsTheChainWhenItsReadingEndsAlsoByAnException) {
    test::TempDir tmp;
    const File a(String(tmp.write("a", "")));
    const File b(String(tmp.write("b", "")));
    File::Chain chain;
    const File::Chain::Guard outer(chain, a);
    try {
        // Leaving the try block by the exception destroys inner before the handler runs, which
        // takes b off again. The checks after the handler expect the chain to hold a alone, as it
        // did before the block.
        const File::Chain::Guard inner(chain, b);
        EXPECT_EQ(chain.size(), 2u);
        throw std::runtime_error("reading b failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(chain.size(), 1u);
    EXPECT_FALSE(chain.contains(b));
    EXPECT_TRUE(chain.contains(a));
    // A file read once and left may be read again.
    const File::Chain::Guard later(chain, b);
    EXPECT_FALSE(later.alreadyOn());
}

// ---------------------------------------------------------------------------------------------
// Changing the file system

TEST(FileTest, TouchCreatesOrEmptiesFile) {
    // On an existing file touch() discards the content, unlike the shell command of that name,
    // which updates the times and keeps the data.
    test::TempDir tmp;
    const File fresh{String(tmp.file("new"))};
    fresh.touch();
    EXPECT_TRUE(fresh.isFile());
    const File full{String(tmp.write("full", "content"))};
    full.touch();
    EXPECT_EQ(test::readFile(full.getPath()), "");
}

TEST(FileTest, DeleteFileRemovesFilesAndEmptyDirectories) {
    test::TempDir tmp;
    const File file{String(tmp.write("f", "x"))};
    const File full{String(tmp.path() + "/full")};
    tmp.write("full/inside", "x");
    const File empty{String(tmp.path() + "/empty")};
    ASSERT_TRUE(empty.makeDir());
    EXPECT_TRUE(file.deleteFile());
    EXPECT_FALSE(file.exists());
    EXPECT_TRUE(empty.deleteFile());
    // A directory with an entry in it is refused and left in place; deletion does not work its way
    // down the tree. The result is false as well for a path already gone, as the last check shows
    // by deleting the same file twice.
    EXPECT_FALSE(full.deleteFile());
    EXPECT_TRUE(full.exists());
    EXPECT_FALSE(file.deleteFile());
}

TEST(FileTest, DeleteOnExitRemovesFileWithTheObject) {
    test::TempDir tmp;
    const std::string path = tmp.write("temp", "x");
    {
        // The inner block ends the life of f, and the removal belongs to that moment, not to the
        // end of the process. The check afterwards goes through a new File because f no longer
        // exists.
        File f{String(path)};
        f.deleteOnExit(true);
    }
    EXPECT_FALSE(File(String(path)).exists());
}

TEST(FileTest, MakeDirCreatesOnlyMissingDirectory) {
    test::TempDir tmp;
    const File dir{String(tmp.file("d"))};
    EXPECT_TRUE(dir.makeDir(0755));
    EXPECT_TRUE(dir.isDirectory());
    // False covers two situations: the directory is already there, or its parent is missing, as in
    // the next check. A caller who only needs the directory to exist should ask isDirectory()
    // after a false result.
    EXPECT_FALSE(dir.makeDir(0755));
    EXPECT_FALSE(File(String(tmp.file("no/such"))).makeDir(0755));
}

TEST(FileTest, MakeDirsCreatesMissingEnclosingDirectories) {
    test::TempDir tmp;
    const File deep{String(tmp.file("a/b/c"))};
    EXPECT_TRUE(deep.makeDirs(0755));
    EXPECT_TRUE(deep.isDirectory());
    // As with makeDir(), a directory that already exists gives false, so the result tells whether
    // something was created. The last check fails for another reason: a regular file stands where
    // an enclosing directory would be needed.
    EXPECT_FALSE(deep.makeDirs(0755));
    tmp.write("file", "x");
    EXPECT_FALSE(File(String(tmp.file("file/x/y"))).makeDirs(0755));
}

TEST(FileTest, RenameToFileTakesNewPath) {
    test::TempDir tmp;
    File f{String(tmp.write("a.txt", "abc"))};
    const File target{String(tmp.file("b.txt"))};
    // On success the object itself moves to the new path, so f keeps naming the same content. That
    // is why f is not const here while target is.
    EXPECT_TRUE(f.renameTo(target));
    EXPECT_EQ(f.getPath(), tmp.file("b.txt"));
    EXPECT_EQ(test::readFile(tmp.file("b.txt")), "abc");
    EXPECT_FALSE(File(String(tmp.file("a.txt"))).exists());
}

TEST(FileTest, RenameToNameStaysInSameDirectory) {
    test::TempDir tmp;
    tmp.write("sub/a.txt", "abc");
    File f{String(tmp.file("sub/a.txt"))};
    // A bare name is taken from the directory the file is in, so sub/a.txt becomes sub/c.txt. An
    // absolute path moves the file out of that directory. A refused name leaves the object on the
    // path it had.
    EXPECT_TRUE(f.renameTo(String("c.txt")));
    EXPECT_EQ(f.getPath(), tmp.file("sub/c.txt"));
    EXPECT_TRUE(f.renameTo(String(tmp.file("top.txt"))));
    EXPECT_EQ(f.getPath(), tmp.file("top.txt"));
    EXPECT_FALSE(f.renameTo(String("")));
    EXPECT_EQ(f.getPath(), tmp.file("top.txt"));
}

// The stored path changes only together with the file. If it were set before the system call had
// succeeded, the object would name a file that was not created.
TEST(FileTest, FailedRenameKeepsOldPath) {
    test::TempDir tmp;
    File missing{String(tmp.file("missing"))};
    EXPECT_FALSE(missing.renameTo(File(String(tmp.file("other")))));
    EXPECT_EQ(missing.getPath(), tmp.file("missing"));
}

TEST(FileTest, RenameClosesOpenStream) {
    test::TempDir tmp;
    File f{String(tmp.file("a.txt"))};
    // The text may still sit in the stream's buffer at this point. Renaming has to close the
    // stream and so flush it, because the content is read back below while f is still alive and
    // its destructor has not run.
    f.write() << "written";
    EXPECT_TRUE(f.renameTo(String("b.txt")));
    EXPECT_EQ(test::readFile(tmp.file("b.txt")), "written");
}

// ---------------------------------------------------------------------------------------------
// The owned stream

TEST(FileTest, ReadTwiceReturnsSameStreamAtItsPosition) {
    test::TempDir tmp;
    const File f{String(tmp.write("words", "one two three"))};
    std::string word;
    f.read() >> word;
    EXPECT_EQ(word, "one");
    // The File keeps one stream with its read position, even though f is const. The second read()
    // goes on after "one" and yields "two", so separate parts of a program that read through the
    // same object share their progress.
    std::fstream& again = f.read();
    EXPECT_EQ(&again, &f.read());
    again >> word;
    EXPECT_EQ(word, "two");
    // A mode that shares a flag with the open one reuses the stream too.
    f.readAndWrite() >> word;
    EXPECT_EQ(word, "three");
}

TEST(FileTest, WriteAfterReadReopensAndTruncates) {
    test::TempDir tmp;
    const File f{String(tmp.write("data", "old content"))};
    std::string word;
    f.read() >> word;
    // The open stream was made for reading only, so write() cannot reuse it. It opens the file
    // anew and truncates it: "old content" becomes "new", with nothing of the longer text left
    // behind.
    f.write() << "new";
    // Closing flushes the buffered text. Without it the comparison below could read the file
    // before "new" has arrived there.
    f.closeFile();
    EXPECT_EQ(test::readFile(f.getPath()), "new");
}

TEST(FileTest, CloseFileStartsTheNextReadAtTheBeginning) {
    test::TempDir tmp;
    const File f{String(tmp.write("words", "one two"))};
    std::string word;
    f.read() >> word;
    // This is what rewinds: without the close, the next read() would continue in the same stream
    // and deliver "two".
    f.closeFile();
    f.read() >> word;
    EXPECT_EQ(word, "one");
}

TEST(FileTest, WriteCreatesMissingFileAndDestructorFlushes) {
    test::TempDir tmp;
    const std::string path = tmp.file("out.csv");
    {
        const File f{String(path)};
        f.write() << "a,b\n";
        // The second call reuses the stream opened by the first and appends at its position.
        // Opening anew would truncate the file and lose the line "a,b".
        f.write() << "1,2\n";
    }
    EXPECT_EQ(test::readFile(path), "a,b\n1,2\n");
}

TEST(FileTest, WriteInMissingDirectoryGivesFailedStream) {
    test::TempDir tmp;
    const File f{String(tmp.file("no/such/out.txt"))};
    // A failed open for writing is not reported by an exception. The caller gets a stream that is
    // not open and has to check it, whereas read() of a missing file throws.
    EXPECT_FALSE(f.write().is_open());
}

// The two refusals name the file differently: a missing file is given with its full path, a
// directory by its last name alone. Writing to a directory is refused by the same exception as
// reading it, not by a closed stream.
TEST(FileTest, ReadOfMissingFileOrDirectoryIsRefused) {
    test::TempDir tmp;
    const std::string missing = tmp.file("missing.pdb");
    EXPECT_TRUE(test::throwsWithHeadline<IllegalArgumentException>(
        [&] { File(String(missing)).read(); },
        "IllegalArgumentException: File " + missing + " does not exist"));
    tmp.write("sub/x", "");
    EXPECT_TRUE(test::throwsWithHeadline<IllegalArgumentException>(
        [&] { File(String(tmp.file("sub"))).read(); },
        "IllegalArgumentException: sub is not a File"));
    EXPECT_TRUE(test::throwsWithHeadline<IllegalArgumentException>(
        [&] { File(String(tmp.file("sub"))).write(); },
        "IllegalArgumentException: sub is not a File"));
}

TEST(FileTest, StreamOperatorsNeedAnOpenStream) {
    test::TempDir tmp;
    const File f{String(tmp.write("x", "line one\nline two\n"))};
    // The dereference does not open anything by itself, so it throws while no stream is there.
    // getLine() does open the file on first use, which is why the arrow operator works at the end.
    // The stream is still good then because the second line ends in a newline and the end of the
    // file has not been touched.
    EXPECT_THROW(*f, IllegalStateException);
    EXPECT_EQ(f.getLine(), "line one");
    EXPECT_EQ(f.getLine(), "line two");
    EXPECT_TRUE(f->good());
}

TEST(FileTest, CopyHasNoStreamAndCopyAssignmentDropsStreamOfOldPath) {
    test::TempDir tmp;
    File a{String(tmp.write("a", "from-a"))};
    const File b{String(tmp.write("b", "from-b"))};
    std::string word;
    // Opens a stream on a, so that the copy has something it could wrongly share and the
    // assignment has something to drop. If a kept this stream, the last read would return "from-a"
    // although its path already names b.
    a.read();
    const File copy(a);
    EXPECT_THROW(*copy, IllegalStateException);
    // After the assignment a names b: reading must not go on in a's stream.
    a = b;
    a.read() >> word;
    EXPECT_EQ(word, "from-b");
}

TEST(FileTest, MoveAssignmentKeepsStreamAndItsMode) {
    test::TempDir tmp;
    File source{String(tmp.write("data", "old"))};
    // Leaves source with a stream opened for reading. The move must carry this mode along with the
    // stream; if target did not know it, write() could hand back the read-only stream and "new"
    // would be lost.
    source.read();
    File target{String(tmp.file("other"))};
    target = std::move(source);
    EXPECT_EQ(target.getPath(), tmp.file("data"));
    // The taken-over stream reads only; asking to write must open a writable one.
    target.write() << "new";
    target.closeFile();
    EXPECT_EQ(test::readFile(tmp.file("data")), "new");
}

TEST(FileTest, MovedFileKeepsItsStream) {
    test::TempDir tmp;
    File source{String(tmp.write("words", "one two"))};
    std::string word;
    source.read() >> word;
    File moved(std::move(source));
    // A stream opened anew would start over with "one". Getting "two" shows that the moved object
    // took over the open stream and its position.
    moved.read() >> word;
    EXPECT_EQ(word, "two");
}

// ---------------------------------------------------------------------------------------------
// Comparison, printing and scanning

struct Unrelated : relational::Equivalence {
    bool equals(const relational::Equivalence&) const override { return false; }
};

TEST(FileTest, ComparesByPathBytes) {
    EXPECT_TRUE(File(String("/a/b")).equals(File(String("/a/./b"))));
    EXPECT_TRUE(relational::operator==(File(String("/a/b")), File(String("/a/c/../b"))));
    // Case counts: B is byte 66 and a is byte 97, so "/a/B" comes first. A comparison that ignored
    // case would order them the other way round.
    EXPECT_EQ(File(String("/a/B")).compareTo(File(String("/a/a"))), -1);
    EXPECT_EQ(File(String("/a/a")).compareTo(File(String("/a/B"))), 1);
    EXPECT_EQ(File(String("/a/a")).compareTo(File(String("/a//a"))), 0);
    // An object of another type compares as unequal. The comparison takes the general base type,
    // so it has to cope with an operand that is not a File.
    EXPECT_FALSE(relational::operator==(File(String("/a")), Unrelated()));
}

TEST(FileTest, PrintsItsPath) {
    const File f{String("/a/b.pdb")};
    std::ostringstream o;
    o << f;
    EXPECT_EQ(o.str(), "/a/b.pdb");
    EXPECT_EQ(static_cast<std::string>(f), "/a/b.pdb");
}

TEST(FileTest, ScanReadsEscapedBlanksAndLeavesTheRest) {
    test::TempDir tmp;
    test::ScopedWorkingDirectory cwd(tmp.path());
    // In the text, the doubled backslash is one character that keeps the blank after it as part of
    // the name. Leading blanks are skipped and scanning stops before the first unescaped blank,
    // which therefore remains at the front of " rest".
    std::stringstream in("  my\\ dir/x.pdb rest");
    File f{String("/unchanged")};
    EXPECT_TRUE(f.scan(in));
    EXPECT_EQ(f.getPath(), tmp.path() + "/my dir/x.pdb");
    std::string rest;
    std::getline(in, rest);
    EXPECT_EQ(rest, " rest");
}

// The input is two characters, an a and a backslash with nothing after it to escape. The failed
// scan puts the read position back, so another reader can try the same text from the start, and
// the File keeps its old path.
TEST(FileTest, ScanOfDanglingEscapeFailsAndRestoresStream) {
    std::stringstream in("a\\");
    File f{String("/unchanged")};
    EXPECT_FALSE(f.scan(in));
    EXPECT_TRUE(in.fail());
    EXPECT_EQ(f.getPath(), "/unchanged");
    // The fail flag has to go first: tellg() reports -1 on a failed stream, and the extraction
    // after it would read nothing.
    in.clear();
    EXPECT_EQ(in.tellg(), std::streampos(0));
    std::string word;
    in >> word;
    EXPECT_EQ(word, "a\\");
}

// Scanning blanks alone is a failure and changes nothing, while the constructor turns the same
// text into root.
TEST(FileTest, ScanOfBlankTextFails) {
    File f{String("/unchanged")};
    EXPECT_FALSE(f.scan(String("  \t ")));
    EXPECT_EQ(f.getPath(), "/unchanged");
}

TEST(FileTest, ScanJoinsSeveralEscapedWords) {
    File f;
    // Both escaped blanks stay in the name; the blank before e has no backslash and ends the path.
    EXPECT_TRUE(f.scan(String("/a\\ b\\ c/d e")));
    EXPECT_EQ(f.getPath(), "/a b c/d");
}

TEST(FileTest, ConvertReadsFirstWordAgainstWorkingDirectory) {
    test::TempDir tmp;
    test::ScopedWorkingDirectory cwd(tmp.path());
    // Conversion reads one word as scan() does, so "dir" is ignored and an escaped blank is kept.
    // Text without a word does not fail here: it yields the working directory, where scan()
    // refuses and the constructor gives root.
    EXPECT_EQ(convert<File>("data dir").getPath(), tmp.path() + "/data");
    EXPECT_EQ(convert<File>(RString("/abs/x\\ y")).getPath(), "/abs/x y");
    EXPECT_EQ(convert<File>("").getPath(), tmp.path());
    EXPECT_EQ(convert<File>("   ").getPath(), tmp.path());
}

// ---------------------------------------------------------------------------------------------
// Listing

class ListFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The names differ in case, in holding ".output" and in starting with a dot, so each
        // filter setting picks another subset. They are written out of order, which leaves the
        // sorting to listFiles().
        for (const char* name : {"b.pdb", "A.pdb", "x.output.pdb", ".hidden"}) tmp.write(name, "");
        dir = File(String(tmp.path()));
    }
    // GoogleTest builds a new fixture for each test, so each gets its own directory, and a test
    // may add entries, as one below does with sub, without changing what the others list.
    test::TempDir tmp;
    File dir;
};

TEST_F(ListFilesTest, KeepsEntriesContainingFilter) {
    EXPECT_EQ(namesOf(dir.listFiles(".output", false, true)),
              (std::vector<std::string>{"x.output.pdb"}));
    EXPECT_EQ(pathsOf(dir.listFiles(".output", false, true)),
              (std::vector<std::string>{tmp.file("x.output.pdb")}));
}

TEST_F(ListFilesTest, DropsEntriesContainingFilter) {
    // The third argument turns the filter round: false keeps the names that do not contain the
    // text. Hidden names take part like the others.
    EXPECT_EQ(namesOf(dir.listFiles(".output", false, false)),
              (std::vector<std::string>{".hidden", "A.pdb", "b.pdb"}));
}

TEST_F(ListFilesTest, IgnoresCaseOnRequest) {
    // Ignoring case affects the match alone. The result is still sorted by bytes, and with exact
    // matching the same filter finds nothing.
    EXPECT_EQ(namesOf(dir.listFiles("PDB", true, true)),
              (std::vector<std::string>{"A.pdb", "b.pdb", "x.output.pdb"}));
    EXPECT_TRUE(dir.listFiles("PDB", false, true).empty());
}

TEST_F(ListFilesTest, EmptyFilterListsEveryEntryButDotAndDotDot) {
    tmp.write("sub/inner", "");
    // Subdirectories are listed as entries, but listFiles() does not go into them: sub appears and
    // its file inner does not.
    EXPECT_EQ(namesOf(dir.listFiles("", false, true)),
              (std::vector<std::string>{".hidden", "A.pdb", "b.pdb", "sub", "x.output.pdb"}));
    EXPECT_EQ(dir.listFiles("", false, false).size(), 5u);
}

TEST(FileListingTest, SortsByBytesOfNames) {
    test::TempDir tmp;
    // Names are compared byte by byte as unsigned values: digits, capitals, underscore (95), small
    // letters, then bytes above 127. "10.pdb" precedes "2.pdb" because 1 sorts before 2. The last
    // name starts with byte 195; compared as a signed value, -61, it would move to the front.
    for (const char* name : {"2.pdb", "10.pdb", "b", "B", "_", "a", "\xc3\xa9"})
        tmp.write(name, "");
    EXPECT_EQ(namesOf(File(String(tmp.path())).listFiles("", false, true)),
              (std::vector<std::string>{"10.pdb", "2.pdb", "B", "_", "a", "b", "\xc3\xa9"}));
}

// Names from a directory are exact and must not be trimmed the way typed paths are. Trimming
// "trail.pdb " would name a file that does not exist. The contents have different lengths, 1 and
// 2, so the sizes prove that each entry leads to its own file.
TEST(FileListingTest, EntryNamesWithBlanksNameTheEntryItself) {
    test::TempDir tmp;
    tmp.write(" lead.pdb", "1");
    tmp.write("trail.pdb ", "22");
    const std::vector<File> entries = File(String(tmp.path())).listFiles("pdb", false, true);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].getPath(), tmp.file(" lead.pdb"));
    EXPECT_EQ(entries[1].getPath(), tmp.file("trail.pdb "));
    EXPECT_EQ(entries[0].size(), 1u);
    EXPECT_EQ(entries[1].size(), 2u);
    EXPECT_EQ(test::readFile(tmp.file("trail.pdb ")), "22");
    std::string content;
    entries[1].read() >> content;
    EXPECT_EQ(content, "22");
}

// A regular file has no entries and simply gives an empty list. A path that does not exist is an
// error, so an empty result does not hide a mistyped directory.
TEST(FileListingTest, RegularFileGivesEmptyListAndMissingPathThrows) {
    test::TempDir tmp;
    EXPECT_TRUE(File(String(tmp.write("f", "x"))).listFiles("", false, true).empty());
    EXPECT_TRUE(test::throwsWithHeadline<IllegalStateException>(
        [&] { File(String(tmp.file("missing"))).listFiles("", false, true); },
        "IllegalStateException: Directory does not exist"));
}

TEST(FileListingTest, RootEntriesHaveOneSlash) {
    const std::vector<File> entries = File::rootFile().listFiles("", false, true);
    ASSERT_FALSE(entries.empty());
    for (const File& f : entries) {
        // Root's path already ends in a slash, so joining it to a name like any other directory
        // would produce two. Listed entries have to come out in the same cleaned form as
        // constructed ones.
        EXPECT_EQ(f.getPath(), "/" + f.getFileName());
        EXPECT_EQ(f.getEnclosingDirectory().getPath(), "/");
    }
}

// ---------------------------------------------------------------------------------------------
// Search ("_x" cannot occur in the random part of a temporary directory's name)

TEST(FileSearchTest, FindsEntriesAtAnyDepthButNotTheStart) {
    test::TempDir tmp;
    tmp.write("a/a_x", "");
    tmp.write("b_x", "");
    tmp.write("c", "");
    const File start{String(tmp.path())};
    // Directory a does not match the filter, yet the search goes into it and finds a_x. The filter
    // decides what is reported, not where the search goes. b_x comes first because a directory's
    // own entries are reported before those of its subdirectories.
    EXPECT_EQ(pathsOf(start.search("_x", false, true)),
              (std::vector<std::string>{tmp.file("b_x"), tmp.file("a/a_x")}));
    EXPECT_EQ(pathsOf(start.search("_X", true, true)),
              (std::vector<std::string>{tmp.file("b_x"), tmp.file("a/a_x")}));
    EXPECT_TRUE(start.search("_X", false, true).empty());
    EXPECT_EQ(pathsOf(start.search("_x", false, false)),
              (std::vector<std::string>{tmp.file("a"), tmp.file("c")}));
}

TEST(FileSearchTest, DescendsLastSubdirectoryFirst) {
    test::TempDir tmp;
    tmp.write("p/1", "");
    tmp.write("q/2", "");
    tmp.write("q/r/3", "");
    // All entries of the start come first: p, q. Then the last subdirectory found, q, gives q/2
    // and q/r. From there r is the latest one waiting and gives q/r/3, and p comes last with p/1.
    // Callers that need sorted paths must sort the result themselves.
    EXPECT_EQ(pathsOf(File(String(tmp.path())).search("", false, true)),
              (std::vector<std::string>{tmp.file("p"), tmp.file("q"), tmp.file("q/2"),
                                        tmp.file("q/r"), tmp.file("q/r/3"), tmp.file("p/1")}));
    // This differs from listFiles(): with an empty filter and the dropping form, search() reports
    // nothing, while listFiles() still returns every entry.
    EXPECT_TRUE(File(String(tmp.path())).search("", false, false).empty());
}

TEST(FileSearchTest, RegularFileStartGivesItselfWhenItPasses) {
    test::TempDir tmp;
    const File f{String(tmp.write("f_x", ""))};
    // A directory as the start is left out of its own results, but a regular file is the sole
    // candidate and is reported if the filter lets it through.
    EXPECT_EQ(pathsOf(f.search("_x", false, true)), (std::vector<std::string>{f.getPath()}));
    EXPECT_TRUE(f.search("_x", false, false).empty());
}

TEST(FileSearchTest, EndsOnLinkBackToEnclosingDirectory) {
    test::TempDir tmp;
    tmp.write("sub/f", "");
    ASSERT_EQ(::symlink(tmp.path().c_str(), tmp.file("sub/up").c_str()), 0);
    // The link itself is reported as an entry of sub, but the search does not go through it again.
    // Otherwise sub would turn up a second time below sub/up, and the search would circle.
    EXPECT_EQ(pathsOf(File(String(tmp.path())).search("", false, true)),
              (std::vector<std::string>{tmp.file("sub"), tmp.file("sub/f"), tmp.file("sub/up")}));
}

// ---------------------------------------------------------------------------------------------
// A whole file's bytes

TEST(ReadFileBytes, GivesTheWholeFileByteForByte) {
    test::TempDir dir;
    // The length is passed because the literal holds a zero byte, at which a plain C string would
    // end. The carriage return must survive as well, which it would not if the bytes were read as
    // text lines.
    std::string content("ATOM\0\r\n", 7);
    content.append(std::string("ATOM\0 x\n", 8));
    // Adds more than 200,000 bytes, so the file is unlikely to fit in one buffer and the joins
    // between partial reads are tested too.
    for (int i = 0; i < 20000; ++i) content += "line " + std::to_string(i) + "\n";
    const std::string path = dir.write("big.pdb", content);
    EXPECT_EQ(readFileBytes(File(path)), content);
    EXPECT_EQ(readFileBytes(File(dir.write("empty.pdb", ""))), "");
}

// The headline ends with the system's own text for the error, so a missing file and a directory
// can be told apart from the message alone.
TEST(ReadFileBytes, RefusesWhatCannotBeReadNamingPathAndReason) {
    test::TempDir dir;
    const std::string missing = dir.file("missing.pdb");
    EXPECT_TRUE(test::throwsWithHeadline<IOException>(
        [&] { readFileBytes(File(missing)); },
        "IOException: Could not read " + missing + ": No such file or directory"));
    EXPECT_TRUE(test::throwsWithHeadline<IOException>(
        [&] { readFileBytes(File(dir.path())); },
        "IOException: Could not read " + File(dir.path()).getPath() + ": Is a directory"));
}

// Failing to open must not look like an empty file: the test for whole files expects an empty
// string for a file that really is empty, so a caller could not notice the difference.
TEST(ReadFileBytes, FileWithoutReadPermissionIsRefusedNotReadAsEmpty) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
    test::TempDir dir;
    const std::string path = dir.write("locked.pdb", "ATOM\n");
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    EXPECT_TRUE(test::throwsWithHeadline<IOException>(
        [&] { readFileBytes(File(path)); },
        "IOException: Could not read " + path + ": Permission denied"));
}

TEST(ReadRegularFileBytes, GivesWhatReadFileBytesGivesIntoOneBufferFileAfterFile) {
    test::TempDir dir;
    std::string big("ATOM\0\r\n", 7);
    for (int i = 0; i < 30000; ++i) big += "line " + std::to_string(i) + "\n";
    // Larger, smaller, empty and larger again than the buffer holds from the file before.
    const std::vector<std::string> contents = {"ATOM short\n",      big, "x", "", big + big,
                                               big.substr(0, 70000)};
    std::string buffer;
    for (std::size_t i = 0; i < contents.size(); ++i) {
        SCOPED_TRACE("file " + std::to_string(i));
        const File file(dir.write("f" + std::to_string(i) + ".pdb", contents[i]));
        // The buffer is passed in again for each file and keeps what the one before left. A view
        // taken from the whole buffer instead of the bytes just read would drag along the tail of
        // a longer earlier file, for instance when "x" follows the big one.
        const std::optional<std::string_view> bytes = readRegularFileBytes(file, buffer);
        ASSERT_TRUE(bytes.has_value());
        EXPECT_EQ(std::string(*bytes), readFileBytes(file));
        // The view points into the caller's buffer and owns nothing. It is valid until the buffer
        // is changed or destroyed, so the bytes must be used or copied before the next file is
        // read.
        EXPECT_EQ(bytes->data(), buffer.data());
    }
}

// An empty optional means that this reader does not handle the path, without saying why; the
// caller can turn to readFileBytes() for the error. /dev/null is refused although it opens, since
// it is not a regular file. The buffer must be left untouched in each of these cases.
TEST(ReadRegularFileBytes, LeavesWhatIsNotARegularFileThatOpensToTheCaller) {
    test::TempDir dir;
    std::string buffer = "kept";
    for (const std::string& path :
         {dir.file("missing.pdb"), dir.path(), std::string("/dev/null")}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(readRegularFileBytes(File(path), buffer).has_value());
    }
    EXPECT_EQ(buffer, "kept");
}

TEST(StructureContentLimit, IsOneGibibyteUnlessLoweredAndNamedInWholeUnits) {
    EXPECT_EQ(structureContentLimit(), std::size_t(1) << 30);
    setStructureContentLimit(4096);
    EXPECT_EQ(structureContentLimit(), 4096u);
    // Zero does not mean that nothing may be read: it brings the default of 1 GiB back. The
    // setting outlives the test, so each test that lowers it has to end this way.
    setStructureContentLimit(0);
    EXPECT_EQ(structureContentLimit(), std::size_t(1) << 30);
    // The text uses the largest unit that divides the count without a remainder. 2048 is exactly 2
    // KiB, but 1536 would be one and a half, so it is given in bytes instead of being rounded.
    const struct {
        std::size_t bytes;
        const char* text;
    } cases[] = {{std::size_t(1) << 30, "1 GiB"},
                 {std::size_t(3) << 20, "3 MiB"},
                 {1536, "1536 bytes"},
                 {2048, "2 KiB"},
                 {1000, "1000 bytes"}};
    for (const auto& c : cases) EXPECT_EQ(byteCountText(c.bytes), c.text) << c.bytes;
}

TEST(StructureContentLimit, FileLargerThanTheLimitIsRefusedByItsSizeBeforeItIsRead) {
    test::TempDir dir;
    setStructureContentLimit(1024);
    // One byte more than the limit of 1024. The file cut to exactly 1024 bytes must still be read,
    // so the limit itself is allowed.
    const std::string text(1025, 'A');
    const File plain(dir.write("S_0001.pdb", text));
    const File atLimit(dir.write("S_0002.pdb", text.substr(0, 1024)));
    // These bytes are not valid gzip data. The expected message speaks of the size and not of a
    // missing header, so the check has to come before any attempt to decompress.
    const File gz(dir.write("S_0001.pdb.gz", std::string(2000, 'x')));
    std::string buffer;
    EXPECT_EQ(readFileContent(atLimit), text.substr(0, 1024));
    EXPECT_EQ(std::string(*readRegularFileBytes(atLimit, buffer)), text.substr(0, 1024));
    const std::string refused =
        "IOException: " + plain.getPath() + ": content beyond 1 KiB: not a structure file";
    EXPECT_TRUE(test::throwsWithHeadline<IOException>([&] { readFileContent(plain); }, refused));
    // A regular file over the limit throws here too. The empty optional is kept for paths this
    // reader leaves to the caller, and an oversized file must not slip through by that way.
    EXPECT_TRUE(test::throwsWithHeadline<IOException>([&] { readRegularFileBytes(plain, buffer); },
                                                      refused));
    // A compressed file larger than the limit holds more content still.
    EXPECT_TRUE(test::throwsWithHeadline<IOException>(
        [&] { readFileContent(gz); }, "IOException: " + gz.getPath() +
                                          ": content beyond 1 KiB once decompressed: not a "
                                          "structure file"));
    // The limit is shared by the whole process. Left at 1024 it would make the next test fail,
    // whose text of nearly 49,000 bytes is read through the same function.
    setStructureContentLimit(0);
}

TEST(ReadFileContent, GivesCompressedFilesDecompressedAndPlainFilesAsTheyAre) {
    test::TempDir dir;
    // The zero byte and the carriage return go through compression and back, so the comparison
    // would notice any step that treats the content as a C string or as lines.
    std::string text("ATOM\0\r\n", 7);
    for (int i = 0; i < 5000; ++i) text += "line " + std::to_string(i) + "\n";
    const File plain(dir.write("S_0001.pdb", text));
    const File gz(dir.write("S_0001.pdb.gz", test::gzipped(text)));
    // Only the name decides: compressed bytes under a plain name are read as they are.
    const File compressedUnderPlainName(dir.write("S_0002.pdb", test::gzipped(text)));
    EXPECT_EQ(readFileContent(plain), text);
    EXPECT_EQ(readFileContent(gz), text);
    EXPECT_EQ(readFileContent(compressedUnderPlainName), test::gzipped(text));
}

// The wording shows which step failed: "Could not read" comes from fetching the bytes, "Cannot
// read" from unpacking them. An empty file under a .gz name is an error with its own reason,
// because even compressed empty content has a header.
TEST(ReadFileContent, RefusesAsReadFileBytesAndGunzipDo) {
    test::TempDir dir;
    const std::string missing = dir.file("missing.pdb.gz");
    EXPECT_TRUE(test::throwsWithHeadline<IOException>(
        [&] { readFileContent(File(missing)); },
        "IOException: Could not read " + missing + ": No such file or directory"));
    const std::string notGzip = dir.write("S_0002.pdb.gz", "ATOM\n");
    EXPECT_TRUE(test::throwsWithHeadline<IOException>(
        [&] { readFileContent(File(notGzip)); },
        "IOException: Cannot read " + notGzip + ": not a valid gzip file (no gzip header)"));
    const std::string empty = dir.write("S_0003.pdb.gz", "");
    EXPECT_TRUE(test::throwsWithHeadline<IOException>(
        [&] { readFileContent(File(empty)); },
        "IOException: Cannot read " + empty + ": not a valid gzip file (the file is empty)"));
}

}  // namespace
}  // namespace vexa
