/*
 * Formats text into a caller's fixed buffer in one left-to-right pass, allocating nothing.
 * aprintf_v parses each conversion, fetches its argument by position or in sequence, and sends the
 * characters through Out, which drops what does not fit. Arguments are checked against the
 * conversion where they are used, so a missing or mismatched one still yields a value to print.
 */
#include "base/aprintf.h"

#include <cstring>

namespace {

struct Out {
    char* buffer;
    int size;
    int used = 0;
    void put(char ch) {
        // Holds back the last byte for the terminator; aprintf_v has already refused sizes below
        // 1.
        if (used < size - 1) buffer[used++] = ch;
    }
    void put(const char* text) {
        while (*text) put(*text++);
    }
};

const AprintfArg* arg_at(const AprintfArg* args, int count, int index) {
    return index >= 0 && index < count ? &args[index] : nullptr;
}

// A narrow argument is cut to its low 32 bits, so an int of -1 prints as 4294967295 under %u.
uint64_t unsigned_of(const AprintfArg* a) {
    if (!a || a->kind != AprintfArg::Kind::integer) return 0;
    return a->wide ? static_cast<uint64_t>(a->number) : static_cast<uint32_t>(a->number);
}

int64_t signed_of(const AprintfArg* a) {
    if (!a || a->kind != AprintfArg::Kind::integer) return 0;
    return a->wide ? a->number : static_cast<int32_t>(a->number);
}

void put_digits(Out& out, uint64_t value, int base, bool negative, const char* prefix, bool zero, int width,
                int min_digits = 1) {
    // Digits are gathered lowest first and written out in reverse; a 64-bit value needs at most
    // 20.
    char digits[32];
    int n = 0;
    do {
        digits[n++] = "0123456789ABCDEF"[value % static_cast<uint64_t>(base)];
        value /= static_cast<uint64_t>(base);
    } while (value);
    while (n < min_digits) digits[n++] = '0';
    if (negative) out.put('-');
    out.put(prefix);
    // The sign does not count towards the width: -5 under %04d pads by 3 and gives -0005.
    for (int pad = width - n - static_cast<int>(std::strlen(prefix)); pad > 0; --pad) out.put(zero ? '0' : ' ');
    while (n) out.put(digits[--n]);
}

} // namespace

int aprintf_v(char* buffer, int size, const char* format, const AprintfArg* args, int count) {
    if (!buffer || size < 1) return 0;
    Out out{buffer, size};
    if (!format) format = "";
    const char* p = format;
    bool positional = p[0] == '%' && p[1] == '$';
    if (positional) p += 2;
    int next = 0;
    while (*p) {
        if (*p != '%') {
            out.put(*p++);
            continue;
        }
        const char* start = p++;
        bool alt = false, zero = false;
        if (*p == '#') {
            alt = true;
            ++p;
        }
        if (*p == '0') {
            zero = true;
            ++p;
        }
        int width = 0;
        while (*p >= '0' && *p <= '9') width = width * 10 + (*p++ - '0');
        int index = -1;
        // In %2$05d the first number is the position, giving index 1; the zero flag and width are
        // then read afresh.
        if (positional && *p == '$') {
            ++p;
            index = width - 1;
            width = 0;
            zero = false;
            if (*p == '0') {
                zero = true;
                ++p;
            }
            while (*p >= '0' && *p <= '9') width = width * 10 + (*p++ - '0');
        }
        if (width > 256) width = 256;
        if (*p == 'l' || *p == 'L') ++p;
        char conv = *p;
        if (!conv) {
            // A conversion cut off by the end of the format is copied as it stands.
            for (const char* c = start; c < p; ++c) out.put(*c);
            break;
        }
        ++p;
        // Advances the counter it used, so %1$p reads arguments 1 and 2 while next stays put.
        auto take = [&]() {
            int i = index >= 0 ? index++ : next++;
            return arg_at(args, count, i);
        };
        switch (conv) {
        case '%': out.put('%'); break;
        case 'c':
        case 'C': {
            char ch = static_cast<char>(unsigned_of(take()) & 0xFF);
            // A zero character would end the text early, so it is skipped.
            if (ch) out.put(ch);
            break;
        }
        case 'd':
        case 'D': {
            int64_t v = signed_of(take());
            // Negating as unsigned keeps the lowest 64-bit value from overflowing.
            uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
            put_digits(out, magnitude, 10, v < 0, "", zero, width);
            break;
        }
        case 'u':
        case 'U': put_digits(out, unsigned_of(take()), 10, false, "", zero, width); break;
        case 'x':
        case 'X': put_digits(out, unsigned_of(take()), 16, false, alt ? "0x" : "", zero, width); break;
        case 'k':
        case 'K': {
            uint64_t v = unsigned_of(take());
            // Rounds up without adding to v first, which could wrap: 1025 gives 1 + 1 = 2.
            put_digits(out, v / 1024 + (v % 1024 ? 1 : 0), 10, false, "", zero, width);
            if (alt) out.put('K');
            break;
        }
        case 's':
        case 'S':
        case 'P': {
            const AprintfArg* a = take();
            if (a && a->kind == AprintfArg::Kind::text && a->text) out.put(a->text);
            break;
        }
        case 'p': {
            // The first argument lands after the colon: 16 then 32 prints 00000020:00000010.
            uint64_t first = unsigned_of(take());
            uint64_t second = unsigned_of(take());
            put_digits(out, second & 0xFFFFFFFF, 16, false, "", true, 8, 8);
            out.put(':');
            put_digits(out, first & 0xFFFFFFFF, 16, false, "", true, 8, 8);
            break;
        }
        // Unknown conversions take no argument and lose their flags and width: %5q prints %q.
        default:
            out.put('%');
            out.put(conv);
            break;
        }
    }
    buffer[out.used] = 0;
    return out.used;
}
