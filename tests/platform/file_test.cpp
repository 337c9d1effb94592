/*
 * Runs a Win32-style file API against a real host folder that stands for drive D:, and checks
 * return values, last-error codes and what ends up on disk. The fixture maps the folder through an
 * environment variable around each test. Most tests lay out files directly on the host, call the
 * API with Windows paths, and then compare the result with the host's own view. GetLastError is
 * read straight after the call it belongs to, since a later call may change it. The last tests
 * cover host names Windows cannot express, which travel through aliases and must lead back to the
 * same file.
 */
#include "platform/kernel/drives.h"
#include "platform/kernel/file.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/module.h"
#include "platform/kernel/profile.h"
#include "platform/platform.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <algorithm>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace win;
namespace fsys = std::filesystem;

namespace {

class FileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root = test_support::temp_dir("file-d");
        // The variable has to be set before drives_reset, so that no drive lookup after the reset
        // can see an older folder.
        setenv("QUILLORA_DRIVE_D", root.c_str(), 1);
        drives_reset();
    }
    void TearDown() override {
        unsetenv("QUILLORA_DRIVE_D");
        // Resetting after the variable is gone keeps this test's mapping from outliving it.
        drives_reset();
    }
    // Writes on the host side without going through the API under test, so the spelling of rel is
    // the on-disk spelling. Missing parent folders are made and an existing file is overwritten.
    // The stream is a temporary, so the file is closed and complete when the statement ends.
    void put(const std::string& rel, const std::string& text) {
        fsys::create_directories(fsys::path(root + "/" + rel).parent_path());
        std::ofstream(root + "/" + rel, std::ios::binary) << text;
    }
    std::string root;
};

// Uses OPEN_EXISTING, so it never creates a file. The default share mode lets others read but not
// write, which the sharing tests depend on. The caller closes the handle.
HANDLE open_for(const char* name, DWORD access, DWORD share = FILE_SHARE_READ) {
    return CreateFileA(name, access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

} // namespace

TEST_F(FileTest, PathsMapOntoDrivesIgnoringCase) {
    put("Course/Media/Intro.TXT", "hello");
    struct Case {
        const char* path;
        unsigned error;
        bool exists;
        const char* windows;
    };
    // Dots are resolved as text: in the third row the folder x does not exist, yet "x\.." simply
    // drops out. ".." at the root stays at the root, doubled separators collapse and a trailing
    // one is kept. Parts found on disk take the disk spelling, missing parts keep the given one.
    // Code 3 is path not found, 123 is an invalid name.
    const Case cases[] = {
        {"D:\\Course\\Media\\Intro.TXT", 0, true, "D:\\Course\\Media\\Intro.TXT"},
        {"d:/course/MEDIA/intro.txt", 0, true, "D:\\Course\\Media\\Intro.TXT"},
        {"D:\\course\\x\\..\\media\\.\\INTRO.txt", 0, true, "D:\\Course\\Media\\Intro.TXT"},
        {"D:\\..\\..\\Course", 0, true, "D:\\Course"},
        {"D:\\\\Course//Media\\", 0, true, "D:\\Course\\Media\\"},
        {"D:\\Course\\missing.txt", 0, false, "D:\\Course\\missing.txt"},
        {"D:\\nofolder\\intro.txt", 0, false, "D:\\nofolder\\intro.txt"},
        {"Q:\\anything", 3, false, ""},
        {"D:\\bad|name", 123, false, ""},
        {"\\\\server\\share\\file", 3, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ResolvedPath r;
        EXPECT_EQ(resolve_path(c.path, &r), c.error);
        // For a refused path the row's other columns are only fillers, so nothing more is
        // compared.
        if (c.error) continue;
        EXPECT_EQ(r.exists, c.exists);
        EXPECT_EQ(r.windows, c.windows);
    }
    ResolvedPath r;
    ASSERT_EQ(resolve_path("D:\\COURSE\\media\\intro.txt", &r), 0u);
    EXPECT_EQ(r.posix, root + "/Course/Media/Intro.TXT");
    // Both this path and the next one are missing; parent_exists is what tells a missing folder
    // from a missing file.
    ASSERT_EQ(resolve_path("D:\\nofolder\\intro.txt", &r), 0u);
    EXPECT_FALSE(r.parent_exists);
    ASSERT_EQ(resolve_path("D:\\Course\\missing.txt", &r), 0u);
    EXPECT_TRUE(r.parent_exists);
}

TEST_F(FileTest, NamesThatDoNotFitAreRefused) {
    // One component of 256 characters is one over the limit of 255, while the whole path stays
    // within MAX_PATH.
    std::string long_component = "D:\\" + std::string(256, 'a');
    ResolvedPath r;
    EXPECT_EQ(resolve_path(long_component, &r), ERROR_FILENAME_EXCED_RANGE);
    // Each round adds 9 characters to the initial 2, so the loop stops at 272, above MAX_PATH
    // (260). The components have only 8 characters each, which leaves the total length as the only
    // reason to refuse.
    std::string long_path = "D:";
    while (long_path.size() < 270) long_path += "\\abcdefgh";
    EXPECT_EQ(resolve_path(long_path, &r), ERROR_FILENAME_EXCED_RANGE);
    EXPECT_EQ(CreateFileA(long_component.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
}

TEST_F(FileTest, Windows1252NamesBecomeUtf8OnDisk) {
    // Byte E9 is é in Windows-1252; on disk it must become the UTF-8 pair C3 A9.
    HANDLE h = CreateFileA("D:\\Caf\xe9.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    EXPECT_TRUE(fsys::exists(root + "/Caf\xc3\xa9.txt"));
    // The upper-case form of é finds it too.
    EXPECT_NE(GetFileAttributesA("D:\\CAF\xc9.TXT"), INVALID_FILE_ATTRIBUTES);
}

TEST_F(FileTest, RelativePathsUseTheCurrentFolderOfEachDrive) {
    put("a/b/f.txt", "x");
    // The folder is given as "A" but exists as "a"; the current folder is reported in the disk
    // spelling.
    ASSERT_TRUE(SetCurrentDirectoryA("D:\\A\\b"));
    char buf[MAX_PATH];
    ASSERT_GT(GetCurrentDirectoryA(sizeof buf, buf), 0u);
    EXPECT_STREQ(buf, "D:\\a\\b");
    LPSTR part = nullptr;
    // From D:\a\b the path steps up to D:\a and down into c. Folder c does not exist, so this
    // works on the text alone. The last argument receives a pointer into buf at the final
    // component.
    GetFullPathNameA("..\\c\\g.txt", sizeof buf, buf, &part);
    EXPECT_STREQ(buf, "D:\\a\\c\\g.txt");
    ASSERT_NE(part, nullptr);
    EXPECT_STREQ(part, "g.txt");
    // A leading backslash keeps the current drive but drops its current folder.
    GetFullPathNameA("\\top.txt", sizeof buf, buf, nullptr);
    EXPECT_STREQ(buf, "D:\\top.txt");
    // A drive letter without a backslash continues from that drive's current folder.
    GetFullPathNameA("D:f.txt", sizeof buf, buf, nullptr);
    EXPECT_STREQ(buf, "D:\\a\\b\\f.txt");
    EXPECT_NE(GetFileAttributesA("F.TXT"), INVALID_FILE_ATTRIBUTES);
    // The path exists but is a file, so it cannot become the current folder.
    EXPECT_FALSE(SetCurrentDirectoryA("D:\\a\\b\\f.txt"));
    EXPECT_FALSE(SetCurrentDirectoryA("D:\\nowhere"));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // "D:\x" needs 4 characters and a terminator. With room for 3, the call returns the needed
    // size, 5, instead of the length written.
    EXPECT_EQ(GetFullPathNameA("D:\\x", 3, buf, nullptr), 5u);
}

TEST(ErrorCodes, PosixErrorsMapToTheWindowsCodes) {
    struct Case {
        int err;
        DWORD code;
    };
    // EACCES and EPERM share code 5. EWOULDBLOCK gives 32, the sharing violation, so a lock that
    // cannot be had at once reads as a sharing conflict. EEXIST gives 80 (ERROR_FILE_EXISTS), not
    // the ERROR_ALREADY_EXISTS that CreateDirectoryA and MoveFileA are expected to report further
    // down.
    const Case cases[] = {{0, 0},       {ENOENT, 2},  {ENOTDIR, 3}, {EACCES, 5},   {EPERM, 5},
                          {EROFS, 19},  {EEXIST, 80}, {ENOSPC, 112}, {ENOTEMPTY, 145}, {ENAMETOOLONG, 206},
                          {EWOULDBLOCK, 32}, {EMFILE, 4}, {ENOMEM, 8}};
    for (const Case& c : cases) EXPECT_EQ(error_from_errno(c.err), c.code) << c.err;
}

TEST_F(FileTest, MissingFilesAndFoldersGiveTheirCodes) {
    put("dir/x.txt", "");
    struct Case {
        const char* path;
        DWORD code;
    };
    // If only the last component is missing, the code is file not found. A missing folder, or a
    // file used as a folder as in the third row, gives path not found.
    const Case cases[] = {{"D:\\dir\\nothing.txt", ERROR_FILE_NOT_FOUND},
                          {"D:\\nodir\\x.txt", ERROR_PATH_NOT_FOUND},
                          {"D:\\dir\\x.txt\\y", ERROR_PATH_NOT_FOUND}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(open_for(c.path, GENERIC_READ), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), c.code);
        EXPECT_EQ(GetFileAttributesA(c.path), INVALID_FILE_ATTRIBUTES);
        EXPECT_EQ(GetLastError(), c.code);
    }
    // The folder exists, so opening it like a file is reported as access denied and not as
    // missing.
    EXPECT_EQ(open_for("D:\\dir", GENERIC_READ), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST_F(FileTest, ReadWriteSeekAndSize) {
    HANDLE h = CreateFileA("D:\\data.bin", GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // CREATE_ALWAYS reports through the last error even on success: 0 for a new file here,
    // ERROR_ALREADY_EXISTS when the same call replaces a file further down.
    EXPECT_EQ(GetLastError(), 0u);
    DWORD done = 0;
    ASSERT_TRUE(WriteFile(h, "abcdefgh", 8, &done, nullptr));
    EXPECT_EQ(done, 8u);
    EXPECT_EQ(GetFileSize(h, nullptr), 8u);
    // The end is at 8, so -3 lands on 5 and the next read gets 3 bytes, "fgh", although 16 were
    // asked for.
    EXPECT_EQ(SetFilePointer(h, -3, nullptr, FILE_END), 5u);
    char buf[16] = {};
    ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &done, nullptr));
    EXPECT_EQ(done, 3u);
    EXPECT_STREQ(buf, "fgh");
    // Reading at the end of the file succeeds with a count of 0; callers must recognise the end by
    // the count, not by a failure.
    ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &done, nullptr));
    EXPECT_EQ(done, 0u);
    // The position is 8, so -10 would lead to -2. The seek is refused.
    EXPECT_EQ(SetFilePointer(h, -10, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
    EXPECT_EQ(SetFilePointer(h, 2, nullptr, FILE_BEGIN), 2u);
    // The file is cut at the current position, which the seek above set to 2.
    ASSERT_TRUE(SetEndOfFile(h));
    EXPECT_EQ(GetFileSize(h, nullptr), 2u);
    EXPECT_TRUE(FlushFileBuffers(h));
    // A whole second leaves no fraction to be rounded away, so both halves can be compared
    // exactly.
    FILETIME t = filetime_from_unix(1000000000, 0);
    ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &t));
    FILETIME back{};
    ASSERT_TRUE(GetFileTime(h, nullptr, nullptr, &back));
    EXPECT_EQ(back.dwLowDateTime, t.dwLowDateTime);
    EXPECT_EQ(back.dwHighDateTime, t.dwHighDateTime);
    ASSERT_TRUE(CloseHandle(h));
    // A handle value that was already closed must be recognised as invalid, both by a second close
    // and by a read.
    EXPECT_FALSE(CloseHandle(h));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(ReadFile(h, buf, 1, &done, nullptr));

    // The other spelling must find and empty data.bin, not create a second file beside it; the
    // last check of this test looks for such a file on the host.
    HANDLE again = CreateFileA("D:\\DATA.BIN", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(again, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(GetFileSize(again, nullptr), 0u);
    // This handle was opened for writing only, so reading through it is denied.
    EXPECT_FALSE(ReadFile(again, buf, 1, &done, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    CloseHandle(again);
    EXPECT_EQ(CreateFileA("D:\\data.bin", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    EXPECT_FALSE(fsys::exists(root + "/DATA.BIN"));
}

TEST_F(FileTest, SharingModesHoldInOneProcess) {
    put("shared.txt", "text");
    // This handle reads and writes but shares only reading, so another writer conflicts with its
    // share mode.
    HANDLE writer = open_for("D:\\shared.txt", GENERIC_READ | GENERIC_WRITE);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    EXPECT_EQ(open_for("D:\\SHARED.TXT", GENERIC_WRITE), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    // The writer would allow a reader. The refusal comes from the other side: the new opening
    // shares only reading, which does not admit the writer that is already there.
    EXPECT_EQ(open_for("D:\\shared.txt", GENERIC_READ), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    // Deleting needs every open handle to share deletion, and the writer does not.
    EXPECT_FALSE(DeleteFileA("D:\\shared.txt"));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    CloseHandle(writer);

    HANDLE r1 = open_for("D:\\shared.txt", GENERIC_READ);
    HANDLE r2 = open_for("D:\\shared.txt", GENERIC_READ);
    EXPECT_NE(r1, INVALID_HANDLE_VALUE);
    EXPECT_NE(r2, INVALID_HANDLE_VALUE);
    // The new opening would share everything needed, but r1 and r2 share only reading, so their
    // share mode rules the writer out.
    EXPECT_EQ(open_for("D:\\shared.txt", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    CloseHandle(r1);
    CloseHandle(r2);
    // Succeeds only if closing released the share modes and the refused openings left none behind.
    HANDLE w = open_for("D:\\shared.txt", GENERIC_WRITE);
    EXPECT_NE(w, INVALID_HANDLE_VALUE);
    CloseHandle(w);
}

TEST_F(FileTest, ASecondWriterInAnotherProcessIsRefused) {
    put("records.dat", "1234");
    // Two pipes keep the processes in step: to_parent carries the child's result once it has
    // opened the file, and to_child holds the child, with its handle open, until the parent has
    // made its attempt.
    int to_parent[2], to_child[2];
    ASSERT_EQ(pipe(to_parent), 0);
    ASSERT_EQ(pipe(to_child), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        HANDLE h = open_for("D:\\records.dat", GENERIC_READ | GENERIC_WRITE);
        char ok = h != INVALID_HANDLE_VALUE ? 'y' : 'n';
        (void)!write(to_parent[1], &ok, 1);
        char go;
        (void)!read(to_child[0], &go, 1);
        // Leaves without running the rest of the test or TearDown in the child. The handle is not
        // closed explicitly, so its lock has to go with the process.
        _exit(0);
    }
    char ok = 0;
    // Blocks until the child has tried to open the file; without this the parent could get there
    // first.
    ASSERT_EQ(read(to_parent[0], &ok, 1), 1);
    ASSERT_EQ(ok, 'y');
    EXPECT_EQ(open_for("D:\\Records.dat", GENERIC_READ | GENERIC_WRITE), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    char go = 'g';
    ASSERT_EQ(write(to_child[1], &go, 1), 1);
    int status = 0;
    // The child must have ended before the file is opened again, otherwise its lock could still be
    // held.
    waitpid(pid, &status, 0);
    // The lock went with the other process.
    HANDLE h = open_for("D:\\records.dat", GENERIC_READ | GENERIC_WRITE);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    for (int fd : {to_parent[0], to_parent[1], to_child[0], to_child[1]}) close(fd);
}

TEST_F(FileTest, ListingsFollowTheWildcardRules) {
    for (const char* n : {"a.txt", "B.TXT", "readme", "data.tar.gz", "x1.qpp", "x22.qpp"}) put(std::string("l/") + n, "");
    fsys::create_directories(root + "/l/Sub");
    struct Case {
        const char* pattern;
        std::set<std::string> names;
    };
    // "*.*" also matches names without a dot, and "*." matches only those. "readme.*" accepts a
    // name with no extension at all. "?" stands for one character here, so "x?.QPP" finds x1.qpp
    // but not x22.qpp. Case is ignored, and a pattern without wildcards returns the disk spelling.
    const Case cases[] = {
        {"D:\\l\\*.*", {".", "..", "a.txt", "B.TXT", "readme", "data.tar.gz", "x1.qpp", "x22.qpp", "Sub"}},
        {"D:\\l\\*", {".", "..", "a.txt", "B.TXT", "readme", "data.tar.gz", "x1.qpp", "x22.qpp", "Sub"}},
        {"D:\\l\\*.txt", {"a.txt", "B.TXT"}},
        {"D:\\L\\x?.QPP", {"x1.qpp"}},
        {"D:\\l\\x*.qpp", {"x1.qpp", "x22.qpp"}},
        {"D:\\l\\*.", {"readme", "Sub"}},
        {"D:\\l\\readme.*", {"readme"}},
        {"D:\\l\\*.gz", {"data.tar.gz"}},
        {"D:\\l\\sub", {"Sub"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        WIN32_FIND_DATAA fd;
        HANDLE h = FindFirstFileA(c.pattern, &fd);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        // A set is compared, so the order of the listing is left open.
        std::set<std::string> seen;
        // FindFirstFileA has already filled in the first entry, so it is used before the next one
        // is fetched.
        do {
            seen.insert(fd.cFileName);
            if (std::string(fd.cFileName) == "Sub") {
                EXPECT_TRUE(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
            }
        } while (FindNextFileA(h, &fd));
        // Tells the normal end of a listing from a failure; it has to be read before FindClose.
        EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
        EXPECT_TRUE(FindClose(h));
        EXPECT_EQ(seen, c.names);
    }
    WIN32_FIND_DATAA fd;
    // No match in an existing folder is file not found; a missing folder is path not found.
    EXPECT_EQ(FindFirstFileA("D:\\l\\*.none", &fd), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(FindFirstFileA("D:\\nowhere\\*.*", &fd), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    // A drive root has no parent, so its listing must not start with the "." entry that subfolders
    // show.
    HANDLE h = FindFirstFileA("D:\\*.*", &fd);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_STRNE(fd.cFileName, ".");
    FindClose(h);
}

// A listing of names only says what the full one says of the names and which entries are
// folders, also of links, which only the host can tell about, and leaves out what it
// was not asked for.
TEST_F(FileTest, ANamesOnlyListingAgreesWithTheFullOneOnNamesAndFolders) {
    put("n/plain.txt", "12345");
    put("n/.hidden", "");
    // The bytes C3 A7 are ç, which Windows-1252 can express; D0 B6 on the next line is ж, which it
    // cannot, so that name is listed by an alias.
    put("n/le\xC3\xA7on.qpp", "");
    put("n/\xD0\xB6.qpp", "");
    fsys::create_directories(root + "/n/Sub");
    // The four links cover a folder, a file, a target that does not exist and a link that points
    // to itself.
    fsys::create_directory_symlink(root + "/n/Sub", root + "/n/to-folder");
    fsys::create_symlink(root + "/n/plain.txt", root + "/n/to-file");
    fsys::create_symlink(root + "/n/nowhere", root + "/n/dangling");
    fsys::create_symlink(root + "/n/loop", root + "/n/loop");
    struct Entry {
        std::string name;
        DWORD attributes;
        bool operator==(const Entry&) const = default;
    };
    // Takes the listing function as a parameter, so both kinds run through the same loop. Raw
    // records are appended to data in step with the entries, so one index fits both. The result is
    // empty if nothing could be listed.
    auto list = [](HANDLE (*first)(LPCSTR, WIN32_FIND_DATAA*), const char* pattern, std::vector<WIN32_FIND_DATAA>* data) {
        std::vector<Entry> entries;
        WIN32_FIND_DATAA fd;
        HANDLE h = first(pattern, &fd);
        if (h == INVALID_HANDLE_VALUE) return entries;
        do {
            // Only the folder and hidden bits are compared; any other attribute may differ between
            // the two listings.
            entries.push_back({fd.cFileName, fd.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN)});
            data->push_back(fd);
        } while (FindNextFileA(h, &fd));
        FindClose(h);
        return entries;
    };
    for (const char* pattern : {"D:\\n\\*.*", "D:\\n\\*.qpp", "D:\\n\\to-*", "D:\\n\\plain.txt", "D:\\n\\LOOP"}) {
        SCOPED_TRACE(pattern);
        std::vector<WIN32_FIND_DATAA> full_data, names_data;
        const std::vector<Entry> full = list(FindFirstFileA, pattern, &full_data);
        const std::vector<Entry> names = list(FindFirstFileNamesA, pattern, &names_data);
        // Without this, two failed listings would count as agreeing.
        ASSERT_FALSE(full.empty());
        // Vectors are compared, so the order has to agree as well.
        EXPECT_EQ(names, full);
        for (const WIN32_FIND_DATAA& fd : names_data) {
            // The record in list starts uninitialised, so these zeros have to be written by the
            // listing itself.
            EXPECT_EQ(fd.nFileSizeLow, 0u) << fd.cFileName;
            EXPECT_EQ(fd.ftLastWriteTime.dwLowDateTime | fd.ftLastWriteTime.dwHighDateTime, 0u) << fd.cFileName;
        }
        // Both sizes bound the loop because the comparison above does not end the test when the
        // lengths differ.
        for (size_t k = 0; k < full.size() && k < names_data.size(); ++k)
            EXPECT_STREQ(names_data[k].cAlternateFileName, full_data[k].cAlternateFileName) << full[k].name;
    }
    std::vector<WIN32_FIND_DATAA> data;
    const std::vector<Entry> all = list(FindFirstFileNamesA, "D:\\n\\*.*", &data);
    auto attributes_of = [&](const std::string& name) -> DWORD {
        for (const Entry& e : all)
            if (e.name == name) return e.attributes;
        // Stands for a name that was not listed. It cannot be mistaken for a listed entry, whose
        // attributes were masked down to two bits.
        return INVALID_FILE_ATTRIBUTES;
    };
    EXPECT_EQ(attributes_of("to-folder"), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(attributes_of("to-file"), 0u);
    EXPECT_EQ(attributes_of(".hidden"), FILE_ATTRIBUTE_HIDDEN);
    // A link to a missing target is left out of the listing, whereas the link to itself is listed
    // as something that is not a folder.
    EXPECT_EQ(attributes_of("dangling"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(attributes_of("loop"), 0u);
}

TEST_F(FileTest, FoldersRenamesAndDeletion) {
    EXPECT_TRUE(CreateDirectoryA("D:\\New", nullptr));
    EXPECT_FALSE(CreateDirectoryA("D:\\new", nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_FALSE(CreateDirectoryA("D:\\a\\b", nullptr));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    put("New/f.txt", "1");
    put("g.txt", "2");
    EXPECT_FALSE(RemoveDirectoryA("D:\\new"));
    EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
    // The target exists under another spelling, so the move is refused and g.txt stays for the
    // next one.
    EXPECT_FALSE(MoveFileA("D:\\g.txt", "D:\\NEW\\F.TXT"));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_TRUE(MoveFileA("D:\\g.txt", "D:\\new\\h.txt"));
    EXPECT_TRUE(fsys::exists(root + "/New/h.txt"));
    // Source and target differ only in case and therefore name the same file. This must work as a
    // rename and not fail because the target exists.
    EXPECT_TRUE(MoveFileA("D:\\new\\h.txt", "D:\\new\\H.txt"));
    EXPECT_TRUE(fsys::exists(root + "/New/H.txt"));
    // DeleteFileA refuses folders; these need RemoveDirectoryA, and only once they are empty.
    EXPECT_FALSE(DeleteFileA("D:\\new"));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(DeleteFileA("D:\\new\\f.TXT"));
    EXPECT_TRUE(DeleteFileA("D:\\new\\h.txt"));
    EXPECT_FALSE(DeleteFileA("D:\\new\\h.txt"));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(RemoveDirectoryA("D:\\NEW"));
    EXPECT_EQ(GetFileAttributesA("D:\\new"), INVALID_FILE_ATTRIBUTES);
}

TEST_F(FileTest, DrivesVolumesAndTemporaryNames) {
    EXPECT_EQ(GetDriveTypeA("D:\\"), DRIVE_FIXED);
    EXPECT_EQ(GetDriveTypeA("Q:\\"), DRIVE_NO_ROOT_DIR);
    DWORD spc = 0, bps = 0, free_clusters = 0, total = 0;
    EXPECT_TRUE(GetDiskFreeSpaceA("D:\\", &spc, &bps, &free_clusters, &total));
    EXPECT_GT(spc * bps, 0u);
    EXPECT_FALSE(GetDiskFreeSpaceA("Q:\\", &spc, &bps, &free_clusters, &total));
    DWORD max_len = 0;
    EXPECT_TRUE(GetVolumeInformationA("D:\\", nullptr, 0, nullptr, &max_len, nullptr, nullptr, 0));
    // Agrees with the limit that refuses a component of 256 characters.
    EXPECT_EQ(max_len, 255u);
    char name[MAX_PATH];
    // A number other than zero is used as given and no file is made. The prefix is cut to three
    // letters and the number written as four hex digits: "untitled" and 0x12 give unt0012.TMP.
    EXPECT_EQ(GetTempFileNameA("D:\\", "untitled", 0x12, name), 0x12u);
    EXPECT_STREQ(name, "D:\\unt0012.TMP");
    EXPECT_EQ(GetFileAttributesA(name), INVALID_FILE_ATTRIBUTES);
    // With zero the call picks the number itself and creates the file, so the name is taken from
    // then on.
    UINT n = GetTempFileNameA("D:", "tmp", 0, name);
    EXPECT_NE(n, 0u);
    EXPECT_NE(GetFileAttributesA(name), INVALID_FILE_ATTRIBUTES);
    HANDLE h = CreateFileA("D:\\gone.tmp", GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    EXPECT_FALSE(fsys::exists(root + "/gone.tmp"));
    HANDLE e = nullptr;
    EXPECT_EQ(WNetOpenEnumA(RESOURCE_CONNECTED, RESOURCETYPE_DISK, 0, nullptr, &e), ERROR_SUCCESS);
    // A count of 0xFFFFFFFF asks for as many entries as fit. No drive is connected, so the first
    // call already reports the end and sets the count to 0.
    DWORD count = 0xFFFFFFFF, size = 16;
    char buf[16];
    EXPECT_EQ(WNetEnumResourceA(e, &count, buf, &size), ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(WNetCloseEnum(e), ERROR_SUCCESS);
}

TEST_F(FileTest, ShortAndLongNamesTakeTheOnDiskSpelling) {
    put("Long Folder/Some File.txt", "");
    char buf[MAX_PATH];
    // No 8.3 name is made up: the short form is the full path in its disk spelling, the same as
    // the long form.
    ASSERT_GT(GetShortPathNameA("d:\\long folder\\SOME FILE.TXT", buf, sizeof buf), 0u);
    EXPECT_STREQ(buf, "D:\\Long Folder\\Some File.txt");
    ASSERT_GT(GetLongPathNameA("D:\\LONG FOLDER", buf, sizeof buf), 0u);
    EXPECT_STREQ(buf, "D:\\Long Folder");
    EXPECT_EQ(GetShortPathNameA("D:\\none", buf, sizeof buf), 0u);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(FileTest, OnlyRegularFilesOpenByNameAndNoneOfTheOthersWaits) {
    // Nothing writes the pipe: opening it to read would wait for ever, as would opening it
    // to write without a reader.
    ASSERT_EQ(mkfifo((root + "/pipe.ini").c_str(), 0600), 0);
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socket_path = root + "/socket.ini";
    // sun_path is a fixed array, and strcpy below needs room for the path and its terminator.
    ASSERT_LT(socket_path.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socket_path.c_str());
    // Binding is what creates the socket's entry in the folder.
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    struct Opening {
        DWORD access;
        DWORD disposition;
    };
    // Includes the dispositions that would create or empty a file, since they too must be refused
    // before anything is changed.
    const Opening openings[] = {{GENERIC_READ, OPEN_EXISTING},
                                {GENERIC_WRITE, OPEN_EXISTING},
                                {GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS},
                                {GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS},
                                {GENERIC_WRITE, TRUNCATE_EXISTING}};
    for (const char* name : {"D:\\pipe.ini", "D:\\socket.ini", "Z:\\dev\\null", "Z:\\dev\\zero"}) {
        SCOPED_TRACE(name);
        for (const Opening& o : openings) {
            EXPECT_EQ(CreateFileA(name, o.access, FILE_SHARE_READ, nullptr, o.disposition, FILE_ATTRIBUTE_NORMAL, nullptr),
                      INVALID_HANDLE_VALUE)
                << o.access << " " << o.disposition;
            EXPECT_EQ(GetLastError(), ERROR_OPEN_FAILED);
        }
        // Settings, and libraries of outside code, by the same rule.
        char value[16] = "";
        // A settings file that cannot be opened acts as if the key were absent: the default "none"
        // is copied and its length, 4, returned.
        EXPECT_EQ(GetPrivateProfileStringA("Options", "Key", "none", value, sizeof value, name), 4u);
        EXPECT_STREQ(value, "none");
        EXPECT_EQ(LoadLibraryA(name), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_BAD_EXE_FORMAT);
    }
    // The pipe and the socket are still there, untouched.
    EXPECT_TRUE(fsys::is_fifo(root + "/pipe.ini"));
    EXPECT_TRUE(fsys::is_socket(socket_path));
    // Writing settings must fail as well, and must not put a regular file in the pipe's place.
    EXPECT_FALSE(WritePrivateProfileStringA("Options", "Key", "value", "D:\\pipe.ini"));
    EXPECT_EQ(GetLastError(), ERROR_OPEN_FAILED);
    EXPECT_TRUE(fsys::is_fifo(root + "/pipe.ini"));
    close(listener);
}

// Host names that Windows cannot say: their aliases lead back to the same files, the
// listings show them, and host paths become Windows paths and back.
namespace {

// The text of a file, or its error code in angle brackets.
std::string read_text(const std::string& windows) {
    HANDLE h = CreateFileA(windows.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    // A missing file, for example, reads as "<2>", so a failed comparison shows the reason.
    if (h == INVALID_HANDLE_VALUE) return "<" + std::to_string(GetLastError()) + ">";
    // At most 255 bytes are read. The longest text used with it is a name of 204 bytes.
    char buffer[256] = {};
    DWORD done = 0;
    ReadFile(h, buffer, sizeof buffer - 1, &done, nullptr);
    CloseHandle(h);
    return std::string(buffer, done);
}

// Names in the order the listing gives them, including "." and ".." where the pattern matches
// those. A failed search gives an empty vector.
std::vector<std::string> listed_names(const std::string& pattern) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA(pattern.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return names;
    do names.push_back(data.cFileName);
    while (FindNextFileA(find, &data));
    FindClose(find);
    return names;
}

} // namespace

TEST_F(FileTest, EveryHostNameHasAWindowsPathThatLeadsBackToIt) {
    // Mixes a name Windows-1252 can say with scripts it lacks, characters Windows reserves, a
    // control character and a long name. Some differ only in characters that need an alias, so
    // their aliases could collide.
    const std::vector<std::string> names = {
        "leçon.qpp", "ж.qpp", "日本語 курс", "\xF0\x9F\x8E\x93.qpp", "Lesson 1: Intro.qpp", "back\\slash.qpp",
        "what?.qpp", "a*b<c>|d\"e", "ж", "жж.qpp", "x\x01y.txt", std::string(200, 'l') + ".qpp",
    };
    // Each file holds its own name, so reading through any path shows which file was really
    // reached.
    for (const std::string& n : names) put("folder/" + n, n);
    std::vector<std::string> paths;
    // All paths are taken before any is used, so an alias must stay valid while the others are
    // handed out.
    for (const std::string& n : names) paths.push_back(windows_path_of_host(root + "/folder/" + n));
    windows_path_of_host(root);
    for (size_t k = 0; k < names.size(); ++k) {
        const std::string& n = names[k];
        const std::string& windows = paths[k];
        SCOPED_TRACE(n);
        ASSERT_EQ(windows.rfind("D:\\folder\\", 0), 0u) << windows;
        // "D:\folder\" has 10 characters; what follows is the name as Windows sees it.
        const std::string said = windows.substr(10);
        // What Windows can say stays as it is; the rest is an alias without a character
        // a Windows name refuses.
        if (host_name_sayable(n)) EXPECT_EQ(said, ansi_from_utf8(n));
        else EXPECT_EQ(said.find_first_of("\\/:*?\"<>|"), std::string::npos) << said;
        EXPECT_EQ(read_text(windows), n);
        EXPECT_EQ(host_path_of(windows), root + "/folder/" + n);
        // The alias is found ignoring case, and the listing shows the same name.
        std::string lower = windows;
        // tolower is undefined for negative values, and bytes such as E7 (ç) are negative where
        // char is signed.
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(read_text(lower), n);
        const std::vector<std::string> listed = listed_names("D:\\folder\\" + said);
        EXPECT_EQ(listed, std::vector<std::string>{said});
        ResolvedPath r;
        ASSERT_EQ(resolve_path(windows, &r), 0u);
        EXPECT_TRUE(r.exists);
        EXPECT_EQ(r.windows, windows);
    }
    // Every entry is listed once, each by a name of its own.
    std::vector<std::string> all = listed_names("D:\\folder\\*");
    // The two extra entries are "." and "..".
    ASSERT_EQ(all.size(), names.size() + 2);
    std::sort(all.begin(), all.end());
    // Sorting brings equal names together, so finding no equal neighbours proves that none is
    // repeated.
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
}

TEST_F(FileTest, AliasesOfNamesThatShareTheirFirstAliasDiffer) {
    // A name of the folder that looks like the alias another name would take keeps its
    // own name; the other takes the next number.
    put("f/ж.qpp", "cyrillic");
    const std::string alias = host_name_alias(root + "/f", "ж.qpp");
    // The number stands before the extension, and the first alias takes number 1.
    ASSERT_NE(alias.find("~1."), std::string::npos) << alias;
    put("f/" + alias, "plain");
    // The first alias is now the real name of another file, so asking again must give a different
    // one. A real name wins over an alias.
    const std::string next = host_name_alias(root + "/f", "ж.qpp");
    EXPECT_NE(next, alias);
    EXPECT_EQ(read_text("D:\\f\\" + alias), "plain");
    EXPECT_EQ(read_text("D:\\f\\" + next), "cyrillic");
}

TEST_F(FileTest, APathTooLongForWindowsSaysItsLongestFoldersByTheirAliases) {
    // Written out, the path would be 3 + 120 + 1 + 10 + 1 + 120 + 1 + 9 = 265 characters, over
    // MAX_PATH (260).
    const std::string deep = std::string(120, 'a') + "/" + std::string(10, 'b') + "/" + std::string(120, 'c');
    put(deep + "/piece.qpp", "deep");
    const std::string windows = windows_path_of_host(root + "/" + deep + "/piece.qpp");
    EXPECT_LT(windows.size(), static_cast<size_t>(MAX_PATH)) << windows;
    // Replacing long folder names saves enough, so the folder of 10 characters keeps its own name.
    EXPECT_NE(windows.find("\\" + std::string(10, 'b') + "\\"), std::string::npos) << windows;
    EXPECT_EQ(read_text(windows), "deep");
    EXPECT_EQ(host_path_of(windows), root + "/" + deep + "/piece.qpp");
}

TEST_F(FileTest, RelativeHostPathsAreTakenInTheWorkingFolder) {
    put("日本語/plain.qpp", "plain");
    // The working folder belongs to the whole process, so it is remembered here and restored
    // before any result is checked.
    const std::string was = fsys::current_path().string();
    ASSERT_EQ(chdir((root + "/日本語").c_str()), 0);
    const std::string windows = windows_path_of_host("plain.qpp");
    // This file does not exist, yet its Windows path must still lead back to the name that was
    // given.
    const std::string missing = windows_path_of_host("ничего.qpp");
    ASSERT_EQ(chdir(was.c_str()), 0);
    EXPECT_EQ(read_text(windows), "plain");
    // A name that is not there is named as it was given.
    EXPECT_EQ(host_path_of(missing), root + "/日本語/ничего.qpp");
}

// A file named to be removed if it is left empty: a forced end removes it while it is an
// empty regular file, keeps it once it holds bytes, and leaves alone a file forgotten or
// replaced by another name.
TEST_F(FileTest, AForcedEndRemovesTheNamedFileOnlyWhileItIsEmpty) {
    struct Case {
        const char* content;  // nullptr: no file is made
        bool forget;
        bool removed;
    };
    // In order: an empty file is removed, one with a byte is kept, a forgotten one is kept, and
    // with no file there is nothing to remove.
    const Case cases[] = {{"", false, true}, {"x", false, false}, {"", true, false}, {nullptr, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.content ? c.content : "(none)") + (c.forget ? " forgotten" : ""));
        const std::string path = root + "/Q3W/made.rec";
        // The rows share one folder, so what the row before left behind has to go first.
        fsys::remove(path);
        if (c.content) put("Q3W/made.rec", c.content);
        // This file is empty too but never named, so it shows that only the named file is touched.
        put("Q3W/other.rec", "");
        // Given in another spelling than on disk, so the name has to be resolved ignoring case.
        platform_remove_if_left_empty("D:\\q3w\\MADE.REC");
        if (c.forget) platform_remove_if_left_empty("");
        platform_forced_end_cleanup();
        // For "x" there is content and no removal, so the file must exist; in the row without
        // content nothing was made and it must not.
        EXPECT_EQ(fsys::exists(path), c.content && !c.removed);
        EXPECT_TRUE(fsys::exists(root + "/Q3W/other.rec"));
    }
    // A folder in the file's place is never removed.
    fsys::remove(root + "/Q3W/made.rec");
    // The folder is empty, so a plain remove would succeed on it; only a check for a regular file
    // keeps it.
    fsys::create_directories(root + "/Q3W/made.rec");
    platform_remove_if_left_empty("D:\\Q3W\\made.rec");
    platform_forced_end_cleanup();
    EXPECT_TRUE(fsys::is_directory(root + "/Q3W/made.rec"));
    // The name is held outside the fixture, so it is withdrawn here to keep it from reaching later
    // tests.
    platform_remove_if_left_empty("");
}
