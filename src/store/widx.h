// The word index: each Display and Interaction icon may carry a word signature, a hashed
// bit set of the stems of its words, which tells quickly that a word is surely absent
// from the icon's texts. A signature (item selector 0 of the icon's text items) is:
//   u16       0 when the signature is empty
//   3 bytes   bit 7 of the first: 1 a plain bit array follows, 0 the compressed form;
//             the other 23 bits, big endian: the number of words n
//   then      a plain array of WIDX_POSITIONS bits (bit h is bit 7 - h % 8 of byte h / 8),
//             or the compressed form: positions grouped in blocks of
//             M = ceil(ln 2 * WIDX_POSITIONS / n), a map of B = ceil(WIDX_POSITIONS / M)
//             bits (block b holds positions), for each block in the map its count of
//             positions in unary (a 1-bit each, a 0-bit after them), then each block's
//             positions less block * M, ascending, WIDX_REMAINDER_BITS wide.
// Bits are read from the most significant bit of each byte. A signature that does not fit
// its item, or names a position of WIDX_POSITIONS or more, counts as none.
#pragma once

#include "store/nd.h"

#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t WIDX_POSITIONS = 500009;
constexpr int WIDX_REMAINDER_BITS = 33;
constexpr int32_t WIDX_HEADER_BYTES = 5;
constexpr int32_t WIDX_PLAIN_BYTES = (WIDX_POSITIONS + 7) / 8;
// The stems of one lookup, NUL-separated, fit this many bytes.
constexpr int32_t WIDX_STEMS_MAX = 512;

// The 32-bit hash of a word; its position in a signature is the hash modulo
// WIDX_POSITIONS.
uint32_t widx_hash(const char* word);
// The block length and block count of a compressed signature of n words (0 for none).
uint32_t widx_block_length(uint32_t n);
uint32_t widx_block_count(uint32_t n);

// A word of a text as the index sees it: its stem, and whether the stem came from the
// irregular forms.
struct WidxStem {
    std::string stem;
    bool irregular;
};
// Splits the text into words (separated by white space and by punctuation other than
// the apostrophe; words of more than 63 characters are dropped) and stems them, while the
// stems fit WIDX_STEMS_MAX bytes NUL-separated.
std::vector<WidxStem> widx_split(const char* text);

// A decoded signature over the bytes of its item (which must outlive it).
struct WidxSignature {
    bool valid = false;
    bool plain = false;
    const uint8_t* bits = nullptr;       // after the header
    uint64_t bit_count = 0;
    uint32_t block_length = 0;           // the compressed form's M and B
    uint32_t blocks = 0;
    uint64_t remainders_at = 0;          // the bit where its remainders begin
};
WidxSignature widx_decode(const uint8_t* bytes, int32_t length);
bool widx_has_position(const WidxSignature& signature, uint32_t position);

// A lookup handle, one per search: the icon whose signature is loaded, the words of the
// last lookup, and the record of signatures it read that from, kept loaded until
// widx_release (which the search calls before it gives control back) or widx_close.
struct WidxHandle;
[[nodiscard]] WidxHandle* widx_open();
void widx_close(WidxHandle* handle);
void widx_release(WidxHandle* handle);
// 1 when every word of the text may occur in the icon, -1 when one surely does not, 0
// when the icon has no signature, the text no words, or the text is a pattern with "*"
// or "?" (the texts must be searched). A
// word whose stem came from the irregular forms never answers -1: the piece's index may
// have been made with other forms. With reuse the signature loaded for the same icon is
// kept.
[[nodiscard]] int widx_lookup(WidxHandle* handle, NodeId icon, const char* text, int reuse);
// widx_lookup in the signature `holder` carries itself: the icon, or the library's icon
// that an icon linked to a library stands for, resolved by the caller.
[[nodiscard]] int widx_lookup_in(WidxHandle* handle, NodeId holder, const char* text, int reuse);
// What a lookup found when it checked an icon's compressed signature is kept while the
// icon's world is open, so that later searches read the signature without checking it
// again; the world's close forgets it.
void widx_close_world(int world);
