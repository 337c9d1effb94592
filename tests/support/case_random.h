// Pseudo-random cases for tables of generated inputs: the same seed gives the same cases
// on every run, so a failure names a case that can be run again.
#pragma once

#include <cstdint>
#include <string>

namespace test_support {

class CaseRandom {
  public:
    explicit CaseRandom(uint32_t seed) : seed_(seed) {}
    // A number below n.
    uint32_t below(uint32_t n) {
        seed_ = seed_ * 1103515245u + 12345u;
        return (seed_ >> 16) % n;
    }
    // A text of min_length to max_length characters of the alphabet.
    std::string text(const std::string& alphabet, uint32_t min_length, uint32_t max_length) {
        std::string t(min_length + below(max_length - min_length + 1), ' ');
        for (char& c : t) c = alphabet[below(static_cast<uint32_t>(alphabet.size()))];
        return t;
    }

  private:
    uint32_t seed_;
};

} // namespace test_support
