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

// One item of a tagged group: u16 tag, u16 length, the data padded to an even length.
inline void append_item(std::vector<uint8_t>& group, uint16_t tag, const std::vector<uint8_t>& data) {
    append_le16(group, tag);
    append_le16(group, static_cast<uint16_t>(data.size()));
    group.insert(group.end(), data.begin(), data.end());
    if (data.size() % 2) group.push_back(0);
}

} // namespace builder
