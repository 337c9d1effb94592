// Movie icons: the movie an icon holds, shown as its engine object of kind 0 (a movie
// display object, ObjectClassTable index 2 for frame movies, 9 for external movies), its
// play settings applied (play mode, start and end frames, rate, repetitions), stepped by
// the object's step message, waited for when the icon asks, followed by triggers while it
// is perpetual, and the media functions of Movie icons.
//
// The engine's fields of the object's class data follow the movie fields of
// media/mvo.h (offsets from the class data, little endian):
//   54 i32 start frame; 58 i32 end frame; 62 i32 direction (1 or -1); 66 i16 play mode;
//   68 i16 the repetition count kept for play mode 4; 70 i32 wait flag; 74 the rate (an
//   IEEE double, frames per second); 82 i32 paused by MediaPause; the rest is 0.
#pragma once

#include "base/layout.h"
#include "engine/exk.h"
#include "media/mvo.h"
#include "present/dob.h"
#include "store/nd.h"

#include <cstdint>

struct Value;

// The object's record without the engine trailer.
constexpr uint32_t EXMOV_RECORD_SIZE = 244;

// The engine's settings of a movie, after the movie fields of its class data.
struct MovieSettings {
    int32_t start = 0;
    int32_t end = 0;
    int32_t direction = 1;
    int16_t mode = 0;
    int16_t kept_count = 0;
    int32_t wait = 0;
    double rate = 0;
    int32_t paused = 0;
};
constexpr uint32_t EXMOV_SETTINGS_AT = MVO_FIELDS_SIZE;
// The rate, a double whose 64 bits are stored little-endian, is read and written beside
// the table.
constexpr uint32_t EXMOV_RATE_AT = 20;
inline constexpr auto EXMOV_SETTINGS_LAYOUT = layout::table<MovieSettings, 32>(
    layout::s32("start", 0, &MovieSettings::start), layout::s32("end", 4, &MovieSettings::end),
    layout::s32("direction", 8, &MovieSettings::direction), layout::s16("mode", 12, &MovieSettings::mode),
    layout::s16("kept_count", 14, &MovieSettings::kept_count), layout::s32("wait", 16, &MovieSettings::wait),
    layout::s32("paused", 28, &MovieSettings::paused));

// Play modes.
enum : int {
    EXMOV_TIMES = 1,
    EXMOV_UNTIL = 2,
    EXMOV_WHILE_MOVED = 3,
    EXMOV_TIMES_OVER_MOTION = 4,
    EXMOV_EVERY_FRAME = 5,
};
// Concurrency: the kernel waits for the movie (0), or the movie follows its settings.
enum : int { EXMOV_WAIT = 0, EXMOV_PERPETUAL = 2 };

// Expression slots of the settings.
constexpr uint16_t EXMOV_START_SLOT = 1014;
constexpr uint16_t EXMOV_END_SLOT = 1015;
constexpr uint16_t EXMOV_RATE_SLOT = 1016;
constexpr uint16_t EXMOV_TIMES_SLOT = 1017;
constexpr uint16_t EXMOV_UNTIL_SLOT = 1018;
constexpr uint16_t EXMOV_MOTION_TIMES_SLOT = 1019;
constexpr uint16_t EXMOV_LAYER_SLOT = 1044;

// Items of the icon's group: the frame movie's block and the external movie's.
constexpr uint16_t EXMOV_FRAME_MOVIE_ITEM = 28;
constexpr uint16_t EXMOV_EXTERNAL_ITEM = 33;

// Answers of exmov_show_movie besides the codes of a failed creation.
enum : int { EXMOV_STARTED = 3, EXMOV_ALREADY_DONE = 4, EXMOV_NO_MEMORY = 5 };
// Codes of a failed creation: the file is missing, no driver takes it.
enum : int { EXMOV_MISSING_FILE = 1, EXMOV_NO_DRIVER = 2 };

// Registers the movie classes, the trigger handler of kind 4, the media variables and
// the report of frames that cannot be drawn (start-up).
[[nodiscard]] int exmov_init();

int exmov_executor(IconMessage* message);
int exmov_show_icon(NodeId icon);
int exmov_show_movie(NodeId icon);
// LayerDisplay for the executing Movie icon: its next show creates the object in this
// layer (clamped) instead of its own; every show clears it.
void exmov_set_pending_layer(NodeId icon, int32_t layer);
// Creates the icon's object of the kind: 0, or a code of the failure (*code as well).
[[nodiscard]] int exmov_create(NodeId icon, int16_t kind, int* code);
void exmov_apply_settings(uint8_t* object);
void exmov_setup(uint8_t* object);
void exmov_register_triggers(NodeId icon);
void exmov_on_trigger(NodeId icon, int16_t property, Value* value);

// The class procedures of frame movies and external movies.
[[nodiscard]] int32_t exmov_frame_class(uint8_t* object, int16_t message, DisplayMessage* block);
[[nodiscard]] int32_t exmov_external_class(uint8_t* object, int16_t message, DisplayMessage* block);

// The media functions: 1 unless the movie is done (play answers 1 when it shows the
// movie anew); seek frames count from 1 and one outside the movie answers 0.
int exmov_play(NodeId icon);
int exmov_pause(NodeId icon, int pause);
int exmov_seek(NodeId icon, int32_t frame);
[[nodiscard]] int32_t exmov_get_position(NodeId icon);
[[nodiscard]] int32_t exmov_get_length(NodeId icon);
// For icon 0 whether any Movie icon's object is not done, else whether the icon's is.
[[nodiscard]] int exmov_playing(NodeId icon);
