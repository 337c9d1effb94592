// The movie display object: the class handler of every movie shown by a Movie icon. It
// draws frame movies through the frame-movie renderer, answers hit tests on its bounds,
// frees the movie when the object goes, and on each step message moves the frame within
// its range at the movie's rate, repeats the range as often as asked and reports when the
// movie is done. The engine's movie classes pass their messages here after their own
// handling.
//
// The movie fields of the object's class data (offsets from the class data, little
// endian); the engine's own fields follow them:
//   0 u16 movie kind (1 external, 2 frame movie); 2 i32 done; 6 i32 held; 10 i16 loop
//   limit (0 endless); 12 i16 loops done; 14 i32 current frame (-1 before the first);
//   18 i32 last frame index; 22 i32 range first; 26 i32 range last (below the first:
//   backwards); 30 u32 timing value (ms per pass, or per last-frame-index frames with
//   timed stepping); 34 i32 timed stepping; 38 the 6-byte timer; 44 u8 flags; 46 u32
//   last step time; 50 i32 the movie's state (a number the module hands out; never
//   trusted in a restored record).
#pragma once

#include "media/fm.h"
#include "present/dob.h"
#include "base/clk.h"

#include <cstdint>

constexpr uint32_t MVO_KIND_AT = 0;
constexpr uint32_t MVO_DONE_AT = 2;
constexpr uint32_t MVO_HELD_AT = 6;
constexpr uint32_t MVO_LOOP_LIMIT_AT = 10;
constexpr uint32_t MVO_LOOPS_DONE_AT = 12;
constexpr uint32_t MVO_CURRENT_AT = 14;
constexpr uint32_t MVO_LAST_FRAME_AT = 18;
constexpr uint32_t MVO_FIRST_AT = 22;
constexpr uint32_t MVO_LAST_AT = 26;
constexpr uint32_t MVO_TIMING_AT = 30;
constexpr uint32_t MVO_TIMED_AT = 34;
constexpr uint32_t MVO_TIMER_AT = 38;
constexpr uint32_t MVO_FLAGS_AT = 44;
constexpr uint32_t MVO_LAST_STEP_AT = 46;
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
