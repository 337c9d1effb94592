// The clipboard: blocks of global memory by format, held by the process. Where the backend
// has a desktop, CF_TEXT is exchanged with the desktop's clipboard as UTF-8: what the
// program puts there other programs can paste, and text that another program copied
// replaces the program's own formats when the clipboard is next opened.
#include "platform/backend/backend.h"
#include "platform/kernel/drives.h"
#include "platform/kernel/memory.h"
#include "platform/user/dialog.h"

#include <cctype>
#include <cstring>
#include <map>
#include <string>

namespace win {

namespace {

bool open = false;
bool changed = false;  // emptied or given data while open: the desktop hears of it at closing
std::map<UINT, HGLOBAL> data;
std::map<std::string, UINT> registered;  // key: upper-case name
std::string on_desktop;  // the desktop text that the process last put there or took from it
constexpr UINT kFirstRegistered = 0xC000;

void free_all() {
    for (auto& [format, g] : data) GlobalFree(g);
    data.clear();
}

std::string text_of(HGLOBAL g) {
    const char* p = static_cast<const char*>(GlobalLock(g));
    std::string s;
    if (p) s.assign(p, strnlen(p, GlobalSize(g)));
    GlobalUnlock(g);
    return s;
}

// The desktop ends lines with "\n", CF_TEXT with "\r\n".
std::string desktop_from_text(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
    return utf8_from_ansi(out);
}

std::string text_from_desktop(const std::string& utf8) {
    std::string ansi = ansi_from_utf8(utf8), out;
    for (size_t i = 0; i < ansi.size(); ++i) {
        if (ansi[i] == '\n' && (i == 0 || ansi[i - 1] != '\r')) out += '\r';
        out += ansi[i];
    }
    return out;
}

// Text that another program put on the desktop's clipboard since the process last looked
// takes the place of everything the process held there.
void take_desktop_text() {
    std::optional<std::string> desktop = backend::current().desktop_clipboard();
    if (!desktop || *desktop == on_desktop) return;
    on_desktop = *desktop;
    free_all();
    if (desktop->empty()) return;
    std::string text = text_from_desktop(*desktop);
    HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
    if (!g) return;
    std::memcpy(GlobalLock(g), text.c_str(), text.size() + 1);
    GlobalUnlock(g);
    data[CF_TEXT] = g;
}

void give_desktop_text() {
    auto it = data.find(CF_TEXT);
    std::string text = it == data.end() ? std::string() : desktop_from_text(text_of(it->second));
    if (!backend::current().desktop_clipboard()) return;
    on_desktop = text;
    backend::current().set_desktop_clipboard(text);
}

} // namespace

BOOL OpenClipboard(HWND) {
    if (open) return FALSE;
    take_desktop_text();
    open = true;
    changed = false;
    return TRUE;
}

BOOL CloseClipboard() {
    if (!open) return FALSE;
    open = false;
    if (changed) give_desktop_text();
    changed = false;
    return TRUE;
}

BOOL EmptyClipboard() {
    if (!open) return FALSE;
    free_all();
    changed = true;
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
    changed = true;
    return block;
}

HANDLE GetClipboardData(UINT format) {
    if (!open) return nullptr;
    auto it = data.find(format);
    return it == data.end() ? nullptr : it->second;
}

BOOL IsClipboardFormatAvailable(UINT format) {
    if (!open) take_desktop_text();
    return data.count(format) != 0;
}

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
