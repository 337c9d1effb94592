// The character-string functions of the expression language and the scanners they share:
// patterns, words, numbers and lines inside texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The first place at or after `from` where the pattern matches the text (case counts;
// "*" any run, "?" any character, a backslash makes the next one literal); its length
// goes to *length. -1 for none and for an empty pattern.
[[nodiscard]] int32_t ev_str_find_pattern(std::string_view text, std::string_view pattern, int32_t from, int32_t* length);

// Numbers in a text: a sign followed by digits or by a decimal separator and a digit,
// digits, or a decimal separator and a digit, with an optional fraction after digits.
// The decimal separators are the locale's and ".".
[[nodiscard]] int32_t ev_str_number_count(const char* text);
// The text of the n-th number (from 1); false when there is none.
[[nodiscard]] bool ev_str_number_text(const char* text, int32_t n, std::string* number);

// Registers the rows of the string family with the system-function table.
void ev_str_register();
