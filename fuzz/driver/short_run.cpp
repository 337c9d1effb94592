// A short, deterministic run of a fuzz target for CTest: feeds a fixed number of
// generated inputs (random bytes, then mutations of earlier inputs) to the target's
// LLVMFuzzerTestOneInput, so a target that crashes or hangs fails the test suite.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
    long runs = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1000;
    std::mt19937 rng(12345);
    std::vector<uint8_t> input;
    LLVMFuzzerTestOneInput(nullptr, 0);
    for (long i = 0; i < runs; ++i) {
        if (i % 4 == 0 || input.empty()) {
            input.resize(rng() % 2048);
            for (auto& b : input) b = static_cast<uint8_t>(rng());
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
    std::printf("%ld inputs run\n", runs);
    return 0;
}
