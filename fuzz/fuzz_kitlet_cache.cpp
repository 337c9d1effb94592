// Kitlet cache files, damaged or foreign, read into a session's registry before a pass
// over a folder of installed Kitlets. Whatever the file, the pass must find every
// installed Kitlet as a pass without a cache does. A file refused leaves the registry
// empty; one accepted is written again and must read back to the same bytes. Nothing may
// crash, hang or read outside the input.
//
// An input whose first byte is even is a cache file (the rest of the input). One whose
// first byte is odd is damage to the real cache of the installed Kitlets: the rest is
// groups of three bytes, a position (16 bits, taken modulo the cache's size) and the bits
// to flip there.
#include "platform/kernel/drives.h"
#include "plugins/plx_host.h"
#include "plugins/plxrt_internal.h"
#include "support/test_paths.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

PlxSession* new_session() {
    PlxSession* s = nullptr;
    if (plxrt_create_session(nullptr, nullptr, &CLSID_PlxHostServices, 0, &s) != S_OK) std::abort();
    return s;
}

// A pass over the folder; then its registrations, each as file, class, interface, the
// transition's name and whether its class can be made.
std::vector<std::string> pass(PlxSession* s, const std::string& folder) {
    plxrt_begin_registration(s);
    plxrt_install_host_callbacks(s, plx_host_entry_points());
    plxrt_register_folder(s, folder.c_str(), PLXRT_FOLDER_DEPTH);
    plxrt_end_registration(s);
    std::pair<PlxSession*, std::vector<std::string>> walk{s, {}};
    s->registry->lpVtbl->EnumFolderClasses(
        s->registry, folder.c_str(), PLXRT_FOLDER_DEPTH,
        [](const char* path, IPlxDictionary*, DWORD, DWORD, int32_t, IPlxDictionary*, IPlxDictionary* reg,
           const CLSID* clsid, const IID* iid, void* context) -> HRESULT {
            auto* w = static_cast<std::pair<PlxSession*, std::vector<std::string>>*>(context);
            char name[32] = {};
            reg->lpVtbl->Get(reg, PLX_TEXT, name, sizeof name, PLX_KEY_SYMBOL_STRING);
            const bool made = plx_find_library(w->first, clsid, &IID_IClassFactory, nullptr) != nullptr;
            w->second.push_back(std::string(path) + " " + std::to_string(clsid->Data1) + " " +
                                std::to_string(iid->Data1) + " " + name + (made ? "" : " missing"));
            return S_OK;
        },
        &walk);
    std::sort(walk.second.begin(), walk.second.end());
    return walk.second;
}

struct Installed {
    std::string folder;
    std::vector<std::string> found;  // by a pass without a cache
    std::vector<uint8_t> cache;      // written after it
};

const Installed& installed() {
    static const Installed kitlets = [] {
        namespace fs = std::filesystem;
        const fs::path dir = fs::temp_directory_path() / ("quillora-fuzz-kitlets-" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        // Each stays loaded for the whole run, so that the passes need not map it again.
        for (const char* name : {"wipe.k32", "logger1.k32", "classform.k32"}) {
            fs::copy_file(fs::path(QUILLORA_KITLET_DIR) / name, dir / name);
            if (!dlopen((dir / name).c_str(), RTLD_NOW)) std::abort();
        }
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(fs::temp_directory_path() / ("quillora-fuzz-kitlets-" + std::to_string(getpid())), ec);
        });
        Installed i;
        i.folder = win::windows_from_posix(dir.string()) + "\\";
        PlxSession* s = new_session();
        i.found = pass(s, i.folder);
        plx_registry_cache_bytes(s->registry, &i.cache);
        plxrt_destroy_session(s);
        if (i.found.size() != 4) std::abort();
        return i;
    }();
    return kitlets;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Installed& kitlets = installed();
    std::vector<uint8_t> cache;
    if (size && (data[0] & 1)) {
        cache = kitlets.cache;
        for (size_t at = 1; at + 3 <= size; at += 3)
            cache[(data[at] | data[at + 1] << 8) % cache.size()] ^= data[at + 2];
    } else if (size) {
        cache.assign(data + 1, data + size);
    }
    PlxSession* session = new_session();
    if (plxrt_read_cache_bytes(session, cache.data(), cache.size()) != S_OK) {
        if (!plx_list_empty(session->registry->dirs)) std::abort();
    } else {
        std::vector<uint8_t> written, again;
        plx_registry_cache_bytes(session->registry, &written);
        PlxSession* other = new_session();
        if (plxrt_read_cache_bytes(other, written.data(), written.size()) != S_OK) std::abort();
        plx_registry_cache_bytes(other->registry, &again);
        if (again != written) std::abort();
        plxrt_destroy_session(other);
    }
    if (pass(session, kitlets.folder) != kitlets.found) std::abort();
    plxrt_destroy_session(session);
    return 0;
}
