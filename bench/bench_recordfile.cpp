// Opening a piece of 20,000 records and loading every record once, against reading the
// same file into memory with plain read calls (target: within 3 times the plain read,
// medians of the processor time of three repetitions measured in the same run, which a
// busy machine disturbs less than the real time). The LRU list keeps the loaded bytes
// within a small budget all the while.
#include "ratio.h"
#include "store/rm.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Compares loading records through the record manager with bare reads of the same generated file.
// The first call of piece_path builds the records in memory and saves them; both benchmarks ask
// for the path before their loops, so neither is charged for the building. Each timed pass of the
// record side initialises the manager again, opens the file, loads and releases the records in
// order and closes everything. main hands the two medians to print_ratio, whose result becomes the
// exit status.
constexpr int RECORDS = 20000;
// 1,048,576 bytes, against about 4.3 million bytes of record data, so the records cannot all stay
// loaded at once.
constexpr int32_t BUDGET = 1 << 20;

const std::string& piece_path() {
    static std::string path;
    if (!path.empty()) return path;
    path = "/tmp/quillora_bench_" + std::to_string(getpid()) + ".qpp";
    if (!rm_init()) std::abort();
    std::vector<uint8_t> image;
    if (rm_open_memory(&image, 1, RM_MODE_WRITE, ver_header_callback, VER_MAGIC_PIECE, 1) != 0) std::abort();
    for (int n = 1; n <= RECORDS; ++n) {
        // Sizes run from 16 to 415 bytes: record 11 gets 16 + 407 % 400 = 23.
        std::vector<uint8_t> data(static_cast<size_t>(16 + (n * 37) % 400), static_cast<uint8_t>(n));
        MemHandle b = mem_alloc_copy(data.data(), static_cast<uint32_t>(data.size()));
        if (rm_write_record(rm_id(1, static_cast<uint16_t>(n)), b, static_cast<int32_t>(data.size())) != 0) std::abort();
        rm_release_record(rm_id(1, static_cast<uint16_t>(n)), 0);
        // Changed records stay in the table until a commit writes them.
        if (n % 1000 == 0 && rm_commit_file(1) != 0) std::abort();
    }
    if (rm_commit_file(1) != 0) std::abort();
    // Taken while the slot is still open; only this many bytes of the image are saved below.
    int32_t length = rm_slot_length(1);
    if (rm_close_file(1) != 0) std::abort();
    rm_close_all();
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(image.data(), 1, static_cast<size_t>(length), f);
    std::fclose(f);
    // The static path was constructed before this handler is registered, so it is still alive when
    // the handler runs.
    std::atexit([] { std::remove(piece_path().c_str()); });
    return path;
}

void BM_OpenAndLoadEveryRecord(benchmark::State& state) {
    if (!fsp_manager_create()) std::abort();
    if (!fs_init()) std::abort();
    Fsp spec = nullptr;
    if (fsp_new_from_path(("Z:" + piece_path()).c_str(), &spec) != 0) std::abort();
    int32_t highest = 0;
    for (auto _ : state) {
        if (!rm_init()) std::abort();
        rm_set_budget(BUDGET);
        if (rm_open_file(spec, 1, 2, ver_header_callback, VER_MAGIC_PIECE, 0) != 0) {
            state.SkipWithError("the piece did not open");
            return;
        }
        for (int n = 1; n <= RECORDS; ++n) {
            RecordId id = rm_id(1, static_cast<uint16_t>(n));
            MemHandle b = rm_load_record(id);
            if (!b) {
                state.SkipWithError("a record did not load");
                return;
            }
            benchmark::DoNotOptimize(b);
            rm_release_record(id, 0);
            highest = std::max(highest, rm_loaded_bytes());
        }
        rm_close_all();
    }
    fsp_free(spec);
    state.counters["highest_loaded_bytes"] = highest;
    // A time reached by holding more than the budget does not count: the run is marked as failed.
    if (highest > BUDGET) state.SkipWithError("loaded bytes went past the budget");
}
BENCHMARK(BM_OpenAndLoadEveryRecord)->Unit(benchmark::kMillisecond)->Repetitions(3);

void BM_PlainRead(benchmark::State& state) {
    const std::string& path = piece_path();
    for (auto _ : state) {
        int fd = open(path.c_str(), O_RDONLY);
        off_t size = lseek(fd, 0, SEEK_END);
        lseek(fd, 0, SEEK_SET);
        std::vector<char> all(static_cast<size_t>(size));
        size_t got = 0;
        ssize_t n;
        // A read may return less than was asked, so each call continues at got, for at most 65,536
        // bytes, until the buffer is full or read returns zero or an error.
        while (got < all.size() && (n = read(fd, all.data() + got, std::min<size_t>(all.size() - got, 1 << 16))) > 0)
            got += static_cast<size_t>(n);
        close(fd);
        benchmark::DoNotOptimize(all.data());
    }
}
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->Repetitions(3);

} // namespace

int main(int argc, char** argv) {
    bench_ratio::stay_on_one_processor();
    bench_ratio::initialize(&argc, argv);
    bench_ratio::Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // The medians are looked up by name, so these strings must match the registered benchmark
    // functions.
    return bench_ratio::print_ratio("open and load 20,000 records (processor time)",
                                    reporter.median("BM_OpenAndLoadEveryRecord", true),
                                    reporter.median("BM_PlainRead", true), "a plain read of the file", 3.0);
}
