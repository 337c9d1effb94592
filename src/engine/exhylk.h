// Navigation between the pages of Frameworks: the link records of Navigate icons and of
// linked runs of displayed text, and the moves they ask for (next, previous, first and
// last page, a named or calculated page, out of the Framework, back through the page
// history, the Recent Pages and Find windows).
#pragma once

#include "engine/exk.h"
#include "present/ted.h"
#include "store/nd.h"

#include <cstdint>

// Navigation kinds.
enum : int16_t {
    HLK_PAGE = 0, HLK_NEXT = 1, HLK_PREVIOUS = 2, HLK_FIRST = 3, HLK_LAST = 4, HLK_EXIT = 5,
    HLK_BACK = 6, HLK_RECENT_PAGES = 7, HLK_FIND = 8, HLK_CALCULATED = 9,
};
// The expression slots of kinds 9 (the page's icon id) and 8 (the first search text).
constexpr uint16_t HLK_PAGE_SLOT = 1045;
constexpr uint16_t HLK_SEARCH_SLOT = 1046;

// Find options of a link.
constexpr uint8_t HLK_FIND_IN_FRAMEWORK = 0x01;
constexpr uint8_t HLK_FIND_AT_ONCE = 0x02;
constexpr uint8_t HLK_FIND_CONTEXT = 0x04;

struct LinkRecord {
    int32_t target;           // the page for kind 0
    int32_t origin;           // the icon whose enclosing Framework is meant
    int32_t expression_icon;  // the icon of the kind-9 expression or the kind-8 search text
    int16_t slot;             // that expression's slot, 0 for the other kinds
    int16_t kind;
    int16_t call;             // 1: the page is entered as a call
    uint8_t find_options;     // HLK_FIND_*
    uint8_t find_what;        // 0 text and keywords, 1 keywords, 2 and 3 text
};

// 1 when the Navigate icon's record names something (a kind other than 0, or a target).
[[nodiscard]] int hlk_read_navigate(NodeId icon, LinkRecord* link);
// 1 when [first, last) lies in text items that carry a link: a page link, a navigation
// link's settings and a computed link's slot are taken from the items; a hot style's
// Navigate icon gives the record when the items give nothing else.
[[nodiscard]] int hlk_find_target(int16_t world, TedHandle text, int16_t first, int16_t last, NodeId origin, LinkRecord* link);
// The nearest Framework above the icon; 0 when none.
NodeId hlk_enclosing_framework(NodeId icon);
// The page (a child in a Framework's page list) that holds the icon; 0 when none.
NodeId hlk_page_of(NodeId icon);
// The title of an untitled Navigate icon, after its link's kind.
void hlk_get_type_name(NodeId icon, char* buffer, int size);

// The openers of the Recent Pages window and of the Find window with a link's settings;
// until their module registers them, kinds 7 and 8 do nothing.
struct HlkWindowOpeners {
    void (*recent_pages)();
    void (*find)(const LinkRecord* link);
};
void exhylk_set_window_openers(const HlkWindowOpeners* openers);

// 1 when something happened.
int exhylk_navigate(const LinkRecord* link);
// 1 when entering the Navigate icon would go somewhere (a back move is only looked at).
[[nodiscard]] int exhylk_goes_anywhere(NodeId icon);
// Moves to the page by a call or by a jump; `flags` carries the back-move flag.
void exhylk_go_to_page(NodeId page, int call, uint16_t flags);
// The executor of Navigate icons (type 13).
[[nodiscard]] int exhylk_navigate_icon(IconMessage* message);
