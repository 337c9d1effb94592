// The English stemmer of the word index and Find: a word is reduced to a stem by its own
// suffix rules ("running" -> "run", "tried" -> "try", "boxes" -> "box") and by a list of
// irregular forms ("women" -> "woman", "wrote" -> "write"). The list is the program's
// resource RCDATA 100, loaded at start-up; without it only the suffix rules apply.
#pragma once

#include <cstdint>

// Words and stems are at most this long (terminator included).
constexpr int32_t STEM_WORD_MAX = 64;

// Stems the word (lower-cased) into out, which holds STEM_WORD_MAX bytes; a longer word
// is cut. Answers 1 when the stem came from the irregular forms, else 0.
int stem_word(char* out, const char* word);

// Loads the irregular forms from the program's resources: 1 when loaded (an absent or
// unreadable resource leaves the list empty and answers 0). Loading again replaces them.
[[nodiscard]] int stem_load_tables();
void stem_free_tables();
// The number of irregular forms loaded.
[[nodiscard]] int32_t stem_irregular_count();
