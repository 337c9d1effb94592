// Little-endian fields appended to the byte vectors that the builder's writers grow.
#pragma once

#include "base/bytes.h"

#include <cstdint>
#include <vector>

namespace builder {

inline void append_le16(std::vector<uint8_t>& out, uint16_t v) {
    uint8_t field[2];
    put_le16(field, v);
    for (uint8_t b : field) out.push_back(b);
}

inline void append_le32(std::vector<uint8_t>& out, uint32_t v) {
    uint8_t field[4];
    put_le32(field, v);
    for (uint8_t b : field) out.push_back(b);
}

} // namespace builder
