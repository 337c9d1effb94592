// Fixed Windows-1252 tables for case mapping, character classes and collation.
#include "platform/user/text.h"

#include <cstdint>
#include <cstring>

namespace win {
namespace {

// How a character takes part in the word sort.
enum class Sort : uint8_t {
    Ignored,  // no weight at all: control characters and the soft hyphen
    Mark,     // apostrophe and hyphen: counts only between texts equal without them
    Weighed,  // punctuation, symbols, digits and letters
};

struct TextTables {
    uint8_t upper[256];
    uint8_t lower[256];
    uint8_t alpha[256];
    Sort sort[256];
    uint16_t primary[256];    // collation weight with case and accents folded
    uint8_t secondary[256];   // accent (0: none)
    uint8_t tertiary[256];    // case: 0 lower, 1 upper
    const char* expansion[256];  // the two letters a ligature sorts as, or null
};

// The order of the punctuation and symbols of the word sort; the no-break space sorts
// beside the space.
constexpr const char* PUNCTUATION_ORDER = "\t\n\v\f\r \xA0!\"#$%&()*,./:;?@[\\]^_`{|}~+<=>";

// Base letter of each character from 0xC0 to 0xFF (0 where none).
constexpr char LATIN1_BASE[64 + 1] =
    "AAAAAAACEEEEIIIIDNOOOOO\0OUUUUY\0\0"
    "aaaaaaaceeeeiiiidnooooo\0ouuuuy\0y";

// Accents, in the order in which they break ties between letters of the same base.
enum Accent : uint8_t { NONE, ACUTE, GRAVE, CIRCUMFLEX, DIAERESIS, TILDE, RING, CARON, CEDILLA, STROKE, HOOK, ABOVE };

// The accent of each character from 0xC0 to 0xFF that has a base letter, in the order of
// the code page: grave, acute, circumflex, tilde, diaeresis, ring for A; and so on.
constexpr Accent LATIN1_ACCENT[64] = {
    GRAVE, ACUTE, CIRCUMFLEX, TILDE, DIAERESIS, RING, NONE,  CEDILLA,   // C0-C7
    GRAVE, ACUTE, CIRCUMFLEX, DIAERESIS, GRAVE, ACUTE, CIRCUMFLEX, DIAERESIS,  // C8-CF
    STROKE, TILDE, GRAVE, ACUTE, CIRCUMFLEX, TILDE, DIAERESIS, NONE,  // D0-D7
    STROKE, GRAVE, ACUTE, CIRCUMFLEX, DIAERESIS, ACUTE, NONE, NONE,   // D8-DF
    GRAVE, ACUTE, CIRCUMFLEX, TILDE, DIAERESIS, RING, NONE,  CEDILLA,   // E0-E7
    GRAVE, ACUTE, CIRCUMFLEX, DIAERESIS, GRAVE, ACUTE, CIRCUMFLEX, DIAERESIS,  // E8-EF
    STROKE, TILDE, GRAVE, ACUTE, CIRCUMFLEX, TILDE, DIAERESIS, NONE,  // F0-F7
    STROKE, GRAVE, ACUTE, CIRCUMFLEX, DIAERESIS, ACUTE, NONE, DIAERESIS,  // F8-FF
};

constexpr uint16_t DIGIT_WEIGHT = 300;
constexpr uint16_t LETTER_WEIGHT = 400;
// Letters after z: the thorn, then the micro sign, which sorts as the Greek mu.
constexpr uint16_t THORN_WEIGHT = LETTER_WEIGHT + 2 * 26;
constexpr uint16_t MU_WEIGHT = THORN_WEIGHT + 2;

TextTables build_tables() {
    TextTables t{};
    for (int c = 0; c < 256; ++c) {
        t.upper[c] = static_cast<uint8_t>(c);
        t.lower[c] = static_cast<uint8_t>(c);
        t.sort[c] = Sort::Weighed;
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

    // Characters without weight: the control characters (those the code page leaves
    // unassigned map to control characters too) and the soft hyphen.
    for (int c = 1; c < 256; ++c)
        if ((c < 0x20 && (c < '\t' || c > '\r')) || c == 0x7F || c == 0x81 || c == 0x8D || c == 0x8F ||
            c == 0x90 || c == 0x9D || c == 0xAD)
            t.sort[c] = Sort::Ignored;
    t.sort[static_cast<uint8_t>('\'')] = t.sort[static_cast<uint8_t>('-')] = Sort::Mark;

    // The ligatures sort as their two letters, at every level.
    t.expansion[0xDF] = "ss";
    t.expansion[0xE6] = "ae";
    t.expansion[0xC6] = "AE";
    t.expansion[0x9C] = "oe";
    t.expansion[0x8C] = "OE";

    // Weights: punctuation and symbols come first in the order of PUNCTUATION_ORDER, the
    // other symbols in code order, then the digits (the superscript digits on their
    // digit), then the letters with accented letters on their base letter.
    uint16_t next = 1;
    for (const char* p = PUNCTUATION_ORDER; *p != 0; ++p) t.primary[static_cast<uint8_t>(*p)] = next++;
    for (int c = 1; c < 256; ++c) {
        int base = 0;
        uint8_t accent = NONE;
        if (c < 128 && t.alpha[c]) base = c;
        else if (c >= 0xC0 && LATIN1_BASE[c - 0xC0] != 0) {
            base = LATIN1_BASE[c - 0xC0];
            accent = LATIN1_ACCENT[c - 0xC0];
        } else if (c == 0x8A || c == 0x9A) base = 's', accent = CARON;
        else if (c == 0x8E || c == 0x9E) base = 'z', accent = CARON;
        else if (c == 0x9F) base = 'y', accent = DIAERESIS;
        else if (c == 0x83) base = 'f', accent = HOOK;
        else if (c == 0xAA) base = 'a', accent = ABOVE;
        else if (c == 0xBA) base = 'o', accent = ABOVE;
        t.secondary[c] = accent;
        t.tertiary[c] = (t.alpha[c] && t.lower[c] != c) ? 1 : 0;
        if (t.sort[c] != Sort::Weighed || t.expansion[c]) continue;
        if (base != 0) {
            t.primary[c] = static_cast<uint16_t>(LETTER_WEIGHT + 2 * ((base | 0x20) - 'a'));
        } else if (c == 0xDE || c == 0xFE) {
            t.primary[c] = THORN_WEIGHT;
        } else if (c == 0xB5) {
            t.primary[c] = MU_WEIGHT;
        } else if (c >= '0' && c <= '9') {
            t.primary[c] = static_cast<uint16_t>(DIGIT_WEIGHT + c - '0');
        } else if (c == 0xB9 || c == 0xB2 || c == 0xB3) {
            t.primary[c] = static_cast<uint16_t>(DIGIT_WEIGHT + (c == 0xB9 ? 1 : c - 0xB0));
            t.secondary[c] = ABOVE;
        } else if (t.primary[c] == 0) {
            t.primary[c] = next++;
        }
    }
    return t;
}

const TextTables& tables() {
    static const TextTables t = build_tables();
    return t;
}

int sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// Walks the characters of a text (not null) that weigh, a ligature as its two letters;
// marks and characters without weight are skipped.
class Weighing {
  public:
    Weighing(LPCSTR text, const TextTables& t) : p_(reinterpret_cast<const uint8_t*>(text)), t_(t) {}
    // The next character that weighs, 0 at the end.
    uint8_t next() {
        if (pending_ != 0) {
            const uint8_t c = pending_;
            pending_ = 0;
            return c;
        }
        while (*p_ != 0 && t_.sort[*p_] != Sort::Weighed) ++p_;
        if (*p_ == 0) return 0;
        const uint8_t c = *p_++;
        const char* pair = t_.expansion[c];
        if (!pair) return c;
        pending_ = static_cast<uint8_t>(pair[1]);
        return static_cast<uint8_t>(pair[0]);
    }

  private:
    const uint8_t* p_;
    const TextTables& t_;
    uint8_t pending_ = 0;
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
    while (*p != 0 && t.sort[*p] != Sort::Mark) ++p;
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
