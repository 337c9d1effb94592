/*
 * Exercises file access through specs and file references, on memory blocks as well as on a
 * temporary folder that acts as drive D:. The tests prepare or inspect files through the host file
 * system and call the functions with drive-letter paths, so both views must agree. Failures show
 * up as a return code or through fs_take_last_error, depending on the function. Specs obtained in
 * a test are freed by that test.
 */
#include "base/fs.h"
#include "base/fs_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace fsys = std::filesystem;

namespace {

class FsTest : public DriveTest {
  protected:
    FsTest() : DriveTest('D') {}
    // Takes a path relative to the drive root, with forward slashes, and makes the parent folders.
    // The temporary stream closes at the end of the statement, so the text is in the file on
    // return.
    void put(const std::string& rel, const std::string& text) {
        fsys::create_directories(fsys::path(root + "/" + rel).parent_path());
        std::ofstream(root + "/" + rel, std::ios::binary) << text;
    }
    // A missing file also gives an empty string, so this cannot tell missing from empty.
    std::string read(const std::string& rel) {
        std::ifstream in(root + "/" + rel, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The caller frees the returned spec.
    Fsp spec(const char* path) {
        Fsp s = nullptr;
        EXPECT_EQ(fsp_new_from_path(path, &s), 0);
        return s;
    }
};

} // namespace

TEST_F(FsTest, MemoryBasedFiles) {
    Fsp m = fsp_new_memory();
    // The spec has no memory set up yet, so opening fails with error 2.
    FileRef none = fs_open(m, FS_MODE_READ_WRITE);
    EXPECT_FALSE(fs_is_open(none));
    EXPECT_EQ(fs_take_last_error(), 2);
    fsp_memory_set(m, nullptr, 0, 4);
    ASSERT_EQ(fs_create_file(m), 0);
    FileRef a = fs_open(m, FS_MODE_READ_WRITE);
    FileRef b = fs_open(m, FS_MODE_READ_WRITE);
    ASSERT_TRUE(fs_is_open(a));
    EXPECT_EQ(a.key, FS_MEMORY_KEY);
    EXPECT_EQ(b.handle, a.handle + 1);
    // The last two arguments are origin and offset, with origin 0 for the start and 1 for the
    // current position. fs_seek takes them the other way round, offset first.
    EXPECT_EQ(fs_write(a, "hello world", 11, 0, 0), 11);
    EXPECT_EQ(fs_file_size(a), 11);
    EXPECT_EQ(fs_write(a, "J", 1, 0, 0), 1);
    EXPECT_EQ(fs_file_size(a), 11);
    char buf[32] = {};
    EXPECT_EQ(fs_read(a, buf, 32, 0, 0), 11);
    EXPECT_STREQ(buf, "Jello world");
    EXPECT_EQ(fs_read(a, buf, 4, 1, 0), 0);
    EXPECT_EQ(fs_seek(a, 11, 0), 11);
    // The end, 11, is a valid position but 12 is not. The failed seek leaves the position at 11,
    // which is why the step back by one below arrives at 10.
    EXPECT_EQ(fs_seek(a, 12, 0), -1);
    EXPECT_EQ(fs_take_last_error(), 160);
    EXPECT_EQ(fs_seek(a, -1, 1), 10);
    EXPECT_EQ(fs_seek(a, 0, 7), -1);
    EXPECT_EQ(fs_file_size(a), 11);
    // Returns 0 although the last good seek stopped at 10 of 11 bytes, so the calls in between do
    // not preserve the position. Seek again before a relative read.
    EXPECT_EQ(fs_read(a, buf, 4, 1, 0), 0);
    EXPECT_EQ(fs_set_size(a, 40), 40);
    // Growing to 40 fills with zeros, and a read of 32 bytes from offset 30 is cut to the 10 that
    // remain.
    EXPECT_EQ(fs_read(a, buf, 32, 0, 30), 10);
    EXPECT_EQ(std::string(buf, 10), std::string(10, '\0'));
    EXPECT_EQ(fs_flush(a), 0);
    EXPECT_EQ(fs_get_file_time(a, nullptr), 0);
    fs_close(a);
    fs_close(b);
    EXPECT_EQ(fs_read(a, buf, 1, 0, 0), -1);
    EXPECT_EQ(fs_take_last_error(), 2);
    MemHandle block;
    // The block is fetched and freed on its own, before the spec.
    fsp_memory_get(m, &block, nullptr, nullptr);
    mem_free(block);
    fsp_free(m);
}

TEST_F(FsTest, DiskFilesReadWriteAndFlush) {
    Fsp s = spec("D:\\data\\rec.dat");
    // Nothing has made the data folder, so creating the file has to make it too.
    ASSERT_EQ(fs_create_file(s), 0);
    FileRef f = fs_open(s, FS_MODE_READ_WRITE);
    ASSERT_TRUE(fs_is_open(f));
    EXPECT_EQ(fs_write(f, "abcdef", 6, 0, 0), 6);
    EXPECT_EQ(fs_flush(f), 0);
    EXPECT_EQ(fs_file_size(f), 6);
    char buf[8] = {};
    EXPECT_EQ(fs_read(f, buf, 3, 0, 2), 3);
    EXPECT_STREQ(buf, "cde");
    EXPECT_EQ(fs_set_size(f, 2), 2);
    uint64_t t = 0;
    EXPECT_EQ(fs_get_file_time(f, &t), 1);
    // File times count units of 100 ns, so this moves the time back one hour. The ULL suffix keeps
    // the product, 36000000000, from overflowing 32 bits.
    EXPECT_EQ(fs_set_file_time(f, t - 10000000ULL * 3600), 1);
    EXPECT_GT(fs_free_space_of_file(f), 0);
    fs_close(f);
    EXPECT_EQ(read("data/rec.dat"), "ab");
    EXPECT_EQ(fs_file_size_of(s), 2);
    // On a closed reference the flush returns its error code, 6, directly, unlike the functions
    // that return -1 and record the error.
    EXPECT_EQ(fs_flush(f), 6);
    FileRef gone = {12345, 0};
    EXPECT_EQ(fs_free_space_of_file(gone), -1);
    EXPECT_EQ(fs_take_last_error(), 160);
    fsp_free(s);
}

TEST_F(FsTest, ExclusiveCreateNeverTruncates) {
    put("records.rec", "precious");
    Fsp s = spec("D:\\RECORDS.REC");
    // The name differs from the stored one in case but reaches the same file, and code 80 reports
    // that it exists. fs_create_file further down does empty it.
    EXPECT_EQ(fs_create_new_file(s), 80);
    EXPECT_EQ(read("records.rec"), "precious");
    Fsp n = spec("D:\\new\\deeper\\fresh.rec");
    EXPECT_EQ(fs_create_new_file(n), 0);
    EXPECT_TRUE(fsys::exists(root + "/new/deeper/fresh.rec"));
    EXPECT_EQ(fs_create_file(s), 0);
    EXPECT_EQ(read("records.rec"), "");
    fsp_free(s);
    fsp_free(n);
}

TEST_F(FsTest, ASecondWriterIsRefused) {
    put("piece.qpp", "x");
    Fsp s = spec("D:\\piece.qpp");
    FileRef w = fs_open(s, FS_MODE_READ_WRITE);
    ASSERT_TRUE(fs_is_open(w));
    FileRef w2 = fs_open(s, FS_MODE_WRITE);
    EXPECT_FALSE(fs_is_open(w2));
    // Error 32 is the Windows sharing violation. Once the writer is closed, two readers can hold
    // the file together.
    EXPECT_EQ(fs_take_last_error(), 32);
    fs_close(w);
    FileRef r1 = fs_open(s, FS_MODE_READ_ONLY);
    FileRef r2 = fs_open(s, FS_MODE_READ);
    EXPECT_TRUE(fs_is_open(r1));
    EXPECT_TRUE(fs_is_open(r2));
    fs_close(r1);
    fs_close(r2);
    fsp_free(s);
}

TEST_F(FsTest, NamedFileOperations) {
    put("a/file.txt", "1");
    put("a/piece.QPP", "");
    put("a/noext", "");
    struct Case {
        const char* path;
        int type;
    };
    // The extension decides the type without regard to case. The drive root and a missing file
    // both give 0, so 0 alone does not prove that a file is missing.
    const Case cases[] = {{"D:\\", 0},           {"D:\\a", 1},          {"D:\\a\\piece.qpp", 3},
                          {"D:\\a\\file.txt", 9}, {"D:\\a\\noext", 11},   {"D:\\a\\missing.txt", 0}};
    for (const Case& c : cases) {
        Fsp s = spec(c.path);
        EXPECT_EQ(fs_file_type(s), c.type) << c.path;
        fsp_free(s);
    }
    Fsp f = spec("D:\\a\\file.txt");
    Fsp to = spec("D:\\a\\renamed.txt");
    EXPECT_EQ(fs_file_exists(f), 1);
    EXPECT_EQ(fs_rename(f, to), 0);
    EXPECT_EQ(fs_file_exists(f), 0);
    EXPECT_EQ(fs_delete(to), 0);
    EXPECT_EQ(fs_delete(to), 2);
    Fsp folder = spec("D:\\a\\sub\\");
    EXPECT_EQ(fs_create_folder_chain(folder), 0);
    EXPECT_EQ(fs_delete(folder), 0);
    EXPECT_FALSE(fsys::exists(root + "/a/sub"));
    // The last part is a file name, so folders are made up to z and f.txt is not created.
    Fsp chain = spec("D:\\x\\y\\z\\f.txt");
    EXPECT_EQ(fs_create_folder_chain(chain), 0);
    EXPECT_TRUE(fsys::is_directory(root + "/x/y/z"));
    EXPECT_EQ(fs_drive_ready(chain), 1);
    EXPECT_EQ(fs_drive_type(chain), 3);
    EXPECT_EQ(fs_folder_is_read_only(chain), 0);
    EXPECT_TRUE(fsys::is_empty(root + "/x/y/z"));
    EXPECT_EQ(fs_check_removable_target(chain, 1, 1), 0);
    Fsp nodrive = spec("Q:\\x\\f");
    EXPECT_EQ(fs_drive_ready(nodrive), 0);
    EXPECT_EQ(fs_create_folder_chain(nodrive), 1005);
    // The name is 256 characters long. The existence check just answers 0 for it, and the reason
    // has to be taken from the last error.
    Fsp long_name = spec(("D:\\" + std::string(256, 'n')).c_str());
    EXPECT_EQ(fs_file_exists(long_name), 0);
    EXPECT_EQ(fs_take_last_error(), 1118);
    EXPECT_FALSE(fs_is_open(fs_open(long_name, FS_MODE_READ)));
    EXPECT_EQ(fs_take_last_error(), 1118);
    for (Fsp s : {f, to, folder, chain, nodrive, long_name}) fsp_free(s);
}

TEST_F(FsTest, ListingsAndSearches) {
    put("lib/one.qpl", "");
    put("lib/two.QPL", "");
    put("lib/three.txt", "");
    fsys::create_directories(root + "/lib/inner");
    Fsp folder = spec("D:\\lib\\");
    ASSERT_EQ(fs_catalog_begin(folder), 0);
    Fsp out = fsp_new();
    int is_folder = 0;
    std::set<std::string> names, folders;
    // The listing includes the . and .. entries, so code that walks folders has to skip them.
    while (fs_find_next(out, &is_folder)) {
        char name[64];
        fsp_get_name(out, name, sizeof name);
        names.insert(name);
        if (is_folder) folders.insert(name);
    }
    EXPECT_EQ(names, (std::set<std::string>{".", "..", "inner", "one.qpl", "two.QPL", "three.txt"}));
    EXPECT_EQ(folders, (std::set<std::string>{".", "..", "inner"}));
    EXPECT_EQ(fs_find_next(out, &is_folder), 0);
    ASSERT_EQ(fs_find_first(folder, "*.qpl"), 0);
    int count = 0;
    while (fs_find_next(out, &is_folder)) ++count;
    EXPECT_EQ(count, 2);
    EXPECT_EQ(fs_find_first(folder, "*.none"), 2);
    EXPECT_EQ(fs_find_next(out, &is_folder), 0);

    put("second/target.dll", "");
    Fsp wanted = spec("target.dll");
    Fsp found = nullptr;
    // Folders are tried along the semicolon-separated list. A hit hands back a new spec for the
    // caller to free; a miss leaves null in found.
    EXPECT_EQ(fs_search_path(wanted, "D:\\lib;D:\\second;D:\\nowhere", nullptr, &found), 1);
    char path[300];
    fsp_get_full_path(found, path, sizeof path);
    EXPECT_STREQ(path, "D:\\second\\target.dll");
    fsp_free(found);
    EXPECT_EQ(fs_search_path(wanted, "D:\\lib", nullptr, &found), 0);
    EXPECT_EQ(found, nullptr);
    Fsp piece = spec("D:\\second\\piece.qpp");
    // The file piece.qpp does not exist; its folder is enough to find the target beside it.
    EXPECT_EQ(fs_locate_file(wanted, piece, &found), 1);
    fsp_free(found);
    EXPECT_EQ(fs_locate_file(wanted, nullptr, &found), 0);
    for (Fsp s : {folder, out, wanted, piece}) fsp_free(s);
}

TEST_F(FsTest, CurrentFolderAndModule) {
    fsys::create_directories(root + "/cur");
    Fsp s = spec("D:\\cur\\x.txt");
    EXPECT_EQ(fs_set_current_dir(s), 0);
    Fsp d = fsp_new();
    // Drives are numbered from 1 for A, so 4 is D. The folder of x.txt becomes current although
    // x.txt itself does not exist.
    EXPECT_EQ(fs_drive_current_dir(4, d), 0);
    char dir[300];
    fsp_get_dir(d, dir, sizeof dir);
    EXPECT_STREQ(dir, "D:\\cur\\");
    Fsp module = nullptr;
    EXPECT_EQ(fs_module_folder(&module), 0);
    char name[64] = "x";
    EXPECT_EQ(fsp_get_name(module, name, sizeof name), 2);
    for (Fsp x : {s, d, module}) fsp_free(x);
    Fsp tmp = fsp_new();
    // Picking a temporary name also creates the file, so it exists at once and must be deleted.
    EXPECT_EQ(fsp_file(tmp)->make_temp_name(), 0);
    EXPECT_EQ(fs_file_exists(tmp), 1);
    EXPECT_EQ(fs_delete(tmp), 0);
    fsp_free(tmp);
}
