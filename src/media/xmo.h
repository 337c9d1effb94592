// External movies: movies kept in files outside the piece, played by the movie drivers in
// the player's folder ("*.xmo", each exporting xmo_entry of <quillora/xmo.h>). At first
// need the drivers are asked for the movie types they serve, which become a table of
// types; a movie is opened through the driver of its file's extension, loaded once for
// every open movie of its types; from then on its movie object forwards placement,
// playing, frames, pausing and the user's mouse and keys to it. An icon's movie can be
// opened ahead of its show (preloaded) and stays open until it is unloaded.
//
// A movie object of kind MVO_EXTERNAL keeps in its state field (media/mvo.h) the number
// of its external movie here; the number means nothing in a restored record.
#pragma once

#include "base/dll.h"
#include "base/fsp.h"
#include "base/layout.h"
#include "media/mvo.h"
#include "store/nd.h"

#include <cstdint>

// A movie type a driver offers.
struct XmoDriverType {
    uint8_t key[22];
    char file[261];        // the driver's file name in the player's folder
    uint16_t type_id;
    char description[31];  // terminated here, whether or not the driver terminated it
    int32_t open_count;
    char extension[5];
    DllProc* entry;        // while the driver is loaded
};

// Movie icon options the external movies read.
constexpr NodeSelector XMO_OPTION = nd_selector(2, 6, 4, 0x30);      // sent with command 9
constexpr NodeSelector XMO_AUDIO = nd_selector(2, 6, 0, 0x01);       // the movie's sound on
constexpr NodeSelector XMO_PALETTE = nd_selector(2, 6, 1, 0x02);     // the movie's palette
constexpr NodeSelector XMO_CONTROLLER = nd_selector(2, 6, 2, 0x04);  // the driver's controller

// The movie object's flags set from the driver: kept from the description, and the
// player draws the movie (command 23) among its objects.
constexpr uint8_t XMO_FROM_DESCRIPTION = 0x10;
constexpr uint8_t XMO_PLAYER_DRAWS = 0x20;

// The string that begins the filter of movie files.
constexpr int32_t XMO_FILTER_ALL = 6769;

// What the engine and the shell give the external movies: the presentation's highlight
// moved to an icon's object (a driver's callback), the engine's own sound stopped (before
// a movie's sound starts), the engine's paused flag, and the shell's search for a file a
// piece names (found: a new spec, or none when the spec itself was changed to the file).
// Unset hooks do nothing, answer 0 and find a file only where it is.
struct XmoHooks {
    void (*set_highlight)(int32_t icon);
    void (*stop_sound)();
    int (*engine_paused)();
};
void xmo_set_hooks(const XmoHooks* hooks);
void xmo_set_file_finder(int (*find_file)(Fsp spec, Fsp* found));

// Builds the table of movie types once; 1 when it exists (the drivers could be listed).
int xmo_load_drivers();
// The rows of the table (built on demand): none past the end.
int xmo_type_count();
const XmoDriverType* xmo_type(int row);
// The open-file filter of every movie type into `out` of `size` characters (empty when it
// does not fit, or without drivers).
void xmo_driver_filter(char* out, int size);

// The movie file of an icon (item 54 after library links), or none.
Fsp xmo_get_movie_file(NodeId icon);
// Finds the file as the piece finds its files: 1 found (the spec now names it); else the
// user is asked where the movie is: 2 chosen (the spec now names the choice), 0 cancelled.
int xmo_locate_movie_file(Fsp spec);

// What opening a movie came to.
enum : int {
    XMO_NO_DRIVER = 0,  // no driver takes the file's kind (or it cannot be loaded)
    XMO_OPENED = 1,
    XMO_NOT_READ = 2,   // the driver of the file's kind cannot read the file
};
// The description the movie block holds: its frame count, rate and size; a byte of
// options may follow it.
constexpr uint16_t XMO_DESCRIPTION_SIZE = 12;
struct XmoDescription {
    int32_t frames;
    int16_t rate, width, height;
};
inline constexpr auto XMO_DESCRIPTION_LAYOUT = layout::table<XmoDescription, XMO_DESCRIPTION_SIZE>(
    layout::s32("frames", 2, &XmoDescription::frames), layout::s16("rate", 6, &XmoDescription::rate),
    layout::s16("width", 8, &XmoDescription::width), layout::s16("height", 10, &XmoDescription::height));
// Opens the icon's movie for its object (kind MVO_EXTERNAL, with the movie block: item 33
// of the icon), or takes over its preloaded movie; reads the description into the
// object's fields. XMO_OPENED, or what kept it from opening (nothing is held then).
int xmo_open_movie(NodeId icon, uint8_t* object, Fsp file, const uint8_t* movie_block, uint16_t block_length);
// Marks a new object to be sized when its movie starts playing: the movie's size at the
// object's place, with room below for the driver's controller when the icon shows it.
void xmo_mark_for_resize(uint8_t* object);
// Places the movie (sized first when marked), sets its sound and palette, and plays it
// from the current frame at the rate toward the range's last frame: 1 when the driver
// seeks there.
int xmo_start_playing(uint8_t* object, double rate);
// Shows (1) the movie at the object's bounds or stops and hides it (0).
void xmo_show(uint8_t* object, int show);
// Gives the object's movie back: closed, unless it is preloaded.
void xmo_release(uint8_t* object);
// The class handler of external movie objects.
int32_t xmo_handle_message(uint8_t* object, int16_t message, DisplayMessage* block);
// Seeks the object's movie (1 when it did); the current frame asked of the driver (-1
// when it does not say). Both keep the frame as current, and as the position to resume
// from while the movie is stopped.
int xmo_goto_frame(uint8_t* object, int32_t frame);
int32_t xmo_get_current_frame(uint8_t* object);
// Plays at the rate: 1 when the driver accepts.
int xmo_send_play(uint8_t* object, double rate);
void xmo_notify_pause(uint8_t* object, int paused);
// The movie's width, height and frame count as the movie block holds them (a block
// without a size takes the movie's own, bounded by the screen).
void xmo_movie_size(const uint8_t* object, int16_t* width, int16_t* height, int32_t* frames);

// Opens an icon's movie ahead of its show: 1 when it is open (or was already).
int xmo_preload_movie(NodeId icon);
// Closes an icon's preloaded movie (-1: every one) unless its object uses it, which keeps
// it; 1 when the icon was listed.
int xmo_unload_movie(int32_t icon);
// Closes every listed movie that no object uses: 1 when one was closed.
int xmo_unload_all();
// The driver's own value for the icon's movie (command 26): the preloaded movie first,
// else its object's; 0 when it has none.
int32_t xmo_get_movie_instance(NodeId icon);
// Unloads everything, frees the list and the table of types.
void xmo_shutdown();
