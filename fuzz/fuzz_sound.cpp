// Arbitrary bytes as a sound: the first byte chooses the passes and the playback rate,
// the next 48 or more bytes (as many as the header's extra-format count asks, at most
// what there is) are the sound-data header, and the rest is the sample data the reader
// hands out (a header asking for more than 16 channels is given 16). The sound is played through the wave output, serviced as virtual time
// passes, and stopped. Nothing may crash, hang or read outside the input.
#include "base/bytes.h"
#include "base/fs.h"
#include "base/fsp.h"
#include "base/task.h"
#include "media/snd.h"
#include "platform/backend/backend.h"
#include "platform/win.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

std::vector<uint8_t> samples;

int read_samples(int32_t offset, int32_t count, uint8_t* destination) {
    if (count < 1) return 1;
    if (offset < 0 || static_cast<size_t>(offset) + static_cast<size_t>(count) > samples.size()) return 0;
    std::memcpy(destination, samples.data() + offset, static_cast<size_t>(count));
    return 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = false;
    if (!ready) {
        if (!fsp_manager_create()) std::abort();
        if (!fs_init()) std::abort();
        if (!task_init()) std::abort();
        ready = snd_init_output() == 0;
        snd_set_reader(read_samples);
    }
    if (!ready || !data || size < 1 + SND_HEADER_SIZE || size > 0x20000) return 0;
    const uint8_t control = data[0];
    const uint8_t* header = data + 1;
    const size_t rest = size - 1;
    const int16_t extra = static_cast<int16_t>(get_le16(header + SND_HDR_EXTRA));
    const size_t header_size = std::min(rest, static_cast<size_t>(SND_HEADER_SIZE + std::max<int16_t>(extra, 0)));
    samples.assign(header + header_size, header + rest);
    const int32_t passes = 1 + control % 3;
    static const uint32_t rates[] = {0x10000, 0x8000, 0x20000, 1, 0x40000, 0x6000, 0xC000, 0x18000};
    // More than 16 channels asks the user with a message box, which no one answers here.
    std::vector<uint8_t> copy(header, header + header_size);
    copy[SND_HDR_CHANNELS] = std::min<uint8_t>(copy[SND_HDR_CHANNELS], 16);
    MemHandle block = mem_alloc_copy(copy.data(), static_cast<uint32_t>(copy.size()));
    if (snd_play_block(block, static_cast<int32_t>(header_size), passes, rates[(control >> 2) % 8]) == 0) {
        for (int step = 0; step < 80 && snd_is_playing(); ++step) {
            win::backend::advance_manual_clock(25);
            snd_service_buffers();
            task_run_due(4);
        }
    }
    snd_stop_output(1);
    return 0;
}
