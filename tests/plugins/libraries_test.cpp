// Kitlet libraries from a folder: the test Kitlets are registered by the run time, load
// with their own folder current (and the library beside one of them), and the file test.
#include "platform/kernel/drives.h"
#include "plugins/plx_host.h"
#include "plugins/plxrt_internal.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

namespace fs = std::filesystem;

TEST(KitletFiles, OnlyNamesEndingInDotK32AreKitlets) {
    struct Case {
        const char* name;
        bool kitlet;
    } cases[] = {{"tool.K32", true}, {"tool.k32", true}, {".k32", true}, {"tool.k32.bak", false}, {"k32", false},
                 {"toolk32", false}, {"tool.K3", false}, {"", false}};
    for (const Case& c : cases) EXPECT_EQ(plxrt_is_kitlet_file(c.name), c.kitlet) << c.name;
}

TEST(KitletLibraries, AFolderOfKitletsRegistersTheirClassesWithoutMovingTheCurrentFolder) {
    const std::string dir = test_support::temp_dir("plugins-libraries");
    // Version 2 lies in a folder that a symbolic link inside the Kitlets folder names.
    fs::create_directories(dir + "/kitlets");
    fs::create_directories(dir + "/elsewhere");
    fs::create_directory_symlink(dir + "/elsewhere", dir + "/kitlets/deeper");
    for (const char* name : {"version2.k32", "version3.k32", "factory.k32", "sibling.k32", "libkitsib.so"})
        fs::copy_file(std::string(QUILLORA_KITLET_DIR) + "/" + name,
                      std::string(name) == "version2.k32" ? dir + "/elsewhere/" + name : dir + "/kitlets/" + name);
    const std::string folder = win::windows_from_posix(dir + "/kitlets") + "\\";

    char before[PLXRT_PATH_SIZE] = {}, after[PLXRT_PATH_SIZE] = {};
    win::GetCurrentDirectoryA(sizeof before, before);
    PlxSession* session = nullptr;
    ASSERT_EQ(plxrt_create_session(nullptr, nullptr, &CLSID_PlxHostServices, 0, &session), S_OK);
    ASSERT_EQ(plxrt_begin_registration(session), S_OK);
    ASSERT_EQ(plxrt_install_host_callbacks(session, plx_host_entry_points()), S_OK);
    ASSERT_EQ(plxrt_register_folder(session, folder.c_str(), PLXRT_FOLDER_DEPTH), S_OK);
    const int32_t loaded = plx_libraries_loaded();
    ASSERT_EQ(plxrt_end_registration(session), S_OK);
    win::GetCurrentDirectoryA(sizeof after, after);
    EXPECT_STREQ(after, before);
    // Every Kitlet was loaded to register, the sibling with the library beside it.
    EXPECT_EQ(plx_libraries_loaded() - loaded, 4);

    // What the registrations say, by the key each Kitlet sets.
    std::map<std::string, int32_t> values;
    IPlxRegistry* registry = plxrt_get_registry(session);
    registry->lpVtbl->EnumRegistrations(registry, [](IPlxDictionary* reg, const CLSID*, const IID* iid, void* c) -> HRESULT {
        auto* v = static_cast<std::map<std::string, int32_t>*>(c);
        for (const char* key : {"version", "kind"}) {
            int32_t n = 0;
            if (reg->lpVtbl->Get(reg, PLX_INT32, &n, 4, key) == S_OK) (*v)[key] = n;
        }
        if (std::memcmp(iid, &IID_IPlxStart, sizeof *iid) == 0) (*v)["start"] = 1;
        return S_OK;
    }, &values);
    registry->lpVtbl->Release(registry);
    // Version 3 wins wherever it lies, so only it registers; the factory's class object
    // made its register object.
    EXPECT_EQ(values["version"], 3);
    EXPECT_EQ(values["kind"], 2);
    EXPECT_EQ(values["start"], 1);
    EXPECT_EQ(plxrt_registry_changed(session), S_OK);
    plxrt_destroy_session(session);
}
