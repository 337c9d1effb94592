/*
 * Turns the bytes of a compound file into a tree of StorageNode, and such a tree back into bytes.
 * Reader loads the tables in the order they depend on one another (sector table, directory, mini
 * stream, mini table) and only then follows the directory's links to build nodes. Writer goes the
 * other way: it gives nodes their directory ids, chains their contents into sectors while noting
 * just where the bytes lie, and sizes the sector table last, when the number of sectors is known.
 * Both gather state in members that are not reset, so one object serves one call.
 */
#include "platform/ole/storage_file.h"

#include "platform/bytes.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace win {

namespace {

// The four markers are larger than any sector number a file in memory reaches here, so one met
// inside a chain, other than the end marker, fails the range test in chain().
constexpr uint32_t difat_sector = 0xFFFFFFFC;
constexpr uint32_t fat_sector = 0xFFFFFFFD;
constexpr uint32_t end_of_chain = 0xFFFFFFFE;
constexpr uint32_t free_sector = 0xFFFFFFFF;
// Same value as free_sector but a different meaning: an absent link between directory entries.
constexpr uint32_t no_entry = 0xFFFFFFFF;
constexpr size_t header_size = 512;
constexpr size_t entry_size = 128;
constexpr size_t mini_size = 64;
// The limit is exclusive on both sides: a stream of 4095 bytes lives in the mini stream, one of
// 4096 in regular sectors. Reader and Writer must agree on it, because an entry does not say which
// table its start belongs to.
constexpr size_t mini_cutoff = 4096;
// The header's own list of FAT sectors starts at offset 76 and fills the rest of its 512 bytes: 76
// + 109 * 4 = 512.
constexpr size_t header_difat = 109;
// Storages nested deeper than this are taken for a damaged directory.
constexpr int max_depth = 64;
const BYTE signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// Covers ASCII and the Latin-1 letters; other characters compare as they are. 0xF7 is left out
// because it is the division sign, and subtracting 0x20 would make it equal to the multiplication
// sign 0xD7.
char16_t upper(char16_t c) {
    if ((c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) return static_cast<char16_t>(c - 0x20);
    return c;
}

uint32_t u32(const BYTE* p) { return get_le32(p); }
// The upper half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
uint64_t u64(const BYTE* p) { return get_le32(p) | static_cast<uint64_t>(get_le32(p + 4)) << 32; }

// A directory entry as read, before its links are checked. left, right and child are indexes into
// the directory, while start is a sector number whose table depends on the type and size.
struct Entry {
    std::u16string name;
    int type = 0;
    uint32_t left = no_entry, right = no_entry, child = no_entry;
    CLSID clsid{};
    DWORD state_bits = 0;
    FILETIME created{}, modified{};
    uint32_t start = end_of_chain;
    uint64_t size = 0;
};

FILETIME filetime_at(const BYTE* p) { return FILETIME{get_le32(p), get_le32(p + 4)}; }

// The first three fields are little-endian numbers, the last eight bytes a plain sequence, so only
// the former go through the byte-order helpers.
CLSID clsid_at(const BYTE* p) {
    CLSID id;
    id.Data1 = get_le32(p);
    id.Data2 = get_le16(p + 4);
    id.Data3 = get_le16(p + 6);
    std::memcpy(id.Data4, p + 8, 8);
    return id;
}

class Reader {
  public:
    // Keeps the pointer without copying, so the bytes must outlive the reader.
    Reader(const BYTE* bytes, size_t size) : bytes_(bytes), size_(size) {}

    // Fills `root` only after the tables have loaded, but an error among the elements can still
    // leave it half built; storage_file_read shields its caller from that.
    HRESULT read(StorageNode* root) {
        if (size_ < header_size || std::memcmp(bytes_, signature, 8) != 0 || get_le16(bytes_ + 28) != 0xFFFE)
            return STG_E_INVALIDHEADER;
        // Sizes are stored as powers of two: 9 means 512-byte sectors, 12 means 4096. The mini
        // sector shift must be 6, as mini_size is fixed at 64.
        const unsigned shift = get_le16(bytes_ + 30);
        if ((shift != 9 && shift != 12) || get_le16(bytes_ + 32) != 6) return STG_E_INVALIDHEADER;
        // The count below leaves out the header's sector and rounds up, so that a last sector cut
        // short still counts: 1300 bytes in 512-byte sectors give (1300 - 512 + 511) / 512 = 2.
        sector_ = size_t{1} << shift;
        // A version 4 file keeps its header in a whole 4096-byte sector.
        sectors_ = size_ <= sector_ ? 0 : (size_ - sector_ + sector_ - 1) / sector_;
        // Must come first, because every chain read below follows fat_.
        if (HRESULT hr = read_fat(); FAILED(hr)) return hr;
        std::vector<BYTE> directory;
        // No byte limit is given, so the chain runs to its end marker and the number of entries
        // follows from the bytes found.
        if (HRESULT hr = chain(u32(bytes_ + 48), fat_, nullptr, &directory); FAILED(hr)) return hr;
        const size_t count = directory.size() / entry_size;
        entries_.resize(count);
        for (size_t i = 0; i < count; ++i) parse_entry(directory.data() + i * entry_size, &entries_[i]);
        // Entry 0 has to be the root (type 5): its start and size describe the mini stream and its
        // child the top-level elements.
        if (count == 0 || entries_[0].type != 5) return STG_E_DOCFILECORRUPT;
        // The mini stream is the root's own chain; its table the header's.
        if (entries_[0].size) {
            if (HRESULT hr = chain(entries_[0].start, fat_, nullptr, &mini_stream_); FAILED(hr)) return hr;
            if (mini_stream_.size() < entries_[0].size) return STG_E_DOCFILECORRUPT;
            // Drops the padding of the last sector, so that mini sector numbers are checked
            // against the size the root declares and not against the rounded one.
            mini_stream_.resize(static_cast<size_t>(entries_[0].size));
        }
        std::vector<BYTE> mini_fat;
        if (HRESULT hr = chain(u32(bytes_ + 60), fat_, nullptr, &mini_fat); FAILED(hr)) return hr;
        mini_fat_.resize(mini_fat.size() / 4);
        for (size_t i = 0; i < mini_fat_.size(); ++i) mini_fat_[i] = u32(mini_fat.data() + i * 4);
        seen_.assign(count, false);
        // Marks the root as met, so that a link back to entry 0 counts as a cycle.
        seen_[0] = true;
        *root = StorageNode();
        fill(entries_[0], root);
        return add_children(entries_[0].child, root, 0);
    }

  private:
    HRESULT read_fat() {
        std::vector<uint32_t> fat_sectors;
        for (size_t i = 0; i < header_difat; ++i) fat_sectors.push_back(u32(bytes_ + 76 + i * 4));
        // The extension chain: each sector lists FAT sectors and ends with the next one.
        const size_t per = sector_ / 4 - 1;
        // A chain with no extension may begin with either marker, so both end the loop. The
        // visited flags stop one that loops.
        uint32_t next = u32(bytes_ + 68);
        std::vector<bool> visited(sectors_, false);
        while (next != end_of_chain && next != free_sector) {
            if (next >= sectors_ || visited[next]) return STG_E_DOCFILECORRUPT;
            visited[next] = true;
            const BYTE* s = sector(next);
            for (size_t i = 0; i < per; ++i) fat_sectors.push_back(table_entry(s, i));
            next = table_entry(s, per);
        }
        // The declared count cuts off the unused slots at the end of the list. It is compared with
        // the slots found before anything is reserved, which keeps a huge count from causing a
        // huge allocation.
        const uint32_t declared = u32(bytes_ + 44);
        if (declared > fat_sectors.size()) return STG_E_DOCFILECORRUPT;
        fat_sectors.resize(declared);
        fat_.reserve(declared * sector_ / 4);
        for (uint32_t s : fat_sectors) {
            // An unused slot within the declared count holds a marker, fails this test and makes
            // the file corrupt.
            if (s >= sectors_) return STG_E_DOCFILECORRUPT;
            const BYTE* p = sector(s);
            for (size_t i = 0; i < sector_ / 4; ++i) fat_.push_back(table_entry(p, i));
        }
        return S_OK;
    }

    // Sector 0 follows the header's sector: with 512-byte sectors, sector 3 starts at 512 + 3 *
    // 512 = 2048. The caller checks n against sectors_ first.
    const BYTE* sector(uint32_t n) const { return bytes_ + sector_ + static_cast<size_t>(n) * sector_; }

    // Entry i of a table sector. The last sector of a file may be cut short: the entries
    // it lacks read as free.
    uint32_t table_entry(const BYTE* s, size_t i) const {
        // Works from the offset in the file so that the end can be tested without reading past it.
        const size_t at = static_cast<size_t>(s - bytes_) + i * 4;
        return at + 4 <= size_ ? u32(bytes_ + at) : free_sector;
    }

    // The bytes of a chain of regular sectors (table `fat`, from the file) or of mini
    // sectors (from the mini stream), up to `limit` bytes when one is given.
    HRESULT chain(uint32_t start, const std::vector<uint32_t>& fat, const uint64_t* limit, std::vector<BYTE>* out) {
        out->clear();
        // The table is recognised by its address, not its contents, so callers must pass the
        // member mini_fat_ itself; a copy would be followed as regular sectors.
        const bool mini = &fat == &mini_fat_;
        const size_t unit = mini ? mini_size : sector_;
        const size_t units = mini ? mini_stream_.size() / mini_size : sectors_;
        std::vector<bool> visited(units, false);
        uint32_t n = start;
        // With a limit the walk stops once enough bytes are gathered, so links after that point
        // are not looked at. A stream of 5000 bytes takes ten 512-byte sectors, 5120 bytes, and is
        // cut to 5000 below.
        while (n != end_of_chain && !(limit && out->size() >= *limit)) {
            // The table can be shorter than the file has sectors, so the number is tested against
            // both before either is indexed. The visited flags turn a looping chain into an error.
            if (n >= units || n >= fat.size() || visited[n]) return STG_E_DOCFILECORRUPT;
            visited[n] = true;
            const BYTE* p = mini ? mini_stream_.data() + static_cast<size_t>(n) * mini_size : sector(n);
            // The last sector of a file may be cut short.
            const size_t available = mini ? unit : std::min(unit, size_ - static_cast<size_t>(p - bytes_));
            out->insert(out->end(), p, p + available);
            n = fat[n];
        }
        if (limit) {
            if (out->size() < *limit) return STG_E_DOCFILECORRUPT;
            out->resize(static_cast<size_t>(*limit));
        }
        return S_OK;
    }

    void parse_entry(const BYTE* p, Entry* e) {
        // The stored length is in bytes and includes the terminator, which the loop leaves out: 10
        // bytes are 5 units and give a name of 4. The cap of 64 keeps the loop inside the name
        // field, and a length of 0 gives an empty name.
        const size_t length = std::min<size_t>(get_le16(p + 64), 64) / 2;
        for (size_t i = 0; i + 1 < length; ++i) e->name += static_cast<char16_t>(get_le16(p + i * 2));
        e->type = p[66];
        e->left = u32(p + 68);
        e->right = u32(p + 72);
        e->child = u32(p + 76);
        e->clsid = clsid_at(p + 80);
        e->state_bits = u32(p + 96);
        e->created = filetime_at(p + 100);
        e->modified = filetime_at(p + 108);
        e->start = u32(p + 116);
        // Version 3 files keep only 32 bits of a size; the upper half may hold anything.
        e->size = sector_ == 512 ? u32(p + 120) : u64(p + 120);
    }

    // Copies what the entry itself holds; the bytes and children are added by add_children. Any
    // type but 2 counts as a storage, which takes in the root's type 5.
    static void fill(const Entry& e, StorageNode* node) {
        node->name = e.name;
        node->storage = e.type != 2;
        node->clsid = e.clsid;
        node->state_bits = e.state_bits;
        node->created = e.created;
        node->modified = e.modified;
    }

    // Adds the elements of one storage's tree in name order; every entry is met once.
    HRESULT add_children(uint32_t top, StorageNode* parent, int depth) {
        // Only nested storages recurse and count towards the depth. Siblings use the explicit
        // stack, so a tree that degenerates into a long list does not deepen the call stack.
        if (depth > max_depth) return STG_E_DOCFILECORRUPT;
        std::vector<uint32_t> stack;
        uint32_t id = top;
        while (id != no_entry || !stack.empty()) {
            // Goes down the left links first, so an entry is taken after its left subtree and
            // before its right one. seen_ is shared by all storages, so an entry linked from two
            // places is refused as well as a cycle.
            for (; id != no_entry; id = entries_[id].left) {
                if (id >= entries_.size() || seen_[id]) return STG_E_DOCFILECORRUPT;
                seen_[id] = true;
                stack.push_back(id);
            }
            const Entry& e = entries_[stack.back()];
            stack.pop_back();
            // Unused entries and a second root cannot be elements.
            if (e.type != 1 && e.type != 2) return STG_E_DOCFILECORRUPT;
            auto node = std::make_unique<StorageNode>();
            fill(e, node.get());
            // An empty stream's start is ignored, since it owns no sectors.
            if (e.type == 2 && e.size) {
                const bool small = e.size < mini_cutoff;
                if (HRESULT hr = chain(e.start, small ? mini_fat_ : fat_, &e.size, &node->data); FAILED(hr)) return hr;
            }
            if (e.type == 1)
                if (HRESULT hr = add_children(e.child, node.get(), depth + 1); FAILED(hr)) return hr;
            parent->children.push_back(std::move(node));
            id = e.right;
        }
        return S_OK;
    }

    const BYTE* bytes_;
    size_t size_;
    size_t sector_ = 512;
    size_t sectors_ = 0;
    std::vector<uint32_t> fat_;
    std::vector<uint32_t> mini_fat_;
    std::vector<BYTE> mini_stream_;
    std::vector<Entry> entries_;
    std::vector<bool> seen_;
};

// --- writing -------------------------------------------------------------------------------

constexpr size_t sector = 512;
constexpr size_t per_fat_sector = sector / 4;

// A node with its place in the file. Its index in placed_ is its directory id, which is what the
// links of other entries hold.
struct Placed {
    const StorageNode* node;
    uint32_t left = no_entry, right = no_entry, child = no_entry;
    uint32_t start = end_of_chain;
    bool red = false;
};

class Writer {
  public:
    std::vector<BYTE> write(const StorageNode& root) {
        // The root goes in first because its id must be 0.
        placed_.push_back({&root});
        // The right side of an assignment is evaluated before the left since C++17, so placed_[0]
        // is looked up after place_children has made the vector grow.
        placed_[0].child = place_children(root);
        // Small streams go into the mini stream, the others into sectors of their own.
        std::vector<BYTE> mini;
        std::vector<uint32_t> mini_fat;
        for (Placed& p : placed_) {
            const StorageNode& n = *p.node;
            if (n.storage || n.data.empty() || n.data.size() >= mini_cutoff) continue;
            // The mini stream is padded to whole units after each stream, so this division is
            // exact. A first stream of 100 bytes takes units 0 and 1 (table: 1, end) and pads the
            // mini stream to 128 bytes, so the next starts at unit 2.
            p.start = static_cast<uint32_t>(mini.size() / mini_size);
            const size_t units = (n.data.size() + mini_size - 1) / mini_size;
            for (size_t i = 0; i < units; ++i)
                mini_fat.push_back(i + 1 < units ? p.start + static_cast<uint32_t>(i) + 1 : end_of_chain);
            mini.insert(mini.end(), n.data.begin(), n.data.end());
            mini.resize((p.start + units) * mini_size, 0);
        }
        for (Placed& p : placed_) {
            const StorageNode& n = *p.node;
            if (!n.storage && n.data.size() >= mini_cutoff) p.start = append_chain(n.data.data(), n.data.size());
        }
        // The mini stream must be complete by now: append_chain fixes its size and keeps a pointer
        // into it.
        uint32_t mini_start = mini.empty() ? end_of_chain : append_chain(mini.data(), mini.size());
        std::vector<BYTE> mini_fat_bytes(mini_fat.size() * 4);
        for (size_t i = 0; i < mini_fat.size(); ++i) put_le32(mini_fat_bytes.data() + i * 4, mini_fat[i]);
        // Padding with 0xFF makes the unused slots of the last table sector read as free_sector;
        // zeros would link them to mini sector 0.
        uint32_t mini_fat_start =
            mini_fat.empty() ? end_of_chain : append_chain(mini_fat_bytes.data(), mini_fat_bytes.size(), 0xFF);
        const uint32_t mini_fat_count = static_cast<uint32_t>((mini_fat_bytes.size() + sector - 1) / sector);

        // Four entries fill a sector, so the count is rounded up to a multiple of four: 5 placed
        // nodes give 8 entries. The entries are written only now because they hold the starts
        // assigned above.
        std::vector<BYTE> directory(((placed_.size() + 3) / 4) * 4 * entry_size, 0);
        for (size_t i = 0; i < placed_.size(); ++i) {
            if (i == 0) placed_[0].start = mini_start;
            const StorageNode& n = *placed_[i].node;
            // The root's size is that of the mini stream, matching the start set just above; other
            // storages have none.
            write_entry(placed_[i], i == 0 ? mini.size() : n.storage ? 0 : n.data.size(), i == 0,
                        directory.data() + i * entry_size);
        }
        for (size_t i = placed_.size(); i < directory.size() / entry_size; ++i) {
            BYTE* e = directory.data() + i * entry_size;
            // A zero link would name the root, so the filler entries need explicit absent links.
            put_le32(e + 68, no_entry);
            put_le32(e + 72, no_entry);
            put_le32(e + 76, no_entry);
        }
        const uint32_t directory_start = append_chain(directory.data(), directory.size());

        // The allocation table covers every sector, its own and its extension's included.
        const size_t data_sectors = fat_.size();
        // The table must describe its own sectors too, so its size is found by trying. With 127
        // data sectors one FAT sector suffices (127 + 1 = 128 entries); with 128 it does not, and
        // two are used. The extension starts at the 110th FAT sector: (110 - 109 + 126) / 127 = 1.
        size_t fat_count = 1, difat_count = 0;
        for (;;) {
            difat_count = fat_count > header_difat ? (fat_count - header_difat + per_fat_sector - 2) / (per_fat_sector - 1)
                                                   : 0;
            if ((data_sectors + fat_count + difat_count) <= fat_count * per_fat_sector) break;
            ++fat_count;
        }
        const uint32_t fat_first = static_cast<uint32_t>(data_sectors);
        for (size_t i = 0; i < fat_count; ++i) fat_.push_back(fat_sector);
        const uint32_t difat_first = static_cast<uint32_t>(fat_.size());
        for (size_t i = 0; i < difat_count; ++i) fat_.push_back(difat_sector);
        // Taken before the table is filled up to whole sectors: the free entries added next have
        // no sector in the file.
        const size_t used = fat_.size();
        fat_.resize(fat_count * per_fat_sector, free_sector);

        // The whole file at once: the header, then every sector in place.
        std::vector<BYTE> out(header_size + used * sector, 0);
        std::memcpy(out.data(), signature, 8);
        put_le16(out.data() + 24, 0x3E);
        put_le16(out.data() + 26, 3);
        put_le16(out.data() + 28, 0xFFFE);
        // These shifts are the ones Reader checks: 1 << 9 is the 512-byte sector and 1 << 6 the
        // 64-byte mini sector.
        put_le16(out.data() + 30, 9);
        put_le16(out.data() + 32, 6);
        put_le32(out.data() + 44, static_cast<uint32_t>(fat_count));
        put_le32(out.data() + 48, directory_start);
        put_le32(out.data() + 56, static_cast<uint32_t>(mini_cutoff));
        put_le32(out.data() + 60, mini_fat_start);
        put_le32(out.data() + 64, mini_fat_count);
        put_le32(out.data() + 68, difat_count ? difat_first : end_of_chain);
        put_le32(out.data() + 72, static_cast<uint32_t>(difat_count));
        for (size_t i = 0; i < header_difat; ++i)
            put_le32(out.data() + 76 + i * 4, i < fat_count ? fat_first + static_cast<uint32_t>(i) : free_sector);
        auto at = [&](size_t sector_number) { return out.data() + header_size + sector_number * sector; };
        // The pieces are copied only here, so the node data and the local buffers they point to
        // must have stayed unchanged since append_chain.
        for (const Piece& piece : pieces_) {
            BYTE* to = at(piece.first);
            std::memcpy(to, piece.data, piece.size);
            const size_t padded = (piece.size + sector - 1) / sector * sector;
            std::memset(to + piece.size, piece.fill, padded - piece.size);
        }
        // The FAT sectors are adjacent, so the table can be written as one run across them, and it
        // fills them exactly.
        for (size_t i = 0; i < fat_.size(); ++i) put_le32(at(fat_first) + i * 4, fat_[i]);
        // Each extension sector lists 127 FAT sectors and links to the next in its last four
        // bytes. The first one continues at index 109, the second at 109 + 127 = 236.
        for (size_t d = 0; d < difat_count; ++d) {
            BYTE* s = at(difat_first + d);
            std::memset(s, 0xFF, sector);
            for (size_t i = 0; i < per_fat_sector - 1; ++i) {
                const size_t n = header_difat + d * (per_fat_sector - 1) + i;
                if (n < fat_count) put_le32(s + i * 4, fat_first + static_cast<uint32_t>(n));
            }
            put_le32(s + sector - 4, d + 1 < difat_count ? difat_first + static_cast<uint32_t>(d) + 1 : end_of_chain);
        }
        return out;
    }

  private:
    // Places a storage's elements as a balanced tree and answers its root's id. Split at
    // the middle, every level is full but the deepest, whose entries are red and all
    // others black, so that it is a red-black tree.
    uint32_t place_children(const StorageNode& storage) {
        std::vector<const StorageNode*> sorted;
        for (const auto& c : storage.children) sorted.push_back(c.get());
        // The order must be the one lookups by name use, or a search down the tree would miss
        // elements.
        std::sort(sorted.begin(), sorted.end(), [](const StorageNode* a, const StorageNode* b) {
            return storage_name_compare(a->name, b->name) < 0;
        });
        std::vector<uint32_t> ids;
        for (const StorageNode* c : sorted) {
            ids.push_back(static_cast<uint32_t>(placed_.size()));
            placed_.push_back({c});
        }
        // Descends only after all siblings have ids, so these stay together. As in write(), the
        // element of placed_ is looked up after the call that may move it.
        for (size_t i = 0; i < sorted.size(); ++i)
            if (sorted[i]->storage) placed_[ids[i]].child = place_children(*sorted[i]);
        // Counts the levels that are completely filled. Five elements fill two levels (3 <= 5 but
        // 7 > 5), so the two on level 3 become red; seven fill three levels and none is red.
        size_t full_levels = 0;
        while ((size_t{2} << full_levels) - 1 <= sorted.size()) ++full_levels;
        std::function<uint32_t(size_t, size_t, size_t)> balance = [&](size_t from, size_t to, size_t level) {
            if (from >= to) return no_entry;
            const size_t mid = from + (to - from) / 2;
            // The reference stays valid through the recursion, because balance adds nothing to
            // placed_.
            Placed& p = placed_[ids[mid]];
            p.red = level > full_levels;
            p.left = balance(from, mid, level + 1);
            p.right = balance(mid + 1, to, level + 1);
            return ids[mid];
        };
        return balance(0, sorted.size(), 1);
    }

    // Chains whole sectors for bytes (their last one padded with `fill`), copied into
    // place when the file is made.
    uint32_t append_chain(const BYTE* data, size_t size, BYTE fill = 0) {
        // Sector numbers are given out by the growth of fat_, so a chain is one run of adjacent
        // sectors. Size must not be 0: the number returned would then belong to whatever is
        // appended next. Callers leave out empty contents.
        const uint32_t first = static_cast<uint32_t>(fat_.size());
        const size_t count = (size + sector - 1) / sector;
        for (size_t i = 0; i < count; ++i) fat_.push_back(i + 1 < count ? first + static_cast<uint32_t>(i) + 1 : end_of_chain);
        pieces_.push_back({first, data, size, fill});
        return first;
    }

    static void write_entry(const Placed& p, size_t size, bool root, BYTE* e) {
        const StorageNode& n = *p.node;
        // At most 31 units are kept, which leaves room for the terminator in the 64-byte field.
        // The stored length counts it, in bytes: 3 characters give (3 + 1) * 2 = 8. The terminator
        // itself is already there, as the directory starts out zeroed.
        const size_t length = std::min<size_t>(n.name.size(), 31);
        for (size_t i = 0; i < length; ++i) put_le16(e + i * 2, n.name[i]);
        put_le16(e + 64, static_cast<uint16_t>((length + 1) * 2));
        e[66] = root ? 5 : n.storage ? 1 : 2;
        e[67] = p.red ? 0 : 1;
        put_le32(e + 68, p.left);
        put_le32(e + 72, p.right);
        put_le32(e + 76, p.child);
        put_le32(e + 80, n.clsid.Data1);
        put_le16(e + 84, n.clsid.Data2);
        put_le16(e + 86, n.clsid.Data3);
        std::memcpy(e + 88, n.clsid.Data4, 8);
        put_le32(e + 96, n.state_bits);
        put_le32(e + 100, n.created.dwLowDateTime);
        put_le32(e + 104, n.created.dwHighDateTime);
        put_le32(e + 108, n.modified.dwLowDateTime);
        put_le32(e + 112, n.modified.dwHighDateTime);
        // A storage below the root has no bytes and stores 0. An empty stream, or a root without a
        // mini stream, stores the end marker.
        put_le32(e + 116, n.storage && !root ? 0 : size == 0 ? end_of_chain : p.start);
        put_le32(e + 120, static_cast<uint32_t>(size));
    }

    std::vector<Placed> placed_;
    std::vector<uint32_t> fat_;
    // Bytes waiting to be copied to the sectors from `first` on. The data is borrowed, not owned.
    struct Piece {
        uint32_t first;
        const BYTE* data;
        size_t size;
        BYTE fill;
    };
    std::vector<Piece> pieces_;
};

} // namespace

// Searches the children one by one, so their order does not matter. The node stays owned by this
// storage, and the pointer is good only while the element remains in it.
StorageNode* StorageNode::find(const std::u16string& element) const {
    for (const auto& c : children)
        if (storage_name_compare(c->name, element) == 0) return c.get();
    return nullptr;
}

int storage_name_compare(const std::u16string& a, const std::u16string& b) {
    // Length decides before any letter does, so "z" comes before "ab", while "Data" and "DATA" are
    // equal.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    for (size_t i = 0; i < a.size(); ++i) {
        const char16_t x = upper(a[i]), y = upper(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

HRESULT storage_file_read(const BYTE* bytes, size_t size, StorageNode* root) {
    if (!bytes || !root) return STG_E_INVALIDPOINTER;
    Reader reader(bytes, size);
    // Reads into a tree of its own and moves it over on success, so a failed read leaves the
    // caller's tree as it was.
    StorageNode tree;
    HRESULT hr = reader.read(&tree);
    if (SUCCEEDED(hr)) *root = std::move(tree);
    return hr;
}

// Uses a new Writer for each call, since its tables only grow. The bytes returned are a copy and
// do not depend on the tree afterwards.
std::vector<BYTE> storage_file_write(const StorageNode& root) { return Writer().write(root); }

} // namespace win
