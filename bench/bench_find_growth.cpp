// Find over growing books: a Framework of 1,000, 4,000 and 10,000 pages whose word is on
// every page, searched by the Find window that a Navigate icon in the Framework's entry
// pane opens with its search at once, in the headless player. What the search costs is
// the processor time of that run less the time of a run of the same book without the
// Navigate icon; the runs of each size and kind are interleaved and the fastest of each
// kept. Targets: the processor time per hit at 4,000 pages at most 1.2 times that at
// 1,000, and the search of 10,000 pages under a second.
#include "piece_fixture.h"

#include "ratio.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr int kSizes[] = {1000, 4000, 10000};
constexpr int kRounds = 3;

std::string book(int pages, bool find) {
    std::string children;
    for (int i = 1; i <= pages; ++i) {
        if (i > 1) children += ",";
        children += R"({"type": "map", "title": "Page )" + std::to_string(i) + R"(", "children": [
            {"type": "display", "graphics": {"elements": [{"text": {"rect": [40, 40, 400, 80], "text": "An apple on page )" +
                    std::to_string(i) + R"("}}]}}]})";
    }
    const std::string entry = find ? R"("list3": [{"type": "navigate", "title": "Search", "options": {"kind": "find",
        "search": "\"apple\"", "find_at_once": true, "find_what": "text"}}],)"
                                   : "";
    return R"({"root": {"type": "map", "children": [{"type": "framework", "title": "Book", )" + entry +
           R"( "children": [)" + children + "]}]}}";
}

// The processor time (user and system) of a headless run of the piece; negative when it
// failed.
double run_seconds(const std::string& dir, const std::string& piece) {
    const std::string script = dir + "/script.txt";
    std::ofstream(script) << "wait 20000\nquit\n";
    const std::string drive = "QUILLORA_DRIVE_C=" + dir + "/drive_c";
    std::vector<std::string> args{QUILLORA_PLAYER, "--headless", "--script", script, piece};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_strings{drive};
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("QUILLORA_DRIVE_C=", 0) != 0) env_strings.emplace_back(*e);
    std::vector<char*> env;
    for (std::string& e : env_strings) env.push_back(e.data());
    env.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed) return -1;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

} // namespace

int main() {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("bench-find-growth-" + std::to_string(getpid()));
    fs::create_directories(dir / "drive_c");
    std::map<std::pair<int, bool>, double> best;
    for (int size : kSizes)
        for (bool find : {false, true})
            if (!bench_write_piece((dir / (std::to_string(size) + (find ? "-find.qpp" : "-plain.qpp"))).string(), book(size, find)))
                return 1;
    for (int round = 0; round < kRounds; ++round)
        for (int size : kSizes)
            for (bool find : {false, true}) {
                const std::string piece = (dir / (std::to_string(size) + (find ? "-find.qpp" : "-plain.qpp"))).string();
                const double t = run_seconds(dir.string(), piece);
                if (t < 0) {
                    std::printf("the run of %d pages%s failed\n", size, find ? " with the Find window" : "");
                    return 1;
                }
                auto [at, added] = best.emplace(std::make_pair(size, find), t);
                if (!added) at->second = std::min(at->second, t);
            }
    fs::remove_all(dir);
    bench_ratio::print_load();
    std::map<int, double> search;
    for (int size : kSizes) {
        search[size] = best[{size, true}] - best[{size, false}];
        std::printf("%5d pages: %.3f s with the search, %.3f s without: the search %.3f s, %.1f us a hit\n", size,
                    best[{size, true}], best[{size, false}], search[size], search[size] / size * 1e6);
    }
    int failed = 0;
    const double per_hit = (search[4000] / 4000) / (search[1000] / 1000);
    const bool linear = search[1000] > 0 && per_hit <= 1.2;
    std::printf("time per hit at 4,000 pages: %.2f times that at 1,000 (target 1.20) %s\n", per_hit,
                linear ? "ok" : "SLOWER THAN TARGET");
    failed += !linear;
    const bool fast = search[10000] < 1.0;
    std::printf("a search of 10,000 pages: %.3f s of processor (target under 1 s) %s\n", search[10000],
                fast ? "ok" : "SLOWER THAN TARGET");
    failed += !fast;
    return failed ? 1 : 0;
}
