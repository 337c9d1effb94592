// Arbitrary frame movies: the input gives the movie block, the draw mode and the records
// of the movie's chunk list (the movie data with its frame records, then the bits), which
// are opened from a record file in memory; every frame is rendered, bounded, preloaded and
// drawn, forwards and by jumps. Nothing may crash, hang or read outside a record.
#include "base/bytes.h"
#include "base/check.h"
#include "base/set.h"
#include "media/fm.h"
#include "store/rm.h"
#include "store/ver.h"
#include "fuzz_store.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = false;
    if (!ready) {
        fuzz_init_record_store();
        ready = true;
    }
    // Byte 0: the draw mode (bits 0-2), black transparent (bit 3), monochrome masks (bit
    // 4); bytes 1-22 the movie block; then records {u16 length, bytes}, the first being the
    // movie data.
    if (!data || size < 23 || size > 0x20000) return 0;
    FmMovieBlock block;
    if (!fm_read_movie_block(data + 1, FM_MOVIE_BLOCK_SIZE, &block)) return 0;
    // Small movies keep one input's cost bounded.
    block.frames = std::min(block.frames, 64);
    block.width = std::min<int16_t>(block.width, 96);
    block.height = std::min<int16_t>(block.height, 96);
    std::vector<std::pair<uint16_t, std::vector<uint8_t>>> records;
    size_t at = 23;
    while (at + 2 <= size && records.size() < 16) {
        const size_t length = std::min<size_t>(get_le16(data + at), size - at - 2);
        records.push_back({static_cast<uint16_t>(records.size() + 2), std::vector<uint8_t>(data + at + 2, data + at + 2 + length)});
        at += 2 + length;
    }
    if (records.empty()) return 0;
    std::vector<uint8_t> image = fuzz_record_file(records);
    if (rm_open_memory(&image, 1, 2, ver_header_callback, VER_MAGIC_PIECE, 0) != 0) return 0;
    ChunkList chunks = set_create();
    // A set that cannot grow leaves chunks missing, one more input the reader must take.
    ignore_result(set32_set_at(chunks, 1, nd_id(1, 7)));
    // A set that cannot grow leaves chunks missing, one more input the reader must take.
    for (const auto& r : records) ignore_result(set32_add(chunks, r.first));
    fm_set_mono_masks((data[0] & 0x10) != 0);
    win::HDC screen = win::GetDC(nullptr);
    FrameMovie movie;
    if (fm_open_chunks(chunks, block, data[0] & 7, (data[0] & 8) ? FM_BLACK_TRANSPARENT : 0, &movie, screen)) {
        win::HDC dc = win::CreateCompatibleDC(screen);
        const win::RECT place{10, 10, 10 + block.width, 10 + block.height};
        const int32_t limit = fm_frame_limit(&movie);
        for (int32_t frame = 0; frame <= limit; ++frame) {
            win::RECT bounds;
            fm_frame_bounds(&movie, frame, &bounds);
            fm_render_frame(&movie, frame, dc);
            fm_preload_next(&movie, frame);
        }
        for (int32_t frame : {limit, 0, limit / 2, 1, limit}) fm_draw_frame(&movie, frame, screen, &place, 0, 1);
        win::DeleteDC(dc);
        fm_close_movie(&movie);
    }
    win::ReleaseDC(nullptr, screen);
    // The file is closed either way, and nothing of it is kept.
    ignore_result(rm_close_file(1));
    return 0;
}
