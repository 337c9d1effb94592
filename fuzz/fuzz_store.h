// The record store that the fuzz targets over stored data stand on (file specifications,
// the file layer and the record manager with an 8 MB budget), and record files they build.
#pragma once

#include "base/fs.h"
#include "base/fsp.h"
#include "base/bytes.h"
#include "store/rm.h"
#include "store/ver.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

inline void fuzz_init_record_store() {
    if (!fsp_manager_create()) std::abort();
    if (!fs_init()) std::abort();
    if (!rm_init()) std::abort();
    rm_set_budget(8 << 20);
}

// A record file of the given records {number, bytes}, sorted by number.
inline std::vector<uint8_t> fuzz_record_file(const std::vector<std::pair<uint16_t, std::vector<uint8_t>>>& records) {
    const uint32_t count = static_cast<uint32_t>(records.size());
    const uint32_t dir = 16 * count;
    size_t data = 0;
    for (const auto& r : records) data += r.second.size();
    std::vector<uint8_t> out(106 + dir + data, 0);
    put_le32(out.data(), VER_MAGIC_PIECE);
    put_le32(out.data() + 4, ~VER_MAGIC_PIECE);
    put_le32(out.data() + 8, 22);
    put_le32(out.data() + 12, static_cast<uint32_t>(VER_FORMAT_OTHERS));
    VerHeader h{4, static_cast<int32_t>(out.size()), static_cast<int32_t>(data), static_cast<int32_t>(dir),
                static_cast<int32_t>(count), 106, 0, static_cast<int32_t>(data), 0, 0};
    ver_header_encode(h, out.data() + 32);
    uint32_t at = 106 + dir;
    for (uint32_t i = 0; i < count; ++i) {
        const auto& r = records[i];
        VerEntry e{r.first, 0, r.second.empty() ? 0 : static_cast<int32_t>(at), static_cast<int32_t>(r.second.size())};
        ver_entry_encode(e, out.data() + 106 + 16 * i);
        if (!r.second.empty()) std::memcpy(out.data() + at, r.second.data(), r.second.size());
        at += static_cast<uint32_t>(r.second.size());
    }
    return out;
}
