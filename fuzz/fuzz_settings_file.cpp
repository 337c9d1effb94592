// Arbitrary bytes as a settings (INI) file: every section and key it lists is read, a key
// is written into it, and the written key reads back.
#include "platform/kernel/drives.h"
#include "platform/win.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

std::string posix_file;

// Drive C in a folder of this run, which holds the file.
void prepare() {
    if (!posix_file.empty()) return;
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("quillora-fuzz-settings-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    setenv("QUILLORA_DRIVE_C", dir.c_str(), 1);
    win::drives_reset();
    posix_file = (dir / "fuzz.ini").string();
    std::atexit([] { std::filesystem::remove_all(std::filesystem::path(posix_file).parent_path()); });
}

// The NUL-separated names of a listing, one at a time.
template <typename F> void each_name(const char* list, F f) {
    for (const char* p = list; *p; p += std::strlen(p) + 1) f(p);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x10000) return 0;
    prepare();
    std::ofstream(posix_file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                        static_cast<std::streamsize>(size));
    const char* name = "C:\\fuzz.ini";
    static char sections[0x20000], keys[0x20000], value[512];
    win::GetPrivateProfileStringA(nullptr, nullptr, "", sections, sizeof sections, name);
    each_name(sections, [&](const char* section) {
        win::GetPrivateProfileStringA(section, nullptr, "", keys, sizeof keys, name);
        each_name(keys, [&](const char* key) {
            win::GetPrivateProfileStringA(section, key, "", value, sizeof value, name);
            win::GetPrivateProfileIntA(section, key, 0, name);
        });
    });
    if (win::WritePrivateProfileStringA("Fuzz", "Written", "a value", name)) {
        win::GetPrivateProfileStringA("Fuzz", "Written", "", value, sizeof value, name);
        if (std::strcmp(value, "a value") != 0) std::abort();
    }
    return 0;
}
