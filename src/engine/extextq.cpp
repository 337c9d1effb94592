/*
 * Runs the box a user types an answer into: it creates and places the field from the Interaction's
 * settings, edits its text, and hands the entry over for judging. Display messages come in through
 * the class proc, which handles typing, mouse, drawing, saving and restoring itself and passes the
 * rest to the displayed-text base proc. Line height, the editable and marker flags and the saved
 * selection live in the object's own record; the one module-wide variable is the Interaction
 * waiting to be judged. Key handling just notes that request, and a later call to
 * extextq_run_pending_judging carries it out. Outside calls find the field by Interaction under a
 * lock, and extextq_follow_responses drives its life from presentation to leaving.
 */
#include "engine/extextq.h"

#include "base/bytes.h"
#include "base/key.h"
#include "base/text.h"
#include "base/trace.h"
#include "engine/exans.h"
#include "engine/exbr.h"
#include "engine/exeval.h"
#include "engine/exhot.h"
#include "engine/exitems.h"
#include "engine/exjdg.h"
#include "engine/exk.h"
#include "engine/exkey.h"
#include "engine/exmisc.h"
#include "engine/exobj.h"
#include "engine/exseq.h"
#include "engine/extext.h"
#include "engine/exwind.h"
#include "expr/ev_sysfunc.h"
#include "expr/ev_value.h"
#include "expr/sv.h"
#include "expr/varstore.h"
#include "platform/platform.h"
#include "present/glyph.h"
#include "present/scr.h"
#include "present/txt_object.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

using win::RECT;

// The 32-bit fields of the record are read and written through field and set_field; the three
// selection fields below are 16 bits wide and go through the le16 calls directly. A new record is
// zero-filled, so a field starts not editable, without a marker and without a saved selection.
constexpr uint32_t kLineHeightAt = DOB_CLASS_DATA_AT + 8;
constexpr uint32_t kEditableAt = DOB_CLASS_DATA_AT + 12;
constexpr uint32_t kMarkerAt = DOB_CLASS_DATA_AT + 16;
// The selection at the last save: first and last character, and 1 once they were saved.
constexpr uint32_t kSavedStartAt = DOB_CLASS_DATA_AT + 20;
constexpr uint32_t kSavedEndAt = DOB_CLASS_DATA_AT + 22;
constexpr uint32_t kSelectionSavedAt = DOB_CLASS_DATA_AT + 24;

// Settings of the Interaction.
constexpr uint16_t END_KEYS_ITEM = 10;
constexpr uint16_t RECT_ITEM = 13;
constexpr uint16_t STYLE_ITEM = 17;
constexpr uint16_t MAX_LENGTH_SLOT = 1006;
constexpr uint16_t X_SLOT = 1036, Y_SLOT = 1037, WIDTH_SLOT = 1038, HEIGHT_SLOT = 1039;
constexpr NodeSelector JUDGE_AT_MAX = nd_selector(2, 7, 0, 0x01);
constexpr NodeSelector ERASE_ON_LEAVE = nd_selector(2, 7, 2, 0x04);
constexpr NodeSelector SHOW_MARKER = nd_selector(2, 7, 3, 0x08);
// Used when item 13 is absent or shorter than 8 bytes: x 150, y 150, width 170, height 18.
constexpr RECT DEFAULT_RECT{150, 150, 320, 168};
constexpr int32_t DEFAULT_LINE_HEIGHT = 20;
// The largest int16_t, the type in which text lengths and selection ends are held here.
constexpr int32_t MAX_LENGTH = 32767;
constexpr int MARKER_GLYPH = 54;
constexpr int32_t MARKER_OFFSET = 20;
// Bounds the walk over an Interaction's children, so that it ends even if the links form a ring.
constexpr int CHILD_LIMIT = 0x10000;

// The Interaction whose entry waits to be judged.
NodeId pending = 0;

namespace {
void reset_process_state() {
    pending = 0;
}
const win::ResetAtStart reset_at_start(reset_process_state);
} // namespace

NodeId owner_of(const uint8_t* object) { return exobj_icon(object); }
int32_t field(const uint8_t* object, uint32_t at) { return static_cast<int32_t>(get_le32(object + at)); }
void set_field(uint8_t* object, uint32_t at, int32_t v) { put_le32(object + at, static_cast<uint32_t>(v)); }

// The result is never empty: a missing item, an empty one and a text that parses to no key all
// give Enter alone.
std::vector<uint32_t> end_keys(NodeId g) {
    uint16_t length = 0;
    const uint8_t* p = nd_group_item_find(g, END_KEYS_ITEM, &length);
    std::vector<uint32_t> keys;
    if (p && length > 0) {
        const char* text = reinterpret_cast<const char*>(p);
        // The item's bytes need not end in a NUL, so the text stops at the first NUL or at the
        // item's length, whichever comes first.
        keys = exhot_parse_text(std::string(text, strnlen(text, length)).c_str(), false);
    }
    if (keys.empty()) keys.push_back('\r');
    return keys;
}

bool is_end_key(NodeId g, uint32_t key) {
    const std::vector<uint32_t> keys = end_keys(g);
    return std::find(keys.begin(), keys.end(), key) != keys.end() ||
           std::find(keys.begin(), keys.end(), EXHOT_ANY_KEY) != keys.end();
}

// Whether the character is the one an end key gives.
bool is_end_character(NodeId g, int32_t ch) {
    // Named keys and keys with bits outside the base mask are passed over, since they stand for no
    // plain character; the rest are compared by their low byte.
    for (uint32_t key : end_keys(g))
        if (!(key & KEY_NAMED) && !(key & ~KEY_BASE_MASK) && static_cast<int32_t>(key & 0xFF) == ch) return true;
    return false;
}

int32_t line_height(const uint8_t* object) { return field(object, kLineHeightAt); }

// The marker's tip points at 20 pixels left of the field, half a line down.
win::POINT marker_point(const uint8_t* object) {
    // For a field at left 150, top 150 with a line height of 20 the tip is at (130, 160).
    const RECT r = dob_bounds(object);
    return win::POINT{r.left - MARKER_OFFSET, r.top + line_height(object) / 2};
}

// Where the marker's picture lies on a device.
RECT marker_rect(const uint8_t* object, win::HDC dc) {
    // The picture is shifted so that its hot spot falls on the marker point. Its size depends on
    // the device, which is why a DC is needed.
    const win::POINT at = marker_point(object);
    const win::POINT hot = glyph_hot_spot(MARKER_GLYPH);
    const win::SIZE size = glyph_size(dc, GLYPH_BITMAP_BASE + MARKER_GLYPH);
    return RECT{at.x - hot.x, at.y - hot.y, at.x - hot.x + size.cx, at.y - hot.y + size.cy};
}

// Lays the text out again and draws the whole field again (a layout of its own may have
// taken what changed already).
void redraw(uint8_t* object, win::HDC dc) {
    txt_object_redraw(object, dc);
    const RECT r = dob_bounds(object);
    dob_add_redraw_rect(object, &r);
    scr_set_redraw_pending();
}

std::string text_of(TedHandle text) {
    if (!text) return {};
    // The buffer has one byte more than the text and starts zeroed, so the string is terminated
    // whether or not the copy writes a NUL.
    const int16_t n = ted_get_length(text);
    std::vector<char> buffer(static_cast<size_t>(n) + 1, 0);
    ted_copy_range_to_buffer(text, 0, n, buffer.data());
    return std::string(buffer.data());
}

void copy_object_text(uint8_t* object) {
    exvar_set_entry_text(owner_of(object), text_of(txt_object_editor(object)).c_str());
}

// A single slot, where a later request replaces an earlier one. The callers are still inside the
// field's own message, so the judging itself is left to extextq_run_pending_judging.
void ask_judging(NodeId g) { pending = g; }

// Whether the text is taller than the field lets it be.
bool too_tall(uint8_t* object, TedHandle text, win::HDC dc) {
    // The limit is the field's bottom or one and a half lines below its top, whichever is lower on
    // the screen. For a field from 150 to 172 with a line height of 20 it is max(172, 180) = 180:
    // one line ending at 170 fits, a second ending at 190 does not.
    const RECT r = dob_bounds(object);
    const int32_t bottom = ted_reflow(text, dc, nullptr, 0);
    return bottom >= std::max<int32_t>(r.bottom, r.top + line_height(object) * 3 / 2);
}

// Answers 0 when there is no editor or the field is not editable, and 1 when the character was
// taken, even if it was refused or dropped.
int32_t on_character(uint8_t* object, DisplayMessage* block) {
    TedHandle text = txt_object_editor(object);
    const NodeId g = owner_of(object);
    if (!text || !field(object, kEditableAt)) return 0;
    int32_t ch = block->key & 0xFF;
    // Tab and the end keys' characters are swallowed without entering the text; the end keys do
    // their work in on_key_down.
    if (ch == '\t' || is_end_character(g, ch)) return 1;
    if (exbr_get_flag(g, EXBR_FORCE_CAPS)) {
        char one[2] = {static_cast<char>(ch), 0};
        win::CharUpperA(one);
        // Through uint8_t, a character above 127 stays positive: 0xC9 gives 201, not -55.
        ch = static_cast<uint8_t>(one[0]);
    }
    int16_t start = 0, end = 0;
    ted_get_selection(text, &start, &end);
    const int32_t maximum = exeval_get_int(g, MAX_LENGTH_SLOT, MAX_LENGTH);
    // A full field still takes a character when something is selected, because typing replaces the
    // selection. With a maximum of 5 and two of five characters selected, the text ends up 4 long.
    if (ted_get_length(text) >= maximum && start == end) return 1;
    if (!ted_type_char(text, block->dc, ch)) return 1;
    // The height is known only after the character has been laid out, so it is typed first and
    // taken back with a backspace if the text no longer fits. Otherwise a text that reached the
    // maximum asks for judging if the setting says so, and in the remaining cases EntryText is
    // brought up to date at once.
    if (too_tall(object, text, block->dc)) ted_key_command(text, block->dc, TED_KEY_BACKSPACE);
    else if (ted_get_length(text) >= maximum && nd_property(g, JUDGE_AT_MAX)) ask_judging(g);
    else copy_object_text(object);
    redraw(object, block->dc);
    return 1;
}

int32_t on_key_down(uint8_t* object, DisplayMessage* block) {
    TedHandle text = txt_object_editor(object);
    const NodeId g = owner_of(object);
    if (!text || !field(object, kEditableAt)) return 0;
    // The editor sees the key before the end-key test, so a key named as an end key still has its
    // editing effect first.
    if (ted_key_command(text, block->dc, block->key)) redraw(object, block->dc);
    if (is_end_key(g, static_cast<uint32_t>(block->key))) {
        // The end key's character is dropped.
        InputEvent next{};
        // Only a character event directly behind the key is swallowed. Another kind of event goes
        // back to the front, so the queue keeps its order.
        if (exkey_pop(&next) && next.kind != INPUT_CHARACTER) exkey_push_front(&next);
        ask_judging(g);
    }
    // An editable field claims the key whether or not the editor had a use for it.
    return 1;
}

int32_t draw(uint8_t* object, DisplayMessage* block) {
    // The text is drawn first by the base proc. The marker lies to the left of the field's bounds,
    // so it is drawn separately, and just for the background and middle layers.
    const int32_t answer = extext_base_proc(object, DOB_MSG_DRAW, block);
    if (field(object, kMarkerAt) && block->dc && (block->code & (DOB_LAYER_BACKGROUND | DOB_LAYER_MIDDLE))) {
        const win::POINT at = marker_point(object);
        glyph_draw(block->dc, MARKER_GLYPH, at.x, at.y);
    }
    return answer;
}

int32_t hit(uint8_t* object, DisplayMessage* block) {
    if (field(object, kEditableAt)) return extext_base_proc(object, DOB_MSG_HIT, block);
    // A field that is not editable is hit anywhere in its rectangle, not by the base proc's test.
    // PtInRect leaves out the right and bottom edges.
    const RECT r = dob_bounds(object);
    if (!win::PtInRect(&r, block->point)) return 0;
    block->data = object;
    return -1;
}

int32_t press(uint8_t* object, DisplayMessage* block, bool word) {
    TedHandle text = txt_object_editor(object);
    // A field that cannot be typed into reacts to a press like ordinary displayed text, and does
    // not take the highlight.
    if (!text || !field(object, kEditableAt)) return extext_base_proc(object, DOB_MSG_MOUSE_DOWN, block);
    exwind_set_highlight(owner_of(object), EXTEXTQ_KIND);
    // The high bit of GetKeyState tells that the key is down; the low bit is its toggle state and
    // must not count.
    const bool shift = (win::GetKeyState(win::VK_SHIFT) & 0x8000) != 0;
    ted_mouse_down(text, block->dc, block->point.x, block->point.y, shift ? 1 : 0, word ? 1 : 0);
    return 1;
}

// Keeps a moved field at least one line plus 2 pixels high and 5 pixels wide. With a line height
// of 20, a rectangle from 150 to 168 becomes 150 to 172. The enlarged rectangle is written back to
// the message, so the base proc works with it.
int32_t move(uint8_t* object, DisplayMessage* block) {
    RECT target = block->rect;
    target.bottom = std::max(target.bottom, target.top + line_height(object) + 2);
    target.right = std::max(target.right, target.left + 5);
    block->rect = target;
    return extext_base_proc(object, DOB_MSG_SET_RECT, block);
}

// Finds the Interaction's field (the list stays locked while the routine runs).
template <class F> bool with_field(NodeId g, F f) {
    // The pointer is good only inside f, and the unlock pairs with a successful find. True says
    // that a field was found, not that f managed to do anything with it.
    uint8_t* object = exobj_find(g, EXTEXTQ_KIND);
    if (!object) return false;
    f(object);
    exobj_unlock();
    return true;
}

bool has_text_response(NodeId g) {
    int guard = 0;
    for (NodeId r = nd_first_child(g); r && guard < CHILD_LIMIT; r = nd_next(r), ++guard)
        if (exans_kind(r) == EXANS_TEXT) return true;
    return false;
}

// Gives a copy of the style item that the caller must free, or null when the item is missing or
// empty.
MemHandle style_block(NodeId g) {
    uint16_t length = 0;
    const uint8_t* p = nd_group_item_find(g, STYLE_ITEM, &length);
    return p && length ? mem_alloc_copy(p, length) : nullptr;
}

// The field's edit record: the style of item 17 (its text left out) or the editor's own.
TedHandle make_editor(NodeId g, const RECT& rect, bool* styled) {
    // The view has no lower limit while the bounds keep the field's rectangle, so text running
    // past the bottom is still laid out and too_tall can measure it.
    const RECT view{rect.left, rect.top, rect.right, TED_UNBOUNDED};
    *styled = false;
    TedHandle text = nullptr;
    if (MemHandle block = style_block(g)) {
        text = ted_unpack_new(block, static_cast<int16_t>(nd_world_of(g)), scr_get_window());
        // The copy belongs to this function and is freed whether or not unpacking gave an editor.
        mem_free(block);
    }
    // Emptying the text leaves the style for what is typed. Without a style item, or when it does
    // not unpack, control falls through to a plain editor and styled stays false, which makes the
    // caller use the default line height.
    if (text) {
        *styled = true;
        ted_replace_range(text, "", 0, ted_get_length(text));
        ted_set_view_rect(text, &view);
        ted_set_bounds(text, &rect);
        return text;
    }
    return ted_create(&view, &rect, static_cast<int16_t>(nd_world_of(g)), scr_get_window());
}

// Expects the emptied editor that make_editor returns, so that the layout is one line high: a view
// top of 150 and a bottom of 174 give 24.
int32_t styled_line_height(TedHandle text) {
    const RECT view = ted_get_view_rect(text);
    const int32_t bottom = ted_reflow(text, nullptr, nullptr, 0);
    return bottom > view.top ? bottom - view.top : DEFAULT_LINE_HEIGHT;
}

void set_editable(uint8_t* object, bool on) { set_field(object, kEditableAt, on ? 1 : 0); }

void drop_highlight(NodeId g) {
    NodeId icon = 0;
    int16_t kind = 0;
    exwind_get_highlight(&icon, &kind);
    // The highlight is cleared only if this field holds it; otherwise another object would lose
    // it.
    if (icon == g && kind == EXTEXTQ_KIND) exwind_set_highlight(0, 0);
}

// Serves both showing and hiding: the marker's area is marked for erasing, and the next draw puts
// the marker back if its flag is set.
void redraw_marker(uint8_t* object) {
    ScrWindowDc dc;
    const RECT m = marker_rect(object, dc.get());
    dob_add_erase_rect(object, &m);
    scr_set_redraw_pending();
}

// --- system variables and functions ------------------------------------------------------

void force_caps(uint32_t g, Value* out) { ev_make_int_value(exbr_get_flag(static_cast<NodeId>(g), EXBR_FORCE_CAPS) ? 1 : 0, out); }
void set_force_caps(uint32_t g, const Value* v) {
    exbr_set_flag(static_cast<NodeId>(g), EXBR_FORCE_CAPS, v->u.integer != 0);
}

// NumEntry, NumEntry2, NumEntry3: the first, second and third number of EntryText.
template <int N> void num_entry(uint32_t g, Value* out) {
    const char* entry = exvar_get_entry_text(g);
    std::string number;
    int32_t start = 0, length = 0;
    // For an entry of "12 by 30" NumEntry2 gives "30". With no entry, or fewer numbers than N, the
    // result is an empty text.
    if (entry && text_find_number(entry, N, &start, &length)) number.assign(entry + start, static_cast<size_t>(length));
    // Released only after the number has been copied out, because the copy reads from the entry's
    // own characters.
    if (entry) exvar_release_entry_text(g);
    if (!ev_make_text_value(out, number.c_str())) ev_set_error(11);
}

const SvProcs VARIABLES[] = {
    {sysvar::NumEntry, num_entry<1>, nullptr},
    {sysvar::NumEntry2, num_entry<2>, nullptr},
    {sysvar::NumEntry3, num_entry<3>, nullptr},
    {sysvar::ForceCaps, force_caps, set_force_caps},
};

enum class Clip { copy, cut, paste };

// The clipboard functions act on the highlighted entry field: 1 when there is one.
int32_t clipboard(Clip what) {
    NodeId g = 0;
    int16_t kind = 0;
    exwind_get_highlight(&g, &kind);
    // The editable flag is not tested, so these functions still work on a judged field, which
    // keeps its highlight.
    if (!g || kind != EXTEXTQ_KIND) return 0;
    return with_field(g, [&](uint8_t* object) {
        TedHandle text = txt_object_editor(object);
        if (!text) return;
        // Cutting copies before it deletes, or the selection would be gone. Pasting skips the
        // copy, which would overwrite what is to be pasted.
        if (what != Clip::paste) ted_copy(text);
        if (what == Clip::copy) return;
        if (what == Clip::cut) ted_delete_selection(text);
        else ted_paste(text);
        ScrWindowDc dc;
        redraw(object, dc.get());
        // EntryText follows a cut or paste at once, as it does a typed character.
        copy_object_text(object);
    }) ? 1 : 0;
}

int32_t text_copy(int, Value*) { return clipboard(Clip::copy); }
int32_t text_cut(int, Value*) { return clipboard(Clip::cut); }
int32_t text_paste(int, Value*) { return clipboard(Clip::paste); }

const SysFuncProc FUNCTIONS[] = {
    {sysfn::TextCopy, {nullptr, text_copy, nullptr, nullptr}},
    {sysfn::TextCut, {nullptr, text_cut, nullptr, nullptr}},
    {sysfn::TextPaste, {nullptr, text_paste, nullptr, nullptr}},
};

} // namespace

void extextq_register() {
    txt_object_set_trailer(exobj_wrapper, EXOBJ_TRAILER_SIZE);
    exobj_register_class(EXOBJ_CLASS_TEXT_ENTRY, extextq_class_proc, EXTEXT_RECORD_SIZE);
    sv_register_procs(VARIABLES, static_cast<int>(std::size(VARIABLES)));
    ev_register_sysfuncs(FUNCTIONS, static_cast<int>(std::size(FUNCTIONS)));
}

win::RECT extextq_place_field(NodeId g) {
    RECT stored = DEFAULT_RECT;
    uint16_t length = 0;
    if (const uint8_t* p = nd_group_item_find(g, RECT_ITEM, &length); p && length >= 8)
        stored = EXITEM_RECT_LAYOUT.read(p);
    // The four settings fall back on the stored rectangle independently. Width and height are
    // used, not right and bottom, so changing x alone keeps the size: a stored 150 to 320 with x
    // set to 10 becomes 10 to 180.
    const int32_t x = exeval_get_int(g, X_SLOT, stored.left);
    const int32_t y = exeval_get_int(g, Y_SLOT, stored.top);
    const int32_t w = exeval_get_int(g, WIDTH_SLOT, stored.right - stored.left);
    const int32_t h = exeval_get_int(g, HEIGHT_SLOT, stored.bottom - stored.top);
    RECT r{x, y, std::max(x + w, x + 5), y + h};
    with_field(g, [&](uint8_t* object) {
        DisplayMessage m{};
        // The old area has to be marked for erasing before the rectangle changes, and the new one
        // for redrawing afterwards.
        dob_send(object, DOB_MSG_ADD_ERASE, &m);
        m.rect = r;
        dob_send(object, DOB_MSG_SET_RECT, &m);
        // Read back because move() may have enlarged the rectangle; the caller gets what the field
        // really covers.
        r = dob_bounds(object);
        dob_send(object, DOB_MSG_ADD_REDRAW, &m);
    });
    return r;
}

void extextq_create_field(NodeId g) {
    if (exobj_exists(g, EXTEXTQ_KIND)) {
        extextq_make_editable(g, false);
        return;
    }
    // No field exists yet, so this just works out the rectangle and moves nothing.
    RECT rect = extextq_place_field(g);
    bool styled = false;
    TedHandle text = make_editor(g, rect, &styled);
    if (!text) {
        trace(TraceChannel::engine, "interaction %u: no entry field", nd_number_of(g));
        return;
    }
    const int32_t height = styled ? styled_line_height(text) : DEFAULT_LINE_HEIGHT;
    // The same minimum size as in move(), which a new field has not been through. The default
    // rectangle grows from 168 to 172 at the bottom, and the editor, made with the smaller one, is
    // given its bounds again.
    rect.bottom = std::max(rect.bottom, rect.top + height + 2);
    rect.right = std::max(rect.right, rect.left + 5);
    ted_set_bounds(text, &rect);

    std::vector<uint8_t> record(EXTEXT_RECORD_SIZE, 0);
    put_le16(record.data(), static_cast<uint16_t>(record.size()));
    dob_set_bounds(record.data(), &rect);
    dob_set_stored_bounds(record.data(), &rect);
    put_le32(record.data() + DOB_CLASS_DATA_AT, g);
    put_le16(record.data() + DOB_CLASS_DATA_AT + 4, static_cast<uint16_t>(EXTEXTQ_KIND));
    put_le16(record.data() + EXTEXT_WORLD_AT, static_cast<uint16_t>(nd_world_of(g)));
    set_field(record.data(), kLineHeightAt, height);
    if (!exobj_create(record.data(), extextq_class_proc, g, EXTEXTQ_KIND, DOB_LAYER_SCREEN | DOB_LAYER_BACKGROUND,
                      EXOBJ_LAYER_TOP)) {
        // No object took the editor over, so it is still this function's to dispose of.
        ted_dispose(text);
        return;
    }
    // The editor can be attached only once the object exists, and before the field is made
    // editable, which selects text in it.
    with_field(g, [&](uint8_t* object) { txt_object_set_editor(object, text); });
    extextq_make_editable(g, false);
    extextq_show_marker(g, nd_property(g, SHOW_MARKER) != 0);
}

// The editable flag is set before the highlight is given, because the class proc's answer to
// DOB_MSG_INVERT activates the editor only in an editable field. Layer and highlight are changed
// after with_field has released the list.
int extextq_make_editable(NodeId g, bool keep_selection) {
    const bool found = with_field(g, [&](uint8_t* object) {
        set_editable(object, true);
        TedHandle text = txt_object_editor(object);
        if (text && !keep_selection) {
            ScrWindowDc dc;
            ted_select_range(text, dc.get(), 0, ted_get_length(text));
        }
    });
    if (!found) return 0;
    exobj_set_layer(g, EXTEXTQ_KIND, EXOBJ_LAYER_TOP, 2);
    exwind_set_highlight(g, EXTEXTQ_KIND);
    return 1;
}

void extextq_freeze(NodeId g) {
    with_field(g, [](uint8_t* object) { set_editable(object, false); });
    drop_highlight(g);
    exobj_set_layer(g, EXTEXTQ_KIND, 0, 2);
}

void extextq_pause(NodeId g, bool resume) {
    if (!resume) {
        with_field(g, [](uint8_t* object) { set_editable(object, false); });
        drop_highlight(g);
        return;
    }
    const KernelState* k = exk_state();
    // The selection is kept, so typing goes on where the pause cut in.
    if (k->state == EXK_WAIT && static_cast<NodeId>(k->current) == g) extextq_make_editable(g, true);
}

void extextq_show_marker(NodeId g, bool on) {
    with_field(g, [&](uint8_t* object) {
        // Nothing is redrawn when the marker is already in the wanted state.
        if ((field(object, kMarkerAt) != 0) == on) return;
        set_field(object, kMarkerAt, on ? 1 : 0);
        redraw_marker(object);
    });
}

// Replaces the whole text and puts the caret behind it. EntryText is not set here; typing,
// cutting, pasting or extextq_copy_to_entry_text does that.
void extextq_set_text(NodeId g, const char* chars) {
    with_field(g, [&](uint8_t* object) {
        TedHandle text = txt_object_editor(object);
        if (!text) return;
        ted_replace_range(text, chars, 0, ted_get_length(text));
        ScrWindowDc dc;
        const int16_t end = ted_get_length(text);
        ted_select_range(text, dc.get(), end, end);
        redraw(object, dc.get());
    });
}

// Answers 0 both without a field and for an empty one, but in the second case EntryText has still
// been set to the empty text.
int extextq_copy_to_entry_text(NodeId g) {
    std::string typed;
    if (!with_field(g, [&](uint8_t* object) { typed = text_of(txt_object_editor(object)); })) return 0;
    exvar_set_entry_text(g, typed.c_str());
    return typed.empty() ? 0 : 1;
}

int extextq_exists(NodeId g) { return exobj_exists(g, EXTEXTQ_KIND); }

namespace {

// The field starts from a preset entry when there is one.
void put_preset(NodeId g) {
    // An empty preset leaves the text in the field as it is.
    const std::string preset = exmisc_preset_entry();
    if (!preset.empty()) extextq_set_text(g, preset.c_str());
}

} // namespace

void extextq_follow_responses(NodeId g, int32_t message) {
    if (!has_text_response(g)) return;
    switch (message) {
    case EXANS_PRESENT:
        extextq_create_field(g);
        put_preset(g);
        break;
    case EXANS_END: {
        // The text is saved to EntryText first, since the field may be erased next. An empty field
        // is erased whatever the setting says.
        const int typed = extextq_copy_to_entry_text(g);
        if (!typed || nd_property(g, ERASE_ON_LEAVE)) {
            exobj_erase(g, EXTEXTQ_KIND);
            break;
        }
        extextq_freeze(g);
        extextq_show_marker(g, false);
        // Kept on screen, it is erased later like a display shown now.
        with_field(g, [](uint8_t* object) {
            exobj_set_serial(object, exseq_next_number());
            exobj_set_serial_valid(object, 1);
        });
        break;
    }
    // Judged, the field takes no more typing; it keeps the highlight, so that the matched
    // response's calculations can copy, cut and paste in it.
    case EXANS_STOP:
        with_field(g, [](uint8_t* object) { set_editable(object, false); });
        break;
    case EXANS_PRESENT_AGAIN:
    case EXANS_RETURNED:
        // A field left on screen was frozen and lost its marker, so it is placed by the current
        // settings again, made editable and given the marker back.
        if (!extextq_exists(g)) {
            extextq_create_field(g);
        } else {
            extextq_place_field(g);
            extextq_make_editable(g, false);
            extextq_show_marker(g, nd_property(g, SHOW_MARKER) != 0);
        }
        // A return applies the preset regardless; presenting again does so only while
        // exmisc_entry_preset() answers zero.
        if (message == EXANS_RETURNED || !exmisc_entry_preset()) put_preset(g);
        break;
    default: break;
    }
}

int extextq_run_pending_judging() {
    const NodeId g = pending;
    // Cleared before judging, so that a request made while the judging runs is kept for the next
    // call and the same one is not run twice.
    pending = 0;
    if (!g) return 0;
    exjdg_judge_entry(g);
    return 1;
}

int32_t extextq_class_proc(uint8_t* object, int16_t message, DisplayMessage* block) {
    switch (message) {
    case DOB_MSG_DRAW: return draw(object, block);
    case DOB_MSG_HIT: return hit(object, block);
    case DOB_MSG_MOUSE_MOVE: {
        TedHandle text = txt_object_editor(object);
        if (text && field(object, kEditableAt)) ted_mouse_drag(text, block->dc, block->point.x, block->point.y);
        return 0;
    }
    // The press carries the double-click flag: the second press of a double click selects
    // the word under the pointer.
    case DOB_MSG_MOUSE_DOWN: return press(object, block, block->code != 0);
    case DOB_MSG_DOUBLE_CLICK: return press(object, block, true);
    case DOB_MSG_SET_RECT: return move(object, block);
    case DOB_MSG_ERASE:
        caret_hide();
        return extext_base_proc(object, message, block);
    case DOB_MSG_INVERT: {
        TedHandle text = txt_object_editor(object);
        // Activation needs both a nonzero code and an editable field; in the other cases the
        // editor is deactivated.
        if (text) ted_activate(text, block->dc, block->code && field(object, kEditableAt) ? 1 : 0);
        return 0;
    }
    case DOB_MSG_KEY_DOWN: return on_key_down(object, block);
    case DOB_MSG_CHAR: return on_character(object, block);
    case DOB_MSG_SAVE:
        // The selection goes into the record before the base proc handles the save, so that it is
        // part of what is saved.
        if (TedHandle text = txt_object_editor(object)) {
            int16_t start = 0, end = 0;
            ted_get_selection(text, &start, &end);
            put_le16(object + kSavedStartAt, static_cast<uint16_t>(start));
            put_le16(object + kSavedEndAt, static_cast<uint16_t>(end));
            put_le16(object + kSelectionSavedAt, 1);
        }
        return extext_base_proc(object, message, block);
    case DOB_MSG_RESTORE: {
        // The base proc goes first; the editor and the text length used below are asked for after
        // it has restored the object.
        const int32_t answer = extext_base_proc(object, message, block);
        txt_object_set_grows(object, 0);
        // An editable field is the one typed into: it comes back as the user left it, its
        // text selected when it was, so that typing replaces it; else the caret after the
        // text (a field saved without its selection), where typing goes on.
        if (TedHandle text = txt_object_editor(object); text && field(object, kEditableAt)) {
            ScrWindowDc dc;
            const int16_t length = ted_get_length(text);
            int16_t start = length, end = length;
            if (get_le16(object + kSelectionSavedAt) == 1) {
                // Both ends are held within the restored text: a saved selection of 3 to 9 in a
                // text of 5 characters becomes 3 to 5.
                start = std::clamp<int16_t>(static_cast<int16_t>(get_le16(object + kSavedStartAt)), 0, length);
                end = std::clamp<int16_t>(static_cast<int16_t>(get_le16(object + kSavedEndAt)), 0, length);
            }
            ted_select_range(text, dc.get(), start, end);
            ted_activate(text, dc.get(), 1);
        }
        return answer;
    }
    default: return extext_base_proc(object, message, block);
    }
}
