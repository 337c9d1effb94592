#include "platform/kernel/drives.h"
#include "platform/win.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>

using namespace win;

TEST(Libraries, SharedObjectsLoadByWindowsPathAndCountReferences) {
    std::string path = windows_from_posix(QUILLORA_TEST_LIBRARY);
    HMODULE a = LoadLibraryA(path.c_str());
    ASSERT_NE(a, nullptr) << path;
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
    EXPECT_FALSE(FreeLibrary(b));
    EXPECT_EQ(GetProcAddress(b, "quillora_test_add"), nullptr);
}

TEST(Libraries, WindowsExecutablesAndMissingFilesAreRefused) {
    std::string dir = test_support::temp_dir("libs");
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
    EXPECT_EQ(now(), GetTickCount());
    EXPECT_TRUE(FreeLibrary(mm));
}

TEST(Libraries, AHiddenBuiltInLibraryIsLookedForAsAFile) {
    struct Case {
        const char* hidden;  // null: none
        bool utility, multimedia;
    } cases[] = {{nullptr, true, true}, {"Q3WOLE32.DLL", false, true}, {"q3wole32.dll", false, true},
                 {"WINMM.DLL", true, false}};
    for (const Case& c : cases) {
        if (c.hidden) setenv("QUILLORA_HIDE_LIBRARY", c.hidden, 1);
        for (auto [name, offered] : {std::pair{"Q3WOLE32.DLL", c.utility}, std::pair{"WINMM.DLL", c.multimedia}}) {
            HMODULE m = LoadLibraryA(name);
            EXPECT_EQ(m != nullptr, offered) << name << " with " << (c.hidden ? c.hidden : "none");
            if (m) FreeLibrary(m);
        }
        unsetenv("QUILLORA_HIDE_LIBRARY");
    }
}
