// Buttons and glyphs: drawing a Windows 95 push button with its label against filling
// its rect and writing the label with the platform's text (target: within 3 times), and
// drawing a glyph (the clock's dial, masked, from the program's bitmaps) against a BitBlt
// of a bitmap of the same size held in a memory dc (target: within 10 times).
#include "present/btn.h"
#include "present/btn_draw.h"
#include "present/font.h"
#include "present/glyph.h"

#include "piece_fixture.h"
#include "ratio.h"

#include <cstring>

using namespace win;

namespace {

constexpr const char* label = "Continue";
constexpr RECT button{20, 20, 120, 44};
constexpr int dial = 51;

struct Canvas {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateBitmap(200, 200, 1, 32, nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    ~Canvas() {
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
};

std::vector<uint8_t> image;

// The standard buttons of a running piece, with the stock fonts cached as at start-up.
bool ready() {
    static bool done = false;
    if (done) return true;
    if (font_init() != 1 || btn_init() != 1 || !bench_open_running_piece(R"({"root": {"type": "map"}})", &image))
        return false;
    btn_define_standard_set(1, 1);
    done = true;
    return true;
}

void button_ours(benchmark::State& state) {
    if (!ready()) {
        state.SkipWithError("no piece");
        return;
    }
    Canvas k;
    const uint32_t id = btn_make_id(0, 6);
    for (auto _ : state)
        btn_draw(k.dc, id, label, BTN_UP, button.left, button.top, button.right, button.bottom, 0, nullptr);
}

void button_std(benchmark::State& state) {
    if (!ready()) {
        state.SkipWithError("no piece");
        return;
    }
    Canvas k;
    HBRUSH face = CreateSolidBrush(0xC0C0C0);
    HGDIOBJ old = SelectObject(k.dc, font_stock_handle(BTN_LABEL_STOCK_FONT));
    const int n = static_cast<int>(std::strlen(label));
    for (auto _ : state) {
        FillRect(k.dc, &button, face);
        TextOutA(k.dc, button.left + 30, button.top + 5, label, n);
    }
    SelectObject(k.dc, old);
    DeleteObject(face);
}

void glyph_ours(benchmark::State& state) {
    Canvas k;
    if (glyph_size(k.dc, GLYPH_BITMAP_BASE + dial).cx == 0) {
        state.SkipWithError("no dial");
        return;
    }
    for (auto _ : state) glyph_draw(k.dc, dial, 100, 100);
}

void glyph_std(benchmark::State& state) {
    Canvas k;
    const SIZE size = glyph_size(k.dc, GLYPH_BITMAP_BASE + dial);
    HDC held = CreateCompatibleDC(k.dc);
    HBITMAP bits = CreateCompatibleBitmap(k.dc, size.cx, size.cy);
    HGDIOBJ old = SelectObject(held, bits);
    for (auto _ : state) BitBlt(k.dc, 80, 80, size.cx, size.cy, held, 0, 0, SRCCOPY);
    SelectObject(held, old);
    DeleteObject(bits);
    DeleteDC(held);
}

BENCHMARK(button_ours)->Name("button/ours")->Repetitions(5)->ReportAggregatesOnly(false);
BENCHMARK(button_std)->Name("button/std")->Repetitions(5)->ReportAggregatesOnly(false);
BENCHMARK(glyph_ours)->Name("glyph/ours")->Repetitions(5)->ReportAggregatesOnly(false);
BENCHMARK(glyph_std)->Name("glyph/std")->Repetitions(5)->ReportAggregatesOnly(false);

} // namespace

int main(int argc, char** argv) {
    bench_ratio::initialize(&argc, argv);
    bench_ratio::Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    int failed = bench_ratio::print_ratio("a Windows 95 push button with its label", reporter.median("button/ours", true),
                                          reporter.median("button/std", true), "FillRect and TextOutA", 3.0);
    failed += bench_ratio::print_ratio("glyph_draw of the dial", reporter.median("glyph/ours", true),
                                       reporter.median("glyph/std", true), "a BitBlt of a held bitmap", 10.0);
    return failed ? 1 : 0;
}
