// The user variables a run left in the user records file of a piece (intro unless named),
// read with the player's own record manager: the values of variables 1 ... count as text
// (integers in decimal, reals as %g, texts as they are; a variable without a value as "?").
#pragma once

#include "base/bytes.h"
#include "expr/ev_value.h"
#include "platform/win.h"
#include "store/fg.h"
#include "store/rm.h"
#include "store/ver.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace e2e {

inline std::vector<std::string> user_values(const std::string& drive_c, size_t count, const std::string& piece = "intro") {
    std::vector<std::string> out;
    const std::string folder = drive_c + "/WINDOWS/Q3W_DATA";
    std::string path;
    std::string upper = piece;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const std::string& name : {"/" + piece + ".rec", "/" + upper + ".REC"})
        if (std::filesystem::exists(folder + name)) path = folder + name;
    if (path.empty()) return out;
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!rm_init()) return out;
    const int slot = RM_USER_RECORDS_SLOT;
    if (rm_open_memory(&image, slot, 0, ver_header_callback, VER_MAGIC_RECORDS, 0) != 0) return out;
    // The variable store's saved block (item 9 of record 1) names the record of values.
    uint8_t block[12] = {};
    if (fg_get_block(rm_id(slot, 1), 9, block, sizeof block) == 12) {
        const RecordId values = rm_id(slot, get_le16(block));
        MemHandle stored = rm_load_record(values);
        const auto* bytes = stored ? static_cast<const uint8_t*>(win::GlobalLock(stored)) : nullptr;
        const size_t size = stored ? static_cast<size_t>(rm_record_size(values)) : 0;
        for (size_t k = 0; bytes && k < count; ++k) {
            if ((k + 1) * VALUE_STORED_SIZE > size) {
                out.push_back("?");
                continue;
            }
            Value v;
            ev_load_value(&v, bytes + VALUE_STORED_SIZE * k);
            char text[64];
            if (v.type == VT_INTEGER) {
                out.push_back(std::to_string(v.u.integer));
            } else if (v.type == VT_REAL) {
                std::snprintf(text, sizeof text, "%g", v.u.real);
                out.push_back(text);
            } else if (v.type == VT_STRING && v.kind == SK_RECORDS) {
                const RecordId id = rm_id(slot, v.u.record.number);
                MemHandle t = rm_load_record(id);
                out.push_back(t ? static_cast<const char*>(win::GlobalLock(t)) : "?");
                if (t) win::GlobalUnlock(t);
                rm_release_record(id, 0);
            } else if (v.type == VT_STRING) {
                out.push_back(v.length > 0 ? std::string(v.u.text) : "");
            } else {
                out.push_back("?");
            }
        }
        if (bytes) win::GlobalUnlock(stored);
        rm_release_record(values, 0);
    }
    rm_close_all();
    return out;
}

} // namespace e2e
