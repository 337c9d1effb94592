// The OLE layer: the player as a container of embedded objects. It loads the utility
// library Q3WOLE32.DLL and binds its twenty entry points, starts OLE for a piece whose
// world header asks for it (word 1 not 0), keeps the piece's document, and offers one
// function per operation on an OLE display object: drawing, verbs, trigger settings, the
// iconic view, link updates, in-place activation and the stored form.
//
// OLE runs exactly while the library is loaded and the application object exists. When it
// does not, every object is a static one that keeps its stored bytes and picture: it draws
// the picture, its verbs do nothing, and saving gives back the bytes it was loaded from.
// An object whose server fails to load it is a static object too, so that nothing it stored
// is lost. An object whose class has no server here loads into the default handler, which
// draws the presentation its storage cached (else the stored picture), lists the class's
// registered verbs but runs none, and also saves the bytes it was loaded from. A linked
// object shows the presentation it cached of its source file; updating it finds the source
// (through the piece's file references, as other files are), binds to it through the
// server of the source's class and caches a fresh presentation; without the source or its
// server the link keeps and shows the last one.
//
// An OLE display object (display class 5, handler ole_handle_message) holds the object
// built from an object block (docs/ole.md has its layout); element 153 of a display's
// graphics carries such a block after the element's 14-byte head.
#pragma once

#include "base/fsp.h"
#include "base/layout.h"
#include "base/mem.h"
#include "present/dob.h"

#include <cstdint>

// Display class of OLE objects in the class table.
constexpr int OLE_DISPLAY_CLASS = 5;
constexpr uint32_t OLE_BLOCK_HEAD = 42;
// A display object's message result when it holds no OLE object to save (105).
constexpr int16_t OLE_NO_OBJECT = 1223;

// --- start and stop ----------------------------------------------------------------------
// Nothing when the header word is 0 (answers 1); else loads the utility library and makes
// the application object, answering whether OLE now runs.
int ole_start_for_piece(uint16_t header_word);
void ole_stop();
// The piece's document (its display name names its item moniker); 1 when OLE is off.
int ole_open_document(const char* piece_name);
int ole_close_document();
bool ole_is_running();
// Registers the OLE display class (start-up).
void ole_init();
// The shell's search for a file the piece names, through which a link's source is found
// (found: a new spec, or none when the spec itself was changed to the file). Unset, a
// source is found only where its link names it.
void ole_set_file_finder(int (*find_file)(Fsp spec, Fsp* found));

// --- OLE display objects -------------------------------------------------------------------
int32_t ole_handle_message(uint8_t* object, int16_t message, DisplayMessage* block);
// A new OLE display object in the list from a stored block (element 153); its id, or 0 when
// the block is damaged or no object could be made. `bounds` receives its rectangle.
int32_t ole_create_display_object(RecordList* list, const uint8_t* block, uint32_t size, win::RECT* bounds);
// Whether the display object holds an OLE object.
bool ole_has_object(const uint8_t* object);

// The operations below answer 0 when the display object holds no OLE object.
int ole_draw_object(uint8_t* object, win::HDC dc, const win::RECT* rect);
int ole_count_verbs(uint8_t* object);
// Verb n (1-based) into the buffer; with strip, "&" and every "(...)" part are left out.
int ole_get_verb_name(uint8_t* object, int n, char* buffer, int length, int strip);
int ole_do_verb_by_name(uint8_t* object, const char* name);
int ole_set_iconic(uint8_t* object, int flag);
int ole_set_auto_update(uint8_t* object, int flag);
int ole_update_now(uint8_t* object);
int ole_set_trigger(uint8_t* object, int kind);
int ole_set_trigger_verb(uint8_t* object, const char* name);
int ole_get_trigger_verb(uint8_t* object, char* buffer, int length);
int ole_get_trigger(uint8_t* object);
int ole_do_trigger_verb(uint8_t* object);
// Whether the object (null: any object) is active in place.
bool ole_is_inplace_active(const uint8_t* object);
// Whether the object is open in its own window or active in place.
bool ole_is_busy_object(const uint8_t* object);
int ole_set_object_rect(uint8_t* object, const win::RECT* rect);
// The stored form of the display object's OLE object (new block, the caller frees it);
// none when it holds none or memory is short.
MemHandle ole_build_object_block(uint8_t* object);

// --- the in-place active object and the main window -----------------------------------------
int ole_deactivate_current();
// Gives the focus to the in-place active object's window; whether there was one.
int ole_focus_inplace_window();
// Tells the in-place active object the main window's new client rectangle (WM_SIZE).
void ole_resize_inplace_border();
// WM_PALETTECHANGED sent on to the in-place active object's window; whether it was.
bool ole_forward_palette_changed(win::WPARAM wparam, win::LPARAM lparam);
// The player's keys while an object active in place has the keyboard (accelerator table 2:
// Ctrl+Q and Alt+F4 quit, F1 the About box), sent as commands to the main window; 1 when
// the message was one of them.
int ole_translate_accelerator(win::MSG* message);

// --- the object block ----------------------------------------------------------------------
// The fixed head of a block; the storage follows it, then the picture. Bytes 4-9 are
// zero.
struct OleBlockHead {
    uint32_t total;
    win::RECT rect;
    int16_t trigger_kind, trigger_verb, update_option, iconic;
    uint32_t picture_at, picture_size, storage_at, storage_size;
};
// The object's rectangle as the head keeps it, each side an i16.
inline constexpr auto OLE_BLOCK_RECT_LAYOUT = layout::table<win::RECT, 8>(
    layout::s16("left", 0, &win::RECT::left), layout::s16("top", 2, &win::RECT::top),
    layout::s16("right", 4, &win::RECT::right), layout::s16("bottom", 6, &win::RECT::bottom));
inline constexpr auto OLE_BLOCK_HEAD_LAYOUT = layout::table<OleBlockHead, OLE_BLOCK_HEAD>(
    layout::u32("total", 0, &OleBlockHead::total),
    layout::nested("rect", 10, &OleBlockHead::rect, OLE_BLOCK_RECT_LAYOUT),
    layout::s16("trigger_kind", 18, &OleBlockHead::trigger_kind),
    layout::s16("trigger_verb", 20, &OleBlockHead::trigger_verb),
    layout::s16("update_option", 22, &OleBlockHead::update_option), layout::s16("iconic", 24, &OleBlockHead::iconic),
    layout::u32("picture_at", 26, &OleBlockHead::picture_at),
    layout::u32("picture_size", 30, &OleBlockHead::picture_size),
    layout::u32("storage_at", 34, &OleBlockHead::storage_at),
    layout::u32("storage_size", 38, &OleBlockHead::storage_size));
struct OleBlockParts {
    win::RECT rect;
    int16_t trigger_kind;
    int16_t trigger_verb;
    int16_t update_option;
    int16_t iconic;
    const uint8_t* storage;
    uint32_t storage_size;
    const uint8_t* picture;
    uint32_t picture_size;
};
// Checks a block: storage at 42, every part inside the block, the parts summing to the
// total. False for a damaged block.
bool ole_read_object_block(const uint8_t* block, uint32_t size, OleBlockParts* out);
// A block from its parts (a new block; none when memory is short).
MemHandle ole_write_object_block(const OleBlockParts& parts);
