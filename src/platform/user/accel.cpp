// Accelerator tables: keys that stand for commands, turned into WM_COMMAND messages.
#include "platform/handles.h"
#include "platform/kernel/kernel.h"
#include "platform/user/user.h"

#include <algorithm>
#include <vector>

namespace win {

namespace {

// Marks the last entry in a resource's flags; it is masked out before an entry is stored.
constexpr WORD kLastEntry = 0x80;
// Three 16-bit words (flags, key, command) are read from each 8-byte entry, and its last two bytes
// are skipped.
constexpr size_t kResourceEntry = 8;

// Built on first use, so it does not depend on the order in which static objects are initialized.
HandleTable<std::vector<ACCEL>>& tables() {
    static HandleTable<std::vector<ACCEL>> table(HandleKind::accelerator);
    return table;
}

bool down(int key) { return (GetKeyState(key) & 0x8000) != 0; }

bool matches(const ACCEL& a, const MSG& m) {
    if (a.fVirt & FVIRTKEY) {
        if (m.message != WM_KEYDOWN && m.message != WM_SYSKEYDOWN) return false;
        if (a.key != static_cast<WORD>(m.wParam)) return false;
        // Modifiers must match exactly in both directions: an entry for Ctrl+S does not fire while
        // Shift is held too.
        return down(VK_SHIFT) == ((a.fVirt & FSHIFT) != 0) && down(VK_CONTROL) == ((a.fVirt & FCONTROL) != 0) &&
               down(VK_MENU) == ((a.fVirt & FALT) != 0);
    }
    if (m.message != WM_CHAR && m.message != WM_SYSCHAR) return false;
    // Shift and Control are not compared here, since the character already reflects them; Alt
    // shows as WM_SYSCHAR instead of WM_CHAR.
    return a.key == static_cast<WORD>(m.wParam) && ((a.fVirt & FALT) != 0) == (m.message == WM_SYSCHAR);
}

} // namespace

// The entries are copied, so the caller may release its array afterwards.
HACCEL CreateAcceleratorTableA(const ACCEL* entries, int count) {
    if (!entries || count <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto table = std::make_unique<std::vector<ACCEL>>(entries, entries + count);
    return static_cast<HACCEL>(tables().add(std::move(table)));
}

HACCEL LoadAcceleratorsA(HINSTANCE instance, LPCSTR name) {
    HRSRC found = FindResourceA(instance, name, MAKEINTRESOURCEA(RT_ACCELERATOR));
    HGLOBAL data = found ? LoadResource(instance, found) : nullptr;
    const auto* bytes = static_cast<const BYTE*>(data ? LockResource(data) : nullptr);
    if (!bytes) return nullptr;
    const size_t size = SizeofResource(instance, found);
    std::vector<ACCEL> entries;
    // A partial entry at the end is ignored: 20 bytes give at most two entries.
    for (size_t at = 0; at + kResourceEntry <= size; at += kResourceEntry) {
        const WORD flags = static_cast<WORD>(bytes[at] | bytes[at + 1] << 8);
        entries.push_back(ACCEL{static_cast<BYTE>(flags & ~kLastEntry), static_cast<WORD>(bytes[at + 2] | bytes[at + 3] << 8),
                                static_cast<WORD>(bytes[at + 4] | bytes[at + 5] << 8)});
        // The check comes after the push because the marked entry is itself valid.
        if (flags & kLastEntry) break;
    }
    return entries.empty() ? nullptr : CreateAcceleratorTableA(entries.data(), static_cast<int>(entries.size()));
}

BOOL DestroyAcceleratorTable(HACCEL table) { return tables().remove(table) ? TRUE : FALSE; }

// Without a buffer the answer is the table's full size; with one, it is the number copied, and a
// negative count copies nothing.
int CopyAcceleratorTableA(HACCEL table, ACCEL* entries, int count) {
    const std::vector<ACCEL>* t = tables().get(table);
    if (!t) return 0;
    if (!entries) return static_cast<int>(t->size());
    const int n = std::min(count, static_cast<int>(t->size()));
    std::copy(t->begin(), t->begin() + std::max(n, 0), entries);
    return std::max(n, 0);
}

int TranslateAcceleratorA(HWND hwnd, HACCEL table, MSG* message) {
    const std::vector<ACCEL>* t = tables().get(table);
    if (!t || !message || !IsWindow(hwnd)) return 0;
    for (const ACCEL& a : *t)
        if (matches(a, *message)) {
            // The high word 1 tells an accelerator from a menu choice: command 100 arrives as
            // 0x00010064. The handler runs before this returns and may destroy the table, so
            // nothing reads the entry afterwards.
            SendMessageA(hwnd, WM_COMMAND, MAKEWPARAM(a.cmd, 1), 0);
            return 1;
        }
    return 0;
}

} // namespace win
