#include "store/widx.h"

#include "base/mtx.h"
#include "base/stem.h"
#include "platform/win.h"
#include "store/htx.h"
#include "store/lib.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr uint8_t T[256] = {
    0x35, 0xBD, 0x8E, 0x2F, 0x95, 0xEB, 0x7E, 0xF5, 0xAE, 0x6E, 0x25, 0xC9, 0x6D, 0x1F, 0x4E, 0x87,
    0x33, 0x4B, 0x62, 0x01, 0xBA, 0xE7, 0x0F, 0xA0, 0xFB, 0x12, 0xF0, 0xD2, 0x5B, 0xFA, 0x18, 0x49,
    0x2D, 0x7D, 0xB6, 0x9A, 0x53, 0x0B, 0xD4, 0x1D, 0xD6, 0x5F, 0xD8, 0x7C, 0x40, 0x8B, 0x88, 0xCF,
    0x22, 0x6C, 0x55, 0xBB, 0x3D, 0xF2, 0xE1, 0x84, 0xA3, 0x17, 0x4A, 0xA7, 0xC4, 0xB1, 0x9D, 0xE0,
    0x3E, 0x5A, 0xB0, 0xEC, 0xC2, 0x1A, 0x9C, 0x91, 0x9E, 0x71, 0x93, 0x02, 0x8D, 0xF4, 0x9F, 0xA1,
    0xF3, 0x57, 0x8A, 0x51, 0xB8, 0x8C, 0xFC, 0xE4, 0x3C, 0x7B, 0xB9, 0x38, 0xBC, 0x42, 0xDE, 0x81,
    0x90, 0x78, 0xC6, 0x19, 0xD9, 0x68, 0x45, 0x2C, 0xC8, 0x82, 0x5E, 0xCE, 0xAA, 0xE6, 0x09, 0xE3,
    0xEF, 0xA9, 0xD3, 0xA4, 0xA8, 0xAD, 0xA2, 0x46, 0x0E, 0x69, 0x77, 0x92, 0x3F, 0x2E, 0xB7, 0x96,
    0x32, 0x61, 0xE9, 0x86, 0x28, 0x36, 0x6B, 0x1E, 0xB4, 0x3B, 0x6A, 0x8F, 0x31, 0x27, 0x43, 0x83,
    0xCB, 0xE5, 0xBF, 0x99, 0x4F, 0x56, 0x08, 0xD7, 0x75, 0xC0, 0x29, 0x37, 0x59, 0x65, 0x0A, 0xF8,
    0x79, 0x4D, 0x67, 0x05, 0x47, 0xDD, 0xB5, 0xA5, 0xBE, 0x4C, 0x16, 0x04, 0x00, 0xE2, 0xC1, 0x58,
    0x54, 0x48, 0x3A, 0xDF, 0x11, 0x24, 0x23, 0x5C, 0xD5, 0x06, 0xCD, 0x94, 0xC7, 0xCA, 0x10, 0xED,
    0x52, 0x0C, 0x34, 0x73, 0xAB, 0xD1, 0x50, 0x21, 0xF1, 0xEE, 0x74, 0x64, 0x39, 0x44, 0x2B, 0x9B,
    0xF9, 0x41, 0xFF, 0xB2, 0x72, 0x26, 0x03, 0x07, 0x1C, 0x13, 0xB3, 0xC5, 0xD0, 0x5D, 0xFD, 0x14,
    0xAC, 0x98, 0x6F, 0xCC, 0x63, 0xDC, 0x20, 0xC3, 0x30, 0x80, 0xDA, 0xA6, 0x89, 0x7F, 0x60, 0x85,
    0x0D, 0xEA, 0x2A, 0xAF, 0x66, 0x1B, 0xF7, 0x15, 0xE8, 0xFE, 0x70, 0x97, 0x76, 0xDB, 0xF6, 0x7A,
};

constexpr int32_t WORD_MAX = 63;
// The whole part of ln 2 * WIDX_POSITIONS.
constexpr uint32_t SPREAD = 346579;

// The 1-bits of a word, without the library call std::popcount makes on processors
// not known to count them.
int count_ones(uint64_t v) {
    v -= (v >> 1) & 0x5555555555555555u;
    v = (v & 0x3333333333333333u) + ((v >> 2) & 0x3333333333333333u);
    v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return static_cast<int>((v * 0x0101010101010101u) >> 56);
}

// Bits of a byte range, from the most significant bit of each byte, read up to 57 at a
// time out of a 64-bit window; a read past the end marks the reader as overrun.
struct BitReader {
    static constexpr int WINDOW = 57;

    const uint8_t* bytes;
    uint64_t bit_count;
    uint64_t at = 0;
    bool overrun = false;
    // Below this bit the eight bytes from the one that holds `at` lie inside.
    uint64_t whole_words_end = bit_count >= 64 ? bit_count - 56 : 0;

    BitReader(const uint8_t* b, uint64_t count, uint64_t from = 0) : bytes(b), bit_count(count), at(from) {}

    // The eight bytes from the one that holds `at`, shifted to start at `at`.
    uint64_t word_at() const {
        uint64_t v = 0;
        std::memcpy(&v, bytes + at / 8, 8);
        return __builtin_bswap64(v) << (at % 8);
    }
    // The bits from `at` on in the top of a word: WINDOW of them at least, zeros past the
    // end. Read out of the eight bytes that hold `at` or, near the end, the last eight.
    uint64_t window() const {
        if (at < whole_words_end) return word_at();
        const uint64_t byte = at / 8;
        const uint64_t byte_count = bit_count / 8;
        uint64_t v = 0;
        if (at >= bit_count) return 0;
        if (byte_count < 8) {
            for (uint64_t i = byte; i < byte_count; ++i) v |= static_cast<uint64_t>(bytes[i]) << (56 - 8 * (i - byte));
            return v << (at % 8);
        }
        const uint64_t from = std::min(byte, byte_count - 8);
        std::memcpy(&v, bytes + from, 8);
        return __builtin_bswap64(v) << (8 * (byte - from) + at % 8);
    }
    uint64_t left() const { return bit_count - at; }
    bool fail() {
        overrun = true;
        at = bit_count;
        return false;
    }

    // Whether each of the next `count` fields of `width` bits (at most WINDOW) is below
    // `limit`; false as well on an overrun.
    bool fields_below(uint64_t count, int width, uint64_t limit) {
        for (; count > 0; --count) {
            uint64_t v = 0;
            if (at < whole_words_end) {
                v = word_at() >> (64 - width);
                at += static_cast<uint64_t>(width);
            } else {
                v = bits(width);
            }
            if (v >= limit) return false;
        }
        return !overrun;
    }
    // Up to WINDOW bits.
    uint64_t bits(int n) {
        if (static_cast<uint64_t>(n) > left()) return fail();
        const uint64_t v = window() >> (64 - n);
        at += static_cast<uint64_t>(n);
        return v;
    }
    // The number of 1-bits among the next n.
    uint64_t ones(uint64_t n) {
        if (n > left()) return fail();
        uint64_t count = 0;
        for (; n >= WINDOW; n -= WINDOW, at += WINDOW) count += static_cast<uint64_t>(count_ones(window() >> (64 - WINDOW)));
        if (n) count += static_cast<uint64_t>(count_ones(window() >> (64 - n)));
        at += n;
        return count;
    }
    // Moves past the next n 0-bits; *last_begins is where the bits after the one before
    // the last of them begin (`at` when n is 0 or 1).
    bool zeros(uint64_t n, uint64_t* last_begins) {
        *last_begins = at;
        while (n > 0) {
            const uint64_t valid = std::min<uint64_t>(WINDOW, left());
            if (valid == 0) return fail();
            // The 0-bits of the window, as 1-bits, taken from the top.
            for (uint64_t z = ~window() & (~uint64_t{0} << (64 - valid)); z;) {
                const int first = std::countl_zero(z);
                if (--n == 0) {
                    at += static_cast<uint64_t>(first) + 1;
                    return true;
                }
                *last_begins = at + static_cast<uint64_t>(first) + 1;
                z ^= uint64_t{1} << (63 - first);
            }
            at += valid;
        }
        return true;
    }
    // A count in unary: its 1-bits and the 0-bit that ends them. False on an overrun or
    // a count above `most`.
    bool unary(uint64_t most, uint64_t* count) {
        uint64_t c = 0;
        for (;;) {
            const uint64_t run = std::min<uint64_t>(static_cast<uint64_t>(std::countl_one(window())), WINDOW);
            if (run >= left()) return fail();
            c += run;
            if (c > most) return false;
            at += run;
            if (run < WINDOW) {
                ++at;
                *count = c;
                return true;
            }
        }
    }
};

// Whether the block map marks the block; the map must lie inside the bytes.
bool map_has(const WidxSignature& s, uint64_t block) { return (s.bits[block / 8] >> (7 - block % 8)) & 1; }

// The compressed form read by its structure: the block map, one unary count for each
// block it marks, then the remainders; every part within the item's bits, and every
// position below WIDX_POSITIONS.
bool check_compressed(WidxSignature* s) {
    const uint64_t m = s->block_length;
    if (m == 0) return false;
    BitReader r{s->bits, s->bit_count};
    const uint64_t present = r.ones(s->blocks);
    if (r.overrun) return false;
    // The counts: `present` 0-bits, each after its count's 1-bits.
    const uint64_t counts_at = r.at;
    uint64_t last_count_at = 0;
    if (!r.zeros(present, &last_count_at)) return false;
    const uint64_t total = r.at - counts_at - present;
    if (total > WIDX_POSITIONS) return false;
    // A count above the block length: only possible when the counts add up to more.
    if (total > m) {
        BitReader counts{s->bits, s->bit_count, counts_at};
        for (uint64_t i = 0, c = 0; i < present; ++i)
            if (!counts.unary(m, &c)) return false;
    }
    s->remainders_at = r.at;
    if (r.at + total * WIDX_REMAINDER_BITS > s->bit_count) return false;
    // Each remainder lies inside its block; the blocks before the last lie inside the
    // positions, so only the last block's remainders (the last count's) need the bound.
    const uint64_t last_count = map_has(*s, s->blocks - 1) ? r.at - 1 - last_count_at : 0;
    const uint64_t last_limit = std::min<uint64_t>(m, WIDX_POSITIONS - (s->blocks - 1) * m);
    return r.fields_below(total - last_count, WIDX_REMAINDER_BITS, m) &&
           r.fields_below(last_count, WIDX_REMAINDER_BITS, last_limit);
}

// Whether the block holds the position block * M + remainder.
bool compressed_has(const WidxSignature& s, uint32_t block, uint32_t remainder) {
    // The block's bit of the map first: most blocks are empty.
    if (block >= s.blocks || !map_has(s, block)) return false;
    BitReader map{s.bits, s.bit_count};
    const uint64_t before = map.ones(block);
    // The counts of the blocks before, then this block's.
    BitReader counts{s.bits, s.bit_count, s.blocks};
    uint64_t unused = 0, count = 0;
    counts.zeros(before, &unused);
    const uint64_t skipped = counts.at - s.blocks - before;
    counts.unary(s.block_length, &count);
    BitReader remainders{s.bits, s.bit_count, s.remainders_at + skipped * WIDX_REMAINDER_BITS};
    for (; count > 0; --count) {
        const uint64_t r = remainders.bits(WIDX_REMAINDER_BITS);
        if (r >= remainder) return r == remainder;
    }
    return false;
}

// The number of blocks of length m.
uint32_t blocks_of(uint32_t m) { return m ? (WIDX_POSITIONS + m - 1) / m : 0; }

// The block length and count of compressed signatures of `words` words, kept while the
// signatures read have that many: working them out takes two divisions.
struct BlockShape {
    uint32_t words = 0;
    uint32_t length = 0;
    uint32_t count = 0;
    void set(uint32_t n) {
        if (n == words) return;
        words = n;
        length = widx_block_length(n);
        count = blocks_of(length);
    }
};

// What the check of an icon's compressed signature found, kept while the icon's world
// stays open, since a piece's records do not change meanwhile: the item's length and the
// header's word count, which the signature read must have for the entry to stand, and
// where its remainders begin (0: it is damaged).
struct Checked {
    int32_t length = 0;  // 0: not checked
    uint32_t words = 0;
    uint64_t remainders_at = 0;
};
// The entries of each world's icons by node chunk, made with the chunk's first check.
std::unique_ptr<Checked[]> checked[ND_WORLD_COUNT][ND_CHUNK_COUNT];

Checked* checked_entry(NodeId icon) {
    const int world = nd_world_of(icon);
    const int chunk = nd_number_of(icon) >> 8;
    if (world <= 0 || world >= ND_WORLD_COUNT || chunk >= ND_CHUNK_COUNT) return nullptr;
    std::unique_ptr<Checked[]>& entries = checked[world][chunk];
    if (!entries) entries.reset(new (std::nothrow) Checked[ND_CHUNK_NODES]());
    return entries ? &entries[nd_number_of(icon) & 0xFF] : nullptr;
}

// Decodes the signature into *s, where the handle keeps it. A compressed one is checked
// by its structure unless `entry` holds the check of the same signature, and the check
// is kept there.
void decode(const uint8_t* bytes, int32_t length, BlockShape* shape, WidxSignature* s, Checked* entry) {
    *s = WidxSignature{};
    if (!bytes || length < WIDX_HEADER_BYTES || (bytes[0] == 0 && bytes[1] == 0)) return;
    s->plain = (bytes[2] & 0x80) != 0;
    s->bits = bytes + WIDX_HEADER_BYTES;
    s->bit_count = static_cast<uint64_t>(length - WIDX_HEADER_BYTES) * 8;
    if (s->plain) {
        s->valid = length - WIDX_HEADER_BYTES >= WIDX_PLAIN_BYTES;
    } else {
        const uint32_t words = (static_cast<uint32_t>(bytes[2] & 0x7F) << 16) | (bytes[3] << 8) | bytes[4];
        shape->set(words);
        s->block_length = shape->length;
        s->blocks = shape->count;
        if (entry && entry->length == length && entry->words == words) {
            s->remainders_at = entry->remainders_at;
            s->valid = entry->remainders_at != 0;
        } else {
            s->valid = check_compressed(s);
            if (entry) *entry = Checked{length, words, s->valid ? s->remainders_at : 0};
        }
    }
    if (!s->valid) *s = WidxSignature{};
}

// Where a stem's position lies in compressed signatures of the block length `length`.
struct Place {
    uint32_t block;
    uint32_t remainder;
};
Place place_of(uint32_t position, uint32_t length) { return {position / length, position % length}; }

bool has_position(const WidxSignature& s, uint32_t position, Place place) {
    if (s.plain) return (s.bits[position / 8] >> (7 - position % 8)) & 1;
    return compressed_has(s, place.block, place.remainder);
}

bool same_stems(const std::vector<WidxStem>& a, const std::vector<WidxStem>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].irregular != b[i].irregular || win::lstrcmpiA(a[i].stem.c_str(), b[i].stem.c_str()) != 0) return false;
    return true;
}

} // namespace

uint32_t widx_hash(const char* word) {
    uint32_t hash = 0;
    for (uint32_t seed = 0; seed < 4; ++seed) {
        const auto* c = reinterpret_cast<const uint8_t*>(word);
        if (!*c) return 0;
        uint8_t h = static_cast<uint8_t>((seed + *c) ^ T[0]);
        while (*++c) h = static_cast<uint8_t>(T[h] ^ *c);
        hash |= static_cast<uint32_t>(h) << (8 * seed);
    }
    return hash;
}

uint32_t widx_block_length(uint32_t n) {
    // ceil(ln 2 * WIDX_POSITIONS / n): that product, 346579.83, is no whole number, so
    // the ceiling is one more than the whole quotient of its whole part.
    return n ? SPREAD / n + 1 : 0;
}

uint32_t widx_block_count(uint32_t n) { return blocks_of(widx_block_length(n)); }

std::vector<WidxStem> widx_split(const char* text) {
    std::vector<WidxStem> stems;
    int32_t used = 0;
    const char* p = text;
    auto separates = [](char c) { return mtx_is_white_space(c) || (c != '\'' && mtx_is_punctuation(c)); };
    while (*p) {
        while (*p && separates(*p)) ++p;
        const char* begin = p;
        while (*p && !separates(*p)) ++p;
        const int32_t length = static_cast<int32_t>(p - begin);
        if (length == 0 || length > WORD_MAX) continue;
        char word[STEM_WORD_MAX];
        std::copy(begin, p, word);
        word[length] = 0;
        char stem[STEM_WORD_MAX];
        const int irregular = stem_word(stem, word);
        const int32_t size = static_cast<int32_t>(std::strlen(stem)) + 1;
        if (size == 1) continue;
        if (used + size > WIDX_STEMS_MAX) break;
        used += size;
        stems.push_back({stem, irregular != 0});
    }
    return stems;
}

WidxSignature widx_decode(const uint8_t* bytes, int32_t length) {
    BlockShape shape;
    WidxSignature s;
    decode(bytes, length, &shape, &s, nullptr);
    return s;
}

void widx_close_world(int world) {
    if (world <= 0 || world >= ND_WORLD_COUNT) return;
    for (std::unique_ptr<Checked[]>& entries : checked[world]) entries.reset();
}

bool widx_has_position(const WidxSignature& s, uint32_t position) {
    if (!s.valid || position >= WIDX_POSITIONS) return false;
    return has_position(s, position, s.plain ? Place{} : place_of(position, s.block_length));
}

struct WidxHandle {
    NodeId icon = 0;
    HtxHeld record;  // the signature record of the icon's node chunk, which `signature` reads
    WidxSignature signature;
    BlockShape shape;  // of the last compressed signature read
    std::string text;  // the text of the last lookup, whether it has wildcards, and its stems and their positions
    bool wildcards = false;
    std::vector<WidxStem> stems;
    std::vector<uint32_t> positions;
    uint32_t places_length = 0;  // the block length `places` were worked out for
    std::vector<Place> places;
};

WidxHandle* widx_open() { return new WidxHandle; }

void widx_close(WidxHandle* handle) {
    if (!handle) return;
    widx_release(handle);
    delete handle;
}

// The signature read the record: the next lookup reads it again.
void widx_release(WidxHandle* handle) {
    htx_release_held(&handle->record);
    handle->icon = 0;
    handle->signature = WidxSignature{};
}

int widx_lookup(WidxHandle* h, NodeId icon, const char* text, int reuse) {
    return widx_lookup_in(h, lib_resolve_icon_or_self(icon), text, reuse);
}

int widx_lookup_in(WidxHandle* h, NodeId holder, const char* text, int reuse) {
    if (std::strcmp(h->text.c_str(), text) != 0) {
        h->text = text;
        // A pattern with wildcards names no word the signature could hold: the texts decide.
        h->wildcards = std::strpbrk(text, "*?") != nullptr;
        std::vector<WidxStem> stems = h->wildcards ? std::vector<WidxStem>{} : widx_split(text);
        if (!same_stems(stems, h->stems)) {
            h->stems = std::move(stems);
            h->positions.clear();
            for (const WidxStem& s : h->stems) h->positions.push_back(widx_hash(s.stem.c_str()) % WIDX_POSITIONS);
            h->places_length = 0;
        }
    }
    if (h->wildcards) return 0;
    if (!reuse || h->icon != holder) {
        h->icon = holder;
        const uint8_t* item = nullptr;
        int32_t length = 0;
        if (htx_node_item_in(holder, HTX_SIGNATURE, &h->record, &item, &length) != 0) item = nullptr;
        decode(item, length, &h->shape, &h->signature, item ? checked_entry(holder) : nullptr);
    }
    if (!h->signature.valid || h->stems.empty()) return 0;
    const WidxSignature& s = h->signature;
    if (!s.plain && s.block_length != h->places_length) {
        h->places_length = s.block_length;
        h->places.clear();
        for (const uint32_t position : h->positions) h->places.push_back(place_of(position, s.block_length));
    }
    for (size_t i = h->stems.size(); i-- > 0;)
        if (!h->stems[i].irregular && !has_position(s, h->positions[i], s.plain ? Place{} : h->places[i])) return -1;
    return 1;
}
