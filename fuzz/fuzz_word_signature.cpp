// Arbitrary bytes as an icon's word signature: decoded, and when it decodes, every
// position it holds and a spread of others tested against it.
#include "store/widx.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x100000) return 0;
    const WidxSignature s = widx_decode(data, static_cast<int32_t>(size));
    if (!s.valid) return 0;
    if (!std::is_sorted(s.positions.begin(), s.positions.end())) std::abort();
    for (uint32_t p : s.positions)
        if (p >= WIDX_POSITIONS || !widx_has_position(s, p)) std::abort();
    for (uint32_t p = 0; p < WIDX_POSITIONS + 10; p += 9973) widx_has_position(s, p);
    return 0;
}
