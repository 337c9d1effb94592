// Palettes of the presentation: the piece's palette fitted to the device around the
// system's static colours, installed as the current palette and selected into every
// drawing DC; the static colours taken and given back as the application is activated
// and deactivated; the palette checksum that display lists compare; snapshots of the
// palette for saved presentation state; the presentation background and transparent
// colours.
//
// A palette block (MemHandle) holds a LOGPALETTE in its stored form: the head of
// PAL_HEAD_LAYOUT (version 0x300, count), then count entries of four bytes (red, green,
// blue, flags).
#pragma once

#include "base/layout.h"
#include "base/mem.h"
#include "platform/win.h"

#include <cstdint>

constexpr uint16_t PAL_VERSION = 0x300;

// The head of a stored LOGPALETTE; its entries follow.
struct PalHead {
    uint16_t version;
    uint16_t count;
};
constexpr uint32_t PAL_HEAD_SIZE = 4;
inline constexpr auto PAL_HEAD_LAYOUT = layout::table<PalHead, PAL_HEAD_SIZE>(
    layout::u16("version", 0, &PalHead::version), layout::u16("count", 2, &PalHead::count));

// The head of a saved palette snapshot (pal_save_state): a format word that is 0, whether
// the static colours are kept, and the palette's head, its entries following.
struct PalSnapshotHead {
    uint16_t format;
    uint32_t keep_static;
    PalHead palette;
};
constexpr uint32_t PAL_SNAPSHOT_HEAD_SIZE = 10;
constexpr uint32_t PAL_SNAPSHOT_PALETTE_AT = 6;
inline constexpr auto PAL_SNAPSHOT_HEAD_LAYOUT = layout::table<PalSnapshotHead, PAL_SNAPSHOT_HEAD_SIZE>(
    layout::u16("format", 0, &PalSnapshotHead::format),
    layout::u32("keep_static", 2, &PalSnapshotHead::keep_static),
    layout::nested("palette", PAL_SNAPSHOT_PALETTE_AT, &PalSnapshotHead::palette, PAL_HEAD_LAYOUT));
constexpr int32_t PAL_RESOURCE_TYPE = 264;
constexpr int32_t PAL_RESOURCE_256 = 256;
constexpr int32_t PAL_RESOURCE_16 = 16;
// The LOGPALETTE of a palette resource (a RIFF "PAL " file) starts at this byte.
constexpr uint32_t PAL_RIFF_DATA_AT = 20;
// Bit i set: system colour i is white while the static colours are taken, else black.
constexpr uint32_t PAL_TAKEN_WHITE_COLORS = 0x10DA3B;
constexpr int PAL_SYSTEM_COLOR_COUNT = 21;

// What the open piece says about colours; set when a piece opens, cleared when it closes.
struct PalPiece {
    bool system_window_color;     // the background is the system window colour
    bool has_background;          // colour item 26
    win::COLORREF background;
    bool has_transparent;         // colour item 31
    win::COLORREF transparent;
    bool whole_palette;           // the piece takes the static colours too
    const uint8_t* palette;       // item 36: a LOGPALETTE in its stored form, or none
    uint32_t palette_length;
};
// Copies the facts (the palette bytes too); none: no piece is open.
void pal_set_piece(const PalPiece* piece);

// Where a piece keeps them: items of node 1's group (a colour is a little-endian
// COLORREF, the palette a stored LOGPALETTE) and two bits of its variable part.
constexpr uint16_t PAL_ITEM_BACKGROUND = 26;
constexpr uint16_t PAL_ITEM_TRANSPARENT = 31;
constexpr uint16_t PAL_ITEM_PALETTE = 36;
constexpr uint32_t PAL_OPT_SYSTEM_WINDOW_COLOR = 0x02010001;
constexpr uint32_t PAL_OPT_WHOLE_PALETTE = 0x02010102;
// Reads the facts of the piece whose world is open and sets them; 0: no piece is open.
void pal_set_piece_world(int world);

// No piece: 0xFFFFFF; the system window colour when the piece asks for it; else the
// piece's colour item 26, 0xFFFFFF without one.
win::COLORREF pal_get_background_color();
// 1 when no piece is open, or the open piece asks for the system colours.
int pal_piece_uses_system_colors();
// The piece's colour item 31, 0xFF00FF without one or without a piece.
win::COLORREF pal_get_transparent_color();

// Reads the device's palette size, static colours and system colours (start-up).
void pal_init_system();
// Deletes the current palette (shut-down).
void pal_delete_current();

win::HPALETTE pal_get_current();
uint32_t pal_get_checksum();
int pal_is_default();
int pal_get_keep_static();
int pal_static_taken();

void pal_set_background_mode(int on);
int pal_get_background_mode();
// Selects the current palette (as a background palette while the background count is
// above 0) and realizes it; nothing without dc or palette. Answers what RealizePalette
// answered (0 when nothing was selected).
win::UINT pal_select_into_dc(win::HDC dc);

// Rotate right by 8 bits and exclusive-or each byte, over the 4 + 4n bytes of the block's
// LOGPALETTE (less when the block is shorter).
uint32_t pal_checksum(const uint8_t* logpalette, uint32_t length);
// The piece's palette item on screens of 8 bits or more, else the LOGPALETTE of resource
// 264/256 (8 bits or more) or 264/16. A new block the caller owns; none on failure.
MemHandle pal_load_default();
// Fits a stored LOGPALETTE to a device of `palette_size` entries whose static colours are
// `statics` (keep static: all `static_count` of them; else only the first and last, black
// and white). A new block of palette_size entries, or a copy unchanged when palette_size
// is 0; none for a damaged block or no memory.
MemHandle pal_merge_static(const uint8_t* logpalette, uint32_t length, int palette_size,
                           const win::PALETTEENTRY* statics, int static_count, int keep_static);
// Fits a copy of the block (none: the default palette) to the device; creates the
// palette into *out when out is given. The checksum of the fitted LOGPALETTE, 0 on failure.
uint32_t pal_build(MemHandle block, int keep_static, win::HPALETTE* out);
// pal_build and pal_adopt; 1 on success, 0 with the current palette left in place.
int pal_install(MemHandle block, int keep_static);
// The palette becomes current (the old one deleted); while the application is active the
// static colours are taken as its keep-static flag says.
void pal_adopt(win::HPALETTE palette, uint32_t checksum, int is_default, int keep_static);
// The default palette, keeping the static colours unless the piece asks for all of them.
int pal_install_default();

// PaletteSnapshot: u16 0; i32 keep static; u16 0x300; u16 n; n entries (r, g, b, flags).
// n = 0 while the palette is the piece's default. A new block and its size.
MemHandle pal_save_state(uint32_t* out_size);
// Installs the snapshot's palette, or the default palette when the bytes are missing,
// damaged (a wrong head, version or length), hold n = 0, or cannot be installed.
void pal_restore_state(const uint8_t* snapshot, uint32_t length);

// Outside code hands over a palette: adopted unchanged (checksum 0, not default) or
// fitted and installed anew, the given one deleted on success. 1 on success.
int pal_set_from_handle(win::HPALETTE palette, int use_static, int adopt);

// WM_QUERYNEWPALETTE of the main window.
void pal_on_query_new_palette();
// The application was deactivated.
void pal_on_deactivate();
// WM_PALETTECHANGED: `sender` is the window that changed the palette (wParam).
void pal_on_palette_changed(win::HWND sender);
// Takes (give_back 0) or gives back (1) the static colours; 1 when the palette could be
// selected.
int pal_set_system_use(int give_back);
void pal_refocus_presentation();

int pal_get_screen_depth();
int pal_get_entry_count(win::HPALETTE palette);
// A palette block of the palette's entries; none on failure.
MemHandle pal_entries_to_block(win::HPALETTE palette);
win::COLORREF pal_get_entry_color(win::HPALETTE palette, int index);
// Index of the nearest system-palette entry; -1 without a palette device or 4-bit screen.
int pal_find_system_index(win::COLORREF color);
