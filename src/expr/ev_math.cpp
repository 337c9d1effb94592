// The mathematics and date functions. Library errors stay silent: a domain or range
// error gives the library's infinity or NaN as the result.
#include "expr/ev_math.h"

#include "base/intl.h"
#include "base/mem.h"
#include "expr/ev_sysfunc.h"
#include "platform/platform.h"
#include "platform/win.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace {

// Date values count seconds and day numbers count days; this factor turns one into the other.
constexpr int32_t SECONDS_PER_DAY = 86400;

// Shared by ev_math_seed and next_random; each draw moves it on, so the same seed gives the same
// sequence.
uint32_t random_state = 1;

namespace {
void reset_process_state() {
    random_state = 1;
}
const win::ResetAtStart reset_at_start(reset_process_state);
} // namespace

int32_t next_random() {
    // The arithmetic is unsigned so that it wraps at 32 bits, which the generator relies on.
    random_state = random_state * 214013u + 2531011u;
    // Bits 16 to 30 give 0..32767. From the state 1 the next state is 2745024 and the answer 41.
    return static_cast<int32_t>((random_state >> 16) & 0x7FFF);
}

// An argument left out counts as 0. The type is not looked at, so the value must already be real;
// int_arg asks the same for integers.
double real_arg(int count, Value* args, int i) { return i < count ? args[i].u.real : 0.0; }
int32_t int_arg(int count, Value* args, int i) { return i < count ? args[i].u.integer : 0; }
bool is_integer(const Value& v) { return v.type == VT_INTEGER; }
double as_real(const Value& v) { return is_integer(v) ? v.u.integer : v.u.real; }

Value* number_result(double x, Value* result) {
    // A whole number becomes an integer, so 5.0 gives 5 while 2.5 stays real. The bound keeps the
    // cast in range and infinity out of it; NaN fails the first test.
    if (x == std::trunc(x) && std::fabs(x) < 2147483647.0) ev_make_int_value(static_cast<int32_t>(x), result);
    else ev_make_real_value(x, result);
    return result;
}

Value* abs_of(Value* result, int count, Value* args) {
    if (count < 1) return number_result(0, result);
    if (is_integer(args[0])) {
        ev_make_int_value(ev_math_magnitude(args[0].u.integer), result);
    } else {
        ev_make_real_value(std::fabs(args[0].u.real), result);
    }
    return result;
}

// Cuts toward zero, so -2.7 gives -2, and holds a value beyond 32 bits at the nearest end of the
// integer range.
int32_t int_of(int count, Value* args) {
    if (count < 1) return 0;
    if (is_integer(args[0])) return args[0].u.integer;
    const double t = std::trunc(args[0].u.real);
    // Written as a negated test so that NaN is caught before the cast; NaN is not below 0 and so
    // gives INT32_MAX.
    if (!(t > -2147483649.0 && t < 2147483648.0)) return t < 0 ? INT32_MIN : INT32_MAX;
    return static_cast<int32_t>(t);
}

int32_t sign_of(int count, Value* args) {
    if (count < 1) return 0;
    const double x = as_real(args[0]);
    // NaN fails both comparisons and gives 0.
    return x > 0 ? 1 : x < 0 ? -1 : 0;
}

// Makes a separate handler for each F, so that a function of one number needs only a plain
// double(double) form to be registered.
template <double (*F)(double)> double real_function(int count, Value* args) { return F(real_arg(count, args, 0)); }
// The sign is dropped first: -9 gives 3, not NaN.
double sqrt_abs(double x) { return std::sqrt(std::fabs(x)); }
double exp10_of(double x) { return std::pow(10.0, x); }
double atan_of(double x) { return std::atan(x); }
double cos_of(double x) { return std::cos(x); }
double sin_of(double x) { return std::sin(x); }
double tan_of(double x) { return std::tan(x); }
double asin_of(double x) { return std::asin(x); }
double acos_of(double x) { return std::acos(x); }
double exp_of(double x) { return std::exp(x); }
double ln_of(double x) { return std::log(x); }
double log10_of(double x) { return std::log10(x); }

// Halves away from zero; the integer part is taken in double precision.
double round_of(int count, Value* args) {
    const double x = real_arg(count, args, 0);
    // The second argument is the number of decimals kept; a negative one rounds to tens, hundreds
    // and so on.
    const double factor = count > 1 ? std::pow(10.0, int_arg(count, args, 1)) : 1.0;
    const double scaled = x * factor;
    // With 2 decimals, 2.346 is scaled to 234.6, becomes 235.1, is cut to 235 and gives 2.35.
    // Taking the half away below zero makes -2.5 round to -3.
    return std::trunc(scaled >= 0 ? scaled + 0.5 : scaled - 0.5) / factor;
}

Value* mod_of(Value* result, int count, Value* args) {
    if (count < 2) return number_result(0, result);
    // Only two integers take the integer remainder, where a divisor of 0 gives 0; in the real
    // branch fmod gives NaN for it. In both the sign is the dividend's: -7 by 3 gives -1.
    if (is_integer(args[0]) && is_integer(args[1])) {
        ev_make_int_value(ev_math_remainder(args[0].u.integer, args[1].u.integer), result);
    } else {
        ev_make_real_value(std::fmod(as_real(args[0]), as_real(args[1])), result);
    }
    return result;
}

Value* random_of(Value* result, int count, Value* args) {
    double low = real_arg(count, args, 0), high = real_arg(count, args, 1), step = std::fabs(real_arg(count, args, 2));
    // The bounds may come in either order, and the sign of the step has already been dropped.
    if (high < low) std::swap(low, high);
    const double r = next_random();
    // Without a step the result is always real, and dividing by 32767 lets both bounds come up.
    if (step == 0) {
        ev_make_real_value(low + (high - low) * r / 32767.0, result);
        return result;
    }
    // The last point a whole number of steps from low that does not pass high: for 1, 10 and 4 it
    // is 1 + 2 * 4 = 9.
    const double highest = low + std::trunc((high - low) / step) * step;
    // Dividing by 32768 keeps the fraction below 1, so the step number stays below the count of
    // points. For 1, 10 and 4, a draw of 20000 gives 12 * 0.61 / 4 = 1.83, cut to 1, and so 5.
    return number_result(low + step * std::trunc((highest - low + step) * (r / 32768.0) / step), result);
}

DateValue day_value(int count, Value* args) {
    const int32_t day = std::clamp(int_arg(count, args, 0), EV_FIRST_DAY, EV_LAST_DAY);
    // The cast comes before the product because the seconds of the last day, 4294857600, do not
    // fit a signed 32-bit integer.
    return static_cast<DateValue>(day) * SECONDS_PER_DAY;
}

MemHandle date_text(void (*format)(char*, int, DateValue), int count, Value* args) {
    char text[128];
    format(text, sizeof text, day_value(count, args));
    // An empty text is answered with a null handle; otherwise the copy takes in the end mark.
    return text[0] ? mem_alloc_copy(text, static_cast<uint32_t>(std::strlen(text) + 1)) : nullptr;
}
MemHandle short_date(int count, Value* args) { return date_text(intl_format_short_date, count, args); }
MemHandle long_date(int count, Value* args) { return date_text(intl_format_long_date, count, args); }
// Fixes the last argument, which picks day or month, to give the shape date_text calls.
void day_name_text(char* out, int size, DateValue v) { intl_day_month_name(out, size, v, 0); }
void month_name_text(char* out, int size, DateValue v) { intl_day_month_name(out, size, v, 1); }
MemHandle day_name(int count, Value* args) { return date_text(day_name_text, count, args); }
MemHandle month_name(int count, Value* args) { return date_text(month_name_text, count, args); }

// Which is 0 for the day, 1 for the month and 2 for the year, as the rows below register it.
template <int Which> int32_t date_part(int count, Value* args) { return intl_date_part(day_value(count, args), Which); }

int32_t date_to_num(int count, Value* args) {
    // A year left out arrives as 0 and so gives EV_FIRST_DAY.
    return ev_math_date_to_num(int_arg(count, args, 0), int_arg(count, args, 1), int_arg(count, args, 2));
}

// The four places stand in the order text, integer, real, value; each of these helpers fills one
// and leaves the others null.
SysFuncHandler real_form(SysFuncReal f) { return {nullptr, nullptr, f, nullptr}; }
SysFuncHandler integer_form(SysFuncInteger f) { return {nullptr, f, nullptr, nullptr}; }
SysFuncHandler text_form(SysFuncText f) { return {f, nullptr, nullptr, nullptr}; }
SysFuncHandler value_form(SysFuncValue f) { return {nullptr, nullptr, nullptr, f}; }

} // namespace

void ev_math_seed(uint32_t seed) { random_state = seed; }

// Handlers are told by address, so the rows must register mod_of and abs_of themselves. The
// interpreter then skips the call, so the inline functions must agree with these handlers on
// integers.
EvIntegerFunction ev_math_integer_function(SysFuncValue handler) {
    if (handler == mod_of) return EvIntegerFunction::remainder;
    if (handler == abs_of) return EvIntegerFunction::magnitude;
    return EvIntegerFunction::none;
}

bool ev_math_relation_range(int16_t relation, int32_t constant, EvIntegerRange* out) {
    const uint32_t k = static_cast<uint32_t>(constant);
    const uint32_t least = static_cast<uint32_t>(INT32_MIN), greatest = static_cast<uint32_t>(INT32_MAX);
    switch (relation) {
    case 7: *out = {k, 0}; return true;
    // Starts just after the constant and goes round the whole circle but for one value: the
    // constant itself lies UINT32_MAX above low, one more than the span.
    case 12: *out = {k + 1, UINT32_MAX - 1}; return true;
    case 9:
        // Nothing is below the least integer; the span would wrap to UINT32_MAX and the range
        // would take in every integer. The greatest integer under relation 8 is refused for the
        // same reason.
        if (constant == INT32_MIN) return false;
        *out = {least, k - least - 1};
        return true;
    // For <= 3, low is 0x80000000 and the span 0x80000003, so 3 is the last integer inside.
    case 10: *out = {least, k - least}; return true;
    case 8:
        if (constant == INT32_MAX) return false;
        *out = {k + 1, greatest - k - 1};
        return true;
    case 11: *out = {k, greatest - k}; return true;
    default: return false;
    }
}

int32_t ev_math_date_to_num(int32_t day, int32_t month, int32_t year) {
    // Years 70 to 99 mean 1970 to 1999; anything lower is answered with the first day.
    if (year < 70) return EV_FIRST_DAY;
    if (year < 100) year += 1900;
    if (year < 1970) return EV_FIRST_DAY;
    if (year > 2036) return EV_LAST_DAY;
    month = std::clamp(month, 1, 12);
    day = std::clamp(day, 1, 31);
    // Dates after 5 February 2036 are answered here, before intl_make_date is asked for them.
    if (year == 2036 && (month > 2 || (month == 2 && day > 5))) return EV_LAST_DAY;
    // The day was held to 1..31 whatever the month, so this last clamp keeps the answer in range
    // whatever intl_make_date makes of a day the month lacks.
    return std::clamp(static_cast<int32_t>(intl_make_date(day, month, year) / SECONDS_PER_DAY), EV_FIRST_DAY,
                      EV_LAST_DAY);
}

void ev_math_register() {
    // Seeding here makes Random's sequence depend on when registration runs.
    ev_math_seed(win::GetTickCount());
    static const SysFuncProc rows[] = {
        {sysfn::ABS, value_form(abs_of)},
        {sysfn::INT, integer_form(int_of)},
        {sysfn::ATAN, real_form(real_function<atan_of>)},
        {sysfn::COS, real_form(real_function<cos_of>)},
        {sysfn::SIN, real_form(real_function<sin_of>)},
        {sysfn::TAN, real_form(real_function<tan_of>)},
        {sysfn::EXP, real_form(real_function<exp_of>)},
        {sysfn::LN, real_form(real_function<ln_of>)},
        {sysfn::EXP10, real_form(real_function<exp10_of>)},
        {sysfn::LOG10, real_form(real_function<log10_of>)},
        {sysfn::Sign, integer_form(sign_of)},
        {sysfn::SQRT, real_form(real_function<sqrt_abs>)},
        {sysfn::Round, real_form(round_of)},
        {sysfn::MOD, value_form(mod_of)},
        {sysfn::Date, text_form(short_date)},
        {sysfn::FullDate, text_form(long_date)},
        {sysfn::Day, integer_form(date_part<0>)},
        {sysfn::Month, integer_form(date_part<1>)},
        {sysfn::Year, integer_form(date_part<2>)},
        {sysfn::DayName, text_form(day_name)},
        {sysfn::MonthName, text_form(month_name)},
        {sysfn::DateToNum, integer_form(date_to_num)},
        {sysfn::Random, value_form(random_of)},
        {sysfn::ASIN, real_form(real_function<asin_of>)},
        {sysfn::ACOS, real_form(real_function<acos_of>)},
    };
    ev_register_plain_sysfuncs(rows, static_cast<int>(std::size(rows)));
}
