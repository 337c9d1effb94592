// Arbitrary bytes opened as a record file: every listed record is loaded, and a file
// opened for writing is changed and committed. Nothing may crash or hang, and a file
// the player committed must open again.
#include "base/bytes.h"
#include "base/check.h"
#include "store/rm.h"
#include "store/ver.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// A small valid container: three records, sorted or directly indexed.
std::vector<uint8_t> seed(bool direct) {
    std::vector<uint8_t> out(106 + 64 + 12, 0);
    put_le32(out.data(), VER_MAGIC_PIECE);
    put_le32(out.data() + 4, ~VER_MAGIC_PIECE);
    put_le32(out.data() + 8, 22);
    put_le32(out.data() + 12, static_cast<uint32_t>(VER_FORMAT_OTHERS));
    VerHeader h{4, static_cast<int32_t>(out.size()), 12, 64, 3, 106, 0, 12, 0, static_cast<uint16_t>(direct ? 1 : 0)};
    ver_header_encode(h, out.data() + 32);
    for (int i = 0; i < 4; ++i) {
        VerEntry e{static_cast<uint16_t>(direct || i == 3 ? 0 : i + 1), 0, 170 + 4 * i, i == 3 ? 0 : 4};
        ver_entry_encode(e, out.data() + 106 + 16 * i);
    }
    for (int i = 0; i < 12; ++i) out[170 + static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    return out;
}

void load_all(int slot, const std::vector<uint8_t>& image) {
    std::vector<uint8_t> copy = image;
    VerFile file = ver_memory_file(&copy);
    VerDirectory dir;
    if (ver_read_directory(file, 32, static_cast<int64_t>(copy.size()), &dir) != 0) return;
    const bool direct = dir.header.flags & VER_FLAG_DIRECT;
    for (size_t i = 0; i < dir.entries.size(); ++i) {
        uint16_t n = direct ? static_cast<uint16_t>(i + 1) : dir.entries[i].number;
        MemHandle b = rm_load_record(rm_id(slot, n));
        if (b && mem_size(b) < static_cast<uint32_t>(rm_record_size(rm_id(slot, n)))) __builtin_trap();
        rm_release_record(rm_id(slot, n), 0);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 0x10000) return 0;
    static bool ready = false;
    if (!ready) {
        if (!rm_init()) std::abort();
        rm_set_budget(1 << 20);
        ready = true;
    }
    // The first byte chooses raw bytes or a valid container with a few bytes changed:
    // then each following pair is {position, value}, at most eight of them.
    std::vector<uint8_t> image;
    if (data[0] & 1) {
        image = seed(data[0] & 2);
        size_t edits = std::min<size_t>((size - 1) / 2, 1 + ((data[0] >> 4) & 7));
        for (size_t i = 0; i < edits; ++i) image[data[1 + 2 * i] % image.size()] = data[2 + 2 * i];
        if (data[0] & 4) image.resize(image.size() - std::min<size_t>(image.size(), data[0] >> 5));
    } else {
        image.assign(data + 1, data + size);
    }
    const uint32_t magic = data[0] & 8 ? VER_MAGIC_ANY : VER_MAGIC_PIECE;
    std::vector<uint8_t> read_only = image;
    if (rm_open_memory(&read_only, 1, 2, ver_header_callback, magic, 0) == 0) {
        load_all(1, read_only);
        // The file is closed either way, and nothing of it is kept.
        ignore_result(rm_close_file(1));
    }
    std::vector<uint8_t> writable = image;
    if (rm_open_memory(&writable, 2, 1, ver_header_callback, magic, 1) == 0) {
        load_all(2, writable);
        MemHandle b = mem_alloc_copy(data, static_cast<uint32_t>(std::min<size_t>(size, 300)));
        if (rm_write_record(rm_id(2, 7), b, static_cast<int32_t>(mem_size(b))) != 0) mem_free(b);
        rm_release_record(rm_id(2, 7), 0);
        // A refused delete is one of the outcomes under test.
        ignore_result(rm_write_record(rm_id(2, 2), nullptr, 0));
        int32_t committed = rm_commit_file(2);
        // The file is closed either way, and nothing of it is kept.
        ignore_result(rm_close_file(2));
        if (committed == 0 && magic != VER_MAGIC_ANY) {
            if (rm_open_memory(&writable, 2, 2, ver_header_callback, magic, 0) != 0) __builtin_trap();
            load_all(2, writable);
            // The file is closed either way, and nothing of it is kept.
            ignore_result(rm_close_file(2));
        }
    }
    return 0;
}
