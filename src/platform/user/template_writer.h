// Writes a dialog template (the layout in dialog.h) in memory, for the dialogs the
// platform lays out itself.
#pragma once

#include "platform/types.h"

#include <cstdint>
#include <string>
#include <vector>

namespace win {

class TemplateWriter {
  public:
    void u16(uint32_t v) {
        bytes.push_back(static_cast<uint8_t>(v));
        bytes.push_back(static_cast<uint8_t>(v >> 8));
    }
    void u32(uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    }
    void str(const std::string& s) {
        bytes.insert(bytes.end(), s.begin(), s.end());
        bytes.push_back(0);
    }
    void item(DWORD style, int x, int y, int cx, int cy, int id, const char* cls, const std::string& text) {
        u32(style);
        u32(0);
        for (int v : {x, y, cx, cy, id}) u16(static_cast<uint32_t>(v) & 0xFFFF);
        str(cls);
        str(text);
    }
    std::vector<uint8_t> bytes;
};

} // namespace win
