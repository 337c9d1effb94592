/*
 * Builds link records from Navigate icons or from items in a text, and carries them out.
 * hlk_read_navigate and hlk_find_target fill a record; exhylk_navigate then opens a window, leaves
 * the Framework, or resolves a page through target_of and passes it to exhylk_go_to_page, which
 * calls it or jumps to it. exhylk_goes_anywhere uses the same reading and page checks to tell
 * whether a link would lead somewhere, without making the move. The window openers are module-wide
 * and must be set before links can open windows.
 */
#include "engine/exhylk.h"

#include "base/check.h"
#include "base/trace.h"
#include "engine/exbr.h"
#include "engine/exeval.h"
#include "engine/exhist.h"
#include "engine/exhylk_find.h"
#include "engine/exj.h"
#include "present/txt_style.h"
#include "platform/win.h"

#include <cstring>

namespace {

// Navigate icon settings: variable bytes 0-1 the target page's node number, byte 2 the
// kind (bits 4-7), the call flag (bit 3), searching only the enclosing Framework (bit 2)
// and what to search (bits 0-1), byte 3 searching at once (bit 7) and showing the hits'
// context (bit 6).
constexpr NodeSelector TARGET = nd_selector(4, 0, 0, 2);
constexpr NodeSelector SETTINGS = nd_selector(4, 2, 0, 1);
constexpr NodeSelector FIND_SETTINGS = nd_selector(4, 3, 0, 1);
// Bounds the walks up the parent chain, so they end even if the chain should loop.
constexpr int GUARD = 0x10000;
constexpr unsigned TYPE_NAMES = 7132;

// Empty until exhylk_set_window_openers is called; until then the window links do nothing, though
// exhylk_navigate still returns 1 for them.
HlkWindowOpeners openers{};

// The kind, call flag and Find options from the two setting bytes.
void read_settings(uint8_t settings, uint8_t find, LinkRecord* link) {
    link->kind = static_cast<int16_t>(settings >> 4);
    link->call = (settings >> 3) & 1;
    link->find_what = settings & 3;
    link->find_options = static_cast<uint8_t>(((settings & 0x04) ? HLK_FIND_IN_FRAMEWORK : 0) |
                                              ((find & 0x80) ? HLK_FIND_AT_ONCE : 0) |
                                              ((find & 0x40) ? HLK_FIND_CONTEXT : 0));
}

// Picks the expression slot that the kind evaluates. Zero means none, and calculated_page then
// gives no page.
void set_slot_for_kind(LinkRecord* link) {
    link->slot = link->kind == HLK_CALCULATED ? static_cast<int16_t>(HLK_PAGE_SLOT)
                 : link->kind == HLK_FIND     ? static_cast<int16_t>(HLK_SEARCH_SLOT)
                                              : 0;
}

NodeId page_in(NodeId world_of, int32_t number) {
    // The number must fit the 16 bits it is cast to below; a larger one would otherwise wrap round
    // to another node.
    if (number <= 0 || number > 0xFFFF) return 0;
    const NodeId page = nd_id(nd_world_of(world_of), static_cast<uint16_t>(number));
    return nd_id_valid(page) ? page : 0;
}

// A page may be entered when it is an icon of the piece in a Framework's page list.
bool enterable(NodeId page) { return page != 0 && nd_id_valid(page) && nd_is_framework_page(page); }

NodeId calculated_page(const LinkRecord* link) {
    const NodeId icon = static_cast<NodeId>(link->expression_icon);
    if (!icon || !link->slot) return 0;
    NodeId yielded = static_cast<NodeId>(exeval_get_int(icon, static_cast<uint16_t>(link->slot), 0));
    // A bare node number stands for an icon of the link's own world.
    if (yielded != 0 && (yielded >> 16) == 0) yielded = nd_id(nd_world_of(icon), static_cast<uint16_t>(yielded));
    if (!nd_id_valid(yielded)) return 0;
    // An icon inside a page stands for that page.
    return nd_is_framework_page(yielded) ? yielded : hlk_page_of(yielded);
}

// Gives 0 when there is no page to go to. A nonzero result is not yet known to be enterable, so
// callers test it.
NodeId target_of(const LinkRecord* link, NodeId framework, NodeId current) {
    switch (link->kind) {
    case HLK_PAGE: return static_cast<NodeId>(link->target);
    case HLK_NEXT: {
        if (!framework) return 0;
        // With no current page, or after the last one, Next goes to the Framework's first page.
        const NodeId next = current ? nd_next(current) : 0;
        return next ? next : nd_first_child(framework);
    }
    case HLK_PREVIOUS: {
        // Unlike Next, Previous needs a current page; from the first page it goes round to the
        // last.
        if (!framework || !current) return 0;
        const NodeId previous = nd_prev(current);
        return previous ? previous : nd_last_child(framework);
    }
    case HLK_FIRST: return framework ? nd_first_child(framework) : 0;
    case HLK_LAST: return framework ? nd_last_child(framework) : 0;
    // Reached only for a real move: exhylk_goes_anywhere answers Back itself with
    // exhist_peek_back.
    case HLK_BACK: return exhist_back();
    case HLK_CALCULATED: return calculated_page(link);
    default: return 0;
    }
}

// The title of a page without the backslashes that escape characters in titles.
void plain_title(NodeId page, char* out, int size) {
    char title[ND_TITLE_MAX + 1];
    nd_title(page, title, sizeof title);
    int n = 0;
    for (const char* p = title; *p && n < size - 1; ++p) {
        if (*p == '\\' && p[1]) ++p;
        out[n++] = *p;
    }
    out[n] = 0;
}

} // namespace

// Returns 0 only for a page link whose page is not valid. The record is filled either way, and
// hlk_get_type_name relies on that to read the kind after a failure.
int hlk_read_navigate(NodeId icon, LinkRecord* link) {
    *link = LinkRecord{};
    link->origin = static_cast<int32_t>(icon);
    link->expression_icon = static_cast<int32_t>(icon);
    read_settings(static_cast<uint8_t>(nd_property(icon, SETTINGS)), static_cast<uint8_t>(nd_property(icon, FIND_SETTINGS)),
                  link);
    set_slot_for_kind(link);
    if (link->kind == HLK_PAGE)
        link->target = static_cast<int32_t>(page_in(icon, static_cast<int16_t>(nd_property(icon, TARGET))));
    return link->kind != HLK_PAGE || link->target != 0;
}

// Looks at the items overlapping the range from first up to, but not including, last. Page and
// navigate items in the text take precedence over a Navigate icon linked through a style, wherever
// they stand among the items.
int hlk_find_target(int16_t world, TedHandle text, int16_t first, int16_t last, NodeId origin, LinkRecord* link) {
    *link = LinkRecord{};
    link->origin = static_cast<int32_t>(origin);
    link->expression_icon = static_cast<int32_t>(origin);
    NodeId navigate = 0;
    bool found = false;
    const int16_t count = ted_item_count(text);
    for (int16_t i = 1; i <= count; ++i) {
        TextItem item{};
        if (!ted_get_item(text, i, &item)) break;
        // Both ends are exclusive: for the range 5 to 6, an item starting at 6 or ending at 5 is
        // skipped.
        if (item.end <= first || item.start >= last) continue;
        switch (item.kind) {
        case TED_ITEM_STYLE:
            // The first style that leads to a valid Navigate icon is kept; it is used only if the
            // loop finds no direct link.
            if (!navigate)
                if (const uint16_t node = txt_style_link(static_cast<int16_t>(item.data), world)) {
                    const NodeId icon = nd_id(world, node);
                    if (nd_id_valid(icon) && nd_type(icon) == ND_NAVIGATE) navigate = icon;
                }
            break;
        case TED_ITEM_PAGE_LINK:
            if (const NodeId page = page_in(nd_id(world, 1), item.data)) {
                link->kind = HLK_PAGE;
                link->target = static_cast<int32_t>(page);
                found = true;
            }
            break;
        case TED_ITEM_NAV_LINK:
            // The item's low byte has the layout of the icon's setting byte 2 and the next byte
            // that of byte 3.
            read_settings(static_cast<uint8_t>(item.data), static_cast<uint8_t>(item.data >> 8), link);
            set_slot_for_kind(link);
            found = true;
            break;
        // Replaces the slot chosen by kind. A navigate item handled later sets the slot again, so
        // this item has to come after it to count.
        case TED_ITEM_COMPUTED_LINK: link->slot = static_cast<int16_t>(item.data); break;
        default: break;
        }
    }
    if (found) return 1;
    // Starts the record afresh, dropping whatever the loop put in it. The expression icon stays
    // the Navigate icon, whose slots are evaluated; only the origin is set back to the text's
    // icon.
    if (!navigate || !hlk_read_navigate(navigate, link)) return 0;
    // Next, previous and the like are meant in the Framework of the text.
    link->origin = static_cast<int32_t>(origin);
    return 1;
}

// Starts at the parent, so a Framework is never its own enclosing Framework.
NodeId hlk_enclosing_framework(NodeId icon) {
    int guard = 0;
    for (NodeId x = icon ? nd_parent(icon) : 0; x && guard < GUARD; x = nd_parent(x), ++guard)
        if (nd_type(x) == ND_FRAMEWORK) return x;
    return 0;
}

// Starts at the icon itself, so a page yields itself and an icon nested inside it yields that
// page.
NodeId hlk_page_of(NodeId icon) {
    int guard = 0;
    for (NodeId x = icon; x && guard < GUARD; x = nd_parent(x), ++guard)
        if (nd_is_framework_page(x)) return x;
    return 0;
}

void hlk_get_type_name(NodeId icon, char* buffer, int size) {
    if (size <= 0) return;
    buffer[0] = 0;
    LinkRecord link;
    const bool named = hlk_read_navigate(icon, &link);
    int n = 0;
    switch (link.kind) {
    // Name 11 is for a link to the icon itself, 9 for another page, whose title is appended below,
    // and 0 for a page that is not valid.
    case HLK_PAGE: n = !named ? 0 : static_cast<NodeId>(link.target) == icon ? 11 : 9; break;
    case HLK_NEXT:
    case HLK_PREVIOUS:
    case HLK_FIRST:
    case HLK_LAST:
    case HLK_EXIT: n = link.kind; break;
    case HLK_BACK: n = 7; break;
    case HLK_RECENT_PAGES: n = 6; break;
    case HLK_FIND:
    case 13: n = 10; break;
    case HLK_CALCULATED:
    case 14: n = 8; break;
    default: n = 0; break;
    }
    win::LoadStringA(win::GetModuleHandleA(nullptr), TYPE_NAMES + static_cast<unsigned>(n), buffer, size);
    if (n != 9) return;
    char title[ND_TITLE_MAX + 1];
    plain_title(static_cast<NodeId>(link.target), title, sizeof title);
    const size_t used = std::strlen(buffer);
    // The title is added whole or not at all. With a size of 20 and 10 characters used, a title of
    // 9 fits with its terminator and one of 10 is left out.
    if (used + std::strlen(title) < static_cast<size_t>(size)) std::memcpy(buffer + used, title, std::strlen(title) + 1);
}

// Copies the structure, so the caller's need not stay alive. A null pointer removes the openers.
void exhylk_set_window_openers(const HlkWindowOpeners* o) { openers = o ? *o : HlkWindowOpeners{}; }

void exhylk_go_to_page(NodeId page, int call, uint16_t flags) {
    const NodeId framework = nd_parent(page);
    // The call flag is honoured only if the current icon and the page's Framework pass the
    // ancestor test and no call of this page is pending. Otherwise the link becomes a jump.
    if (call && !nd_is_ancestor(exk_sv_icon(), framework) && !exj_page_call_pending(page)) {
        exj_call_page(page);
        return;
    }
    // Out of memory leaves the run where it is, which is all this caller could do.
    ignore_result(exj_jump(page, static_cast<uint16_t>(EXJ_ERASE | EXJ_FROM_OUTSIDE | (flags & EXJ_PAGE_FLAG))));
}

// Returns 1 when the link was handled and 0 when it had no Framework to leave or no enterable
// page.
int exhylk_navigate(const LinkRecord* link) {
    const NodeId framework = hlk_enclosing_framework(static_cast<NodeId>(link->origin));
    const NodeId current = framework ? static_cast<NodeId>(exbr_get_selected(framework)) : 0;
    trace(TraceChannel::engine, "navigate kind %d from %u", link->kind, nd_number_of(static_cast<NodeId>(link->origin)));
    switch (link->kind) {
    case HLK_RECENT_PAGES:
        if (openers.recent_pages) openers.recent_pages();
        return 1;
    case HLK_FIND:
        if (openers.find) openers.find(link);
        return 1;
    default: break;
    }
    // A move ends the highlighting of Find's hits; opening a window does not, since a
    // Framework's entry pane, where Find icons stand, runs on every page entered.
    if (exhylk_hits_shown()) exhylk_highlight_hits(false);
    // Leaving needs no target page, so it is settled before one is resolved.
    if (link->kind == HLK_EXIT) return framework ? (exj_leave_framework(framework), 1) : 0;
    const NodeId target = target_of(link, framework, current);
    if (!enterable(target)) return 0;
    // Only Back passes the page flag on to the jump; a page that is called instead does not
    // receive it.
    exhylk_go_to_page(target, link->call, link->kind == HLK_BACK ? EXJ_PAGE_FLAG : 0);
    return 1;
}

int exhylk_goes_anywhere(NodeId icon) {
    LinkRecord link;
    if (!hlk_read_navigate(icon, &link)) return 0;
    const NodeId framework = hlk_enclosing_framework(icon);
    switch (link.kind) {
    case HLK_EXIT: return framework != 0;
    case HLK_RECENT_PAGES: return openers.recent_pages != nullptr;
    case HLK_FIND: return openers.find != nullptr;
    case HLK_BACK: return enterable(exhist_peek_back());
    default: {
        const NodeId current = framework ? static_cast<NodeId>(exbr_get_selected(framework)) : 0;
        // For a calculated link this evaluates the icon's expression, so asking is not free of
        // work.
        return enterable(target_of(&link, framework, current));
    }
    }
}

int exhylk_navigate_icon(IconMessage* m) {
    if (m->message != EXK_MSG_ENTER) return 0;
    LinkRecord link;
    if (hlk_read_navigate(static_cast<NodeId>(m->icon), &link)) exhylk_navigate(&link);
    // Returns 0 whether or not the navigation led anywhere, so a link without a target is passed
    // over silently.
    return 0;
}
