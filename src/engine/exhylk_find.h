// The results of Find (execution module 21): the searches that fill them, in the
// foreground or as a background task, the list of results, their context snippets, and
// the progress and count published as SearchPercentComplete and MatchCount.
#pragma once

#include "base/layout.h"
#include "engine/ex.h"
#include "platform/win.h"
#include "store/nd.h"

#include <cstdint>
#include <string>
#include <vector>

// A result as stored, 22 bytes little endian: i32 result icon (the page, or the hit
// icon), i32 hit icon, i16 text object (-1: no positions), i32 first and i32 last
// character of the hit, i32 hit kind (2 text, 4 keyword).
struct SearchResult {
    int32_t result_icon = 0;
    int32_t hit_icon = 0;
    int16_t object = -1;
    int32_t first = 0;
    int32_t last = 0;
    int32_t kind = 0;
};
constexpr int32_t EXHYLK_RESULT_BYTES = 22;
// A result as the results' record stores it.
inline constexpr auto EXHYLK_RESULT_LAYOUT = layout::table<SearchResult, EXHYLK_RESULT_BYTES>(
    layout::s32("result_icon", 0, &SearchResult::result_icon), layout::s32("hit_icon", 4, &SearchResult::hit_icon),
    layout::s16("object", 8, &SearchResult::object), layout::s32("first", 10, &SearchResult::first),
    layout::s32("last", 14, &SearchResult::last), layout::s32("kind", 18, &SearchResult::kind));

constexpr int16_t EXHYLK_FIND_BLOCK_SIZE = 70;
// The saved block: the rectangles of the three Find windows (bytes 0-47, each as
// layout::RECT_LAYOUT lays it out, 16 bytes from 16 x (window - 100)), zeros, the size and
// number of the results, their record, the layout's version (1) and whether hits are shown.
constexpr unsigned EXHYLK_RECTANGLES_SIZE = 48;
struct FindBlock {
    int32_t results_bytes;
    int32_t count;
    uint16_t list_record;
    uint16_t version;
    uint16_t hits_shown;
};
inline constexpr auto EXHYLK_FIND_BLOCK_LAYOUT = layout::table<FindBlock, EXHYLK_FIND_BLOCK_SIZE>(
    layout::s32("results_bytes", 52, &FindBlock::results_bytes), layout::s32("count", 56, &FindBlock::count),
    layout::u16("list_record", 60, &FindBlock::list_record), layout::u16("version", 62, &FindBlock::version),
    layout::u16("hits_shown", 64, &FindBlock::hits_shown));

// What a search looks at: 0 text, 1 keywords, 2 both.
constexpr int EXHYLK_FIND_TEXT = 0;
constexpr int EXHYLK_FIND_KEYWORDS = 1;
constexpr int EXHYLK_FIND_BOTH = 2;

// Called with each hit's record, and with none at the end of each pass: 0 stops the pass.
using ExhylkResultProc = int (*)(const SearchResult* result, void* data);

// Searches the scope (0 or the root: the whole piece) for the text with the options
// (FND_*): answers the number of results found so far. An empty text (after white space)
// answers 0 and changes nothing; a running background search is stopped first. With
// `background`, what the first slice leaves goes on as a task. Without a callback, hits
// become results: as pages with FND_AS_PAGES, each result icon once unless
// FND_KEEP_DUPLICATES.
int32_t exhylk_search_pages(const char* text, NodeId scope, int what, uint32_t options, int background,
                            ExhylkResultProc callback, void* data);
// The page that holds a hit icon (hlk_page_of), for the searches' callbacks: while a
// search runs, each Framework's pages are read once.
NodeId exhylk_page_of_hit(NodeId icon);
// Whether a background search is running, and stopping it.
[[nodiscard]] int exhylk_search_running();
// Whether a search is running (in the background or in its first pass) that gives its
// hits to the callback.
[[nodiscard]] bool exhylk_search_reports_to(ExhylkResultProc callback);
void exhylk_stop_search();
// Suspends or resumes the background search's task. Paused during its first slice, the
// search ends the slice and its task starts suspended.
void exhylk_pause_search(bool paused);

// 1 when appended.
int exhylk_add_result(const SearchResult& result);
// The n-th result (from 1): 1, else a zeroed record and 0.
[[nodiscard]] int exhylk_get_result(int32_t n, SearchResult* out);
[[nodiscard]] int32_t exhylk_result_count();
void exhylk_clear_results();
// One snippet of about length / (last - first + 1) characters around the hit of each
// result from first to last, separated by carriage returns.
std::string exhylk_result_context(int32_t first, int32_t last, int32_t length);

// The context of one text hit with positions: about `length` characters of its text
// around the hit (returns and line feeds as blanks, widened to whole words), and where
// the hit lies in it, [hit_first, hit_last). False for a keyword hit or one without
// positions, or when its text is gone.
struct HitContext {
    std::string text;
    int32_t hit_first = 0;
    int32_t hit_last = 0;
};
[[nodiscard]] bool exhylk_hit_context(const SearchResult& result, int32_t length, HitContext* out);

// SearchPercentComplete (limited to 100) and MatchCount.
void exhylk_set_progress(int32_t percent);
void exhylk_set_match_count(int32_t n);
[[nodiscard]] int32_t exhylk_progress();
[[nodiscard]] int32_t exhylk_match_count();

// Whether the hits of the last search are highlighted in the texts that show them (texts
// made while it is set highlight theirs), and setting or removing that highlighting: the
// texts on the screen are asked to highlight (or unhighlight) their hits and the screen
// is brought up to date.
[[nodiscard]] int exhylk_hits_shown();
void exhylk_highlight_hits(bool on);
// The colour hits are highlighted in: the root icon's group item 60, else green.
uint32_t exhylk_highlight_color();
// The patterns of the last search text that a text highlights wherever they occur: the
// words and phrases of its query outside negated terms (escapes kept), or the whole
// text when it is not a query that compiles.
std::vector<std::string> exhylk_search_words();

// The remembered window rectangle of dialog 100, 101 or 102, in the main window's client
// coordinates: false when none is remembered. The rectangles are saved with the module.
[[nodiscard]] bool exhylk_window_rect(int dialog, win::RECT* out);
void exhylk_remember_window_rect(int dialog, const win::RECT& rect);

void exhylk_put_result(const SearchResult& result, uint8_t* out);
SearchResult exhylk_read_result(const uint8_t* bytes);

int exhylk_find_module_proc(ModuleMessage* message);
