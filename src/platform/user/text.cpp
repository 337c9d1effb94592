// Fixed Windows-1252 tables for case mapping, character classes and collation.
#include "platform/user/text.h"

#include <cstdint>
#include <cstring>

namespace win {
namespace {

struct TextTables {
    uint8_t upper[256];
    uint8_t lower[256];
    uint8_t alpha[256];
    uint16_t primary[256];   // collation weight with case and accents folded
    uint8_t secondary[256];  // accent: the lower-case code of the character
    uint8_t tertiary[256];   // case: 0 lower, 1 upper
};

// The order of the punctuation and symbols of the word sort.
constexpr const char* PUNCTUATION_ORDER = "\t\n\v\f\r !\"#$%&()*,./:;?@[\\]^_`{|}~+<=>";

// Base letter of each character from 0xC0 to 0xFF (0 where none).
constexpr char LATIN1_BASE[64 + 1] =
    "AAAAAAACEEEEIIIIDNOOOOO\0OUUUUYTS"
    "aaaaaaaceeeeiiiidnooooo\0ouuuuyty";

TextTables build_tables() {
    TextTables t{};
    for (int c = 0; c < 256; ++c) {
        t.upper[c] = static_cast<uint8_t>(c);
        t.lower[c] = static_cast<uint8_t>(c);
    }
    auto pair = [&t](int up, int low) {
        t.upper[low] = static_cast<uint8_t>(up);
        t.lower[up] = static_cast<uint8_t>(low);
        t.alpha[up] = t.alpha[low] = 1;
    };
    for (int c = 'a'; c <= 'z'; ++c) pair(c - 32, c);
    for (int c = 0xE0; c <= 0xFE; ++c)
        if (c != 0xF7) pair(c - 32, c);
    pair(0x8A, 0x9A);  // S caron
    pair(0x8C, 0x9C);  // OE
    pair(0x8E, 0x9E);  // Z caron
    pair(0x9F, 0xFF);  // Y diaeresis
    t.alpha[0x83] = t.alpha[0xAA] = t.alpha[0xB5] = t.alpha[0xBA] = t.alpha[0xDF] = 1;

    // Weights: the word sort of Windows. Punctuation and symbols come first in the
    // order of PUNCTUATION_ORDER, the other characters without a letter or digit after
    // them in code order, then the digits, then the letters with accented letters on
    // their base letter. The apostrophe and the hyphen have no weight of their own here:
    // they count only when the texts are equal without them.
    uint16_t next = 1;
    for (const char* p = PUNCTUATION_ORDER; *p != 0; ++p) t.primary[static_cast<uint8_t>(*p)] = next++;
    for (int c = 0; c < 256; ++c) {
        int base = 0;
        if (c < 128 && t.alpha[c]) base = c;
        else if (c >= 0xC0 && LATIN1_BASE[c - 0xC0] != 0) base = LATIN1_BASE[c - 0xC0];
        else if (c == 0x8A || c == 0x9A) base = 's';
        else if (c == 0x8C || c == 0x9C) base = 'o';
        else if (c == 0x8E || c == 0x9E) base = 'z';
        else if (c == 0x9F) base = 'y';
        else if (c == 0x83) base = 'f';
        else if (c == 0xAA) base = 'a';
        else if (c == 0xBA) base = 'o';
        else if (c == 0xB5) base = 'm';
        if (base != 0) {
            int letter = (base | 0x20) - 'a';
            t.primary[c] = static_cast<uint16_t>(400 + 2 * letter);
        } else if (c >= '0' && c <= '9') {
            t.primary[c] = static_cast<uint16_t>(300 + c - '0');
        } else if (c == '\'' || c == '-') {
            t.primary[c] = 0;
        } else if (t.primary[c] == 0) {
            t.primary[c] = next++;
        }
        t.secondary[c] = t.lower[c];
        t.tertiary[c] = (t.alpha[c] && t.lower[c] != c) ? 1 : 0;
    }
    return t;
}

const TextTables& tables() {
    static const TextTables t = build_tables();
    return t;
}

int sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// Walks the characters of a text (not null) that weigh, the sharp s as "ss"; apostrophes and
// hyphens are skipped.
class Weighing {
  public:
    Weighing(LPCSTR text, const TextTables& t) : p_(reinterpret_cast<const uint8_t*>(text)), t_(t) {}
    // The next character that weighs, 0 at the end.
    uint8_t next() {
        if (pending_s_) {
            pending_s_ = false;
            return 's';
        }
        while (*p_ != 0 && t_.primary[*p_] == 0) ++p_;
        if (*p_ == 0) return 0;
        const uint8_t c = *p_++;
        if (c != 0xDF) return c;
        pending_s_ = true;
        return 's';
    }

  private:
    const uint8_t* p_;
    const TextTables& t_;
    bool pending_s_ = false;
};

// Compares one level of weights over the whole texts; the shorter text first when one
// is a prefix of the other.
template <typename Weight> int compare_level(LPCSTR sa, LPCSTR sb, const TextTables& t, Weight weight) {
    Weighing a(sa, t), b(sb, t);
    for (;;) {
        const uint8_t ca = a.next(), cb = b.next();
        if (ca == 0 || cb == 0) return sign(static_cast<int>(ca != 0) - static_cast<int>(cb != 0));
        const int d = static_cast<int>(weight(ca)) - static_cast<int>(weight(cb));
        if (d != 0) return sign(d);
    }
}

// The next apostrophe or hyphen from p, or the text's end.
const uint8_t* next_mark(const uint8_t* p, const TextTables& t) {
    while (*p != 0 && t.primary[*p] != 0) ++p;
    return p;
}

int collate(LPCSTR sa, LPCSTR sb, bool ignore_case) {
    // A null text sorts as an empty one.
    if (!sa) sa = "";
    if (!sb) sb = "";
    // Texts of the same bytes are equal at every level: the common case costs no weighing.
    if (std::strcmp(sa, sb) == 0) return 0;
    const TextTables& t = tables();
    int r = compare_level(sa, sb, t, [&t](uint8_t c) { return t.primary[c]; });
    if (r != 0) return r;
    r = compare_level(sa, sb, t, [&t](uint8_t c) { return t.secondary[c]; });
    if (r != 0) return r;
    if (!ignore_case) {
        r = compare_level(sa, sb, t, [&t](uint8_t c) { return t.tertiary[c]; });
        if (r != 0) return r;
    }
    // Apostrophes and hyphens last: a text without them first, then by where they stand
    // (later first) and which they are.
    const auto* a = reinterpret_cast<const uint8_t*>(sa);
    const auto* b = reinterpret_cast<const uint8_t*>(sb);
    for (const uint8_t *ma = next_mark(a, t), *mb = next_mark(b, t);; ma = next_mark(ma + 1, t), mb = next_mark(mb + 1, t)) {
        if (*ma == 0 || *mb == 0) return sign(static_cast<int>(*ma != 0) - static_cast<int>(*mb != 0));
        if (ma - a != mb - b) return ma - a > mb - b ? -1 : 1;
        if (*ma != *mb) return *ma < *mb ? -1 : 1;
    }
}

LPSTR map_text(LPSTR text, const uint8_t* table) {
    uintptr_t value = reinterpret_cast<uintptr_t>(text);
    if (value < 0x10000) {
        return reinterpret_cast<LPSTR>(static_cast<uintptr_t>(table[value & 0xFF]));
    }
    for (char* p = text; *p != 0; ++p) *p = static_cast<char>(table[static_cast<uint8_t>(*p)]);
    return text;
}

} // namespace

int lstrcmpA(LPCSTR a, LPCSTR b) { return collate(a, b, false); }
int lstrcmpiA(LPCSTR a, LPCSTR b) { return collate(a, b, true); }

LPSTR CharUpperA(LPSTR text) { return map_text(text, tables().upper); }
LPSTR CharLowerA(LPSTR text) { return map_text(text, tables().lower); }

BOOL IsCharAlphaA(CHAR c) { return tables().alpha[static_cast<uint8_t>(c)] ? TRUE : FALSE; }
BOOL IsCharAlphaNumericA(CHAR c) {
    return (IsCharAlphaA(c) || (c >= '0' && c <= '9')) ? TRUE : FALSE;
}

} // namespace win
