// Text matching and the small word and escape routines around it.
#include "base/check.h"
#include "base/mtx.h"

#include "platform/win.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Which pairs of characters the system's comparison finds equal when case is ignored,
// each compared as a one-character string.
const std::bitset<65536>& equal_ignoring_case() {
    // Built once, on the first call, by asking the system about each pair; later lookups cost one
    // bit test. A pair's index is the first byte shifted left by 8, or'ed with the second.
    static const std::bitset<65536> table = [] {
        std::bitset<65536> t;
        char a[2] = {0, 0}, b[2] = {0, 0};
        // Starts at 1 because a zero byte would make an empty string, so no pair holding NUL is
        // marked. The inner loop starts at x since the comparison is symmetric.
        for (int x = 1; x < 256; ++x) {
            a[0] = static_cast<char>(x);
            for (int y = x; y < 256; ++y) {
                b[0] = static_cast<char>(y);
                if (win::lstrcmpiA(a, b) != 0) continue;
                // Both orders are set so that callers need not sort the pair: 'A' (65) with 'a'
                // (97) sets bits 16737 and 24897.
                t.set(x << 8 | y);
                t.set(y << 8 | x);
            }
        }
        return t;
    }();
    return table;
}

bool chars_equal(char a, char b, bool ignore_case) {
    if (a == b) return true;
    if (!ignore_case) return false;
    // The casts matter where char is signed: a byte above 127 would otherwise be sign-extended and
    // give an index outside the table.
    return equal_ignoring_case().test(static_cast<uint8_t>(a) << 8 | static_cast<uint8_t>(b));
}

// The wildcard comparison of one text against one pattern. What a "*" reaches from a
// text position is what the rest of the pattern reaches from there or, failing that or
// not reaching as far, from the next position: it is kept per "*" and text position,
// filled from the end of the text, so that any pattern stays within text x pattern steps.
class Wildcard {
public:
    Wildcard(const char* text, const char* end, const char* pattern, bool ignore_case, bool ignore_punctuation,
             bool longest)
        : text_(text), end_(end), pattern_(pattern), ignore_case_(ignore_case),
          ignore_punctuation_(ignore_punctuation), longest_(longest) {}

    const char* run() { return match(text_, pattern_); }

private:
    static constexpr int32_t NONE = -1;

    // Walks text and pattern together up to the next "*", then returns whatever star() answers.
    // star() calls back with the pattern behind that "*", so the recursion goes no deeper than the
    // number of "*" runs in the pattern.
    const char* match(const char* t, const char* p) {
        for (;;) {
            // At the end of the text only "*" may remain: "a*" matches "a", while "a?" does not.
            if (t == end_) {
                while (*p == '*') ++p;
                return *p == 0 ? t : nullptr;
            }
            // An exhausted pattern succeeds even with text left over; the caller must compare the
            // answer with the end when the whole text has to match.
            if (*p == 0) return t;
            if (*p == '*') return star(t, p);
            if (*p == '?') {
                ++t;
                ++p;
                continue;
            }
            if (*p == '\\') {
                ++p;
                if (*p == 0) return nullptr;
            }
            if (chars_equal(*t, *p, ignore_case_)) {
                ++t;
                ++p;
            } else if (ignore_punctuation_ && mtx_is_punctuation(*t)) {
                // Only the text moves on, so "dont" matches "don't". Equality is tested first,
                // which lets punctuation written in the pattern match itself.
                ++t;
            } else {
                return nullptr;
            }
        }
    }

    // The rest of the pattern after a run of "*", tried at t and every later position.
    const char* star(const char* t, const char* p) {
        while (*p == '*') ++p;
        // A closing "*" takes the rest of the text, with or without longest.
        if (*p == 0) return end_;
        // This reference is held while match() below may add entries for later "*" runs. That
        // works because an unordered_map keeps references to its elements valid when it grows; a
        // vector or flat map here would not.
        Reach& reach = reaches_[p - pattern_];
        const int32_t size = static_cast<int32_t>(end_ - text_);
        if (reach.reached.empty()) {
            // The extra slot stands for the end of the text and stays NONE, because the rest of
            // the pattern needs at least one character here. It also gives the first step of the
            // loop a "later" value to read.
            reach.reached.assign(static_cast<size_t>(size) + 1, NONE);
            reach.low = size;
            // A literal next pattern character can only start at a text character equal to it.
            const char first = *p == '\\' ? p[1] : *p;
            // The first character after a "*" ignores case only when it is a letter. part_at and
            // part_starts follow the same rule, so change them together or the two ways of
            // searching will disagree.
            const bool fold = ignore_case_ && win::IsCharAlphaA(first);
            for (int c = 0; c < 256; ++c)
                reach.starts[static_cast<size_t>(c)] = *p == '?' || (first != 0 && chars_equal(static_cast<char>(c), first, fold));
        }
        const int32_t from = static_cast<int32_t>(t - text_);
        // Slots from low upwards are final, so each position is worked out once per "*". A later
        // call from further left fills only the gap, and one from further right just reads.
        while (reach.low > from) {
            const int32_t q = --reach.low;
            const int32_t later = reach.reached[q + 1];
            int32_t here = NONE;
            if (reach.starts[static_cast<uint8_t>(text_[q])])
                if (const char* r = match(text_ + q, p)) here = static_cast<int32_t>(r - text_);
            // For "*a" on "banana" from position 0, longest gives 6 (after the last "a") and
            // shortest gives 2 (after the first). NONE is -1, below every real position, so max
            // needs no special case.
            reach.reached[q] = longest_ ? std::max(here, later) : (here != NONE ? here : later);
        }
        const int32_t answer = reach.reached[from];
        return answer == NONE ? nullptr : text_ + answer;
    }

    // Per "*": the position reached from each text position at or after `low`, and the
    // text characters the rest of the pattern can start at.
    struct Reach {
        std::vector<int32_t> reached;
        int32_t low = 0;
        std::array<bool, 256> starts{};
    };

    const char* text_;
    const char* end_;
    const char* pattern_;
    bool ignore_case_;
    bool ignore_punctuation_;
    bool longest_;
    // Keyed by the offset in the pattern just behind a run of "*". The entries hold only for this
    // text, pattern and set of options, so each comparison needs its own Wildcard.
    std::unordered_map<ptrdiff_t, Reach> reaches_;
};

// The pairs of pattern word and alternative matched in one judging: those that fit the
// stored set go there (with incremental matching), the others stay in this judging.
class MatchState {
public:
    MatchState(KeySet stored) : stored_(stored) {}

    // Looks in the one place where record() would have put the pair, so the two must choose by the
    // same tests.
    bool has(int32_t word, int32_t alternative) const {
        if (fits(word, alternative)) return stored_ ? set_contains(stored_, encode(word, alternative)) != 0
                                                    : contains(local_, word, alternative);
        return contains(wide_, word, alternative);
    }
    void record(int32_t word, int32_t alternative) {
        if (!fits(word, alternative)) {
            wide_.push_back(pair(word, alternative));
        } else if (stored_) {
            // Out of memory: the pair is not remembered, as before.
            ignore_result(set_add(stored_, encode(word, alternative)));
        } else {
            local_.push_back(pair(word, alternative));
        }
    }
    // Entries recorded for the alternative, in this judging and (stored) earlier ones.
    int32_t count(int32_t alternative) const {
        // The sources are added up because one alternative can have words below 1024 in the set or
        // local_ and words from 1024 on in wide_.
        int32_t n = 0;
        auto of = [alternative](uint32_t p) { return static_cast<int32_t>(p >> 16) == alternative; };
        n += static_cast<int32_t>(std::count_if(wide_.begin(), wide_.end(), of));
        n += static_cast<int32_t>(std::count_if(local_.begin(), local_.end(), of));
        // Alternatives from 64 on never enter the set, so scanning it for them is pointless.
        // Positions in the set count from 1.
        if (stored_ && alternative < 64)
            for (int32_t j = 1, total = set_count(stored_); j <= total; ++j)
                if (set_get_at(stored_, j) >> 10 == alternative) ++n;
        return n;
    }

private:
    // The limits follow from encode(): 10 bits for the word and 6 for the alternative fill 16
    // bits. Word 3 of alternative 2 becomes 3 + 2048 = 2051.
    static bool fits(int32_t word, int32_t alternative) { return word < 1024 && alternative < 64; }
    static uint16_t encode(int32_t word, int32_t alternative) {
        return static_cast<uint16_t>(word | alternative << 10);
    }
    // Leaves 16 bits for the word, which is ample because a pattern is cut to MTX_PATTERN_MAX
    // characters before it is split into words.
    static uint32_t pair(int32_t word, int32_t alternative) {
        return static_cast<uint32_t>(alternative) << 16 | static_cast<uint32_t>(word);
    }
    static bool contains(const std::vector<uint32_t>& v, int32_t word, int32_t alternative) {
        return std::find(v.begin(), v.end(), pair(word, alternative)) != v.end();
    }

    // Held but not released here; the set belongs to the caller and outlives the judging, which is
    // how matches carry over to later tries.
    KeySet stored_;
    std::vector<uint32_t> local_;
    std::vector<uint32_t> wide_;
};

// A half-open range inside someone else's text, not NUL-terminated. It is valid only while that
// text stays alive and unchanged.
struct Word {
    const char* start;
    const char* end;
};

std::vector<Word> words_of(const char* text, const char* end) {
    std::vector<Word> words;
    int32_t length = 0;
    for (const char* w = mtx_next_word(text, end, &length); w; w = mtx_next_word(w + length, end, &length))
        words.push_back({w, w + length});
    return words;
}

// Asks for the longest match so that a "*" reaches the word's end whenever it can. Text left over
// then means failure, except for trailing punctuation when that is ignored: "end." matches "end"
// because only "." remains.
bool word_matches(const Word& w, const std::string& pattern_word, uint8_t options) {
    const bool ignore_punctuation = (options & MTX_IGNORE_PUNCTUATION) != 0;
    const char* reached = mtx_match_wildcard(w.start, w.end, pattern_word.c_str(),
                                             (options & MTX_IGNORE_CASE) != 0, ignore_punctuation, true);
    if (!reached) return false;
    if (reached == w.end) return true;
    return ignore_punctuation && mtx_all_punctuation(reached, static_cast<int32_t>(w.end - reached));
}

// The pattern words of the alternative matched by the entry's words, or -1 when an entry
// word breaks the rules.
int32_t count_matched_words(const std::vector<std::string>& pattern_words, const std::vector<Word>& entry_words,
                            int32_t alternative, uint8_t options, MatchState& state) {
    // last is the number of the pattern word matched most recently. Pattern words count from 1, so
    // 0 means none yet.
    int32_t last = 0, count = 0;
    for (const Word& w : entry_words) {
        int32_t found = 0;
        // Takes the first pattern word that fits and is not yet recorded. A pattern word is thus
        // used up once, and an entry that repeats a word needs a pattern that repeats it too.
        for (size_t k = 1; k <= pattern_words.size() && !found; ++k)
            if (!state.has(static_cast<int32_t>(k), alternative) && word_matches(w, pattern_words[k - 1], options))
                found = static_cast<int32_t>(k);
        // Without MTX_ANY_ORDER the matches must move forward. For pattern "red green" and entry
        // "green red", "green" sets last to 2, then "red" finds 1 and is handled as an extra word.
        if (found && (last < found || (options & MTX_ANY_ORDER))) {
            ++count;
            state.record(found, alternative);
            last = found;
            continue;
        }
        if (options & MTX_EXTRA_WORDS) continue;
        if ((options & MTX_IGNORE_PUNCTUATION) &&
            mtx_all_punctuation(w.start, static_cast<int32_t>(w.end - w.start)))
            continue;
        // Distinct from 0, which is a valid count, for example for an empty entry.
        return -1;
    }
    return count;
}

} // namespace

bool mtx_is_white_space(char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n'; }

bool mtx_is_punctuation(char ch) {
    // Unsigned, so that characters above 127 pass the "> 32" test where char is signed.
    const auto c = static_cast<uint8_t>(ch);
    return c > 32 && c != 127 && c != 160 && !win::IsCharAlphaNumericA(ch);
}

// A length of 0 answers true.
bool mtx_all_punctuation(const char* text, int32_t length) {
    for (int32_t i = 0; i < length; ++i)
        if (!mtx_is_punctuation(text[i])) return false;
    return true;
}

bool mtx_is_word_end(const char* p, const char* end) {
    // The pointer tests come first, so nothing is read at or beyond end.
    return !p || p >= end || *p == 0 || mtx_is_white_space(*p) || mtx_is_punctuation(*p);
}

const char* mtx_next_word(const char* text, const char* end, int32_t* length) {
    *length = 0;
    while (text < end && *text && mtx_is_white_space(*text)) ++text;
    if (text >= end || *text == 0) return nullptr;
    const char* w = text;
    while (text < end && *text && !mtx_is_white_space(*text)) ++text;
    *length = static_cast<int32_t>(text - w);
    return w;
}

int32_t mtx_count_words(const char* text) {
    const char* end = text + std::strlen(text);
    return static_cast<int32_t>(words_of(text, end).size());
}

const char* mtx_find_unescaped(const char* text, char ch) {
    for (const char* p = text; *p; ++p) {
        if (*p == '\\') {
            // A backslash as the last character ends the search here, before the loop could step
            // over the terminator. In "a\|b|c" the bar at index 2 is skipped and the one at index
            // 4 is found.
            if (!*++p) return nullptr;
            continue;
        }
        if (*p == ch) return p;
    }
    return nullptr;
}

void mtx_remove_char(char* text, char ch) {
    // The write position never passes the read position, so the text can be compacted in its own
    // buffer.
    char* out = text;
    for (const char* p = text; *p; ++p)
        if (*p != ch) *out++ = *p;
    *out = 0;
}

void mtx_strip_comment(char* text) {
    char* out = text;
    for (const char* p = text; *p; ++p) {
        // A backslash at the very end has nothing to escape and is kept. An escaped dash is copied
        // before the "--" test, so "a\--b" becomes "a--b" and is not cut.
        if (*p == '\\' && p[1]) {
            *out++ = *++p;
            continue;
        }
        if (p[0] == '-' && p[1] == '-') break;
        *out++ = *p;
    }
    *out = 0;
}

const char* mtx_match_wildcard(const char* text, const char* end, const char* pattern, bool ignore_case,
                               bool ignore_punctuation, bool longest) {
    // An empty range is allowed and matches an empty pattern or one made only of "*". The answer
    // points into the caller's text, so it outlives the temporary matcher.
    if (!text || !pattern || end < text) return nullptr;
    return Wildcard(text, end, pattern, ignore_case, ignore_punctuation, longest).run();
}

MtxStarPattern mtx_split_at_stars(const char* pattern) {
    MtxStarPattern out;
    // Part 0 exists from the start, even for an empty pattern; mtx_first_part_at relies on that.
    // "ab*?c**" gives the parts "ab", any character plus "c", and an empty last part for the
    // closing "*".
    out.parts.emplace_back();
    for (const char* p = pattern; *p; ++p) {
        if (*p == '*') {
            while (p[1] == '*') ++p;
            out.rest = true;
            out.parts.emplace_back();
            continue;
        }
        if (*p == '?') {
            out.parts.back().push_back(MTX_ANY_CHAR);
            continue;
        }
        if (*p == '\\' && !*++p) {
            out.valid = false;
            break;
        }
        // The cast keeps literals in 0 to 255, so byte 255 cannot be mistaken for MTX_ANY_CHAR,
        // which is -1.
        out.parts.back().push_back(static_cast<uint8_t>(*p));
    }
    return out;
}

namespace {

// Whether the part covers the text from `at`; the first character of a part after a
// "*" is compared without case only when it is a letter, as the comparison of
// mtx_match_wildcard looks for the places a "*" can end.
bool part_at(const std::vector<int16_t>& part, bool after_star, const char* at, const char* end, bool ignore_case) {
    // Needs at <= end: a negative distance would turn into a huge size and pass this test.
    if (static_cast<size_t>(end - at) < part.size()) return false;
    for (size_t i = 0; i < part.size(); ++i) {
        const int16_t c = part[i];
        if (c == MTX_ANY_CHAR) continue;
        const char want = static_cast<char>(c);
        const bool fold = ignore_case && (!after_star || i > 0 || win::IsCharAlphaA(want));
        if (!chars_equal(at[i], want, fold)) return false;
    }
    return true;
}

// The text characters that a part after a "*" can begin at.
std::array<bool, 256> part_starts(const std::vector<int16_t>& part, bool ignore_case) {
    std::array<bool, 256> starts{};
    // The part must not be empty; mtx_rest_reach returns on empty parts before it calls this.
    if (part[0] == MTX_ANY_CHAR) {
        starts.fill(true);
        return starts;
    }
    const auto want = static_cast<uint8_t>(part[0]);
    starts[want] = true;
    if (ignore_case && win::IsCharAlphaA(static_cast<char>(want))) {
        const std::bitset<65536>& equal = equal_ignoring_case();
        for (int x = 0; x < 256; ++x)
            if (equal.test(static_cast<size_t>(x << 8 | want))) starts[static_cast<size_t>(x)] = true;
    }
    return starts;
}

} // namespace

bool mtx_first_part_at(const MtxStarPattern& pattern, const char* at, const char* end, bool ignore_case) {
    return pattern.valid && part_at(pattern.parts[0], false, at, end, ignore_case);
}

const char* mtx_rest_reach(const MtxStarPattern& pattern, const char* after, const char* end, bool ignore_case) {
    if (!pattern.valid) return nullptr;
    if (!pattern.rest) return after;
    const char* t = after;
    // Taking the first place of each part is enough, because a part has a fixed length and an
    // earlier end leaves more text for the rest. With "a*bc*d" on "a bc xd" and after at 1, "bc"
    // is found at 2 and "d" at 6, giving 7.
    for (size_t k = 1; k < pattern.parts.size(); ++k) {
        const std::vector<int16_t>& part = pattern.parts[k];
        if (part.empty()) return end;  // a "*" ends the pattern: the rest of the text
        const std::array<bool, 256> starts = part_starts(part, ignore_case);
        while (t < end && !(starts[static_cast<uint8_t>(*t)] && part_at(part, true, t, end, ignore_case))) ++t;
        if (t >= end) return nullptr;
        t += part.size();
    }
    return t;
}

const char* mtx_rest_latest(const MtxStarPattern& pattern, const char* text, const char* end, bool ignore_case) {
    if (!pattern.valid) return nullptr;
    const char* limit = end;
    // Works backwards from the last part down to part 1, putting each as far right as the parts
    // behind it allow. With "a*bc*d" on "a bc xd", "d" sets the limit to 6 and "bc" to 2, so 2 is
    // the answer.
    for (size_t k = pattern.parts.size(); k-- > 1;) {
        const std::vector<int16_t>& part = pattern.parts[k];
        if (part.empty()) continue;
        if (static_cast<size_t>(limit - text) < part.size()) return nullptr;
        const char* t = limit - part.size();
        while (!part_at(part, true, t, end, ignore_case)) {
            // Tested before stepping back, so the pointer never moves in front of the text.
            if (t == text) return nullptr;
            --t;
        }
        limit = t;
    }
    return limit;
}

int mtx_match_response(const MtxResponse& response, const char* entry, int32_t tries, KeySet state) {
    if (response.options & MTX_ANY_ENTRY) return 1;
    char pattern[MTX_PATTERN_MAX + 1];
    std::strncpy(pattern, response.title ? response.title : "", MTX_PATTERN_MAX);
    // strncpy writes no terminator when the title has MTX_PATTERN_MAX characters or more.
    pattern[MTX_PATTERN_MAX] = 0;
    mtx_strip_comment(pattern);

    std::string typed = entry ? entry : "";
    if (response.options & MTX_IGNORE_BLANKS) typed.erase(std::remove(typed.begin(), typed.end(), ' '), typed.end());
    // The words point into typed, which must not be changed from here on.
    const std::vector<Word> entry_words = words_of(typed.data(), typed.data() + typed.size());
    MatchState matched((response.options & MTX_INCREMENTAL) ? state : nullptr);

    const char* alternative = pattern;
    // The number i also counts alternatives that are skipped below, so an alternative keeps its
    // number, and its stored pairs, from one try to the next.
    for (int32_t i = 1; alternative; ++i) {
        const char* bar = mtx_find_unescaped(alternative, '|');
        const char* end = bar ? bar : alternative + std::strlen(alternative);
        const char* p = alternative;
        // Moved on before any continue below; otherwise a skipped alternative would be looked at
        // forever.
        alternative = bar ? bar + 1 : nullptr;

        while (p < end && *p == ' ') ++p;
        if (p < end && *p == '#') {
            const char* digits = ++p;
            int32_t number = 0;
            while (p < end && *p >= '0' && *p <= '9' && number < 100000) number = number * 10 + (*p++ - '0');
            while (p < end && *p >= '0' && *p <= '9') ++p;
            // "#2 yes" counts only on the second try. A "#" without digits sets no condition.
            // Reading stops adding digits once the number reaches 100000, so it cannot overflow,
            // and the loop above passes over the rest.
            if (p > digits && number != tries) continue;
            while (p < end && *p == ' ') ++p;
        }
        const bool negated = p < end && *p == '~';
        if (negated) ++p;

        std::vector<std::string> pattern_words;
        // Copied into strings because mtx_match_wildcard expects a NUL-terminated pattern, which a
        // Word is not.
        for (const Word& w : words_of(p, end)) pattern_words.emplace_back(w.start, w.end);
        int32_t count = count_matched_words(pattern_words, entry_words, i, response.options, matched);
        if (count < 0) continue;
        // Must follow the test for -1, which this total would overwrite. For "red green", a first
        // try "red" gives 1 and fails; a second try "green" brings the total to 2 and matches.
        if (response.options & MTX_INCREMENTAL) count = matched.count(i);
        const int32_t needed = response.needed != 0 ? response.needed : static_cast<int32_t>(pattern_words.size());
        // With two words needed and one matched, a plain alternative fails and a negated one
        // succeeds. An empty pattern needs 0 words and so accepts an empty entry.
        if (negated ? count < needed : count >= needed) return 1;
    }
    return 0;
}
