// International settings ([intl] of WIN.INI) and dates.
#pragma once

#include <cstdint>

// Local date and time as unsigned seconds since 1899-12-31 00:00. The 32 bits end at
// 2036-02-06 06:28:15 (one day before 2^32 seconds from 1900-01-01 run out); conversions clamp to 0 .. 0xFFFFFFFF instead of wrapping.
using DateValue = uint32_t;
constexpr DateValue DATE_VALUE_MAX = 0xFFFFFFFFu;

// Reads sDecimal (default "."), sThousand and sList (default empty) of [intl] and builds
// the separator sets. Until it runs, the defaults hold.
void intl_read_settings();
char intl_decimal_char();
char intl_thousands_char();
char intl_list_char();
// The character sets used when numbers and lists are read (at most 42 characters each).
[[nodiscard]] const char* intl_decimal_set();    // sDecimal followed by "."
[[nodiscard]] const char* intl_sign_set();       // "+-"
[[nodiscard]] const char* intl_digit_set();      // "0123456789"

// Calendar time (seconds since 1970, 64 bits) to local DateValue through the C
// library's local time, daylight saving included, and back.
DateValue intl_date_from_time(int64_t time);
int64_t intl_time_from_date(DateValue value);

DateValue intl_now();
// Midnight of a local date; days and months out of range roll over into the next.
DateValue intl_make_date(int day, int month, int year);
// which: 0 day of month, 1 month 1-12, 2 year, other 0.
[[nodiscard]] int intl_date_part(DateValue value, int which);
// which: 0 the full day name, 1 the full month name, other the empty text.
void intl_day_month_name(char* out, int size, DateValue value, int which);
void intl_format_short_date(char* out, int size, DateValue value);
void intl_format_long_date(char* out, int size, DateValue value);
// Patterns: 'text' or "text" copied, d dd ddd dddd, M MM MMM MMMM, yy, y/yyy/yyyy; any
// other character copied.
void intl_format_date(char* out, int size, DateValue value, const char* pattern);
void intl_format_time(char* out, int size, DateValue value, bool with_seconds);
