// Styled text against the platform's text calls it is built on, in the default style
// (Arial 12) of a loaded style table:
// - laying out 30,000 characters in 300 paragraphs in full, against one
//   GetTextExtentPoint32A pass over the paragraphs (target: at most 3 times);
// - typing a character at the end and laying out again, against that full layout
//   (target: at most 0.02 of it); a round types into each of kTexts copies of the text,
//   so that the timer's pause and resume around putting them back (about 1.5 us, more
//   than the typing itself) weigh on each character only a little;
// - painting a 640 x 480 screen of laid-out text, against TextOutA of its lines (target:
//   at most 1.5 times).
#include "builder/styles.h"
#include "present/ted.h"
#include "present/txt_style.h"

#include "ratio.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kWorld = 1;
constexpr int kTexts = 64;  // the texts typed into in one round of the typing benchmark

struct Setup {
    win::HDC dc;
    StockFont font{};
    std::string text;
    Setup() {
        txt_styles_init();
        const std::vector<uint8_t> record = builder::style_table_record(builder::default_style_table());
        txt_styles_parse(kWorld, record.data(), static_cast<uint32_t>(record.size()));
        dc = win::CreateCompatibleDC(nullptr);
        win::SelectObject(dc, win::CreateBitmap(640, 480, 1, 32, nullptr));
        txt_style_make_font(2, kWorld, &font);
        const std::string words = "the quick brown fox jumps over a lazy dog while text wraps ";
        for (int p = 0; p < 300; ++p) {
            std::string paragraph;
            while (paragraph.size() < 99) paragraph += words;
            paragraph.resize(99);
            text += paragraph + '\r';
        }
    }
    TedHandle make(const std::string& chars, int32_t right = 400) const {
        const win::RECT bounds{0, 0, right, TED_UNBOUNDED};
        TedHandle t = ted_create(&bounds, &bounds, kWorld, nullptr);
        ted_insert(t, chars.data(), static_cast<int16_t>(chars.size()));
        return t;
    }
};

Setup& setup() {
    static Setup s;
    return s;
}

void BM_Layout_ours(benchmark::State& state) {
    Setup& s = setup();
    TedHandle t = s.make(s.text);
    for (auto _ : state) {
        ted_invalidate_layout(t);
        benchmark::DoNotOptimize(ted_reflow(t, s.dc, nullptr, 0));
    }
    ted_dispose(t);
}

void BM_Layout_std(benchmark::State& state) {
    Setup& s = setup();
    win::HGDIOBJ old = win::SelectObject(s.dc, s.font.font);
    for (auto _ : state) {
        int32_t total = 0;
        for (size_t at = 0; at < s.text.size(); at += 100) {
            win::SIZE size{};
            win::GetTextExtentPoint32A(s.dc, s.text.data() + at, 99, &size);
            total += size.cx;
        }
        benchmark::DoNotOptimize(total);
    }
    win::SelectObject(s.dc, old);
}

void BM_Typing_ours(benchmark::State& state) {
    Setup& s = setup();
    std::vector<TedHandle> texts;
    for (int i = 0; i < kTexts; ++i) {
        texts.push_back(s.make(s.text));
        ted_reflow(texts.back(), s.dc, nullptr, 0);
    }
    const int16_t length = ted_get_length(texts[0]);
    for (auto _ : state) {
        for (TedHandle t : texts) {
            ted_select_range(t, s.dc, length, length);
            ted_type_char(t, s.dc, 'x');
            benchmark::DoNotOptimize(ted_reflow(t, s.dc, nullptr, 0));
        }
        // Back to the same texts, so that every round types into the same place.
        state.PauseTiming();
        for (TedHandle t : texts) {
            ted_key_command(t, s.dc, TED_KEY_BACKSPACE);
            ted_reflow(t, s.dc, nullptr, 0);
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kTexts);
    for (TedHandle t : texts) ted_dispose(t);
}

// The lines of the screen as layout put them, for the drawing that painting is compared with.
struct Screen {
    TedHandle text;
    std::vector<LineRecord> lines;
};

Screen screen() {
    Setup& s = setup();
    Screen out{s.make(s.text.substr(0, 4000), 640), {}};
    ted_reflow(out.text, s.dc, nullptr, 0);
    EditRecord* r = ted_lock(out.text);
    for (int i = 0; i <= r->line_count && r->line[i].top < 480; ++i) out.lines.push_back(r->line[i]);
    ted_unlock(out.text);
    return out;
}

void BM_Paint_ours(benchmark::State& state) {
    Setup& s = setup();
    Screen sc = screen();
    EditRecord* r = ted_lock(sc.text);
    r->draw_mode = TED_TRANSPARENT;
    ted_unlock(sc.text);
    const win::RECT clip{0, 0, 640, 480};
    for (auto _ : state) ted_paint(sc.text, s.dc, &clip);
    ted_dispose(sc.text);
}

void BM_Paint_std(benchmark::State& state) {
    Setup& s = setup();
    Screen sc = screen();
    EditRecord* r = ted_lock(sc.text);
    std::vector<std::string> lines;
    for (size_t i = 0; i + 1 < sc.lines.size(); ++i) {
        int16_t end = sc.lines[i + 1].first;
        if (end > sc.lines[i].first && r->chars[end - 1] == '\r') --end;
        lines.emplace_back(r->chars + sc.lines[i].first, r->chars + end);
    }
    ted_unlock(sc.text);
    win::HGDIOBJ old = win::SelectObject(s.dc, s.font.font);
    win::SetBkMode(s.dc, win::TRANSPARENT);
    win::SetTextAlign(s.dc, win::TA_BASELINE | win::TA_LEFT);
    for (auto _ : state)
        for (size_t i = 0; i < lines.size(); ++i)
            win::TextOutA(s.dc, sc.lines[i].left, sc.lines[i].baseline, lines[i].data(), static_cast<int>(lines[i].size()));
    win::SelectObject(s.dc, old);
    ted_dispose(sc.text);
}

BENCHMARK(BM_Layout_ours)->Name("Layout/ours")->Repetitions(3);
BENCHMARK(BM_Layout_std)->Name("Layout/std")->Repetitions(3);
BENCHMARK(BM_Typing_ours)->Name("Typing/ours")->Repetitions(3);
BENCHMARK(BM_Paint_ours)->Name("Paint/ours")->Repetitions(3);
BENCHMARK(BM_Paint_std)->Name("Paint/std")->Repetitions(3);

} // namespace

int main(int argc, char** argv) {
    bench_ratio::initialize(&argc, argv);
    bench_ratio::Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    struct Target {
        const char* what;
        const char* ours;
        const char* against;
        double most;
        int per = 1;  // how many times a round of `ours` does what is compared
    } targets[] = {{"full layout / one measuring pass", "Layout/ours", "Layout/std", 3.0},
                   {"typing and laying out again / full layout", "Typing/ours", "Layout/ours", 0.02, kTexts},
                   {"painting a screen / TextOutA of its lines", "Paint/ours", "Paint/std", 1.5}};
    int failed = 0;
    for (const Target& t : targets) {
        const double a = reporter.cpu_times[t.ours] / t.per, b = reporter.cpu_times[t.against];
        if (b <= 0) continue;
        const double ratio = a / b;
        const bool ok = ratio <= t.most;
        failed += !ok;
        std::printf("%s: %.3f (target %.2f) %s\n", t.what, ratio, t.most, ok ? "ok" : "SLOWER THAN TARGET");
    }
    benchmark::Shutdown();
    return failed ? 1 : 0;
}
