// System functions against the standard library: Replace of a one-letter pattern across
// 30,000 characters with 3,000 matches against a std::string replace loop, and Catalog
// of a 5,000-file folder against std::filesystem::directory_iterator. Target: within 3
// times each.
#include "base/fs.h"
#include "base/fsp.h"
#include "engine/exfiles.h"
#include "expr/ev_sysfunc.h"

#include "ratio.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Times two system functions, called by number through the evaluator, against plain standard C++
// doing like work on the same input. The Replace pair shares a generated text, and the Catalog
// pair shares a folder of small files in the temporary directory. The evaluator's tables are built
// before the timed loops, and a setup step that fails aborts the program. The pairs are registered
// under matching names ending in ours and std, and main runs them with a limit of 3.0.
std::string replace_text() {
    std::string s;
    for (int i = 0; i < 3000; ++i) s += "x.........";
    return s;
}

void replace_ours(benchmark::State& state) {
    if (!ev_build_sysfunc_table()) std::abort();
    const std::string text = replace_text();
    for (auto _ : state) {
        // The values are made and freed inside the loop, so their cost is part of the measured
        // time, much as the standard loop copies its text each round.
        Value args[3], result;
        ev_make_text_value(&args[0], "x");
        ev_make_text_value(&args[1], "yz");
        ev_make_text_value(&args[2], text.c_str());
        ev_call_sysfunc(0, 31027, 3, args, &result);
        benchmark::DoNotOptimize(result);
        for (Value& v : args) ev_free_value(&v);
        ev_free_value(&result);
    }
}

void replace_standard(benchmark::State& state) {
    const std::string text = replace_text();
    for (auto _ : state) {
        std::string s = text;
        // Searching resumes at + 2, just past the inserted "yz", so replaced text is not scanned
        // again. Each match adds one character: 30,000 become 33,000.
        for (size_t at = s.find('x'); at != std::string::npos; at = s.find('x', at + 2)) s.replace(at, 1, "yz");
        benchmark::DoNotOptimize(s);
    }
}

const std::string& folder() {
    // The folder is filled once per process and left on disk, so a later run creates just the
    // files that are absent.
    static const std::string path = [] {
        std::string p = std::filesystem::temp_directory_path().string() + "/quillora-bench-catalog";
        std::filesystem::create_directories(p);
        for (int i = 0; i < 5000; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "/file%05d.txt", i);
            if (!std::filesystem::exists(p + name)) std::ofstream(p + name) << "x";
        }
        return p;
    }();
    return path;
}

void catalog_ours(benchmark::State& state) {
    if (!fsp_manager_create()) std::abort();
    if (!fs_init()) std::abort();
    if (!ev_build_sysfunc_table()) std::abort();
    exfiles_register();
    std::string windows = "Z:" + folder() + "\\";
    for (char& c : windows)
        if (c == '/') c = '\\';
    for (auto _ : state) {
        Value args[1], result;
        ev_make_text_value(&args[0], windows.c_str());
        ev_call_sysfunc(0, 31099, 1, args, &result);
        benchmark::DoNotOptimize(result);
        ev_free_value(&args[0]);
        ev_free_value(&result);
    }
}

void catalog_standard(benchmark::State& state) {
    for (auto _ : state) {
        std::string listing;
        // The iterator leaves out the . and .. entries and gives names in no set order; the
        // listing is not sorted.
        for (const auto& entry : std::filesystem::directory_iterator(folder())) {
            listing += entry.path().string();
            listing += '\r';
        }
        benchmark::DoNotOptimize(listing);
    }
}

BENCHMARK(replace_ours)->Name("Replace 3000 matches/ours")->Repetitions(5)->ReportAggregatesOnly(false);
BENCHMARK(replace_standard)->Name("Replace 3000 matches/std")->Repetitions(5)->ReportAggregatesOnly(false);
BENCHMARK(catalog_ours)->Name("Catalog 5000 files/ours")->Repetitions(3)->ReportAggregatesOnly(false);
BENCHMARK(catalog_standard)->Name("Catalog 5000 files/std")->Repetitions(3)->ReportAggregatesOnly(false);

} // namespace

int main(int argc, char** argv) {
    bench_ratio::stay_on_one_processor();
    return bench_ratio::run(argc, argv, 3.0);
}
