// The mathematics and date functions of the expression language, and the generator
// behind Random.
#pragma once

#include <cstdint>

// Day numbers count days from 1899-12-31; the dates the program can hold run from
// 1970-01-01 to 2036-02-05.
constexpr int32_t EV_FIRST_DAY = 25568;
constexpr int32_t EV_LAST_DAY = 49709;

// Restarts the generator of Random (15-bit results) from a seed.
void ev_math_seed(uint32_t seed);
// The day number of (day, month, year), clamped to the dates the program can hold.
int32_t ev_math_date_to_num(int32_t day, int32_t month, int32_t year);

// Registers the rows of the mathematics and date families, seeding Random from the tick
// count.
void ev_math_register();
