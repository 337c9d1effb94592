/*
 * Bounded work on NUL-terminated byte strings: copying, appending, quoting, line-end conversion
 * and number scanning. The other bounded writers of plain text end in text_copy_bounded, which
 * cuts to the buffer's size and terminates the result. Sizes count the terminator, while returned
 * lengths do not. The number scanners take their character sets from the international settings at
 * the time of the call, so their results follow the locale.
 */
#include "base/text.h"

#include "base/intl.h"

#include <cstring>
#include <string>

namespace {

// Counts both quotes and the added backslashes, but not the terminator.
constexpr size_t QUOTE_ROOM = 511;

} // namespace

int32_t text_load_string(char* buffer, int32_t size, int32_t base, int32_t offset) {
    if (!buffer || size < 1) return 0;
    // Each part is cut to a signed 16-bit number before the sum, so 7816 with an offset of -1 asks
    // for string 7815.
    int32_t id = static_cast<int16_t>(base) + static_cast<int16_t>(offset);
    buffer[0] = 0;
    int n = win::LoadStringA(win::GetModuleHandleA(nullptr), static_cast<win::UINT>(id) & 0xFFFF, buffer, size);
    if (n < 0 || n >= size) n = 0;
    buffer[n] = 0;
    return n;
}

int32_t text_copy_bounded(char* out, const char* text, int32_t size) {
    if (!out || size <= 0) return 0;
    if (!text) text = "";
    // The scan stops after size - 1 bytes, so a longer text need not be terminated within them.
    // The move also allows text and out to overlap.
    size_t n = strnlen(text, static_cast<size_t>(size - 1));
    std::memmove(out, text, n);
    out[n] = 0;
    return static_cast<int32_t>(n);
}

int32_t text_copy_terminated(const char* text, char* out, int32_t size) {
    if (text == out) return 0;
    return text_copy_bounded(out, text, size);
}

char* text_copy_n(char* out, const char* text, int32_t n) {
    text_copy_bounded(out, text, n);
    return out;
}

void text_append_bounded(char* buffer, const char* text, int32_t size) {
    if (!buffer || size <= 0) return;
    size_t have = strnlen(buffer, static_cast<size_t>(size));
    // No terminator within the size: the buffer counts as full, and its last byte is given up to
    // end it.
    if (have >= static_cast<size_t>(size)) {
        buffer[size - 1] = 0;
        return;
    }
    // With size 10 and 6 characters present, 4 bytes remain: 3 characters and the terminator.
    text_copy_bounded(buffer + have, text, size - static_cast<int32_t>(have));
}

MemHandle text_to_block(const char* text) {
    if (!text) text = "";
    size_t n = std::strlen(text);
    if (n >= UINT32_MAX) return nullptr;
    return mem_alloc_copy(text, static_cast<uint32_t>(n + 1));
}

MemHandle text_bytes_to_block(const void* bytes, uint32_t n) {
    if (n >= 65536) return nullptr;
    MemHandle h = mem_alloc_copy(nullptr, n + 1);
    if (!h || n == 0) return h;
    auto* p = static_cast<uint8_t*>(win::GlobalLock(h));
    if (bytes) std::memcpy(p, bytes, n);
    win::GlobalUnlock(h);
    return h;
}

void text_quote(char* text, int32_t size) {
    if (!text || size <= 0) return;
    // Built aside because the text is both source and destination and grows with each backslash.
    std::string q = "\"";
    for (const char* p = text; *p && q.size() < QUOTE_ROOM; ++p) {
        if (*p == '"' || *p == '\\') q += '\\';
        q += *p;
    }
    q += '"';
    // A last escaped pair can take 510 characters to 512, and the closing quote makes 513, hence
    // the cut.
    if (q.size() > QUOTE_ROOM) q.resize(QUOTE_ROOM);
    text_copy_bounded(text, q.c_str(), size);
}

int32_t text_compare_n(const char* a, const char* b, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x != y) return static_cast<int32_t>(x) - y;
        if (x == 0) break;
    }
    return 0;
}

int text_first_chars_equal(const char* a, const char* b) { return a[0] == b[0]; }

int text_char_in_set(const char* text, const char* set) {
    // strchr also finds the set's own terminator, so an empty text must be ruled out first.
    return text[0] != 0 && std::strchr(set, text[0]) != nullptr;
}

int32_t text_to_int(const char* text) {
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    int64_t v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + (*p - '0');
        // Holding the value at 2^31 at each digit keeps long input from overflowing, yet still
        // lets -2147483648 through; the positive side is cut by one more below.
        if (v > 0x80000000ll) v = 0x80000000ll;
    }
    if (negative) v = -v;
    if (v > INT32_MAX) v = INT32_MAX;
    return static_cast<int32_t>(v);
}

void text_filter_number(char* out, int32_t size, const char* text) {
    if (!out || size <= 0) return;
    int32_t n = 0;
    for (const char* p = text ? text : ""; *p && n < size - 1; ++p) {
        if (std::strchr(intl_digit_set(), *p) || std::strchr(intl_sign_set(), *p))
            out[n++] = *p;
        else if (std::strchr(intl_decimal_set(), *p))
            out[n++] = '.';
    }
    out[n] = 0;
}

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Without the test for 0, strchr would match the set's terminator and the end of a text would pass
// for a separator.
bool is_separator(char c) { return c != 0 && std::strchr(intl_decimal_set(), c) != nullptr; }

// The length of the number at p, 0 when none begins there.
int32_t number_at(const char* p) {
    const char* q = p;
    if (*q == '+' || *q == '-') ++q;
    const char* digits = q;
    while (is_digit(*q)) ++q;
    // A separator belongs to the number only before a digit: "3." has length 1, "3.5" has length
    // 3.
    if (is_separator(*q) && is_digit(q[1])) {
        ++q;
        while (is_digit(*q)) ++q;
    }
    return q == digits ? 0 : static_cast<int32_t>(q - p);
}

} // namespace

int text_find_number(const char* text, int32_t n, int32_t* start, int32_t* length) {
    if (!text || n < 1) return 0;
    for (const char* p = text; *p;) {
        const int32_t run = number_at(p);
        if (run == 0) {
            ++p;
            continue;
        }
        // In "a-12 b3.5" the second number starts at 6 with length 3. Skipping a whole run at a
        // time keeps "-12" from being counted again as "12".
        if (--n == 0) {
            *start = static_cast<int32_t>(p - text);
            *length = run;
            return 1;
        }
        p += run;
    }
    return 0;
}

int32_t text_cr_to_crlf(char* text, int32_t size) {
    if (!text || size <= 0) return 0;
    size_t len = strnlen(text, static_cast<size_t>(size));
    if (len >= static_cast<size_t>(size)) len = static_cast<size_t>(size) - 1;
    text[len] = 0;
    for (size_t i = 0; i < len; ++i) {
        if (text[i] != '\r' || text[i + 1] == '\n') continue;
        // When the buffer is full, the remaining carriage returns stay single.
        if (len + 1 >= static_cast<size_t>(size)) break;
        std::memmove(text + i + 2, text + i + 1, len - i);  // with the terminator
        text[i + 1] = '\n';
        ++len;
    }
    return static_cast<int32_t>(len);
}

void text_crlf_to_cr(char* text) {
    // Works in place: out never gets ahead of p, since at most one character is written for each
    // one read.
    char* out = text;
    for (const char* p = text; *p; ++p) {
        *out++ = *p;
        if (*p == '\r' && p[1] == '\n') ++p;
    }
    *out = 0;
}

int32_t text_line_count(const char* text) {
    int32_t n = 0;
    for (const char* p = text; *p; ++p) n += *p == '\r';
    return n;
}

void text_replace_char(char* text, char old_char, char new_char) {
    for (char* p = text; *p; ++p) {
        if (*p != old_char) continue;
        *p = new_char;
        // The text now ends here, so going on would read past its new end.
        if (new_char == 0) return;
    }
}

int text_char_at(const char* pointer) { return static_cast<unsigned char>(*pointer); }
