// The string functions. Each reads its text arguments in place (EvTextReader) and makes
// its result text in the result value (text_result): a short one held in the value, a
// longer one in a new movable block of exactly its length and zero. A function that
// changes a text works on a copy of it, which it makes into its result.
#include "expr/ev_str.h"

#include "base/intl.h"
#include "base/key.h"
#include "base/mem.h"
#include "base/mtx.h"
#include "expr/ev_sysfunc.h"
#include "platform/win.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>
#include <vector>

namespace {

constexpr int32_t REPEAT_LIMIT = 32767;

const Value no_text{};

// A text argument read in place while the function runs; a left-out one is empty.
struct TextArg : EvTextReader {
    TextArg(int count, Value* args, int i) : EvTextReader(i < count ? &args[i] : &no_text) {}
};

// A copy of a text argument, for a function that changes it into its result.
std::string text_arg(int count, Value* args, int i) { return std::string(TextArg(count, args, i).view()); }
int32_t int_arg(int count, Value* args, int i, int32_t absent = 0) { return i < count ? args[i].u.integer : absent; }

MemHandle block_of(std::string_view s) {
    if (s.empty() || s.size() + 1 > MEM_BLOCK_LIMIT) return nullptr;
    void* bytes = nullptr;
    MemHandle block = mem_new_block_to_fill(static_cast<uint32_t>(s.size() + 1), win::GMEM_MOVEABLE, &bytes);
    if (block == nullptr) return nullptr;
    std::memcpy(bytes, s.data(), s.size());
    static_cast<char*>(bytes)[s.size()] = 0;
    return block;
}

// The result text: held in the value when it is short, else in a block of exactly its
// length and zero; a result the block limit cannot hold is the empty text. A text ends at
// its first zero.
Value* text_result(Value* result, std::string_view s) {
    ev_init_value(result);
    if (s.empty()) return result;
    if (const void* zero = std::memchr(s.data(), 0, s.size()))
        s = s.substr(0, static_cast<size_t>(static_cast<const char*>(zero) - s.data()));
    if (s.empty()) return result;
    if (s.size() < sizeof result->u.text) {
        std::memcpy(result->u.text, s.data(), s.size());
        result->length = static_cast<int32_t>(s.size() + 1);
        return result;
    }
    MemHandle block = block_of(s);
    if (block == nullptr) return result;
    result->kind = SK_HANDLE;
    result->length = static_cast<int32_t>(s.size() + 1);
    result->u.block = block;
    return result;
}

bool is_white(char c) { return c == ' ' || (c >= 9 && c <= 13); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_separator(char c) { return c != 0 && std::strchr(intl_decimal_set(), c) != nullptr; }

// Words: [start, end) pairs of runs without white space.
std::vector<std::pair<size_t, size_t>> words_of(std::string_view s) {
    std::vector<std::pair<size_t, size_t>> words;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && is_white(s[i])) ++i;
        if (i >= s.size()) break;
        size_t start = i;
        while (i < s.size() && !is_white(s[i])) ++i;
        words.emplace_back(start, i);
    }
    return words;
}

// The length of the number beginning at p, 0 when none begins there.
size_t number_at(const char* p) {
    size_t n = 0;
    if (p[0] == '+' || p[0] == '-') n = 1;
    if (is_digit(p[n])) {
        while (is_digit(p[n])) ++n;
        if (is_separator(p[n]) && is_digit(p[n + 1])) {
            ++n;
            while (is_digit(p[n])) ++n;
        }
        return n;
    }
    if (is_separator(p[n]) && is_digit(p[n + 1])) {
        n += 1;
        while (is_digit(p[n])) ++n;
        return n;
    }
    return 0;
}

// Calls f(start, length) for each number of the text until it answers false.
template <class F> void each_number(const char* text, F f) {
    const char* p = text;
    while (*p) {
        size_t n = number_at(p);
        if (n == 0) {
            ++p;
            continue;
        }
        if (!f(p, n)) return;
        p += n;
    }
}

// Lines of a text cut at the delimiter: the offsets where each line starts and ends.
using Lines = std::vector<std::pair<size_t, size_t>>;
Lines lines_of(std::string_view s, char delimiter) {
    Lines lines;
    size_t start = 0;
    for (size_t i = 0; i <= s.size(); ++i)
        if (i == s.size() || s[i] == delimiter) {
            lines.emplace_back(start, i);
            start = i + 1;
        }
    return lines;
}
// Lines without the empty ones that trailing delimiters leave.
size_t counted_lines(std::string_view s, char delimiter) {
    size_t end = s.size();
    while (end > 0 && s[end - 1] == delimiter) --end;
    if (end == 0) return 0;
    return static_cast<size_t>(std::count(s.begin(), s.begin() + static_cast<ptrdiff_t>(end), delimiter)) + 1;
}

char delimiter_arg(int count, Value* args, int i) {
    const TextArg d(count, args, i);
    return d.view().empty() ? '\r' : d.view()[0];
}

// A line range from its first and (optional) last numbers: a missing last is the first,
// reversed numbers are swapped and a first of 0 counts as 1. False when both are 0.
bool line_range(int count, Value* args, int32_t* first, int32_t* last) {
    *first = int_arg(count, args, 1);
    *last = int_arg(count, args, 2, *first);
    if (*first == 0 && *last == 0) return false;
    if (*last < *first) std::swap(*first, *last);
    if (*first < 1) *first = 1;
    return *last >= 1;
}

// Pads the text with delimiters until line n exists.
void add_lines(std::string* s, char delimiter, int32_t n) {
    size_t have = lines_of(*s, delimiter).size();
    if (s->empty()) have = 1;
    while (static_cast<int32_t>(have) < n) {
        s->push_back(delimiter);
        ++have;
    }
}

Value* sub_str(Value* result, int count, Value* args) {
    const TextArg text(count, args, 0);
    const std::string_view s = text.view();
    int32_t first = std::max(int_arg(count, args, 1), 1);
    int32_t last = std::min(int_arg(count, args, 2), static_cast<int32_t>(s.size()));
    if (last < first) return text_result(result, {});
    return text_result(result, s.substr(static_cast<size_t>(first - 1), static_cast<size_t>(last - first + 1)));
}

template <bool Upper> Value* change_case(Value* result, int count, Value* args) {
    std::string s = text_arg(count, args, 0);
    if (Upper) win::CharUpperA(s.data());
    else win::CharLowerA(s.data());
    return text_result(result, s);
}

int32_t char_count(int count, Value* args) { return static_cast<int32_t>(TextArg(count, args, 0).view().size()); }

Value* strip(Value* result, int count, Value* args) {
    const TextArg set_arg(count, args, 0), text(count, args, 1);
    const std::string_view set = set_arg.view();
    std::string out;
    for (char c : text.view())
        if (set.find(c) == std::string_view::npos) out.push_back(c);
    return text_result(result, out);
}

Value* reduce(Value* result, int count, Value* args) {
    const TextArg set_arg(count, args, 0), text(count, args, 1);
    const std::string_view set = set_arg.view(), s = text.view();
    std::string out;
    for (size_t i = 0; i < s.size(); ++i)
        if (i == 0 || s[i] != s[i - 1] || set.find(s[i]) == std::string_view::npos) out.push_back(s[i]);
    return text_result(result, out);
}

Value* repeat_string(Value* result, int count, Value* args) {
    const TextArg text(count, args, 0);
    const std::string_view s = text.view();
    int32_t n = std::min(int_arg(count, args, 1), REPEAT_LIMIT);
    if (n < 1 || s.empty() || s.size() * static_cast<size_t>(n) + 1 > MEM_BLOCK_LIMIT) return text_result(result, {});
    std::string out;
    out.reserve(s.size() * static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) out += s;
    return text_result(result, out);
}

int32_t find(int count, Value* args) {
    int32_t length = 0;
    int32_t at = ev_str_find_pattern(TextArg(count, args, 1).view(), TextArg(count, args, 0).view(), 0, &length);
    return at < 0 ? 0 : at + 1;
}

// The last position where the pattern matches: the part before its first "*" at a
// position from which the rest can still follow, found from the end once.
int32_t rfind(int count, Value* args) {
    const std::string pattern = text_arg(count, args, 0);
    const TextArg text(count, args, 1);
    const std::string_view s = text.view();
    if (pattern.empty()) return 0;
    const char* end = s.data() + s.size();
    const MtxStarPattern p = mtx_split_at_stars(pattern.c_str());
    const char* latest = mtx_rest_latest(p, s.data(), end, false);
    if (!latest) return 0;
    const auto head = static_cast<int32_t>(p.parts[0].size());
    const auto last = std::min(static_cast<int32_t>(s.size()) - 1, static_cast<int32_t>(latest - s.data()) - head);
    for (int32_t i = last; i >= 0; --i)
        if (mtx_first_part_at(p, s.data() + i, end, false)) return i + 1;
    return 0;
}

Value* replace(Value* result, int count, Value* args) {
    const TextArg pattern_arg(count, args, 0), with_arg(count, args, 1), text(count, args, 2);
    const std::string_view pattern = pattern_arg.view(), with = with_arg.view(), s = text.view();
    if (pattern.empty()) return text_result(result, s);
    std::string out;
    out.reserve(s.size());
    int32_t from = 0;
    for (;;) {
        int32_t length = 0;
        int32_t at = ev_str_find_pattern(s, pattern, from, &length);
        if (at < 0) break;
        out.append(s.substr(static_cast<size_t>(from), static_cast<size_t>(at - from)));
        out += with;
        // A match of no characters keeps the character after it, so the walk goes on.
        if (length == 0) {
            if (static_cast<size_t>(at) < s.size()) out.push_back(s[static_cast<size_t>(at)]);
            length = 1;
        }
        from = at + length;
        if (static_cast<size_t>(from) > s.size()) break;
    }
    if (static_cast<size_t>(from) < s.size()) out.append(s.substr(static_cast<size_t>(from)));
    return text_result(result, out);
}

Value* replace_word(Value* result, int count, Value* args) {
    const std::string pattern = text_arg(count, args, 0);
    const TextArg with_arg(count, args, 1), text(count, args, 2);
    const std::string_view with = with_arg.view(), s = text.view();
    if (pattern.empty()) return text_result(result, s);
    std::string out;
    size_t copied = 0;
    for (const auto& [start, end] : words_of(s)) {
        const char* reached = mtx_match_wildcard(s.data() + start, s.data() + end, pattern.c_str(), false, false, true);
        if (reached != s.data() + end) continue;
        out.append(s.substr(copied, start - copied));
        out += with;
        copied = end;
    }
    out.append(s.substr(copied));
    return text_result(result, out);
}

int32_t word_count(int count, Value* args) { return static_cast<int32_t>(words_of(TextArg(count, args, 0).view()).size()); }

Value* get_word(Value* result, int count, Value* args) {
    const int32_t n = int_arg(count, args, 0);
    const TextArg text(count, args, 1);
    const std::string_view s = text.view();
    const auto words = words_of(s);
    if (n < 1 || n > static_cast<int32_t>(words.size())) return text_result(result, {});
    const auto& [start, end] = words[static_cast<size_t>(n - 1)];
    return text_result(result, s.substr(start, end - start));
}

int32_t num_count(int count, Value* args) { return ev_str_number_count(text_arg(count, args, 0).c_str()); }

Value* get_number(Value* result, int count, Value* args) {
    std::string number;
    if (!ev_str_number_text(text_arg(count, args, 1).c_str(), int_arg(count, args, 0), &number)) {
        ev_init_value(result);
        return result;
    }
    Value text;
    if (!ev_make_text_value(&text, number.c_str())) {
        ev_init_value(result);
        return result;
    }
    ev_number_of(&text, result);
    ev_free_value(&text);
    return result;
}

Value* char_of(Value* result, int count, Value* args) {
    std::string s = text_arg(count, args, 0);
    if (s.empty()) return text_result(result, {});
    int code = 0;
    if (is_digit(s[0])) {
        code = std::atoi(s.c_str()) & 0xFF;
    } else if (static_cast<uint8_t>(s[0]) < 32) {
        code = s[0];
    } else {
        KeyCode key = key_name_parse(s.data());
        if (key & KEY_NAMED) {
            const uint32_t vk = key & 0xFF;
            code = key_vk_is_special(vk) ? 0 : static_cast<int>(vk);
        } else {
            code = static_cast<int>(key & 0xFF);
        }
    }
    if (code == 0) return text_result(result, {});
    return text_result(result, std::string(1, static_cast<char>(code)));
}

int32_t code_of(int count, Value* args) {
    const TextArg text(count, args, 0);
    return text.view().empty() ? 0 : static_cast<uint8_t>(text.view()[0]);
}

Value* capitalize(Value* result, int count, Value* args) {
    std::string s = text_arg(count, args, 0);
    const bool first_only = int_arg(count, args, 1) == 1;
    for (const auto& [start, end] : words_of(s)) {
        char head[2] = {s[start], 0};
        win::CharUpperA(head);
        s[start] = head[0];
        if (first_only) break;
    }
    return text_result(result, s);
}

// The span from the start of line first to the end of line last (last cut at the last
// line); false when the range is empty or begins past the last line.
bool range_span(std::string_view s, int count, Value* args, char delimiter, size_t* from, size_t* to) {
    int32_t first = 0, last = 0;
    if (!line_range(count, args, &first, &last)) return false;
    const Lines lines = lines_of(s, delimiter);
    const int32_t have = static_cast<int32_t>(lines.size());
    if (first > have) return false;
    *from = lines[static_cast<size_t>(first - 1)].first;
    *to = lines[static_cast<size_t>(std::min(last, have) - 1)].second;
    return true;
}

Value* get_line(Value* result, int count, Value* args) {
    const TextArg text(count, args, 0);
    const std::string_view s = text.view();
    size_t from = 0, to = 0;
    if (!range_span(s, count, args, delimiter_arg(count, args, 3), &from, &to)) return text_result(result, {});
    return text_result(result, s.substr(from, to - from));
}

Value* delete_line(Value* result, int count, Value* args) {
    std::string s = text_arg(count, args, 0);
    size_t from = 0, to = 0;
    if (!range_span(s, count, args, delimiter_arg(count, args, 3), &from, &to)) return text_result(result, s);
    // The delimiter after the range goes with it; the last line takes the one before.
    if (to < s.size()) ++to;
    else if (from > 0) --from;
    s.erase(from, to - from);
    return text_result(result, s);
}

// The arguments of ReplaceLine and InsertLine: text, line number, new text, delimiter.
struct LineEdit {
    std::string text;
    int32_t n;
    std::string with;
    char delimiter;
};
LineEdit line_edit(int count, Value* args) {
    return {text_arg(count, args, 0), std::max(int_arg(count, args, 1), 1), text_arg(count, args, 2),
            delimiter_arg(count, args, 3)};
}

Value* replace_line(Value* result, int count, Value* args) {
    LineEdit e = line_edit(count, args);
    add_lines(&e.text, e.delimiter, e.n);
    const auto [from, to] = lines_of(e.text, e.delimiter)[static_cast<size_t>(e.n - 1)];
    e.text.replace(from, to - from, e.with);
    return text_result(result, e.text);
}

Value* insert_line(Value* result, int count, Value* args) {
    LineEdit e = line_edit(count, args);
    const int32_t have = e.text.empty() ? 0 : static_cast<int32_t>(lines_of(e.text, e.delimiter).size());
    if (e.n > have) {
        add_lines(&e.text, e.delimiter, e.n - 1);
        if (e.n > 1) e.text.push_back(e.delimiter);
        e.text += e.with;
    } else {
        e.text.insert(lines_of(e.text, e.delimiter)[static_cast<size_t>(e.n - 1)].first, e.with + e.delimiter);
    }
    return text_result(result, e.text);
}

Value* replace_string(Value* result, int count, Value* args) {
    std::string s = text_arg(count, args, 0);
    const size_t start = static_cast<size_t>(std::max(int_arg(count, args, 1), 1) - 1);
    const size_t n = static_cast<size_t>(std::max(int_arg(count, args, 2), 0));
    const std::string with = text_arg(count, args, 3);
    if (start >= s.size()) s += with;
    else s.replace(start, n, with);
    return text_result(result, s);
}

int32_t line_count(int count, Value* args) {
    return static_cast<int32_t>(counted_lines(TextArg(count, args, 0).view(), delimiter_arg(count, args, 1)));
}

// Whether a pattern holds a wildcard or a backslash; one without is a plain search.
bool has_wildcard(std::string_view pattern) {
    for (const char c : pattern)
        if (c == '*' || c == '?' || c == '\\') return true;
    return false;
}

SysFuncHandler text_form(SysFuncValue f) { return {nullptr, nullptr, nullptr, f}; }
SysFuncHandler integer_form(SysFuncInteger f) { return {nullptr, f, nullptr, nullptr}; }

} // namespace

int32_t ev_str_find_pattern(std::string_view text, std::string_view pattern_text, int32_t from, int32_t* length) {
    *length = 0;
    if (pattern_text.empty()) return -1;
    // A pattern without a wildcard or a backslash is a plain search for its characters.
    if (!has_wildcard(pattern_text)) {
        const size_t start = static_cast<size_t>(std::max(from, 0));
        const size_t at = start <= text.size() ? text.find(pattern_text, start) : std::string_view::npos;
        if (at == std::string_view::npos) return -1;
        *length = static_cast<int32_t>(pattern_text.size());
        return static_cast<int32_t>(at);
    }
    const std::string pattern(pattern_text);
    const char* begin = text.data();
    const char* end = begin + text.size();
    // The part before the first "*" is tried at each position, the rest searched part by
    // part after it: when the rest is not found after one position, it is not found
    // after any later one. A pattern that begins with a literal character can only match
    // where it stands.
    const MtxStarPattern p = mtx_split_at_stars(pattern.c_str());
    const size_t head = p.parts[0].size();
    const char first = pattern[0];
    const bool literal = first != '*' && first != '?' && first != '\\';
    for (size_t i = static_cast<size_t>(std::max(from, 0)); i <= text.size(); ++i) {
        if (literal) {
            const void* hit = i < text.size() ? std::memchr(begin + i, first, text.size() - i) : nullptr;
            if (!hit) return -1;
            i = static_cast<size_t>(static_cast<const char*>(hit) - begin);
        }
        if (!mtx_first_part_at(p, begin + i, end, false)) continue;
        const char* reached = mtx_rest_reach(p, begin + i + head, end, false);
        if (!reached) return -1;
        *length = static_cast<int32_t>(reached - (begin + i));
        return static_cast<int32_t>(i);
    }
    return -1;
}

int32_t ev_str_number_count(const char* text) {
    int32_t n = 0;
    each_number(text, [&](const char*, size_t) { return ++n, true; });
    return n;
}

bool ev_str_number_text(const char* text, int32_t n, std::string* number) {
    if (n < 1) return false;
    int32_t seen = 0;
    bool found = false;
    each_number(text, [&](const char* p, size_t length) {
        if (++seen < n) return true;
        number->assign(p, length);
        found = true;
        return false;
    });
    return found;
}

void ev_str_register() {
    static const SysFuncProc rows[] = {
        {sysfn::SubStr, text_form(sub_str)},
        {sysfn::UpperCase, text_form(change_case<true>)},
        {sysfn::LowerCase, text_form(change_case<false>)},
        {sysfn::CharCount, integer_form(char_count)},
        {sysfn::Strip, text_form(strip)},
        {sysfn::Reduce, text_form(reduce)},
        {sysfn::RepeatString, text_form(repeat_string)},
        {sysfn::Find, integer_form(find)},
        {sysfn::RFind, integer_form(rfind)},
        {sysfn::Replace, text_form(replace)},
        {sysfn::ReplaceWord, text_form(replace_word)},
        {sysfn::WordCount, integer_form(word_count)},
        {sysfn::GetWord, text_form(get_word)},
        {sysfn::NumCount, integer_form(num_count)},
        {sysfn::GetNumber, {nullptr, nullptr, nullptr, get_number}},
        {sysfn::Char, text_form(char_of)},
        {sysfn::Capitalize, text_form(capitalize)},
        {sysfn::GetLine, text_form(get_line)},
        {sysfn::DeleteLine, text_form(delete_line)},
        {sysfn::ReplaceLine, text_form(replace_line)},
        {sysfn::InsertLine, text_form(insert_line)},
        {sysfn::LineCount, integer_form(line_count)},
        {sysfn::ReplaceString, text_form(replace_string)},
        {sysfn::Code, integer_form(code_of)},
    };
    ev_register_plain_sysfuncs(rows, static_cast<int>(std::size(rows)));
}
