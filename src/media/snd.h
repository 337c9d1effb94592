// Sound output: plays the sample data of a sound through the wave-output device of the
// multimedia library, bound by name. A ring of wave buffers is filled from a reader that
// the caller supplies (PCM bytes as stored, MACE bytes decoded on the way) and kept fed by
// polling: the refill task and long operations call snd_service_buffers, which refills
// the buffers whose done flag is set. There are no callbacks and no threads.
//
// This is also the sound service of the program: a module that plays a sound (Sound
// icons, later movies and motion) sets its reader, hands over a sound-data header with
// snd_play_block, services the output while it runs and stops it with snd_stop_output.
// One sound plays at a time.
#pragma once

#include "base/mem.h"

#include <cstdint>
#include <string>
#include <vector>

// The sound-data header as stored (little-endian, at least 48 bytes): version at 0,
// bytes per data record at 2, total sample bytes at 6, encoding at 20 (1 PCM, 2 wave
// format tag 2, 3 MACE), compression at 21 (0 none, 1 MACE 3:1, 2 MACE 6:1), channels at
// 24, bits per sample for the block alignment at 25, played bits per sample at 26, the
// rate code at 27, the rate in Hz (f64) at 28, the block alignment at 36, average bytes
// a second at 38, the count of extra format bytes at 46, the extra bytes from 48.
constexpr int32_t SND_HEADER_SIZE = 48;
constexpr int SND_HDR_VERSION = 0, SND_HDR_SEGMENT = 2, SND_HDR_TOTAL = 6, SND_HDR_ENCODING = 20,
              SND_HDR_COMPRESSION = 21, SND_HDR_CHANNELS = 24, SND_HDR_ALIGN_BITS = 25, SND_HDR_BITS = 26,
              SND_HDR_RATE_CODE = 27, SND_HDR_RATE = 28, SND_HDR_BLOCK_ALIGN = 36, SND_HDR_AVG_BYTES = 38,
              SND_HDR_EXTRA = 46;
constexpr int SND_COMPRESSION_NONE = 0, SND_COMPRESSION_MACE3 = 1, SND_COMPRESSION_MACE6 = 2;

// Codes of this module; any other code is a wave-output function's answer.
enum : int {
    SND_ERR_NOT_INITIALISED = 3,
    SND_ERR_NO_DEVICE = 6,
    SND_ERR_MEMORY = 7,
    SND_ERR_NOT_SUPPORTED = 8,
    SND_ERR_FORMAT = 32,
    SND_ERR_NO_DATA = -1,
    SND_ERR_BAD_VERSION = -6,
    SND_ERR_MISSING_FUNCTION = 250,
    SND_ERR_NO_LIBRARY = 251,
    SND_ERR_LIBRARY_LOAD = 252,
};

// The reader of the sound being played: copies `count` bytes of sample data from byte
// `offset` into the destination and answers nonzero on success. Called with a count
// below 1 it learns that the sound ended (it was played out, stopped or failed).
using SndReader = int (*)(int32_t offset, int32_t count, uint8_t* destination);
void snd_set_reader(SndReader reader);

// Builds the output at start-up: binds the library and loads the MACE tables, reads the
// buffer settings. 0, SND_ERR_MEMORY, or the library's code (250, 251, 252).
int snd_init_output();
void snd_shutdown_output();

// Starts playing the header block (ownership passes in every case) `passes` times (-1
// endless) at the playback rate (16.16 fixed point). 0 or an error code; on an error the
// reader has been told that the sound ended.
int snd_play_block(MemHandle header, int32_t size, int32_t passes, uint32_t rate);
// Refills the buffers that have played: 1 while the sound goes on or has just ended
// normally, 0 when nothing plays or the play failed.
int snd_service_buffers();
// Stops the sound playing; with `close` also closes the device. 0 or an error code.
int snd_stop_output(int close);
// Sets the device's playback rate; a device without rates plays at an adjusted sample
// rate instead. 0, SND_ERR_NOT_INITIALISED, or the device's code.
int snd_set_playback_rate(uint32_t rate);
bool snd_is_playing();
// True while a sound plays through a device that wakes the program whenever a buffer has
// played (the window's sound): servicing the buffers is then needed only after those
// wakes, which post a message to the thread, and not on a timer of its own.
bool snd_wakes_when_done();

// The text for a code: the library's, else the program's strings 6924-6944.
void snd_get_error_text(char* buffer, int length, int code);
// The rate of a rate code (1-6) times the factor, answering 1; otherwise the stored rate
// times the factor, answering 0.
int snd_rate_for_code(double* out, int code, double stored, double factor);
// The wave format (WAVEFORMATEX and the extra bytes) of a header, with the fallback rate
// applied: 0, or SND_ERR_FORMAT for a header the device cannot play (no channels, a rate
// that is not finite or out of range).
int snd_build_format(const uint8_t* header, int32_t size, std::vector<uint8_t>* format);

// What tests look at: the buffers in use and their size, whether the device is open, and
// how often it was opened.
struct SndStatus {
    int buffer_count;
    int32_t buffer_size;
    int buffers_allocated;
    bool device_open;
    int opens;
    uint32_t fallback_rate;
};
SndStatus snd_status();
// At most this many buffers can be allocated (tests of low memory); -1 lifts the limit.
void snd_set_allocation_limit(int buffers);
