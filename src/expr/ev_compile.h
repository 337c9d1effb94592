// The scanner and compiler of the expression language, and the detokenizer that turns a
// compiled block back into its source text.
#pragma once

#include "base/mem.h"

#include <cstdint>

// Token kinds of the token stream.
enum ExprToken : uint8_t {
    TK_END = 0, TK_LPAREN = 1, TK_RPAREN = 2, TK_TIMES = 3, TK_DIVIDE = 4, TK_PLUS = 5,
    TK_MINUS = 6, TK_EQ = 7, TK_GT = 8, TK_LT = 9, TK_LE = 10, TK_GE = 11, TK_NE = 12,
    TK_AND = 13, TK_OR = 14, TK_NOT = 15, TK_ASSIGN = 16, TK_INTEGER = 17, TK_STRING = 18,
    TK_REAL = 19, TK_FALSE = 20, TK_TRUE = 21, TK_VARIABLE = 22, TK_NEWLINE = 23,
    TK_LAYOUT = 25, TK_FUNCTION = 33, TK_CONCAT = 35, TK_TEST = 36, TK_POWER = 37,
    TK_LIST = 38, TK_ON = 40, TK_OFF = 41, TK_IF = 42, TK_THEN = 43, TK_ELSE = 44,
    TK_ENDWORD = 45, TK_REPEAT = 46, TK_WHILE = 47, TK_EXIT = 48, TK_NEXT = 49,
    TK_WITH = 50, TK_TO = 51, TK_DOWN = 52,
};

// Compiles source text for the world of `icon`. decimal and list characters of 0 mean
// the locale's; comment style 0 takes "--" as the comment marker, any other ";". On
// success answers 0 with a new block (owned by the caller) and its size; on failure the
// expression error code, the token-stream offset at which parsing stopped in the size,
// and the span of the source to show with the message.
[[nodiscard]] int ev_compile_text(uint32_t icon, const char* source, MemHandle* out_block, int32_t* out_size,
                    int statement_mode, char decimal, char list, int comment_style,
                    int32_t* error_position, int32_t* error_length);

// Rebuilds the source from the token stream of a compiled block (available: the bytes
// that may be read). A new movable text block, or none when out of memory or when the
// block is damaged.
MemHandle ev_detokenize(const uint8_t* code, uint32_t available);

// 2 when the text begins with "--", else 0.
[[nodiscard]] int ev_is_comment_start(const char* text);

// The compile-context byte (bit 0: the expression belongs to a calculation icon);
// answers the old byte.
uint8_t ev_set_compile_flags(uint8_t flags);
// Sets the given bits in the byte besides those set; answers the old byte, which
// ev_set_compile_flags gives back.
uint8_t ev_add_compile_flags(uint8_t bits);
