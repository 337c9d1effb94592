// Small string routines: bounded copies, line ends, the string table, quoting and
// number scanning. Texts are NUL-terminated single-byte strings.
#pragma once

#include "base/mem.h"

#include <cstdint>

// String base + offset (each a signed 16-bit number) of the string table, terminated;
// answers its length (0 for a missing string, or for a size below 1).
int32_t text_load_string(char* buffer, int32_t size, int32_t base, int32_t offset);
// Copies at most size - 1 characters and terminates; nothing for a size of 0 or less.
// Answers the length copied.
int32_t text_copy_bounded(char* out, const char* text, int32_t size);
// The same; nothing when text and out are the same buffer.
[[nodiscard]] int32_t text_copy_terminated(const char* text, char* out, int32_t size);
// At most n - 1 characters and the terminator; answers out.
[[nodiscard]] char* text_copy_n(char* out, const char* text, int32_t n);
// Appends as much of the text as fits below size; the buffer is always terminated.
void text_append_bounded(char* buffer, const char* text, int32_t size);
// A new movable block with the text and its terminator; with n bytes (below 65536) and
// a terminator.
MemHandle text_to_block(const char* text);
MemHandle text_bytes_to_block(const void* bytes, uint32_t n);
// Rewrites the text between double quotes, with a backslash before each double quote
// and backslash, cut to the size (and to 511 characters).
void text_quote(char* text, int32_t size);
// 0 when the first n characters (or the whole texts, when shorter) are equal; otherwise
// the difference of the first unequal characters as unsigned bytes.
[[nodiscard]] int32_t text_compare_n(const char* a, const char* b, int32_t n);
[[nodiscard]] int text_first_chars_equal(const char* a, const char* b);
// Whether the text's first character (not the terminator) occurs in the set.
[[nodiscard]] int text_char_in_set(const char* text, const char* set);
// Blanks, an optional sign, then decimal digits up to the first other character;
// values beyond 32 bits saturate.
[[nodiscard]] int32_t text_to_int(const char* text);
// Keeps only the digits and signs of the text and turns each decimal separator of the
// international settings into "."; the result is cut to the size.
void text_filter_number(char* out, int32_t size, const char* text);
// The n-th number (from 1) of the text: a maximal run of an optional sign ("+" or "-"),
// digits, and a decimal separator (the locale's or ".") with at least one digit after it,
// holding at least one digit; a sign without a number after it is skipped. 1 with its
// start and length, 0 when the text has fewer numbers.
[[nodiscard]] int text_find_number(const char* text, int32_t n, int32_t* start, int32_t* length);
// Puts a line feed after every carriage return that lacks one, as far as the buffer of
// `size` bytes holds them; answers the new length.
[[nodiscard]] int32_t text_cr_to_crlf(char* text, int32_t size);
// Removes the line feed of every CR LF pair.
void text_crlf_to_cr(char* text);
[[nodiscard]] int32_t text_line_count(const char* text);
// Replaces every occurrence of old (only the first when new is NUL).
void text_replace_char(char* text, char old_char, char new_char);
[[nodiscard]] int text_char_at(const char* pointer);
