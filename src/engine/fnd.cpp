#include "engine/fnd.h"

#include "base/bsr.h"
#include "base/clk.h"
#include "base/mtx.h"
#include "base/util.h"
#include "platform/platform.h"
#include "platform/win.h"
#include "present/pig.h"
#include "present/ted.h"
#include "store/htx.h"
#include "store/lib.h"
#include "store/nd_outline.h"
#include "store/rm.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t TEXT_ELEMENT_HEAD = 14;
// The item of a part before its items are read, and after a hit that used the part up.
constexpr int32_t ITEMS_UNREAD = -2;
constexpr int32_t ITEMS_DONE = -3;
// Variable byte 3 bit 2 of a Display or Interaction icon: not searched.
constexpr NodeSelector UNSEARCHABLE = nd_selector(4, 3, 2, 1);

struct Folding {
    uint8_t lower[256];
    uint8_t same[256];
    Folding() {
        for (int c = 0; c < 256; ++c) {
            char s[2] = {static_cast<char>(c), 0};
            if (c) win::CharLowerA(s);
            lower[c] = static_cast<uint8_t>(s[0]);
            same[c] = static_cast<uint8_t>(c);
        }
    }
};
const Folding& folding() {
    static const Folding f;
    return f;
}

bool separator(char c) { return c == 0 || mtx_is_white_space(c) || mtx_is_punctuation(c); }
bool word_start(const char* text, int32_t at) { return at == 0 || separator(text[at - 1]); }
bool word_end(const char* text, int32_t length, int32_t at) { return at >= length || separator(text[at]); }

bool has_wildcards(const char* pattern) { return std::strpbrk(pattern, "*?\\") != nullptr; }

// A pattern without wildcards, forward: Horspool's scan over folded characters.
int literal_forward(const char* text, int32_t length, const char* pattern, const uint8_t* fold, bool whole,
                    int32_t from, int32_t* first) {
    const auto* t = reinterpret_cast<const uint8_t*>(text);
    const auto* p = reinterpret_cast<const uint8_t*>(pattern);
    const int32_t n = static_cast<int32_t>(std::strlen(pattern));
    if (n == 0 || n > length) return 0;
    int32_t skip[256];
    std::fill(std::begin(skip), std::end(skip), n);
    for (int32_t i = 0; i < n - 1; ++i) skip[fold[p[i]]] = n - 1 - i;
    const uint8_t last = fold[p[n - 1]];
    for (int32_t at = std::max(from, 0); at + n <= length;) {
        const uint8_t c = fold[t[at + n - 1]];
        if (c == last) {
            int32_t j = n - 2;
            while (j >= 0 && fold[t[at + j]] == fold[p[j]]) --j;
            if (j < 0 && (!whole || (word_start(text, at) && word_end(text, length, at + n)))) {
                *first = at;
                return 1;
            }
        }
        at += skip[c];
    }
    return 0;
}

// A hit of a pattern without wildcards at exactly `at`: its end, or -1.
int32_t literal_at(const char* text, int32_t length, const char* pattern, bool ignore_case, bool whole, int32_t at) {
    if (whole && !word_start(text, at)) return -1;
    const char* end = mtx_match_wildcard(text + at, text + length, pattern, ignore_case, false, false);
    if (!end || end == text + at) return -1;
    const int32_t stop = static_cast<int32_t>(end - text);
    return whole && !word_end(text, length, stop) ? -1 : stop;
}

// The end of a hit at `at` of a wildcard pattern whose rest ended at `reached` (widened
// to the word's end for whole words), or -1 for an empty one.
int32_t wildcard_end(const char* text, int32_t length, bool whole, int32_t at, const char* reached) {
    if (reached == text + at) return -1;
    int32_t stop = static_cast<int32_t>(reached - text);
    if (whole)
        while (!word_end(text, length, stop)) ++stop;
    return stop;
}

// A pattern with wildcards, forward: the part before the first "*" is tried at each
// position and the rest of the pattern searched part by part after it: when the rest is
// not found after one position, it is not found after any later one.
int wildcard_forward(const char* text, int32_t length, const char* pattern, bool ignore_case, bool whole,
                     int32_t from, int32_t* first, int32_t* last) {
    const MtxStarPattern p = mtx_split_at_stars(pattern);
    if (!p.valid) return 0;
    const char* end = text + length;
    const int32_t head = static_cast<int32_t>(p.parts[0].size());
    for (int32_t at = std::max(from, 0); at < length; ++at) {
        if (whole && !word_start(text, at)) continue;
        if (!mtx_first_part_at(p, text + at, end, ignore_case)) continue;
        const char* reached = mtx_rest_reach(p, text + at + head, end, ignore_case);
        if (!reached) return 0;
        const int32_t stop = wildcard_end(text, length, whole, at, reached);
        if (stop < 0) continue;
        *first = at;
        *last = stop;
        return 1;
    }
    return 0;
}

// Backward: the rest of the pattern can follow the first part only up to the last
// place it is found from, which is worked out once from the end of the text.
int wildcard_backward(const char* text, int32_t length, const char* pattern, bool ignore_case, bool whole,
                      int32_t from, int32_t* first, int32_t* last) {
    const MtxStarPattern p = mtx_split_at_stars(pattern);
    const char* latest = mtx_rest_latest(p, text, text + length, ignore_case);
    if (!latest) return 0;
    const int32_t head = static_cast<int32_t>(p.parts[0].size());
    const int32_t bound = static_cast<int32_t>(latest - text);
    for (int32_t at = std::min((from < 0 || from > length ? length : from) - 1, bound - head); at >= 0; --at) {
        if (whole && !word_start(text, at)) continue;
        if (!mtx_first_part_at(p, text + at, text + length, ignore_case)) continue;
        const char* reached = mtx_rest_reach(p, text + at + head, text + length, ignore_case);
        const int32_t stop = reached ? wildcard_end(text, length, whole, at, reached) : -1;
        if (stop < 0) continue;
        *first = at;
        *last = stop;
        return 1;
    }
    return 0;
}

// --- the icons of a scope ----------------------------------------------------------------

// The scope's icons in walk order: an icon, its list-2 children, its list-3 and list-4
// icons, each with their descendants, then its next sibling.
std::vector<FndIcon> walk_order(NodeId scope, int32_t bound) {
    std::vector<FndIcon> order;
    order.reserve(static_cast<size_t>(bound));
    std::vector<NodeId> stack{scope};
    while (!stack.empty() && static_cast<int32_t>(order.size()) < bound) {
        const NodeId n = stack.back();
        stack.pop_back();
        const NdOutline o = nd_outline(n);
        order.push_back({n, o.type, o.library_link});
        if (n != scope && o.next) stack.push_back(o.next);
        for (int list = 2; list >= 0; --list)
            if (o.first[list]) stack.push_back(o.first[list]);
    }
    return order;
}

struct TextWalk {
    NodeId icon;
    std::vector<std::string>* texts;
};

// Each text element of the display list, as text with its embedded values filled in.
int32_t collect_text(PigReader* reader) {
    auto* walk = static_cast<TextWalk*>(reader->context);
    std::string text;
    if (reader->element_length >= TEXT_ELEMENT_HEAD) {
        MemHandle packed = mem_alloc_copy(reader->element + TEXT_ELEMENT_HEAD, reader->element_length - TEXT_ELEMENT_HEAD);
        TedHandle t = packed ? ted_unpack_new(packed, static_cast<int16_t>(reader->slot), nullptr) : nullptr;
        mem_free(packed);
        if (t) {
            ted_refresh_embedded(t, walk->icon, TED_EMBEDDED_EVALUATE);
            if (EditRecord* e = ted_lock(t)) {
                if (e->chars && e->length > 0) text.assign(e->chars, static_cast<size_t>(e->length));
                ted_unlock(t);
            }
            ted_dispose(t);
        }
    }
    walk->texts->push_back(std::move(text));
    return 0;
}

} // namespace

std::vector<std::string> fnd_icon_texts(NodeId icon) {
    std::vector<std::string> texts;
    const RecordId record = lib_graphics_record_id(icon);
    MemHandle stream = record ? rm_load_record(record) : nullptr;
    if (!stream) {
        rm_clear_last_error();
        return texts;
    }
    static PigHandlerTable table = [] {
        PigHandlerTable t;
        pig_clear_table(&t);
        t.slots[PIG_TEXT] = collect_text;
        return t;
    }();
    TextWalk walk{icon, &texts};
    PigReader reader{};
    if (pig_open_stream(stream, rm_slot_of(record), &reader) == 0) {
        reader.context = &walk;
        pig_init_draw_state(&reader.draw);
        pig_execute(&reader, &table, PIG_OPCODE_LIMIT);
        pig_free_draw_state(&reader.draw);
        pig_close_stream(&reader, nullptr);
    }
    rm_release_record(record, 0);
    return texts;
}

namespace {

std::vector<std::string> icon_keywords(NodeId icon) {
    std::vector<std::string> keywords;
    MemHandle item = nullptr;
    int32_t length = 0;
    if (htx_copy_node_item(icon, HTX_KEYWORDS, &item, &length) != 0 || !item) return keywords;
    const char* bytes = static_cast<const char*>(win::GlobalLock(item));
    for (int32_t at = 0; bytes && at < length;) {
        const int32_t end = static_cast<int32_t>(std::find(bytes + at, bytes + length, 0) - bytes);
        if (end > at) keywords.emplace_back(bytes + at, static_cast<size_t>(end - at));
        at = end + 1;
    }
    win::GlobalUnlock(item);
    mem_free(item);
    return keywords;
}

// Reads the current icon's texts, once; only for an icon whose texts are searched.
void read_texts(FndState* s) {
    if (s->started) return;
    s->started = true;
    s->texts = fnd_icon_texts(s->current.icon);
}

// The word index's answer for the search text in the current icon: -1 surely absent, 1
// possibly present, 0 the texts must be read.
int index_answer(FndState* s, const char* text) {
    if (!s->index || !(s->request.options & FND_WHOLE_WORDS)) return 0;
    const FndIcon& c = s->current;
    return widx_lookup_in(s->index, lib_resolve_link_or_self(c.icon, c.library_link), text, 1);
}

// The answer for the text in the current icon's texts: -1 when they surely lack it or
// are not searched, 1 when they may hold it, 0 when they must be read. The index is
// asked before the icon's unsearchable flag is read: an icon it rules out costs no
// fetch of its node record.
int text_answer(FndState* s, const char* text) {
    const int type = s->current.type;
    if (!s->request.texts || (type != ND_DISPLAY && type != ND_INTERACTION)) return -1;
    const int answer = index_answer(s, text);
    if (answer == -1) return -1;
    if ((s->request.options & FND_SKIP_UNSEARCHABLE) && nd_property(s->current.icon, UNSEARCHABLE) != 0) return -1;
    return answer;
}

bool backward(const FndState* s) { return (s->request.options & FND_BACKWARD) != 0; }

// Searches the items (texts or keywords) from the state's item and position on.
int search_items(FndState* s, const std::vector<std::string>& items, int kind) {
    const int32_t count = static_cast<int32_t>(items.size());
    const int32_t step = backward(s) ? -1 : 1;
    if (s->item < 0 || s->item >= count) return 0;
    for (; s->item >= 0 && s->item < count; s->item += step, s->position = -1) {
        const std::string& text = items[static_cast<size_t>(s->item)];
        const int32_t from = s->position >= 0 ? s->position : backward(s) ? -1 : s->request.start;
        int32_t first = 0, last = 0;
        if (!fnd_match_text(text.data(), static_cast<int32_t>(text.size()), s->request.text.c_str(), s->request.options,
                            from, &first, &last))
            continue;
        s->position = backward(s) ? first : last;
        int32_t shown = first;
        while (shown < last && mtx_is_white_space(text[static_cast<size_t>(shown)])) ++shown;
        s->hit = FndHit{s->current.icon, kind, static_cast<int16_t>(s->item), first, last,
                        text.substr(static_cast<size_t>(shown), std::min(last - shown, FND_FOUND_MAX))};
        return 1;
    }
    return 0;
}

void enter_part(FndState* s, int part) {
    s->position = -1;
    const size_t count = part == 0 ? s->texts.size() : s->keywords.size();
    s->item = backward(s) ? static_cast<int32_t>(count) - 1 : 0;
}

// The parts in their order: texts then keywords, keywords first backward or when asked.
int part_order(const FndState* s, int n) {
    const bool keywords_first = backward(s) || (s->request.options & FND_KEYWORDS_FIRST);
    return keywords_first ? 1 - n : n;
}

// Whether the current icon holds the word: in a text (unless the index excludes it) or a
// keyword. The query's word and phrase test.
int icon_holds(const char* word, int32_t length, void* state) {
    auto* s = static_cast<FndState*>(state);
    const std::string w(word, static_cast<size_t>(length));
    int32_t first, last;
    const uint32_t options = s->request.options & ~FND_BACKWARD;
    const int answer = text_answer(s, w.c_str());
    if (answer == 1 && !(options & FND_CHECK_TEXT)) return 1;
    if (answer != -1) {
        read_texts(s);
        for (const std::string& t : s->texts)
            if (fnd_match_text(t.data(), static_cast<int32_t>(t.size()), w.c_str(), options, 0, &first, &last)) return 1;
    }
    if (s->request.keywords)
        for (const std::string& k : s->keywords)
            if (fnd_match_text(k.data(), static_cast<int32_t>(k.size()), w.c_str(), options, 0, &first, &last)) return 1;
    return 0;
}

// Searches the current part of the current icon: 1 with a hit, 0 when it is used up.
int search_part(FndState* s) {
    if (s->part == 0) {
        if (s->item == ITEMS_UNREAD) {
            const int answer = text_answer(s, s->request.text.c_str());
            if (answer == -1) return 0;
            if (answer == 1 && !(s->request.options & FND_CHECK_TEXT)) {
                s->item = ITEMS_DONE;
                s->hit = FndHit{s->current.icon, FND_HIT_TEXT, -1, 0, 0, {}};
                return 1;
            }
            read_texts(s);
            enter_part(s, 0);
        }
        return search_items(s, s->texts, FND_HIT_TEXT);
    }
    if (!s->request.keywords) return 0;
    if (s->item == ITEMS_UNREAD) enter_part(s, 1);
    return search_items(s, s->keywords, FND_HIT_KEYWORD);
}

} // namespace

int fnd_match_text(const char* text, int32_t length, const char* pattern, uint32_t options, int32_t from,
                   int32_t* first, int32_t* last) {
    const bool ignore_case = !(options & FND_MATCH_CASE);
    const bool whole = (options & FND_WHOLE_WORDS) != 0;
    const bool wild = has_wildcards(pattern);
    if (!*pattern || length <= 0) return 0;
    if (!(options & FND_BACKWARD)) {
        if (!wild) {
            const uint8_t* fold = ignore_case ? folding().lower : folding().same;
            if (!literal_forward(text, length, pattern, fold, whole, from, first)) return 0;
            *last = *first + static_cast<int32_t>(std::strlen(pattern));
            return 1;
        }
        return wildcard_forward(text, length, pattern, ignore_case, whole, from, first, last);
    }
    if (wild) return wildcard_backward(text, length, pattern, ignore_case, whole, from, first, last);
    for (int32_t at = (from < 0 || from > length ? length : from) - 1; at >= 0; --at) {
        const int32_t end = literal_at(text, length, pattern, ignore_case, whole, at);
        if (end < 0) continue;
        *first = at;
        *last = end;
        return 1;
    }
    return 0;
}

int fnd_begin(FndState* s, const FndRequest& request) {
    fnd_end(s);
    *s = FndState{};
    s->request = request;
    const int world = request.scope ? nd_world_of(request.scope) : nd_running_world();
    const NodeId scope = request.scope ? request.scope : nd_id(world, 1);
    if (!world || !nd_world_is_open(world) || nd_type(scope) == 0) return 0;
    const NodeId first = request.first ? request.first : scope;
    if (first != scope && !nd_is_ancestor(scope, first)) return 0;
    s->bound = std::max<int32_t>(nd_header_word(world, NDH_NODE_BOUND), 1);
    s->stack = walk_order(scope, s->bound);
    s->total = static_cast<int32_t>(s->stack.size());
    // The stack is popped from its back: forward, the walk's first icon lies last.
    auto at = std::find_if(s->stack.begin(), s->stack.end(), [first](const FndIcon& i) { return i.icon == first; });
    if (backward(s)) {
        // Backward from an icon inside the scope: that icon and those before it.
        if (first != scope) s->stack.erase(at + 1, s->stack.end());
        s->visited = s->total - static_cast<int32_t>(s->stack.size());
    } else {
        s->visited = static_cast<int32_t>(at - s->stack.begin());
        s->stack.erase(s->stack.begin(), at);
        std::reverse(s->stack.begin(), s->stack.end());
    }
    if (request.options & FND_USE_INDEX) s->index = widx_open();
    if (request.options & FND_QUERY) s->query_error = bsr_compile(s->request.text.c_str(), &s->query);
    s->slice_length = FND_FIRST_SLICE_MS;
    s->slice_start = clk_now_ms();
    return 1;
}

void fnd_start_slice(FndState* s) {
    s->slice_start = clk_now_ms();
    s->slice_length = s->outcome == FND_GOING_ON && s->visited == 0 ? FND_FIRST_SLICE_MS : FND_SLICE_MS;
    if (s->outcome == FND_SLICE_OVER) s->outcome = FND_GOING_ON;
}

void fnd_end_slice(FndState* s) { s->slice_length = 0; }

int fnd_search_icon(FndState* s) {
    if (s->part == FND_PART_NEW) {
        if (s->request.keywords) s->keywords = icon_keywords(s->current.icon);
        if (s->request.options & FND_QUERY) {
            s->part = FND_PART_DONE;
            if (!bsr_evaluate(s->request.text.c_str(), s->query.data(), icon_holds, icon_holds, s)) return 0;
            s->hit = FndHit{s->current.icon, FND_HIT_TEXT, -1, 0, 0, {}};
            return 1;
        }
        s->part = part_order(s, 0);
        s->item = ITEMS_UNREAD;
    }
    while (s->part != FND_PART_DONE) {
        if (search_part(s)) return 1;
        s->part = s->part == part_order(s, 0) ? part_order(s, 1) : FND_PART_DONE;
        s->item = ITEMS_UNREAD;
    }
    return 0;
}

int fnd_has_more(const FndState* s) { return s->current.icon != 0 || !s->stack.empty(); }

namespace {

// A background slice looks at the clock after every icon; every SLICE_INPUT_LOOK icons it
// first asks the platform for input, as a long calculation asks: the search keeps the
// player busy, and the clock of a headless run moves on only with the time it reports.
constexpr uint32_t SLICE_INPUT_LOOK = 16;
uint32_t icons_since_look = 0;
void reset_process_state() { icons_since_look = 0; }
const win::ResetAtStart reset_at_start(reset_process_state);

bool slice_over(FndState* s) {
    if (++icons_since_look >= SLICE_INPUT_LOOK) {
        icons_since_look = 0;
        win::GetInputState();
        if (s->on_look) s->on_look();
    }
    return clk_now_ms() - s->slice_start >= s->slice_length;
}

int next_hit(FndState* s) {
    for (;;) {
        if (!s->request.background && util_user_break()) {
            s->outcome = FND_CANCELLED;
            return 0;
        }
        if (!s->current.icon) {
            if (s->stack.empty()) return 0;
            s->current = s->stack.back();
            s->stack.pop_back();
            ++s->visited;
            if (s->on_progress && s->total > 0 && s->visited * 100 / s->total > s->percent) {
                s->percent = s->visited * 100 / s->total;
                s->on_progress(s->percent);
            }
            s->started = false;
            s->texts.clear();
            s->keywords.clear();
            s->part = FND_PART_NEW;
            s->position = -1;
        }
        if (fnd_search_icon(s)) return 1;
        s->current = FndIcon{};
        if (s->request.background && slice_over(s)) {
            s->outcome = FND_SLICE_OVER;
            return 0;
        }
    }
}

} // namespace

int fnd_next(FndState* s) {
    s->hit = FndHit{};
    if (s->query_error) return 0;
    const int found = next_hit(s);
    // Control goes back to the piece, which may close the world of the index's record.
    if (s->index) widx_release(s->index);
    return found;
}

void fnd_end(FndState* s) {
    widx_close(s->index);
    s->index = nullptr;
    s->stack.clear();
    s->current = FndIcon{};
}
