// Arbitrary bytes as a settings (INI) file: every section and key it lists is read, a key
// is written into it, and the written key reads back.
#include "fuzz_drive_c.h"
#include "platform/win.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

// The NUL-separated names of a listing, one at a time.
template <typename F> void each_name(const char* list, F f) {
    for (const char* p = list; *p; p += std::strlen(p) + 1) f(p);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x10000) return 0;
    std::ofstream file(fuzz_drive_c("settings") / "fuzz.ini", std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    file.close();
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
