/*
 * Reduces an English word to a stem so that related forms compare equal. The word is lower-cased,
 * loses a possessive ending, and then takes at most one of the paths for "ed", "ing", "s" or the
 * irregular list; unless the list supplied the answer, a last step trims a final "ll" or "e". The
 * suffix steps edit the string in place and depend on the length checks in stem_word. The
 * irregular list is shared module state, and its lookup needs it sorted.
 */
#include "base/stem.h"

#include "base/app.h"
#include "platform/win.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// Forms sorted in byte order, each with its base form.
std::vector<std::pair<std::string, std::string>> irregular;

// strchr also finds the terminator, so a zero character is ruled out first.
bool in(char c, const char* set) { return c != 0 && std::strchr(set, c) != nullptr; }

bool ends_with(const std::string& w, std::string_view suffix) {
    return w.size() >= suffix.size() && std::string_view(w).substr(w.size() - suffix.size()) == suffix;
}

// A stem ending in two equal consonants: one of them goes unless the stem is short or
// the letter is f, s or z. Answers whether the ending was a double consonant.
bool double_consonant(std::string& s) {
    // "runn" becomes "run", while "add" is too short and "miss" ends in s, so both stay. All three
    // answer true, which tells the callers to add no "e".
    const size_t n = s.size();
    if (n <= 2 || s[n - 1] != s[n - 2] || in(s[n - 1], "aeiouy")) return false;
    if (n > 3 && !in(s[n - 1], "fsz")) s.pop_back();
    return true;
}

// Consonant, vowel, consonant other than w, x or y at the end of the first n letters.
bool cvc(const std::string& s, size_t n) {
    // The pattern marks stems that take an "e": "mak" matches and becomes "make", "play" does not.
    return n >= 3 && !in(s[n - 3], "aeiou") && in(s[n - 2], "aeiou") && !in(s[n - 1], "aeiouwxy");
}

// Runs of vowels (a "y" may start one) followed by another letter, counted up to 2.
int measure(const std::string& s) {
    // "make" counts 1, since its final "e" has no letter after it; "believe" counts 2.
    int m = 0;
    size_t i = 0;
    while (i < s.size() && m < 2) {
        if (!in(s[i], "aeiouy")) {
            ++i;
            continue;
        }
        size_t j = i + 1;
        while (j < s.size() && in(s[j], "aeiou")) ++j;
        if (j < s.size()) ++m;
        i = j;
    }
    return m;
}

// A leading "y" does not count as a vowel, but a later one does.
bool has_vowel(const std::string& s) {
    if (s.empty()) return false;
    if (in(s[0], "aeiou")) return true;
    return std::any_of(s.begin() + 1, s.end(), [](char c) { return in(c, "aeiouy"); });
}

void suffix_ed(std::string& w) {
    // Words in "eed", such as "need", stay whole.
    if (w.size() >= 3 && w[w.size() - 3] == 'e') return;
    w.resize(w.size() - 2);
    if (double_consonant(w)) return;
    if (!w.empty() && w.back() == 'i') {
        if (w.size() > 1) w.back() = 'y';
        return;
    }
    if (!w.empty() && w.back() == 'v') w.back() = 'f';
    if (cvc(w, w.size())) w += 'e';
}

void suffix_ing(std::string& w) {
    const size_t length = w.size();
    w.resize(length - 3);
    // "bring" would leave "br", so the ending is put back.
    if (!has_vowel(w)) {
        w += "ing";
        return;
    }
    if (double_consonant(w)) return;
    if (w.back() == 'y') {
        // Only five-letter words qualify: "lying" becomes "lie", while "buying" stays "buy".
        if (length == 5 && w.size() >= 2 && in(w[w.size() - 2], "dhltv")) {
            w.back() = 'i';
            w += 'e';
        }
        return;
    }
    // "living" stems as "lived" and "lives" do.
    if (w.back() == 'v') w.back() = 'f';
    if (cvc(w, w.size())) w += 'e';
}

void suffix_s(std::string& w) {
    if (ends_with(w, "es")) {
        const std::string_view before = std::string_view(w).substr(0, w.size() - 2);
        if (before.ends_with("ch") || before.ends_with("sh") || before.ends_with("ss") || before.ends_with("zz")) {
            w.resize(w.size() - 2);
            return;
        }
        if (ends_with(w, "ies") && w.size() > 3) {
            w.resize(w.size() - 3);
            w += 'y';
            return;
        }
    }
    // "boxes" leaves here as "boxe"; final_endings then drops the "e".
    w.pop_back();
}

// The pointer leads into the list and holds only until the list is loaded again or freed.
const std::string* irregular_base(const std::string& w) {
    auto at = std::lower_bound(irregular.begin(), irregular.end(), w,
                               [](const auto& entry, const std::string& key) { return entry.first < key; });
    return at != irregular.end() && at->first == w ? &at->second : nullptr;
}

void final_endings(std::string& w) {
    if (w.size() <= 2) return;
    if (ends_with(w, "ll")) {
        w.pop_back();
        return;
    }
    if (w.back() != 'e') return;
    const size_t e_at = w.size() - 1;
    const int m = measure(w);
    // "boxe" loses its "e", as "box" fails cvc; "make" keeps it, as "mak" passes.
    if (m == 2 || (m == 1 && !cvc(w, e_at))) w.pop_back();
    // Works whether or not the "e" went: "live" becomes "life" and "believe" becomes "belief". The
    // length check above keeps the index valid.
    if (w[e_at - 1] == 'v') w[e_at - 1] = 'f';
}

} // namespace

int stem_word(char* out, const char* word) {
    std::string w(word, strnlen(word, STEM_WORD_MAX - 1));
    win::CharLowerA(w.data());
    int from_list = 0;
    if (w.size() > 2) {
        if (ends_with(w, "'s")) w.resize(w.size() - 2);
        // Tested again because the possessive may have gone; words of up to three letters skip all
        // the rules.
        if (w.size() > 3) {
            if (ends_with(w, "ed")) {
                suffix_ed(w);
            } else if (ends_with(w, "ing") && w.size() >= 5) {
                suffix_ing(w);
            } else if (ends_with(w, "s") && !ends_with(w, "ss")) {
                suffix_s(w);
            } else if (const std::string* base = irregular_base(w)) {
                w = *base;
                from_list = 1;
            }
            if (!from_list) final_endings(w);
        }
    }
    // Fits STEM_WORD_MAX: the input is cut to 63 characters, no suffix rule lengthens a word, and
    // the loader refuses longer bases.
    std::memcpy(out, w.c_str(), w.size() + 1);
    return from_list;
}

int stem_load_tables() {
    irregular.clear();
    win::HMODULE module = app_instance();
    win::HRSRC found = win::FindResourceA(module, win::MAKEINTRESOURCEA(100), win::MAKEINTRESOURCEA(10));
    win::HGLOBAL data = found ? win::LoadResource(module, found) : nullptr;
    const char* bytes = data ? static_cast<const char*>(win::LockResource(data)) : nullptr;
    if (!bytes) return 0;
    std::string_view text(bytes, win::SizeofResource(module, found));
    while (!text.empty()) {
        // The last line may lack a newline; the cut then falls at the end of the text.
        const size_t end = std::min(text.find('\n'), text.size());
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        const size_t blank = line.find(' ');
        // Skips lines without a blank, or with nothing before or after the first one.
        if (blank == std::string_view::npos || blank == 0 || blank + 1 >= line.size()) continue;
        if (blank >= STEM_WORD_MAX || line.size() - blank - 1 >= STEM_WORD_MAX) continue;
        irregular.emplace_back(std::string(line.substr(0, blank)), std::string(line.substr(blank + 1)));
    }
    // irregular_base searches by halving, so the order is required. For a repeated form, the base
    // that sorts first wins.
    std::sort(irregular.begin(), irregular.end());
    return 1;
}

void stem_free_tables() {
    irregular.clear();
    irregular.shrink_to_fit();
}

int32_t stem_irregular_count() { return static_cast<int32_t>(irregular.size()); }
