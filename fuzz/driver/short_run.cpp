// A short, deterministic run of a fuzz target for CTest: runs every seed of the target's
// corpus folder (the second argument, when it exists), then feeds a fixed number of
// generated inputs (random bytes, and mutations of the seeds and of earlier inputs) to the
// target's LLVMFuzzerTestOneInput, so a target that crashes or hangs fails the test suite.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// The seeds of a corpus folder in name order; none when there is no such folder.
std::vector<std::vector<uint8_t>> read_seeds(const char* folder) {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    if (folder && std::filesystem::is_directory(folder, ec))
        for (const auto& e : std::filesystem::directory_iterator(folder, ec))
            if (e.is_regular_file()) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    std::vector<std::vector<uint8_t>> seeds;
    for (const auto& f : files) {
        std::ifstream in(f, std::ios::binary);
        seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return seeds;
}

} // namespace

int main(int argc, char** argv) {
    long runs = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1000;
    const std::vector<std::vector<uint8_t>> seeds = read_seeds(argc > 2 ? argv[2] : nullptr);
    std::mt19937 rng(12345);
    std::vector<uint8_t> input;
    LLVMFuzzerTestOneInput(nullptr, 0);
    for (const auto& seed : seeds) LLVMFuzzerTestOneInput(seed.data(), seed.size());
    for (long i = 0; i < runs; ++i) {
        if (i % 4 == 0 || input.empty()) {
            // Every other fresh start is a seed, when there are seeds.
            if (!seeds.empty() && i % 8 == 0) {
                input = seeds[rng() % seeds.size()];
            } else {
                input.resize(rng() % 2048);
                for (auto& b : input) b = static_cast<uint8_t>(rng());
            }
        } else {
            // Mutate: flip bytes, insert small or large integers, truncate.
            int edits = 1 + static_cast<int>(rng() % 8);
            for (int e = 0; e < edits && !input.empty(); ++e) {
                size_t at = rng() % input.size();
                switch (rng() % 4) {
                case 0: input[at] = static_cast<uint8_t>(rng()); break;
                case 1: input[at] = 0xFF; break;
                case 2: input[at] = 0; break;
                case 3: input.resize(at); break;
                }
            }
        }
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    std::printf("%zu seeds and %ld inputs run\n", seeds.size(), runs);
    return 0;
}
