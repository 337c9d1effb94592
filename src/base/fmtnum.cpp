#include "base/fmtnum.h"

#include "base/intl.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// Fixed-point digits of |value| with `decimals` decimals: the integer digits ("" when
// the value is below 1) and the decimals. False for infinities and not-a-number.
bool convert(double value, int decimals, std::string* integer, std::string* fraction) {
    if (!std::isfinite(value)) return false;
    // Exactly the digits of printf's "%.*f" (the value's exact decimal expansion, ties
    // to even), made without printf's multiple-precision arithmetic.
    char buf[400];
    const std::to_chars_result made =
        std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::fixed, decimals);
    if (made.ec != std::errc()) return false;
    const std::string_view text(buf, static_cast<size_t>(made.ptr - buf));
    const size_t dot = text.find('.');
    integer->assign(text.substr(0, dot));
    if (dot == std::string_view::npos) fraction->clear();
    else fraction->assign(text.substr(dot + 1));
    if (*integer == "0") integer->clear();
    return true;
}

} // namespace

char fmtnum_decimal_char(uint32_t flags) {
    switch (flags & FMTNUM_DECIMAL_MASK) {
    case 0x100: return '.';
    case 0x200: return ',';
    case 0x300: return '.';
    default: return intl_decimal_char();
    }
}

char fmtnum_thousands_char(uint32_t flags) {
    switch (flags & FMTNUM_THOUSANDS_MASK) {
    case 0x1000: return '.';
    case 0x2000: return ',';
    case 0x3000: return ',';
    default: return intl_thousands_char();
    }
}

char* fmtnum_format_real(double value, uint32_t flags, char* out, int size) {
    if (!out || size < 1) return out;
    int d = (flags & FMTNUM_FIXED_DECIMALS) ? static_cast<int>(flags & 0x1F) : 0;
    std::string text;
    if (std::signbit(value) && !std::isnan(value)) text = "-";
    std::string integer, fraction;
    bool ok = convert(value, d, &integer, &fraction);
    if (ok && d + static_cast<int>(integer.size()) > 15) {
        d = std::max(0, 15 - static_cast<int>(integer.size()));
        ok = convert(value, d, &integer, &fraction);
    }
    if (!ok || d + static_cast<int>(integer.size()) + 2 > 90) {
        text += "#";
    } else {
        if (flags & FMTNUM_LEADING_ZEROS) {
            size_t digits = ((flags >> 16) & 0x1F) + 1;
            if (integer.size() < digits) integer.insert(0, digits - integer.size(), '0');
        }
        char sep = fmtnum_thousands_char(flags);
        if ((flags & FMTNUM_GROUPING) && sep) {
            std::string grouped;
            for (size_t i = 0; i < integer.size(); ++i) {
                if (i > 0 && (integer.size() - i) % 3 == 0) grouped += sep;
                grouped += integer[i];
            }
            integer = grouped;
        }
        if (!(flags & FMTNUM_KEEP_ZEROS))
            while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
        if (d < 1) fraction.clear();
        if (integer.empty() && fraction.empty()) integer = "0";
        text += integer;
        if (!fraction.empty()) {
            text += fmtnum_decimal_char(flags);
            text += fraction;
        }
        // "-" before nothing but zeros and separators is dropped: -0.001 shows as 0.
        if (text[0] == '-' && text.find_first_not_of(std::string("0") + sep + fmtnum_decimal_char(flags), 1) ==
                                  std::string::npos)
            text.erase(0, 1);
    }
    size_t len = std::min(text.size(), static_cast<size_t>(size - 1));
    std::memcpy(out, text.data(), len);
    out[len] = 0;
    return out;
}

char* fmtnum_format_int(int32_t value, uint32_t flags, char* out, int size) {
    return fmtnum_format_real(static_cast<double>(value), flags, out, size);
}

int fmtnum_decimal(int32_t value, char* out) {
    const std::to_chars_result made = std::to_chars(out, out + FMTNUM_DECIMAL_SIZE - 1, value);
    *made.ptr = 0;
    return static_cast<int>(made.ptr - out);
}
