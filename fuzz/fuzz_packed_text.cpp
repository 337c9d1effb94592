// Arbitrary packed texts: read into an edit record, laid out, hit-tested, painted into a
// small bitmap and packed again. Half of the inputs patch a well-formed block (a text of
// three runs, two paragraphs with a TAB, line records and two items): their bytes
// overwrite its header and sections, so that the reader meets damaged sizes, runs, lines
// and items around a block it otherwise accepts. The other half is taken as it is.
// Nothing may crash, hang or read outside the block.
#include "base/bytes.h"
#include "present/ted.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

void le16(std::vector<uint8_t>& v, int32_t x) {
    v.push_back(static_cast<uint8_t>(x));
    v.push_back(static_cast<uint8_t>(x >> 8));
}

std::vector<uint8_t> well_formed() {
    const std::string text = "Heading\rBody\ttext and more text";
    std::vector<uint8_t> b(76, 0);
    put_le32(b.data(), 9);
    const int16_t rects[] = {10, 10, 60, 60, 10, 10, 60, 32000};
    for (int i = 0; i < 8; ++i) put_le16(b.data() + 4 + 2 * i, static_cast<uint16_t>(rects[i]));
    put_le16(b.data() + 22, 0x7000);
    put_le16(b.data() + 24, 2);
    put_le32(b.data() + 42, 0xFFFFFF);
    put_le16(b.data() + 48, 1);
    le16(b, 8);
    for (int16_t run : {0, 8, 13}) le16(b, run), le16(b, 0), le16(b, run ? 2 : 1), le16(b, run == 13 ? 1 : 0);
    const int16_t lines[][4] = {{0, 10, 10, 22}, {8, 26, 10, 38}, {static_cast<int16_t>(text.size()), 42, 0, 0}};
    for (const auto& l : lines)
        for (int16_t v : l) le16(b, v);
    for (int i = 0; i < 2; ++i) {
        le16(b, i ? 13 : 0), le16(b, i ? 17 : 7);
        for (int k = 0; k < 4; ++k) b.push_back(0);
        b.push_back(static_cast<uint8_t>(i ? 4 : 6));
        b.push_back(0);
    }
    b.insert(b.end(), text.begin(), text.end());
    put_le32(b.data() + 26, 2 + 3 * 8);
    put_le32(b.data() + 60, 3 * 8);
    put_le32(b.data() + 64, 2 * 10);
    put_le32(b.data() + 38, static_cast<uint32_t>(text.size()));
    if (b.size() % 2) b.push_back(0);
    return b;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::vector<uint8_t> block;
    if (data[0] & 1) {
        block = well_formed();
        for (size_t i = 1; i + 1 < size; i += 2) block[data[i] % block.size()] = data[i + 1];
    } else {
        block.assign(data + 1, data + size);
    }
    // Long inputs are cut so that each stays quick.
    if (block.size() > 4096) block.resize(4096);
    static win::HDC dc = [] {
        win::HDC d = win::CreateCompatibleDC(nullptr);
        win::SelectObject(d, win::CreateBitmap(64, 64, 1, 32, nullptr));
        return d;
    }();
    MemHandle packed = mem_alloc_copy(block.data(), static_cast<uint32_t>(block.size()));
    if (!packed) return 0;
    int32_t count = 0;
    auto* p = static_cast<const uint8_t*>(win::GlobalLock(packed));
    ted_packed_chars(p, static_cast<uint32_t>(block.size()), &count);
    win::GlobalUnlock(packed);
    TedHandle text = ted_unpack_new(packed, 1, nullptr);
    mem_free(packed);
    if (!text) return 0;
    // Stored lines that do not match the characters are laid out afresh when asked.
    ted_reflow(text, dc, nullptr, 0);
    ted_paint(text, dc, nullptr);
    ted_point_to_char(text, dc, 20, 20, TED_HIT_NEAREST, nullptr);
    ted_invalidate_layout(text);
    ted_reflow(text, dc, nullptr, 0);
    ted_paint(text, dc, nullptr);
    int32_t packed_size = 0;
    mem_free(ted_pack(text, 0, TED_PACK_END, 0, &packed_size));
    ted_dispose(text);
    return 0;
}
