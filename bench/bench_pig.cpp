// Display-list drawing speed, in frames per second: 1,000 shapes, and one 640 x 480
// 8-bit bitmap onto a 1024 x 768 true-colour surface, uncached (stretched from its bits)
// and cached (a device bitmap blitted). The cached bitmap should reach 500 frames a
// second.
#include "present/gfx.h"
#include "present/pig_image.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace win;

namespace {

// Times drawing into a 32-bit memory bitmap through the gfx and pig calls. Each benchmark builds
// its Surface, and the bitmap ones a Picture too, before its loop, so setup stays out of the
// timing. One pass of a loop is one frame, and fps turns the passes into a rate once the loop has
// ended. The cached benchmark prepares its entry once and then only blits it, while the uncached
// one hands the 8-bit source to pig_draw_image on every pass.
constexpr int kW = 1024, kH = 768, kBw = 640, kBh = 480;

struct Surface {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bm = CreateBitmap(kW, kH, 1, 32, nullptr);
    Surface() { SelectObject(dc, bm); }
    ~Surface() {
        // The device context goes first, since a bitmap cannot be deleted while it is selected
        // into one.
        DeleteDC(dc);
        DeleteObject(bm);
    }
};

// A 640 x 480 8-bit display-list bitmap (header and bits) and its colour-table block.
struct Picture {
    std::vector<uint8_t> bytes;
    MemHandle table = nullptr;
    PigImage image{};
    Picture() {
        // A row takes 640 bytes, already a multiple of four, so no padding is needed: 40 + 640 *
        // 480 = 307,240 bytes.
        bytes.assign(40 + static_cast<size_t>(kBw) * kBh, 0);
        uint8_t* h = bytes.data();
        h[0] = 40;
        // Low byte first: 640 is 0x280, stored as 0x80, 0x02, and 480 is 0x1E0, stored as 0xE0,
        // 0x01.
        h[4] = kBw & 0xFF, h[5] = kBw >> 8;
        h[8] = kBh & 0xFF, h[9] = kBh >> 8;
        h[12] = 1;
        h[14] = 8;
        for (size_t i = 40; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>((i * 7) / 13);
        std::vector<uint8_t> t(PIG_TABLE_BLOCK_SIZE, 0);
        for (int i = 0; i < 256; ++i) {
            t[40 + 4 * i] = static_cast<uint8_t>(i);
            t[41 + 4 * i] = static_cast<uint8_t>(255 - i);
            t[42 + 4 * i] = static_cast<uint8_t>(i * 3);
        }
        table = mem_alloc_copy(t.data(), static_cast<uint32_t>(t.size()));
        pig_bitmap_at(bytes.data(), bytes.size(), 40, &image.image);
        image.source = RECT{0, 0, kBw, kBh};
        // Centred at the source's own size: (1024 - 640) / 2 = 192 and (768 - 480) / 2 = 144.
        image.destination = RECT{192, 144, 192 + kBw, 144 + kBh};
    }
    ~Picture() { mem_free(table); }
};

void fps(benchmark::State& state) {
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Shapes1000(benchmark::State& state) {
    Surface s;
    DrawState ds;
    gfx_init_draw_state(&ds);
    ds.fill_color = RGB(200, 40, 40);
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            // The moduli keep each rectangle on the surface: x + width is at most 963 + 59 = 1022,
            // y + height at most 727 + 37 = 764.
            int x = (i * 97) % (kW - 60), y = (i * 61) % (kH - 40);
            RECT r{x, y, x + 10 + i % 50, y + 8 + i % 30};
            ds.pen_width = ds.pen_height = static_cast<int16_t>(1 + i % 3);
            switch (i % 4) {
            case 0: gfx_draw_rect(s.dc, &ds, &r, RGB(255, 255, 255)); break;
            case 1: gfx_draw_oval(s.dc, &ds, &r, RGB(255, 255, 255)); break;
            case 2: gfx_draw_round_rect(s.dc, &ds, &r, 8, 8, RGB(255, 255, 255)); break;
            default: gfx_draw_line(s.dc, &ds, r.left, r.top, r.right, r.bottom, RGB(255, 255, 255)); break;
            }
        }
    }
    fps(state);
}
BENCHMARK(BM_Shapes1000)->Unit(benchmark::kMillisecond);

void BM_Bitmap8BitUncached(benchmark::State& state) {
    Surface s;
    Picture p;
    PigInk ink{0, 0, RGB(255, 255, 255), p.table, 0, 0};
    for (auto _ : state) pig_draw_image(s.dc, &ink, &p.image, &p.image.destination);
    fps(state);
}
BENCHMARK(BM_Bitmap8BitUncached)->Unit(benchmark::kMillisecond);

void BM_Bitmap8BitCached(benchmark::State& state) {
    Surface s;
    Picture p;
    PigInk ink{0, 0, RGB(255, 255, 255), p.table, 0, 0};
    BitmapCacheEntry entry;
    CacheDcPair pair;
    if (pig_make_cache_entry(&ink, &p.image, &entry) != 0 || !cache_make_dc_pair(&pair)) {
        state.SkipWithError("no cache entry");
        return;
    }
    SelectObject(pair.image_dc, entry.image);
    for (auto _ : state) pig_masked_blit(s.dc, &entry.destination, &entry, &pair);
    fps(state);
    // The pair goes before the bitmap, which is still selected into its image_dc.
    cache_free_dc_pair(&pair);
    DeleteObject(entry.image);
}
BENCHMARK(BM_Bitmap8BitCached)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
