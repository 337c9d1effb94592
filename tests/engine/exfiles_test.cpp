// The file functions on a temporary tree reached through drive Z: (the root of the file
// system), named in another case than the files have, with IOStatus and IOMessage kept
// by a live variable store.
#include "engine/exfiles.h"

#include "base/fs.h"
#include "expr/ev_sysfunc.h"
#include "expr/var_fixture.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

using namespace test_support;

namespace {

// Calls the file functions by number through the system function dispatcher, with text arguments,
// and compares the result as text. Files are prepared and checked through the host path, while the
// functions are given the same folder as an upper-case Windows path. The result, the IOStatus
// variable and the contents on disk are therefore checked against each other through the path
// translation. The variable store, the file layer and the registered functions must all be in
// place before the first call, which the fixture's set-up sees to.
constexpr int16_t WRITE_EXT_FILE = 31060, READ_EXT_FILE = 31061, APPEND_EXT_FILE = 31084, DELETE_FILE = 31096,
                  FILE_TYPE = 31097, CATALOG = 31099, CREATE_FOLDER = 31100, RENAME_FILE = 31129;
constexpr uint16_t IO_STATUS = 8316, IO_MESSAGE = 8317;

class FileFunctions : public VarStoreTest {
protected:
    // A failed fs_init ends the set-up at the ASSERT, and the test body is then not run.
    void SetUp() override {
        VarStoreTest::SetUp();
        ASSERT_EQ(fs_init(), 1);
        exfiles_register();
        dir = temp_dir("exfiles");
        // A host folder /tmp/x becomes Z:/tmp/x, then Z:\tmp\x, and at last Z:\TMP\X.
        windows = "Z:" + dir;
        std::replace(windows.begin(), windows.end(), '/', '\\');
        // The drive ignores case: the tree is named in upper case.
        std::transform(windows.begin(), windows.end(), windows.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
    }

    // A call with text arguments; the result as text.
    static std::string call(int16_t id, const std::vector<std::string>& texts) {
        // The argument values belong to this helper and are freed after the call. The result is
        // turned into text before it is freed, so a numeric status of 0 compares as "0".
        std::vector<Value> args(texts.size());
        for (size_t i = 0; i < texts.size(); ++i) ev_make_text_value(&args[i], texts[i].c_str());
        Value result;
        ev_call_sysfunc(0x00010010, id, static_cast<int>(args.size()), args.data(), &result);
        for (Value& v : args) ev_free_value(&v);
        std::string text = text_of(result);
        ev_free_value(&result);
        return text;
    }
    std::string path(const std::string& name) const { return windows + "\\" + name; }
    // Opens a file letting nobody else open it.
    static win::HANDLE hold(const std::string& name) {
        // Share mode 0 makes other opens fail with sharing violation 32 until the caller closes
        // the handle. OPEN_EXISTING means the file must have been written first.
        return win::CreateFileA(name.c_str(), win::GENERIC_WRITE, 0, nullptr, win::OPEN_EXISTING,
                                win::FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    static std::string io_status() { return text_of(read(IO_STATUS)); }
    static std::string io_message() {
        // The text is copied into a string before the value is freed.
        Value v = read(IO_MESSAGE);
        std::string t = text_of(v);
        ev_free_value(&v);
        return t;
    }

    // The same folder twice: the host path, and the form the file functions are given.
    std::string dir, windows;
};

TEST_F(FileFunctions, ReadingCutsAt30000BytesAndTurnsLineEndsIntoReturns) {
    write_file(dir + "/big.txt", std::string(40000, 'x'));
    EXPECT_EQ(call(READ_EXT_FILE, {path("big.txt")}).size(), 30000u);
    EXPECT_EQ(io_status(), "0");
    write_file(dir + "/lines.txt", "one\r\ntwo\r\n\r\nthree\n");
    // A CR LF pair becomes a single return, while the lone line feed at the end stays as it is.
    // The upper-case name also has to find lines.txt.
    EXPECT_EQ(call(READ_EXT_FILE, {path("LINES.TXT")}), "one\rtwo\r\rthree\n");
    EXPECT_EQ(call(READ_EXT_FILE, {path("missing.txt")}), "");
    // 2 is the Windows code for a file not found.
    EXPECT_EQ(io_status(), "2");
    EXPECT_FALSE(io_message().empty()) << "IOMessage is the text of IOStatus";
}

TEST_F(FileFunctions, WritingPutsLineEndsAfterEachReturnAndReplacesTheFile) {
    // The old text is longer than the new one, so a write that did not replace the whole file
    // would leave a tail behind.
    write_file(dir + "/out.txt", "old contents that are longer");
    EXPECT_EQ(call(WRITE_EXT_FILE, {path("out.txt"), "a\rb"}), "0");
    EXPECT_EQ(read_file(dir + "/out.txt"), "a\r\nb");
    EXPECT_EQ(call(WRITE_EXT_FILE, {path("new\\deeper\\made.txt"), "x\r"}), "0") << "missing folders are made";
    EXPECT_EQ(read_file(dir + "/new/deeper/made.txt"), "x\r\n");
    // The name with .$$$ added is the temporary file beside the target.
    EXPECT_FALSE(std::filesystem::exists(dir + "/out.txt.$$$")) << "no temporary file is left";
    // A folder in the file's place: the write fails and the folder stays.
    std::filesystem::create_directory(dir + "/taken");
    EXPECT_NE(call(WRITE_EXT_FILE, {path("taken"), "text"}), "0");
    EXPECT_NE(io_status(), "0");
    EXPECT_TRUE(std::filesystem::is_directory(dir + "/taken"));
}

TEST_F(FileFunctions, AppendingWritesOverAFinalEndOfFileMarkAndLeavesAnUnopenableFileAlone) {
    // Character 26 is the old DOS end-of-file mark. It stands at offset 7, after the seven bytes
    // of "first" and its line end, and "second" has to start there.
    write_file(dir + "/log.txt", std::string("first\r\n") + char(26));
    EXPECT_EQ(call(APPEND_EXT_FILE, {path("log.txt"), "second\r"}), "0");
    EXPECT_EQ(read_file(dir + "/log.txt"), "first\r\nsecond\r\n");
    // The file no longer ends in a mark, so this text goes on right after the last line end.
    EXPECT_EQ(call(APPEND_EXT_FILE, {path("log.txt"), "third"}), "0");
    EXPECT_EQ(read_file(dir + "/log.txt"), "first\r\nsecond\r\nthird");
    EXPECT_EQ(call(APPEND_EXT_FILE, {path("fresh.txt"), "made"}), "0") << "a missing file is created";
    EXPECT_EQ(read_file(dir + "/fresh.txt"), "made");
    // A file that another open holds: the open error is reported and the file kept.
    write_file(dir + "/locked.txt", "keep me");
    win::HANDLE held = hold(path("locked.txt"));
    // The function answers the open error itself, and IOStatus holds the same number.
    EXPECT_EQ(call(APPEND_EXT_FILE, {path("locked.txt"), "more"}), "32");
    EXPECT_EQ(io_status(), "32");
    win::CloseHandle(held);
    EXPECT_EQ(read_file(dir + "/locked.txt"), "keep me");
}

TEST_F(FileFunctions, AFailedWriteKeepsTheOldContents) {
    write_file(dir + "/kept.txt", "old");
    win::HANDLE held = hold(path("kept.txt"));
    // The sharing violation must leave both the old contents and the folder as they were, with no
    // temporary file left over.
    EXPECT_EQ(call(WRITE_EXT_FILE, {path("kept.txt"), "new"}), "32");
    win::CloseHandle(held);
    EXPECT_EQ(read_file(dir + "/kept.txt"), "old");
    EXPECT_FALSE(std::filesystem::exists(dir + "/kept.txt.$$$"));
}

TEST_F(FileFunctions, CatalogListsTheKindsAskedForWithoutDotEntries) {
    std::filesystem::create_directory(dir + "/tree");
    std::filesystem::create_directory(dir + "/tree/sub");
    write_file(dir + "/tree/a.txt", "a");
    write_file(dir + "/tree/b.dat", "b");
    // A link is of the kind of what it leads to; one that leads nowhere is no entry.
    std::filesystem::create_directory_symlink(dir + "/tree/sub", dir + "/tree/to-sub");
    std::filesystem::create_symlink(dir + "/tree/a.txt", dir + "/tree/to-a");
    std::filesystem::create_symlink(dir + "/tree/nowhere", dir + "/tree/dangling");
    // Splits a listing at its returns. The loop runs one step past the end so that the last name,
    // which has no return after it, is taken too: "b\ra" gives b at index 1 and a at index 3.
    // Sorting frees the checks from the order in which the folder is read.
    auto lines = [](const std::string& text) {
        std::vector<std::string> out;
        size_t start = 0;
        for (size_t i = 0; i <= text.size(); ++i)
            if (i == text.size() || text[i] == '\r') {
                if (i > start) out.push_back(text.substr(start, i - start));
                start = i + 1;
            }
        std::sort(out.begin(), out.end());
        return out;
    };
    // The listing holds full paths; this keeps what follows the last backslash.
    auto names = [&](const std::vector<std::string>& full) {
        std::vector<std::string> out;
        for (const std::string& f : full) out.push_back(f.substr(f.find_last_of('\\') + 1));
        return out;
    };
    // "f" asks for files and "D" for folders, in either case of letter as the two calls show;
    // without a second argument both kinds are listed. The link to a.txt counts as a file, the
    // link to sub as a folder, and the dangling link appears in none of the lists.
    EXPECT_EQ(names(lines(call(CATALOG, {path("tree\\"), "f"}))), (std::vector<std::string>{"a.txt", "b.dat", "to-a"}));
    EXPECT_EQ(names(lines(call(CATALOG, {path("tree\\"), "D"}))), (std::vector<std::string>{"sub", "to-sub"}));
    EXPECT_EQ(names(lines(call(CATALOG, {path("tree\\")}))),
              (std::vector<std::string>{"a.txt", "b.dat", "sub", "to-a", "to-sub"}));
    // A pattern in the last part of the path filters by name, so to-a is left out although it
    // leads to a text file.
    EXPECT_EQ(names(lines(call(CATALOG, {path("tree\\*.txt")}))), (std::vector<std::string>{"a.txt"}));
    const std::string listing = call(CATALOG, {path("tree\\"), "f"});
    EXPECT_NE(listing.back(), '\r') << "the final return is removed";
    EXPECT_EQ(io_status(), "0");
}

// Two hundred full paths of some 200 characters: a listing of over 30,000 characters that
// stays under the largest text a value holds wherever the test's folder lies.
TEST_F(FileFunctions, CatalogGrowsUntilEveryLongNameFits) {
    std::filesystem::create_directory(dir + "/long");
    // A file name here has 3 digits, 150 letters and 4 characters of extension, 157 in all. The
    // 200 names alone come to 31,400 characters before any folder path is added.
    for (int i = 0; i < 200; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "%03d", i);
        write_file(dir + "/long/" + std::string(name) + std::string(150, 'n') + ".txt", "");
    }
    const std::string listing = call(CATALOG, {path("long\\"), "f"});
    // Returns stand between names and not after the last, so 200 names have 199.
    EXPECT_EQ(std::count(listing.begin(), listing.end(), '\r'), 199);
}

// A folder whose listing is longer than the largest text is refused with the memory error
// in IOStatus, not answered as an empty folder with IOStatus 0.
TEST_F(FileFunctions, CatalogLongerThanTheLargestTextSaysItRanOutOfMemory) {
    std::filesystem::create_directory(dir + "/many");
    // The names alone take 500 * 157 = 78,500 characters, and the folder path is repeated in front
    // of them.
    for (int i = 0; i < 500; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "%03d", i);
        write_file(dir + "/many/" + std::string(name) + std::string(150, 'n') + ".txt", "");
    }
    EXPECT_EQ(call(CATALOG, {path("many\\"), "f"}), "");
    // 8 is the Windows code for not enough memory. The empty result looks just like that of an
    // empty folder, so only the status tells them apart.
    EXPECT_EQ(io_status(), "8");
}

TEST_F(FileFunctions, FoldersAreMadeFilesRenamedAndDeletedWithTheirStatus) {
    // One call makes all three levels, although neither made nor two existed before.
    EXPECT_EQ(call(CREATE_FOLDER, {path("made\\two\\three")}), "0");
    EXPECT_TRUE(std::filesystem::is_directory(dir + "/made/two/three"));
    write_file(dir + "/made/file.txt", "f");
    EXPECT_EQ(call(RENAME_FILE, {path("made\\file.txt"), "renamed.txt"}), "0") << "a bare new name stays beside";
    EXPECT_TRUE(std::filesystem::exists(dir + "/made/renamed.txt"));
    // A new name with a full path moves the file to that folder, unlike the bare name above.
    EXPECT_EQ(call(RENAME_FILE, {path("made\\renamed.txt"), path("moved.txt")}), "0");
    EXPECT_TRUE(std::filesystem::exists(dir + "/moved.txt"));
    // A second argument is accepted and does not change the outcome.
    EXPECT_EQ(call(DELETE_FILE, {path("moved.txt"), "ignored"}), "0");
    EXPECT_FALSE(std::filesystem::exists(dir + "/moved.txt"));
    EXPECT_EQ(call(DELETE_FILE, {path("made\\two\\three")}), "0") << "an empty folder is deleted";
    // The file went with the earlier delete, so this one reports it as not found.
    EXPECT_EQ(call(DELETE_FILE, {path("moved.txt")}), "2");
    EXPECT_EQ(io_status(), "2");
    EXPECT_FALSE(io_message().empty());
}

TEST_F(FileFunctions, FileTypeNamesFoldersAndExtensionsAndRefusesLongPaths) {
    write_file(dir + "/notes.txt", "t");
    write_file(dir + "/tune.wav", "w");
    struct Case {
        std::string path;
        std::string type;
    };
    // The answers are type numbers read as text: 1 for a folder, 9 for the .txt file, 5 for the
    // .wav file and 0 for a missing one. The last path has a 300-letter name, past the usual
    // Windows limit of 260 characters for a path, and also answers 0.
    const Case cases[] = {
        {windows, "1"},
        {path("notes.txt"), "9"},
        {path("tune.wav"), "5"},
        {path("absent.txt"), "0"},
        {windows + "\\" + std::string(300, 'p'), "0"},
    };
    // The path is cut to 80 characters in the failure message, which keeps the very long case
    // readable.
    for (const Case& c : cases) EXPECT_EQ(call(FILE_TYPE, {c.path}), c.type) << c.path.substr(0, 80);
}

} // namespace
