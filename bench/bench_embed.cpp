// Refreshing the 100 values embedded in a display text (each place evaluated and its
// characters replaced by the value in its style's number format), against evaluating the
// 100 expressions alone. Target: at most 2 times.
#include "piece_fixture.h"
#include "builder/text.h"
#include "engine/exeval.h"
#include "expr/ev_run.h"
#include "expr/ev_sysfunc.h"
#include "expr/ev_system.h"
#include "expr/sv.h"
#include "present/ted.h"
#include "present/txt_style.h"

#include "ratio.h"

#include <string>
#include <vector>

namespace {

constexpr int kValues = 100;
constexpr int kFirstNumber = 2000;

// A Display icon (node 7) with the expressions of the places as items 2000 to 2099 of its
// group: reals of 12.5 and more, shown in the default style's format without decimals.
std::string piece() {
    std::string expressions;
    for (int i = 0; i < kValues; ++i)
        expressions += std::string(i ? ", " : "") + "\"" + std::to_string(kFirstNumber + i) + "\": \"12 * " +
                       std::to_string(i + 1) + " + 0.5\"";
    return R"({"root": {"type": "map", "children": [
              {"type": "display", "number": 7, "title": "Values", "expressions": {)" + expressions + "}}]}}";
}

// The text "value 1: {  value 2: {  ...", each "{" a hidden run under a kind-4 item.
TedHandle make_text() {
    builder::PackedTextDescription d;
    d.bounds = builder::PigRect{0, 0, 600, 400};
    d.view = builder::PigRect{0, 0, 600, 32000};
    d.runs.push_back(builder::TextRun{});
    for (int i = 0; i < kValues; ++i) {
        d.text += "value " + std::to_string(i + 1) + ": ";
        const auto at = static_cast<int16_t>(d.text.size());
        d.text += "{  ";
        d.runs.push_back(builder::TextRun{at, 2, true});
        d.runs.push_back(builder::TextRun{static_cast<int16_t>(at + 1), 2, false});
        d.items.push_back(builder::TextItemDescription{at, static_cast<int16_t>(at + 1), kFirstNumber + i, 4});
    }
    const std::vector<uint8_t> bytes = builder::packed_text_bytes(d);
    MemHandle block = mem_alloc_copy(bytes.data(), static_cast<uint32_t>(bytes.size()));
    TedHandle text = block ? ted_unpack_new(block, 1, nullptr) : nullptr;
    mem_free(block);
    return text;
}

std::vector<uint8_t> image;

bool open_piece() {
    static bool opened = false;
    if (opened) return true;
    if (txt_styles_init() != 1 || !bench_open_running_piece(piece(), &image)) return false;
    if (sv_build_table() != 1 || ev_build_sysfunc_table() != 1) return false;
    ev_install_system_host();
    opened = true;
    return true;
}

void BM_Refresh_ours(benchmark::State& state) {
    TedHandle text = open_piece() ? make_text() : nullptr;
    if (!text || ted_count_embedded(text) != kValues) {
        state.SkipWithError("the piece or its text could not be made");
        return;
    }
    const NodeId icon = nd_id(1, 7);
    const int16_t places = ted_get_length(text);
    for (auto _ : state) benchmark::DoNotOptimize(ted_refresh_embedded(text, icon, TED_EMBEDDED_EVALUATE));
    // Each value has at least 2 characters where its place had 1.
    if (ted_get_length(text) < places + kValues) state.SkipWithError("the values were not shown");
    ted_dispose(text);
}
BENCHMARK(BM_Refresh_ours)->Name("refreshing 100 embedded values/ours")->Repetitions(5)->ReportAggregatesOnly(false);

void BM_Refresh_std(benchmark::State& state) {
    if (!open_piece()) {
        state.SkipWithError("the piece could not be opened");
        return;
    }
    const NodeId icon = nd_id(1, 7);
    for (auto _ : state) {
        for (int i = 0; i < kValues; ++i) {
            Value v;
            exeval_evaluate(icon, static_cast<uint16_t>(kFirstNumber + i), &v);
            benchmark::DoNotOptimize(v);
            ev_free_value(&v);
        }
    }
}
BENCHMARK(BM_Refresh_std)->Name("refreshing 100 embedded values/std")->Repetitions(5)->ReportAggregatesOnly(false);

} // namespace

int main(int argc, char** argv) { return bench_ratio::run(argc, argv, 2.0); }
