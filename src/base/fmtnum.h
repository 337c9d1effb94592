// Real and integer numbers as text for the expression language, chosen by a flags word.
#pragma once

#include <cstdint>

constexpr uint32_t FMTNUM_FIXED_DECIMALS = 0x0800;  // decimals in bits 0-4
constexpr uint32_t FMTNUM_KEEP_ZEROS = 0x0080;      // keep trailing zeros of the decimals
constexpr uint32_t FMTNUM_DECIMAL_MASK = 0x0300;    // 0x100 ".", 0x200 ",", 0x300 "."; 0 the locale's
constexpr uint32_t FMTNUM_THOUSANDS_MASK = 0x3000;  // 0x1000 ".", 0x2000 ",", 0x3000 ","; 0 the locale's
constexpr uint32_t FMTNUM_GROUPING = 0x8000;        // thousands separators every 3 integer digits
constexpr uint32_t FMTNUM_LEADING_ZEROS = 0x600000; // pad to ((flags >> 16) & 0x1F) + 1 digits

// Room that every result fits in, terminator included.
constexpr int FMTNUM_SIZE = 128;

// Writes the text into `out` (cut to `size` - 1 characters) and answers `out`. Values it
// cannot show (infinities, not-a-number, more than 90 characters) give "#", after a
// possible "-"; a result that is only zeros loses its "-".
char* fmtnum_format_real(double value, uint32_t flags, char* out, int size);
[[nodiscard]] char* fmtnum_format_int(int32_t value, uint32_t flags, char* out, int size);
// Plain decimal digits, with "-" when negative: at most 11 characters and the zero,
// which `out` must have room for. Answers the length.
constexpr int FMTNUM_DECIMAL_SIZE = 12;
int fmtnum_decimal(int32_t value, char* out);
// The separators the flags choose (0 when the locale has none).
char fmtnum_thousands_char(uint32_t flags);
char fmtnum_decimal_char(uint32_t flags);
