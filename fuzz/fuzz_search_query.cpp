// Arbitrary text as a Find query and as text for the word index: compiled, evaluated both
// ways over a test that answers by the word's first letter (the two must agree), and
// split into stems.
#include "base/bsr.h"
#include "base/stem.h"
#include "store/widx.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

int odd_first_letter(const char* word, int32_t length, void*) {
    return length > 0 && (static_cast<uint8_t>(word[0]) & 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool loaded = stem_load_tables() != 0;
    (void)loaded;
    if (size > 4096) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<uint16_t> code;
    const int error = bsr_compile(text.c_str(), &code);
    if (error == 0) {
        if (code.empty() || code.back() != 0) std::abort();
        std::vector<BsrWord> words;
        const int quick = bsr_evaluate(text.c_str(), code.data(), odd_first_letter, odd_first_letter, nullptr);
        const int full = bsr_evaluate_collect(text.c_str(), code.data(), odd_first_letter, odd_first_letter, nullptr, &words);
        if (quick != full) std::abort();
        for (const BsrWord& w : words)
            if (w.offset < 0 || w.length < 0 || static_cast<size_t>(w.offset + w.length) > text.size()) std::abort();
    } else if (error < -1 || error > 6) {
        std::abort();
    }
    for (const WidxStem& s : widx_split(text.c_str()))
        if (s.stem.empty() || s.stem.size() >= STEM_WORD_MAX) std::abort();
    return 0;
}
