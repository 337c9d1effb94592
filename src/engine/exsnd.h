// Sound icons: the engine's sound state (one sound at a time), starting and stopping
// Sound icons with their play modes (once, a number of times, until a condition), their
// concurrency (the kernel waits, goes on, or the sound is perpetual), rates and
// conditions, the queue of a Sound icon that waits for the sound before it, and the
// reader that hands the sound output the sample bytes of the icon's data records.
#pragma once

#include "engine/ex.h"
#include "engine/exk.h"
#include "expr/ev_value.h"
#include "store/nd.h"

#include <cstdint>

// Settings of a Sound icon: the rate in percent, the condition to play (perpetual
// sounds), the number of times and the condition to stop.
constexpr uint16_t EXSND_RATE = 1020;
constexpr uint16_t EXSND_CONDITION = 1021;
constexpr uint16_t EXSND_TIMES = 1022;
constexpr uint16_t EXSND_UNTIL = 1023;
constexpr NodeSelector EXSND_PLAY_MODE = nd_selector(2, 2, 4, 0x30);
constexpr NodeSelector EXSND_CONCURRENCY = nd_selector(2, 2, 6, 0xC0);
constexpr NodeSelector EXSND_WAIT_PREVIOUS = nd_selector(2, 2, 3, 8);
enum : int { EXSND_ONCE = 0, EXSND_TIMES_MODE = 1, EXSND_UNTIL_MODE = 2 };
enum : int { EXSND_WAIT = 0, EXSND_CONCURRENT = 1, EXSND_PERPETUAL = 2 };
constexpr int MSG_SOUND_ERROR = 90;

// Start-up: 1, or 0 when the sound output cannot be built (fatal); and shut-down.
[[nodiscard]] int exsnd_init();
void exsnd_shutdown();

int exsnd_executor(IconMessage* message);
// Plays a Sound icon: from its executor (flag 1) when its play condition holds, otherwise
// (flag 0) at once.
void exsnd_play_icon(NodeId icon, int from_executor);
void exsnd_play_data(NodeId icon, ChunkList list, int wait, int play_now, int concurrency, int play_mode);
// Plays a sound held in one block (a button's state sound): the sound-data header (48
// bytes and its extra format bytes), then the sample bytes. It plays once, concurrent
// with the run, in place of the sound playing. The block passes in.
void exsnd_play_block(MemHandle block);
// Stops the sound: the output's code, 0 otherwise.
int exsnd_stop(int force);
void exsnd_stop_current();
void exsnd_finish();
void exsnd_fail(NodeId icon);
[[nodiscard]] int exsnd_is_playing();
NodeId exsnd_get_playing_icon();
// Holds a Sound icon that waits for the sound playing; the kernel waits with it.
void exsnd_queue_icon(NodeId icon);
// Keeps the output fed during long operations.
void exsnd_service_output();
[[nodiscard]] int exsnd_read_samples(int32_t offset, int32_t count, uint8_t* destination);
void exsnd_on_trigger(NodeId icon, int16_t property, Value* value);
void exsnd_report_error(NodeId icon, int code);

// Execution module 15: saves nothing; saving, ending, discarding, pausing and quitting
// stop the sound, except the pause and save of a records save.
int exsnd_module_proc(ModuleMessage* message);
