// Runs the registered benchmarks and prints how much slower each "ours" benchmark is
// than its "std" counterpart of the same name, against a target ratio.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace bench_ratio {

class Reporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // The fastest repetition: the machine may be shared, and slow runs are noise.
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Iteration) continue;
            std::string name = r.run_name.function_name;
            double t = r.GetAdjustedRealTime();
            auto it = times.find(name);
            if (it == times.end() || t < it->second) times[name] = t;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

// Benchmarks are named "<case>/ours" and "<case>/std".
inline int run(int argc, char** argv, double target) {
    benchmark::Initialize(&argc, argv);
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    int failed = 0;
    for (const auto& [name, t] : reporter.times) {
        auto slash = name.rfind("/ours");
        if (slash == std::string::npos) continue;
        auto other = reporter.times.find(name.substr(0, slash) + "/std");
        if (other == reporter.times.end() || other->second <= 0) continue;
        double ratio = t / other->second;
        bool ok = ratio <= target;
        failed += !ok;
        std::printf("%s: %.2f times the standard library (target %.2f) %s\n", name.substr(0, slash).c_str(),
                    ratio, target, ok ? "ok" : "SLOWER THAN TARGET");
    }
    benchmark::Shutdown();
    return failed ? 1 : 0;
}

} // namespace bench_ratio
