// Fixed Windows-1252 tables for case mapping, character classes and collation.
#include "platform/user/text.h"

#include <cstdint>
#include <cstring>

namespace win {
namespace {

// One collation element: the weights of a letter, digit or symbol at the three levels.
struct Element {
    uint16_t primary;   // the character with case and accents folded
    uint8_t secondary;  // its accent (0: none)
    uint8_t tertiary;   // its form: 0 small or without case, CAPITAL, SUPERSCRIPT
};

constexpr uint8_t CAPITAL = 1;
constexpr uint8_t SUPERSCRIPT = 2;

struct TextTables {
    uint8_t upper[256];
    uint8_t lower[256];
    uint8_t alpha[256];
    uint8_t digit[256];
    // The word sort: each character weighs as 0, 1 or 2 elements (a ligature as its two
    // letters); one that weighs as none may have a special weight instead (control
    // characters, apostrophe, hyphen and dashes), which counts only between texts equal at
    // every other level. The soft hyphen weighs nothing at all.
    uint8_t elements[256];
    Element element[256][2];
    uint8_t special[256];
};

// The characters with a special weight, from the lightest.
constexpr const char* SPECIAL_ORDER =
    "\x01\x02\x03\x04\x05\x06\x07\x08\x0E\x0F\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1A\x1B\x1C\x1D\x1E\x1F"
    "\x7F'-\x96\x97";

// The punctuation and symbols, in the order of their weights, before the digits; the
// no-break space sorts after the space, the modifier circumflex 0x88 as '^'.
constexpr const char* SYMBOL_ORDER =
    " \xA0\t\n\v\f\r!\"#$%&()*,./:;?@[\\]^_`{|}~\xA1\xA6\xA8\xAF\xB4\xB8\xBF\x98\x91\x92\x82\x93\x94\x84\x8B\x9B"
    "\xA2\xA3\xA4\xA5\x80+<=>\xB1\xAB\xBB\xD7\xF7\xA7\xA9\xAC\xAE\xB0\xB5\xB6\xB7\x85\x86\x87\x95\x89";

// The bytes the code page leaves unassigned: one weight after the symbols, told apart by
// their code at the second level.
constexpr const char* UNASSIGNED = "\x81\x8D\x8F\x90\x9D";

// Base letter of each character from 0xC0 to 0xFF (0 where none).
constexpr char LATIN1_BASE[64 + 1] =
    "AAAAAAACEEEEIIIIDNOOOOO\0OUUUUY\0\0"
    "aaaaaaaceeeeiiiidnooooo\0ouuuuy\0y";

// Accents, in the order in which they break ties between letters of the same base.
enum Accent : uint8_t {
    NONE, ORDINAL, ACUTE, GRAVE, CIRCUMFLEX, DIAERESIS, TILDE, RING, STROKE, CARON, CEDILLA, HOOK
};

// The accent of each character from 0xC0 to 0xFF that has a base letter.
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

// Primary weights: symbols from 1, then the unassigned bytes, the digits (the vulgar
// fractions between 0 and 1) and the letters, two apart so that the trade mark sign finds
// its place after every text of t.
constexpr uint16_t UNASSIGNED_WEIGHT = 200;
constexpr uint16_t DIGIT_WEIGHT = 300;
constexpr uint16_t LETTER_WEIGHT = 400;
constexpr uint16_t letter_weight(char base) { return static_cast<uint16_t>(LETTER_WEIGHT + 2 * ((base | 0x20) - 'a')); }
constexpr uint16_t digit_weight(int d) { return static_cast<uint16_t>(DIGIT_WEIGHT + 4 * d); }

TextTables build_tables() {
    TextTables t{};
    for (int c = 0; c < 256; ++c) t.upper[c] = t.lower[c] = static_cast<uint8_t>(c);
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
    // The letters without case: f with hook, modifier circumflex, the ordinal indicators,
    // micro sign and sharp s.
    t.alpha[0x83] = t.alpha[0x88] = t.alpha[0xAA] = t.alpha[0xB5] = t.alpha[0xBA] = t.alpha[0xDF] = 1;
    for (int c = '0'; c <= '9'; ++c) t.digit[c] = 1;
    t.digit[0xB9] = t.digit[0xB2] = t.digit[0xB3] = 1;

    auto weigh = [&t](int c, uint16_t primary, uint8_t secondary, uint8_t tertiary) {
        t.element[c][t.elements[c]++] = Element{primary, secondary, tertiary};
    };
    uint8_t special = 1;
    for (const char* p = SPECIAL_ORDER; *p != 0; ++p) t.special[static_cast<uint8_t>(*p)] = special++;
    uint16_t symbol = 1;
    for (const char* p = SYMBOL_ORDER; *p != 0; ++p) weigh(static_cast<uint8_t>(*p), symbol++, NONE, 0);
    weigh(0x88, t.element[static_cast<uint8_t>('^')][0].primary, NONE, 0);
    uint8_t unassigned = 0;
    for (const char* p = UNASSIGNED; *p != 0; ++p) weigh(static_cast<uint8_t>(*p), UNASSIGNED_WEIGHT, unassigned++, 0);

    for (int d = 0; d <= 9; ++d) weigh('0' + d, digit_weight(d), NONE, 0);
    weigh(0xBC, digit_weight(0) + 1, NONE, 0);  // 1/4, 1/2, 3/4
    weigh(0xBD, digit_weight(0) + 2, NONE, 0);
    weigh(0xBE, digit_weight(0) + 3, NONE, 0);
    weigh(0xB9, digit_weight(1), NONE, SUPERSCRIPT);
    weigh(0xB2, digit_weight(2), NONE, SUPERSCRIPT);
    weigh(0xB3, digit_weight(3), NONE, SUPERSCRIPT);

    auto letter = [&](int c, char base, uint8_t accent) {
        weigh(c, letter_weight(base), accent, t.lower[c] != c ? CAPITAL : 0);
    };
    for (int c = 'A'; c <= 'z'; ++c)
        if (t.alpha[c]) letter(c, static_cast<char>(c), NONE);
    for (int c = 0xC0; c <= 0xFF; ++c)
        if (LATIN1_BASE[c - 0xC0] != 0) letter(c, LATIN1_BASE[c - 0xC0], LATIN1_ACCENT[c - 0xC0]);
    letter(0x8A, 's', CARON);
    letter(0x9A, 's', CARON);
    letter(0x8E, 'z', CARON);
    letter(0x9E, 'z', CARON);
    letter(0x9F, 'y', DIAERESIS);
    letter(0x83, 'f', HOOK);
    letter(0xAA, 'a', ORDINAL);
    letter(0xBA, 'o', ORDINAL);
    weigh(0x99, letter_weight('t') + 1, NONE, 0);  // trade mark sign
    // The ligatures and the thorn sort as their two letters, at every level.
    const struct { int c; const char* as; } expansions[] = {
        {0xDF, "ss"}, {0xE6, "ae"}, {0xC6, "AE"}, {0x9C, "oe"}, {0x8C, "OE"}, {0xFE, "th"}, {0xDE, "TH"},
    };
    for (const auto& e : expansions) {
        t.elements[e.c] = 0;
        for (const char* p = e.as; *p != 0; ++p) t.element[e.c][t.elements[e.c]++] = t.element[static_cast<uint8_t>(*p)][0];
    }
    return t;
}

const TextTables& tables() {
    static const TextTables t = build_tables();
    return t;
}

int sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// Walks the elements of a text (not null); characters without any are skipped.
class Elements {
  public:
    Elements(LPCSTR text, const TextTables& t) : p_(reinterpret_cast<const uint8_t*>(text)), t_(t) {}
    // The next element, null at the end.
    const Element* next() {
        if (pending_) {
            const Element* e = pending_;
            pending_ = nullptr;
            return e;
        }
        while (*p_ != 0 && t_.elements[*p_] == 0) ++p_;
        if (*p_ == 0) return nullptr;
        const uint8_t c = *p_++;
        if (t_.elements[c] == 2) pending_ = &t_.element[c][1];
        return &t_.element[c][0];
    }

  private:
    const uint8_t* p_;
    const TextTables& t_;
    const Element* pending_ = nullptr;
};

// Compares one level of weights over the whole texts; the shorter text first when one
// is a prefix of the other.
template <typename Weight> int compare_level(LPCSTR sa, LPCSTR sb, const TextTables& t, Weight weight) {
    Elements a(sa, t), b(sb, t);
    for (;;) {
        const Element* ea = a.next();
        const Element* eb = b.next();
        if (!ea || !eb) return sign(static_cast<int>(ea != nullptr) - static_cast<int>(eb != nullptr));
        const int d = static_cast<int>(weight(*ea)) - static_cast<int>(weight(*eb));
        if (d != 0) return sign(d);
    }
}

// Walks the special weights of a text with where each stands: the number of elements
// before it.
class Specials {
  public:
    Specials(LPCSTR text, const TextTables& t) : p_(reinterpret_cast<const uint8_t*>(text)), t_(t) {}
    // The next special weight, 0 at the end.
    uint8_t next() {
        for (; *p_ != 0; ++p_) {
            const uint8_t c = *p_;
            if (t_.special[c] != 0) {
                ++p_;
                return t_.special[c];
            }
            at_ += t_.elements[c];
        }
        return 0;
    }
    unsigned at() const { return at_; }

  private:
    const uint8_t* p_;
    const TextTables& t_;
    unsigned at_ = 0;
};

int collate(LPCSTR sa, LPCSTR sb, bool ignore_case) {
    // A null text sorts before every other, the empty one too.
    if (!sa || !sb) return sign(static_cast<int>(sa != nullptr) - static_cast<int>(sb != nullptr));
    // Texts of the same bytes are equal at every level: the common case costs no weighing.
    if (std::strcmp(sa, sb) == 0) return 0;
    const TextTables& t = tables();
    int r = compare_level(sa, sb, t, [](const Element& e) { return e.primary; });
    if (r != 0) return r;
    r = compare_level(sa, sb, t, [](const Element& e) { return e.secondary; });
    if (r != 0) return r;
    r = compare_level(sa, sb, t, [ignore_case](const Element& e) {
        return ignore_case && e.tertiary == CAPITAL ? 0 : e.tertiary;
    });
    if (r != 0) return r;
    // Special weights last: a text without them first; then the one whose first differing
    // special weight stands earlier sorts later, then the lighter weight first.
    Specials a(sa, t), b(sb, t);
    for (;;) {
        const uint8_t wa = a.next(), wb = b.next();
        if (wa == 0 || wb == 0) return sign(static_cast<int>(wa != 0) - static_cast<int>(wb != 0));
        if (a.at() != b.at()) return a.at() < b.at() ? 1 : -1;
        if (wa != wb) return wa < wb ? -1 : 1;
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
    const uint8_t b = static_cast<uint8_t>(c);
    return (tables().alpha[b] || tables().digit[b]) ? TRUE : FALSE;
}

} // namespace win
