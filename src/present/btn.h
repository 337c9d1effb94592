// The button model: definitions of how a button looks in each of its eight states (its
// graphic drawn by code, a frame of a bitmap strip or a frame of the piece's own
// graphics; where its label goes, in which text style; which sound each state plays),
// how definitions are found, how a button's parts are laid out, how the mouse moves it
// between states and where it is hit. Thirty-nine definitions are built into the program;
// a piece adds its own as the blocks of its button group (world header word 31), block n
// holding button n (n at least 39). Drawing is in btn_draw.h.
#pragma once

#include "base/layout.h"
#include "base/mem.h"
#include "platform/win.h"
#include "present/font.h"
#include "present/rect.h"

#include <cstdint>

constexpr int BTN_SLOT_COUNT = 39;
constexpr int BTN_STATE_COUNT = 8;
// The stored forms: a record's head of 10 bytes and 8 states of 18 (BTN_HEAD_LAYOUT,
// BTN_STATE_LAYOUT).
constexpr uint32_t BTN_HEAD_BYTES = 10;
constexpr uint32_t BTN_STATE_BYTES = 18;
constexpr uint32_t BTN_RECORD_BYTES = BTN_HEAD_BYTES + BTN_STATE_COUNT * BTN_STATE_BYTES;
static_assert(BTN_RECORD_BYTES == 154);
// The world header word naming the button group, and the group's version block.
constexpr int BTN_HEADER_WORD = 31;
constexpr uint16_t BTN_VERSION_BLOCK = 1;
constexpr int BTN_CURRENT_VERSION = 4;
// The message shown when a piece's button data is older than the player reads.
constexpr int BTN_OLD_VERSION_MESSAGE = 122;
// Labels without a text style are measured and drawn in this stock font.
constexpr int BTN_LABEL_STOCK_FONT = 13;
// Item of the piece node's group naming its default button (BTN_DEFAULT_LAYOUT).
constexpr uint16_t BTN_DEFAULT_ITEM = 59;
struct BtnDefault {
    int16_t number;
    int16_t world;  // 0: the piece's own
};
constexpr uint32_t BTN_DEFAULT_BYTES = 4;
inline constexpr auto BTN_DEFAULT_LAYOUT = layout::table<BtnDefault, BTN_DEFAULT_BYTES>(
    layout::s16("number", 0, &BtnDefault::number), layout::s16("world", 2, &BtnDefault::world));

// Record flags.
constexpr uint8_t BTN_CUSTOM = 0x01;        // graphics from a display list of the piece
constexpr uint8_t BTN_NATIVE = 0x02;        // drawn by code
constexpr uint8_t BTN_STRIP = 0x04;         // frames of a bitmap strip
constexpr uint8_t BTN_LABEL_MOVES = 0x08;   // the label moves one pixel right and down while pressed
constexpr uint8_t BTN_AUTO_CHECK = 0x10;    // a click toggles the checked state
constexpr uint8_t BTN_LABEL_BESIDE = 0x20;  // the label beside the graphic, not over it
constexpr uint8_t BTN_SHAPED = 0x40;        // hit on the graphic's shape; strips drawn in mode 0
constexpr uint8_t BTN_NOT_OPAQUE = 0x80;    // a change of look erases what lies beneath

// State flags.
constexpr uint8_t BTN_SAME_GRAPHIC = 0x01;
constexpr uint8_t BTN_OWN_GRAPHIC = 0x02;
constexpr uint8_t BTN_SAME_SOUND = 0x04;
constexpr uint8_t BTN_OWN_SOUND = 0x08;
constexpr uint8_t BTN_SAME_LABEL = 0x10;
constexpr uint8_t BTN_OWN_LABEL = 0x20;

// The parts of a state.
constexpr int BTN_PART_GRAPHIC = 0;
constexpr int BTN_PART_LABEL = 1;
constexpr int BTN_PART_SOUND = 2;

// States.
enum : int {
    BTN_UP, BTN_OVER, BTN_DOWN, BTN_DISABLED,
    BTN_UP_CHECKED, BTN_OVER_CHECKED, BTN_DOWN_CHECKED, BTN_DISABLED_CHECKED,
};

// Native kinds.
enum : uint16_t {
    BTN_KIND_WINDOWS = 1, BTN_KIND_MAC = 2, BTN_KIND_WIN95 = 3, BTN_KIND_WIN95_CHECK = 4, BTN_KIND_WIN95_RADIO = 5,
};

// Label alignments.
constexpr uint8_t BTN_ALIGN_CENTRE = 0;
constexpr uint8_t BTN_ALIGN_LEFT = 1;
constexpr uint8_t BTN_ALIGN_RIGHT = 2;

// Draw and layout flags.
constexpr int BTN_FOLLOW_LINKS = 0x01;
constexpr int BTN_AUTO_PLACE = 0x02;
constexpr int BTN_NO_GRAPHIC = 0x04;
constexpr int BTN_DEFAULT = 0x10;
constexpr int BTN_AUTO_PLACE_AT = 0x40;  // automatic placement without the origin offset

// Tracking flags.
constexpr int BTN_TRACK_OVER_LOOK = 0x01;
constexpr int BTN_TRACK_MOUSE_DOWN = 0x02;
constexpr int BTN_TRACK_CHECKED = 0x04;
constexpr int BTN_TRACK_INSIDE = 0x08;  // answered: the point is inside
constexpr int BTN_TRACK_SOUNDS = 0x10;  // a changed state plays its sound

struct ButtonState {
    uint8_t flags;
    uint8_t graphic;        // frame of the strip or graphics, or native drawing index
    uint8_t align;          // BTN_ALIGN_...
    uint8_t spare;
    win::RECT label;        // relative to the button; left = right centres the label on the graphic
    win::POINT position;    // of the graphic, relative to the button
    int16_t style;          // text style; 0: stock font 13
};

struct ButtonRecord {
    uint8_t flags;
    uint8_t authoring;      // kept, not used by the player
    int16_t width, height;  // of the graphic (one frame)
    uint16_t graphic;       // native kind, strip bitmap id or display-list record number
    uint16_t sound_group;   // record of the state sounds, 0 for none
    ButtonState states[BTN_STATE_COUNT];
};

inline constexpr auto BTN_STATE_LAYOUT = layout::table<ButtonState, BTN_STATE_BYTES>(
    layout::u8("flags", 0, &ButtonState::flags), layout::u8("graphic", 1, &ButtonState::graphic),
    layout::u8("align", 2, &ButtonState::align), layout::u8("spare", 3, &ButtonState::spare),
    layout::nested("label", 4, &ButtonState::label, RECT16_LAYOUT),
    layout::nested("position", 12, &ButtonState::position, POINT16_LAYOUT),
    layout::s16("style", 16, &ButtonState::style));
// The head of a record; its states follow.
inline constexpr auto BTN_HEAD_LAYOUT = layout::table<ButtonRecord, BTN_HEAD_BYTES>(
    layout::u8("flags", 0, &ButtonRecord::flags), layout::u8("authoring", 1, &ButtonRecord::authoring),
    layout::s16("width", 2, &ButtonRecord::width), layout::s16("height", 4, &ButtonRecord::height),
    layout::u16("graphic", 6, &ButtonRecord::graphic), layout::u16("sound_group", 8, &ButtonRecord::sound_group));

// World in the high 16 bits (0: the running piece's), button number in the low 16.
inline uint32_t btn_make_id(int world, int number) {
    return (static_cast<uint32_t>(world) << 16) | static_cast<uint16_t>(number);
}
inline int btn_world_of(uint32_t id) { return static_cast<int>(id >> 16); }
inline int btn_number_of(uint32_t id) { return static_cast<int>(id & 0xFFFF); }

// The built-in table with the bitmap buttons (slots 14-22) defined, and the button set's
// world step registered; freed at shut-down.
int btn_init();
void btn_term();
// For the running piece's world: slots 0-8, the standard buttons; unless quiet, first
// btn_check_version.
void btn_define_standard_set(int world, int quiet);
// The version of the world's button data: the first 16 bits of its 4-byte block 1, 1 for
// a 2-byte block; a world without the block, or without a button group, is current.
int btn_data_version(int world);
// Shows message 122 when the world's button data is older than version 4.
void btn_check_version(int world);

// Reads a stored record; false when its size or contents are not those of a record: a
// graphic kind the flags do not name, a native kind outside 1-5, an alignment outside
// 0-2, a negative size or style, a graphic index beyond 7 (native) or beyond what the
// frame positions can reach.
bool btn_decode(const uint8_t* bytes, uint32_t size, ButtonRecord* out);

// Built-in, or a block of the world's button group.
int btn_exists(uint32_t id);
// The slot, or the button group's block loaded into the world's loaded group (where it
// stays until the world closes); null for a missing or bad block.
ButtonRecord* btn_lock(uint32_t id);
// A changed group record stays changed in the loaded group only: the piece is never
// written.
void btn_unlock(uint32_t id, ButtonRecord* record, int changed);
// The piece's default button; one that does not name an existing button becomes 6 on
// the new shell (0 otherwise), remembered for the world while it stays open.
void btn_get_default_button(int world, int16_t* number, int16_t* world_out);

// The state whose graphic, label or sound stands for state s, following "same as".
int btn_effective_state(const ButtonRecord* record, int state, int part);
int btn_state_has(const ButtonRecord* record, int state, int part);
int btn_state_is_linked(const ButtonRecord* record, int state, int part);
void btn_set_state_has(ButtonRecord* record, int state, int part, int on);

struct ButtonStateInfo {
    int16_t style;
    bool label, graphic, sound;
    win::RECT label_rect;
    int align;
    win::POINT position;
};
// A state's parts; with follow, of the states its links resolve to.
void btn_state_info(const ButtonRecord* record, int state, int follow, ButtonStateInfo* out);
// Minus the smallest x and y among own graphic positions and own label rects' top-left.
win::POINT btn_origin_offset(const ButtonRecord* record);

// The font a label of the style is measured and drawn in: the style's font in the world's
// table (world 0: the running piece's), stock font 13 without a style. The caller
// releases it (font_release).
void btn_label_font(int world, int style, StockFont* out);
// Width of the label in the style's font; height ascent - external leading - descent.
win::SIZE btn_label_extent(win::HDC dc, int world, int style, const char* label);

struct ButtonLayout {
    win::RECT button;       // the rect the button takes
    win::RECT graphic;
    win::RECT label_area;
    win::RECT label_text;   // the label's baseline lies on its bottom
    int16_t style;
    bool has_label;
};
// Lays out a state of the record (links followed) in the given rect.
void btn_layout(win::HDC dc, int world, const ButtonRecord* record, const char* label, int state,
                const win::RECT* given, int flags, ButtonLayout* out);
// The union of the graphic and label rects over the eight states; the given rect when
// the button cannot be had.
win::RECT btn_get_bounds(uint32_t id, const char* label, const win::RECT* given, int flags);

// Frame k of strips and custom graphics: {0, k (height + 1), width, k (height + 1) + height}.
win::RECT btn_frame_rect(const ButtonRecord* record, int k);
// The frame of the state's graphic and the origin offset; 0 without a graphic.
int btn_get_state_graphic_rect(uint32_t id, int state, int flags, win::RECT* frame, win::POINT* origin);

// 1 when the point is on the button laid out in the rect: anywhere inside it for
// built-in buttons, buttons without custom graphics and buttons that cannot be had.
int btn_hit_test(uint32_t id, int state, const win::RECT* rect, win::POINT point);
// The same for a record of the world.
int btn_hit_test_record(int world, const ButtonRecord* record, int state, const win::RECT* rect, win::POINT point);
// Moves the state by the tracking flags and where the point is; 1 when it changed (with
// BTN_TRACK_SOUNDS the new state's sound plays).
int btn_track_mouse(uint32_t id, int* state, int* tracking, win::POINT point, const win::RECT* rect);
int btn_state_update(int* state, int new_state);

// State sounds: block (state + 1) of the button's sound group, for the state that stands
// for the state's sound, when that one has a sound of its own. The block is a sound-data
// header (48 bytes and its extra format bytes) followed by the sample bytes; a copy is
// handed to the player that the Sound icons install (without one nothing plays), which
// takes it over.
using BtnSoundPlayer = void (*)(MemHandle sound);
void btn_set_sound_player(BtnSoundPlayer player);
void btn_play_state_sound(uint32_t id, int state);

int btn_is_native(const ButtonRecord* record);
int btn_has_custom_graphics(const ButtonRecord* record);
int btn_is_auto_check(const ButtonRecord* record);
int btn_is_mac_push(const ButtonRecord* record);
int btn_is_native_check_or_radio(const ButtonRecord* record);
int btn_has_flag_80(const ButtonRecord* record);
