/*
 * Plays movies stored as 8-bit difference frames by composing them into an off-screen image
 * bitmap, and a mask bitmap for the masked draw modes. Opening locks the first record of the chunk
 * list, checks its head, makes the bitmaps and converts the first colour tables. Drawing first
 * renders: the frames between the last one composed and the wanted one are set into the bitmaps in
 * order, and last_rendered notes how far the bitmaps have got. The result is then blitted to the
 * object's place. FrameMovie carries all state of one movie between open and close, while
 * mono_masks is shared by all movies.
 */
#include "media/fm.h"

#include "base/bytes.h"
#include "base/trace.h"
#include "present/dob.h"
#include "present/pal.h"
#include "store/lib.h"

#include <algorithm>
#include <cstring>

namespace {

using win::RECT;

// Selectors of the icon that holds the movie.
constexpr NodeSelector kDrawMode = nd_selector(2, 5, 5, 0xE0);
constexpr NodeSelector kBlackTransparent = nd_selector(2, 6, 7, 0x80);
// Colour tables built at open; the others when a frame first needs them.
constexpr uint16_t kTablesAtOpen = 5;
constexpr uint32_t kColours = 256;

// Read only when build_caches makes a mask bitmap, so a change affects movies opened afterwards,
// not those already open.
bool mono_masks = false;

bool masked(const FrameMovie* m) { return m->draw_mode == FM_MASK_FROM_IMAGE || m->draw_mode == FM_MASK_BITS; }

// 40 + 512 = 552 bytes on a palette device, 40 + 1024 = 1064 otherwise; table_bytes must be set
// before the first call.
uint32_t entry_size(const FrameMovie* m) { return FM_INFO_SIZE + m->table_bytes; }

// Whether [at, at + length) lies inside the movie data.
bool inside(const FrameMovie* m, uint64_t at, uint64_t length) { return at <= m->size && length <= m->size - at; }

// The movie data's head, checked against its size.
bool read_head(FrameMovie* m) {
    if (m->size < FM_DATA_HEAD) return false;
    FM_DATA_HEAD_LAYOUT.decode(m->bytes, *m);
    // Whole quads, 1 to 256 of them: this bound is what lets build_colour_entry copy a stored
    // table into the 256-colour room of a cache entry.
    if (m->tables == 0 || m->table_size == 0 || m->table_size % 4 || m->table_size > 4 * kColours) return false;
    // Frame 0 counts too: 10 frames with the wrap flag have limit 10, so 11 records, 352 bytes,
    // must fit. The block has to be in the movie before this runs.
    const uint64_t frames = static_cast<uint64_t>(fm_frame_limit(m)) + 1;
    if (!inside(m, m->frames_at, frames * FM_FRAME_RECORD_SIZE)) return false;
    if (!inside(m, m->info_at, FM_INFO_SIZE)) return false;
    if (!inside(m, m->tables_at, static_cast<uint64_t>(m->tables) * m->table_size)) return false;
    // Index tables that do not fit are as good as none.
    if (m->checksum && !inside(m, m->index_at, static_cast<uint64_t>(m->tables) * (m->table_size / 2))) m->checksum = 0;
    const FmInfo info = FM_INFO_LAYOUT.read(m->bytes + m->info_at);
    m->template_width = info.biWidth;
    m->template_height = info.biHeight;
    // A header size of exactly 40 also guarantees that a built cache entry starts with a nonzero
    // word, which cache_entry relies on.
    return info.biSize == FM_INFO_SIZE && info.biWidth >= 1 && info.biWidth <= FM_MAX_SIDE && info.biHeight >= 1 &&
           info.biHeight <= FM_MAX_SIDE;
}

int32_t template_width(const FrameMovie* m) { return m->template_width; }
int32_t template_height(const FrameMovie* m) { return m->template_height; }

// Quads store blue first while a COLORREF keeps red in its low byte: the quad 10 20 30 00 (hex)
// gives 0x102030.
win::COLORREF quad_colour(const uint8_t* quad) { return win::RGB(quad[2], quad[1], quad[0]); }

// The caller passes the colour in both forms and the device decides which is stored: entry 255 is
// the index at byte 510, or the quad at byte 1020. The quad is written blue first.
void put_entry(uint8_t* table, bool palette_device, uint32_t i, win::COLORREF colour, uint16_t index) {
    if (palette_device) {
        put_le16(table + 2 * i, index);
    } else {
        table[4 * i] = win::GetBValue(colour);
        table[4 * i + 1] = win::GetGValue(colour);
        table[4 * i + 2] = win::GetRValue(colour);
        table[4 * i + 3] = 0;
    }
}

// The template header of an entry; its first word (the header size) marks it built.
void put_template(const FrameMovie* m, uint8_t* entry) { std::memcpy(entry, m->bytes + m->info_at, FM_INFO_SIZE); }

// Colour table n converted for the device. Only the colours the table stores are
// converted; the rest of the 256 stay 0.
void build_colour_entry(FrameMovie* m, uint16_t n) {
    uint8_t* entry = m->color_cache.data() + static_cast<size_t>(n) * entry_size(m);
    std::memset(entry, 0, entry_size(m));
    put_template(m, entry);
    uint8_t* table = entry + FM_INFO_SIZE;
    const uint32_t colours = m->table_size / 4;
    const uint8_t* quads = m->bytes + m->tables_at + static_cast<size_t>(n) * m->table_size;
    if (!m->palette_device) {
        // On a device without a palette the stored quads already have the layout that SetDIBits
        // takes.
        std::memcpy(table, quads, m->table_size);
        return;
    }
    // The stored indexes hold only for the palette they were computed for, so the checksums must
    // agree; 0 means there are none. An index takes 2 bytes where a quad takes 4, hence half the
    // table size.
    if (m->checksum && m->checksum == pal_get_checksum()) {
        std::memcpy(table, m->bytes + m->index_at + static_cast<size_t>(n) * (m->table_size / 2), m->table_size / 2);
        return;
    }
    win::HPALETTE palette = pal_get_current();
    for (uint32_t i = 0; i < colours; ++i) {
        // Without a palette, or when the lookup fails, the colour falls back to index 0. The
        // indexes stay in the cache until the movie closes, so they belong to the palette current
        // at this moment.
        const win::UINT index = palette ? win::GetNearestPaletteIndex(palette, quad_colour(quads + 4 * i)) : 0;
        put_le16(table + 2 * i, static_cast<uint16_t>(index == win::CLR_INVALID ? 0 : index));
    }
}

// Mask table n: the transparent colour T and the other one O. With mask bits, entry 0
// is O and entry 255 is T; from the image's colours, a colour equal to T becomes O and
// every other colour T.
void build_mask_entry(FrameMovie* m, uint16_t n) {
    uint8_t* entry = m->mask_cache.data() + static_cast<size_t>(n) * entry_size(m);
    std::memset(entry, 0, entry_size(m));
    put_template(m, entry);
    uint8_t* table = entry + FM_INFO_SIZE;
    const bool black = (m->flags & FM_BLACK_TRANSPARENT) != 0;
    const win::COLORREF t = black ? win::RGB(0, 0, 0) : win::RGB(255, 255, 255);
    // T and O are always opposite black and white, which is what lets the two raster operations in
    // fm_draw_frame cut out the picture.
    const win::COLORREF o = black ? win::RGB(255, 255, 255) : win::RGB(0, 0, 0);
    const uint16_t t_index = black ? 0 : 255, o_index = black ? 255 : 0;
    // Mask bits are expected to use just the values 0 and 255; the entries between them stay 0
    // from the clearing above.
    if (m->draw_mode == FM_MASK_BITS) {
        put_entry(table, m->palette_device, 0, o, o_index);
        put_entry(table, m->palette_device, 255, t, t_index);
        return;
    }
    const uint8_t* quads = m->bytes + m->tables_at + static_cast<size_t>(n) * m->table_size;
    for (uint32_t i = 0; i < m->table_size / 4u; ++i) {
        // The match is exact. With white transparent, (255, 255, 255) becomes black in the mask,
        // while (254, 255, 255) counts as picture and becomes white.
        const bool transparent = (quad_colour(quads + 4 * i) & 0xFFFFFF) == t;
        put_entry(table, m->palette_device, i, transparent ? o : t, transparent ? o_index : t_index);
    }
}

// Builds entry n on first use and returns it. The caller must keep n below the number of tables
// and pass the build function that fills this same cache, since build writes to its own cache and
// not to the one passed here.
uint8_t* cache_entry(FrameMovie* m, std::vector<uint8_t>& cache, uint16_t n, void (*build)(FrameMovie*, uint16_t)) {
    uint8_t* entry = cache.data() + static_cast<size_t>(n) * entry_size(m);
    if (get_le16(entry) == 0) build(m, n);
    return entry;
}

bool build_caches(FrameMovie* m) {
    // Room for every table is taken at once, so an entry built later never moves the others. A
    // movie with 12 tables has 5 converted here and the other 7 when a frame asks for them.
    const size_t bytes = static_cast<size_t>(entry_size(m)) * m->tables;
    m->color_cache.assign(bytes, 0);
    const uint16_t first = std::min(m->tables, kTablesAtOpen);
    for (uint16_t n = 0; n < first; ++n) build_colour_entry(m, n);
    // A null mask is how compose and fm_draw_frame know that there is no mask to set or blit.
    if (!masked(m)) {
        if (m->mask) win::DeleteObject(m->mask);
        m->mask = nullptr;
        m->mask_cache.clear();
        return true;
    }
    if (mono_masks) {
        // A new memory DC holds a monochrome bitmap, so a bitmap made compatible with it is
        // monochrome too; the screen DC in the other branch gives one of the screen's depth.
        win::HDC memory = win::CreateCompatibleDC(nullptr);
        m->mask = memory ? win::CreateCompatibleBitmap(memory, template_width(m), template_height(m)) : nullptr;
        if (memory) win::DeleteDC(memory);
    } else {
        win::HDC screen = win::GetDC(nullptr);
        m->mask = screen ? win::CreateCompatibleBitmap(screen, template_width(m), template_height(m)) : nullptr;
        if (screen) win::ReleaseDC(nullptr, screen);
    }
    if (!m->mask) return false;
    m->mask_cache.assign(bytes, 0);
    for (uint16_t n = 0; n < first; ++n) build_mask_entry(m, n);
    return true;
}

// A record of the chunk list, locked, with its size; none when it cannot be loaded.
struct Loaded {
    ChunkList list = nullptr;
    int32_t entry = 0;
    // Non-null just as long as the record has to be given back; release() clears it, so a second
    // call does nothing.
    MemHandle block = nullptr;
    const uint8_t* bytes = nullptr;
    uint32_t size = 0;
    Loaded() = default;
    Loaded(ChunkList l, int32_t e) : list(l), entry(e) {
        // Entries count from 1, so entry 0 in a frame record simply yields an empty Loaded, whose
        // bits() is null.
        if (e < 1 || e > nd_chunk_list_count(l)) return;
        block = nd_chunk_list_load(l, e);
        if (!block) return;
        bytes = static_cast<const uint8_t*>(win::GlobalLock(block));
        const int32_t length = nd_chunk_list_item_size(l, e);
        // The listed length and the memory block may differ; the smaller one bounds every later
        // access, and a length of 0 or less leaves nothing to read.
        size = bytes && length > 0 ? std::min(static_cast<uint32_t>(length), mem_size(block)) : 0;
        if (!bytes) release();
    }
    ~Loaded() { release(); }
    // A copy would release the same record a second time.
    Loaded(const Loaded&) = delete;
    Loaded& operator=(const Loaded&) = delete;
    void release() {
        if (!block) return;
        if (bytes) win::GlobalUnlock(block);
        nd_chunk_list_release(list, entry);
        block = nullptr;
        bytes = nullptr;
        size = 0;
    }
    // The bits at [offset, offset + length) of the record; none when they lie outside.
    const uint8_t* bits(int32_t offset, int32_t length) const {
        // The sum is taken in 64 bits so that it cannot wrap. In a record of 100 bytes, offset 90
        // with length 10 passes and offset 91 with length 10 does not.
        if (!bytes || offset < 0 || length <= 0 || static_cast<uint64_t>(offset) + static_cast<uint64_t>(length) > size)
            return nullptr;
        return bytes + offset;
    }
};

// A frame's bits are enough for the header's scan lines when they are uncompressed.
bool enough_bits(const FrameMovie* m, int32_t size, bool rle) {
    // The length of a run-length stream does not follow from the picture's size, so there is
    // nothing to compare it with.
    if (rle) return true;
    // Rows are padded to 4 bytes: a width of 10 gives (80 + 31) / 32 = 3 words, 12 bytes, so 5
    // scan lines need 60 bytes.
    const int64_t stride = ((static_cast<int64_t>(template_width(m)) * 8 + 31) / 32) * 4;
    return size >= stride * m->block.height;
}

// Sets 8-bit bits described by the cache entry into the bitmap.
bool set_bits(const FrameMovie* m, win::HDC dc, win::HBITMAP bitmap, uint8_t* entry, const uint8_t* bits, int32_t size,
              bool rle) {
    // The cache entry is laid out as a BITMAPINFO, the header directly followed by the colour
    // table. The fields below are written at each call because one table may serve both RLE8 and
    // uncompressed frames.
    auto* info = reinterpret_cast<win::BITMAPINFO*>(entry);
    info->bmiHeader.biPlanes = 1;
    info->bmiHeader.biBitCount = 8;
    info->bmiHeader.biClrUsed = kColours;
    info->bmiHeader.biClrImportant = kColours;
    info->bmiHeader.biSizeImage = static_cast<win::DWORD>(size);
    info->bmiHeader.biCompression = rle ? win::BI_RLE8 : win::BI_RGB;
    win::SetStretchBltMode(dc, win::COLORONCOLOR);
    // With DIB_PAL_COLORS the table holds indexes into the palette selected in dc, so the caller
    // must have selected it there.
    const win::UINT usage = m->palette_device ? win::DIB_PAL_COLORS : win::DIB_RGB_COLORS;
    // SetDIBits requires that the bitmap is not selected into a DC, which is why fm_draw_frame
    // selects it only after rendering.
    const bool set = win::SetDIBits(dc, bitmap, 0, static_cast<win::UINT>(m->block.height), bits, info, usage) != 0;
    // Composing a frame takes a while: the sound output refills its buffers after each set.
    dob_service_output();
    return set;
}

// Sets one frame over what the bitmaps already hold, the mask first and the image last. The image
// bits are checked before either bitmap is touched, but a failure in the last step can leave a new
// mask beside an old image, so the caller must then forget its position.
bool compose(FrameMovie* m, int32_t frame, win::HDC dc) {
    FrameRecord r{};
    // The table number indexes both caches, so it is checked before cache_entry turns it into an
    // address.
    if (!fm_read_frame_record(m, frame, &r) || r.table >= m->tables) return false;
    // Keeps the record locked until the function returns, because image_bits points into it and is
    // used up to the last line.
    Loaded image(m->chunks, r.image_entry);
    const uint8_t* image_bits = image.bits(r.image_offset, r.image_size);
    const bool image_rle = (r.flags & FM_IMAGE_RLE8) != 0;
    if (!image_bits || !enough_bits(m, r.image_size, image_rle)) return false;
    if (m->mask) {
        uint8_t* entry = cache_entry(m, m->mask_cache, r.table, build_mask_entry);
        bool set = false;
        if (m->draw_mode == FM_MASK_BITS) {
            Loaded mask(m->chunks, r.mask_entry);
            const uint8_t* mask_bits = mask.bits(r.mask_offset, r.mask_size);
            const bool mask_rle = (r.flags & FM_MASK_RLE8) != 0;
            set = mask_bits && enough_bits(m, r.mask_size, mask_rle) &&
                  set_bits(m, dc, m->mask, entry, mask_bits, r.mask_size, mask_rle);
        } else {
            // The same image bits set through the mask table turn each pixel into T or O, so this
            // mode needs no mask bits of its own.
            set = set_bits(m, dc, m->mask, entry, image_bits, r.image_size, image_rle);
        }
        if (!set) return false;
    }
    uint8_t* entry = cache_entry(m, m->color_cache, r.table, build_colour_entry);
    return set_bits(m, dc, m->image, entry, image_bits, r.image_size, image_rle);
}

// The render range of `current`: the first frame to compose and the end frame.
void render_range(const FrameMovie* m, int32_t current, int32_t* first, int32_t* end) {
    const int32_t limit = fm_frame_limit(m);
    int32_t start = current;
    FrameRecord r{};
    // Walks back to the nearest frame that can be composed onto the present bitmaps: the one after
    // last_rendered, a key frame or frame 0. With last_rendered 4, current 7 and no key frames it
    // stops at 5, and frames 5, 6 and 7 are composed. With last_rendered -1, only a key frame
    // stops it before 0.
    while (start > 0 && start != m->last_rendered + 1 && fm_read_frame_record(m, start, &r) && !(r.flags & FM_KEY_FRAME))
        --start;
    *end = current;
    // Rather than start over at 0, a wrapping movie goes on from where it is through the wrap
    // frame. With 10 frames, last_rendered 8 and current 2, the range starts at 9 and ends at 2:
    // frames 9, 10, 1, 2. For current 0 it ends at the wrap frame 10, which shows the same
    // picture.
    if (start == 0 && m->block.wrap && m->last_rendered > 0) {
        start = m->last_rendered + 1;
        if (current == 0) *end = limit;
    }
    // Happens when the wrap frame was the last one composed: the image already shows frame 0, so
    // frame 1 follows.
    if (start > limit) start = 1;
    *first = start;
}

// Whether the image already shows the frame: the wrap frame shows frame 0.
bool rendered(const FrameMovie* m, int32_t current) {
    return m->last_rendered == current || (m->block.wrap && current == 0 && m->last_rendered == fm_frame_limit(m));
}

void unite(RECT* out, const FrameRecord& r) {
    RECT changed{r.left, r.top, r.right, r.bottom};
    if (changed.right <= changed.left || changed.bottom <= changed.top) return;
    RECT both;
    // UnionRect ignores an empty rectangle, so the zero rectangle that fm_frame_bounds starts from
    // does not pull the movie's corner into the result.
    win::UnionRect(&both, out, &changed);
    *out = both;
}

void free_bitmaps(FrameMovie* m) {
    if (m->image) win::DeleteObject(m->image);
    if (m->mask) win::DeleteObject(m->mask);
    m->image = nullptr;
    m->mask = nullptr;
}

// Works from the inside out: unlock, release the record, then free the list it came from. Clearing
// bytes makes later render and record calls refuse the movie.
void release_data(FrameMovie* m) {
    if (m->data) {
        win::GlobalUnlock(m->data);
        nd_chunk_list_release(m->chunks, 1);
    }
    if (m->chunks) nd_chunk_list_free(m->chunks);
    m->data = nullptr;
    m->bytes = nullptr;
    m->size = 0;
    m->chunks = nullptr;
}

} // namespace

bool fm_read_movie_block(const uint8_t* bytes, uint32_t length, FmMovieBlock* out) {
    // *out is written only after all checks pass, so a caller's block stays as it was on failure.
    if (!bytes || length < FM_MOVIE_BLOCK_SIZE || static_cast<int16_t>(get_le16(bytes)) != FM_KIND) return false;
    const FmMovieBlock b = FM_MOVIE_BLOCK_LAYOUT.read(bytes);
    if (b.frames < 1 || b.width < 1 || b.width > FM_MAX_SIDE || b.height < 1 || b.height > FM_MAX_SIDE) return false;
    *out = b;
    return true;
}

// 10 frames give 9, or 10 with the wrap flag.
int32_t fm_frame_limit(const FrameMovie* m) { return m->block.wrap ? m->block.frames : m->block.frames - 1; }

std::vector<int32_t> fm_render_frames(const FrameMovie* m, int32_t current) {
    std::vector<int32_t> frames;
    // An empty list means either nothing to do or a request that cannot be met; fm_render_frame
    // tells them apart by asking rendered() first.
    if (!m->bytes || current < 0 || current > fm_frame_limit(m) || rendered(m, current)) return frames;
    int32_t frame = 0, end = 0;
    render_range(m, current, &frame, &end);
    const int32_t limit = fm_frame_limit(m);
    // Every frame is visited at most once, whatever the records say.
    for (int32_t n = 0; n <= limit + 1; ++n) {
        frames.push_back(frame);
        if (frame == end) break;
        // After the wrap frame comes 1, not 0, since the wrap frame has already brought the image
        // to frame 0.
        if (++frame > limit) frame = 1;
    }
    return frames;
}

bool fm_read_frame_record(const FrameMovie* m, int32_t frame, FrameRecord* out) {
    if (!m->bytes || frame < 0 || frame > fm_frame_limit(m)) return false;
    // Computed in 64 bits, as a 32-bit start plus the frame offset could wrap and pass the check
    // below.
    const uint64_t at = m->frames_at + static_cast<uint64_t>(frame) * FM_FRAME_RECORD_SIZE;
    if (!inside(m, at, FM_FRAME_RECORD_SIZE)) return false;
    FM_FRAME_RECORD_LAYOUT.decode(m->bytes + at, *out);
    return true;
}

int fm_open_movie(NodeId icon, const FmMovieBlock& block, FrameMovie* m, win::HDC screen) {
    // The properties and the chunk list come from the resolved icon, while the trace lines name
    // the icon that was asked for.
    const NodeId holder = lib_resolve_icon_or_self(icon);
    const uint8_t flags = nd_property(holder, kBlackTransparent) == 1 ? FM_BLACK_TRANSPARENT : 0;
    ChunkList chunks = nd_chunk_list_get(holder);
    // The chunk list now belongs to the movie, even on failure, so there is nothing to free here.
    if (!fm_open_chunks(chunks, block, nd_property(holder, kDrawMode), flags, m, screen)) {
        trace(TraceChannel::media, "movie %u: its movie data does not hold together", nd_number_of(icon));
        return 0;
    }
    // Set only now because fm_open_chunks resets the whole structure.
    m->icon = holder;
    trace(TraceChannel::media, "movie %u: %d frames of %d x %d, checksum %u, palette %u", nd_number_of(icon),
          block.frames, block.width, block.height, m->checksum, pal_get_checksum());
    return 1;
}

// Overwrites whatever *m held without releasing it, so a movie that is still open must be closed
// first.
int fm_open_chunks(ChunkList chunks, const FmMovieBlock& block, int draw_mode, uint8_t flags, FrameMovie* m,
                   win::HDC screen) {
    *m = FrameMovie{};
    m->block = block;
    m->chunks = chunks;
    if (!m->chunks) return 0;
    // Stays locked until release_data: frame records, colour tables and the template are read in
    // place through bytes.
    m->data = nd_chunk_list_load(m->chunks, 1);
    if (m->data) {
        m->bytes = static_cast<const uint8_t*>(win::GlobalLock(m->data));
        const int32_t length = nd_chunk_list_item_size(m->chunks, 1);
        m->size = m->bytes && length > 0 ? std::min(static_cast<uint32_t>(length), mem_size(m->data)) : 0;
    }
    if (!m->bytes || !read_head(m)) {
        release_data(m);
        return 0;
    }
    m->image = screen ? win::CreateCompatibleBitmap(screen, template_width(m), template_height(m)) : nullptr;
    m->palette_device = screen && (win::GetDeviceCaps(screen, win::RASTERCAPS) & win::RC_PALETTE) != 0;
    // This, the draw mode and the flags must be set before build_caches, which sizes and fills the
    // entries from them.
    m->table_bytes = kColours * (m->palette_device ? 2 : 4);
    m->draw_mode = draw_mode;
    m->flags = flags;
    m->last_rendered = -1;
    if (!m->image || !build_caches(m)) {
        free_bitmaps(m);
        release_data(m);
        return 0;
    }
    // -1 makes frame 0 the next one, so its records are loaded ahead of the first render.
    fm_preload_next(m, -1);
    return 1;
}

// On a palette device dc must have the palette selected, and neither of the movie's bitmaps may be
// selected in it. After a failure last_rendered is -1, so the next call starts again from a key
// frame or frame 0.
int fm_render_frame(FrameMovie* m, int32_t current, win::HDC dc) {
    if (!m->bytes) return 0;
    if (rendered(m, current)) return 1;
    const std::vector<int32_t> frames = fm_render_frames(m, current);
    if (frames.empty()) return 0;
    for (int32_t frame : frames) {
        if (!compose(m, frame, dc)) {
            // What was composed before stays; the image shows no frame of its own.
            m->last_rendered = -1;
            return 0;
        }
    }
    // The last frame composed, not current: a wrapping movie asked for frame 0 may have ended on
    // its wrap frame, and the next range has to start from there.
    m->last_rendered = frames.back();
    return 1;
}

int fm_draw_frame(FrameMovie* m, int32_t current, win::HDC dc, const RECT* object, RectList redraw, int whole) {
    win::HDC memory = win::CreateCompatibleDC(dc);
    if (!memory) return 0;
    // Must come before the render, whose palette-index tables are looked up in this DC's palette.
    pal_select_into_dc(memory);
    if (!fm_render_frame(m, current, memory)) {
        win::DeleteDC(memory);
        return 0;
    }
    RECT area = *object;
    bool any = true;
    // When the redraw list misses the object nothing is blitted, but the frame has been rendered
    // and the call still answers 1.
    if (!whole) any = rlist_intersect_bounds(redraw, object, &area);
    if (any && !win::IsRectEmpty(&area)) {
        const int x = area.left, y = area.top, w = area.right - area.left, h = area.bottom - area.top;
        // The bitmap's origin is the object's corner: for an object at (100, 50) and an area from
        // (120, 60), copying starts at (20, 10).
        const int sx = area.left - object->left, sy = area.top - object->top;
        win::HGDIOBJ old = win::SelectObject(memory, m->image);
        if (m->mask) {
            const bool black = (m->flags & FM_BLACK_TRANSPARENT) != 0;
            // Blitting a monochrome bitmap to a colour DC paints 0 bits in the text colour and 1
            // bits in the background colour, so these must be black and white for the mask to
            // arrive unchanged. The DC's own settings are put back afterwards.
            const win::COLORREF text = win::SetTextColor(dc, win::RGB(0, 0, 0));
            const win::COLORREF back = win::SetBkColor(dc, win::RGB(255, 255, 255));
            const int mode = win::SetBkMode(dc, win::OPAQUE);
            win::SelectObject(memory, m->mask);
            // First the picture's pixels on the screen are forced to the transparent colour and
            // the rest kept, then the image is combined in. With white transparent, OR with the
            // mask whitens the picture's place; AND with the image then leaves the picture there,
            // and the image's white leaves the screen elsewhere.
            win::BitBlt(dc, x, y, w, h, memory, sx, sy, black ? win::SRCAND : win::SRCPAINT);
            win::SetTextColor(dc, text);
            win::SetBkColor(dc, back);
            win::SetBkMode(dc, mode);
            win::SelectObject(memory, m->image);
            win::BitBlt(dc, x, y, w, h, memory, sx, sy, black ? win::SRCPAINT : win::SRCAND);
        } else {
            win::BitBlt(dc, x, y, w, h, memory, sx, sy, m->draw_mode == FM_COPY ? win::SRCCOPY : FM_XNOR);
        }
        // Deselects the movie's bitmap, which could otherwise be neither set by the next render
        // nor deleted.
        win::SelectObject(memory, old);
    }
    win::DeleteDC(memory);
    return 1;
}

// Ask before rendering: once the image is at current, the list of frames is empty and so is the
// rectangle. The result counts from the movie's corner, not the object's.
void fm_frame_bounds(const FrameMovie* m, int32_t current, RECT* out) {
    *out = RECT{0, 0, 0, 0};
    for (int32_t frame : fm_render_frames(m, current)) {
        FrameRecord r{};
        if (fm_read_frame_record(m, frame, &r)) unite(out, r);
    }
}

void fm_preload_next(FrameMovie* m, int32_t current) {
    int32_t next = current + 1;
    // Past the end playback is taken to go on at 1. A single frame without wrap has no record 1,
    // so the read below fails and nothing is loaded.
    if (next > fm_frame_limit(m)) next = 1;
    FrameRecord r{};
    if (!fm_read_frame_record(m, next, &r)) return;
    { Loaded image(m->chunks, r.image_entry); }
    // The object is destroyed as soon as the statement ends; only the loading matters.
    if (m->mask && m->draw_mode == FM_MASK_BITS) Loaded mask(m->chunks, r.mask_entry);
}

// Also fits a movie whose open failed, since its handles are null by then and each step passes
// over them.
void fm_close_movie(FrameMovie* m) {
    free_bitmaps(m);
    m->color_cache.clear();
    m->mask_cache.clear();
    release_data(m);
    m->last_rendered = -1;
}

int fm_probe_rle8_support() {
    mono_masks = false;
    // A 16 x 16 RLE8 picture of one-pixel runs in colours 0 to 255 over a table of
    // alternating black and white, set into a monochrome bitmap: a system that keeps the
    // colours apart reads 0x55 in every byte.
    std::vector<uint8_t> info(FM_INFO_SIZE + 4 * kColours, 0);
    FmInfo head{};
    head.biSize = FM_INFO_SIZE;
    head.biWidth = 16;
    head.biHeight = 16;
    head.biPlanes = 1;
    head.biBitCount = 8;
    head.biCompression = win::BI_RLE8;
    // 16 rows of 16 two-byte runs, each row closed by a two-byte escape: 16 x (32 + 2) = 544.
    head.biSizeImage = 544;
    head.biClrUsed = kColours;
    head.biClrImportant = kColours;
    FM_INFO_LAYOUT.encode(head, info.data());
    // Odd colours become white; the fourth byte of the quad stays 0.
    for (uint32_t i = 1; i < kColours; i += 2) std::memset(info.data() + FM_INFO_SIZE + 4 * i, 0xFF, 3);
    std::vector<uint8_t> bits;
    for (uint32_t c = 0; c < kColours; ++c) {
        bits.push_back(1);
        bits.push_back(static_cast<uint8_t>(c));
        // After 16 pixels the escape 0, 0 ends the row; after colour 255 the escape 0, 1 ends the
        // picture.
        if (c % 16 == 15) {
            bits.push_back(0);
            bits.push_back(c == kColours - 1 ? 1 : 0);
        }
    }
    win::HBITMAP mono = win::CreateBitmap(16, 16, 1, 1, nullptr);
    win::HDC dc = win::GetDC(nullptr);
    if (mono && dc &&
        win::SetDIBits(dc, mono, 0, 16, bits.data(), reinterpret_cast<const win::BITMAPINFO*>(info.data()),
                       win::DIB_RGB_COLORS)) {
        // 16 rows of 16 one-bit pixels are 32 bytes. Each row starts at an even colour, so its
        // bits run 0, 1, 0, 1, which is 0x55.
        uint8_t back[32] = {};
        const bool apart = win::GetBitmapBits(mono, sizeof back, back) == static_cast<win::LONG>(sizeof back) &&
                           std::all_of(std::begin(back), std::end(back), [](uint8_t b) { return b == 0x55; });
        // The top bit of GetVersion is clear on the Windows NT family, so there the answer stays
        // false whatever the bitmap shows.
        mono_masks = apart && (win::GetVersion() & 0x80000000u) != 0;
    }
    if (dc) win::ReleaseDC(nullptr, dc);
    if (mono) win::DeleteObject(mono);
    return 1;
}

void fm_set_mono_masks(bool on) { mono_masks = on; }
