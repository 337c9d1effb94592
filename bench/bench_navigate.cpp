// Navigation: a Next step through a Framework of 1,000 pages (the link read, the next page
// found and the jump run until the page halts) against the jump to that same page made
// directly. Target: the Next step within 2 times the jump.
#include "piece_fixture.h"
#include "ratio.h"

#include "engine/ex.h"
#include "engine/exbr.h"
#include "engine/exhylk.h"
#include "engine/exj.h"
#include "engine/exk.h"
#include "engine/exrec.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kPages = 1000;

struct Book {
    std::vector<uint8_t> image;
    NodeId framework = 0;
    bool ready = false;
    Book() {
        std::string pages;
        for (int i = 0; i < kPages; ++i) pages += std::string(i ? ", " : "") + R"({"type": "calc"})";
        const std::string piece =
            R"({"root": {"type": "map", "children": [{"type": "framework", "title": "W", "children": [)" + pages + "]}]}}";
        if (!bench_open_running_piece(piece, &image) || ex_begin_modules(nullptr) != 0) return;
        framework = nd_first_child(nd_id(1, 1));
        settle();
        ready = exbr_get_selected(framework) != 0;
    }
    // Steps the kernel until the page entered halts it.
    static void settle() {
        for (int guard = 0; guard < 1000 && exk_step() == 0; ++guard) {
        }
    }
    NodeId current() const { return static_cast<NodeId>(exbr_get_selected(framework)); }
};

Book& book() {
    static Book b;
    return b;
}

void BM_Next_ours(benchmark::State& state) {
    Book& b = book();
    if (!b.ready) {
        state.SkipWithError("the piece could not be run");
        return;
    }
    for (auto _ : state) {
        LinkRecord link{};
        link.kind = HLK_NEXT;
        link.origin = static_cast<int32_t>(b.current());
        exhylk_navigate(&link);
        Book::settle();
    }
}
BENCHMARK(BM_Next_ours)->Name("a Next step through 1,000 pages/ours")->Repetitions(5)->ReportAggregatesOnly(false);

void BM_Next_std(benchmark::State& state) {
    Book& b = book();
    if (!b.ready) {
        state.SkipWithError("the piece could not be run");
        return;
    }
    for (auto _ : state) {
        const NodeId next = nd_next(b.current());
        if (!exj_jump(next ? next : nd_first_child(b.framework), EXJ_ERASE | EXJ_FROM_OUTSIDE)) std::abort();
        Book::settle();
    }
}
BENCHMARK(BM_Next_std)->Name("a Next step through 1,000 pages/std")->Repetitions(5)->ReportAggregatesOnly(false);

} // namespace

int main(int argc, char** argv) { return bench_ratio::run(argc, argv, 2.0); }
