// Loading a style table of 200 styles over 20 fonts, against creating and measuring those
// 20 fonts directly as resolving them does (the regular weight with its text and outline
// metrics and the probe width, and the bold probe width). Loading also parses the table,
// looks each face up among the installed ones and shares the fonts among the styles.
// Target: loading at most 2 times the direct measuring.
#include "builder/styles.h"
#include "present/txt_style.h"

#include "ratio.h"

#include <string>
#include <vector>

namespace {

struct Face {
    const char* name;
    int points;
};

std::vector<Face> faces() {
    std::vector<Face> out;
    for (const char* name : {"Arial", "Times New Roman", "Courier New", "Nowhere Sans"})
        for (int points : {9, 10, 12, 14, 18}) out.push_back({name, points});
    return out;
}

std::vector<uint8_t> table_record() {
    builder::StyleTable table;
    const std::vector<Face> f = faces();
    for (int16_t n = 1; n <= 200; ++n) {
        builder::StyleEntry e;
        e.number = n;
        e.font = f[static_cast<size_t>(n) % f.size()].name;
        e.size = f[static_cast<size_t>(n) % f.size()].points;
        e.mask = 0x300 | (n % 2 ? 0x01u : 0x02u) | 0x4000;
        e.face = static_cast<int16_t>(n % 3 == 0);
        e.color = n * 1021;
        table.styles.push_back(e);
    }
    return builder::style_table_record(table);
}

void BM_StyleTable_ours(benchmark::State& state) {
    txt_styles_init();
    const std::vector<uint8_t> record = table_record();
    for (auto _ : state) {
        benchmark::DoNotOptimize(txt_styles_parse(1, record.data(), static_cast<uint32_t>(record.size())));
        txt_styles_free(1);
    }
    txt_styles_term();
}

int probe(win::HDC ic) {
    win::SIZE size{};
    win::GetTextExtentPoint32A(ic, FONT_PROBE_TEXT, static_cast<int>(sizeof FONT_PROBE_TEXT - 1), &size);
    return size.cx;
}

void BM_StyleTable_std(benchmark::State& state) {
    const std::vector<Face> f = faces();
    for (auto _ : state) {
        win::HDC ic = win::CreateICA("DISPLAY", nullptr, nullptr, nullptr);
        for (const Face& face : f) {
            const int height = -font_points_to_pixels(face.points);
            win::HFONT regular = win::CreateFontA(height, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, face.name);
            win::HGDIOBJ old = win::SelectObject(ic, regular);
            win::TEXTMETRICA tm{};
            win::GetTextMetricsA(ic, &tm);
            const win::UINT need = win::GetOutlineTextMetricsA(ic, 0, nullptr);
            std::vector<win::OUTLINETEXTMETRICA> room(need / sizeof(win::OUTLINETEXTMETRICA) + 1);
            win::GetOutlineTextMetricsA(ic, need, room.data());
            benchmark::DoNotOptimize(probe(ic));
            win::HFONT bold = win::CreateFontA(height, 0, 0, 0, 700, 0, 0, 0, 0, 0, 0, 0, 0, face.name);
            win::SelectObject(ic, bold);
            benchmark::DoNotOptimize(probe(ic));
            win::SelectObject(ic, old);
            win::DeleteObject(regular);
            win::DeleteObject(bold);
        }
        win::DeleteDC(ic);
    }
}

BENCHMARK(BM_StyleTable_ours)->Name("StyleTable/ours")->Repetitions(5);
BENCHMARK(BM_StyleTable_std)->Name("StyleTable/std")->Repetitions(5);

} // namespace

int main(int argc, char** argv) { return bench_ratio::run(argc, argv, 2.0); }
