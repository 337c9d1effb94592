// The search engine of Find: walks the icons of a scope (the whole piece, or a Framework
// or other icon and its descendants), searches the texts of Display and Interaction
// icons (read out of their display lists, embedded values filled in) and the keywords
// of icons for a text with wildcards or a boolean query, asks the word index first when
// told to, and runs in time slices so that a long search can go on in the background.
#pragma once

#include "store/nd.h"
#include "store/widx.h"

#include <cstdint>
#include <string>
#include <vector>

// Options of a request.
constexpr uint32_t FND_MATCH_CASE = 0x0001;
constexpr uint32_t FND_WHOLE_WORDS = 0x0002;
constexpr uint32_t FND_BACKWARD = 0x0004;
constexpr uint32_t FND_KEYWORDS_FIRST = 0x0008;
constexpr uint32_t FND_AS_PAGES = 0x0010;         // results are the pages that hold the hits
constexpr uint32_t FND_KEEP_DUPLICATES = 0x0020;
constexpr uint32_t FND_POSITIONS = 0x0040;        // results record where the hit lies
constexpr uint32_t FND_USE_INDEX = 0x0080;
constexpr uint32_t FND_CHECK_TEXT = 0x0100;       // the index only skips icons
constexpr uint32_t FND_SKIP_UNSEARCHABLE = 0x0200;
constexpr uint32_t FND_QUERY = 0x0400;            // the text is a boolean query
constexpr uint32_t FND_SHOW_ERRORS = 0x0800;      // a query's syntax error is shown
constexpr uint32_t FND_HIGHLIGHT = 0x1000;        // the hits are highlighted in the texts shown

// Hit kinds.
constexpr int FND_HIT_NONE = 0;
constexpr int FND_HIT_TEXT = 2;
constexpr int FND_HIT_KEYWORD = 4;

// The search text holds at most this many characters; a found text at most 511.
constexpr int32_t FND_TEXT_MAX = 409;
constexpr int32_t FND_FOUND_MAX = 511;
// The first time slice and the later ones.
constexpr uint32_t FND_FIRST_SLICE_MS = 2000;
constexpr uint32_t FND_SLICE_MS = 50;

struct FndRequest {
    std::string text;          // leading white space removed, cut to FND_TEXT_MAX
    NodeId scope = 0;          // 0: the running piece's root icon
    NodeId first = 0;          // the first icon searched (0: the scope)
    int32_t start = 0;         // the position in the first icon's first text to start at
    bool texts = true;
    bool keywords = true;
    uint32_t options = 0;
    bool background = false;   // the search goes on in time slices
};

struct FndHit {
    NodeId icon = 0;
    int kind = FND_HIT_NONE;
    int16_t object = -1;       // the text element's number in the display list, -1 none
    int32_t first = 0;         // the hit spans [first, last) of that text
    int32_t last = 0;
    std::string found;
};

// The parts of an icon searched besides 0 texts and 1 keywords.
constexpr int FND_PART_NEW = -1;
constexpr int FND_PART_DONE = 2;

// Slice outcomes.
constexpr int FND_GOING_ON = 0;
constexpr int FND_SLICE_OVER = 1;
constexpr int FND_CANCELLED = -1;

// An icon of the scope, with what the search reads of its node record, read once by
// the walk that lists the scope.
struct FndIcon {
    NodeId icon = 0;
    int type = 0;
    uint16_t library_link = 0;
};

struct FndState {
    FndRequest request;
    std::vector<FndIcon> stack;      // icons still to visit; a backward search holds them all
    FndIcon current;                 // the icon searched (icon 0: none)
    bool started = false;            // the current icon's texts have been read
    std::vector<std::string> texts;  // its texts and keywords
    std::vector<std::string> keywords;
    int part = FND_PART_NEW;         // 0 texts, 1 keywords, in the request's order
    int32_t item = 0;                // the text or keyword being searched
    int32_t position = -1;           // where the next match starts (-1: from the start or end)
    int32_t visited = 0;
    int32_t total = 0;
    int32_t bound = 0;               // the most icons a walk visits
    uint32_t slice_start = 0;
    uint32_t slice_length = FND_FIRST_SLICE_MS;
    int outcome = FND_GOING_ON;
    WidxHandle* index = nullptr;
    std::vector<uint16_t> query;     // the compiled query
    int query_error = 0;
    FndHit hit;
    // Told visited * 100 / total each time it rises while the search goes on (none: not
    // told).
    void (*on_progress)(int32_t percent) = nullptr;
    int32_t percent = 0;
    // Called each time a background slice has taken the input in (none: nothing more is
    // done): the program stays busy for the whole slice, and whoever started the search
    // answers the input meant for it here.
    void (*on_look)() = nullptr;
};

// Finds the pattern (wildcards "*" and "?", a backslash makes the next character literal)
// in text[0, length): forward at or after `from`, backward starting before `from` (-1:
// the end). With whole words a hit starts at a word start and ends at a word end, and a
// pattern with wildcards is widened to the whole word. 1 with the hit in [*first, *last).
int fnd_match_text(const char* text, int32_t length, const char* pattern, uint32_t options, int32_t from,
                   int32_t* first, int32_t* last);

// The texts of the icon's display list, in order, with their embedded values filled in
// (a text that cannot be read is empty).
std::vector<std::string> fnd_icon_texts(NodeId icon);

// 0 when the scope (or the first icon) is not an icon of an open world.
[[nodiscard]] int fnd_begin(FndState* state, const FndRequest& request);
// 1 with the next hit in state->hit; 0 at the end of the scope, at the end of the slice
// of a background search (outcome FND_SLICE_OVER), when the user broke off a foreground
// search (FND_CANCELLED), or at a syntax error of the query (query_error set).
[[nodiscard]] int fnd_next(FndState* state);
// Starts a time slice: the first lasts FND_FIRST_SLICE_MS, the later ones FND_SLICE_MS.
void fnd_start_slice(FndState* state);
// Ends the slice of a background search after the icon it searches (outcome
// FND_SLICE_OVER), however long the slice was to last.
void fnd_end_slice(FndState* state);
void fnd_end(FndState* state);
// Searches the current icon from where the last hit ended: 1 with a hit.
[[nodiscard]] int fnd_search_icon(FndState* state);
// Whether there are icons left to search.
[[nodiscard]] int fnd_has_more(const FndState* state);
