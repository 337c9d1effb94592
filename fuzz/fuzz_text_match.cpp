// Arbitrary patterns and entries matched as a text-entry response would be: the first
// byte gives the options, the second the try, the third the words needed; the rest is
// the pattern, then (after the first zero byte) the entry. The same input then goes
// through an incremental match against a state it keeps, and the wildcard comparison of
// the entry with the pattern in each mode. Nothing may crash, hang or read outside.
#include "base/mtx.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const uint8_t options = data[0];
    const int32_t tries = data[1] % 16;
    const int32_t needed = data[2] % 8;
    const char* rest = reinterpret_cast<const char*>(data + 3);
    const size_t rest_size = size - 3;
    const size_t split = std::find(rest, rest + rest_size, '\0') - rest;
    const std::string pattern(rest, std::min<size_t>(split, 2 * MTX_PATTERN_MAX));
    const std::string entry = split < rest_size ? std::string(rest + split + 1, rest_size - split - 1) : "";
    const std::string typed(entry.c_str());  // up to its first zero byte, as stored texts are

    MtxResponse r{pattern.c_str(), options, needed};
    mtx_match_response(r, typed.c_str(), tries, nullptr);
    KeySet state = set_create();
    r.options = static_cast<uint8_t>(options | MTX_INCREMENTAL);
    for (int32_t t = 1; t <= 3; ++t) mtx_match_response(r, typed.c_str(), t, state);
    set_free(state);

    for (int mode = 0; mode < 8; ++mode)
        mtx_match_wildcard(typed.data(), typed.data() + typed.size(), pattern.c_str(), mode & 1, mode & 2, mode & 4);
    char stripped[2 * MTX_PATTERN_MAX + 1];
    std::strcpy(stripped, pattern.c_str());
    mtx_strip_comment(stripped);
    mtx_count_words(stripped);
    mtx_find_unescaped(stripped, '|');
    return 0;
}
