#include "base/util.h"

#include "base/bytes.h"
#include "base/text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// The non-client button messages run from WM_NCLBUTTONDOWN to the middle button's
// double click.
constexpr win::UINT NC_BUTTON_FIRST = win::WM_NCLBUTTONDOWN;
constexpr win::UINT NC_BUTTON_LAST = 0x00A9;
constexpr win::UINT BUTTON_FIRST = win::WM_LBUTTONDOWN;
constexpr win::UINT BUTTON_LAST = win::WM_MBUTTONDBLCLK;

// The break test takes the input in at every so many calls.
constexpr int BREAK_LOOK_STEPS = 32;

constexpr int32_t STRING_VERSION_FORMAT = 2;
constexpr int32_t STRING_VERSION = 1;
constexpr int32_t STRING_BITS = 7810;
constexpr int32_t STRING_OS_NAMES = 7816;

bool down(int vk) { return (win::GetAsyncKeyState(vk) & 0x8000) != 0; }
bool held_or_pressed(int vk) { return (win::GetAsyncKeyState(vk) & 0x8001) != 0; }

void drain(win::UINT first, win::UINT last) {
    win::MSG m;
    while (win::PeekMessageA(&m, nullptr, first, last, win::PM_REMOVE)) {
    }
}

bool waiting(win::UINT first, win::UINT last) {
    win::MSG m;
    return win::PeekMessageA(&m, nullptr, first, last, win::PM_NOREMOVE) != 0;
}

} // namespace

uint16_t util_swap16(uint16_t v) { return static_cast<uint16_t>((v >> 8) | (v << 8)); }

uint32_t util_swap32(uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
}

int32_t util_splice_block(MemHandle block, int32_t size, int32_t offset, int32_t replace,
                          const void* bytes, int32_t new_length) {
    if (!block) return -1;
    int64_t have = mem_size(block);
    int64_t s = size < 0 ? have : size;
    if (s > have || offset < 0 || replace < 0 || new_length < 0 || offset + static_cast<int64_t>(replace) > s)
        return -1;
    int64_t total = s - replace + new_length;
    if (total > MEM_BLOCK_LIMIT) return -1;
    int64_t tail = s - offset - replace;
    if (total > s && !mem_resize(block, static_cast<uint32_t>(total), 0)) return -1;
    auto* p = static_cast<uint8_t*>(win::GlobalLock(block));
    if (!p) return -1;
    std::memmove(p + offset + new_length, p + offset + replace, static_cast<size_t>(tail));
    if (bytes)
        std::memcpy(p + offset, bytes, static_cast<size_t>(new_length));
    else
        std::memset(p + offset, 0, static_cast<size_t>(new_length));
    win::GlobalUnlock(block);
    if (total < s) mem_resize(block, static_cast<uint32_t>(total), 0);
    return offset + new_length;
}

// This is the checksum that saved state has always carried: it starts from the length,
// ORs the remaining length in after every word and leaves out the last word. It is weak,
// but saved records are checked against it, so it stays exactly as it is.
uint32_t util_sum_words(const uint8_t* buffer, int32_t n) {
    uint32_t s = static_cast<uint32_t>(n);
    const uint8_t* p = buffer;
    while (n > 4) {
        s = (s + get_le32(p)) | static_cast<uint32_t>(n);
        p += 4;
        n -= 4;
    }
    return s;
}

uint32_t util_crc32(const uint8_t* bytes, size_t n) {
    // The system's CRC takes at most INT_MAX bytes a call, and goes on from the last.
    constexpr size_t kChunk = size_t{1} << 30;
    uint32_t crc = 0;
    for (size_t done = 0; done < n; done += kChunk)
        crc = win::RtlComputeCrc32(crc, bytes + done, static_cast<win::INT>(std::min(kChunk, n - done)));
    return crc;
}

int util_user_break() {
    // The keys' state moves only as input is taken in: a loop that asks here at each of
    // its steps takes it in every so many steps.
    static unsigned asked = 0;
    if (asked++ % BREAK_LOOK_STEPS == 0) win::GetInputState();
    // A break pressed and let go between two looks counts as held.
    if (!held_or_pressed(win::VK_CANCEL) || !held_or_pressed(win::VK_CONTROL)) return 0;
    drain(win::WM_KEYFIRST, win::WM_KEYLAST);
    drain(win::WM_MOUSEFIRST, win::WM_MOUSELAST);
    drain(win::WM_NCMOUSEMOVE, NC_BUTTON_LAST);
    return 1;
}

int util_escape_pending(win::HWND window) {
    int esc = 0;
    win::MSG m;
    while (win::PeekMessageA(&m, window, win::WM_KEYDOWN, win::WM_KEYUP, win::PM_REMOVE))
        if (m.wParam == win::VK_ESCAPE) esc = 1;
    return esc;
}

int util_mouse_still_down() {
    if (!down(win::VK_LBUTTON)) return 0;
    return !waiting(BUTTON_FIRST, BUTTON_LAST) && !waiting(NC_BUTTON_FIRST, NC_BUTTON_LAST);
}

int util_message_waiting() { return waiting(0, 0); }

void util_beep(win::UINT kind) { win::MessageBeep(kind); }

void util_beep_default() { util_beep(0xFFFFFFFFu); }

void util_os_describe(OsInfo* info, uint32_t platform, uint32_t major, uint32_t minor) {
    *info = OsInfo{};
    int kind = platform == win::VER_PLATFORM_WIN32_NT ? 2 : platform == win::VER_PLATFORM_WIN32_WINDOWS ? 1 : 3;
    info->win32s = kind == 3;
    info->nt = kind == 2;
    info->win95 = kind == 1;
    info->major = static_cast<int32_t>(major);
    info->minor = static_cast<int32_t>(minor);
    char format[128];
    if (!text_load_string(format, sizeof format, STRING_OS_NAMES, kind)) return;
    long shown_minor = minor % 10 == 0 ? static_cast<long>(minor / 10) : static_cast<long>(minor);
    int n = std::snprintf(info->name, sizeof info->name, format, static_cast<long>(major), shown_minor);
    info->name_length = n < 0 ? 0 : n < static_cast<int>(sizeof info->name) ? n : static_cast<int>(sizeof info->name) - 1;
}

const OsInfo* util_os_info() {
    static OsInfo info;
    static bool built = false;
    if (!built) {
        win::OSVERSIONINFOA v{};
        v.dwOSVersionInfoSize = sizeof v;
        win::GetVersionExA(&v);
        util_os_describe(&info, v.dwPlatformId, v.dwMajorVersion, v.dwMinorVersion);
        built = true;
    }
    return &info;
}

int util_is_nt() { return util_os_info()->nt; }

int util_is_new_shell() {
    const OsInfo* os = util_os_info();
    return os->win95 || (os->nt && os->major >= 4);
}

int util_is_new_shell_ui() { return util_is_new_shell(); }

void util_version_text(char* out, int32_t size) {
    if (!out || size <= 0) return;
    out[0] = 0;
    char format[64], version[64], bits[64];
    if (!text_load_string(format, sizeof format, STRING_VERSION_FORMAT, 0) ||
        !text_load_string(version, sizeof version, STRING_VERSION, 0) ||
        !text_load_string(bits, sizeof bits, STRING_BITS, 0))
        return;
    std::snprintf(out, static_cast<size_t>(size), format, version, bits);
}

int util_rle8_unpack(const uint8_t* data, uint32_t length, uint8_t* destination, uint64_t destination_size,
                     const win::BITMAPINFOHEADER* header) {
    if (!header) return 0;
    int32_t width = header->biWidth, height = header->biHeight;
    if (width <= 0 || height <= 0 || (!data && length)) return 0;
    uint64_t stride = (static_cast<uint64_t>(width) + 3) & ~3ull;
    if (!destination || stride * static_cast<uint64_t>(height) > destination_size) return 0;
    int64_t x = 0, y = 0;
    uint32_t at = 0;
    auto put = [&](uint8_t v) {
        if (x < width && y < height) destination[static_cast<uint64_t>(y) * stride + static_cast<uint64_t>(x)] = v;
        ++x;
    };
    while (at + 2 <= length && y < height) {
        uint8_t count = data[at], value = data[at + 1];
        at += 2;
        if (count > 0) {
            // A run: clipped at the end of the row.
            for (uint32_t i = 0; i < count && x < width; ++i) put(value);
            continue;
        }
        if (value == 0) {  // end of line
            x = 0;
            ++y;
        } else if (value == 1) {  // end of bitmap
            break;
        } else if (value == 2) {  // delta
            if (at + 2 > length) break;
            x += data[at];
            y += data[at + 1];
            at += 2;
        } else {  // absolute stretch of `value` pixels, padded to a word
            uint32_t n = value;
            uint32_t have = length - at < n ? length - at : n;
            for (uint32_t i = 0; i < have; ++i) put(data[at + i]);
            at += n + (n & 1);
            if (have < n) break;
        }
    }
    return 1;
}
