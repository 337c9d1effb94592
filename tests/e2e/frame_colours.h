// The frames of the movies quillora-moviegen makes: frame n is filled with colour n mod 8.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace e2e {

inline constexpr uint32_t kFrameColours[8] = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF,
                                              0xFFFF00, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

// The frame colour (0-7) nearest to a pixel.
inline int nearest_colour(uint32_t c) {
    int best = 0;
    long best_distance = -1;
    for (int k = 0; k < 8; ++k) {
        long d = 0;
        for (int shift : {16, 8, 0}) {
            const long delta = static_cast<long>((c >> shift) & 0xFF) - static_cast<long>((kFrameColours[k] >> shift) & 0xFF);
            d += delta * delta;
        }
        if (best_distance < 0 || d < best_distance) {
            best = k;
            best_distance = d;
        }
    }
    return best;
}

} // namespace e2e
