// Metafiles: 2,000 records (moves, lines, rectangles, ellipses) played into a bitmap,
// against making the same drawing calls directly. Target: within 1.5 times.
#include "platform/gdi/metafile.h"
#include "platform/win.h"
#include "ratio.h"

#include <algorithm>
#include <initializer_list>
#include <vector>

using namespace win;

namespace {

// Builds a metafile in memory and times playing it, next to a loop that makes the matching GDI
// calls. Both sides take their corners from shape(), but the offsets added to a corner are
// repeated in sample() and BM_Metafile_std and must stay equal. The bytes are loaded once, before
// the clock starts.
constexpr int kSize = 256;
constexpr int kRecords = 2000;

// The shape of record i: its kind (0 move, 1 line, 2 rectangle, 3 ellipse) and corner.
struct Shape {
    int kind, x, y;
};
// Corners lie in 0 to 215, so a shape 40 wide ends at 255 at most, inside the bitmap. Record 5 is
// a line with x = 185 and y = 265 % 216 = 49.
Shape shape(int i) { return {i % 4, (i * 37) % (kSize - 40), (i * 53) % (kSize - 40)}; }

std::vector<BYTE> sample() {
    std::vector<BYTE> body;
    auto word = [&](int v) {
        body.push_back(static_cast<BYTE>(v));
        body.push_back(static_cast<BYTE>(v >> 8));
    };
    auto record = [&](int function, std::initializer_list<int> params) {
        // The length counts 16-bit words, including three for the length and function: a move
        // gives 5. Coordinates are stored in the reverse of the call's order, so record 5 holds
        // 79, 205 for LineTo(205, 79).
        word(static_cast<int>(3 + params.size()));
        word(0);
        word(function);
        for (int p : params) word(p);
    };
    record(0x02FA, {0, 1, 0, 0x00FF, 0});
    record(0x02FC, {0, 0xFF00, 0, 0});
    record(0x012D, {0});
    record(0x012D, {1});
    for (int i = 0; i < kRecords; ++i) {
        const Shape s = shape(i);
        switch (s.kind) {
        case 0: record(0x0214, {s.y, s.x}); break;
        case 1: record(0x0213, {s.y + 30, s.x + 20}); break;
        case 2: record(0x041B, {s.y + 30, s.x + 40, s.y, s.x}); break;
        default: record(0x0418, {s.y + 30, s.x + 40, s.y, s.x}); break;
        }
    }
    record(0, {});
    std::vector<BYTE> file(18 + body.size(), 0);
    std::copy(body.begin(), body.end(), file.begin() + 18);
    file[0] = 1;
    file[2] = 9;
    file[5] = 3;
    // The size is in words too, low byte first. The records take 12,026 words and the header 9, so
    // 12,035 is stored as 03 2F 00 00.
    const uint32_t words = static_cast<uint32_t>((18 + body.size()) / 2);
    for (int i = 0; i < 4; ++i) file[6 + i] = static_cast<BYTE>(words >> (8 * i));
    file[10] = 2;
    return file;
}

struct Canvas {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateBitmap(kSize, kSize, 1, 32, nullptr);
    Canvas() { SelectObject(dc, bitmap); }
    ~Canvas() {
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
};

void BM_Metafile_ours(benchmark::State& state) {
    Canvas c;
    const std::vector<BYTE> bits = sample();
    HMETAFILE mf = SetMetaFileBitsEx(static_cast<UINT>(bits.size()), bits.data());
    for (auto _ : state) PlayMetaFile(c.dc, mf);
    DeleteMetaFile(mf);
}
BENCHMARK(BM_Metafile_ours)->Name("metafile/ours");

void BM_Metafile_std(benchmark::State& state) {
    Canvas c;
    for (auto _ : state) {
        const int saved = SaveDC(c.dc);
        HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
        HBRUSH brush = CreateSolidBrush(RGB(0, 255, 0));
        SelectObject(c.dc, pen);
        SelectObject(c.dc, brush);
        for (int i = 0; i < kRecords; ++i) {
            const Shape s = shape(i);
            switch (s.kind) {
            case 0: MoveToEx(c.dc, s.x, s.y, nullptr); break;
            case 1: LineTo(c.dc, s.x + 20, s.y + 30); break;
            case 2: Rectangle(c.dc, s.x, s.y, s.x + 40, s.y + 30); break;
            default: Ellipse(c.dc, s.x, s.y, s.x + 40, s.y + 30); break;
            }
        }
        // Restoring first takes the pen and brush out of the DC so that they can be deleted. They
        // are made anew in each iteration because playing the records makes them every time too.
        RestoreDC(c.dc, saved);
        DeleteObject(pen);
        DeleteObject(brush);
    }
}
BENCHMARK(BM_Metafile_std)->Name("metafile/std");

} // namespace

int main(int argc, char** argv) {
    bench_ratio::stay_on_one_processor();
    return bench_ratio::run(argc, argv, 1.5);
}
