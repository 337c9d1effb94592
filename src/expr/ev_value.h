// Values of the expression language: the record every datum travels in, its string
// storage kinds, conversions, truth, comparison, and the value stack shared by all
// evaluations.
#pragma once

#include "base/bytes.h"
#include "base/mem.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

constexpr int16_t VT_STRING = 0;
constexpr int16_t VT_INTEGER = 1;
constexpr int16_t VT_REAL = 2;
constexpr int16_t VT_NUMBER = 3;  // conversion target only: integer or real as the text asks
constexpr int16_t VT_VARREF = 4;

// Storage kinds of a string.
constexpr int16_t SK_INLINE = 0;    // at most 7 characters and the zero, in the value
constexpr int16_t SK_HANDLE = 1;    // a movable block owned by the value
constexpr int16_t SK_WORLD = 2;     // record of a world (record number, file slot)
constexpr int16_t SK_RECORDS = 3;   // record of the user records file
constexpr int16_t SK_CONSTANT = 4;  // text in the constant pool of the running code

// Size of a value in its stored form.
constexpr int VALUE_STORED_SIZE = 22;
constexpr int VALUE_STACK_SLOTS = 40;

// A value in memory. The stored form (ev_store_value/ev_load_value) is the 22-byte
// little-endian record; kinds 1 and 4 hold addresses and are never stored.
struct Value {
    int16_t type;
    int16_t kind;    // strings: storage kind
    int32_t length;  // strings: bytes of the text with its zero (0 for a cleared value)
    union {
        int32_t integer;
        double real;
        uint32_t ref;  // icon part low 16 bits, variable id high 16 bits
        char text[8];
        MemHandle block;
        const char* constant;
        struct {
            uint16_t number;
            uint16_t slot;
        } record;
    } u;
};

// The small makers are inline: the interpreter calls them for nearly every instruction.
// Each value is made whole and then stored, so that a later read of its type and kind
// together is served from that one store.
inline void ev_init_value(Value* value) { *value = Value{}; }
inline void ev_make_int_value(int32_t n, Value* value) {
    Value made{};
    made.type = VT_INTEGER;
    made.u.integer = n;
    *value = made;
}
// An argument that a call left out: integer 0 marked in its kind, which only the call of a
// user-code function looks at (it passes the empty value of the argument's letter).
constexpr int16_t VK_OMITTED = 1;
inline void ev_make_omitted_value(Value* value) {
    ev_make_int_value(0, value);
    value->kind = VK_OMITTED;
}
inline bool ev_is_omitted_value(const Value* value) { return value->type == VT_INTEGER && value->kind == VK_OMITTED; }
inline void ev_make_real_value(double r, Value* value) {
    Value made{};
    made.type = VT_REAL;
    made.u.real = r;
    *value = made;
}
// 1, or 0 when the block could not be had (the first 7 characters are kept inline).
int ev_make_text_value(Value* value, const char* text);
// Takes the block of text over; answers the length with the zero.
int32_t ev_make_handle_value(Value* value, MemHandle block);
// A text value copied, with a block of its own where it needs one: 0, or 8 when the
// copy could not be had.
[[nodiscard]] int ev_copy_text_value(Value* destination, const Value* source);
// 0, or 8 when the copy of a text could not be had. Inline: numbers, copied as they are,
// pass through it on every array access.
inline int ev_copy_value(Value* destination, const Value* source) {
    if (source->type == VT_STRING) return ev_copy_text_value(destination, source);
    if (destination != source) *destination = *source;
    return 0;
}
// Frees the block of a string of storage kind 1; other values are left as they are.
inline void ev_free_value(Value* value) {
    if (value->type == VT_STRING && value->kind == SK_HANDLE) {
        mem_free(value->u.block);
        value->u.block = nullptr;
    }
}
[[nodiscard]] bool ev_is_empty_value(const Value* value);
// Turns a borrowed text (kinds 2, 3, 4) into an owned one; 0 or 11 (out of memory).
[[nodiscard]] int ev_own_value(Value* value);

// The text of a string value, zero-terminated (an empty text when it cannot be had);
// every lock is matched by an unlock.
[[nodiscard]] const char* ev_lock_text(const Value* value);
void ev_unlock_text(const Value* value);

// The length without its zero of the text of a block of `size` bytes at `text`, whose
// value gives it as `length` bytes with the zero: that length where the block bears it
// out (its zero there), else the bytes before the block's first zero; 0 for a block
// without a zero, which holds the empty text.
[[nodiscard]] size_t ev_block_text_length(const char* text, uint32_t size, int32_t length);

// A string value's text read in place: locked while the reader lives, so that a function
// reads its argument without a copy. The length is taken without a scan where the value's
// own can be checked (a block it fits with its zero at the end, a constant with its zero
// there); otherwise it is counted up to the zero, never past the block. A block with no
// zero at all reads as the empty text. The view holds no zero of its end.
class EvTextReader {
public:
    // Texts held in the value and constants are read here: they need no lock.
    explicit EvTextReader(const Value* value) : value_(value) {
        if (value->type != VT_STRING) return;
        if (value->kind == SK_INLINE) {
            text_ = std::string_view(value->u.text, strnlen(value->u.text, sizeof value->u.text));
        } else if (value->kind == SK_CONSTANT && value->length > 0 && value->u.constant &&
                   value->u.constant[value->length - 1] == 0) {
            // The interpreter and the store make these values themselves, with the length
            // they counted; they are never read back from a file.
            text_ = std::string_view(value->u.constant, static_cast<size_t>(value->length - 1));
        } else {
            lock();
        }
    }
    ~EvTextReader() {
        if (locked_) ev_unlock_text(value_);
    }
    EvTextReader(const EvTextReader&) = delete;
    EvTextReader& operator=(const EvTextReader&) = delete;
    std::string_view view() const { return text_; }

private:
    void lock();
    const Value* value_;
    std::string_view text_;
    bool locked_ = false;
};

// Truth in place: the value becomes integer 0 or 1, which is answered.
int ev_get_truth(Value* value);
[[nodiscard]] bool ev_test_equal(const Value* a, const Value* b);
// Sign of the comparison of two string values.
[[nodiscard]] int ev_compare_text(const Value* a, const Value* b);

// The value as a number (integer or real as a text calls for), leaving the value as
// it is.
void ev_number_of(const Value* value, Value* out);
// Converts in place with the default number formats.
void ev_convert_value(Value* value, int16_t target);
// With default_formats 0, numbers become text with the caller's format word.
void ev_convert_value_ex(Value* value, int16_t target, int default_formats, uint32_t format);

// Reads at most the first 99 characters as a decimal number with "." as the separator.
double ev_text_to_real(const char* text);

// The stored 22-byte form. Storing is inline: the store sets a text variable by comparing
// the form it would write with the one it holds.
inline void ev_store_value(const Value* value, uint8_t* out) {
    std::memset(out, 0, VALUE_STORED_SIZE);
    put_le16(out, static_cast<uint16_t>(value->type));
    switch (value->type) {
    case VT_INTEGER: put_le32(out + 8, static_cast<uint32_t>(value->u.integer)); break;
    case VT_REAL: {
        uint64_t bits;
        std::memcpy(&bits, &value->u.real, sizeof bits);
        put_le32(out + 8, static_cast<uint32_t>(bits));
        put_le32(out + 12, static_cast<uint32_t>(bits >> 32));
        break;
    }
    case VT_VARREF: put_le32(out + 8, value->u.ref); break;
    case VT_STRING:
        put_le16(out + 8, static_cast<uint16_t>(value->kind));
        put_le32(out + 10, static_cast<uint32_t>(value->length));
        if (value->kind == SK_INLINE) {
            std::memcpy(out + 14, value->u.text, 8);
        } else if (value->kind == SK_WORLD || value->kind == SK_RECORDS) {
            put_le16(out + 14, value->u.record.number);
            put_le16(out + 16, value->kind == SK_WORLD ? value->u.record.slot : 0);
        }
        break;
    default: break;
    }
}
void ev_load_value(Value* value, const uint8_t* in);

// The value stack.
Value* ev_push();
[[nodiscard]] Value* ev_pop();
Value* ev_top();
// Slots in use, and the slot at a depth (0 is the bottom).
[[nodiscard]] int ev_stack_depth();
[[nodiscard]] Value* ev_stack_slot(int index);
// Pops and frees until the given depth is reached.
void ev_stack_unwind(int depth);

// The process-wide expression error word.
[[nodiscard]] int16_t ev_error();
void ev_set_error(int16_t code);
