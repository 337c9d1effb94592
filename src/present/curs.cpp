// Cursors: the standard and custom cursors, the cursor on screen, the piece's cursor and
// the show count.
#include "present/curs.h"

#include "expr/ev_sysfunc.h"
#include "platform/win.h"
#include "present/resed.h"

#include <array>
#include <new>
#include <vector>

namespace {

// Decides which cursor is on screen from three things: the cursor last set, the cursor the piece
// asked for, and a show count that hides the cursor while it is negative. One state object, made
// by curs_init and deleted by curs_term, holds all of this together with the cursor handles; the
// public functions that use it do nothing or answer a default while it is missing. Custom cursors
// are read when a world is loaded and destroyed when it is freed. Their descriptors carry the
// world in the upper 16 bits of the id and the index in the lower 16.
struct CursorState {
    CursDescriptor current;
    CursDescriptor piece;
    int16_t show_count = 0;
    // The standard cursors by number; none for one that failed to load.
    std::array<win::HCURSOR, CURS_STANDARD_COUNT> standard{};
    // The custom cursors of each world by index (none where a block was missing or bad),
    // and whether the world's table was made.
    std::array<std::vector<win::HCURSOR>, ND_WORLD_COUNT> custom;
    std::array<bool, ND_WORLD_COUNT> has_table{};
    // A cursor resource shown by number (such as a wait-cursor frame): destroyed when
    // another cursor takes its place.
    win::HCURSOR loaded = nullptr;
};

CursorState* state = nullptr;

// Negative table values are system cursor ids, stored negated; the others are resources of this
// program. n indexes the table unchecked, so it must be a standard number.
win::HCURSOR load_standard(int32_t n) {
    static constexpr int from[CURS_STANDARD_COUNT] = {
        -win::IDC_ARROW, -win::IDC_IBEAM, CURS_RESOURCE_CROSS_HAIR, CURS_RESOURCE_THICK_CROSS,
        CURS_RESOURCE_BLANK, -win::IDC_WAIT, CURS_RESOURCE_HAND};
    const int id = from[n];
    if (id < 0) return win::LoadCursorA(nullptr, win::MAKEINTRESOURCEA(-id));
    return win::LoadCursorA(win::GetModuleHandleA(nullptr), win::MAKEINTRESOURCEA(id));
}

// Shows the cursor; a cursor loaded by number is destroyed once it is off the screen.
void show(win::HCURSOR cursor, win::HCURSOR loaded) {
    win::SetCursor(cursor);
    // Loading the same resource again gives the same shared handle, so a cursor shown twice
    // running must not be destroyed here.
    if (state->loaded && state->loaded != loaded) win::DestroyCursor(state->loaded);
    state->loaded = loaded;
}

// A block of the cursor record (CURS_HEAD_LAYOUT, then the planes). Bad sizes and short
// blocks are passed over; the planes are handed on in rows of 16-bit stride.
win::HCURSOR cursor_from_block(const uint8_t* data, uint32_t length) {
    if (length < CURS_HEAD_SIZE) return nullptr;
    const CursHead head = CURS_HEAD_LAYOUT.read(data);
    const int32_t x = head.x, y = head.y, width = head.width, height = head.height;
    if (width < 1 || width > CURS_CUSTOM_MAX_SIDE || height < 1 || height > CURS_CUSTOM_MAX_SIDE || width % 8)
        return nullptr;
    const uint32_t row = static_cast<uint32_t>(width / 8);
    const uint32_t plane = row * static_cast<uint32_t>(height);
    // Both planes must be present in full, the AND plane first and the XOR plane straight after
    // it.
    if (length < CURS_HEAD_SIZE + 2 * plane) return nullptr;
    // Rows are padded to 16 bits: a width of 24 has 3 bytes in the record and 4 here. The padding
    // keeps AND bits set and XOR bits clear, which is transparent.
    const uint32_t stride = static_cast<uint32_t>((width + 15) / 16 * 2);
    std::vector<uint8_t> and_plane(stride * height, 0xFF), xor_plane(stride * height, 0);
    for (int32_t r = 0; r < height; ++r)
        for (uint32_t b = 0; b < row; ++b) {
            and_plane[r * stride + b] = data[CURS_HEAD_SIZE + r * row + b];
            xor_plane[r * stride + b] = data[CURS_HEAD_SIZE + plane + r * row + b];
        }
    return win::CreateCursor(win::GetModuleHandleA(nullptr), x, y, width, height, and_plane.data(),
                             xor_plane.data());
}

struct LoadWorld {
    std::vector<win::HCURSOR>* table;
};

// The tag is the cursor's index. Tag 5 on an empty table makes six slots, the first five null. A
// bad block leaves its slot as it was and still answers 1; a repeated tag replaces the earlier
// cursor, which is destroyed.
int load_block(uint16_t tag, const uint8_t* data, uint32_t length, void* user) {
    auto* load = static_cast<LoadWorld*>(user);
    win::HCURSOR cursor = cursor_from_block(data, length);
    if (!cursor) return 1;
    std::vector<win::HCURSOR>& table = *load->table;
    if (table.size() <= tag) table.resize(tag + 1u, nullptr);
    if (table[tag]) win::DestroyCursor(table[tag]);
    table[tag] = cursor;
    return 1;
}

// Null for a world out of range, an index past the table or an empty slot; curs_set_custom then
// shows the arrow.
win::HCURSOR custom_cursor(CursDescriptor cursor) {
    const int world = cursor.id >> 16;
    const uint32_t index = static_cast<uint32_t>(cursor.id & 0xFFFF);
    if (world <= 0 || world >= ND_WORLD_COUNT) return nullptr;
    const std::vector<win::HCURSOR>& table = state->custom[world];
    return index < table.size() ? table[index] : nullptr;
}

// The show count moves one step at a time: a step up that reaches 0 shows the piece's
// cursor, a step down below 0 hides it.
void step_up() {
    win::ShowCursor(win::TRUE);
    // The count is changed before the call, because curs_show_piece_cursor reads it and would hide
    // the cursor at -1.
    if (++state->show_count == 0) curs_show_piece_cursor();
}
void step_down() {
    win::ShowCursor(win::FALSE);
    if (--state->show_count < 0) win::SetCursor(nullptr);
}

// A call without an argument counts as number 0, the arrow.
int32_t set_cursor_call(int count, Value* args) {
    return curs_set_cursor_function(count > 0 ? args[0].u.integer : 0);
}
int32_t show_cursor_call(int count, Value* args) {
    return curs_show_cursor_function(count > 0 ? args[0].u.integer : 0);
}

constexpr int16_t SF_SET_CURSOR = sysfn::SetCursor;
constexpr int16_t SF_SHOW_CURSOR = sysfn::ShowCursor;

} // namespace

int curs_init() {
    curs_term();
    state = new (std::nothrow) CursorState;
    if (!state) return 0;
    for (int32_t n = 0; n < CURS_STANDARD_COUNT; ++n) state->standard[n] = load_standard(n);
    static const SysFuncProc rows[] = {
        {SF_SET_CURSOR, {nullptr, set_cursor_call, nullptr, nullptr}},
        {SF_SHOW_CURSOR, {nullptr, show_cursor_call, nullptr, nullptr}},
    };
    ev_register_sysfuncs(rows, static_cast<int>(std::size(rows)));
    nd_set_world_step(ND_STEP_CUSTOM_CURSORS, curs_load_world, curs_free_world);
    return 1;
}

void curs_term() {
    if (!state) return;
    // Starts at world 1, since curs_load_world refuses world 0 and its table stays empty.
    for (int w = 1; w < ND_WORLD_COUNT; ++w)
        for (win::HCURSOR c : state->custom[w])
            if (c) win::DestroyCursor(c);
    if (state->loaded) win::DestroyCursor(state->loaded);
    for (win::HCURSOR c : state->standard)
        if (c) win::DestroyCursor(c);
    delete state;
    state = nullptr;
}

int32_t curs_encode_number(int32_t custom, int32_t id) { return custom ? id + CURS_CUSTOM_BASE : id; }

// With number CURS_CUSTOM_BASE + 3 in world 2, the id is 2 << 16 | 3, or 131075. The mask also
// drops world bits that curs_encode_number left in a number, so the world always comes from the
// argument. CURS_CUSTOM_BASE itself, like other unknown numbers, gives the arrow.
CursDescriptor curs_decode_number(int world, int32_t number) {
    if (number > CURS_CUSTOM_BASE) return {1, world << 16 | ((number - CURS_CUSTOM_BASE) & 0xFFFF)};
    if (number >= 0 && number < CURS_STANDARD_COUNT) return {0, number};
    return {0, CURS_ARROW};
}

bool curs_equal(CursDescriptor a, CursDescriptor b) { return a.custom == b.custom && a.id == b.id; }

int32_t curs_set_standard(int32_t n) {
    if (!state) return CURS_ARROW;
    const CursDescriptor before = state->current;
    if (n >= 0 && n < CURS_STANDARD_COUNT) {
        // A standard cursor that failed to load changes nothing: the screen and the current cursor
        // stay as they are.
        if (!state->standard[n]) return curs_encode_number(before.custom, before.id);
        show(state->standard[n], nullptr);
    } else {
        // Numbers outside the standard range are resource ids, looked up in this program first and
        // then in the system. Only the program's own is handed to show as loaded, to be destroyed
        // later.
        win::HCURSOR loaded = win::LoadCursorA(win::GetModuleHandleA(nullptr), win::MAKEINTRESOURCEA(n));
        if (loaded) {
            show(loaded, loaded);
        } else if (win::HCURSOR system = win::LoadCursorA(nullptr, win::MAKEINTRESOURCEA(n))) {
            show(system, nullptr);
        }
    }
    state->current = {0, n};
    return curs_encode_number(before.custom, before.id);
}

CursDescriptor curs_set_custom(CursDescriptor cursor) {
    if (!state) return {};
    const CursDescriptor before = state->current;
    win::HCURSOR c = custom_cursor(cursor);
    show(c ? c : state->standard[CURS_ARROW], nullptr);
    // Records the cursor asked for, even when the arrow stands in for it, so that comparisons with
    // the piece's cursor still match.
    state->current = cursor;
    return before;
}

CursDescriptor curs_get_current() { return state ? state->current : CursDescriptor{}; }

CursDescriptor curs_set_piece_cursor(CursDescriptor cursor) {
    if (!state) return {};
    const CursDescriptor before = state->piece;
    state->piece = cursor;
    return before;
}

CursDescriptor curs_get_piece_cursor() { return state ? state->piece : CursDescriptor{}; }

// While hidden, only the screen is cleared; the current cursor keeps its value.
void curs_show_piece_cursor() {
    if (!state) return;
    if (state->show_count < 0) {
        win::SetCursor(nullptr);
    } else if (state->piece.custom) {
        curs_set_custom(state->piece);
    } else {
        curs_set_standard(state->piece.id);
    }
}

int32_t curs_show_count() { return state ? state->show_count : 0; }

int32_t curs_load_world(int world) {
    if (!state || world <= 0 || world >= ND_WORLD_COUNT) return 0;
    // Set even when the world has no cursor record, so that curs_free_world does its work for each
    // world loaded.
    state->has_table[world] = true;
    const uint16_t record = nd_header_word(world, NDH_CUSTOM_CURSORS);
    if (record == 0) return 0;
    LoadWorld load{&state->custom[world]};
    rgroup_enum(rm_id(world, record), load_block, &load);
    return 0;
}

void curs_free_world(int world) {
    if (!state || world <= 0 || world >= ND_WORLD_COUNT || !state->has_table[world]) return;
    const bool shown_here = state->current.custom && state->current.id >> 16 == world;
    // The arrow is put up before the handles are destroyed, because a cursor must not be destroyed
    // while it is in use.
    if (nd_running_world() != 0 || shown_here) curs_set_standard(CURS_ARROW);
    for (win::HCURSOR c : state->custom[world])
        if (c) win::DestroyCursor(c);
    state->custom[world].clear();
    state->has_table[world] = false;
}

CursDescriptor curs_get_icon_cursor(NodeId icon) {
    const int kind = nd_parent_is_interaction(icon) ? nd_layout_kind(icon) : 0;
    if (kind != 3 && kind != 7 && kind != 11) return {0, CURS_ARROW};
    // The number is decoded in the icon's own world, which need not be the running one.
    return curs_decode_number(nd_world_of(icon), nd_property(icon, nd_selector(3, 9, 0, 2)));
}

int32_t curs_set_cursor_function(int32_t number) {
    if (!state) return 0;
    const CursDescriptor before = curs_set_piece_cursor(curs_decode_number(nd_running_world(), number));
    // The screen follows only if it was showing the piece's old cursor. With the wait cursor (5)
    // up and the arrow (0) as the piece's, setting 6 is remembered but the wait cursor stays.
    if (curs_equal(state->current, before) && state->show_count >= 0) curs_show_piece_cursor();
    return 0;
}

// Brings the count to exactly 0 or -1, whatever it was, so repeated calls do not pile up. Hiding
// from 2 takes three steps down; showing from -3 takes three steps up, the last of which shows the
// piece's cursor. Single steps keep the Windows display count moving along with this one.
int32_t curs_show_cursor_function(int32_t show) {
    if (!state) return 0;
    if (show) {
        while (state->show_count > 0) step_down();
        while (state->show_count < 0) step_up();
    } else {
        while (state->show_count < -1) step_up();
        while (state->show_count >= 0) step_down();
    }
    return 0;
}
