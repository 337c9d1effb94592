/*
 * Plays one sound at a time through the Windows wave-output functions, streaming its data through
 * a ring of buffers. After snd_init_output has bound the library, snd_play_block takes over a
 * header block, opens the device and fills the ring with bytes it asks for by position from the
 * reader callback. From then on snd_service_buffers has to be called repeatedly, because it
 * refills finished buffers and notices the end of the sound. MACE data is decoded on its way into
 * a buffer, while PCM is read straight into it. The device stays open after a normal end so that a
 * sound of the same format can reuse it, until the idle task or a closing stop shuts it.
 */
#include "media/snd.h"

#include "base/bytes.h"
#include "base/dll.h"
#include "base/fsp.h"
#include "base/ini.h"
#include "base/task.h"
#include "base/text.h"
#include "media/mace.h"
#include "present/msg.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace {

constexpr int MAX_BUFFERS = 32;
constexpr int DEFAULT_COUNT = 8;
constexpr int32_t DEFAULT_SIZE = 16384;
constexpr int32_t SCRATCH_SIZE = 16384;
constexpr int MAX_CHANNELS = 16;
constexpr int32_t IDLE_CLOSE_MS = 5000;
constexpr uint16_t TASK_MASK = 4;
constexpr int MSG_TOO_MANY_CHANNELS = 60;
constexpr int32_t STR_SECTION = 6892, STR_COUNT = 6893, STR_SIZE = 6894, STR_ERRORS = 6924;

// The wave-output functions, bound by name in this order.
struct WaveOut {
    win::UINT (*get_num_devs)();
    win::MMRESULT (*get_dev_caps)(win::UINT_PTR, win::WAVEOUTCAPSA*, win::UINT);
    win::MMRESULT (*open)(win::HWAVEOUT*, win::UINT, const win::WAVEFORMATEX*, win::DWORD_PTR, win::DWORD_PTR,
                          win::DWORD);
    win::MMRESULT (*close)(win::HWAVEOUT);
    win::MMRESULT (*prepare)(win::HWAVEOUT, win::WAVEHDR*, win::UINT);
    win::MMRESULT (*unprepare)(win::HWAVEOUT, win::WAVEHDR*, win::UINT);
    win::MMRESULT (*write)(win::HWAVEOUT, win::WAVEHDR*, win::UINT);
    win::MMRESULT (*reset)(win::HWAVEOUT);
    win::MMRESULT (*set_playback_rate)(win::HWAVEOUT, win::DWORD);
};
// load_library copies the addresses it finds over WaveOut as one block, so a name must stand at
// the same place as its member. The size check there cannot notice two swapped entries.
const char* const WAVE_OUT_NAMES[] = {"waveOutGetNumDevs",    "waveOutGetDevCapsA",     "waveOutOpen",
                                      "waveOutClose",         "waveOutPrepareHeader",   "waveOutUnprepareHeader",
                                      "waveOutWrite",         "waveOutReset",           "waveOutSetPlaybackRate"};

// snd_init_output and snd_shutdown_output assign a fresh object, so these defaults are also the
// state after shutdown. The assignment frees nothing: whatever a handle here owns must be released
// first.
struct SoundOutput {
    bool playing = false;
    int32_t idle_task = 0;
    bool initialised = false;
    win::HMODULE library = nullptr;
    WaveOut wave{};
    MemHandle header_blocks[MAX_BUFFERS] = {};
    MemHandle data_blocks[MAX_BUFFERS] = {};
    win::WAVEHDR* headers[MAX_BUFFERS] = {};
    uint8_t* data[MAX_BUFFERS] = {};
    // Stays true while fewer buffers exist than wanted, which makes the next snd_play_block try
    // again for the rest.
    bool allocation_pending = true;
    int allocated = 0;
    int count = DEFAULT_COUNT;
    int32_t size = DEFAULT_SIZE;
    int devices = 0;
    win::HWAVEOUT device = nullptr;
    int queued = 0;    // buffers written since the play began
    int current = 0;   // the buffer filled last
    // Offset of the next read, counted in stored bytes before any expansion.
    int32_t read_position = 0;
    // Passes still to be read. Only positive values are counted down and the loops test for zero,
    // so a negative value repeats the sound until it is stopped.
    int32_t passes = 0;
    MemHandle scratch = nullptr;
    MemHandle header = nullptr;
    // Points into the locked header block and is valid only as long as header is held.
    const uint8_t* hp = nullptr;
    int32_t header_size = 0;
    // Last rate asked of the device. The starting 0xFFFF and the 0 set on closing both differ from
    // the normal 0x10000, so a play at normal speed still sends its rate to a new device.
    uint32_t rate = 0xFFFF;
    std::vector<uint8_t> format;   // of the open device
    // The rate a device refused to set, or 0. While it is set, snd_build_format picks a
    // neighbouring sample rate instead.
    uint32_t fallback = 0;
    // MACE decoder state of each channel, carried through a play.
    Mace3State mace3[MAX_CHANNELS] = {};
    Mace6State mace6[MAX_CHANNELS] = {};
    int opens = 0;
};

SoundOutput out;
// The reader and the allocation limit stand outside SoundOutput, so they survive both
// initialisation and shutdown.
SndReader reader = nullptr;
int allocation_limit = -1;

// The end of a play is reported as a read of 0 bytes into a null buffer, a call the reader must
// tell apart from a real read.
void tell_ended() {
    if (reader) reader(0, 0, nullptr);
}

// --- the current header ----------------------------------------------------------------------

int32_t total_bytes() { return static_cast<int32_t>(get_le32(out.hp + SND_HDR_TOTAL)); }
int compression() {
    const int c = out.hp[SND_HDR_COMPRESSION];
    return c == SND_COMPRESSION_MACE3 || c == SND_COMPRESSION_MACE6 ? c : SND_COMPRESSION_NONE;
}
// Bytes put into the buffer for each stored byte; fill_buffer uses it to turn free buffer space
// into a read size.
int expansion() { return compression() == SND_COMPRESSION_MACE3 ? 3 : compression() == SND_COMPRESSION_MACE6 ? 6 : 1; }
int channels() { return std::clamp<int>(out.hp[SND_HDR_CHANNELS], 1, MAX_CHANNELS); }

// Stored bytes read at a time: whole MACE packets (2 bytes per channel for 3:1, 1 for
// 6:1) or whole PCM frames, so that no frame is split between two reads.
int32_t stored_unit() {
    switch (compression()) {
    case SND_COMPRESSION_MACE3: return 2 * channels();
    case SND_COMPRESSION_MACE6: return channels();
    // 16-bit stereo gives 4. The lower bound of 1 covers sample sizes under 8 bits, where the
    // division gives 0 and fill_buffer would otherwise take a remainder by zero.
    default: return std::max(1, channels() * (out.hp[SND_HDR_BITS] / 8));
    }
}

// --- buffers ---------------------------------------------------------------------------------

void allocate_buffers() {
    // Adds to the buffers already there and keeps what it got when memory runs out. A header
    // without its data block is given back, so each counted entry has both.
    while (out.allocated < out.count) {
        if (allocation_limit >= 0 && out.allocated >= allocation_limit) break;
        MemHandle h = mem_new_block(sizeof(win::WAVEHDR), win::GMEM_MOVEABLE | win::GMEM_ZEROINIT);
        MemHandle d = h ? mem_new_block(static_cast<uint32_t>(out.size), win::GMEM_MOVEABLE) : nullptr;
        if (!h || !d) {
            mem_free(h);
            break;
        }
        out.header_blocks[out.allocated] = h;
        out.data_blocks[out.allocated] = d;
        ++out.allocated;
    }
    out.allocation_pending = out.allocated < out.count;
}

// The blocks are movable, and the device is handed plain addresses into them, so they stay locked
// for the whole play.
void lock_buffers() {
    for (int i = 0; i < out.allocated; ++i) {
        out.headers[i] = static_cast<win::WAVEHDR*>(win::GlobalLock(out.header_blocks[i]));
        out.data[i] = static_cast<uint8_t*>(win::GlobalLock(out.data_blocks[i]));
    }
}

void unlock_buffers() {
    for (int i = 0; i < out.allocated; ++i) {
        if (out.headers[i]) win::GlobalUnlock(out.header_blocks[i]);
        if (out.data[i]) win::GlobalUnlock(out.data_blocks[i]);
        out.headers[i] = nullptr;
        out.data[i] = nullptr;
    }
}

void free_header() {
    if (!out.header) return;
    win::GlobalUnlock(out.header);
    mem_free(out.header);
    out.header = nullptr;
    out.hp = nullptr;
    out.header_size = 0;
}

// --- the device ------------------------------------------------------------------------------

void close_device() {
    // The task goes first so that it cannot fire later for a device that is gone. The reset hands
    // back queued buffers, without which waveOutClose would refuse to close.
    if (out.idle_task) task_remove(out.idle_task);
    out.idle_task = 0;
    if (out.device) {
        out.wave.reset(out.device);
        out.wave.close(out.device);
    }
    out.format.clear();
    out.device = nullptr;
    out.rate = 0;
}

// The device is reset or closed before the buffers are unlocked, as it may still be reading from
// them. Releasing the header here ends the ownership that snd_play_block took.
void end_play(bool close) {
    if (close) close_device();
    else if (out.device) out.wave.reset(out.device);
    free_header();
    out.playing = false;
    unlock_buffers();
}

int idle_close_task(TaskRecord* record) {
    if (out.playing) {
        // A sound is playing, so look again later. The wait does not run from the end of a play: a
        // sound that ends just before the next check leaves the device open only briefly.
        record->due = win::GetTickCount() + IDLE_CLOSE_MS - TASK_EARLY_MS;
        return 0;
    }
    // Closes by hand instead of calling close_device, which would remove the very task that is now
    // running.
    if (out.device) {
        out.wave.reset(out.device);
        out.wave.close(out.device);
    }
    out.format.clear();
    out.device = nullptr;
    out.rate = 0;
    free_header();
    out.idle_task = 0;
    return 1;
}

// Returns 0, an SND_ERR code or the wave-output error. The caller must have set the header pointer
// and size, from which the format is built.
int open_device() {
    std::vector<uint8_t> format;
    if (const int e = snd_build_format(out.hp, out.header_size, &format)) return e;
    // Reusing the device also keeps its rate in out.rate, so snd_play_block need not send the same
    // rate again.
    if (out.device && format == out.format) return 0;
    if (out.idle_task) task_remove(out.idle_task);
    out.idle_task = 0;
    if (out.device) {
        out.wave.reset(out.device);
        out.wave.close(out.device);
    }
    out.device = nullptr;
    out.rate = 0;
    out.format.clear();
    TaskRecord record{};
    // The idle task is set up before the device, so no device is ever opened here without
    // something to close it later.
    out.idle_task = task_add_with_id(0, &record, sizeof record, idle_close_task, IDLE_CLOSE_MS, TASK_MASK);
    if (!out.idle_task) return SND_ERR_NO_DEVICE;
    out.format = format;
    win::HWAVEOUT device = nullptr;
    const win::MMRESULT r =
        out.wave.open(&device, win::WAVE_MAPPER, reinterpret_cast<const win::WAVEFORMATEX*>(out.format.data()), 0, 0, 0);
    if (r != 0) {
        out.format.clear();
        return static_cast<int>(r);
    }
    out.device = device;
    ++out.opens;
    return 0;
}

// --- filling ---------------------------------------------------------------------------------

void reset_decoders() {
    std::fill(std::begin(out.mace3), std::end(out.mace3), Mace3State{});
    std::fill(std::begin(out.mace6), std::end(out.mace6), Mace6State{});
}

// Fills the buffer from the read position; the bytes filled. A failed read sets *error.
int32_t fill_buffer(int index, int* error) {
    *error = 0;
    if (!out.scratch) out.scratch = mem_new_block(SCRATCH_SIZE, win::GMEM_MOVEABLE | win::GMEM_ZEROINIT);
    const int x = expansion();
    const int32_t unit = stored_unit();
    const int32_t total = total_bytes();
    const int n = channels();
    uint8_t* buffer = out.data[index];
    int32_t filled = 0;
    for (;;) {
        const int32_t left = total - out.read_position;
        // For 3:1 stereo and a 16384-byte buffer: 16384 / 3 = 5461 stored bytes, cut to 5460 by
        // the 4-byte unit, which fill 16380. The 4 bytes left over hold no further unit, so the
        // next round returns.
        int32_t bytes = std::min((out.size - filled) / x, left);
        if (compression() != SND_COMPRESSION_NONE) bytes = std::min(bytes, SCRATCH_SIZE);
        bytes -= bytes % unit;
        if (bytes == 0) {
            // The buffer is full, or a piece of a packet or frame is left at the end of the
            // data, which cannot be played.
            if (left <= 0 || left >= unit) return filled;
            // Ten bytes of 16-bit stereo play as 8, and then 2 are left. Moving to the end with
            // bytes still 0 lets the code below finish the pass.
            out.read_position = total;
        } else if (compression() == SND_COMPRESSION_NONE) {
            if (!reader || !reader(out.read_position, bytes, buffer + filled)) {
                *error = SND_ERR_NO_DATA;
                return filled;
            }
        } else {
            uint8_t* scratch = out.scratch ? static_cast<uint8_t*>(win::GlobalLock(out.scratch)) : nullptr;
            if (!scratch) {
                *error = SND_ERR_MEMORY;
                return filled;
            }
            const bool ok = reader && reader(out.read_position, bytes, scratch);
            if (ok) {
                // Each channel is decoded from the same scratch data with its own state, which is
                // updated in place for the next read. In the 5460-byte stereo example that is 5460
                // / 2 / 2 = 1365 packets per channel.
                for (int c = 1; c <= n; ++c) {
                    if (compression() == SND_COMPRESSION_MACE3)
                        mace_decode_3to1(scratch, buffer + filled, bytes / n / 2, &out.mace3[c - 1], &out.mace3[c - 1], n, c);
                    else
                        mace_decode_6to1(scratch, buffer + filled, bytes / n, &out.mace6[c - 1], &out.mace6[c - 1], n, c);
                }
            }
            win::GlobalUnlock(out.scratch);
            if (!ok) {
                *error = SND_ERR_NO_DATA;
                return filled;
            }
        }
        out.read_position += bytes;
        filled += bytes * x;
        if (out.read_position >= total) {
            // The next pass starts in the same buffer, right behind the last one, so a repeated
            // sound has no gap. Its first packet needs fresh decoder states, just as at the start
            // of the play.
            out.read_position = 0;
            reset_decoders();
            if (out.passes > 0) --out.passes;
        }
        if (filled >= out.size || out.passes == 0) return filled;
    }
}

// The header must not be prepared at this point, since it is wiped here. Wiping also clears the
// done flag of the previous round, which snd_service_buffers would otherwise take for a finished
// buffer.
int fill_and_write(int index) {
    int error = 0;
    out.current = index;
    win::WAVEHDR* h = out.headers[index];
    const int32_t filled = fill_buffer(index, &error);
    if (error) return error;
    *h = win::WAVEHDR{};
    h->lpData = reinterpret_cast<win::LPSTR>(out.data[index]);
    h->dwBufferLength = static_cast<win::DWORD>(filled);
    if (const win::MMRESULT r = out.wave.prepare(out.device, h, sizeof(win::WAVEHDR))) return static_cast<int>(r);
    if (const win::MMRESULT r = out.wave.write(out.device, h, sizeof(win::WAVEHDR))) return static_cast<int>(r);
    return 0;
}

// Before the ring has gone round once, only the first queued headers have been used; afterwards
// all of them have. The device must be done with them, as a buffer still queued cannot be
// unprepared.
int release_headers() {
    for (int i = 0; i < std::min(out.queued, out.allocated); ++i)
        if (const win::MMRESULT r = out.wave.unprepare(out.device, out.headers[i], sizeof(win::WAVEHDR)))
            return static_cast<int>(r);
    return 0;
}

int load_library() {
    Fsp spec = fsp_new();
    if (!spec) return SND_ERR_MEMORY;
    // The path is accepted only below MAX_PATH characters, so the two spare bytes leave room for
    // the added backslash and the closing zero.
    char dir[win::MAX_PATH + 2];
    const win::UINT n = win::GetSystemDirectoryA(dir, win::MAX_PATH);
    if (n == 0 || n >= win::MAX_PATH) dir[0] = 0;
    if (dir[0] && dir[std::strlen(dir) - 1] != '\\') std::strcat(dir, "\\");
    win::HMODULE library = nullptr;
    if (fsp_set_dir(spec, dir) == 0 && fsp_set_name(spec, "WINMM.DLL") == 0) library = dll_load_checked(spec);
    fsp_free(spec);
    if (!library) return dll_last_error() == DLL_ERROR_NOT_FOUND ? SND_ERR_NO_LIBRARY : SND_ERR_LIBRARY_LOAD;
    void* procs[std::size(WAVE_OUT_NAMES)];
    for (size_t i = 0; i < std::size(WAVE_OUT_NAMES); ++i) {
        procs[i] = reinterpret_cast<void*>(win::GetProcAddress(library, WAVE_OUT_NAMES[i]));
        // Either all functions are bound or none: out.wave and out.library are set only after the
        // last one is found.
        if (!procs[i]) {
            win::FreeLibrary(library);
            return SND_ERR_MISSING_FUNCTION;
        }
    }
    static_assert(sizeof(WaveOut) == sizeof procs);
    std::memcpy(&out.wave, procs, sizeof procs);
    out.library = library;
    mace_load_tables();
    return 0;
}

} // namespace

void snd_set_reader(SndReader r) { reader = r; }

int snd_init_output() {
    out = SoundOutput{};
    const int code = load_library();
    char section[64], count_key[64], size_key[64];
    text_load_string(section, sizeof section, STR_SECTION, 0);
    text_load_string(count_key, sizeof count_key, STR_COUNT, 0);
    text_load_string(size_key, sizeof size_key, STR_SIZE, 0);
    const int32_t count = ini_read_int(section, count_key, DEFAULT_COUNT);
    const int32_t size = ini_read_int(section, size_key, DEFAULT_SIZE);
    // Values outside the ranges put both back to their defaults.
    if (count < 2 || count > MAX_BUFFERS || size < 1024 || size > 65535) {
        out.count = DEFAULT_COUNT;
        out.size = DEFAULT_SIZE;
    } else {
        out.count = count;
        out.size = size;
    }
    // Set even when the library failed to load. The device count is then 0, so snd_play_block
    // refuses with SND_ERR_NO_DEVICE, while the cause is in the code returned here.
    out.initialised = true;
    out.devices = out.library ? static_cast<int>(out.wave.get_num_devs()) : 0;
    out.rate = 0xFFFF;
    return code;
}

// Stopping and closing call into the library, so it is freed only after them, and the buffers go
// once the device has let go of them.
void snd_shutdown_output() {
    if (out.initialised) {
        if (out.playing) snd_stop_output(1);
        else close_device();
        if (out.library) win::FreeLibrary(out.library);
    }
    mace_release_tables();
    unlock_buffers();
    for (int i = 0; i < out.allocated; ++i) {
        mem_free(out.header_blocks[i]);
        mem_free(out.data_blocks[i]);
    }
    free_header();
    mem_free(out.scratch);
    out = SoundOutput{};
}

// Owns the header block from the call on, whatever the result: refuse frees it directly, and once
// it is stored in out.header, end_play does. Each failure is also reported to the reader as an
// end.
int snd_play_block(MemHandle header, int32_t size, int32_t passes, uint32_t rate) {
    auto refuse = [&](int code) {
        mem_free(header);
        tell_ended();
        return code;
    };
    if (!out.initialised) return refuse(SND_ERR_NOT_INITIALISED);
    if (out.devices <= 0) return refuse(SND_ERR_NO_DEVICE);
    if (out.allocation_pending) allocate_buffers();
    // One buffer cannot be refilled while it plays, so at least two are needed; fewer than the
    // wanted number is otherwise accepted.
    if (out.allocated < 2) return refuse(SND_ERR_MEMORY);
    if (out.playing) {
        // Stopping reports the end of the old sound, so the reader gets that call before the first
        // read for the new one.
        if (const int e = snd_stop_output(0)) return refuse(e);
    }
    out.playing = true;
    out.passes = passes;
    lock_buffers();
    auto fail = [&](int code) {
        end_play(true);
        tell_ended();
        return code;
    };
    if (size < SND_HEADER_SIZE || !header || static_cast<int32_t>(mem_size(header)) < size) {
        mem_free(header);
        return fail(SND_ERR_FORMAT);
    }
    free_header();
    out.header = header;
    out.hp = static_cast<const uint8_t*>(win::GlobalLock(header));
    out.header_size = size;
    // The sound must hold at least one whole unit. Otherwise fill_buffer would never put a byte
    // into the buffer, and with a negative pass count it could loop for ever.
    if (!out.hp || total_bytes() < stored_unit()) return fail(SND_ERR_FORMAT);
    if (const int e = open_device()) return fail(e);
    if (rate != out.rate) {
        // Nothing is queued yet. With the flag down, snd_set_playback_rate skips the reset it does
        // before reopening a device in the middle of a play.
        out.playing = false;
        const int e = snd_set_playback_rate(rate);
        out.playing = true;
        if (e) return fail(e);
    }
    out.read_position = 0;
    out.queued = 0;
    reset_decoders();
    // A short sound may end before all buffers are used; the passes then reach 0 and the rest stay
    // unused.
    while (out.passes != 0 && out.queued < out.allocated) {
        const int index = out.queued % out.allocated;
        ++out.queued;
        if (const int e = fill_and_write(index)) return fail(e);
    }
    return 0;
}

// Returns 1 while a sound is going and also on the call that ends it, 0 when nothing plays or the
// play has failed. A failure is told to the reader like a normal end.
int snd_service_buffers() {
    if (!out.initialised || !out.playing) return 0;
    // Reading the clock brings the buffers' done flags up to date.
    win::timeGetTime();
    auto fail = [&] {
        end_play(true);
        tell_ended();
        return 0;
    };
    while (out.passes != 0) {
        // The buffer after the one filled last is the oldest. With 8 buffers, after the first fill
        // current is 7 and queued is 8, so next and index are both 0, and they move on together.
        const int next = (out.current + 1) % out.allocated;
        if (!(out.headers[next]->dwFlags & win::WHDR_DONE)) return 1;
        const int index = out.queued % out.allocated;
        ++out.queued;
        if (out.wave.unprepare(out.device, out.headers[index], sizeof(win::WAVEHDR))) return fail();
        if (fill_and_write(index)) return fail();
    }
    // All data has been handed over. Buffers play in the order they were written, so once the last
    // one is done, all are.
    if (!(out.headers[out.current]->dwFlags & win::WHDR_DONE)) return 1;
    if (release_headers()) return fail();
    end_play(false);
    tell_ended();
    return 1;
}

// With nothing playing it only closes the device, if asked, and the reader is not told. If the
// headers cannot be released, the device is closed whatever was asked.
int snd_stop_output(int close) {
    if (!out.initialised) return SND_ERR_NOT_INITIALISED;
    if (!out.playing) {
        if (close) close_device();
        return 0;
    }
    if (out.device) out.wave.reset(out.device);
    const int e = release_headers();
    if (e == 0) {
        end_play(close != 0);
        tell_ended();
        return 0;
    }
    end_play(true);
    tell_ended();
    mem_free(out.scratch);
    out.scratch = nullptr;
    return e;
}

// Takes the 16.16 fixed-point factor of waveOutSetPlaybackRate, where 0x10000 is normal speed.
// Without an open device it returns 0 and does not remember the rate.
int snd_set_playback_rate(uint32_t rate) {
    if (!out.initialised) return SND_ERR_NOT_INITIALISED;
    if (!out.device) return 0;
    const win::MMRESULT r = out.wave.set_playback_rate(out.device, rate);
    if (r == win::MMSYSERR_NOTSUPPORTED) {
        // The device plays at the format's rate only: the format takes an adjusted rate.
        out.fallback = rate;
        if (out.hp) {
            std::vector<uint8_t> format;
            // The format is built again from the header, not from the open format, so repeated
            // changes do not add up. The device is reopened only if the result differs.
            if (snd_build_format(out.hp, out.header_size, &format) == 0 && format != out.format) {
                const bool playing = out.playing;
                if (playing) out.wave.reset(out.device);
                out.wave.close(out.device);
                out.device = nullptr;
                out.format = format;
                win::HWAVEOUT device = nullptr;
                const win::MMRESULT o = out.wave.open(
                    &device, win::WAVE_MAPPER, reinterpret_cast<const win::WAVEFORMATEX*>(out.format.data()), 0, 0, 0);
                if (o != 0) {
                    out.format.clear();
                    return static_cast<int>(o);
                }
                out.device = device;
                ++out.opens;
            }
        }
        // Recorded although the device refused it, so that the next play at this rate does not ask
        // again.
        out.rate = rate;
        return 0;
    }
    out.fallback = 0;
    if (r != 0) return static_cast<int>(r);
    out.rate = rate;
    return 0;
}

bool snd_is_playing() { return out.playing; }

bool snd_wakes_when_done() { return out.playing && win::audio_wakes_when_done(); }

// The system's text comes first; the program's own strings serve codes it has no text for. The
// buffer is cleared beforehand, and a null buffer or a length below 1 is ignored.
void snd_get_error_text(char* buffer, int length, int code) {
    if (!buffer || length <= 0) return;
    std::memset(buffer, 0, static_cast<size_t>(length));
    if (win::waveOutGetErrorTextA(static_cast<uint16_t>(code), buffer, static_cast<win::UINT>(length)) == 0 && buffer[0])
        return;
    // The string index is the place in this list counted from 1: code 32 gives 11 and -1 gives 15.
    // A code not listed gives 0, so the order must match the strings.
    static const int codes[] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 32, 33, 34, 35, -1, -2, -3, -4, -5, -6};
    int32_t n = 0;
    for (size_t i = 0; i < std::size(codes); ++i)
        if (codes[i] == code) n = static_cast<int32_t>(i + 1);
    text_load_string(buffer, length, STR_ERRORS, n);
}

// Returns 1 when the code names a fixed rate and 0 when the stored rate is used. Code 3 with
// factor 2 gives 22050.
int snd_rate_for_code(double* rate, int code, double stored, double factor) {
    switch (code) {
    case 1: *rate = 5563.6363525390625 * factor; return 1;
    case 2: *rate = 7418.18180847168 * factor; return 1;
    case 3:
    case 5: *rate = 11025.0 * factor; return 1;
    case 4:
    case 6: *rate = 22050.0 * factor; return 1;
    default: *rate = stored * factor; return 0;
    }
}

// Builds a WAVEFORMATEX followed by its extra bytes, as one array that open_device can compare
// whole. Apart from the header it depends on out.fallback, so the same header can give different
// formats.
int snd_build_format(const uint8_t* h, int32_t size, std::vector<uint8_t>* format) {
    format->clear();
    if (!h || size < SND_HEADER_SIZE) return SND_ERR_FORMAT;
    int channels = h[SND_HDR_CHANNELS];
    if (channels == 0) return SND_ERR_FORMAT;
    if (channels > MAX_CHANNELS) {
        msg_show(MSG_TOO_MANY_CHANNELS, MAX_CHANNELS);
        channels = MAX_CHANNELS;
    }
    double stored = 0;
    std::memcpy(&stored, h + SND_HDR_RATE, sizeof stored);
    double rate = 0;
    const bool known = snd_rate_for_code(&rate, h[SND_HDR_RATE_CODE], stored, 1.0) != 0;
    if (!std::isfinite(rate) || rate < 1 || rate > 192000) return SND_ERR_FORMAT;
    const uint32_t r = out.fallback;
    // The limits are factors of 0.375, 0.75, 1.5 and 3. At 0x20000, double speed, 11025 becomes
    // 22050, so the same samples run twice as fast. Rates other than the three tested here stay as
    // they are.
    if (r != 0) {
        if (r <= 0x6000 && rate == 44100) rate = 11025;
        else if (r <= 0xC000 && rate == 22050) rate = 11025;
        else if (r <= 0xC000 && rate == 44100) rate = 22050;
        else if (r >= 0x18000 && r <= 0x30000 && rate == 11025) rate = 22050;
        else if (r >= 0x18000 && r <= 0x30000 && rate == 22050) rate = 44100;
        else if (r > 0x30000 && (rate == 11025 || rate == 22050)) rate = 44100;
    }
    const int bits = h[SND_HDR_BITS];
    uint32_t average = get_le32(h + SND_HDR_AVG_BYTES);
    // The stored byte rate may not fit a rate taken from the code or changed above, so it is
    // worked out again for 8 and 16 bits: 16-bit stereo at 22050 gives 88200.
    if (known || r != 0) {
        if (bits == 8) average = static_cast<uint32_t>(channels) * static_cast<uint32_t>(rate);
        else if (bits == 16) average = static_cast<uint32_t>(channels * rate * 2);
    }
    uint16_t align = get_le16(h + SND_HDR_BLOCK_ALIGN);
    if (h[SND_HDR_ENCODING] == 3) align = 1;
    else if (align == 0) align = static_cast<uint16_t>(channels * (h[SND_HDR_ALIGN_BITS] / 8));
    // The extra bytes cannot reach past the header block.
    int32_t extra = std::max<int32_t>(0, static_cast<int16_t>(get_le16(h + SND_HDR_EXTRA)));
    // The count is read as signed, so a negative one has already become 0. If 50 bytes are claimed
    // but only 32 follow the fixed header, 32 are taken.
    extra = std::min(extra, size - SND_HEADER_SIZE);
    win::WAVEFORMATEX f{};
    f.wFormatTag = h[SND_HDR_ENCODING] == 2 ? 2 : 1;
    f.nChannels = static_cast<win::WORD>(channels);
    f.nSamplesPerSec = static_cast<win::DWORD>(rate);
    f.nAvgBytesPerSec = average;
    f.nBlockAlign = align;
    f.wBitsPerSample = static_cast<win::WORD>(bits);
    f.cbSize = static_cast<win::WORD>(extra);
    format->resize(sizeof f + static_cast<size_t>(extra));
    std::memcpy(format->data(), &f, sizeof f);
    if (extra > 0) std::memcpy(format->data() + sizeof f, h + SND_HEADER_SIZE, static_cast<size_t>(extra));
    return 0;
}

SndStatus snd_status() {
    return {out.count, out.size, out.allocated, out.device != nullptr, out.opens, out.fallback};
}

// A negative value lifts the limit. Buffers already allocated are kept, so a lower limit only
// stops further ones.
void snd_set_allocation_limit(int buffers) { allocation_limit = buffers; }
