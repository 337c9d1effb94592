/*
 * Resolves a point in a displayed text object to a character, then to a hot style item there, then
 * to a link, which is stored in one module-wide record and handed to exhylk_navigate from a kernel
 * callback. A press either follows the link at once or starts tracking, where the run's range,
 * tracking flag and inverted flag live in the object's class data until the release. Track and
 * release do nothing unless a press has set the tracking flag. Rollover state is shared by the
 * whole module, so cursor queries belong between exhtxt_begin_pointer_pass and
 * exhtxt_end_pointer_pass.
 */
#include "engine/exhtxt.h"

#include "base/bytes.h"
#include "engine/exclick.h"
#include "engine/exhylk.h"
#include "engine/exk.h"
#include "engine/extext.h"
#include "expr/ev_value.h"
#include "expr/sv.h"
#include "platform/platform.h"
#include "present/scr.h"
#include "present/txt_object.h"
#include "present/txt_style.h"

#include <algorithm>
#include <string>

namespace {

// Byte offsets in the object's class data. The press point takes two 32-bit values, at 8 and 12,
// and the tracked run two 16-bit positions, at 24 and 26, the second being one past the last
// character.
constexpr uint32_t ICON_AT = DOB_CLASS_DATA_AT + 0;
constexpr uint32_t PRESS_AT = DOB_CLASS_DATA_AT + 8;
constexpr uint32_t TRACKING_AT = DOB_CLASS_DATA_AT + 16;
constexpr uint32_t INVERTED_AT = DOB_CLASS_DATA_AT + 20;
constexpr uint32_t FIRST_AT = DOB_CLASS_DATA_AT + 24;
constexpr uint32_t LAST_AT = DOB_CLASS_DATA_AT + 26;

constexpr uint16_t LAST_WORD_CLICKED = sysvar::LastWordClicked;
constexpr uint16_t LAST_LINE_CLICKED = sysvar::LastLineClicked;
constexpr uint16_t HOT_TEXT_CLICKED = sysvar::HotTextClicked;
constexpr int16_t WORD_MAX = 256;

enum : int32_t { ON_CLICK = 0, ON_DOUBLE_CLICK = 1, ON_POINTER_OVER = 2 };

// Set once a rollover link has been followed and kept while later passes still report rollover
// text, so a resting pointer does not follow it again.
bool rollover_active = false;
bool still_over = false;
// The link found by the last hot run, followed at the kernel's next step.
LinkRecord pending{};

namespace {
void reset_process_state() {
    rollover_active = false;
    still_over = false;
    pending = {};
}
const win::ResetAtStart reset_at_start(reset_process_state);
} // namespace

// A negative position means no hot text was found. Test it first, because the default action of 0
// equals ON_CLICK.
struct Hot {
    int16_t position = -1;
    int16_t style = 0;
    int32_t action = 0;
    uint32_t mask = 0;
};

int16_t world_of(const uint8_t* object) { return static_cast<int16_t>(get_le16(object + EXTEXT_WORLD_AT)); }
NodeId icon_of(const uint8_t* object) { return static_cast<NodeId>(get_le32(object + ICON_AT)); }

class WindowDc {
  public:
    WindowDc() : window_(scr_get_window()), dc_(window_ ? scr_get_dc(window_) : nullptr) {}
    ~WindowDc() {
        if (dc_) scr_release_dc(window_, dc_);
    }
    win::HDC get() const { return dc_; }

  private:
    // Must stay declared before dc_, since members are initialised in this order and dc_ is
    // obtained from window_.
    win::HWND window_;
    win::HDC dc_;
};

// The hot style of a kind-1 item holding the position; 0 when none.
int16_t hot_style_at(TedHandle text, int16_t world, int16_t position) {
    const int16_t count = ted_item_count(text);
    for (int16_t i = 1; i <= count; ++i) {
        TextItem item{};
        if (!ted_get_item(text, i, &item)) break;
        // The end is exclusive: an item from 5 to 9 holds positions 5 to 8. Styles that are not
        // hot are passed over, so the first hot one among overlapping items wins.
        if (item.kind != TED_ITEM_STYLE || position < item.start || position >= item.end) continue;
        const auto style = static_cast<int16_t>(item.data);
        if (txt_style_mask(style, world) & TXT_HOT_ACTION) return style;
    }
    return 0;
}

// The hot character under the point.
Hot hot_at(uint8_t* object, win::POINT p) {
    Hot hot;
    TedHandle text = txt_object_editor(object);
    if (!text) return hot;
    const int16_t world = world_of(object);
    WindowDc dc;
    const int16_t position = ted_point_to_char(text, dc.get(), p.x, p.y, TED_HIT_EXACT, nullptr);
    if (position < 0) return hot;
    const int16_t style = hot_style_at(text, world, position);
    if (!style) return hot;
    hot.position = position;
    hot.style = style;
    hot.action = txt_style_hot_action(style, world);
    hot.mask = txt_style_mask(style, world);
    return hot;
}

void set_variable(uint16_t id, const Value& v) { sv_set_value(0, id, 0, &v); }

// The value is owned here and freed after the variable is set. If it can't be made, the variable
// keeps its former text.
void set_text_variable(uint16_t id, const char* text) {
    Value v;
    if (!ev_make_text_value(&v, text)) return;
    set_variable(id, v);
    ev_free_value(&v);
}

void record_click(uint8_t* object, win::POINT p) {
    char word[WORD_MAX] = "";
    int16_t line = 0;
    if (!txt_object_word_at(object, p.x, p.y, word, &line, WORD_MAX)) return;
    // Line and word are stored independently, so a click that yields only one of them leaves the
    // other's variables with their earlier values.
    if (line != 0) {
        Value v;
        ev_make_int_value(line, &v);
        set_variable(SV_LINE_CLICKED, v);
        set_variable(LAST_LINE_CLICKED, v);
    }
    if (word[0]) {
        set_text_variable(SV_WORD_CLICKED, word);
        set_text_variable(LAST_WORD_CLICKED, word);
    }
}

void follow_pending(int32_t) {
    const LinkRecord link = pending;
    // Cleared before navigating, so that a link stored during the navigation is not wiped
    // afterwards.
    pending = LinkRecord{};
    exhylk_navigate(&link);
}

// HotTextClicked becomes the hot range's text; its link, when it has one, is followed.
void follow(uint8_t* object, int16_t position) {
    TedHandle text = txt_object_editor(object);
    if (!text) return;
    // Begins as the one character at the position, which ted_hot_range_at can widen to the whole
    // hot range.
    int16_t first = position, last = static_cast<int16_t>(position + 1);
    ted_hot_range_at(text, position, &first, &last);
    last = std::min(last, ted_get_length(text));
    // One byte more than the range for the terminator: first 10 and last 15 give 6 bytes. An
    // inverted range counts as empty.
    std::string chars(static_cast<size_t>(std::max(last - first, 0)) + 1, '\0');
    ted_copy_range_to_buffer(text, first, last, chars.data());
    set_text_variable(HOT_TEXT_CLICKED, chars.c_str());
    LinkRecord link;
    // Only the clicked character is searched for a link, although the variable receives the whole
    // range's text.
    if (!hlk_find_target(world_of(object), text, position, static_cast<int16_t>(position + 1), icon_of(object), &link))
        return;
    // There is room for one waiting link; another found before the callback runs replaces it.
    pending = link;
    exk_post_callback(follow_pending, 0);
}

// A toggle: a second call restores the display. INVERTED_AT tells which state is shown, so callers
// compare it with the state they want before calling.
void invert(uint8_t* object) {
    TedHandle text = txt_object_editor(object);
    WindowDc dc;
    if (text && dc.get())
        ted_invert_range(text, dc.get(), static_cast<int16_t>(get_le16(object + FIRST_AT)),
                         static_cast<int16_t>(get_le16(object + LAST_AT)));
    put_le32(object + INVERTED_AT, get_le32(object + INVERTED_AT) ? 0 : 1);
}

// A position of -1, meaning no character, falls outside even a run that starts at 0.
bool in_tracked_run(const uint8_t* object, int16_t position) {
    return position >= static_cast<int16_t>(get_le16(object + FIRST_AT)) &&
           position < static_cast<int16_t>(get_le16(object + LAST_AT));
}

int16_t char_at(uint8_t* object, win::POINT p) {
    TedHandle text = txt_object_editor(object);
    if (!text) return -1;
    WindowDc dc;
    return ted_point_to_char(text, dc.get(), p.x, p.y, TED_HIT_EXACT, nullptr);
}

} // namespace

int32_t exhtxt_press(uint8_t* object, DisplayMessage* block) {
    put_le32(object + PRESS_AT, static_cast<uint32_t>(block->point.x));
    put_le32(object + PRESS_AT + 4, static_cast<uint32_t>(block->point.y));
    // Done before the hot test, so the click variables are updated for plain text too and are set
    // before a link is followed.
    record_click(object, block->point);
    const Hot hot = hot_at(object, block->point);
    // A nonzero code marks a double click. An ON_POINTER_OVER style matches neither case, so a
    // press never follows it.
    if (hot.position < 0 || hot.action != (block->code ? ON_DOUBLE_CLICK : ON_CLICK)) return 0;
    if (!(hot.mask & TXT_INVERT_PRESSED)) {
        follow(object, hot.position);
        return 1;
    }
    int16_t first = hot.position, last = static_cast<int16_t>(hot.position + 1);
    ted_hot_range_at(txt_object_editor(object), hot.position, &first, &last);
    put_le16(object + FIRST_AT, static_cast<uint16_t>(first));
    put_le16(object + LAST_AT, static_cast<uint16_t>(last));
    put_le32(object + TRACKING_AT, 1);
    // Has to be 0 before invert, which flips it to 1 to match the highlighted run.
    put_le32(object + INVERTED_AT, 0);
    invert(object);
    return 1;
}

int32_t exhtxt_track(uint8_t* object, DisplayMessage* block) {
    if (!get_le32(object + TRACKING_AT)) return 0;
    const bool inside = in_tracked_run(object, char_at(object, block->point));
    // Toggles only when the pointer crosses the run's edge; moves within or outside it cause no
    // repainting.
    if (inside != (get_le32(object + INVERTED_AT) != 0)) invert(object);
    return 1;
}

int32_t exhtxt_release(uint8_t* object, DisplayMessage* block) {
    if (!get_le32(object + TRACKING_AT)) return 0;
    // Takes the highlight off before the link is followed. The run's bounds remain stored, and the
    // test below still needs them.
    if (get_le32(object + INVERTED_AT)) invert(object);
    put_le32(object + TRACKING_AT, 0);
    const int16_t position = char_at(object, block->point);
    if (in_tracked_run(object, position)) follow(object, position);
    return 1;
}

int32_t exhtxt_pointer_over(uint8_t* object, DisplayMessage* block) {
    if (exclick_state() != EXCLICK_NONE) return 0;
    const Hot hot = hot_at(object, block->point);
    if (hot.position < 0) return 0;
    if (hot.action == ON_POINTER_OVER) {
        // Noted on each report, even when the link was already followed, because this is what
        // keeps rollover_active set at the end of the pass.
        still_over = true;
        if (!rollover_active) {
            rollover_active = true;
            follow(object, hot.position);
        }
        return 0;
    }
    if (!(hot.mask & TXT_HOT_CURSOR)) return 0;
    block->object_id = txt_style_hot_cursor(hot.style, world_of(object));
    return 1;
}

void exhtxt_begin_pointer_pass() { still_over = false; }

void exhtxt_end_pointer_pass() {
    // Example: the pass that first meets the run follows its link, later passes over it do
    // nothing, and a pass without a report clears the flag so the next one can fire.
    if (!still_over) rollover_active = false;
}
