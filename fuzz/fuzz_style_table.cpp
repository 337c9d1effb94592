// Arbitrary stored style tables (record type 19) parsed into a world's table, then every
// style read, merged, compared and measured. Half of the inputs patch a well-formed table
// of three styles, two fonts and two font names: their bytes overwrite its header and
// entries, so that the parser meets damaged counts, numbers, offsets and font numbers
// over tables it otherwise accepts. The other half is taken as it is and parsed without a
// display to measure on, so that no font of an arbitrary height is made. Nothing may
// crash, hang or read outside the record.
#include "base/bytes.h"
#include "present/font.h"
#include "present/txt_style.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

void put_entry(std::vector<uint8_t>& out, int16_t number, uint32_t mask, int16_t name, int16_t font,
               std::vector<int16_t> tabs) {
    std::vector<uint8_t> e(84 + 2 * tabs.size(), 0);
    put_le16(e.data(), static_cast<uint16_t>(number));
    put_le32(e.data() + 2, mask);
    put_le16(e.data() + 2 + 12, TXT_IN_USE);
    put_le16(e.data() + 2 + 28, static_cast<uint16_t>(tabs.size()));
    put_le16(e.data() + 2 + 34, 9);
    put_le16(e.data() + 2 + 36, static_cast<uint16_t>(name));
    put_le16(e.data() + 2 + 38, static_cast<uint16_t>(font));
    for (size_t i = 0; i < tabs.size(); ++i) put_le16(e.data() + 84 + 2 * i, static_cast<uint16_t>(tabs[i]));
    out.insert(out.end(), e.begin(), e.end());
}

void put_font(std::vector<uint8_t>& out, int16_t height, int16_t flags) {
    std::vector<uint8_t> f(62, 0);
    put_le16(f.data() + 2, 2);
    put_le16(f.data() + 2 + 4, static_cast<uint16_t>(flags));
    put_le16(f.data() + 2 + 6, 12);
    put_le16(f.data() + 2 + 26, static_cast<uint16_t>(height));
    put_le16(f.data() + 2 + 26 + 10, static_cast<uint16_t>(-height + 3));
    put_le16(f.data() + 2 + 26 + 16, 3);
    out.insert(out.end(), f.begin(), f.end());
}

void put_name(std::vector<uint8_t>& out, const char* authored, const char* local) {
    std::vector<uint8_t> n(64, 0);
    std::memcpy(n.data(), authored, std::strlen(authored));
    std::memcpy(n.data() + 32, local, std::strlen(local));
    out.insert(out.end(), n.begin(), n.end());
}

// The well-formed table, and the size of its header and entries (the part inputs patch).
std::vector<uint8_t> well_formed(size_t* patched) {
    std::vector<uint8_t> entries;
    put_entry(entries, 1, 0x300, 1, 1, {});
    put_entry(entries, 2, 0x10000300 | 0x800000 | 0x03, 2, 2, {40, -80});
    put_entry(entries, 5, 0x4000 | 0x100, 1, 0, {});
    std::vector<uint8_t> out(24, 0);
    put_le16(out.data(), 19);
    put_le16(out.data() + 2, 3);
    put_le32(out.data() + 6, static_cast<uint32_t>(24 + entries.size()));
    put_le16(out.data() + 18, 2);
    std::vector<uint8_t> font_block = {2, 0, 62, 0};
    put_font(font_block, -16, 0);
    put_font(font_block, -13, 0x08);
    std::vector<uint8_t> name_block = {2, 0, 64, 0};
    put_name(name_block, "Helvetica", "Arial");
    put_name(name_block, "", "Nowhere Sans");
    put_le32(out.data() + 10, static_cast<uint32_t>(name_block.size()));
    put_le32(out.data() + 14, static_cast<uint32_t>(font_block.size()));
    out.insert(out.end(), entries.begin(), entries.end());
    *patched = out.size();
    out.insert(out.end(), font_block.begin(), font_block.end());
    out.insert(out.end(), name_block.begin(), name_block.end());
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = txt_styles_init() == 1;
    if (!ready || size == 0) return 0;
    std::vector<uint8_t> record;
    const bool shaped = data[0] & 1;
    if (shaped) {
        size_t patched = 0;
        record = well_formed(&patched);
        for (size_t i = 1; i + 1 < size; i += 2) record[data[i] % patched] = data[i + 1];
        if (size % 2 == 0) record.resize(record.size() - data[size - 1] % record.size());
    } else {
        record.assign(data + 1, data + size);
    }
    font_set_info_device(shaped ? nullptr : "NO DISPLAY");
    if (txt_styles_parse(1, record.data(), static_cast<uint32_t>(record.size())) == 0) {
        const int32_t count = txt_style_count(1);
        for (int16_t n = 0; n <= count + 1 && n < 64; ++n) {
            char name[40];
            txt_style_font_name(n, 1, name, sizeof name);
            int16_t tabs = 0;
            txt_style_tabs(n, 1, &tabs);
            txt_style_ascent(n, 1);
            txt_style_find_equal(n, 1);
            txt_style_diff(n, 1, 1);
            const int16_t fresh = txt_style_new(TXT_KIND_CARET, 1);
            txt_style_merge(n, fresh, 1);
            txt_style_free(fresh, 1);
        }
    }
    txt_styles_free(1);
    return 0;
}
