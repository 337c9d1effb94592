/*
 * Runs one text or keyword search at a time and keeps the numbered list of what it found.
 * exhylk_search_pages starts a search, makes a first pass through run_pass and, when asked to and
 * hits may remain, leaves the rest to background_step as a task. Hits go to a callback;
 * default_callback turns them into entries of `results`, which the system functions registered
 * here read back by number. The pass, default_callback and the task share `running`, which has to
 * be set before the first pass and is dropped when the search ends. The module procedure saves the
 * list in a record and the window rectangles in a block.
 */
#include "engine/exhylk_find.h"

#include "base/bsr.h"
#include "base/bytes.h"
#include "base/mtx.h"
#include "base/task.h"
#include "base/text.h"
#include "engine/exhsd.h"
#include "engine/exhylk.h"
#include "engine/exk.h"
#include "engine/exrec.h"
#include "engine/exrows.h"
#include "engine/exrun.h"
#include "engine/extrig.h"
#include "engine/exwind.h"
#include "engine/fnd.h"
#include "expr/ev_value.h"
#include "expr/sv.h"
#include "expr/var.h"
#include "expr/varstore.h"
#include "platform/platform.h"
#include "present/dob.h"
#include "present/msg.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

constexpr uint16_t SV_MATCH_COUNT = sysvar::MatchCount;
constexpr uint16_t SV_SEARCH_PERCENT = sysvar::SearchPercentComplete;
constexpr uint16_t SV_LAST_SEARCH = sysvar::LastSearchString;
constexpr uint16_t BACKGROUND_EVENTS = 2;
// "Search Failed - %m", with the query's fault as its sub-string.
constexpr int EXHYLK_QUERY_FAILED = 232;
// The root icon's variable byte 8 bit 4 lets searches that ask for it highlight their
// hits; its group item 60 holds the colour (a COLORREF).
constexpr NodeSelector HIGHLIGHT_OPTION = nd_selector(2, 8, 4, 0x10);
constexpr uint16_t HIGHLIGHT_ITEM = 60;
constexpr uint32_t DEFAULT_HIGHLIGHT = 65280;

std::vector<SearchResult> results;
// Kept in step with `results` by exhylk_add_result and exhylk_clear_results, so that the test for
// a duplicate need not walk the list.
std::unordered_set<int32_t> result_icons;  // the result icons of `results`
int32_t progress = 0;
// Held apart from the size of `results`, because a search with its own callback counts the hits
// passed on, not the entries of the list.
int32_t match_count = 0;
// 0 until a save finds results to store; from then on the same record is written again at later
// saves.
uint16_t list_record = 0;
uint8_t rectangles[EXHYLK_RECTANGLES_SIZE] = {};
uint16_t hits_shown = 0;

// The pages of each Framework that the current search's hits lay in: a Framework's page
// list is read once a search, not once a hit.
std::unordered_map<NodeId, std::unordered_set<NodeId>> framework_pages;
// The most parents a walk up from a hit takes.
constexpr int PAGE_WALK_GUARD = 0x10000;

// The one search that goes on in the background, and its task.
struct Running {
    FndState state;
    ExhylkResultProc callback;
    void* data;
    // Paused during its first slice: the slice ended there, and the task that goes on
    // with the search starts suspended.
    bool paused = false;
};
// Set during the first pass too, in the foreground as in the background; null means that no search
// is going on.
std::unique_ptr<Running> running;
// 0 while a search is in its first pass or has no task, so `running` can be set while this is 0.
int32_t running_task = 0;

namespace {
// Puts each of the state variables above back to its initial value; a variable added to them needs
// its line here.
void reset_process_state() {
    results.clear();
    result_icons.clear();
    progress = 0;
    match_count = 0;
    list_record = 0;
    for (auto& entry : rectangles) entry = {};
    hits_shown = 0;
    framework_pages.clear();
    running.reset();
    running_task = 0;
}
const win::ResetAtStart reset_at_start(reset_process_state);
} // namespace

// Turns a hit into a result. It answers 1 in all cases, so a search without a callback of its own
// is not stopped from here, and the empty call at the end of a pass does nothing.
int default_callback(const SearchResult* r, void*) {
    if (!r) return 1;
    SearchResult result = *r;
    // For a search as pages the hit icon stays in the record and the page takes the place of the
    // result icon; a hit that lies in no page is dropped.
    if (running && (running->state.request.options & FND_AS_PAGES)) {
        result.result_icon = static_cast<int32_t>(exhylk_page_of_hit(static_cast<NodeId>(r->hit_icon)));
        if (!result.result_icon) return 1;
    }
    // The test comes after the page has been put in: two hits on different icons of one page share
    // a result icon, and the second is skipped unless duplicates are kept.
    if ((!running || !(running->state.request.options & FND_KEEP_DUPLICATES)) && result_icons.count(result.result_icon))
        return 1;
    if (exhylk_add_result(result)) exhylk_set_match_count(static_cast<int32_t>(results.size()));
    return 1;
}

// One pass: hits to the callback until it answers 0 or the search stops; answers the
// number of hits passed on.
int32_t run_pass(Running* r) {
    int32_t passed = 0;
    // Without positions the object is -1, by which exhylk_hit_context later knows that it has no
    // snippet to give.
    const bool positions = (r->state.request.options & FND_POSITIONS) != 0;
    while (fnd_next(&r->state)) {
        const FndHit& h = r->state.hit;
        SearchResult result{static_cast<int32_t>(h.icon), static_cast<int32_t>(h.icon),
                            positions ? h.object : static_cast<int16_t>(-1), positions ? h.first : 0,
                            positions ? h.last : 0, h.kind};
        ++passed;
        if (!r->callback(&result, r->data)) break;
    }
    const FndState& s = r->state;
    // For example, 30 of 120 visited gives 25; a total of 0 is left out because it would divide by
    // zero.
    if (s.total > 0) exhylk_set_progress(s.visited * 100 / s.total);
    // The empty call ends the pass even when the callback itself stopped it by answering 0.
    r->callback(nullptr, r->data);
    return passed;
}

NodeId root() { return nd_id(nd_running_world(), 1); }

// At the end of a search that asked for it, when the piece allows it.
void show_hits(const FndRequest& request) {
    if (!(request.options & FND_HIGHLIGHT) || !nd_property(root(), HIGHLIGHT_OPTION)) return;
    // Set here because exhylk_highlight_hits clears the flag when switching off but does not set
    // it when switching on.
    hits_shown = 1;
    exhylk_highlight_hits(true);
}

// A search is over when it was cancelled, when its query has a fault or when nothing is left to
// look at; otherwise a further slice may find more.
bool search_over(const FndState& s) {
    return s.outcome == FND_CANCELLED || s.query_error || !fnd_has_more(&s);
}

// Ends the search whatever state it is in; harmless to call when there is none. The task goes
// first, since background_step works on the state that is freed after it.
void release_running() {
    if (running_task) task_remove(running_task);
    running_task = 0;
    if (running) fnd_end(&running->state);
    running.reset();
    framework_pages.clear();
}

// One slice of the background search: 0 while there is more to do, 1 once the search is over or
// has gone.
int background_step(TaskRecord*) {
    if (!running) return 1;
    fnd_start_slice(&running->state);
    run_pass(running.get());
    if (!search_over(running->state)) return 0;
    // The percentage from run_pass may stop short of 100; a cancelled search keeps the figure it
    // had reached.
    if (running->state.outcome != FND_CANCELLED) exhylk_set_progress(100);
    // run_pass has already made one empty call; this one comes after the final progress is set, so
    // a callback can read it.
    running->callback(nullptr, running->data);
    running_task = 0;
    // Copied out because the request lives in `running`, which is gone by the time show_hits needs
    // the options.
    const FndRequest request = running->state.request;
    fnd_end(&running->state);
    running.reset();
    framework_pages.clear();
    show_hits(request);
    return 1;
}

void signal_variable(uint16_t id) { exk_services().mark_event(EXTRIG_EV_VARIABLE, id); }

void integer_value(int32_t n, Value* out) { ev_make_int_value(n, out); }
void get_match_count(uint32_t, Value* out) { integer_value(match_count, out); }
void get_search_percent(uint32_t, Value* out) { integer_value(progress, out); }

const SvProcs FIND_VARIABLES[] = {
    {SV_MATCH_COUNT, get_match_count, nullptr},
    {SV_SEARCH_PERCENT, get_search_percent, nullptr},
};

// The value is initialised first because it is freed at the end even when no text value could be
// made.
void set_last_search(const char* text) {
    Value v;
    ev_init_value(&v);
    if (ev_make_text_value(&v, text)) exvar_store_value(SV_LAST_SEARCH, &v);
    ev_free_value(&v);
}

// The results as stored in their record.
std::vector<uint8_t> list_bytes() {
    // Results lie back to back without a header: three of them take 66 bytes, the second starting
    // at byte 22.
    std::vector<uint8_t> bytes(results.size() * EXHYLK_RESULT_BYTES);
    for (size_t i = 0; i < results.size(); ++i) exhylk_put_result(results[i], bytes.data() + i * EXHYLK_RESULT_BYTES);
    return bytes;
}

void fill_block(uint8_t* b) {
    std::memset(b, 0, EXHYLK_FIND_BLOCK_SIZE);
    std::memcpy(b, rectangles, sizeof rectangles);
    const auto count = static_cast<int32_t>(results.size());
    EXHYLK_FIND_BLOCK_LAYOUT.encode({count * EXHYLK_RESULT_BYTES, count, list_record, 1, hits_shown}, b);
}

// The stored count is believed only as far as the record holds whole results.
int restore(const uint8_t* b) {
    const FindBlock saved = EXHYLK_FIND_BLOCK_LAYOUT.read(b);
    // Checked before anything is taken over, so a damaged block leaves the present state as it
    // was.
    if (exrun_names_blocks_record({saved.list_record})) return EX_ERR_DAMAGED;
    std::memcpy(rectangles, b, sizeof rectangles);
    const int32_t count = saved.count;
    list_record = saved.list_record;
    hits_shown = saved.hits_shown;
    // The list is emptied even when the block names no record or holds no count, so older results
    // do not survive a restore.
    exhylk_clear_results();
    if (!list_record || count <= 0) return 0;
    std::vector<uint8_t> bytes;
    if (!exrun_read_record(list_record, &bytes)) return 0;
    // A count of 5 with a record of 50 bytes gives 50 / 22 = 2 results; the 6 bytes left over are
    // ignored.
    const size_t held = std::min<size_t>(static_cast<size_t>(count), bytes.size() / EXHYLK_RESULT_BYTES);
    for (size_t i = 0; i < held; ++i) exhylk_add_result(exhylk_read_result(bytes.data() + i * EXHYLK_RESULT_BYTES));
    return 0;
}

// Decides how far exhylk_hit_context widens a snippet: it stops at white space and at punctuation.
bool word_char(char c) { return !mtx_is_white_space(c) && !mtx_is_punctuation(c); }

// --- the rows of the search results ------------------------------------------------------

constexpr int16_t PAGE_FOUND_ID = sysfn::PageFoundID;
constexpr int16_t PAGE_FOUND_TITLE = sysfn::PageFoundTitle;
constexpr int16_t GET_TEXT_CONTAINING = sysfn::GetTextContaining;
constexpr int16_t FIND_TEXT = sysfn::FindText;
constexpr int32_t CONTEXT_DEFAULT = 50;
constexpr int32_t CONTEXT_MOST = 32767;

// FindText's sixth argument, a sum of these; its other options are always on: the index is
// asked and the text checked.
constexpr int32_t FIND_WHOLE_WORDS = 1;
constexpr int32_t FIND_MATCH_CASE = 2;
constexpr int32_t FIND_BACKWARD = 4;
constexpr int32_t FIND_QUERY = 8;
constexpr int32_t FIND_KEEP_DUPLICATES = 16;

// Gives an argument that was left out its default. The value is read as an integer without a look
// at its type.
int32_t int_arg(int count, Value* args, int index, int32_t fallback) { return index < count ? args[index].u.integer : fallback; }

// The page of the n-th result; 0 when there is none.
NodeId result_page(int32_t n) {
    // The page is looked up from the result icon again, so this also works for results that hold
    // the hit icon instead of a page.
    SearchResult r;
    return exhylk_get_result(n, &r) ? hlk_page_of(static_cast<NodeId>(r.result_icon)) : 0;
}

int32_t page_found_id(int count, Value* args) { return static_cast<int32_t>(result_page(int_arg(count, args, 0, 0))); }

// PageFoundTitle (first, last): the titles of the results' pages, each ended by a return;
// results without a page are skipped.
MemHandle page_found_title(int count, Value* args) {
    const int32_t first = int_arg(count, args, 0, 0);
    // With one argument the range is that one result. A range that reaches past the list is cut to
    // it, where GetTextContaining refuses it.
    const int32_t last = std::min(int_arg(count, args, 1, first), exhylk_result_count());
    std::string titles;
    for (int32_t n = std::max(first, 1); n <= last; ++n) {
        const NodeId page = result_page(n);
        if (!page) continue;
        char title[ND_TITLE_MAX + 1];
        title_get_icon_title(page, title, sizeof title);
        titles.append(title).append("\r");
    }
    return titles.empty() ? nullptr : text_to_block(titles.c_str());
}

// GetTextContaining (first, last, context): the context of each result's hit.
MemHandle get_text_containing(int count, Value* args) {
    const int32_t results_held = exhylk_result_count();
    const int32_t first = int_arg(count, args, 0, 0);
    // Left out, the last argument means the end of the list, not the first result as in
    // PageFoundTitle.
    const int32_t last = int_arg(count, args, 1, results_held);
    const int32_t context = std::clamp(int_arg(count, args, 2, CONTEXT_DEFAULT), 0, CONTEXT_MOST);
    // With an empty list the default range already fails here, since `last` is then 0 and `first`
    // at least 1.
    if (first < 1 || last < first || last > results_held) return nullptr;
    const std::string text = exhylk_result_context(first, last, context);
    return text.empty() ? nullptr : text_to_block(text.c_str());
}

// FindText (text, scope, what, as pages, positions, options, background): a search of the
// whole piece (scope 0) or of a Framework, Map, Interaction or Decision icon; what 0 text,
// 1 keywords, 2 both (the default); results as pages unless the fourth argument is 0;
// options the FIND_ sums above. An empty text answers 1 without a search.
int32_t find_text(int count, Value* args) {
    // The text is copied while it is locked, so the argument can be unlocked before the search
    // starts.
    const char* locked = count > 0 ? ev_lock_text(&args[0]) : nullptr;
    const std::string text = locked ? locked : "";
    if (count > 0) ev_unlock_text(&args[0]);
    if (text.empty()) return 1;
    const NodeId scope = static_cast<NodeId>(int_arg(count, args, 1, 0));
    // Scope 0 skips the checks and means the whole piece. An invalid icon or one of another type
    // answers 0, unlike an empty text, which answers 1.
    if (scope) {
        if (!nd_id_valid(scope)) return 0;
        const int type = nd_type(scope);
        if (type != ND_FRAMEWORK && type != ND_MAP && type != ND_INTERACTION && type != ND_DECISION) return 0;
    }
    // Values outside the range are pulled to its ends, so 7 searches both and -1 searches text.
    const int what = std::clamp(int_arg(count, args, 2, EXHYLK_FIND_BOTH), 0, 2);
    const int32_t flags = int_arg(count, args, 5, 0);
    uint32_t options = FND_USE_INDEX | FND_CHECK_TEXT;
    if (int_arg(count, args, 3, 1)) options |= FND_AS_PAGES;
    if (int_arg(count, args, 4, 0)) options |= FND_POSITIONS;
    // The bits are tested one by one: 5, for instance, asks for whole words (1) and a backward
    // search (4).
    if (flags & FIND_WHOLE_WORDS) options |= FND_WHOLE_WORDS;
    if (flags & FIND_MATCH_CASE) options |= FND_MATCH_CASE;
    if (flags & FIND_BACKWARD) options |= FND_BACKWARD;
    // A query also asks for its errors to be shown, so a fault in it brings up the message in
    // exhylk_search_pages.
    if (flags & FIND_QUERY) options |= FND_QUERY | FND_SHOW_ERRORS;
    if (flags & FIND_KEEP_DUPLICATES) options |= FND_KEEP_DUPLICATES;
    return exhylk_search_pages(text.c_str(), scope, what, options, int_arg(count, args, 6, 0), nullptr, nullptr);
}

void register_rows() {
    static const SysFuncProc rows[] = {
        {PAGE_FOUND_ID, integer_row(page_found_id)},
        {PAGE_FOUND_TITLE, text_row(page_found_title)},
        {GET_TEXT_CONTAINING, text_row(get_text_containing)},
        {FIND_TEXT, integer_row(find_text)},
    };
    ev_register_sysfuncs(rows, static_cast<int>(std::size(rows)));
}

} // namespace

void exhylk_put_result(const SearchResult& r, uint8_t* out) { EXHYLK_RESULT_LAYOUT.encode(r, out); }

SearchResult exhylk_read_result(const uint8_t* b) { return EXHYLK_RESULT_LAYOUT.read(b); }

// The order matters: the old search is stopped first, the variables are reset, and the results are
// cleared only once the new search has begun.
int32_t exhylk_search_pages(const char* text, NodeId scope, int what, uint32_t options, int background,
                            ExhylkResultProc callback, void* data) {
    release_running();
    while (mtx_is_white_space(*text)) ++text;
    if (!*text) return 0;
    // The hits of the last search no longer stand for the results.
    if (hits_shown) exhylk_highlight_hits(false);
    set_last_search(text);
    exhylk_set_progress(0);
    exhylk_set_match_count(0);
    auto r = std::make_unique<Running>();
    FndRequest request;
    // At most FND_TEXT_MAX characters go into the request, while the variable set above gets the
    // text from its first visible character on.
    request.text.assign(text, strnlen(text, FND_TEXT_MAX));
    const int world = nd_running_world();
    // The root icon and 0 mean the same scope and are brought to one form, 0.
    request.scope = scope == nd_id(world, 1) ? 0 : scope;
    // Written as two exclusions so that the value for both sets the two flags: 0 gives text alone,
    // 1 keywords alone, 2 both.
    request.texts = what != EXHYLK_FIND_KEYWORDS;
    request.keywords = what != EXHYLK_FIND_TEXT;
    request.options = options;
    request.background = background != 0;
    if (!fnd_begin(&r->state, request)) return 0;
    r->state.on_progress = exhylk_set_progress;
    // Input is taken in while the search looks, so a pause can be asked for in the middle of the
    // first pass, before there is a task.
    r->state.on_look = exhsd_take_input;
    if (r->state.query_error && (options & FND_SHOW_ERRORS))
        msg_show(EXHYLK_QUERY_FAILED, bsr_error_substring(r->state.query_error));
    r->callback = callback ? callback : default_callback;
    r->data = data;
    // The set of result icons is emptied along with the list; otherwise default_callback would
    // drop pages that the previous search had found.
    exhylk_clear_results();
    // Has to come before run_pass, because default_callback reads the options of the search from
    // `running`.
    running = std::move(r);
    const int32_t passed = run_pass(running.get());
    exhylk_set_match_count(callback ? passed : static_cast<int32_t>(results.size()));
    // The task is added only when something is left. If it cannot be added (id 0), the search ends
    // below with what the first slice found.
    if (background && !search_over(running->state)) {
        TaskRecord head{};
        running_task = task_add_with_id(0, &head, sizeof head, background_step, 0, BACKGROUND_EVENTS);
        if (running_task) {
            // A pause asked for during the first slice could only be noted; now that the task has
            // an id, the same call suspends it.
            if (running->paused) exhylk_pause_search(true);
            return static_cast<int32_t>(results.size());
        }
    }
    // A foreground pass that the callback stopped early, with more to look at, keeps its
    // percentage.
    if (running->state.outcome != FND_CANCELLED && !fnd_has_more(&running->state)) exhylk_set_progress(100);
    fnd_end(&running->state);
    running.reset();
    framework_pages.clear();
    show_hits(request);
    return callback ? passed : static_cast<int32_t>(results.size());
}

// Climbs from the hit until an icon turns up in the page list of the Framework that is its parent,
// and answers that icon.
NodeId exhylk_page_of_hit(NodeId icon) {
    int guard = 0;
    for (NodeId x = icon; x && guard < PAGE_WALK_GUARD; x = nd_parent(x), ++guard) {
        const NodeId parent = nd_parent(x);
        if (!parent || nd_type(parent) != ND_FRAMEWORK) continue;
        // The entry is made on the first visit even if the Framework has no pages, so an empty
        // list is not read again either. The ends of a search clear the cache, since pages may
        // change between searches.
        auto [pages, added] = framework_pages.try_emplace(parent);
        if (added) {
            // The world's node bound limits the walk along the siblings, so a chain that loops
            // back on itself still ends.
            const int32_t bound = std::max<int32_t>(nd_header_word(nd_world_of(parent), NDH_NODE_BOUND), 1);
            int32_t steps = 0;
            for (NodeId n = nd_first_child(parent); n && steps < bound; n = nd_next(n), ++steps) pages->second.insert(n);
        }
        // A child of a Framework that is not in its page list is no page; the walk then goes on
        // upwards and may find the page of an outer Framework.
        if (pages->second.count(x)) return x;
    }
    return 0;
}

// Also true during the first pass and for a foreground search, as `running` is set then too.
int exhylk_search_running() { return running != nullptr; }
bool exhylk_search_reports_to(ExhylkResultProc callback) { return running && running->callback == callback; }

// Works in two ways: with a task it sets that task's suspended flag, without one it leaves a note
// in `running` for exhylk_search_pages. A foreground search is not affected.
void exhylk_pause_search(bool paused) {
    if (!running_task) {
        // Asked in the search's first slice, which goes on while its window takes input in.
        if (running && running->state.request.background) {
            running->paused = paused;
            // Ending the slice makes the first pass return early, so that exhylk_search_pages gets
            // to add the task and suspend it.
            if (paused) fnd_end_slice(&running->state);
        }
        return;
    }
    // The id and the flag travel through the data pointer because the function given to
    // task_for_each captures nothing.
    struct Mark {
        int32_t id;
        bool paused;
    } mark{running_task, paused};
    task_for_each(
        [](TaskRecord* t, void* data) {
            const auto* m = static_cast<const Mark*>(data);
            if (t->id == m->id) t->suspended = m->paused ? 1 : 0;
            return 0;
        },
        &mark);
}
void exhylk_stop_search() { release_running(); }

// Appends without a test for duplicates, which is the caller's business, and leaves the match
// count alone.
int exhylk_add_result(const SearchResult& result) {
    results.push_back(result);
    result_icons.insert(result.result_icon);
    return 1;
}

int exhylk_get_result(int32_t n, SearchResult* out) {
    // Numbers start at 1; 0, negative numbers and numbers past the end get the zeroed record.
    if (n < 1 || n > static_cast<int32_t>(results.size())) {
        *out = SearchResult{0, 0, 0, 0, 0, 0};
        return 0;
    }
    *out = results[static_cast<size_t>(n - 1)];
    return 1;
}

int32_t exhylk_result_count() { return static_cast<int32_t>(results.size()); }
// List and set go together. The match count and the stored record stay as they are.
void exhylk_clear_results() {
    results.clear();
    result_icons.clear();
}

// Centres a window of `length` characters on the hit, widens it to whole words and gives the hit's
// place relative to the window. The snippet can therefore be longer than `length`.
bool exhylk_hit_context(const SearchResult& r, int32_t length, HitContext* out) {
    *out = HitContext{};
    if (r.kind != FND_HIT_TEXT || r.object < 0 || length <= 0) return false;
    const std::vector<std::string> texts = fnd_icon_texts(static_cast<NodeId>(r.hit_icon));
    // The texts are read afresh, so an icon changed since the search may have fewer of them than
    // the hit's number asks for.
    if (r.object >= static_cast<int16_t>(texts.size())) return false;
    std::string text = texts[static_cast<size_t>(r.object)];
    // One character replaces one character, so the positions of the hit still fit the text.
    std::replace(text.begin(), text.end(), '\r', ' ');
    std::replace(text.begin(), text.end(), '\n', ' ');
    const int32_t size = static_cast<int32_t>(text.size());
    const int32_t middle = (r.first + r.last) / 2;
    // A hit at 100 to 104 with length 50 has its middle at 102 and gives 77 to 127. Near the start
    // `from` stops at 0, and near the end `to` stops at the size of the text.
    int32_t from = std::clamp(middle - length / 2, 0, size);
    int32_t to = std::clamp(from + length, 0, size);
    while (from > 0 && word_char(text[static_cast<size_t>(from - 1)])) --from;
    while (to < size && word_char(text[static_cast<size_t>(to)])) ++to;
    out->text = text.substr(static_cast<size_t>(from), static_cast<size_t>(to - from));
    // In the example the hit lies at 23 to 27 if the start was not widened. Clamping keeps the
    // range inside the snippet when the hit is longer than it or the text has become shorter.
    out->hit_first = std::clamp(r.first - from, 0, to - from);
    out->hit_last = std::clamp(r.last - from, out->hit_first, to - from);
    return true;
}

std::string exhylk_result_context(int32_t first, int32_t last, int32_t length) {
    std::string out;
    first = std::max(first, 1);
    last = std::min(last, exhylk_result_count());
    if (first > last || length <= 0) return out;
    // `length` is shared out among the results: 50 over three gives 16 each, and 50 over eighty
    // gives 0, which is raised to 1.
    const int32_t each = std::max(length / (last - first + 1), 1);
    for (int32_t n = first; n <= last; ++n) {
        // The separator is added even if a result has no context, so the n-th piece still belongs
        // to the n-th result of the range.
        if (n > first) out += '\r';
        HitContext context;
        if (exhylk_hit_context(results[static_cast<size_t>(n - 1)], each, &context)) out += context.text;
    }
    return out;
}

void exhylk_set_progress(int32_t percent) {
    // Only the upper end is limited. The variable's event is then marked and the progress display
    // refreshed, at each call, even when the figure has not changed.
    progress = std::min(percent, 100);
    signal_variable(SV_SEARCH_PERCENT);
    exhsd_show_progress();
}

void exhylk_set_match_count(int32_t n) {
    match_count = n;
    signal_variable(SV_MATCH_COUNT);
}

bool exhylk_window_rect(int dialog, win::RECT* out) {
    if (dialog < 100 || dialog > 102) return false;
    // Dialog 101 is read from byte 16. A slot of zeros has no width or height, so it counts as not
    // remembered.
    layout::RECT_LAYOUT.decode(rectangles + layout::RECT_LAYOUT.size * (dialog - 100), *out);
    return out->right > out->left && out->bottom > out->top;
}

void exhylk_remember_window_rect(int dialog, const win::RECT& r) {
    if (dialog < 100 || dialog > 102) return;
    layout::RECT_LAYOUT.encode(r, rectangles + layout::RECT_LAYOUT.size * (dialog - 100));
}

int exhylk_hits_shown() { return hits_shown != 0; }

// Broadcasts code 1 or 0 to the presentation list; the receivers report through `changed`, and the
// screen is updated only if something was altered.
void exhylk_highlight_hits(bool on) {
    if (!on) hits_shown = 0;
    int32_t changed = 0;
    DisplayMessage block{};
    block.code = on ? 1 : 0;
    block.data = &changed;
    dob_broadcast(dob_presentation_list(), 0, DOB_MSG_FIND_WORDS, &block);
    if (changed) exwind_update_screen();
}

uint32_t exhylk_highlight_color() {
    uint16_t length = 0;
    const NodeId r = root();
    // Without a running world there is no root to ask, and the default colour is used.
    const uint8_t* item = nd_running_world() ? nd_group_item_find(r, HIGHLIGHT_ITEM, &length) : nullptr;
    if (!item) return DEFAULT_HIGHLIGHT;
    // An item shorter than four bytes cannot hold a colour and gives the default. The bytes are
    // read before the item is released below.
    const uint32_t color = length >= 4 ? get_le32(item) : DEFAULT_HIGHLIGHT;
    nd_group_item_release(r, HIGHLIGHT_ITEM, 0, item);
    return color;
}

// Takes its words from the LastSearchString variable, not from the request, so a text stored there
// by other means is used as well.
std::vector<std::string> exhylk_search_words() {
    std::vector<std::string> words;
    Value stored;
    if (!exvar_load_value(SV_LAST_SEARCH, &stored)) return words;
    ev_convert_value(&stored, VT_STRING);
    const std::string text = ev_lock_text(&stored);
    ev_unlock_text(&stored);
    ev_free_value(&stored);
    std::vector<uint16_t> code;
    std::vector<BsrWord> found;
    // Every word holds, so each word outside a negated term is collected.
    const BsrTest any = [](const char*, int32_t, void*) { return 1; };
    // An empty text gives no words; one that does not compile as a query is returned whole as a
    // single word.
    if (text.empty() || bsr_compile(text.c_str(), &code) != 0) {
        if (!text.empty()) words.push_back(text);
        return words;
    }
    bsr_evaluate_collect(text.c_str(), code.data(), any, any, nullptr, &found);
    for (const BsrWord& w : found) {
        std::string word = text.substr(static_cast<size_t>(w.offset), static_cast<size_t>(w.length));
        // A word that occurs twice in the query is listed once, in the order of its first
        // occurrence.
        if (!word.empty() && std::find(words.begin(), words.end(), word) == words.end()) words.push_back(word);
    }
    return words;
}

int32_t exhylk_progress() { return progress; }
int32_t exhylk_match_count() { return match_count; }

int exhylk_find_module_proc(ModuleMessage* m) {
    switch (m->message) {
    case EX_MSG_PROGRAM_START:
        sv_register_procs(FIND_VARIABLES, static_cast<int>(std::size(FIND_VARIABLES)));
        register_rows();
        exhsd_install();
        return 0;
    case EX_MSG_BEGIN:
        release_running();
        exhylk_clear_results();
        std::memset(rectangles, 0, sizeof rectangles);
        hits_shown = 0;
        progress = match_count = 0;
        list_record = 0;
        // The size is given even when there is no block yet; the block is filled only if one was
        // passed.
        m->block_size = EXHYLK_FIND_BLOCK_SIZE;
        if (m->block) fill_block(m->block);
        return 0;
    case EX_MSG_RESTORE:
        if (m->block_size != EXHYLK_FIND_BLOCK_SIZE || !m->block) return EX_ERR_MISMATCH;
        return restore(m->block);
    case EX_MSG_SAVE: {
        // The record has to exist before the block is filled, because the block stores its number.
        if (!results.empty() && !list_record) list_record = exrec_new_record();
        if (m->block && m->block_size >= EXHYLK_FIND_BLOCK_SIZE) fill_block(m->block);
        if (!list_record) return 0;
        // Once there is a record it is written even for an empty list, so that results of an
        // earlier save do not remain in it.
        const std::vector<uint8_t> bytes = list_bytes();
        return exrun_write_record(list_record, bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
    case EX_MSG_END:
        exhsd_close_all();
        release_running();
        exhylk_clear_results();
        return 0;
    case EX_MSG_DISCARD:
        // The record outlives the end message, which clears the list but keeps `list_record`; it
        // is deleted here.
        if (list_record) exrun_delete_record(list_record);
        list_record = 0;
        return 0;
    case EX_MSG_PAUSE:
        // A pause stops the search for good, while the results found so far stay in the list.
        release_running();
        exhsd_close_all();
        return 0;
    default: return 0;
    }
}
