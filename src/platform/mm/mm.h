// The multimedia services of the platform layer (the WINMM module): the clock and wave
// output. Wave-output devices are voices of one mixer that feeds the backend's sound
// stream from the main thread; the done flags of written blocks are brought up to date
// whenever the program enters the layer (the wave-output calls, the clocks, the message
// queue), so a program that polls them sees them change.
#pragma once

#include "platform/types.h"

#include <cstddef>
#include <cstdint>

namespace win {

// Milliseconds on the same clock as GetTickCount (virtual in a headless run).
DWORD timeGetTime();

using MMRESULT = UINT;
using DWORD_PTR = uintptr_t;
struct HWAVEOUT__;
using HWAVEOUT = HWAVEOUT__*;

constexpr UINT WAVE_MAPPER = 0xFFFFFFFFu;
constexpr WORD WAVE_FORMAT_PCM = 1;

enum : MMRESULT {
    MMSYSERR_NOERROR = 0,
    MMSYSERR_ERROR = 1,
    MMSYSERR_BADDEVICEID = 2,
    MMSYSERR_NOTENABLED = 3,
    MMSYSERR_ALLOCATED = 4,
    MMSYSERR_INVALHANDLE = 5,
    MMSYSERR_NODRIVER = 6,
    MMSYSERR_NOMEM = 7,
    MMSYSERR_NOTSUPPORTED = 8,
    MMSYSERR_BADERRNUM = 9,
    MMSYSERR_INVALFLAG = 10,
    MMSYSERR_INVALPARAM = 11,
    WAVERR_BADFORMAT = 32,
    WAVERR_STILLPLAYING = 33,
    WAVERR_UNPREPARED = 34,
    WAVERR_SYNC = 35,
};

enum : DWORD { WHDR_DONE = 1, WHDR_PREPARED = 2, WHDR_BEGINLOOP = 4, WHDR_ENDLOOP = 8, WHDR_INQUEUE = 0x10 };

#pragma pack(push, 1)
// The 18-byte wave format of the stored layout; extra format bytes follow it.
struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18);

// A block of samples written to a device. It holds pointers, so it is larger than 32
// bytes here: callers allocate and pass sizeof(WAVEHDR).
struct WAVEHDR {
    LPSTR lpData;
    DWORD dwBufferLength;
    DWORD dwBytesRecorded;
    DWORD_PTR dwUser;
    DWORD dwFlags;
    DWORD dwLoops;
    WAVEHDR* lpNext;
    DWORD_PTR reserved;
};

struct WAVEOUTCAPSA {
    WORD wMid;
    WORD wPid;
    UINT vDriverVersion;
    CHAR szPname[32];
    DWORD dwFormats;
    WORD wChannels;
    WORD wReserved1;
    DWORD dwSupport;
};

UINT waveOutGetNumDevs();
MMRESULT waveOutGetDevCapsA(UINT_PTR device, WAVEOUTCAPSA* caps, UINT size);
// Opens a voice: PCM (tag 1) of 8-bit unsigned or 16-bit signed samples, 1-16 channels,
// 1,000-192,000 frames a second, any block alignment. Callbacks are not offered: the
// callback, instance and flags must be 0.
MMRESULT waveOutOpen(HWAVEOUT* out, UINT device, const WAVEFORMATEX* format, DWORD_PTR callback,
                     DWORD_PTR instance, DWORD flags);
MMRESULT waveOutClose(HWAVEOUT device);
MMRESULT waveOutPrepareHeader(HWAVEOUT device, WAVEHDR* header, UINT size);
MMRESULT waveOutUnprepareHeader(HWAVEOUT device, WAVEHDR* header, UINT size);
MMRESULT waveOutWrite(HWAVEOUT device, WAVEHDR* header, UINT size);
// Marks every written block done and forgets it; what the voice added to the sound
// handed to the backend and not yet played is taken back out of it.
MMRESULT waveOutReset(HWAVEOUT device);
// 16.16 fixed point: 0x10000 plays at the format's rate.
MMRESULT waveOutSetPlaybackRate(HWAVEOUT device, DWORD rate);
// Has no texts of its own: answers MMSYSERR_BADERRNUM, so callers use theirs.
MMRESULT waveOutGetErrorTextA(MMRESULT error, LPSTR text, UINT size);

// The mixer's output: 44,100 frames a second of 16-bit stereo.
constexpr int AUDIO_MIX_RATE = 44100;

// Test switches: no device (the device count is 0), and devices that refuse playback
// rates (waveOutSetPlaybackRate answers MMSYSERR_NOTSUPPORTED).
void audio_set_test_switches(bool no_device, bool fixed_rate);
// Feeds the backend's stream about 100 ms ahead of what it played and marks the blocks
// that have played done.
void audio_service();
// True while a voice has blocks written and not yet done, unless the stream wakes the
// program's waits itself when it wants more: waits then sleep at most 20 ms so the feed
// keeps up.
bool audio_busy();
// True when the stream wakes the program's waits itself whenever the device takes frames:
// the blocks that played are then marked done in those wakes, and a wake in which one was
// marked done posts a WM_NULL to the thread's queue, so that a loop polling done flags
// needs no timer of its own to see them.
bool audio_wakes_when_done();
// Plays the program's own short tone (MessageBeep), unless one plays already or there is
// no device.
void audio_beep();
// Closes every voice and the stream (the program ends, or a test starts afresh).
void audio_reset_all();

} // namespace win
