/*
 * Checks the keywords and signature in an icon's description and turns them into the bytes stored
 * for a chunk of icons. describe_text_items reads both keys into the Icon; text_item_chunk later
 * gathers one kind of item for the slots of a chunk, calling signature_bytes for the signatures. A
 * signature is a set of hashed stem positions, so repeated words count once and word order is
 * lost. Its words default to those of the icon's graphics, which must therefore be described
 * first.
 */
#include "builder/wordindex.h"

#include "base/bytes.h"
#include "base/check.h"
#include "base/stem.h"
#include "builder/describe.h"
#include "builder/piece.h"
#include "store/widx.h"

#include <set>

namespace builder {

namespace {

// Bits appended from the most significant bit of each byte.
struct BitWriter {
    std::vector<uint8_t> bytes;
    uint64_t count = 0;

    void bit(uint32_t b) {
        if (count % 8 == 0) bytes.push_back(0);
        if (b) bytes.back() |= static_cast<uint8_t>(0x80 >> (count % 8));
        ++count;
    }
    void bits(uint64_t value, int n) {
        for (int i = n - 1; i >= 0; --i) bit(static_cast<uint32_t>((value >> i) & 1));
    }
};

// Writes three runs of bits with no padding between them: one bit per block telling whether it
// holds positions, the counts of the blocks that do, and the remainders. The caller passes at
// least one position. The set's ascending order also sorts the remainders within a block.
std::vector<uint8_t> compressed(const std::set<uint32_t>& positions) {
    const uint32_t n = static_cast<uint32_t>(positions.size());
    const uint32_t m = widx_block_length(n), blocks = widx_block_count(n);
    std::vector<std::vector<uint32_t>> by_block(blocks);
    for (uint32_t p : positions) by_block[p / m].push_back(p - p / m * m);
    BitWriter w;
    for (const auto& b : by_block) w.bit(!b.empty());
    for (const auto& b : by_block) {
        if (b.empty()) continue;
        // A count is unary and closed by a 0, so three positions give 1110. Empty blocks are
        // skipped because their 0 in the first run already tells it.
        for (size_t i = 0; i < b.size(); ++i) w.bit(1);
        w.bit(0);
    }
    for (const auto& b : by_block)
        for (uint32_t r : b) w.bits(r, WIDX_REMAINDER_BITS);
    return w.bytes;
}

} // namespace

std::string text_element_words(const nlohmann::json& v, const std::string& where) {
    if (!v.is_array()) return describe_text(v, where);
    std::string words;
    // The texts are joined with nothing put between them, so words on both sides of an embedded
    // value can run together.
    for (size_t i = 0; i < v.size(); ++i)
        if (!v[i].is_object()) words += describe_text(v[i], where + "[" + std::to_string(i) + "]");
    return words;
}

void describe_text_items(const nlohmann::json& v, const std::string& where, Icon* icon) {
    if (v.contains("keywords")) {
        const nlohmann::json& k = v["keywords"];
        if (!k.is_array()) describe_fail(where + ".keywords", "a list of texts is expected");
        for (size_t i = 0; i < k.size(); ++i) {
            const std::string at = where + ".keywords[" + std::to_string(i) + "]";
            icon->keywords.push_back(describe_text(k[i], at));
            if (icon->keywords.back().empty()) describe_fail(at, "a keyword is not empty");
        }
    }
    if (!v.contains("signature")) return;
    const std::string at = where + ".signature";
    if (icon->type != 1 && icon->type != 4) describe_fail(at, "only Display and Interaction icons have a signature");
    const nlohmann::json& s = v["signature"];
    icon->signature_words = icon->graphics.words;
    nlohmann::json form = s;
    if (s.is_object()) {
        describe_keys(s, at, {"form", "words"});
        // An object without a form means compressed. A form that is not a string becomes empty
        // below and then fails the check.
        form = s.contains("form") ? s["form"] : nlohmann::json("compressed");
        if (s.contains("words")) icon->signature_words = describe_text(s["words"], at + ".words");
    }
    icon->signature = form.is_string() ? form.get<std::string>() : "";
    if (icon->signature != "plain" && icon->signature != "compressed")
        describe_fail(at, "\"plain\" or \"compressed\" is expected");
}

std::vector<uint8_t> signature_bytes(const std::string& words, bool plain) {
    // Without the irregular forms words are stemmed by the rules alone, as the player does.
    if (stem_irregular_count() == 0) ignore_result(stem_load_tables());
    std::set<uint32_t> positions;
    for (const WidxStem& s : widx_split(words.c_str())) positions.insert(widx_hash(s.stem.c_str()) % WIDX_POSITIONS);
    const uint32_t n = static_cast<uint32_t>(positions.size());
    // The position count is stored high byte first, and the top bit of the third byte marks the
    // plain form: 300 positions in plain form give 1, 0, 0x80, 0x01, 0x2C.
    std::vector<uint8_t> out = {1, 0, static_cast<uint8_t>(((n >> 16) & 0x7F) | (plain ? 0x80 : 0)),
                                static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
    if (plain) {
        std::vector<uint8_t> bits(WIDX_PLAIN_BYTES, 0);
        for (uint32_t p : positions) bits[p / 8] |= static_cast<uint8_t>(0x80 >> (p % 8));
        out.insert(out.end(), bits.begin(), bits.end());
    } else if (n) {
        const std::vector<uint8_t> body = compressed(positions);
        out.insert(out.end(), body.begin(), body.end());
    }
    return out;
}

std::vector<uint8_t> text_item_chunk(const std::vector<const Icon*>& slots, int selector) {
    std::vector<std::vector<uint8_t>> items(slots.size());
    bool any = false;
    for (size_t i = 0; i < slots.size(); ++i) {
        const Icon* icon = slots[i];
        if (!icon) continue;
        if (selector == 1) {
            for (const std::string& k : icon->keywords) {
                items[i].insert(items[i].end(), k.begin(), k.end());
                items[i].push_back(0);
            }
        } else if (!icon->signature.empty()) {
            items[i] = signature_bytes(icon->signature_words, icon->signature == "plain");
        }
        any = any || !items[i].empty();
    }
    if (!any) return {};
    // One more offset than there are slots opens the record, the last giving its end. A slot
    // without an item has the same offset as the slot after it, hence length zero. With 256 slots
    // the first item starts at byte 1028.
    std::vector<uint8_t> record(4 * (slots.size() + 1), 0);
    for (size_t i = 0; i < slots.size(); ++i) {
        put_le32(record.data() + 4 * i, static_cast<uint32_t>(record.size()));
        record.insert(record.end(), items[i].begin(), items[i].end());
    }
    put_le32(record.data() + 4 * slots.size(), static_cast<uint32_t>(record.size()));
    return record;
}

} // namespace builder
