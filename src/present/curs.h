// Cursors of the piece: the seven standard cursors and the custom cursors of each open
// world, the cursor on screen, the cursor the piece has chosen (shown again after
// temporary cursors such as the wait cursor) and the show count of ShowCursor.
#pragma once

#include "base/layout.h"
#include "store/nd.h"

#include <cstdint>

// A cursor: standard {0, number}, custom {1, world << 16 | index}.
struct CursDescriptor {
    int32_t custom = 0;
    int32_t id = 0;
};

// Cursor numbers as pieces store them: 0-6 standard, above 50 custom (number - 50 is the
// index in the world's table), 7-50 the arrow.
constexpr int32_t CURS_STANDARD_COUNT = 7;
constexpr int32_t CURS_CUSTOM_BASE = 50;
constexpr int32_t CURS_ARROW = 0;
constexpr int32_t CURS_IBEAM = 1;
constexpr int32_t CURS_CROSS_HAIR = 2;
constexpr int32_t CURS_THICK_CROSS = 3;
constexpr int32_t CURS_BLANK = 4;
constexpr int32_t CURS_WAIT = 5;
constexpr int32_t CURS_HAND = 6;

// The program's cursor resources of the standard cursors that are not the system's.
constexpr int CURS_RESOURCE_BLANK = 120;
constexpr int CURS_RESOURCE_HAND = 121;
constexpr int CURS_RESOURCE_THICK_CROSS = 122;
constexpr int CURS_RESOURCE_CROSS_HAIR = 123;

// The cursors of one world are 1-32 pixels on a side.
constexpr int32_t CURS_CUSTOM_MAX_SIDE = 32;

// The head of a block of a world's cursor record: the hot spot and the size, then a word
// no reader needs; the AND and the XOR plane follow, rows of width / 8 bytes.
struct CursHead {
    int32_t x, y, width, height;
};
constexpr uint32_t CURS_HEAD_SIZE = 10;
inline constexpr auto CURS_HEAD_LAYOUT = layout::table<CursHead, CURS_HEAD_SIZE>(
    layout::s16("x", 0, &CursHead::x), layout::s16("y", 2, &CursHead::y), layout::s16("width", 4, &CursHead::width),
    layout::s16("height", 6, &CursHead::height));

// Makes the state and loads the standard cursors: 1, or 0 when it cannot be made. Also
// registers SetCursor and ShowCursor with the expression language.
int curs_init();
void curs_term();

int32_t curs_encode_number(int32_t custom, int32_t id);
CursDescriptor curs_decode_number(int world, int32_t number);
bool curs_equal(CursDescriptor a, CursDescriptor b);

// n in 0-6 shows that standard cursor (nothing when it failed to load); any other n the
// program's cursor resource n, else the system cursor n. Answers the previous cursor as a
// number.
int32_t curs_set_standard(int32_t n);
// Shows the custom cursor (the arrow when its world has none at its index); answers the
// previous cursor.
CursDescriptor curs_set_custom(CursDescriptor cursor);
CursDescriptor curs_get_current();
CursDescriptor curs_set_piece_cursor(CursDescriptor cursor);
CursDescriptor curs_get_piece_cursor();
// The piece's cursor, or none while the show count is below 0.
void curs_show_piece_cursor();
// The show count: below 0 the cursor is hidden.
int32_t curs_show_count();

// The world steps of custom cursors: a cursor for every valid block of the world's cursor
// record (header word 12); freeing shows the arrow while a piece is open.
int32_t curs_load_world(int world);
void curs_free_world(int world);

// The cursor of a hot spot, button or hot object response (its stored number, in the
// icon's own world); the arrow for any other icon.
CursDescriptor curs_get_icon_cursor(NodeId icon);

// The system functions: SetCursor(number) and ShowCursor(show).
int32_t curs_set_cursor_function(int32_t number);
int32_t curs_show_cursor_function(int32_t show);
