// Arbitrary bytes as the registry file REGISTRY.REG: every key and value under the roots is
// listed and read, a value is set (the tree is written again) and reads back.
#include "fuzz_drive_c.h"
#include "platform/reg/registry.h"
#include "platform/win.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

// Reads the values of a key before descending into its subkeys. The roots come in at depth 0, so
// keys down to depth 8 are listed and a call at depth 9 returns at once, which bounds the
// recursion.
void walk(win::HKEY key, int depth) {
    if (depth > 8) return;
    for (win::DWORD i = 0; i < 64; ++i) {
        char name[256];
        win::BYTE data[1024];
        // The call overwrites both sizes with the lengths it found, so they are set to the full
        // buffers again on each turn.
        win::DWORD name_size = sizeof name, type = 0, data_size = sizeof data;
        if (win::RegEnumValueA(key, i, name, &name_size, nullptr, &type, data, &data_size) != win::ERROR_SUCCESS) break;
    }
    for (win::DWORD i = 0; i < 64; ++i) {
        char name[256];
        win::DWORD name_size = sizeof name;
        if (win::RegEnumKeyExA(key, i, name, &name_size, nullptr, nullptr, nullptr, nullptr) != win::ERROR_SUCCESS) break;
        win::HKEY sub = nullptr;
        // A subkey that does not open is passed over, and its siblings are still visited.
        if (win::RegOpenKeyExA(key, name, 0, win::KEY_READ, &sub) != win::ERROR_SUCCESS) continue;
        walk(sub, depth + 1);
        win::RegCloseKey(sub);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x10000) return 0;
    const std::filesystem::path windows = fuzz_drive_c("registry") / "WINDOWS";
    std::filesystem::create_directories(windows);
    std::ofstream file(windows / "REGISTRY.REG", std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    // Closing flushes the stream, so the whole input is on disk before the first registry call.
    file.close();
    for (win::HKEY root : {win::HKEY_CLASSES_ROOT, win::HKEY_CURRENT_USER, win::HKEY_LOCAL_MACHINE}) walk(root, 0);
    win::HKEY key = nullptr;
    if (win::RegCreateKeyExA(win::HKEY_CURRENT_USER, "Software\\Fuzz", 0, nullptr, 0, win::KEY_WRITE, nullptr, &key,
                             nullptr) != win::ERROR_SUCCESS)
        return 0;
    const char value[] = "a value";
    // The size counts the terminating NUL, 7 + 1 = 8 bytes, which strcmp below relies on. A
    // refused write is accepted; only a successful one must read back.
    if (win::RegSetValueExA(key, "Written", 0, win::REG_SZ, reinterpret_cast<const win::BYTE*>(value), sizeof value) ==
        win::ERROR_SUCCESS) {
        char back[32] = "";
        win::DWORD type = 0, back_size = sizeof back;
        if (win::RegQueryValueExA(key, "Written", nullptr, &type, reinterpret_cast<win::BYTE*>(back), &back_size) !=
                win::ERROR_SUCCESS ||
            std::strcmp(back, value) != 0)
            std::abort();
    }
    win::RegCloseKey(key);
    return 0;
}
