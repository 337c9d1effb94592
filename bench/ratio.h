// Runs the registered benchmarks and prints how much slower each "ours" benchmark is
// than its "std" counterpart of the same name, against a target ratio.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sched.h>
#include <string>
#include <vector>

namespace bench_ratio {

// Keeps this process, and the programs it starts, on the processor it runs on now: the
// two sides of a ratio are then measured on the same core, which on a shared machine with
// cores of different speeds matters more than anything measured.
inline void stay_on_one_processor() {
    const int cpu = sched_getcpu();
    if (cpu < 0) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    sched_setaffinity(0, sizeof set, &set);
}

// Prints the machine's load over the last minute, which the figures should be read with.
inline void print_load() {
    double load = -1;
    if (getloadavg(&load, 1) == 1) std::printf("Load average over the last minute: %.2f\n", load);
}

// Initializes the benchmark library with the repetitions of the benchmarks interleaved
// in a random order, so that the two sides of a ratio meet the same load of a shared
// machine; the command line may still turn it off.
inline void initialize(int* argc, char** argv) {
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    static std::vector<char*> args;
    args.assign(argv, argv + *argc);
    args.insert(args.begin() + (*argc > 0 ? 1 : 0), interleave);
    args.push_back(nullptr);
    *argc += 1;
    benchmark::Initialize(argc, args.data());
}

class Reporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // The fastest repetition: the machine may be shared, and slow runs are noise.
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Iteration) continue;
            std::string name = r.run_name.function_name;
            // A benchmark that stopped with an error measured nothing.
            if (r.error_occurred) {
                skipped.insert(name);
                continue;
            }
            double t = r.GetAdjustedRealTime();
            auto it = times.find(name);
            if (it == times.end() || t < it->second) times[name] = t;
            const double cpu = r.GetAdjustedCPUTime();
            auto at = cpu_times.find(name);
            if (at == cpu_times.end() || cpu < at->second) cpu_times[name] = cpu;
            every[name].push_back(t);
            every_cpu[name].push_back(r.GetAdjustedCPUTime());
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // The median of the repetitions of a benchmark (real or processor time); 0 when it
    // did not run.
    double median(const std::string& name, bool processor = false) const {
        const auto& runs = processor ? every_cpu : every;
        auto it = runs.find(name);
        if (it == runs.end() || it->second.empty()) return 0;
        std::vector<double> t = it->second;
        std::sort(t.begin(), t.end());
        return t.size() % 2 ? t[t.size() / 2] : (t[t.size() / 2 - 1] + t[t.size() / 2]) / 2;
    }
    std::map<std::string, double> times, cpu_times;  // the fastest repetition, real and processor time
    std::map<std::string, std::vector<double>> every, every_cpu;
    std::set<std::string> skipped;
};

// Prints the line that closes a benchmark program: how many times `base` the measured
// time is, against the target. Answers 0 when the target is met, 1 otherwise (also
// when either time is missing).
inline int print_ratio(const char* what, double ours, double base, const char* base_name, double target) {
    if (ours <= 0 || base <= 0) {
        std::printf("%s: no figure (a run is missing), target %.2f times %s\n", what, target, base_name);
        return 1;
    }
    double ratio = ours / base;
    bool ok = ratio <= target;
    std::printf("%s: %.2f times %s (target %.2f) %s\n", what, ratio, base_name, target,
                ok ? "ok" : "SLOWER THAN TARGET");
    return ok ? 0 : 1;
}

// Benchmarks are named "<case>/ours" and "<case>/std"; `base_name` names what the "std"
// side runs. The ratios are of processor time (of the thread that runs the benchmarks),
// which a shared machine disturbs less; without `processor`, of real time, for work that
// other threads do.
inline int run(int argc, char** argv, double target, const char* base_name = "the standard library",
               bool processor = true) {
    initialize(&argc, argv);
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Every case whose measured side ran or was skipped gets its line: a side that
    // measured nothing gives no figure and fails the target.
    std::set<std::string> cases;
    for (const auto& [name, t] : reporter.times) cases.insert(name);
    cases.insert(reporter.skipped.begin(), reporter.skipped.end());
    const std::map<std::string, double>& fastest = processor ? reporter.cpu_times : reporter.times;
    auto time_of = [&](const std::string& name) {
        auto it = fastest.find(name);
        return it == fastest.end() ? 0.0 : it->second;
    };
    int failed = 0, compared = 0;
    for (const std::string& name : cases) {
        auto slash = name.rfind("/ours");
        if (slash == std::string::npos) continue;
        const std::string base = name.substr(0, slash);
        failed += print_ratio(base.c_str(), time_of(name), time_of(base + "/std"), base_name, target);
        ++compared;
    }
    // A program whose benchmarks are not named "<case>/ours" and "<case>/std" compares
    // nothing, which must not pass for a met target.
    if (compared == 0) {
        std::printf("no \"<case>/ours\" benchmark ran: no figure, target %.2f times %s\n", target, base_name);
        failed = 1;
    }
    benchmark::Shutdown();
    return failed ? 1 : 0;
}

} // namespace bench_ratio
