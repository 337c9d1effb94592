// The movie display object: the class handler of every movie shown by a Movie icon. It
// draws frame movies through the frame-movie renderer, answers hit tests on its bounds,
// frees the movie when the object goes, and on each step message moves the frame within
// its range at the movie's rate, repeats the range as often as asked and reports when the
// movie is done. The engine's movie classes pass their messages here after their own
// handling.
//
// The movie fields lead the object's class data (MVO_FIELDS_LAYOUT); the engine's own
// fields follow them. The movie kind is 1 external or 2 frame movie; a loop limit of 0
// is endless; the current frame is -1 before the first; a range whose last frame is below
// its first runs backwards; the timing value is ms per pass, or per last-frame-index
// frames with timed stepping; the state is a number the module hands out, never trusted
// in a restored record.
#pragma once

#include "base/clk.h"
#include "base/layout.h"
#include "media/fm.h"
#include "present/dob.h"

#include <cstdint>

constexpr uint32_t MVO_STATE_AT = 50;
constexpr uint32_t MVO_FIELDS_SIZE = 54;

enum : uint16_t { MVO_EXTERNAL = 1, MVO_FRAME_MOVIE = 2 };

// Flags: 0x02 black is transparent, 0x08 hold a frame movie on its frame.
constexpr uint8_t MVO_HOLD = 0x08;

// The movie fields, read and written as a whole.
struct MovieFields {
    uint16_t kind = MVO_FRAME_MOVIE;
    int32_t done = 0;
    int32_t held = 0;
    int16_t loop_limit = 0;
    int16_t loops_done = 0;
    int32_t current = -1;
    int32_t last_frame = 0;
    int32_t first = 0;
    int32_t last = 0;
    uint32_t timing = 0;
    int32_t timed = 0;
    PausableTimer timer{};
    uint8_t flags = 0;
    uint32_t last_step = 0;
    int32_t state = 0;
};
inline constexpr auto MVO_FIELDS_LAYOUT = layout::table<MovieFields, MVO_FIELDS_SIZE>(
    layout::u16("kind", 0, &MovieFields::kind), layout::s32("done", 2, &MovieFields::done),
    layout::s32("held", 6, &MovieFields::held), layout::s16("loop_limit", 10, &MovieFields::loop_limit),
    layout::s16("loops_done", 12, &MovieFields::loops_done), layout::s32("current", 14, &MovieFields::current),
    layout::s32("last_frame", 18, &MovieFields::last_frame), layout::s32("first", 22, &MovieFields::first),
    layout::s32("last", 26, &MovieFields::last), layout::u32("timing", 30, &MovieFields::timing),
    layout::s32("timed", 34, &MovieFields::timed), layout::nested("timer", 38, &MovieFields::timer, CLK_TIMER_LAYOUT),
    layout::u8("flags", 44, &MovieFields::flags), layout::u32("last_step", 46, &MovieFields::last_step),
    layout::s32("state", MVO_STATE_AT, &MovieFields::state));
void mvo_read(const uint8_t* object, MovieFields* out);
void mvo_write(uint8_t* object, const MovieFields& fields);

// Opens the frame movie of the icon for the object: the object's state, with the movie
// block kept; 0 when it cannot be opened (nothing is held then).
int32_t mvo_open_frame_movie(NodeId icon, const uint8_t* movie_block, uint32_t length, win::HDC screen);
// The open frame movie of a state; none for a state that is not open.
FrameMovie* mvo_frame_movie(int32_t state);
// Closes the movie of a state.
void mvo_release(int32_t state);

// The class handler.
int32_t mvo_handle_message(uint8_t* object, int16_t message, DisplayMessage* block);
// The frame to show next; sets *done when the last pass ended. The fields are updated.
int32_t mvo_next_frame(MovieFields* fields, int* done);
// Makes the frame current and marks what it changes on the screen.
void mvo_set_frame(uint8_t* object, int32_t frame);

// Where a frame that cannot be rendered is reported (the icon, code 8), once per movie:
// the engine installs it at start-up; until then nothing is reported.
void mvo_set_error_report(void (*report)(NodeId icon, int code));
