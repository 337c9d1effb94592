/*
 * Checks file specs, which hold a path as one text together with flags and offsets for its drive,
 * directory, name and extension. Parsing and the setters are tested on the spec objects, the flat
 * functions through handles, with their codes for null and empty specs. Further tests cover
 * equality of differently written names, the pool that specs are taken from, and specs that stand
 * for memory. The last test covers the movable string class on its own.
 */
#include "base/fs_fixture.h"
#include "base/fsp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

class FspTest : public DriveTest {
  protected:
    FspTest() : DriveTest('D') {}
    // A spec parsed without network or long-name rewriting.
    static FileSpec* parsed(const char* text) {
        // Comes from the pool and goes back through fsp_free.
        FileSpec* s = fsp_pool_take();
        s->parse(text);
        return s;
    }
    static std::string full(Fsp s) {
        // Starts empty because a failing call leaves the buffer alone; the result is then an empty
        // string.
        char buf[300] = "";
        fsp_get_full_path(s, buf, sizeof buf);
        return buf;
    }
};

} // namespace

TEST_F(FspTest, ParsesThePathGrammar) {
    struct Case {
        const char* text;
        int flags, drive_length, dir_end, name_offset, name_length;
        const char* kept;
    };
    const Case cases[] = {
        {"C:\\dir\\sub\\name.txt", 15, 2, 11, 11, 8, "C:\\dir\\sub\\name.txt"},
        {"name", 4, 0, 0, 0, 4, "name"},
        {"C:name", 5, 2, 0, 2, 4, "C:name"},
        {"C:", 1, 2, 0, 0, 0, "C:"},
        {"\\\\srv\\share\\file", 6, 0, 12, 12, 4, "\\\\srv\\share\\file"},
        {"a/b\\c/d.e", 14, 0, 6, 6, 3, "a/b\\c/d.e"},
        {"xy:name", 4, 0, 0, 0, 4, "name"},
        {"C:\\", 3, 2, 3, 0, 0, "C:\\"},
        {"", 0, 0, 0, 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        FileSpec* s = parsed(c.text);
        EXPECT_EQ(s->flags, c.flags);
        EXPECT_EQ(s->drive_length, c.drive_length);
        EXPECT_EQ(s->dir_end, c.dir_end);
        // Without a name the offset and length are not checked.
        if (c.flags & FSP_HAS_NAME) {
            EXPECT_EQ(s->name_offset, c.name_offset);
            EXPECT_EQ(s->name_length, c.name_length);
        }
        EXPECT_EQ(s->text(), c.kept);
        fsp_free(s);
    }
    FileSpec* unc = parsed("\\\\srv\\share\\file");
    char buf[64];
    ASSERT_EQ(unc->get_root(buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "\\\\srv\\share\\");
    EXPECT_EQ(fsp_unc_root_length(unc), 12);
    fsp_free(unc);
}

TEST_F(FspTest, SettersReplaceTheirParts) {
    FileSpec* s = parsed("C:\\a\\f.txt");
    s->resolve_network = 0;
    EXPECT_EQ(s->name_offset, 5);
    // The missing final backslash is added, so the directory is 7 characters long and the name
    // moves from offset 5 to 7.
    ASSERT_EQ(s->set_dir("D:\\xyz"), 0);
    EXPECT_EQ(s->text(), "D:\\xyz\\f.txt");
    EXPECT_EQ(s->dir_end, 7);
    EXPECT_EQ(s->name_offset, 7);

    FileSpec* e = parsed("a.b.c");
    // Removes just the last extension, so a.b.c becomes a.b, and the b then counts as the
    // extension that the next call replaces.
    ASSERT_EQ(e->set_ext(""), 0);
    EXPECT_EQ(e->text(), "a.b");
    EXPECT_TRUE(e->flags & FSP_HAS_EXT);  // "a.b" still has a "."
    ASSERT_EQ(e->set_ext("txt"), 0);
    EXPECT_EQ(e->text(), "a.txt");
    FileSpec* n = parsed("C:\\dir\\");
    // With no name present the extension becomes the whole name, .txt.
    ASSERT_EQ(n->set_ext("txt"), 0);
    EXPECT_EQ(n->text(), "C:\\dir\\.txt");

    // The extension flag follows the new name.
    FileSpec* r = parsed("C:\\x\\old.txt");
    ASSERT_EQ(r->set_name("plain"), 0);
    EXPECT_EQ(r->text(), "C:\\x\\plain");
    EXPECT_FALSE(r->flags & FSP_HAS_EXT);
    // The name part of the argument is used and its directory is ignored.
    ASSERT_EQ(r->set_name("sub\\new.qpp"), 0);
    EXPECT_EQ(r->text(), "C:\\x\\new.qpp");
    EXPECT_TRUE(r->flags & FSP_HAS_EXT);
    char base[32];
    ASSERT_EQ(fsp_get_base_name(r, base, sizeof base), 0);
    EXPECT_STREQ(base, "new");
    // Exactly three characters and the terminator.
    char ext[4];
    ASSERT_EQ(fsp_get_ext(r, ext), 0);
    EXPECT_STREQ(ext, "qpp");
    for (FileSpec* x : {s, e, n, r}) fsp_free(x);
}

TEST_F(FspTest, MakesRelativeDirectoriesAbsolute) {
    struct Case {
        const char* spec;
        const char* base;
        const char* result;
    };
    // A directory without a leading backslash is appended to the base directory. One with a
    // leading backslash takes just the drive from the base, so a share as base changes nothing. A
    // bare name has no directory to complete and stays as it is.
    const Case cases[] = {
        {"sub\\f", "C:\\base\\", "C:\\base\\sub\\f"},
        {"\\sub\\f", "C:\\base\\", "C:\\sub\\f"},
        {"\\sub\\f", "\\\\srv\\share\\", "\\sub\\f"},
        {"D:\\abs\\f", "C:\\base\\", "D:\\abs\\f"},
        {"\\\\srv\\s\\f", "C:\\base\\", "\\\\srv\\s\\f"},
        {"f", "C:\\base\\", "f"},
    };
    for (const Case& c : cases) {
        FileSpec* s = parsed(c.spec);
        s->resolve_network = 0;
        FileSpec* b = parsed(c.base);
        s->make_absolute(b);
        EXPECT_EQ(s->text(), c.result) << c.spec << " against " << c.base;
        fsp_free(s);
        fsp_free(b);
    }
}

TEST_F(FspTest, DisplayTexts) {
    FileSpec* s = parsed("C:\\One\\Two\\Three\\file.txt");
    struct Case {
        int size, mode;
        const char* text;
    };
    // The size includes the terminator. Mode 1 puts dots for leading folders and keeps as many
    // trailing ones as fit: at 25, the text with Three needs 22, but adding Two would need 26. If
    // even the short form is too long, the name alone is cut to fit. Mode 0 gives the name, and
    // mode 2 cuts the path at the end.
    const Case cases[] = {
        {20, 1, "C:\\...\\file.txt"}, {64, 1, "C:\\One\\Two\\Three\\file.txt"}, {25, 1, "C:\\...\\Three\\file.txt"},
        {8, 1, "file.tx"},          {20, 0, "file.txt"},                       {10, 2, "C:\\One\\Tw"},
        {64, 4, "C:\\One\\Two\\Three\\file.txt"},
    };
    for (const Case& c : cases) {
        char buf[64];
        EXPECT_EQ(fsp_get_display(s, buf, c.size, c.mode), 0);
        EXPECT_STREQ(buf, c.text) << c.size << " " << c.mode;
    }
    char buf[64] = "untouched";
    // An unknown mode still returns 0 but leaves the buffer untouched, so the caller cannot detect
    // it from the code.
    EXPECT_EQ(fsp_get_display(s, buf, sizeof buf, 5), 0);
    EXPECT_STREQ(buf, "untouched");
    // Mode 1 doubles the ampersand, since Windows controls take a single one as a shortcut mark.
    FileSpec* amp = parsed("C:\\R&D\\x");
    fsp_get_display(amp, buf, sizeof buf, 1);
    EXPECT_STREQ(buf, "C:\\R&&D\\x");
    Fsp empty = fsp_new();
    fsp_get_display(empty, buf, sizeof buf, 1);
    EXPECT_STREQ(buf, "Unknown");
    fsp_get_display(empty, buf, sizeof buf, 2);
    EXPECT_STREQ(buf, "");
    Fsp memory = fsp_new_memory();
    fsp_get_display(memory, buf, 7, 2);
    EXPECT_STREQ(buf, "Memory");
    // The casts give the list a single element type, which the braces need.
    for (Fsp x : {static_cast<Fsp>(s), static_cast<Fsp>(amp), empty, memory}) fsp_free(x);
}

TEST_F(FspTest, FlatFunctionsCheckTheirArguments) {
    Fsp s = fsp_new();
    char buf[16] = "keep";
    // An empty spec gives 2 and a null one 8004; the buffer keeps its old text.
    EXPECT_EQ(fsp_get_full_path(s, buf, sizeof buf), 2);
    EXPECT_STREQ(buf, "keep");
    EXPECT_EQ(fsp_get_dir(nullptr, buf, sizeof buf), 8004);
    EXPECT_EQ(fsp_set_name(nullptr, "x"), 8004);
    EXPECT_EQ(fsp_get_name(s, buf, sizeof buf), 2);
    EXPECT_EQ(fsp_equal(s, s), 1);
    EXPECT_EQ(fsp_equal(s, nullptr), 0);
    EXPECT_EQ(fsp_name_fits_volume(nullptr), 0);
    fsp_set_dir(s, "D:\\only");
    EXPECT_EQ(fsp_name_fits_volume(s), 1);
    fsp_free(s);

    Fsp run = nullptr, code = nullptr, plain = nullptr;
    EXPECT_EQ(fsp_new_from_path("D:\\run.exe", &run), 0);
    EXPECT_EQ(fsp_new_from_path("D:\\other", &code), 0);
    uint32_t word;
    EXPECT_EQ(fsp_pack_ext_code(&word, "EXE"), word);
    // One byte per character: E is 0x45 and X is 0x58.
    EXPECT_EQ(word, 0x455845u);
    fsp_set_ext_code(code, word);
    EXPECT_EQ(full(code), "D:\\other.EXE");
    EXPECT_EQ(fsp_same_ext(run, code), 1);
    EXPECT_EQ(fsp_new_from_path("D:\\noext", &plain), 0);
    EXPECT_EQ(fsp_same_ext(run, plain), 0);
    // A spec without an extension and a null spec count as having the same extension.
    EXPECT_EQ(fsp_same_ext(plain, nullptr), 1);
    Fsp bad = nullptr;
    // The overlong path still yields a spec, which has to be freed like the others.
    EXPECT_NE(fsp_new_from_path(std::string(300, 'x').c_str(), &bad), 8);
    EXPECT_NE(bad, nullptr);
    for (Fsp x : {run, code, plain, bad}) fsp_free(x);
    EXPECT_EQ(fsp_disk_free_bytes(nullptr), -1);
    Fsp d = nullptr;
    EXPECT_EQ(fsp_new_from_path("D:\\", &d), 0);
    EXPECT_GT(fsp_disk_free_bytes(d), 0);
    EXPECT_GT(fsp_cluster_size(d), 0);
    fsp_free(d);
    EXPECT_EQ(fsp_new_from_path("Q:\\", &d), 0);
    EXPECT_EQ(fsp_disk_free_bytes(d), -1);
    fsp_free(d);
}

TEST_F(FspTest, NamesOfOneFileAreEqual) {
    std::filesystem::create_directories(root + "/Course");
    std::ofstream(root + "/Course/Intro.qpp") << "x";
    Fsp a = nullptr, b = nullptr, c = nullptr;
    EXPECT_EQ(fsp_new_from_path("D:\\Course\\Intro.qpp", &a), 0);
    // Differs from the first in case and passes through a folder x that does not exist, so the ..
    // has to be resolved in the text. The canonical form then takes its spelling from the disk.
    EXPECT_EQ(fsp_new_from_path("d:\\COURSE\\x\\..\\intro.QPP", &b), 0);
    EXPECT_EQ(fsp_new_from_path("D:\\Course\\Other.qpp", &c), 0);
    EXPECT_EQ(fsp_equal(a, b), 1);
    EXPECT_EQ(fsp_equal(a, c), 0);
    char canon[300];
    ASSERT_EQ(fsp_get_canonical_path(b, canon, sizeof canon), 0);
    EXPECT_STREQ(canon, "D:\\Course\\Intro.qpp");
    // Long names keep the text when only case differs, fixing takes the disk's spelling.
    Fsp d = nullptr;
    EXPECT_EQ(fsp_new_from_path("D:\\course\\intro.qpp", &d), 0);
    EXPECT_EQ(full(d), "D:\\course\\intro.qpp");
    fsp_fix_long_names(d);
    EXPECT_EQ(full(d), "D:\\Course\\Intro.qpp");
    for (Fsp x : {a, b, c, d}) fsp_free(x);
}

TEST_F(FspTest, PoolOfThirty) {
    std::vector<Fsp> taken;
    // One more than the pool holds, so the last spec has to come from elsewhere and still work.
    for (int i = 0; i < FSP_POOL_SIZE + 1; ++i) taken.push_back(fsp_new());
    Fsp extra = taken.back();
    EXPECT_EQ(fsp_set_raw_text(extra, "x"), 0);
    for (Fsp s : taken) fsp_free(s);
    // Given back pooled specs come out empty again, the same objects.
    std::vector<Fsp> again;
    for (int i = 0; i < FSP_POOL_SIZE; ++i) again.push_back(fsp_new());
    // The old pointers are compared by value and not followed, as their specs were given back
    // above.
    for (int i = 0; i < FSP_POOL_SIZE; ++i) EXPECT_EQ(again[static_cast<size_t>(i)], taken[static_cast<size_t>(i)]);
    EXPECT_EQ(fsp_get_full_path(again[0], nullptr, 0), 2);
    for (Fsp s : again) fsp_free(s);
}

TEST_F(FspTest, MemorySpecsAndCopies) {
    Fsp m = fsp_new_memory();
    MemHandle block = mem_alloc_copy("abc", 3);
    EXPECT_EQ(fsp_memory_set(m, block, 3, 16), 0);
    EXPECT_EQ(fsp_is_memory(m), 1);
    EXPECT_EQ(fsp_set_name(m, "x"), 8004);
    Fsp c = fsp_copy(m);
    MemHandle cb;
    int32_t size, cap;
    ASSERT_EQ(fsp_memory_get(c, &cb, &size, &cap), 0);
    // The copy gets its own block with equal contents, so both blocks are freed here, apart from
    // their specs.
    EXPECT_NE(cb, block);
    EXPECT_EQ(mem_compare(cb, block), 0);
    EXPECT_EQ(size, 3);
    EXPECT_EQ(cap, 16);
    mem_free(cb);
    mem_free(block);
    fsp_free(c);
    fsp_free(m);
    Fsp f = nullptr;
    EXPECT_EQ(fsp_new_from_path("D:\\a\\b.txt", &f), 0);
    Fsp g = fsp_copy(f);
    EXPECT_EQ(full(g), "D:\\a\\b.txt");
    EXPECT_EQ(fsp_equal(f, g), 1);
    EXPECT_EQ(fsp_same_dir(f, g), 1);
    fsp_free(f);
    fsp_free(g);
}

TEST(MovableStringTest, StoresAndCompares) {
    MovableString a, b;
    EXPECT_TRUE(a.equal_nocase(b));
    EXPECT_EQ(a.set("Hello"), 0);
    EXPECT_EQ(a.length(), 5);
    // Counts the terminator: 5 characters take 6 bytes.
    EXPECT_EQ(a.stored_size(), 6);
    EXPECT_EQ(b.set("HELLO"), 0);
    EXPECT_TRUE(a.equal_nocase(b));
    // The length argument cuts the text after world, so the exclamation mark is left out.
    EXPECT_EQ(a.append(" world!", 6), 0);
    EXPECT_EQ(a.str(), "Hello world");
    EXPECT_EQ(a.replace(5, ",", 1), 0);
    EXPECT_EQ(a.str(), "Hello,world");
    // Position 10 plus 5 characters would run past the 11 stored ones; the call is refused.
    EXPECT_EQ(a.replace(10, "x", 5), 8004);
    char buf[16];
    EXPECT_EQ(a.write(buf), 0);
    EXPECT_STREQ(buf, "Hello,world");
    // Three bytes hold no terminator, so they are refused; the fourth byte supplies it.
    EXPECT_EQ(b.read("abc", 3), 8004);
    EXPECT_EQ(b.read("abc", 4), 0);
    EXPECT_EQ(b.str(), "abc");
    char* p = b.lock();
    ASSERT_NE(p, nullptr);
    // The text cannot grow while locked, since growing may move it and leave p dangling. After the
    // unlock the same call succeeds.
    EXPECT_EQ(b.grow(4), 8);
    b.unlock();
    EXPECT_EQ(b.grow(4), 0);
    EXPECT_EQ(b.str(), "abc");
    b.set(nullptr);
    EXPECT_EQ(b.length(), 0);
    // An empty string still locks to a valid pointer, and the lock needs its unlock.
    EXPECT_STREQ(b.lock(), "");
    b.unlock();
}
