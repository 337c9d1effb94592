// The clipboard: blocks of global memory by format, held by the process.
#include "platform/kernel/memory.h"
#include "platform/user/dialog.h"

#include <cctype>
#include <map>
#include <string>

namespace win {

namespace {

bool open = false;
std::map<UINT, HGLOBAL> data;
std::map<std::string, UINT> registered;  // key: upper-case name
constexpr UINT kFirstRegistered = 0xC000;

void free_all() {
    for (auto& [format, g] : data) GlobalFree(g);
    data.clear();
}

} // namespace

BOOL OpenClipboard(HWND) {
    if (open) return FALSE;
    open = true;
    return TRUE;
}

BOOL CloseClipboard() {
    if (!open) return FALSE;
    open = false;
    return TRUE;
}

BOOL EmptyClipboard() {
    if (!open) return FALSE;
    free_all();
    return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE block) {
    HGLOBAL g = static_cast<HGLOBAL>(block);
    if (!open || format == 0 || !g || !GlobalSize(g)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto it = data.find(format);
    if (it != data.end() && it->second != g) GlobalFree(it->second);
    data[format] = g;
    return block;
}

HANDLE GetClipboardData(UINT format) {
    if (!open) return nullptr;
    auto it = data.find(format);
    return it == data.end() ? nullptr : it->second;
}

BOOL IsClipboardFormatAvailable(UINT format) { return data.count(format) != 0; }

UINT RegisterClipboardFormatA(LPCSTR name) {
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string key = name;
    for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto it = registered.find(key);
    if (it != registered.end()) return it->second;
    UINT id = kFirstRegistered + static_cast<UINT>(registered.size());
    registered[key] = id;
    return id;
}

} // namespace win
