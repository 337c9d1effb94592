// Values: makers, ownership of texts, conversions, truth, comparison, the stored form
// and the value stack.
#include "expr/ev_value.h"

#include "base/bytes.h"
#include "base/fmtnum.h"
#include "expr/ev_host.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Ids of the truth words in the string table.
constexpr unsigned STR_TRUE_WORDS = 53;
constexpr unsigned STR_FALSE_WORDS = 54;

// The point counts as a separator in every locale, beside the host's own character. With a decimal
// comma, "1,5" and "1.5" therefore both read as 1.5.
bool is_decimal_separator(char c) { return c == '.' || c == ev_host().decimal_char(); }

// The number filter: of the first 49 characters, digits and signs pass, decimal
// separators become ".", everything else is dropped.
void number_filter(const char* text, char* out) {
    // The caller's buffer must hold 50 bytes: up to 49 characters kept and the zero. "$1a2.5"
    // comes out as "12.5".
    int n = 0;
    for (int i = 0; i < 49 && text[i] != 0; ++i) {
        char c = text[i];
        if ((c >= '0' && c <= '9') || c == '+' || c == '-') out[n++] = c;
        else if (is_decimal_separator(c)) out[n++] = '.';
    }
    out[n] = 0;
}

// Takes one sign and the digits after it, and stops at the first other character: "12.5" gives 12
// and "--5" gives 0.
int32_t read_integer(const char* text) {
    const char* p = text;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    int64_t n = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        n = n * 10 + (*p - '0');
        // The cap is one above INT32_MAX so that a negative number can still reach -2147483648.
        // Holding n there at each digit also keeps a long row of digits from overflowing the 64
        // bits.
        if (n > 2147483648LL) n = 2147483648LL;
    }
    if (negative) n = -n;
    // Only the positive side can be out of range here: 2147483648 becomes 2147483647, while its
    // negative fits as it is.
    if (n > INT32_MAX) n = INT32_MAX;
    return static_cast<int32_t>(n);
}

// The string resource is a comma-separated list, cut into words in place. A word matches as a
// whole and without regard to case; blanks beside a comma belong to the word. A resource that
// cannot be loaded matches nothing.
bool matches_word_list(unsigned id, const char* text) {
    char words[128];
    if (win::LoadStringA(nullptr, id, words, sizeof words) <= 0) return false;
    char* start = words;
    for (char* p = words;; ++p) {
        if (*p == ',' || *p == 0) {
            // Must be read before the separator is overwritten with a zero, or the first comma
            // would look like the end of the list.
            bool last = *p == 0;
            *p = 0;
            if (win::lstrcmpiA(start, text) == 0) return true;
            if (last) return false;
            start = p + 1;
        }
    }
}

// The word lists are tried on the raw text, because the filter drops letters: a word would reach
// read_integer as an empty text and read as 0.
int32_t text_to_integer(const char* text) {
    if (matches_word_list(STR_TRUE_WORDS, text)) return 1;
    if (matches_word_list(STR_FALSE_WORDS, text)) return 0;
    char filtered[50];
    number_filter(text, filtered);
    return read_integer(filtered);
}

// The filter has already turned the locale's separator into a point, the only one read_real knows.
// The truth words are not looked up here.
double text_to_real(const char* text) {
    char filtered[50];
    number_filter(text, filtered);
    return ev_text_to_real(filtered);
}

// NaN and values beyond the range are answered before the cast, which is undefined for them. The
// rest is cut toward zero: 2.9 gives 2 and -2.9 gives -2.
int32_t real_to_integer(double r) {
    if (std::isnan(r)) return 0;
    if (r >= 2147483647.0) return INT32_MAX;
    if (r <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(r);
}

// Length counts every character, not only digits. Nine digits always fit an int32_t, ten may not,
// so "123456789" stays an integer and "1234567890" becomes a real.
bool text_calls_for_real(const char* text) {
    size_t length = 0;
    for (const char* p = text; *p != 0; ++p, ++length)
        if (is_decimal_separator(*p)) return true;
    return length >= 10;
}

// Locale-independent reading of [sign] digits [. digits].
double read_real(const char* text, int limit) {
    // The copy gives strtod a terminated text with nothing but sign, digits and point, so "1e5"
    // reads as 1 and not as 100000. The buffer suffices because ev_text_to_real passes a limit of
    // at most 99.
    char clean[128];
    int n = 0;
    int i = 0;
    if (i < limit && (text[i] == '+' || text[i] == '-')) clean[n++] = text[i++];
    bool digits = false;
    while (i < limit && text[i] >= '0' && text[i] <= '9') { clean[n++] = text[i++]; digits = true; }
    if (i < limit && text[i] == '.') {
        clean[n++] = text[i++];
        while (i < limit && text[i] >= '0' && text[i] <= '9') { clean[n++] = text[i++]; digits = true; }
    }
    // Digits on either side of the point are enough (".5", "5."); a lone sign or point reads as 0.
    if (!digits) return 0.0;
    clean[n] = 0;
    return std::strtod(clean, nullptr);
}

} // namespace

// Overwrites the value without freeing what it held, so a block must be freed before the call. The
// value is cleared before the text is read, so text must not point into the same value.
int ev_make_text_value(Value* value, const char* text) {
    ev_init_value(value);
    size_t length = std::strlen(text) + 1;
    // The length includes the zero: "abcdefg" takes 8 bytes and stays inline, "abcdefgh" takes 9
    // and needs a block.
    if (length <= 8) {
        std::memcpy(value->u.text, text, length);
        value->length = static_cast<int32_t>(length);
        return 1;
    }
    MemHandle block = length <= 0x7FFFFFFF ? mem_alloc_copy(text, static_cast<uint32_t>(length)) : nullptr;
    // The eighth byte is still zero from ev_init_value, so the shortened text is terminated and
    // the value can be used and freed like any other.
    if (block == nullptr) {
        std::memcpy(value->u.text, text, 7);
        value->length = 8;
        return 0;
    }
    value->kind = SK_HANDLE;
    value->length = static_cast<int32_t>(length);
    value->u.block = block;
    return 1;
}

// The block belongs to this function from the call on: it is either kept in the value or freed, on
// the failing paths too. The caller must not touch it afterwards. An answer of 0 leaves the empty
// value.
int32_t ev_make_handle_value(Value* value, MemHandle block) {
    ev_init_value(value);
    if (block == nullptr) return 0;
    uint32_t size = mem_size(block);
    const char* text = static_cast<const char*>(win::GlobalLock(block));
    if (text == nullptr || size == 0) {
        if (text != nullptr) win::GlobalUnlock(block);
        mem_free(block);
        return 0;
    }
    uint32_t length = 0;
    while (length < size && text[length] != 0) ++length;
    // The size is at least 1 here, so the step back cannot wrap; a one-byte block without a zero
    // becomes the empty text.
    if (length == size) {
        // A text without its zero: the last byte becomes the zero.
        --length;
        const_cast<char*>(text)[length] = 0;
    }
    value->length = static_cast<int32_t>(length + 1);
    if (length + 1 > 8) {
        win::GlobalUnlock(block);
        value->kind = SK_HANDLE;
        value->u.block = block;
    } else {
        // A short text moves into the value, as ev_make_text_value would have stored it. It is
        // copied before the unlock, since the pointer holds only while the block is locked.
        std::memcpy(value->u.text, text, length + 1);
        win::GlobalUnlock(block);
        mem_free(block);
    }
    return value->length;
}

// The copy is built apart and assigned last, so destination and source may be the same value, as
// in ev_own_value. The destination's old block is not freed. When memory runs out the destination
// still receives the first 7 characters.
int ev_copy_text_value(Value* destination, const Value* source) {
    Value copy;
    const char* text = ev_lock_text(source);
    int ok = ev_make_text_value(&copy, text);
    ev_unlock_text(source);
    *destination = copy;
    return ok ? 0 : 8;
}

// Judges the inline form alone: a borrowed text that happens to be empty answers false, since it
// is not looked up.
bool ev_is_empty_value(const Value* value) {
    return value->type == VT_STRING && value->kind == SK_INLINE && value->u.text[0] == 0;
}

// The range test relies on the borrowed kinds being numbered 2 to 4 in a row. Kinds 0 and 1
// already own their text and must stay out: copying a block onto its own value would lose the old
// block.
int ev_own_value(Value* value) {
    if (value->type != VT_STRING || value->kind < SK_WORLD || value->kind > SK_CONSTANT) return 0;
    return ev_copy_value(value, value) == 0 ? 0 : 11;
}

// Never answers null. An inline text is answered as a pointer into the value itself, so the value
// must neither move nor change until the unlock.
const char* ev_lock_text(const Value* value) {
    if (value->type != VT_STRING) return "";
    const char* text = nullptr;
    switch (value->kind) {
    case SK_INLINE: text = value->u.text; break;
    case SK_HANDLE: text = static_cast<const char*>(win::GlobalLock(value->u.block)); break;
    case SK_WORLD:
    case SK_RECORDS: text = ev_host().lock_text(value); break;
    case SK_CONSTANT: text = value->u.constant; break;
    default: break;
    }
    return text ? text : "";
}

// The kind selects the way to unlock, so the value must be as it was when locked: unlock first,
// then free or overwrite it. Inline and constant texts took no lock.
void ev_unlock_text(const Value* value) {
    if (value->type != VT_STRING) return;
    if (value->kind == SK_HANDLE) win::GlobalUnlock(value->u.block);
    else if (value->kind == SK_WORLD || value->kind == SK_RECORDS) ev_host().unlock_text(value);
}

// With size 16, length 10 and a zero at index 9 the answer is 9, without a scan. The bounds are
// tested before the byte is read, and the fallback search stops at the end of the block.
size_t ev_block_text_length(const char* text, uint32_t size, int32_t length) {
    if (length > 0 && static_cast<uint32_t>(length) <= size && text[length - 1] == 0)
        return static_cast<size_t>(length - 1);
    const void* end = size > 0 ? std::memchr(text, 0, size) : nullptr;
    return end ? static_cast<size_t>(static_cast<const char*>(end) - text) : 0;
}

void EvTextReader::lock() {
    const Value* value = value_;
    // Set before the text is asked for, so the destructor unlocks whatever the answer was. Both of
    // the host's lock procedures are paired with the same unlock, through ev_unlock_text.
    locked_ = true;
    // Texts of a world or the records file: the host answers them with their zero inside
    // the record it read, and their length where it can tell it.
    if ((value->kind == SK_WORLD || value->kind == SK_RECORDS) && ev_host().lock_text_sized) {
        size_t length = 0;
        const char* text = ev_host().lock_text_sized(value, &length);
        text_ = text ? std::string_view(text, length) : std::string_view();
        return;
    }
    const char* text = ev_lock_text(value);
    if (value->kind == SK_HANDLE) {
        text_ = {text, ev_block_text_length(text, mem_size(value->u.block), value->length)};
        return;
    }
    // A text the host answers without its length, or a constant whose length does not
    // check out.
    text_ = text;
}

// A text is judged by its integer reading, so the text "0.5" is false while the real 0.5 is true.
// A variable reference counts as false.
int ev_get_truth(Value* value) {
    if (value->type == VT_STRING) ev_convert_value(value, VT_INTEGER);
    int truth = 0;
    if (value->type == VT_REAL) {
        uint64_t bits;
        std::memcpy(&bits, &value->u.real, sizeof bits);
        // The mask drops the sign bit, which makes -0.0 false like 0.0; a NaN has other bits set
        // and is true.
        truth = (bits & 0x7FFFFFFFFFFFFFFFULL) != 0;
    } else if (value->type == VT_INTEGER) {
        truth = value->u.integer != 0;
    }
    // Overwriting loses no block: a text was already turned into a number above, and its block
    // freed there.
    ev_make_int_value(truth, value);
    return truth;
}

int ev_compare_text(const Value* a, const Value* b) {
    // Two references to the same record are equal without reading it from the host. For the
    // records file the number alone identifies the record.
    if (a->kind == b->kind) {
        if (a->kind == SK_RECORDS && a->u.record.number == b->u.record.number) return 0;
        if (a->kind == SK_WORLD && a->u.record.number == b->u.record.number &&
            a->u.record.slot == b->u.record.slot)
            return 0;
    }
    const char* ta = ev_lock_text(a);
    const char* tb = ev_lock_text(b);
    // Compares by the rules of the user's locale and with regard to case, not byte by byte.
    int r = win::lstrcmpA(ta, tb);
    ev_unlock_text(b);
    ev_unlock_text(a);
    return r;
}

// Nothing is converted: integer 1 and real 1.0 are unequal, so the caller first brings both sides
// to one type.
bool ev_test_equal(const Value* a, const Value* b) {
    if (a->type != b->type) return false;
    switch (a->type) {
    case VT_STRING: return ev_compare_text(a, b) == 0;
    case VT_INTEGER: return a->u.integer == b->u.integer;
    case VT_REAL: return a->u.real == b->u.real;
    case VT_VARREF: return a->u.ref == b->u.ref;
    default: return false;
    }
}

double ev_text_to_real(const char* text) {
    int limit = 0;
    while (limit < 99 && text[limit] != 0) ++limit;
    return read_real(text, limit);
}

// Numbers as text through the program's formatter, with the separators of the
// expression language's locale where the format word leaves them to the locale.
static void format_number(double value, uint32_t flags, char* out, int size) {
    const ExprHost& host = ev_host();
    // An empty field in the format word means the locale decides. A character other than point or
    // comma sets no flag and leaves the choice to the formatter.
    if ((flags & FMTNUM_DECIMAL_MASK) == 0) {
        char d = host.decimal_char();
        if (d == '.') flags |= 0x100;
        else if (d == ',') flags |= 0x200;
    }
    if ((flags & FMTNUM_THOUSANDS_MASK) == 0) {
        char t = host.thousands_char();
        if (t == '.') flags |= 0x1000;
        else if (t == ',') flags |= 0x2000;
    }
    fmtnum_format_real(value, flags, out, size);
}

// For a text, out must be a different value: it is written before the unlock, which still needs
// the source's type and kind. "12" gives integer 12, "12.0" gives real 12.
void ev_number_of(const Value* value, Value* out) {
    if (value->type != VT_STRING) {
        *out = *value;
        return;
    }
    const char* text = ev_lock_text(value);
    if (text_calls_for_real(text)) ev_make_real_value(text_to_real(text), out);
    else ev_make_int_value(text_to_integer(text), out);
    ev_unlock_text(value);
}

void ev_convert_value(Value* value, int16_t target) { ev_convert_value_ex(value, target, 1, 0); }

// The result is built apart and replaces the value only at the end. A pair of types without a
// conversion, such as a variable reference to text, returns early and leaves the value untouched.
void ev_convert_value_ex(Value* value, int16_t target, int default_formats, uint32_t format) {
    if (value->type == target) return;
    if (target == VT_NUMBER) {
        if (value->type == VT_INTEGER || value->type == VT_REAL) return;
        if (value->type != VT_STRING) return;
        const char* text = ev_lock_text(value);
        bool real = text_calls_for_real(text);
        ev_unlock_text(value);
        // The pseudo-type is settled here, so the switch below only meets types a value can have.
        target = real ? VT_REAL : VT_INTEGER;
    }
    Value result;
    ev_init_value(&result);
    switch (target) {
    case VT_INTEGER:
        if (value->type == VT_STRING) {
            const char* text = ev_lock_text(value);
            ev_make_int_value(text_to_integer(text), &result);
            ev_unlock_text(value);
        } else if (value->type == VT_REAL) {
            ev_make_int_value(real_to_integer(value->u.real), &result);
        } else {
            return;
        }
        break;
    case VT_REAL:
        if (value->type == VT_STRING) {
            const char* text = ev_lock_text(value);
            ev_make_real_value(text_to_real(text), &result);
            ev_unlock_text(value);
        } else if (value->type == VT_INTEGER) {
            ev_make_real_value(static_cast<double>(value->u.integer), &result);
        } else {
            return;
        }
        break;
    case VT_STRING: {
        char buffer[128];
        if (value->type == VT_INTEGER && default_formats) {
            fmtnum_decimal(value->u.integer, buffer);
        } else if (value->type == VT_INTEGER) {
            format_number(static_cast<double>(value->u.integer), format, buffer, sizeof buffer);
        } else if (value->type == VT_REAL) {
            format_number(value->u.real, default_formats ? 0x80B : format, buffer, sizeof buffer);
        } else {
            return;
        }
        // The shortened text still replaces the number; the failure shows only in the error word.
        if (!ev_make_text_value(&result, buffer)) ev_set_error(11);
        break;
    }
    default:
        return;
    }
    // Freed only now, because the conversions above read the text from this value.
    ev_free_value(value);
    *value = result;
}

// Does not free what the value held. An unknown type leaves the empty string set by ev_init_value.
// Numbers lie at offset 8; a string has its kind at 8, its length at 10 and its text or record at
// 14.
void ev_load_value(Value* value, const uint8_t* in) {
    ev_init_value(value);
    int16_t type = static_cast<int16_t>(get_le16(in));
    switch (type) {
    case VT_INTEGER: ev_make_int_value(static_cast<int32_t>(get_le32(in + 8)), value); break;
    case VT_REAL: {
        uint64_t bits = get_le32(in + 8) | (static_cast<uint64_t>(get_le32(in + 12)) << 32);
        double r;
        std::memcpy(&r, &bits, sizeof r);
        ev_make_real_value(r, value);
        break;
    }
    case VT_VARREF:
        value->type = VT_VARREF;
        value->u.ref = get_le32(in + 8);
        break;
    case VT_STRING: {
        int16_t kind = static_cast<int16_t>(get_le16(in + 8));
        int32_t length = static_cast<int32_t>(get_le32(in + 10));
        if (kind == SK_INLINE) {
            // The stored length is not trusted: the text is measured inside its 8 bytes
            // (the last one is the zero the empty value holds). The count stops at 7, so
            // that it stays in place: a call to measure so short a text costs more.
            std::memcpy(value->u.text, in + 14, 7);
            int32_t measured = 0;
            while (measured < 7 && value->u.text[measured] != 0) ++measured;
            // A cleared value (length 0) stays distinct from an empty text (length 1), so storing
            // it again writes the same length. Otherwise the measured length wins: "abc" stored
            // with length 50 loads with 4.
            value->length = length == 0 && measured == 0 ? 0 : measured + 1;
        } else if (kind == SK_WORLD || kind == SK_RECORDS) {
            value->kind = kind;
            value->length = length;
            value->u.record.number = get_le16(in + 14);
            // Only a world's record has a slot; ev_store_value likewise writes 0 for the other
            // kind.
            value->u.record.slot = kind == SK_WORLD ? get_le16(in + 16) : 0;
        }
        // Kinds 1 and 4 hold addresses of a past run and read as the empty string.
        break;
    }
    default: break;
    }
}
