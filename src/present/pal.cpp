/*
 * Keeps the logical palette that the presentation window shows on a palette display. A stored
 * LOGPALETTE, or the default of the piece or the resources, is fitted between the display's static
 * colours by pal_merge_static, made into a GDI palette by pal_build and put into the shared state
 * `cur` by pal_adopt. The display's facts in `sys` must be read before fitting, which pal_build
 * sees to. The activation handlers decide when the system palette is taken and given back, and
 * pal_adopt does so at once while the window is active.
 */
#include "present/pal.h"

#include "base/bytes.h"
#include "present/dob.h"
#include "present/resed.h"
#include "present/scr.h"
#include "store/nd.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The size of the static colour arrays; Windows reserves 20 static colours on a 256-colour palette
// display.
constexpr int MAX_STATIC = 20;

// The display as pal_init_system found it. The first half of `statics` comes from the bottom of
// the system palette and the rest from its top; `sys_colors` is what pal_set_system_use puts back
// when it returns the static colours.
struct SystemFacts {
    int palette_size = 0;
    int static_count = 0;
    win::PALETTEENTRY statics[MAX_STATIC] = {};
    win::COLORREF sys_colors[PAL_SYSTEM_COLOR_COUNT] = {};
    // Stays false when no screen DC could be had, so the next pal_build reads again.
    bool read = false;
};
SystemFacts sys;

// The installed palette, owned here: pal_adopt and pal_delete_current delete the handle.
struct Current {
    win::HPALETTE palette = nullptr;
    // 0 for a palette adopted by handle, whose entries were not summed.
    uint32_t checksum = 0;
    int is_default = 0;
    int keep_static = 0;
    // Whether pal_set_system_use went through for this palette. It is 1 with the static colours
    // kept too, since that call answers whether it ran and not which use it chose.
    int taken = 0;
    // Set between pal_on_query_new_palette and pal_on_deactivate; without it pal_adopt leaves the
    // system palette alone.
    int active = 0;
    // A count, not a flag: any value but 0 selects the palette as a background one.
    int background_count = 0;
};
Current cur;

bool piece_open = false;
PalPiece piece{};
// The piece's palette bytes, copied; `piece.palette` itself stays null, so read them from here.
std::vector<uint8_t> piece_palette;

using Entries = std::vector<win::PALETTEENTRY>;

// The entries of a stored LOGPALETTE; false for a damaged one.
bool parse_logpalette(const uint8_t* p, uint32_t length, Entries* out) {
    if (!p || length < PAL_HEAD_SIZE) return false;
    const PalHead head = PAL_HEAD_LAYOUT.read(p);
    if (head.version != PAL_VERSION) return false;
    uint32_t n = head.count;
    // Bytes beyond the last entry are accepted, which pal_load_default relies on when it passes
    // the whole rest of a resource.
    if (length < PAL_HEAD_SIZE + 4 * n) return false;
    out->resize(n);
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* e = p + PAL_HEAD_SIZE + 4 * i;
        (*out)[i] = win::PALETTEENTRY{e[0], e[1], e[2], e[3]};
    }
    return true;
}

// The reverse of parse_logpalette: four bytes an entry in the order red, green, blue, flags.
std::vector<uint8_t> store_logpalette(const Entries& entries) {
    std::vector<uint8_t> bytes(PAL_HEAD_SIZE + 4 * entries.size());
    PAL_HEAD_LAYOUT.encode(PalHead{PAL_VERSION, static_cast<uint16_t>(entries.size())}, bytes.data());
    for (size_t i = 0; i < entries.size(); ++i) {
        uint8_t* e = bytes.data() + PAL_HEAD_SIZE + 4 * i;
        e[0] = entries[i].peRed;
        e[1] = entries[i].peGreen;
        e[2] = entries[i].peBlue;
        e[3] = entries[i].peFlags;
    }
    return bytes;
}

// Flags are left out, so entries of one colour with different flags count as duplicates.
bool same_rgb(const win::PALETTEENTRY& a, const win::PALETTEENTRY& b) {
    return a.peRed == b.peRed && a.peGreen == b.peGreen && a.peBlue == b.peBlue;
}

// The sum of the channel differences, from 0 for equal colours to 765 between black and white.
int distance(const win::PALETTEENTRY& a, const win::PALETTEENTRY& b) {
    return std::abs(a.peRed - b.peRed) + std::abs(a.peGreen - b.peGreen) + std::abs(a.peBlue - b.peBlue);
}

// Removes up to `need` entries, those nearest to the static colours first.
void reduce_nearest(Entries* entries, const win::PALETTEENTRY* statics, int s, int need) {
    // One pass picks the nearest entry for each static colour. Several static colours may pick the
    // same entry, so a pass can remove fewer than `need` and another follows on the shortened
    // list; a pass with candidates removes at least one, which ends the loop.
    while (need > 0 && !entries->empty()) {
        struct Candidate {
            int distance;
            size_t index;
        };
        std::vector<Candidate> candidates;
        for (int k = 0; k < s; ++k) {
            size_t best = 0;
            for (size_t i = 1; i < entries->size(); ++i)
                if (distance((*entries)[i], statics[k]) < distance((*entries)[best], statics[k])) best = i;
            candidates.push_back({distance((*entries)[best], statics[k]), best});
        }
        // Without static colours there is nothing to measure against, and going on would loop for
        // ever.
        if (candidates.empty()) return;
        // Stable, so that equal distances are settled by the order of the static colours and the
        // result is repeatable.
        std::stable_sort(candidates.begin(), candidates.end(),
                         [](const Candidate& a, const Candidate& b) { return a.distance < b.distance; });
        std::vector<size_t> removed;
        for (const Candidate& c : candidates) {
            if (need == 0) break;
            if (std::find(removed.begin(), removed.end(), c.index) != removed.end()) continue;
            // Indexes are those of the list before this pass; earlier removals shift them.
            size_t shift = static_cast<size_t>(std::count_if(removed.begin(), removed.end(),
                                                             [&](size_t r) { return r < c.index; }));
            // With 5 already removed, the entry first at 9 now lies at 8: one removed index is
            // below it, so the shift is 1.
            entries->erase(entries->begin() + static_cast<long>(c.index - shift));
            removed.push_back(c.index);
            --need;
        }
    }
}

// The block belongs to the caller, who frees it with mem_free.
MemHandle block_of(const std::vector<uint8_t>& bytes) {
    return mem_alloc_copy(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// Empty when the block cannot be locked; parse_logpalette then rejects the result as too short.
std::vector<uint8_t> bytes_of(MemHandle block) {
    std::vector<uint8_t> bytes;
    uint32_t size = mem_size(block);
    auto* p = static_cast<const uint8_t*>(win::GlobalLock(block));
    if (p) {
        bytes.assign(p, p + size);
        win::GlobalUnlock(block);
    }
    return bytes;
}

// The entries are parsed and copied into a real LOGPALETTE, since the stored form is laid out byte
// by byte. Null for damaged bytes or a palette without entries; the caller owns the handle.
win::HPALETTE create_palette(const std::vector<uint8_t>& logpalette) {
    Entries entries;
    if (!parse_logpalette(logpalette.data(), static_cast<uint32_t>(logpalette.size()), &entries) || entries.empty())
        return nullptr;
    std::vector<uint8_t> mem(sizeof(win::LOGPALETTE) + sizeof(win::PALETTEENTRY) * entries.size());
    auto* lp = reinterpret_cast<win::LOGPALETTE*>(mem.data());
    lp->palVersion = PAL_VERSION;
    lp->palNumEntries = static_cast<win::WORD>(entries.size());
    std::memcpy(lp->palPalEntry, entries.data(), sizeof(win::PALETTEENTRY) * entries.size());
    return win::CreatePalette(lp);
}

// Fits the block (none: the default palette); answers the fitted LOGPALETTE, empty on
// failure.
std::vector<uint8_t> fitted(MemHandle block, int keep_static) {
    MemHandle source = block ? block : pal_load_default();
    if (!source) return {};
    std::vector<uint8_t> bytes = bytes_of(source);
    // Only the default loaded here is freed; a block passed in remains the caller's.
    if (!block) mem_free(source);
    MemHandle fit = pal_merge_static(bytes.data(), static_cast<uint32_t>(bytes.size()), sys.palette_size,
                                     sys.statics, sys.static_count, keep_static);
    if (!fit) return {};
    std::vector<uint8_t> out = bytes_of(fit);
    mem_free(fit);
    return out;
}

} // namespace

// Null closes the piece. The palette bytes are copied, so the caller's buffer may go after the
// call; pal_set_piece_world passes a local one.
void pal_set_piece(const PalPiece* p) {
    piece_open = p != nullptr;
    piece = p ? *p : PalPiece{};
    piece_palette.clear();
    if (p && p->palette && p->palette_length) piece_palette.assign(p->palette, p->palette + p->palette_length);
    piece.palette = nullptr;
    piece.palette_length = static_cast<uint32_t>(piece_palette.size());
}

// Reads the options and colours from the world's node 1; world 0 closes the piece.
void pal_set_piece_world(int world) {
    if (world == 0) {
        pal_set_piece(nullptr);
        return;
    }
    const NodeId root = nd_id(world, 1);
    PalPiece p{};
    p.system_window_color = nd_property(root, PAL_OPT_SYSTEM_WINDOW_COLOR) != 0;
    p.whole_palette = nd_property(root, PAL_OPT_WHOLE_PALETTE) != 0;
    auto color_item = [root](uint16_t tag, win::COLORREF* out) {
        uint16_t length = 0;
        const uint8_t* item = nd_group_item_find(root, tag, &length);
        if (!item) return false;
        // An item under four bytes counts as absent, but is released like a whole one.
        const bool whole = length >= 4;
        if (whole) *out = get_le32(item);
        nd_group_item_release(root, tag, 0, item);
        return whole;
    };
    p.has_background = color_item(PAL_ITEM_BACKGROUND, &p.background);
    p.has_transparent = color_item(PAL_ITEM_TRANSPARENT, &p.transparent);
    std::vector<uint8_t> palette;
    uint16_t length = 0;
    if (const uint8_t* item = nd_group_item_find(root, PAL_ITEM_PALETTE, &length)) {
        // Copied before the release, after which the item's bytes are no longer used.
        palette.assign(item, item + length);
        nd_group_item_release(root, PAL_ITEM_PALETTE, 0, item);
    }
    p.palette = palette.empty() ? nullptr : palette.data();
    p.palette_length = static_cast<uint32_t>(palette.size());
    pal_set_piece(&p);
}

// White without a piece. The system window colour goes before the piece's own background; the mask
// drops the top byte, which in a COLORREF selects how the colour is looked up and is no part of
// it.
win::COLORREF pal_get_background_color() {
    if (!piece_open) return 0xFFFFFF;
    if (piece.system_window_color) return win::GetSysColor(win::COLOR_WINDOW);
    return piece.has_background ? piece.background & 0xFFFFFF : 0xFFFFFF;
}

int pal_piece_uses_system_colors() { return !piece_open || piece.system_window_color ? 1 : 0; }

win::COLORREF pal_get_transparent_color() {
    return piece_open && piece.has_transparent ? piece.transparent & 0xFFFFFF : 0xFF00FF;
}

void pal_init_system() {
    // Cleared first, so a failed read leaves no facts of an earlier display behind.
    sys = SystemFacts{};
    win::HDC dc = win::GetDC(nullptr);
    if (!dc) return;
    bool has_palette = (win::GetDeviceCaps(dc, win::RASTERCAPS) & win::RC_PALETTE) != 0;
    sys.palette_size = has_palette ? win::GetDeviceCaps(dc, win::SIZEPALETTE) : 0;
    // NUMCOLORS is -1 on displays deeper than 8 bits, which the clamp turns into no static
    // colours.
    sys.static_count = std::clamp(win::GetDeviceCaps(dc, win::NUMCOLORS), 0, MAX_STATIC);
    if (has_palette) {
        // With 20 static colours in a palette of 256, entries 0-9 go to statics[0-9] and entries
        // 246-255 to statics[10-19]. pal_merge_static lays them out by the same halves.
        int half = sys.static_count / 2;
        win::GetSystemPaletteEntries(dc, 0, static_cast<win::UINT>(half), sys.statics);
        win::GetSystemPaletteEntries(dc, static_cast<win::UINT>(sys.palette_size - (sys.static_count - half)),
                                     static_cast<win::UINT>(sys.static_count - half), sys.statics + half);
        for (int i = 0; i < PAL_SYSTEM_COLOR_COUNT; ++i) sys.sys_colors[i] = win::GetSysColor(i);
    }
    sys.read = true;
    win::ReleaseDC(nullptr, dc);
}

void pal_delete_current() {
    if (cur.palette) win::DeleteObject(cur.palette);
    // This clears `active` and the background count too, so a palette installed next is not
    // realized by pal_adopt until pal_on_query_new_palette runs again.
    cur = Current{};
}

win::HPALETTE pal_get_current() { return cur.palette; }
uint32_t pal_get_checksum() { return cur.checksum; }
int pal_is_default() { return cur.is_default; }
int pal_get_keep_static() { return cur.keep_static; }
int pal_static_taken() { return cur.taken; }

// Calls must come in pairs: after two with on and one with off, the palette is still selected as a
// background one.
void pal_set_background_mode(int on) { cur.background_count += on ? 1 : -1; }
int pal_get_background_mode() { return cur.background_count; }

// Answers the number of entries RealizePalette remapped. The palette stays selected in the DC, and
// the one it replaced is not handed back.
win::UINT pal_select_into_dc(win::HDC dc) {
    if (!dc || !cur.palette) return 0;
    win::SelectPalette(dc, cur.palette, cur.background_count != 0);
    return win::RealizePalette(dc);
}

// Rotates the sum right by 8 bits and XORs in the next byte: bytes 01 02 give 1, then 0x01000002.
// Bytes after the last entry do not count. 0 stands for no palette, and pal_install takes it as
// failure.
uint32_t pal_checksum(const uint8_t* logpalette, uint32_t length) {
    if (!logpalette || length < PAL_HEAD_SIZE) return 0;
    uint32_t n = PAL_HEAD_SIZE + 4 * static_cast<uint32_t>(PAL_HEAD_LAYOUT.read(logpalette).count);
    // Keeps the loop inside the buffer when the head claims more entries than there are bytes.
    n = std::min(n, length);
    uint32_t h = 0;
    for (uint32_t i = 0; i < n; ++i) h = ((h >> 8) | (h << 24)) ^ logpalette[i];
    return h;
}

// On a screen of 8 bits or more the piece's own palette comes first; one that does not parse falls
// through to the resource. The caller frees the block.
MemHandle pal_load_default() {
    int depth = pal_get_screen_depth();
    if (depth >= 8 && piece_open && !piece_palette.empty()) {
        Entries check;
        if (parse_logpalette(piece_palette.data(), static_cast<uint32_t>(piece_palette.size()), &check))
            return block_of(piece_palette);
    }
    int name = depth >= 8 ? PAL_RESOURCE_256 : PAL_RESOURCE_16;
    uint32_t size = 0;
    const uint8_t* data = resed_resource_bytes(nullptr, name, PAL_RESOURCE_TYPE, &size);
    if (!data || size < PAL_RIFF_DATA_AT + 4) return nullptr;
    Entries check;
    if (!parse_logpalette(data + PAL_RIFF_DATA_AT, size - PAL_RIFF_DATA_AT, &check)) return nullptr;
    // Copies the head and the counted entries, leaving out whatever follows them in the resource.
    return mem_alloc_copy(data + PAL_RIFF_DATA_AT, 4 + 4 * static_cast<uint32_t>(check.size()));
}

// Answers a block of exactly `palette_size` entries: half the static colours, the palette's own
// colours, then the other static colours. Null when the LOGPALETTE is damaged.
MemHandle pal_merge_static(const uint8_t* logpalette, uint32_t length, int palette_size,
                           const win::PALETTEENTRY* statics, int static_count, int keep_static) {
    Entries entries;
    if (!parse_logpalette(logpalette, length, &entries)) return nullptr;
    // A display without a palette reserves nothing, so the entries go back as they are.
    if (palette_size <= 0) return block_of(store_logpalette(entries));
    const win::PALETTEENTRY black_white[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    // Without keep_static black and white alone are reserved, the two entries Windows holds on to
    // under SYSPAL_NOSTATIC.
    const win::PALETTEENTRY* st = keep_static ? statics : black_white;
    int s = keep_static ? std::clamp(static_count, 0, palette_size) : std::min(2, palette_size);
    // Duplicates out (the first stays), then colours equal to a static one.
    Entries kept;
    for (const win::PALETTEENTRY& e : entries) {
        bool dup = std::any_of(kept.begin(), kept.end(), [&](const win::PALETTEENTRY& k) { return same_rgb(k, e); });
        bool is_static = std::any_of(st, st + s, [&](const win::PALETTEENTRY& k) { return same_rgb(k, e); });
        if (!dup && !is_static) kept.push_back(e);
    }
    int room = palette_size - s;
    int count = static_cast<int>(kept.size());
    // At most `s` entries go by nearness to a static colour, and the rest are cut from the end.
    // For 300 distinct colours, a palette of 256 and 20 static ones, room is 236 and 64 must go:
    // 20 by nearness, then the last 44.
    if (count > room) reduce_nearest(&kept, st, s, std::min(count - room, s));
    if (static_cast<int>(kept.size()) > room) kept.resize(static_cast<size_t>(room));
    int half = s / 2;
    // Slots that no colour fills stay black.
    Entries out(static_cast<size_t>(palette_size), win::PALETTEENTRY{0, 0, 0, 0});
    for (size_t i = 0; i < kept.size(); ++i) out[half + i] = kept[i];
    for (int i = 0; i < half; ++i) out[i] = {st[i].peRed, st[i].peGreen, st[i].peBlue, 0};
    for (int i = 0; i < s - half; ++i) {
        const win::PALETTEENTRY& e = st[half + i];
        out[palette_size - (s - half) + i] = {e.peRed, e.peGreen, e.peBlue, 0};
    }
    // Replaces the flags the entries came with. PC_NOCOLLAPSE gives a colour its own slot in the
    // system palette instead of matching it to an equal one; the static slots keep flags 0 so that
    // they do match.
    for (int i = half; i < palette_size - (s - half); ++i) out[i].peFlags = win::PC_NOCOLLAPSE;
    return block_of(store_logpalette(out));
}

// Answers the checksum of the fitted palette, or 0 on failure. With a null `out` it works out the
// checksum and creates no palette.
uint32_t pal_build(MemHandle block, int keep_static, win::HPALETTE* out) {
    // Must come before fitted(), which takes the palette size and static colours from `sys`.
    if (!sys.read) pal_init_system();
    std::vector<uint8_t> fit = fitted(block, keep_static);
    if (fit.size() < 4) return 0;
    uint32_t checksum = pal_checksum(fit.data(), static_cast<uint32_t>(fit.size()));
    if (out) {
        *out = create_palette(fit);
        if (!*out) return 0;
    }
    return checksum;
}

int pal_install(MemHandle block, int keep_static) {
    win::HPALETTE palette = nullptr;
    uint32_t checksum = pal_build(block, keep_static, &palette);
    // A sum of 0 fails even when a palette was made, which is then deleted here because nothing
    // has adopted it.
    if (!checksum || !palette) {
        if (palette) win::DeleteObject(palette);
        return 0;
    }
    pal_adopt(palette, checksum, block == nullptr, keep_static);
    return 1;
}

// Takes over the handle. The former palette is deleted unless it is the same handle, which
// adopting it again would otherwise destroy.
void pal_adopt(win::HPALETTE palette, uint32_t checksum, int is_default, int keep_static) {
    if (cur.palette && cur.palette != palette) win::DeleteObject(cur.palette);
    cur.palette = palette;
    cur.checksum = checksum;
    cur.is_default = is_default;
    cur.keep_static = keep_static;
    // The old value described the former palette. An active window takes the system palette again
    // at once; otherwise pal_on_query_new_palette does it later.
    cur.taken = 0;
    if (cur.active && cur.palette) cur.taken = pal_set_system_use(keep_static);
}

int pal_install_default() { return pal_install(nullptr, piece_open && piece.whole_palette ? 0 : 1); }

MemHandle pal_save_state(uint32_t* out_size) {
    Entries entries;
    // A default palette is saved without entries. pal_restore_state sees the count 0 and installs
    // the default afresh, so it suits the screen of that moment.
    if (cur.palette && !cur.is_default) {
        int n = pal_get_entry_count(cur.palette);
        entries.resize(static_cast<size_t>(n));
        if (n > 0) win::GetPaletteEntries(cur.palette, 0, static_cast<win::UINT>(n), entries.data());
    }
    std::vector<uint8_t> bytes(PAL_SNAPSHOT_HEAD_SIZE + 4 * entries.size());
    const PalSnapshotHead head{0, static_cast<uint32_t>(cur.keep_static),
                               PalHead{PAL_VERSION, static_cast<uint16_t>(entries.size())}};
    PAL_SNAPSHOT_HEAD_LAYOUT.encode(head, bytes.data());
    for (size_t i = 0; i < entries.size(); ++i) {
        uint8_t* e = bytes.data() + PAL_SNAPSHOT_HEAD_SIZE + 4 * i;
        e[0] = entries[i].peRed;
        e[1] = entries[i].peGreen;
        e[2] = entries[i].peBlue;
        e[3] = entries[i].peFlags;
    }
    if (out_size) *out_size = static_cast<uint32_t>(bytes.size());
    return block_of(bytes);
}

void pal_restore_state(const uint8_t* snapshot, uint32_t length) {
    // A snapshot from the user records file is checked against its own length: the head,
    // the version and the entries must all be there.
    if (snapshot && length >= PAL_SNAPSHOT_HEAD_SIZE) {
        const PalSnapshotHead head = PAL_SNAPSHOT_HEAD_LAYOUT.read(snapshot);
        const uint32_t n = head.palette.count;
        if (head.format == 0 && head.palette.version == PAL_VERSION && n > 0 &&
            length == PAL_SNAPSHOT_HEAD_SIZE + 4 * n) {
            MemHandle block = mem_alloc_copy(snapshot + PAL_SNAPSHOT_PALETTE_AT, PAL_HEAD_SIZE + 4 * n);
            int ok = block && pal_install(block, head.keep_static != 0);
            mem_free(block);
            if (ok) return;
        }
    }
    // Reached for an empty, missing or rejected snapshot, and when installing its palette failed.
    pal_install_default();
}

// A nonzero `use_static` gives keep_static 0; otherwise the current setting carries over. With
// `adopt` the handle is installed unfitted, with checksum 0. Without it a fitted copy is installed
// and the handle deleted on success; on 0 it is still the caller's.
int pal_set_from_handle(win::HPALETTE palette, int use_static, int adopt) {
    if (!palette) return 0;
    int keep_static = use_static ? 0 : cur.keep_static;
    if (adopt) {
        pal_adopt(palette, 0, 0, keep_static);
        return 1;
    }
    MemHandle block = pal_entries_to_block(palette);
    if (!block) return 0;
    int ok = pal_install(block, keep_static);
    mem_free(block);
    if (ok) win::DeleteObject(palette);
    return ok;
}

void pal_on_query_new_palette() {
    if (piece_open && cur.palette && !cur.taken) cur.taken = pal_set_system_use(cur.keep_static);
    cur.active = 1;
}

// Gives the static colours and system colours back for the other windows; `taken` is cleared so
// that the next activation takes them again.
void pal_on_deactivate() {
    if (cur.palette && cur.taken) {
        pal_set_system_use(1);
        cur.taken = 0;
    }
    cur.active = 0;
}

void pal_on_palette_changed(win::HWND sender) {
    win::HWND window = scr_get_window();
    // The window's own realization sends this message too; answering that one would realize again
    // and could go on without end.
    if (!window || sender == window || !cur.palette) return;
    win::HDC dc = win::GetDC(window);
    if (!dc) return;
    win::HPALETTE old = win::SelectPalette(dc, cur.palette, cur.background_count != 0);
    win::UINT changed = win::RealizePalette(dc);
    // The DC gets its former palette back before its release, so `cur.palette` is not left
    // selected there.
    if (old) win::SelectPalette(dc, old, 0);
    win::ReleaseDC(window, dc);
    if (changed) dob_update_background_brush();
}

// With `give_back` the static colours return to the system, else all but black and white are
// taken. Answers 1 when the palette could be selected, in either direction, and 0 when nothing was
// changed.
int pal_set_system_use(int give_back) {
    // Comes first because SetSystemPaletteUse is meant for a window that has the input focus.
    pal_refocus_presentation();
    win::HWND window = scr_get_window();
    win::HDC dc = win::GetDC(window);
    if (!dc) return 0;
    win::HPALETTE old = cur.palette ? win::SelectPalette(dc, cur.palette, 0) : nullptr;
    if (!old) {
        win::ReleaseDC(window, dc);
        return 0;
    }
    win::UINT use = give_back ? win::SYSPAL_STATIC : win::SYSPAL_NOSTATIC;
    // SetSystemPaletteUse answers the former use, so `changed` is false when the wanted use was
    // already set and the system colours are then left alone.
    bool changed = win::SetSystemPaletteUse(dc, use) != use;
    // Makes the next RealizePalette map the palette from the start; the earlier mapping was made
    // under the other use.
    if (changed) win::UnrealizeObject(cur.palette);
    if (win::RealizePalette(dc)) dob_update_background_brush();
    if (sys.palette_size > 0 && changed) {
        win::INT indexes[PAL_SYSTEM_COLOR_COUNT];
        win::COLORREF colors[PAL_SYSTEM_COLOR_COUNT];
        for (int i = 0; i < PAL_SYSTEM_COLOR_COUNT; ++i) {
            indexes[i] = i;
            // Bit i of the mask makes system colour i white, a clear bit black: no other colours
            // are sure to exist once the static ones are taken.
            colors[i] = give_back ? sys.sys_colors[i] : ((PAL_TAKEN_WHITE_COLORS >> i) & 1) ? 0xFFFFFF : 0;
        }
        win::SetSysColors(PAL_SYSTEM_COLOR_COUNT, indexes, colors);
    }
    win::SelectPalette(dc, old, 0);
    win::ReleaseDC(window, dc);
    return 1;
}

void pal_refocus_presentation() {
    win::HWND window = scr_get_window();
    win::HWND focus = win::GetFocus();
    // GetFocus is null while another thread has the focus, so it is moved only between windows of
    // this thread.
    if (window && focus && focus != window) win::SetFocus(window);
}

int pal_get_screen_depth() {
    win::HDC dc = win::GetDC(nullptr);
    if (!dc) return 0;
    // Both factors are needed: a display of four planes with one bit each has depth 4.
    int depth = win::GetDeviceCaps(dc, win::PLANES) * win::GetDeviceCaps(dc, win::BITSPIXEL);
    win::ReleaseDC(nullptr, dc);
    return depth;
}

int pal_get_entry_count(win::HPALETTE palette) {
    // Asked for no entries with a null buffer, GetPaletteEntries answers the palette's size.
    return palette ? static_cast<int>(win::GetPaletteEntries(palette, 0, 0, nullptr)) : 0;
}

// Copies the entries unfitted, flags included. Null for a null or empty palette; the caller frees
// the block.
MemHandle pal_entries_to_block(win::HPALETTE palette) {
    int n = pal_get_entry_count(palette);
    if (n <= 0) return nullptr;
    Entries entries(static_cast<size_t>(n));
    win::GetPaletteEntries(palette, 0, static_cast<win::UINT>(n), entries.data());
    return block_of(store_logpalette(entries));
}

// 0 for a bad index or handle, which cannot be told from a black entry.
win::COLORREF pal_get_entry_color(win::HPALETTE palette, int index) {
    win::PALETTEENTRY e{};
    if (!palette || index < 0 || win::GetPaletteEntries(palette, static_cast<win::UINT>(index), 1, &e) != 1) return 0;
    return win::RGB(e.peRed, e.peGreen, e.peBlue);
}

// The index of the nearest system palette entry, the lowest on a tie; -1 without a DC or on a
// screen that has neither a palette nor 4 bits per pixel.
int pal_find_system_index(win::COLORREF color) {
    win::HDC dc = win::GetDC(nullptr);
    if (!dc) return -1;
    int size = (win::GetDeviceCaps(dc, win::RASTERCAPS) & win::RC_PALETTE) ? win::GetDeviceCaps(dc, win::SIZEPALETTE)
               : win::GetDeviceCaps(dc, win::BITSPIXEL) == 4                ? 16
                                                                            : 0;
    int best = -1;
    if (size > 0) {
        Entries system(static_cast<size_t>(size));
        if (win::GetSystemPaletteEntries(dc, 0, static_cast<win::UINT>(size), system.data()) == 0) {
            // A 4-bit screen without a palette has the 16 standard colours.
            static const win::COLORREF vga[16] = {0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080,
                                                  0x808000, 0xC0C0C0, 0x808080, 0x0000FF, 0x00FF00, 0x00FFFF,
                                                  0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};
            for (int i = 0; i < size && i < 16; ++i)
                system[i] = {win::GetRValue(vga[i]), win::GetGValue(vga[i]), win::GetBValue(vga[i]), 0};
        }
        win::PALETTEENTRY want{win::GetRValue(color), win::GetGValue(color), win::GetBValue(color), 0};
        // In the 16 standard colours RGB(100, 0, 0) lies 100 from black at 0 and 28 from dark red
        // at 1, so the answer is 1.
        best = 0;
        for (int i = 1; i < size; ++i)
            if (distance(system[i], want) < distance(system[best], want)) best = i;
    }
    win::ReleaseDC(nullptr, dc);
    return best;
}
