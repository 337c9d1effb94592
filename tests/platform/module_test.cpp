/*
 * Loads libraries through LoadLibraryA and tells what came back by the entries GetProcAddress
 * finds in it. The plain tests cover reference counting, built-in libraries and the error codes
 * for files that are missing, cut short or no library at all. The search tests share a fixture
 * that points the current folder and PATH at temporary folders, puts copies of two different
 * libraries where a bare name is looked for, and undoes this afterwards. Those settings belong to
 * the whole process, and some of the folders are real ones outside the temporary tree, so the
 * clean-up matters to whatever runs next.
 */
#include "platform/kernel/drives.h"
#include "platform/win.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace win;

TEST(Libraries, SharedObjectsLoadByWindowsPathAndCountReferences) {
    std::string path = windows_from_posix(QUILLORA_TEST_LIBRARY);
    HMODULE a = LoadLibraryA(path.c_str());
    ASSERT_NE(a, nullptr) << path;
    // The second load must answer the same handle and raise the count to two, so the first
    // FreeLibrary below leaves the module usable and the second unloads it.
    HMODULE b = LoadLibraryA(path.c_str());
    EXPECT_EQ(a, b);
    auto add = reinterpret_cast<int (*)(int, int)>(GetProcAddress(a, "quillora_test_add"));
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add(2, 3), 5);
    EXPECT_EQ(GetProcAddress(a, "no_such_entry"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    EXPECT_TRUE(FreeLibrary(a));
    EXPECT_NE(GetProcAddress(b, "quillora_test_add"), nullptr);  // still loaded once
    EXPECT_TRUE(FreeLibrary(b));
    // With the count at zero the handle names no module any more: a further free has to answer
    // FALSE and a lookup null.
    EXPECT_FALSE(FreeLibrary(b));
    EXPECT_EQ(GetProcAddress(b, "quillora_test_add"), nullptr);
}

TEST(Libraries, WindowsExecutablesAndMissingFilesAreRefused) {
    std::string dir = test_support::temp_dir("libs");
    // The length 4 keeps the NUL after \x90, which a string built from the bare literal would
    // drop. With the 60 zeros the file is 64 bytes long and starts with the MZ mark of a Windows
    // executable.
    test_support::write_file(dir + "/old.dll", std::string("MZ\x90\0", 4) + std::string(60, '\0'));
    test_support::write_file(dir + "/text.dll", "not a library");
    struct Case {
        std::string file;
        DWORD error;
    } cases[] = {
        {dir + "/old.dll", ERROR_BAD_EXE_FORMAT},
        {dir + "/text.dll", ERROR_BAD_EXE_FORMAT},
        {dir + "/missing.dll", ERROR_MOD_NOT_FOUND},
    };
    for (const Case& c : cases) {
        // Cleared so that the code of the case before cannot pass for this one's: the first two
        // rows expect the same error.
        SetLastError(0);
        EXPECT_EQ(LoadLibraryA(windows_from_posix(c.file).c_str()), nullptr) << c.file;
        EXPECT_EQ(GetLastError(), c.error) << c.file;
    }
}

TEST(Libraries, TheMultimediaLibraryIsBuiltIn) {
    char system_dir[MAX_PATH];
    GetSystemDirectoryA(system_dir, sizeof system_dir);
    std::string path = std::string(system_dir) + "\\winmm.dll";
    HMODULE mm = LoadLibraryA(path.c_str());
    ASSERT_NE(mm, nullptr);
    auto now = reinterpret_cast<DWORD (*)()>(GetProcAddress(mm, "timeGetTime"));
    ASSERT_NE(now, nullptr);
    // Equal values, not merely close ones: the library's entry and GetTickCount have to read one
    // clock.
    EXPECT_EQ(now(), GetTickCount());
    EXPECT_TRUE(FreeLibrary(mm));
}

TEST(Libraries, AHiddenBuiltInLibraryIsLookedForAsAFile) {
    // The second and third rows differ only in case, so the hidden name is matched ignoring case.
    // Both libraries are tried under each setting, which shows that hiding one leaves the other on
    // offer.
    struct Case {
        const char* hidden;  // null: none
        bool utility, multimedia;
    } cases[] = {{nullptr, true, true}, {"Q3WOLE32.DLL", false, true}, {"q3wole32.dll", false, true},
                 {"WINMM.DLL", true, false}};
    for (const Case& c : cases) {
        // The variable changes between cases of one process, so the loader has to look at it on
        // each load and not remember an earlier value.
        if (c.hidden) setenv("QUILLORA_HIDE_LIBRARY", c.hidden, 1);
        for (auto [name, offered] : {std::pair{"Q3WOLE32.DLL", c.utility}, std::pair{"WINMM.DLL", c.multimedia}}) {
            HMODULE m = LoadLibraryA(name);
            EXPECT_EQ(m != nullptr, offered) << name << " with " << (c.hidden ? c.hidden : "none");
            if (m) FreeLibrary(m);
        }
        // The checks in the loop are EXPECTs, which do not leave the test, so a failing case still
        // gets here and the setting does not leak into later tests.
        unsetenv("QUILLORA_HIDE_LIBRARY");
    }
}

namespace {

// The folders a bare library name is looked for in, in their order, as POSIX folders
// that a test may put files into; each made ready by its `use` (PATH set for the last two).
struct SearchPlace {
    const char* what;
    std::string folder;
};

// Takes GetSystemDirectoryA or GetWindowsDirectoryA, which share this signature. The folder must
// have a POSIX counterpart, as the conversion's result is dereferenced directly.
std::string posix_dir(UINT (*get)(LPSTR, UINT)) {
    char text[MAX_PATH + 1];
    get(text, sizeof text);
    return *posix_from_windows(text);
}

// The test program's folder, the system and Windows folders, the current folder (set to a
// folder of the test's), a POSIX folder of PATH and a Windows folder of PATH.
class LibrarySearch : public ::testing::Test {
protected:
    void SetUp() override {
        char program[MAX_PATH + 1];
        ASSERT_GT(GetModuleFileNameA(nullptr, program, sizeof program), 0u);
        std::string program_folder = *posix_from_windows(program);
        // Cuts the file name and the slash before it: /a/b/prog becomes /a/b, the form `put`
        // expects when it adds "/" and a name.
        program_folder.erase(program_folder.rfind('/'));
        char current[MAX_PATH + 1];
        GetCurrentDirectoryA(sizeof current, current);
        saved_current = current;
        const char* path = std::getenv("PATH");
        // Copied into a string at once, because the setenv below may invalidate the pointer getenv
        // gave.
        saved_path = path ? path : "";
        const std::string base = test_support::temp_dir("library-search");
        for (const char* sub : {"/current", "/posix-path", "/windows-path", "/elsewhere"})
            std::filesystem::create_directories(base + sub);
        ASSERT_TRUE(SetCurrentDirectoryA(windows_from_posix(base + "/current").c_str()));
        // The search has to pass over a PATH folder that does not exist before it reaches the
        // test's own.
        setenv("PATH", ("/nonexistent:" + base + "/posix-path:" + saved_path).c_str(), 1);
        // The order is the expected order of the search. One test compares neighbours in this list
        // and another picks entries 0 and 3 by index, so a new place must go where it is searched
        // and those indexes be checked.
        places = {
            {"the program's folder", program_folder},
            {"the system folder", posix_dir(GetSystemDirectoryA)},
            {"the Windows folder", posix_dir(GetWindowsDirectoryA)},
            {"the current folder", base + "/current"},
            {"a folder of PATH", base + "/posix-path"},
        };
        windows_path_folder = base + "/windows-path";
        elsewhere = base + "/elsewhere";
    }
    void TearDown() override {
        // Files that `take_away` already deleted are still listed; removing a missing file only
        // answers false, so that does no harm.
        for (const std::string& file : made) std::filesystem::remove(file);
        SetCurrentDirectoryA(saved_current.c_str());
        setenv("PATH", saved_path.c_str(), 1);
    }
    // A copy of a library as folder/name, removed when the test ends.
    void put(const char* library, const std::string& folder, const std::string& name) {
        const std::string file = folder + "/" + name;
        // A file of that name already there is replaced, so the folder surely holds the library
        // asked for. A failed copy throws before the name is recorded for removal.
        std::filesystem::copy_file(library, file, std::filesystem::copy_options::overwrite_existing);
        made.push_back(file);
    }
    void take_away(const std::string& folder, const std::string& name) { std::filesystem::remove(folder + "/" + name); }

    std::vector<SearchPlace> places;
    // `elsewhere` is in no search list and stays empty; `windows_path_folder` is searched only
    // once a test puts it into PATH.
    std::string windows_path_folder, elsewhere, saved_current, saved_path;
    std::vector<std::string> made;
};

// What a module is: the tests' user-code library answers Echo, the small test library
// quillora_test_add.
bool is_usercode(HMODULE m) { return GetProcAddress(m, "Echo") != nullptr; }
bool is_test_library(HMODULE m) { return GetProcAddress(m, "quillora_test_add") != nullptr; }

} // namespace

TEST_F(LibrarySearch, ABareNameIsFoundInEachPlaceOfTheSearch) {
    // The process id keeps runs at the same time apart in the shared folders, such as the
    // program's own.
    const std::string name = "quillora-search-" + std::to_string(getpid()) + ".ucd";
    for (const SearchPlace& place : places) {
        // Just one place holds the file at a time, so a successful load proves that this place is
        // searched.
        put(QUILLORA_USERCODE_FIXTURE, place.folder, name);
        HMODULE m = LoadLibraryA(name.c_str());
        ASSERT_NE(m, nullptr) << place.what;
        EXPECT_TRUE(is_usercode(m)) << place.what;
        // Freed before the file goes, so that the next load cannot be answered by a module still
        // in memory and has to search again.
        FreeLibrary(m);
        take_away(place.folder, name);
        SetLastError(0);
        EXPECT_EQ(LoadLibraryA(name.c_str()), nullptr) << place.what;
        EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND) << place.what;
    }
    // Folders of PATH given as Windows folders, ";"-separated; the name ignoring case there.
    setenv("PATH", ("C:\\NONEXISTENT;" + windows_from_posix(windows_path_folder)).c_str(), 1);
    put(QUILLORA_USERCODE_FIXTURE, windows_path_folder, name);
    // The file keeps its lower-case name while the load asks for the upper-case one, so the loader
    // itself must match them where the file system tells case apart.
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    HMODULE m = LoadLibraryA(upper.c_str());
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(is_usercode(m));
    FreeLibrary(m);
}

TEST_F(LibrarySearch, AnEarlierPlaceWinsOverALaterOne) {
    const std::string name = "quillora-order-" + std::to_string(getpid()) + ".ucd";
    // Five places give four neighbouring pairs, and each place beating the next fixes the whole
    // order. The two copies share a name but are different libraries, so the entry found tells
    // which one won.
    for (size_t i = 0; i + 1 < places.size(); ++i) {
        put(QUILLORA_USERCODE_FIXTURE, places[i].folder, name);
        put(QUILLORA_TEST_LIBRARY, places[i + 1].folder, name);
        HMODULE m = LoadLibraryA(name.c_str());
        ASSERT_NE(m, nullptr) << places[i].what;
        EXPECT_TRUE(is_usercode(m)) << places[i].what << " before " << places[i + 1].what;
        FreeLibrary(m);
        take_away(places[i].folder, name);
        // With the earlier copy gone the same name must now reach the later one, which shows that
        // it was a real candidate in the first load.
        m = LoadLibraryA(name.c_str());
        ASSERT_NE(m, nullptr) << places[i + 1].what;
        EXPECT_TRUE(is_test_library(m)) << places[i + 1].what;
        FreeLibrary(m);
        take_away(places[i + 1].folder, name);
    }
}

TEST_F(LibrarySearch, ANameWithAFolderIsUsedAsGiven) {
    // Entry 3 is the current folder, where the bare name would be found. The refusal below
    // therefore shows that a folder given with the name is not dropped in favour of a search.
    put(QUILLORA_USERCODE_FIXTURE, places[3].folder, "given.ucd");
    SetLastError(0);
    EXPECT_EQ(LoadLibraryA((windows_from_posix(elsewhere) + "\\given.ucd").c_str()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    HMODULE m = LoadLibraryA((windows_from_posix(places[3].folder) + "\\given.ucd").c_str());
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(is_usercode(m));
    FreeLibrary(m);
    // A relative folder is the current folder's, and nothing else is searched.
    m = LoadLibraryA(".\\given.ucd");
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(is_usercode(m));
    FreeLibrary(m);
    // The program's folder comes first for a bare name, yet ".\" must keep the loader from looking
    // there.
    put(QUILLORA_USERCODE_FIXTURE, places[0].folder, "given-" + std::to_string(getpid()) + ".ucd");
    EXPECT_EQ(LoadLibraryA((".\\given-" + std::to_string(getpid()) + ".ucd").c_str()), nullptr);
}

// A shared object cut short anywhere is refused as no library, before the system's loader
// maps segments the file does not hold; the whole one loads.
TEST(Libraries, ASharedObjectCutShortIsRefusedAsNoLibrary) {
    const std::string dir = test_support::temp_dir("libs-cut");
    const std::string whole = test_support::read_file(QUILLORA_TEST_LIBRARY);
    // Makes sure that the largest fixed cut, 3000, really shortens the file.
    ASSERT_GT(whole.size(), 4096u);
    std::vector<size_t> cuts{4, 40, 63, 64, 300, 3000};
    // Tenths of the file, rounded down: 16,005 bytes would give 1600, 3201 and so on up to 14,404.
    for (size_t part = 1; part <= 9; ++part) cuts.push_back(whole.size() * part / 10);
    // One missing byte is the tightest case: the check has to reach the very end of the file.
    cuts.push_back(whole.size() - 1);
    for (size_t cut : cuts) {
        // Each length gets a path of its own, so no load can be answered from an earlier one.
        const std::string path = dir + "/cut" + std::to_string(cut) + ".dll";
        test_support::write_file(path, whole.substr(0, cut));
        SetLastError(0);
        EXPECT_EQ(LoadLibraryA(windows_from_posix(path).c_str()), nullptr) << cut;
        EXPECT_EQ(GetLastError(), ERROR_BAD_EXE_FORMAT) << cut;
    }
    // The same bytes uncut, under the same folder and extension, have to load; this ties the
    // refusals above to the length alone.
    test_support::write_file(dir + "/whole.dll", whole);
    HMODULE module = LoadLibraryA(windows_from_posix(dir + "/whole.dll").c_str());
    ASSERT_NE(module, nullptr);
    EXPECT_NE(GetProcAddress(module, "quillora_test_add"), nullptr);
    EXPECT_TRUE(FreeLibrary(module));
}
