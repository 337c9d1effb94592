// Frame movies: composing and drawing a 320 x 240 RLE8 difference frame of which a tenth
// changed, against setting the whole frame uncompressed with SetDIBits, within 1.5 times.
#include "piece_fixture.h"
#include "ratio.h"

#include "base/bytes.h"
#include "media/fm.h"

#include <string>
#include <vector>

namespace {

// Times stepping through a generated 20-frame movie, one difference frame at a time, against one
// SetDIBits call for a full uncompressed picture. The movie is opened once and shared through
// shared_movie(); its open flag turns true only when the whole opening has worked, and the movie
// benchmark skips itself otherwise. The SetDIBits side needs just a screen DC and runs either way.
constexpr int kW = 320, kH = 240;

// Twenty frames of a grey picture over which a band of a tenth of its rows moves down.
std::string movie_piece() {
    std::string frames = "[";
    for (int k = 0; k < 20; ++k) {
        // The band is 24 rows high and moves 11 rows a frame, so 11 rows change at its top and 11
        // at its bottom: 22 of 240. The last top is 19 * 11 = 209, below 216, so the band never
        // wraps.
        const int top = (k * 11) % (kH - 24);
        frames += std::string(k ? ", " : "") + R"({"size": [320, 240], "fill": "#808080", "rects": [[0, )" +
                  std::to_string(top) + ", 320, " + std::to_string(top + 24) + R"(, "#204080"], [40, 40, 60, 200, "#FFCC00"]]})";
    }
    frames += "]";
    return R"({"root": {"type": "map", "children": [{"type": "movie", "title": "Clip", "options": {"draw_mode": "copy"},
        "movie": {"frames": )" + frames + "}}]}}";
}

struct Movie {
    std::vector<uint8_t> image;
    FrameMovie movie;
    win::HDC screen = nullptr;
    bool open = false;
    Movie() {
        if (!bench_open_running_piece(movie_piece(), &image)) return;
        int unique = 0;
        const NodeId clip = nd_find_by_title(1, "Clip", 0, &unique);
        uint16_t length = 0;
        const uint8_t* item = nd_group_item_find(clip, 28, &length);
        FmMovieBlock block;
        if (!item || !fm_read_movie_block(item, length, &block)) return;
        screen = win::GetDC(nullptr);
        open = fm_open_movie(clip, block, &movie, screen) == 1;
    }
};

Movie& shared_movie() {
    static Movie m;
    return m;
}

void BM_DifferenceFrame_ours(benchmark::State& state) {
    Movie& m = shared_movie();
    if (!m.open) {
        state.SkipWithError("the movie did not open");
        return;
    }
    win::HDC target = win::CreateCompatibleDC(m.screen);
    win::HBITMAP bitmap = win::CreateCompatibleBitmap(m.screen, kW, kH);
    win::SelectObject(target, bitmap);
    const win::RECT place{0, 0, kW, kH};
    int32_t frame = 1;
    fm_render_frame(&m.movie, 0, target);
    for (auto _ : state) {
        // One frame further: one difference composed, then the whole frame drawn.
        fm_draw_frame(&m.movie, frame, target, &place, 0, 1);
        // After frame 19 the count returns to 1, and frame 0 is rendered off the clock so that the
        // next timed draw is again a single step from its predecessor.
        frame = frame == 19 ? 1 : frame + 1;
        if (frame == 1) {
            state.PauseTiming();
            fm_render_frame(&m.movie, 0, target);
            state.ResumeTiming();
        }
    }
    win::DeleteDC(target);
    win::DeleteObject(bitmap);
}
BENCHMARK(BM_DifferenceFrame_ours)->Name("a 320 x 240 difference frame composed and drawn/ours")->Repetitions(5)->ReportAggregatesOnly(false);

void BM_DifferenceFrame_std(benchmark::State& state) {
    Movie& m = shared_movie();
    // A 40-byte bitmap header and 256 palette entries of four bytes. The compression field left at
    // zero means uncompressed, and a width of 320 is a multiple of 4, so rows need no padding.
    std::vector<uint8_t> info(40 + 4 * 256, 0);
    put_le32(info.data(), 40);
    put_le32(info.data() + 4, kW);
    put_le32(info.data() + 8, kH);
    put_le16(info.data() + 12, 1);
    put_le16(info.data() + 14, 8);
    for (int i = 0; i < 256; ++i) info[40 + 4 * i] = static_cast<uint8_t>(i);
    std::vector<uint8_t> bits(static_cast<size_t>(kW) * kH);
    for (size_t i = 0; i < bits.size(); ++i) bits[i] = static_cast<uint8_t>(i / kW);
    win::HBITMAP bitmap = win::CreateCompatibleBitmap(m.screen ? m.screen : win::GetDC(nullptr), kW, kH);
    win::HDC dc = win::CreateCompatibleDC(nullptr);
    // SetDIBits requires that the bitmap is not selected into a device context, so dc is handed
    // over without it.
    for (auto _ : state)
        win::SetDIBits(dc, bitmap, 0, kH, bits.data(), reinterpret_cast<const win::BITMAPINFO*>(info.data()), win::DIB_RGB_COLORS);
    win::DeleteDC(dc);
    win::DeleteObject(bitmap);
}
BENCHMARK(BM_DifferenceFrame_std)->Name("a 320 x 240 difference frame composed and drawn/std")->Repetitions(5)->ReportAggregatesOnly(false);

} // namespace

int main(int argc, char** argv) { return bench_ratio::run(argc, argv, 1.5); }
