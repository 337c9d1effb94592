/*
 * Loads libraries through file specs and checks which files are accepted, what error a refused one
 * leaves, and how long a loaded library lives. Specs come from POSIX paths turned into Windows
 * ones or from a Windows path as it stands, and each test frees the specs it makes. The last test
 * follows a module object kept alive by the procedures taken from it.
 */
#include "base/dll.h"
#include "base/fsp.h"
#include "platform/kernel/drives.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace {

class Dll : public ::testing::Test {
  protected:
    // The manager has to exist before a spec is made, so it spans the whole test.
    void SetUp() override { ASSERT_EQ(fsp_manager_create(), 1); }
    void TearDown() override { fsp_manager_destroy(); }
    Fsp spec_of(const std::string& posix) {
        Fsp spec = nullptr;
        EXPECT_EQ(fsp_new_from_path(win::windows_from_posix(posix).c_str(), &spec), 0);
        return spec;
    }
};

TEST_F(Dll, CheckedLoadsRefuseWindowsFilesAndMissingOnes) {
    std::string dir = test_support::temp_dir("dll");
    // A 32-bit Windows library and a 16-bit one are both refused without being loaded.
    std::string pe(128, '\0');
    pe[0] = 'M';
    pe[1] = 'Z';
    // The 32-bit value at byte 60 of an MZ file is the offset of the newer header, here 64, where
    // "PE" marks a 32-bit library and "NE" a 16-bit one.
    pe[60] = 64;
    pe[64] = 'P';
    pe[65] = 'E';
    test_support::write_file(dir + "/win32.dll", pe);
    pe[64] = 'N';
    test_support::write_file(dir + "/win16.dll", pe);
    for (const char* name : {"/win32.dll", "/win16.dll"}) {
        Fsp spec = spec_of(dir + name);
        EXPECT_EQ(dll_load_checked(spec), nullptr);
        EXPECT_EQ(dll_last_error(), DLL_ERROR_NOT_LOADABLE);
        EXPECT_EQ(dll_file_is_loadable(spec), 0);
        fsp_free(spec);
    }
    Fsp missing = spec_of(dir + "/missing.ucd");
    EXPECT_EQ(dll_load_checked(missing), nullptr);
    EXPECT_EQ(dll_last_error(), DLL_ERROR_NOT_FOUND);
    fsp_free(missing);
    test_support::write_file(dir + "/text.ucd", "plain text");
    Fsp text = spec_of(dir + "/text.ucd");
    EXPECT_EQ(dll_load_checked(text), nullptr);
    EXPECT_EQ(dll_last_error(), static_cast<int32_t>(win::ERROR_BAD_EXE_FORMAT));
    fsp_free(text);
}

TEST_F(Dll, ASharedObjectLoadsAndTheSystemLibrariesAreBuiltIn) {
    Fsp spec = spec_of(QUILLORA_TEST_LIBRARY);
    win::HMODULE m = dll_load_checked(spec);
    ASSERT_NE(m, nullptr) << dll_last_error();
    EXPECT_EQ(dll_file_is_loadable(spec), 1);
    dll_free_library(m);
    fsp_free(spec);
    Fsp winmm = nullptr;
    ASSERT_EQ(fsp_new_from_path("C:\\WINDOWS\\SYSTEM\\WINMM.DLL", &winmm), 0);
    win::HMODULE mm = dll_load_checked(winmm);
    ASSERT_NE(mm, nullptr);
    EXPECT_NE(win::GetProcAddress(mm, "timeGetTime"), nullptr);
    dll_free_library(mm);
    fsp_free(winmm);
}

TEST_F(Dll, ProceduresKeepTheirModuleLoadedUntilTheLastIsReleased) {
    Fsp spec = spec_of(QUILLORA_TEST_LIBRARY);
    DllModule* module = dll_module_new();
    ASSERT_EQ(dll_module_load(module, spec), 0);
    DllProc* a = dll_module_get_proc(module, "quillora_test_add");
    DllProc* b = dll_module_get_proc(module, "quillora_test_add");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(dll_module_get_proc(module, "nothing_by_this_name"), nullptr);
    // Each lookup counts, even of the same name, and the failed one adds nothing.
    EXPECT_EQ(module->refs, 2);
    // Copied now, because the module object is gone by the time the handle is tried again.
    win::HMODULE handle = module->handle;
    dll_proc_release(a);
    auto add = reinterpret_cast<int (*)(int, int)>(dll_proc_address(b));
    EXPECT_EQ(add(40, 2), 42);
    dll_proc_release(b);  // frees the library and the module object
    EXPECT_EQ(win::GetProcAddress(handle, "quillora_test_add"), nullptr);
    DllModule* absent = dll_module_new();
    Fsp missing = spec_of("/no/such/library.ucd");
    EXPECT_EQ(dll_module_load(absent, missing), 1);
    // No procedure was taken from this module, so no release will delete it.
    delete absent;
    fsp_free(missing);
    fsp_free(spec);
}

} // namespace
