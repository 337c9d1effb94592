#include "base/stem.h"
#include "builder/wordindex.h"
#include "store/htx.h"
#include "store/lib.h"
#include "store/nd_fixture.h"
#include "store/ver.h"
#include "store/widx.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class WordIndex : public NodeDatabaseTest {
protected:
    void SetUp() override {
        NodeDatabaseTest::SetUp();
        ASSERT_EQ(stem_load_tables(), 1);
    }
    void TearDown() override {
        stem_free_tables();
        NodeDatabaseTest::TearDown();
    }
};

// Icon 7 carries a plain signature, 8 a compressed one, 9 none; 10 has keywords.
const char* kPiece = R"({"root": {"type": "map", "children": [
    {"type": "display", "number": 7, "signature": {"form": "plain", "words": "The cats were running home."}},
    {"type": "display", "number": 8, "signature": {"form": "compressed", "words": "Boxes of apples, women's hats"}},
    {"type": "display", "number": 9},
    {"type": "interaction", "number": 10, "keywords": ["red", "green apple"]}
]}})";

TEST_F(WordIndex, HashesOneLetterWordsThroughTheTable) {
    // Seed s: (s + c) XOR T[0], T[0] = 0x35; the bytes of seeds 0-3 from low to high.
    // "a" (0x61): 0x54, 0x57, 0x56, 0x51. "z" (0x7A): 0x4F, 0x4E, 0x49, 0x48.
    EXPECT_EQ(widx_hash("a"), 0x51565754u);
    EXPECT_EQ(widx_hash("z"), 0x48494E4Fu);
    // "ab": after "a", h := T[h] XOR 'b'; T[0x54] = 0xB8 for seed 0, so byte 0 is 0xDA.
    EXPECT_EQ(widx_hash("ab") & 0xFF, 0xDAu);
    EXPECT_EQ(widx_hash(""), 0u);
}

TEST_F(WordIndex, LooksWordsUpInBuilderMadeSignatures) {
    ASSERT_EQ(open_piece(kPiece), 0);
    WidxHandle* h = widx_open();
    const struct {
        uint16_t icon;
        const char* text;
        int answer;
    } cases[] = {
        {7, "cat", 1}, {7, "RUN", 1}, {7, "cats home", 1}, {7, "dog", -1}, {7, "home dog", -1},
        {8, "box", 1}, {8, "apple", 1}, {8, "hat woman", 1}, {8, "pear", -1}, {8, "boxes pear", -1},
        // No signature: the text must be searched.
        {9, "cat", 0}, {10, "red", 0},
        // No words.
        {7, "", 0}, {7, " ,; ", 0},
        // A stem from the irregular forms never excludes.
        {7, "wrote", 1}, {8, "children", 1},
        // A pattern with wildcards is no word: the texts decide, present or not.
        {7, "ca?s", 0}, {8, "app*", 0}, {8, "pe?r", 0}, {7, "home d*g", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(widx_lookup(h, nd_id(1, c.icon), c.text, 1), c.answer) << c.icon << " " << c.text;
    widx_close(h);
}

TEST_F(WordIndex, LooksUpAcrossNodeChunksAndAfterARelease) {
    // Icons 8 and 300 lie in different node chunks, so in different signature records.
    ASSERT_EQ(open_piece(R"({"root": {"type": "map", "children": [
        {"type": "display", "number": 8, "signature": {"form": "compressed", "words": "red apples"}},
        {"type": "display", "number": 9, "signature": {"form": "compressed", "words": "green pears"}},
        {"type": "display", "number": 300, "signature": {"form": "plain", "words": "blue plums"}}
    ]}})"),
              0);
    WidxHandle* h = widx_open();
    const struct {
        uint16_t icon;
        const char* text;
        bool release_before;
        int answer;
    } cases[] = {
        {8, "apple", false, 1}, {300, "apple", false, -1}, {300, "plum", false, 1}, {9, "pear", false, 1},
        {9, "plum", true, -1}, {9, "pear", true, 1}, {8, "pear", false, -1}, {300, "blue", true, 1},
    };
    for (const auto& c : cases) {
        if (c.release_before) widx_release(h);
        EXPECT_EQ(widx_lookup(h, nd_id(1, c.icon), c.text, 1), c.answer) << c.icon << " " << c.text;
    }
    widx_close(h);
}

TEST_F(WordIndex, ALinkedIconIsLookedUpInItsLibraryIcon) {
    const std::string dir = test_support::temp_dir("WordIndexLinkedIcon");
    const std::vector<uint8_t> library = build(R"({"kind": "library", "icons": [
        {"type": "display", "number": 7, "signature": {"form": "compressed", "words": "red apples"}}]})");
    test_support::write_file(dir + "/fruit.qpl", std::string(library.begin(), library.end()));
    ASSERT_EQ(open_piece(R"({"libraries": [{"name": "fruit", "file": ")" + dir + R"(/fruit.qpl"}],
        "root": {"type": "map", "children": [
            {"type": "display", "number": 8, "link": {"library": "fruit", "node": 7}}]}})"),
              0);
    lib_open_all(1);
    const NodeId linked = nd_id(1, 8);
    const NodeId library_icon = lib_resolve_icon(linked);
    ASSERT_NE(library_icon, 0u);
    WidxHandle* h = widx_open();
    EXPECT_EQ(widx_lookup(h, linked, "apple", 1), 1);
    EXPECT_EQ(widx_lookup(h, linked, "pear", 1), -1);
    EXPECT_EQ(widx_lookup_in(h, library_icon, "pear", 1), -1);
    // The linked icon carries no signature of its own.
    EXPECT_EQ(widx_lookup_in(h, linked, "pear", 1), 0);
    widx_close(h);
}

TEST_F(WordIndex, ReadsCompressedSignaturesByTheirStructure) {
    // A compressed signature of n words from its bits: '0' and '1' characters, a
    // remainder as 'r' followed by its value in decimal and a space.
    auto signature = [](uint32_t n, const std::string& layout, int cut_bytes = 0) {
        std::vector<uint8_t> bytes = {1, 0, static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
        uint64_t at = 0;
        auto put = [&](int bit) {
            if (at % 8 == 0) bytes.push_back(0);
            if (bit) bytes.back() |= static_cast<uint8_t>(0x80 >> (at % 8));
            ++at;
        };
        for (size_t i = 0; i < layout.size(); ++i) {
            if (layout[i] == 'r') {
                const size_t end = layout.find(' ', i);
                const uint64_t value = std::stoull(layout.substr(i + 1, end - i - 1));
                for (int b = WIDX_REMAINDER_BITS - 1; b >= 0; --b) put(static_cast<int>((value >> b) & 1));
                i = end;
            } else {
                put(layout[i] == '1');
            }
        }
        bytes.resize(bytes.size() - static_cast<size_t>(cut_bytes));
        return bytes;
    };
    // One word: blocks of M = 346580, two of them; the last ends at position 500009.
    const uint32_t m = widx_block_length(1);
    ASSERT_EQ(widx_block_count(1), 2u);
    const std::string last_block_max = "r" + std::to_string(WIDX_POSITIONS - m - 1) + " ";
    const std::string last_block_over = "r" + std::to_string(WIDX_POSITIONS - m) + " ";
    // 346579 words: blocks of two positions.
    const uint32_t many = 346579;
    ASSERT_EQ(widx_block_length(many), 2u);
    const std::string many_map = "1" + std::string(widx_block_count(many) - 1, '0');
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        bool valid;
        uint32_t present;  // a position present when valid
    } cases[] = {
        {"first block", signature(1, "10" "10" "r5 "), true, 5},
        {"last block, last position", signature(1, "01" "10" + last_block_max), true, WIDX_POSITIONS - 1},
        {"last block, past the positions", signature(1, "01" "10" + last_block_over), false, 0},
        {"remainder outside its block", signature(1, "10" "10" "r" + std::to_string(m) + " "), false, 0},
        {"two blocks, empty counts", signature(1, "11" "0" "0"), true, 0},
        {"count without its 0-bit", signature(1, "10" "111111"), false, 0},
        {"remainders cut short", signature(1, "10" "110" "r1 r2 ", 1), false, 0},
        {"count at the block length", signature(many, many_map + "110" "r0 r1 "), true, 1},
        {"count above the block length", signature(many, many_map + "1110" "r0 r1 r1 "), false, 0},
    };
    for (const auto& c : cases) {
        const WidxSignature s = widx_decode(c.bytes.data(), static_cast<int32_t>(c.bytes.size()));
        EXPECT_EQ(s.valid, c.valid) << c.what;
        if (s.valid && c.present) {
            EXPECT_TRUE(widx_has_position(s, c.present)) << c.what;
            EXPECT_FALSE(widx_has_position(s, c.present + 1)) << c.what;
        }
    }
}

TEST_F(WordIndex, CopiesKeywordsAndSignatureItems) {
    ASSERT_EQ(open_piece(kPiece), 0);
    MemHandle item = nullptr;
    int32_t length = 0;
    ASSERT_EQ(htx_copy_node_item(nd_id(1, 10), HTX_KEYWORDS, &item, &length), 0);
    ASSERT_NE(item, nullptr);
    const std::string keywords(static_cast<const char*>(win::GlobalLock(item)), length);
    EXPECT_EQ(keywords, std::string("red\0green apple\0", 16));
    win::GlobalUnlock(item);
    mem_free(item);
    EXPECT_EQ(htx_copy_node_item(nd_id(1, 9), HTX_KEYWORDS, &item, &length), 0);
    EXPECT_EQ(item, nullptr);
    ASSERT_EQ(htx_copy_node_item(nd_id(1, 7), HTX_SIGNATURE, &item, &length), 0);
    EXPECT_EQ(length, WIDX_HEADER_BYTES + WIDX_PLAIN_BYTES);
    mem_free(item);
}

TEST_F(WordIndex, AChunkWithoutItemsNamesNoRecord) {
    ASSERT_EQ(open_piece(R"({"root": {"type": "map", "children": [{"type": "display", "number": 7}]}})"), 0);
    MemHandle item = nullptr;
    int32_t length = 0;
    EXPECT_EQ(htx_copy_node_item(nd_id(1, 7), HTX_SIGNATURE, &item, &length), VER_MISSING_RECORD);
    WidxHandle* h = widx_open();
    EXPECT_EQ(widx_lookup(h, nd_id(1, 7), "cat", 0), 0);
    widx_close(h);
}

TEST_F(WordIndex, DamagedSignaturesCountAsNone) {
    std::vector<uint8_t> good = builder::signature_bytes("one two three four", false);
    ASSERT_TRUE(widx_decode(good.data(), static_cast<int32_t>(good.size())).valid);
    const uint32_t one = widx_hash("one") % WIDX_POSITIONS;
    EXPECT_TRUE(widx_has_position(widx_decode(good.data(), static_cast<int32_t>(good.size())), one));
    // Cut short: the remainders overrun the item.
    EXPECT_FALSE(widx_decode(good.data(), static_cast<int32_t>(good.size()) - 4).valid);
    // Empty, and a compressed signature of no words.
    std::vector<uint8_t> empty = good;
    empty[0] = empty[1] = 0;
    EXPECT_FALSE(widx_decode(empty.data(), static_cast<int32_t>(empty.size())).valid);
    const uint8_t none[] = {1, 0, 0, 0, 0};
    EXPECT_FALSE(widx_decode(none, sizeof none).valid);
    // A plain array shorter than its bits.
    std::vector<uint8_t> plain = builder::signature_bytes("one", true);
    EXPECT_TRUE(widx_decode(plain.data(), static_cast<int32_t>(plain.size())).valid);
    EXPECT_FALSE(widx_decode(plain.data(), static_cast<int32_t>(plain.size()) - 1).valid);
    // One word whose remainder names a position past the last: all bits of the remainder set.
    std::vector<uint8_t> far = {1, 0, 0, 0, 1};
    const uint32_t blocks = widx_block_count(1);
    std::vector<uint8_t> bits((blocks + 2 + WIDX_REMAINDER_BITS + 7) / 8 + 1, 0);
    auto set = [&](uint64_t i) { bits[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8)); };
    set(blocks - 1);       // the last block holds the position
    set(blocks);           // its count: one, then a 0-bit
    for (int i = 0; i < WIDX_REMAINDER_BITS; ++i) set(blocks + 2 + i);
    far.insert(far.end(), bits.begin(), bits.end());
    EXPECT_FALSE(widx_decode(far.data(), static_cast<int32_t>(far.size())).valid);
}

// A lookup keeps what its check of a compressed signature found while the world is open;
// a piece opened in the same slot afterwards has its own signatures checked, even one of
// the same length and word count as a damaged one before it.
TEST_F(WordIndex, ASignatureIsCheckedAgainInThePieceOpenedNext) {
    const std::vector<uint8_t> whole = builder::signature_bytes("pears only", false);
    const uint64_t first_remainder = widx_decode(whole.data(), static_cast<int32_t>(whole.size())).remainders_at;
    ASSERT_GT(first_remainder, 0u);
    // The first remainder's top bit set: a position outside its block.
    std::vector<uint8_t> damaged = whole;
    damaged[WIDX_HEADER_BYTES + first_remainder / 8] |= static_cast<uint8_t>(0x80 >> (first_remainder % 8));
    ASSERT_FALSE(widx_decode(damaged.data(), static_cast<int32_t>(damaged.size())).valid);
    const struct {
        const std::vector<uint8_t>* signature;
        int apple;  // which the whole signature lacks
        int pear;
    } pieces[] = {{&damaged, 0, 0}, {&whole, -1, 1}, {&damaged, 0, 0}};
    for (const auto& p : pieces) {
        ASSERT_EQ(open_piece("{" + test_support::signature_chunk({{8, *p.signature}}) +
                             R"(, "root": {"type": "map", "children": [{"type": "display", "number": 8}]}})"),
                  0);
        // Two searches: the second reads what the first one's check kept.
        for (int search = 0; search < 2; ++search) {
            WidxHandle* h = widx_open();
            EXPECT_EQ(widx_lookup(h, nd_id(1, 8), "apple", 1), p.apple) << search;
            EXPECT_EQ(widx_lookup(h, nd_id(1, 8), "pear", 1), p.pear) << search;
            widx_close(h);
        }
        nd_world_close(1);
    }
}

} // namespace
