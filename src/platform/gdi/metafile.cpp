/*
 * Checks and stores recorded drawings, then replays them into a device context. SetMetaFileBitsEx
 * copies the bits into a handle table, and PlayMetaFile walks that copy, wrapping each record in a
 * Record view and passing it to a Player. The Player turns the record's function number into a
 * drawing call and keeps the objects that records create in numbered slots, which later records
 * name by index. Sizes in the data are counted in 16-bit words and turned into bytes before they
 * are used as offsets. A Player lives for one playback, while the table keeps the metafile until
 * DeleteMetaFile.
 */
#include "platform/gdi/metafile.h"

#include "platform/bytes.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/gdi_internal.h"
#include "platform/handles.h"
#include "platform/kernel/kernel.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace win {

namespace {

// Nine 16-bit words, the header size that SetMetaFileBitsEx insists on; the first record starts
// right after them.
constexpr size_t header_bytes = 18;

struct Metafile {
    std::vector<BYTE> bits;
    // The number of object slots a Player sets up, from the header. It does not grow during
    // playback.
    WORD objects = 0;
};

HandleTable<Metafile>& metafiles() {
    static HandleTable<Metafile> table(HandleKind::metafile);
    return table;
}

// One record: its function and its 16-bit parameters, read within the record only.
struct Record {
    WORD function = 0;
    const BYTE* params = nullptr;
    size_t words = 0;

    // Counts are in words, not bytes. The readers below give 0 past the end, so this is what tells
    // a missing parameter from a real zero.
    bool has(size_t count) const { return count <= words; }
    int16_t i(size_t n) const { return n < words ? static_cast<int16_t>(get_le16(params + n * 2)) : int16_t{0}; }
    WORD w(size_t n) const { return n < words ? get_le16(params + n * 2) : WORD{0}; }
    // The low word comes first: words 0x3344 and 0x1122 give 0x11223344.
    DWORD dw(size_t n) const { return static_cast<DWORD>(w(n)) | static_cast<DWORD>(w(n + 1)) << 16; }
    // Does no bounds check; callers compare the length through has or bytes_from before they read
    // from the pointer.
    const BYTE* bytes(size_t n) const { return params + n * 2; }
    size_t bytes_from(size_t n) const { return n < words ? (words - n) * 2 : 0; }
};

// A used slot may hold a null object. The two fields are separate so that an object that could not
// be made still keeps its number.
struct Slot {
    bool used = false;
    HGDIOBJ object = nullptr;
};

class Player {
  public:
    Player(HDC hdc, WORD objects) : hdc_(hdc), slots_(objects) {}
    // Deletes what the records made and did not delete themselves. PlayMetaFile restores the
    // context first, so that these objects are no longer selected in it.
    ~Player() {
        for (const Slot& s : slots_)
            if (s.object) DeleteObject(s.object);
    }

    // Plays one record; false when it is damaged.
    bool play(const Record& r);

  private:
    // Takes ownership of the object and puts it in the lowest free slot. Records carry no slot
    // number when they create something, so this order is what makes later indices match: with
    // slots 0 and 2 in use, the next object becomes 1. A null object takes a slot too, or every
    // later object would shift down by one. When the table is full the object is deleted and
    // playback goes on.
    bool add(HGDIOBJ object) {
        for (Slot& s : slots_)
            if (!s.used) {
                s.used = true;
                s.object = object;
                return true;
            }
        if (object) DeleteObject(object);
        return true;
    }
    // Null stands both for an index outside the table and for a slot without an object, so callers
    // need a single test.
    HGDIOBJ object(WORD index) const { return index < slots_.size() ? slots_[index].object : nullptr; }

    bool text_out(const Record& r);
    bool ext_text_out(const Record& r);
    bool dib(const Record& r, size_t at, BITMAPINFO const** info, const void** bits);
    bool polygon(const Record& r, bool closed);
    bool poly_polygon(const Record& r);

    HDC hdc_;
    std::vector<Slot> slots_;
    // Holds the DIB that dib copied last. The pointers dib hands out point into it and are valid
    // until its next call.
    std::vector<uint32_t> aligned_;
};

// The layout is the count, the string padded to a whole word, then y and x. For a count of 5 the
// string takes 3 words, so y is word 4, x is word 5 and the record needs 6 words.
bool Player::text_out(const Record& r) {
    const int count = r.i(0);
    // A negative count is raised to 0 here because the cast to size_t would make it huge; the next
    // line then refuses it.
    const size_t string_words = (static_cast<size_t>(std::max(count, 0)) + 1) / 2;
    if (count < 0 || !r.has(1 + string_words + 2)) return false;
    const std::string text(reinterpret_cast<const char*>(r.bytes(1)), static_cast<size_t>(count));
    TextOutA(hdc_, r.i(1 + string_words + 1), r.i(1 + string_words), text.data(), count);
    return true;
}

bool Player::ext_text_out(const Record& r) {
    if (!r.has(4)) return false;
    const int y = r.i(0), x = r.i(1), count = r.i(2);
    const UINT options = r.w(3);
    size_t at = 4;
    RECT rect{};
    const bool with_rect = (options & (ETO_OPAQUE | ETO_CLIPPED)) != 0;
    // The rectangle is present only when one of these options asks for it; otherwise the string
    // starts at word 4.
    if (with_rect) {
        if (!r.has(8)) return false;
        rect = RECT{r.i(4), r.i(5), r.i(6), r.i(7)};
        at = 8;
    }
    if (count < 0) return false;
    const size_t string_words = (static_cast<size_t>(count) + 1) / 2;
    if (!r.has(at + string_words)) return false;
    const std::string text(reinterpret_cast<const char*>(r.bytes(at)), static_cast<size_t>(count));
    std::vector<INT> dx;
    // Character spacing is optional, and only the record's length shows whether it is there: one
    // word for each character after the padded string. Without it a null pointer is passed.
    if (r.has(at + string_words + static_cast<size_t>(count)) && count > 0)
        for (int k = 0; k < count; ++k) dx.push_back(r.i(at + string_words + static_cast<size_t>(k)));
    ExtTextOutA(hdc_, x, y, options, with_rect ? &rect : nullptr, text.data(), static_cast<UINT>(count),
                dx.empty() ? nullptr : dx.data());
    return true;
}

// The packed DIB of a record from parameter `at` on, checked to lie inside the record.
bool Player::dib(const Record& r, size_t at, BITMAPINFO const** info, const void** bits) {
    const BYTE* p = r.bytes(at);
    const size_t n = r.bytes_from(at);
    gdi::DibHeader h;
    if (!gdi::dib_parse(p, n, DIB_RGB_COLORS, nullptr, &h)) return false;
    const size_t available = n - h.header_bytes;
    const bool rle = h.compression == BI_RLE8 || h.compression == BI_RLE4;
    // The size of uncompressed rows follows from the width, depth and height. That of run-length
    // data does not, so the header has to state it, and a stated size of 0 is refused.
    const size_t needed = rle ? h.size_image : gdi::dib_stride(h.width, h.bpp) * static_cast<size_t>(h.height);
    if (needed > available || (rle && needed == 0)) return false;
    // Records keep their parameters on 16-bit boundaries; the bitmap is read aligned.
    aligned_.assign((n + 3) / 4, 0);
    // The whole DIB is copied, header and colours included, so the bits keep their offset of
    // header_bytes from the start.
    std::memcpy(aligned_.data(), p, n);
    *info = reinterpret_cast<const BITMAPINFO*>(aligned_.data());
    *bits = reinterpret_cast<const BYTE*>(aligned_.data()) + h.header_bytes;
    return true;
}

// Points are stored x first, unlike the parameters of most other records. A count of 3 needs 7
// words: the count and three pairs.
bool Player::polygon(const Record& r, bool closed) {
    const int count = r.i(0);
    if (count < 0 || !r.has(1 + 2 * static_cast<size_t>(count))) return false;
    std::vector<POINT> points(static_cast<size_t>(count));
    for (size_t k = 0; k < points.size(); ++k) points[k] = POINT{r.i(1 + 2 * k), r.i(2 + 2 * k)};
    if (closed) Polygon(hdc_, points.data(), count);
    else Polyline(hdc_, points.data(), count);
    return true;
}

// The number of polygons comes first, then one point count for each, then all points in one run.
// Two polygons of 3 and 4 points have their points at word 3 and need 3 + 14 = 17 words.
bool Player::poly_polygon(const Record& r) {
    const int polygons = r.i(0);
    if (polygons < 0 || !r.has(1 + static_cast<size_t>(polygons))) return false;
    std::vector<INT> counts;
    size_t total = 0;
    for (int k = 0; k < polygons; ++k) {
        const int c = r.i(1 + static_cast<size_t>(k));
        if (c < 0) return false;
        counts.push_back(c);
        total += static_cast<size_t>(c);
    }
    const size_t at = 1 + static_cast<size_t>(polygons);
    // Checked before the points are allocated, so that the counts cannot ask for more points than
    // the record holds.
    if (!r.has(at + 2 * total)) return false;
    std::vector<POINT> points(total);
    for (size_t k = 0; k < total; ++k) points[k] = POINT{r.i(at + 2 * k), r.i(at + 2 * k + 1)};
    PolyPolygon(hdc_, points.data(), counts.data(), polygons);
    return true;
}

// In the one-line cases the call is made before the length is tested: missing parameters read as
// 0, and the false result then ends playback. Cases that copy bytes or build objects test the
// length first, because they read through raw pointers or would use up a slot.
bool Player::play(const Record& r) {
    // Parameters are stored last argument first.
    switch (r.function) {
    case 0x0201: SetBkColor(hdc_, r.dw(0)); return r.has(2);
    case 0x0209: SetTextColor(hdc_, r.dw(0)); return r.has(2);
    case 0x0102: SetBkMode(hdc_, r.i(0)); return r.has(1);
    case 0x0103: SetMapMode(hdc_, r.i(0)); return r.has(1);
    case 0x0104: SetROP2(hdc_, r.i(0)); return r.has(1);
    case 0x0106: SetPolyFillMode(hdc_, r.i(0)); return r.has(1);
    case 0x0107: SetStretchBltMode(hdc_, r.i(0)); return r.has(1);
    case 0x0108: SetTextCharacterExtra(hdc_, r.i(0)); return r.has(1);
    case 0x012E: SetTextAlign(hdc_, r.w(0)); return r.has(1);
    case 0x020B: SetWindowOrgEx(hdc_, r.i(1), r.i(0), nullptr); return r.has(2);
    case 0x020C: SetWindowExtEx(hdc_, r.i(1), r.i(0), nullptr); return r.has(2);
    case 0x020D: SetViewportOrgEx(hdc_, r.i(1), r.i(0), nullptr); return r.has(2);
    case 0x020E: SetViewportExtEx(hdc_, r.i(1), r.i(0), nullptr); return r.has(2);
    case 0x020F: OffsetWindowOrgEx(hdc_, r.i(1), r.i(0), nullptr); return r.has(2);
    case 0x0211: OffsetViewportOrgEx(hdc_, r.i(1), r.i(0), nullptr); return r.has(2);
    case 0x0410:
    case 0x0412: {  // scale the window or viewport extent: y denominator, y numerator, x ...
        if (!r.has(4)) return false;
        // A zero denominator cannot be divided by; the record is passed over and playback goes on.
        if (r.i(0) == 0 || r.i(2) == 0) return true;
        SIZE e{};
        const bool window = r.function == 0x0410;
        if (window) GetWindowExtEx(hdc_, &e);
        else GetViewportExtEx(hdc_, &e);
        // Multiplying before dividing keeps the precision: an extent of 5 scaled by 3/2 becomes 15
        // / 2 = 7, while 5 * (3 / 2) would stay 5.
        const int cx = e.cx * r.i(3) / r.i(2), cy = e.cy * r.i(1) / r.i(0);
        if (window) SetWindowExtEx(hdc_, cx, cy, nullptr);
        else SetViewportExtEx(hdc_, cx, cy, nullptr);
        return true;
    }
    case 0x0213: LineTo(hdc_, r.i(1), r.i(0)); return r.has(2);
    case 0x0214: MoveToEx(hdc_, r.i(1), r.i(0), nullptr); return r.has(2);
    case 0x0415: ExcludeClipRect(hdc_, r.i(3), r.i(2), r.i(1), r.i(0)); return r.has(4);
    case 0x0416: IntersectClipRect(hdc_, r.i(3), r.i(2), r.i(1), r.i(0)); return r.has(4);
    case 0x0220: OffsetClipRgn(hdc_, r.i(1), r.i(0)); return r.has(2);
    case 0x012C:  // select a clip region: only "none" can be named, regions are not made
        // Index 0 or a slot without an object removes the clip region. An index whose slot holds
        // an object leaves clipping as it is.
        if (r.w(0) == 0 || !object(r.w(0))) SelectClipRgn(hdc_, nullptr);
        return r.has(1);
    case 0x0817: Arc(hdc_, r.i(7), r.i(6), r.i(5), r.i(4), r.i(3), r.i(2), r.i(1), r.i(0)); return r.has(8);
    case 0x081A: Pie(hdc_, r.i(7), r.i(6), r.i(5), r.i(4), r.i(3), r.i(2), r.i(1), r.i(0)); return r.has(8);
    case 0x0830: Chord(hdc_, r.i(7), r.i(6), r.i(5), r.i(4), r.i(3), r.i(2), r.i(1), r.i(0)); return r.has(8);
    case 0x0418: Ellipse(hdc_, r.i(3), r.i(2), r.i(1), r.i(0)); return r.has(4);
    case 0x041B: Rectangle(hdc_, r.i(3), r.i(2), r.i(1), r.i(0)); return r.has(4);
    case 0x061C: RoundRect(hdc_, r.i(5), r.i(4), r.i(3), r.i(2), r.i(1), r.i(0)); return r.has(6);
    case 0x041F: SetPixel(hdc_, r.i(3), r.i(2), r.dw(0)); return r.has(4);
    case 0x0419: FloodFill(hdc_, r.i(3), r.i(2), r.dw(0)); return r.has(4);
    // The colour fills words 1 and 2, which moves y to word 3 and x to word 4.
    case 0x0548: ExtFloodFill(hdc_, r.i(4), r.i(3), r.dw(1), r.w(0)); return r.has(5);
    case 0x061D: PatBlt(hdc_, r.i(5), r.i(4), r.i(3), r.i(2), r.dw(0)); return r.has(6);
    case 0x0324: return polygon(r, true);
    case 0x0325: return polygon(r, false);
    case 0x0538: return poly_polygon(r);
    case 0x0521: return text_out(r);
    case 0x0A32: return ext_text_out(r);
    case 0x001E: SaveDC(hdc_); return true;
    case 0x0127: RestoreDC(hdc_, r.i(0)); return r.has(1);
    case 0x012D: {
        HGDIOBJ o = object(r.w(0));
        // Palettes are not selected through SelectObject, so they are told apart by type. An empty
        // slot leaves the current selection in place.
        if (o && GetObjectType(o) == OBJ_PAL) SelectPalette(hdc_, static_cast<HPALETTE>(o), FALSE);
        else if (o) SelectObject(hdc_, o);
        return r.has(1);
    }
    case 0x0234: {
        HGDIOBJ o = object(r.w(0));
        if (o) SelectPalette(hdc_, static_cast<HPALETTE>(o), FALSE);
        return r.has(1);
    }
    case 0x0035: RealizePalette(hdc_); return true;
    case 0x01F0: {
        const WORD index = r.w(0);
        if (index < slots_.size()) {
            if (slots_[index].object) DeleteObject(slots_[index].object);
            // Marks the slot free again, so the next created object takes this index if no lower
            // one is free.
            slots_[index] = Slot();
        }
        return r.has(1);
    }
    case 0x02FA: {  // pen: style, width (x, y), colour
        if (!r.has(5)) return false;
        LOGPEN pen{r.w(0), POINT{r.i(1), r.i(2)}, r.dw(3)};
        return add(CreatePenIndirect(&pen));
    }
    case 0x02FC: {  // brush: style, colour, hatch
        if (!r.has(4)) return false;
        LOGBRUSH brush{r.w(0), r.dw(1), r.w(3)};
        // The hatch field of such a brush would be a bitmap handle, which a recorded 16-bit value
        // cannot supply. The slot is taken but stays empty.
        if (brush.lbStyle == BS_PATTERN) return add(nullptr);
        return add(CreateBrushIndirect(&brush));
    }
    case 0x02FB: {  // font: five 16-bit fields, eight bytes, the face name
        // Five words of numbers and four words holding the eight single bytes; the face name
        // starts at word 9 and may be absent.
        if (!r.has(9)) return false;
        LOGFONTA font{};
        font.lfHeight = r.i(0);
        font.lfWidth = r.i(1);
        font.lfEscapement = r.i(2);
        font.lfOrientation = r.i(3);
        font.lfWeight = r.i(4);
        const BYTE* b = r.bytes(5);
        font.lfItalic = b[0];
        font.lfUnderline = b[1];
        font.lfStrikeOut = b[2];
        font.lfCharSet = b[3];
        font.lfOutPrecision = b[4];
        font.lfClipPrecision = b[5];
        font.lfQuality = b[6];
        font.lfPitchAndFamily = b[7];
        // One byte is kept back for the terminator, so a name field of 32 bytes is cut to 31.
        const size_t face = std::min<size_t>(r.bytes_from(9), LF_FACESIZE - 1);
        std::memcpy(font.lfFaceName, r.bytes(9), face);
        font.lfFaceName[face] = 0;
        return add(CreateFontIndirectA(&font));
    }
    case 0x00F7: {  // palette: version, count, entries
        if (!r.has(2)) return false;
        const WORD count = r.w(1);
        if (!r.has(2 + 2 * static_cast<size_t>(count))) return false;
        // Builds a LOGPALETTE in memory: two 16-bit fields, then four bytes an entry. A count of
        // 16 needs 34 words in the record and makes a block of 68 bytes. The version is written as
        // 0x300 whatever the record holds.
        std::vector<BYTE> block(4 + 4 * static_cast<size_t>(count));
        put_le16(block.data(), 0x300);
        put_le16(block.data() + 2, count);
        std::memcpy(block.data() + 4, r.bytes(2), 4 * static_cast<size_t>(count));
        return add(CreatePalette(reinterpret_cast<const LOGPALETTE*>(block.data())));
    }
    case 0x0142: {  // a pattern brush of a DIB: style, colour use, the DIB
        const BITMAPINFO* info = nullptr;
        const void* bits = nullptr;
        if (!r.has(2) || !dib(r, 2, &info, &bits)) return false;
        HBITMAP bitmap = CreateDIBitmap(hdc_, &info->bmiHeader, CBM_INIT, bits, info, DIB_RGB_COLORS);
        HBRUSH brush = bitmap ? CreatePatternBrush(bitmap) : nullptr;
        // The bitmap is only a step towards the brush and belongs to no slot, so it is deleted
        // here even when no brush was made.
        if (bitmap) DeleteObject(bitmap);
        return add(brush);
    }
    case 0x01F9:  // objects this player does not make still take their slots
    case 0x06FF: return add(nullptr);
    case 0x0F43: {  // stretch a DIB: rop, usage, source h, w, y, x, destination h, w, y, x, DIB
        const BITMAPINFO* info = nullptr;
        const void* bits = nullptr;
        if (!r.has(11) || !dib(r, 11, &info, &bits)) return false;
        StretchDIBits(hdc_, r.i(10), r.i(9), r.i(8), r.i(7), r.i(6), r.i(5), r.i(4), r.i(3), bits, info, r.w(2),
                      r.dw(0));
        return true;
    }
    case 0x0B41: {  // stretch: rop, source h, w, y, x, destination h, w, y, x, [DIB]
        // The length alone tells the two forms apart. A DIB after the ten parameters would have
        // just one word left in a record of 11, too little for a bitmap header.
        if (r.words == 11) {  // without a bitmap (a reserved word before the destination): a fill
            PatBlt(hdc_, r.i(10), r.i(9), r.i(8), r.i(7), r.dw(0));
            return true;
        }
        const BITMAPINFO* info = nullptr;
        const void* bits = nullptr;
        if (!r.has(10) || !dib(r, 10, &info, &bits)) return false;
        StretchDIBits(hdc_, r.i(9), r.i(8), r.i(7), r.i(6), r.i(5), r.i(4), r.i(3), r.i(2), bits, info,
                      DIB_RGB_COLORS, r.dw(0));
        return true;
    }
    case 0x0940: {  // copy: rop, source y, x, height, width, destination y, x, [DIB]
        // As above, one word after the eight parameters is too short for a DIB. The reserved word
        // sits at index 4, so height, width, y and x are words 5 to 8 here, against 4 to 7 with a
        // bitmap.
        if (r.words == 9) {  // without a bitmap (a reserved word before the height): a fill
            PatBlt(hdc_, r.i(8), r.i(7), r.i(6), r.i(5), r.dw(0));
            return true;
        }
        const BITMAPINFO* info = nullptr;
        const void* bits = nullptr;
        if (!r.has(8) || !dib(r, 8, &info, &bits)) return false;
        // The same width and height serve as source and destination size, so the bitmap is copied
        // without scaling.
        StretchDIBits(hdc_, r.i(7), r.i(6), r.i(5), r.i(4), r.i(3), r.i(2), r.i(5), r.i(4), bits, info,
                      DIB_RGB_COLORS, r.dw(0));
        return true;
    }
    case 0x0D33: {  // colour use, scans, first scan, source y, x, height, width, dest y, x, DIB
        const BITMAPINFO* info = nullptr;
        const void* bits = nullptr;
        if (!r.has(9) || !dib(r, 9, &info, &bits)) return false;
        // The sizes and scan numbers are unsigned in this call and are read with w; the positions
        // may be negative and are read with i.
        SetDIBitsToDevice(hdc_, r.i(8), r.i(7), r.w(6), r.w(5), r.i(4), r.i(3), r.w(2), r.w(1), bits, info, r.w(0));
        return true;
    }
    default: return true;
    }
}

} // namespace

// Only the header is checked here. The records, and the length the header declares, are checked
// while playing, so a handle does not mean that the records are whole.
HMETAFILE SetMetaFileBitsEx(UINT size, const BYTE* bits) {
    if (!bits || size < header_bytes) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    const WORD type = get_le16(bits), words = get_le16(bits + 2), version = get_le16(bits + 4);
    if ((type != 1 && type != 2) || words != 9 || (version != 0x300 && version != 0x100)) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    auto m = std::make_unique<Metafile>();
    // The caller's buffer is not needed after this call; playback points its records into this
    // copy.
    m->bits.assign(bits, bits + size);
    m->objects = get_le16(bits + 10);
    return static_cast<HMETAFILE>(metafiles().add(std::move(m)));
}

// FALSE can come after part of the picture was drawn: records played before a damaged one keep
// their effect on the surface. Data that ends without an end record still counts as whole.
BOOL PlayMetaFile(HDC hdc, HMETAFILE metafile) {
    const Metafile* m = metafiles().get(metafile);
    if (!m) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    const int saved = SaveDC(hdc);
    if (!saved) return FALSE;
    // The file's length is what its header says, within the bytes given.
    const size_t declared = static_cast<size_t>(get_le32(m->bits.data() + 6)) * 2;
    // For 100 bytes of data, a declared length of 80 ends playback at 80, and one of 120 is cut to
    // 100. A length too small for the header, such as 0, is ignored and all 100 bytes are used.
    const size_t end = std::min(m->bits.size(), declared >= header_bytes ? declared : m->bits.size());
    bool whole = true;
    {
        Player player(hdc, m->objects);
        size_t at = header_bytes;
        // Six bytes are the smallest record: a 32-bit size and a 16-bit function.
        while (at + 6 <= end) {
            const size_t record = static_cast<size_t>(get_le32(m->bits.data() + at)) * 2;
            Record r;
            r.function = get_le16(m->bits.data() + at + 4);
            // Function 0 ends the list. It is tested before the size, so the size of the end
            // record does not matter.
            if (r.function == 0) break;
            // A size below 6 could not cover the record's own header, and 0 would keep the loop in
            // place for ever. Comparing with end - at avoids an overflowing sum; at never passes
            // end.
            if (record < 6 || record > end - at) {
                whole = false;
                break;
            }
            r.params = m->bits.data() + at + 6;
            // A record of 5 words is 10 bytes, which leaves (10 - 6) / 2 = 2 parameters.
            r.words = (record - 6) / 2;
            if (!player.play(r)) {
                whole = false;
                break;
            }
            at += record;
        }
        // Must run before the Player goes out of scope, since its destructor deletes objects that
        // may still be selected. Naming the saved level also drops any SaveDC the records left
        // open.
        RestoreDC(hdc, saved);
    }
    return whole ? TRUE : FALSE;
}

BOOL DeleteMetaFile(HMETAFILE metafile) {
    // The lookup and the removal are one step, so deleting the same handle a second time fails
    // with ERROR_INVALID_HANDLE.
    if (!metafiles().remove(metafile)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

} // namespace win
