/*
 * Checks the conversion between Unix time and DateValue, an unsigned count of seconds on the local
 * clock that starts at 1899-12-31 00:00, and the dates, times and separators made from the intl
 * settings. The fixture pins the time zone to UTC before each test, so the expected values do not
 * depend on the machine, and puts the old zone back afterwards. Date and time formats follow a
 * changed setting at the next call, while the separators stay cached until intl_read_settings runs
 * again.
 */
#include "base/fs_fixture.h"
#include "base/intl.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>

namespace {

class IntlTest : public DriveTest {
  protected:
    void SetUp() override {
        DriveTest::SetUp();
        // The value is copied into a string because the setenv call below can invalidate the
        // pointer from getenv.
        const char* tz = std::getenv("TZ");
        old_tz = tz ? tz : "";
        // Keeps an unset TZ apart from an empty one, so that teardown can unset it again.
        had_tz = tz != nullptr;
        set_tz("UTC0");
    }
    void TearDown() override {
        if (had_tz) setenv("TZ", old_tz.c_str(), 1);
        else unsetenv("TZ");
        tzset();
        DriveTest::TearDown();
        // Reloads the cached separators, which could otherwise carry one test's settings into the
        // next.
        intl_read_settings();
    }
    static void set_tz(const char* tz) {
        setenv("TZ", tz, 1);
        tzset();
    }
    void intl(const char* key, const char* value) { win::WriteProfileStringA("intl", key, value); }
    std::string old_tz;
    bool had_tz = false;
};

std::string short_date(DateValue v) {
    char buf[64];
    intl_format_short_date(buf, sizeof buf, v);
    return buf;
}

std::string time_text(DateValue v, bool seconds) {
    char buf[64];
    intl_format_time(buf, sizeof buf, v, seconds);
    return buf;
}

} // namespace

TEST_F(IntlTest, KnownDatesConvertBothWays) {
    struct Case {
        int64_t unix_time;
        DateValue value;
    };
    const Case cases[] = {
        {-2209075200LL, 0},                 // 1899-12-31 00:00
        {0, 2209075200u},                    // 1970-01-01 00:00
        {826000000, 826000000u + 2209075200u},  // 1996-03-05 04:26:40
        {2085892095LL, DATE_VALUE_MAX},      // 2036-02-06 06:28:15, the last value
    };
    // With the zone at UTC the two numbers differ by 2209075200, which is the 25568 days from
    // 1899-12-31 to 1970-01-01 times 86400.
    for (const Case& c : cases) {
        EXPECT_EQ(intl_date_from_time(c.unix_time), c.value) << c.unix_time;
        EXPECT_EQ(intl_time_from_date(c.value), c.unix_time) << c.value;
    }
    DateValue v = intl_date_from_time(826000000);
    EXPECT_EQ(intl_date_part(v, 0), 5);
    EXPECT_EQ(intl_date_part(v, 1), 3);
    EXPECT_EQ(intl_date_part(v, 2), 1996);
    // Part 3 lies past day, month and year (0, 1 and 2) and gives 0.
    EXPECT_EQ(intl_date_part(v, 3), 0);
    // intl_make_date gives midnight, so the time of day, 04:26:40 or 16000 seconds, is taken off
    // v.
    EXPECT_EQ(intl_make_date(5, 3, 1996), v - (4 * 3600 + 26 * 60 + 40));
    // A month or day past the end rolls over into the next year or month.
    EXPECT_EQ(intl_make_date(1, 13, 1995), intl_make_date(1, 1, 1996));
    EXPECT_EQ(intl_make_date(32, 1, 1996), intl_make_date(1, 2, 1996));
    EXPECT_EQ(intl_make_date(31, 12, 1899), 0u);
}

TEST_F(IntlTest, TheThirtyTwoBitLimitClamps) {
    // 2085892096 + 2209075200 is exactly 2^32 and would wrap to 0, so the clamp has to act before
    // the value is narrowed to 32 bits.
    EXPECT_EQ(intl_date_from_time(2085892096LL), DATE_VALUE_MAX);
    EXPECT_EQ(intl_date_from_time(4000000000LL), DATE_VALUE_MAX);
    EXPECT_EQ(intl_date_from_time(-3000000000LL), 0u);
    EXPECT_EQ(intl_make_date(1, 1, 2100), DATE_VALUE_MAX);
    EXPECT_EQ(intl_make_date(1, 1, 1800), 0u);
    EXPECT_EQ(intl_date_part(DATE_VALUE_MAX, 2), 2036);
    EXPECT_EQ(intl_date_part(DATE_VALUE_MAX, 1), 2);
    EXPECT_EQ(intl_date_part(DATE_VALUE_MAX, 0), 6);
    EXPECT_EQ(time_text(DATE_VALUE_MAX, true), "6:28:15 AM");
}

TEST_F(IntlTest, DaylightSavingChangesAreFollowed) {
    set_tz("CET-1CEST,M3.5.0,M10.5.0/3");
    // On 2021-03-28 the clocks jump from 02:00 to 03:00 local time (01:00 UTC).
    const int64_t before = 1616891400;  // 00:30 UTC = 01:30 CET
    const int64_t after = 1616895000;   // 01:30 UTC = 03:30 CEST
    DateValue b = intl_date_from_time(before);
    DateValue a = intl_date_from_time(after);
    EXPECT_EQ(time_text(b, false), "1:30 AM");
    EXPECT_EQ(time_text(a, false), "3:30 AM");
    EXPECT_EQ(a - b, 2u * 3600);  // one real hour, two on the local clock
    // The way back must use the offset in force at that date: one hour for b, two for a.
    EXPECT_EQ(intl_time_from_date(b), before);
    EXPECT_EQ(intl_time_from_date(a), after);
    // Summer time in the other direction too.
    const int64_t july = 1625140800;  // 2021-07-01 12:00 UTC = 14:00 CEST
    EXPECT_EQ(time_text(intl_date_from_time(july), false), "2:00 PM");
    EXPECT_EQ(intl_time_from_date(intl_date_from_time(july)), july);
}

TEST_F(IntlTest, DatePatterns) {
    DateValue v = intl_make_date(5, 3, 1996) + 13 * 3600 + 5 * 60 + 9;
    struct Case {
        const char* pattern;
        const char* expected;
    };
    // In these cases yy alone shortens the year; y, yyy and yyyyy give all four digits. Quoted
    // text is copied without its quotes, so the quoted dd stays as letters.
    const Case cases[] = {
        {"dd.MM.yyyy", "05.03.1996"},
        {"M/d/yy", "3/5/96"},
        {"dddd, MMMM d, yyyy", "Tuesday, March 5, 1996"},
        {"ddd d MMM y", "Tue 5 Mar 1996"},
        {"d 'of' MMMM", "5 of March"},
        {"d \"dd\" M", "5 dd 3"},
        {"yyy-yyyyy", "1996-1996"},
    };
    for (const Case& c : cases) {
        char buf[64];
        intl_format_date(buf, sizeof buf, v, c.pattern);
        EXPECT_STREQ(buf, c.expected) << c.pattern;
    }
    // Five bytes hold four characters and the terminator.
    char small[5];
    intl_format_date(small, sizeof small, v, "dd.MM.yyyy");
    EXPECT_STREQ(small, "05.0");
    char name[32];
    intl_day_month_name(name, sizeof name, v, 0);
    EXPECT_STREQ(name, "Tuesday");
    intl_day_month_name(name, sizeof name, v, 1);
    EXPECT_STREQ(name, "March");
    intl_day_month_name(name, sizeof name, v, 2);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(short_date(v), "3/5/96");
    intl("sShortDate", "dd.MM.yyyy");
    EXPECT_EQ(short_date(v), "05.03.1996");
    char long_date[64];
    intl_format_long_date(long_date, sizeof long_date, v);
    EXPECT_STREQ(long_date, "Tuesday, March 5, 1996");
}

TEST_F(IntlTest, TimesFollowTheIntlSettings) {
    DateValue midnight = intl_make_date(1, 1, 2000);
    // Hour 0 is shown as 12 on the 12-hour clock.
    EXPECT_EQ(time_text(midnight + 30 * 60, false), "12:30 AM");
    EXPECT_EQ(time_text(midnight + 13 * 3600 + 5 * 60, false), "1:05 PM");
    EXPECT_EQ(time_text(midnight + 12 * 3600, true), "12:00:00 PM");
    intl("s1159", "vorm");
    intl("iTLzero", "1");
    EXPECT_EQ(time_text(midnight + 9 * 3600 + 7 * 60 + 3, true), "09:07:03 vorm");
    intl("iTime", "1");
    intl("sTime", ".");
    // The 24-hour clock drops the AM/PM text. iTLzero is still set from above, hence the 00 in the
    // next check.
    EXPECT_EQ(time_text(midnight + 13 * 3600 + 5 * 60, false), "13.05");
    EXPECT_EQ(time_text(midnight + 30 * 60, true), "00.30.00");
}

TEST_F(IntlTest, SeparatorsAreReadOnce) {
    intl_read_settings();
    EXPECT_EQ(intl_decimal_char(), '.');
    EXPECT_EQ(intl_thousands_char(), ',');
    // The second character is a point and not the thousands separator, which is a comma here.
    EXPECT_STREQ(intl_decimal_set(), "..");
    intl("sDecimal", ",");
    intl("sThousand", ".");
    intl("sList", ";");
    EXPECT_EQ(intl_decimal_char(), '.');
    intl_read_settings();
    EXPECT_EQ(intl_decimal_char(), ',');
    EXPECT_STREQ(intl_decimal_set(), ",.");
    EXPECT_EQ(intl_thousands_char(), '.');
    EXPECT_EQ(intl_list_char(), ';');
    EXPECT_STREQ(intl_sign_set(), "+-");
    EXPECT_STREQ(intl_digit_set(), "0123456789");
}
