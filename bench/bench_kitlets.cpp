// Kitlets: a start-up registration pass over 40 Kitlets whose classes the cache file
// holds, against the same pass loading and registering every one; and making an
// instance by class and interface against a hash look-up with a malloc and free of the
// instance's size.
#include "platform/kernel/drives.h"
#include "plugins/plx_host.h"
#include "plugins/plx_internal.h"
#include "plugins/plxrt_internal.h"

#include "ratio.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <unordered_map>

namespace {

// Times registration of a folder of copied Kitlets with and without a cache file, and the making
// of one instance against a plain look-up and allocation. main writes the cache through one full
// pass, which also builds the shared folder, before the benchmarks run; the cached passes then
// hand that file to a fresh session, while the uncached ones hand over null. The instance
// benchmark keeps a session of its own. CPU times collected by the reporter feed the two ratios
// that decide the exit code.
constexpr int KITLETS = 40;

struct Folder {
    std::string windows;  // the Kitlets folder, with its final backslash
    std::string cache;    // the cache file

    Folder() {
        const std::string dir = "/tmp/quillora-bench-kitlets-" + std::to_string(getpid());
        // The process number keeps concurrent runs apart. Clearing first matters when a number
        // comes round again, since copy_file fails on a file that already exists.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir + "/kitlets");
        for (int i = 0; i < KITLETS; ++i)
            std::filesystem::copy_file(QUILLORA_KITLET, dir + "/kitlets/k" + std::to_string(i) + ".k32");
        windows = win::windows_from_posix(dir + "/kitlets") + "\\";
        cache = win::windows_from_posix(dir) + "\\Quill35.mch";
    }
};

Folder& folder() {
    static Folder f;
    return f;
}

// One session's first pass over the folder, timed from its beginning to its end.
void pass(benchmark::State& state, bool cached) {
    Folder& f = folder();
    for (auto _ : state) {
        // Creating and destroying the session stay outside the clock, so only the span from
        // plxrt_begin_registration to plxrt_end_registration is measured. Every iteration gets a
        // new session.
        state.PauseTiming();
        PlxSession* session = nullptr;
        plxrt_create_session(nullptr, cached ? f.cache.c_str() : nullptr, &CLSID_PlxHostServices, 0, &session);
        state.ResumeTiming();
        plxrt_begin_registration(session);
        plxrt_install_host_callbacks(session, plx_host_entry_points());
        plxrt_register_folder(session, f.windows.c_str(), PLXRT_FOLDER_DEPTH);
        plxrt_end_registration(session);
        state.PauseTiming();
        plxrt_destroy_session(session);
        state.ResumeTiming();
    }
}

void pass_cached(benchmark::State& state) { pass(state, true); }
void pass_uncached(benchmark::State& state) { pass(state, false); }

struct Built {
    PlxSession* session = nullptr;
    Built() {
        plxrt_create_session(nullptr, nullptr, &CLSID_PlxHostServices, 0, &session);
        plxrt_begin_registration(session);
        plxrt_install_host_callbacks(session, plx_host_entry_points());
        plxrt_end_registration(session);
    }
};

void create_ours(benchmark::State& state) {
    // Built on the first call and kept for the later repetitions; its construction ends before the
    // loop starts the clock.
    static Built built;
    for (auto _ : state) {
        void* object = nullptr;
        plxrt_create_instance(built.session, &CLSID_PlxGc, &IID_IUnknown, &object);
        benchmark::DoNotOptimize(object);
        plx_release(object);
    }
}

void create_std(benchmark::State& state) {
    // The multiplier is odd, so the 14 products are distinct modulo 2^64. The key sought below is
    // the one for i = 3, which is in the map, so the iterator can be used without comparing it
    // with end().
    std::unordered_map<uint64_t, size_t> classes;
    for (uint64_t i = 0; i < 14; ++i) classes[i * 0x9E3779B97F4A7C15ull] = sizeof(PlxInstance) + sizeof(PlxGcData);
    const uint64_t key = 3 * 0x9E3779B97F4A7C15ull;
    for (auto _ : state) {
        auto it = classes.find(key);
        void* object = std::malloc(it->second);
        benchmark::DoNotOptimize(object);
        std::free(object);
    }
}

BENCHMARK(pass_cached)->Name("pass/cached")->Repetitions(3)->Iterations(20)->ReportAggregatesOnly(false);
BENCHMARK(pass_uncached)->Name("pass/uncached")->Repetitions(3)->Iterations(20)->ReportAggregatesOnly(false);
BENCHMARK(create_ours)->Name("create/ours")->Repetitions(5)->ReportAggregatesOnly(false);
BENCHMARK(create_std)->Name("create/std")->Repetitions(5)->ReportAggregatesOnly(false);

} // namespace

int main(int argc, char** argv) {
    bench_ratio::stay_on_one_processor();
    // The cache the cached passes read: written by one pass over the folder.
    PlxSession* session = nullptr;
    plxrt_create_session(nullptr, folder().cache.c_str(), &CLSID_PlxHostServices, 0, &session);
    plxrt_begin_registration(session);
    plxrt_install_host_callbacks(session, plx_host_entry_points());
    plxrt_register_folder(session, folder().windows.c_str(), PLXRT_FOLDER_DEPTH);
    plxrt_end_registration(session);
    plxrt_destroy_session(session);

    bench_ratio::initialize(&argc, argv);
    bench_ratio::Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The keys repeat the strings given to Name() above, so a renamed benchmark must be renamed
    // here too. A non-zero result from either ratio makes the exit code 1.
    int failed = bench_ratio::print_ratio("a start-up pass over 40 cached Kitlets", reporter.cpu_times["pass/cached"],
                                          reporter.cpu_times["pass/uncached"], "the pass without the cache", 0.25);
    failed += bench_ratio::print_ratio("plxrt_create_instance", reporter.cpu_times["create/ours"],
                                       reporter.cpu_times["create/std"], "a hash look-up with malloc and free", 3.0);
    benchmark::Shutdown();
    return failed ? 1 : 0;
}
