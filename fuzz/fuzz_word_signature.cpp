// Arbitrary bytes as an icon's word signature: decoded, and when it decodes, a spread of
// positions tested against it.
#include "store/widx.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x100000) return 0;
    const WidxSignature s = widx_decode(data, static_cast<int32_t>(size));
    if (!s.valid) return 0;
    for (uint32_t p = 0; p < WIDX_POSITIONS + 10; p += 997) widx_has_position(s, p);
    if (widx_has_position(s, WIDX_POSITIONS)) std::abort();
    return 0;
}
