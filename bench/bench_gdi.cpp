// Drawing speed: full-screen copies against memcpy (target: a BitBlt SRCCOPY within 1.2
// times a memcpy of the same bytes, medians of the processor time of three repetitions in
// the same run), transparent blits, 2:1 stretching, a HALFTONE shrink by 3:2, glyphs drawn
// per second, and a polyline of 1,000 segments with a one-pixel pen and a three-pixel
// round-joined pen (the wide one within three times the narrow one).
#include "platform/win.h"
#include "ratio.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

using namespace win;

namespace {

constexpr int kW = 1024, kH = 768;

struct Pair {
    HDC src = nullptr, dst = nullptr;
    HBITMAP sb = nullptr, db = nullptr;
    Pair(int sw, int sh, int dw, int dh, int sbpp = 32) {
        src = CreateCompatibleDC(nullptr);
        dst = CreateCompatibleDC(nullptr);
        sb = CreateBitmap(sw, sh, 1, static_cast<UINT>(sbpp), nullptr);
        db = CreateBitmap(dw, dh, 1, 32, nullptr);
        SelectObject(src, sb);
        SelectObject(dst, db);
        PatBlt(src, 0, 0, sw, sh, WHITENESS);
    }
    ~Pair() {
        DeleteDC(src);
        DeleteDC(dst);
        DeleteObject(sb);
        DeleteObject(db);
    }
};

void BM_BitBltSrcCopy(benchmark::State& state) {
    Pair p(kW, kH, kW, kH);
    for (auto _ : state) BitBlt(p.dst, 0, 0, kW, kH, p.src, 0, 0, SRCCOPY);
    state.SetBytesProcessed(state.iterations() * kW * kH * 4);
}
BENCHMARK(BM_BitBltSrcCopy)->Repetitions(3);

void BM_MemcpySameBytes(benchmark::State& state) {
    std::vector<uint8_t> a(static_cast<size_t>(kW) * kH * 4, 1), b(a.size());
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size());
        benchmark::DoNotOptimize(b.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(a.size()));
}
BENCHMARK(BM_MemcpySameBytes)->Repetitions(3);

void BM_TransparentBlit(benchmark::State& state) {
    // A monochrome mask ANDed, then the image ORed, over a 256 x 256 sprite.
    Pair mask(256, 256, kW, kH, 1);
    Pair image(256, 256, 1, 1);
    for (auto _ : state) {
        BitBlt(mask.dst, 100, 100, 256, 256, mask.src, 0, 0, SRCAND);
        BitBlt(mask.dst, 100, 100, 256, 256, image.src, 0, 0, SRCPAINT);
    }
    state.SetItemsProcessed(state.iterations() * 256 * 256);
}
BENCHMARK(BM_TransparentBlit);

void BM_StretchBlt2to1(benchmark::State& state) {
    Pair p(kW, kH, kW / 2, kH / 2);
    SetStretchBltMode(p.dst, COLORONCOLOR);
    for (auto _ : state) StretchBlt(p.dst, 0, 0, kW / 2, kH / 2, p.src, 0, 0, kW, kH, SRCCOPY);
    state.SetItemsProcessed(state.iterations() * (kW / 2) * (kH / 2));
}
BENCHMARK(BM_StretchBlt2to1);

void BM_StretchBltHalftone3to2(benchmark::State& state) {
    // Each destination pixel mixed from four source pixels.
    Pair p(kW, kH, kW * 2 / 3, kH * 2 / 3);
    SetStretchBltMode(p.dst, HALFTONE);
    for (auto _ : state) StretchBlt(p.dst, 0, 0, kW * 2 / 3, kH * 2 / 3, p.src, 0, 0, kW, kH, SRCCOPY);
    state.SetItemsProcessed(state.iterations() * (kW * 2 / 3) * (kH * 2 / 3));
}
BENCHMARK(BM_StretchBltHalftone3to2);

void BM_Glyphs(benchmark::State& state) {
    Pair p(1, 1, 800, 40);
    HFONT f = CreateFontA(-16, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Arial");
    SelectObject(p.dst, f);
    SetBkMode(p.dst, TRANSPARENT);
    const char* line = "The quick brown fox jumps over the lazy dog 0123456789";
    int n = static_cast<int>(std::strlen(line));
    for (auto _ : state) TextOutA(p.dst, 0, 10, line, n);
    state.SetItemsProcessed(state.iterations() * n);
    SelectObject(p.dst, GetStockObject(SYSTEM_FONT));
    DeleteObject(f);
}
BENCHMARK(BM_Glyphs);

// A zigzag of 1,000 segments across the screen.
void polyline(benchmark::State& state, int width) {
    Pair p(1, 1, kW, kH);
    std::vector<POINT> pts;
    for (int i = 0; i <= 1000; ++i) pts.push_back(POINT{(i * 37) % kW, (i % 2) ? 40 + (i * 13) % 600 : 700 - (i * 7) % 600});
    HPEN pen = CreatePen(PS_SOLID, width, RGB(0, 0, 0));
    HGDIOBJ old = SelectObject(p.dst, pen);
    for (auto _ : state) Polyline(p.dst, pts.data(), static_cast<int>(pts.size()));
    state.SetItemsProcessed(state.iterations() * 1000);
    SelectObject(p.dst, old);
    DeleteObject(pen);
}

void BM_PolylineWidth1(benchmark::State& state) { polyline(state, 1); }
BENCHMARK(BM_PolylineWidth1);

void BM_PolylineWidth3(benchmark::State& state) { polyline(state, 3); }
BENCHMARK(BM_PolylineWidth3);

} // namespace

int main(int argc, char** argv) {
    bench_ratio::stay_on_one_processor();
    bench_ratio::initialize(&argc, argv);
    bench_ratio::Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    bench_ratio::print_load();
    return bench_ratio::print_ratio("a full-screen BitBlt SRCCOPY (processor time)",
                                    reporter.median("BM_BitBltSrcCopy", true),
                                    reporter.median("BM_MemcpySameBytes", true), "a memcpy of the same bytes", 1.2);
}
