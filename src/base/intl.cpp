/*
 * Holds the number and list separators of [intl] and converts between C library time, calendar
 * dates and DateValue seconds. Dates are built through days_from_civil and clamp_value and taken
 * apart through parts_of, which relies on civil_from_days; both directions count from base_day.
 * The separators are cached and change only when intl_read_settings runs, while the date and time
 * formats are looked up at each call.
 */
#include "base/intl.h"

#include "base/aprintf.h"
#include "platform/platform.h"
#include "platform/win.h"

#include <cstring>
#include <ctime>
#include <string>

namespace {

// 44 bytes hold the 42 characters that a 43-byte profile read can give, the "." that
// intl_read_settings appends, and the final zero.
char decimal_set[44] = ".";
char thousands_set[44] = "";
char list_set[44] = "";
char decimal_char = '.';
char thousands_char = 0;
char list_char = 0;

namespace {
// Repeats the initial values above, so a separator added there needs its line here as well.
void reset_process_state() {
    std::strcpy(decimal_set, ".");
    thousands_set[0] = 0;
    list_set[0] = 0;
    decimal_char = '.';
    thousands_char = 0;
    list_char = 0;
}
const win::ResetAtStart reset_at_start(reset_process_state);
} // namespace

// Days between 1970-01-01 and a proleptic Gregorian date.
int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
    // Years are counted from March, which puts the leap day at the end of the year; January and
    // February belong to the year before.
    y -= m <= 2;
    // Taking 399 off a negative year makes the division round down, so yoe stays within 0 to 399.
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    // (153 * n + 2) / 5 is the number of days before the n-th month after March: 31 for April, 61
    // for May.
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 years have 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01. For
    // 1899-12-31, era is 4 and doe 109512, which gives -25568.
    return era * 146097 + doe - 719468;
}

// The inverse of days_from_civil, with the same eras and years starting in March.
void civil_from_days(int64_t z, int* year, int* month, int* day) {
    z += 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    // The divisions take out the leap days before dividing by 365. The last one matters on the
    // final day of an era: 146096 - 100 + 4 - 1 is 145999, year 399, where 146000 would give year
    // 400.
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t y = yoe + era * 400;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    int64_t d = doy - (153 * mp + 2) / 5 + 1;
    int64_t m = mp + (mp < 10 ? 3 : -9);
    *year = static_cast<int>(y + (m <= 2));
    *month = static_cast<int>(m);
    *day = static_cast<int>(d);
}

// Day zero of DateValue, -25568 counted from 1970; 1900-01-01 is therefore the value 86400.
const int64_t base_day = days_from_civil(1899, 12, 31);

// Takes 64 bits so that a date outside the range is still seen as such here; cast straight to
// DateValue, one second before the base would become the latest date.
DateValue clamp_value(int64_t seconds) {
    if (seconds < 0) return 0;
    if (seconds > static_cast<int64_t>(DATE_VALUE_MAX)) return DATE_VALUE_MAX;
    return static_cast<DateValue>(seconds);
}

struct Parts {
    int year, month, day, hour, minute, second, weekday;  // weekday 0 Sunday
};

Parts parts_of(DateValue value) {
    Parts p{};
    int64_t days = value / 86400;
    int64_t rest = value % 86400;
    civil_from_days(base_day + days, &p.year, &p.month, &p.day);
    p.hour = static_cast<int>(rest / 3600);
    p.minute = static_cast<int>(rest / 60 % 60);
    p.second = static_cast<int>(rest % 60);
    p.weekday = static_cast<int>(days % 7);  // 1899-12-31 was a Sunday
    return p;
}

// The set must have room for 43 bytes; a longer entry is cut to 42 characters.
void set_from_intl(const char* key, const char* def, char* set) {
    char text[43];
    win::GetProfileStringA("intl", key, def, text, sizeof text);
    std::strcpy(set, text);
}

std::string load_string(unsigned id) {
    char buf[256];
    win::LoadStringA(win::GetModuleHandleA(nullptr), id, buf, sizeof buf);
    return buf;
}

// The size counts the final zero and must not exceed the 128 bytes of buf; the callers pass 100, 7
// and 6.
std::string intl_string(const char* key, const char* def, int size) {
    char buf[128];
    win::GetProfileStringA("intl", key, def, buf, static_cast<win::DWORD>(size));
    return buf;
}

} // namespace

void intl_read_settings() {
    char text[43];
    win::GetProfileStringA("intl", "sDecimal", ".", text, sizeof text);
    std::strcpy(decimal_set, text);
    // With sDecimal "," the set becomes ",.", so the point stays in the set beside the local
    // separator.
    std::strcat(decimal_set, ".");
    decimal_char = text[0];
    set_from_intl("sThousand", "", thousands_set);
    thousands_char = thousands_set[0];
    set_from_intl("sList", "", list_set);
    list_char = list_set[0];
}

char intl_decimal_char() { return decimal_char; }
char intl_thousands_char() { return thousands_char; }
char intl_list_char() { return list_char; }
const char* intl_decimal_set() { return decimal_set; }
const char* intl_sign_set() { return "+-"; }
const char* intl_digit_set() { return "0123456789"; }

DateValue intl_date_from_time(int64_t time) {
    time_t t = static_cast<time_t>(time);
    struct tm local;
    // A time the C library cannot convert goes to the end of the range on its own side of 1970.
    if (!localtime_r(&t, &local)) return time < 0 ? 0 : DATE_VALUE_MAX;
    int64_t days = days_from_civil(local.tm_year + 1900LL, local.tm_mon + 1, local.tm_mday) - base_day;
    return clamp_value(days * 86400 + local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
}

int64_t intl_time_from_date(DateValue value) {
    Parts p = parts_of(value);
    struct tm local {};
    local.tm_year = p.year - 1900;
    local.tm_mon = p.month - 1;
    local.tm_mday = p.day;
    local.tm_hour = p.hour;
    local.tm_min = p.minute;
    local.tm_sec = p.second;
    // -1 leaves it to mktime to find out whether daylight saving holds at that local time.
    local.tm_isdst = -1;
    return static_cast<int64_t>(mktime(&local));
}

DateValue intl_now() { return intl_date_from_time(static_cast<int64_t>(std::time(nullptr))); }

DateValue intl_make_date(int day, int month, int year) {
    int64_t m0 = static_cast<int64_t>(month) - 1;
    // Floors the month count to whole years: month 14 of 2023 is February 2024, and month 0 is
    // December of the year before.
    int64_t y = year + (m0 >= 0 ? m0 / 12 : (m0 - 11) / 12);
    int64_t m = ((m0 % 12) + 12) % 12 + 1;
    // The day is added to the first of the month, so day 0 is the last day of the month before and
    // April 31 is May 1.
    int64_t days = days_from_civil(y, m, 1) + day - 1 - base_day;
    return clamp_value(days * 86400);
}

int intl_date_part(DateValue value, int which) {
    Parts p = parts_of(value);
    switch (which) {
    case 0: return p.day;
    case 1: return p.month;
    case 2: return p.year;
    default: return 0;
    }
}

void intl_day_month_name(char* out, int size, DateValue value, int which) {
    if (!out || size < 1) return;
    Parts p = parts_of(value);
    std::string name;
    // Full day names are strings 1200 (Sunday) to 1206, full month names 1184 (January) to 1195.
    if (which == 0) name = load_string(1200u + static_cast<unsigned>(p.weekday));
    else if (which == 1) name = load_string(1184u + static_cast<unsigned>(p.month - 1));
    aprintf(out, size, "%s", name);
}

void intl_format_short_date(char* out, int size, DateValue value) {
    intl_format_date(out, size, value, intl_string("sShortDate", "M/d/yy", 100).c_str());
}

void intl_format_long_date(char* out, int size, DateValue value) {
    intl_format_date(out, size, value, intl_string("sLongDate", "dddd, MMMM d, yyyy", 100).c_str());
}

void intl_format_date(char* out, int size, DateValue value, const char* pattern) {
    if (!out || size < 1) return;
    Parts p = parts_of(value);
    std::string text;
    const char* c = pattern ? pattern : "";
    // Stops once the text fills the buffer; the last piece may run over, and the final aprintf is
    // given the buffer size.
    while (*c && static_cast<int>(text.size()) < size - 1) {
        char ch = *c;
        if (ch == '\'' || ch == '"') {
            const char* end = std::strchr(c + 1, ch);
            // Without a closing quote, the rest of the pattern is taken as text, and c then stops
            // on the final zero.
            size_t len = end ? static_cast<size_t>(end - c - 1) : std::strlen(c + 1);
            text.append(c + 1, len);
            c += len + 1 + (end ? 1 : 0);
            continue;
        }
        // The length of a run of one letter picks the form: for 2005-03-09, "M/d/yy" gives 3/9/05
        // and "MM/dd/yyyy" gives 03/09/2005.
        int run = 1;
        while (c[run] == ch) ++run;
        char num[16];
        if (ch == 'd' && run <= 2) {
            aprintf(num, sizeof num, run == 1 ? "%d" : "%02d", p.day);
            text += num;
        } else if (ch == 'd') {
            // Three letters take the short names from string 16 on, four or more the full names.
            text += load_string((run == 3 ? 16u : 1200u) + static_cast<unsigned>(p.weekday));
        } else if (ch == 'M' && run <= 2) {
            aprintf(num, sizeof num, run == 1 ? "%d" : "%02d", p.month);
            text += num;
        } else if (ch == 'M') {
            text += load_string((run == 3 ? 32u : 1184u) + static_cast<unsigned>(p.month - 1));
        } else if (ch == 'y') {
            if (run == 2) aprintf(num, sizeof num, "%02d", p.year % 100);
            else aprintf(num, sizeof num, "%04d", p.year);
            text += num;
        } else {
            text.append(static_cast<size_t>(run), ch);
        }
        c += run;
    }
    aprintf(out, size, "%s", text);
}

void intl_format_time(char* out, int size, DateValue value, bool with_seconds) {
    if (!out || size < 1) return;
    Parts p = parts_of(value);
    bool hours24 = win::GetProfileIntA("intl", "iTime", 0) != 0;
    bool lead_zero = win::GetProfileIntA("intl", "iTLzero", 0) != 0;
    std::string sep = intl_string("sTime", ":", 7);
    std::string suffix;
    int hour = p.hour;
    // On the 12-hour clock, hour 0 shows as 12 with the AM text, 12 as 12 with the PM text, and 13
    // as 1. The 24-hour clock gets no suffix.
    if (!hours24) {
        suffix = " " + (hour >= 12 ? intl_string("s2359", "PM", 6) : intl_string("s1159", "AM", 6));
        if (hour > 12) hour -= 12;
        else if (hour == 0) hour = 12;
    }
    char seconds[16] = "";
    if (with_seconds) aprintf(seconds, sizeof seconds, "%s%02d", sep, p.second);
    aprintf(out, size, lead_zero ? "%02d%s%02d%s%s" : "%d%s%02d%s%s", hour, sep, p.minute, seconds, suffix);
}
