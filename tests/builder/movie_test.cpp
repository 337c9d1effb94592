// Frame movies in piece descriptions: the records of a small movie byte by byte, a movie
// read back through the player's chunk lists, and movie descriptions that are refused.
#include "builder/piece.h"

#include "base/bytes.h"
#include "store/nd.h"
#include "store/nd_fixture.h"

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<uint8_t>;

// Turns spaced hex text into bytes. The two digits of a byte must stand together, because a space
// is skipped only where a new pair would begin.
Bytes hex(const std::string& text) {
    Bytes out;
    // The bound i + 1 < size keeps the two-character read inside the text, and a single digit left
    // at the end is ignored.
    for (size_t i = 0; i + 1 < text.size();) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        out.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

// The movie becomes the first child of a map, so callers find it at root->children[0]. The options
// argument is the inside of a JSON object without its braces, and empty text gives an empty
// object. A parse failure is recorded but the description is still returned, which is why callers
// assert d.root before they follow it.
builder::PieceDescription describe(const std::string& movie, const std::string& options = "") {
    builder::PieceDescription d;
    std::string error;
    EXPECT_TRUE(builder::parse_description(R"({"root": {"type": "map", "children": [{"type": "movie", "options": {)" +
                                               options + R"(}, "movie": )" + movie + "}]}}",
                                           &d, &error))
        << error;
    return d;
}

TEST(BuilderMovie, ATwoFrameMovieIsWrittenByteByByte) {
    // Frame 0 holds A B / B A; frame 1 changes the top right pixel to C.
    builder::PieceDescription d = describe(R"({"frames": [
        {"size": [2, 2], "fill": "#0000AA", "rects": [[1, 0, 2, 1, "#00BB00"], [0, 1, 1, 2, "#00BB00"]]},
        {"size": [2, 2], "fill": "#0000AA", "rects": [[1, 0, 2, 1, "#CC0000"], [0, 1, 1, 2, "#00BB00"]]}]})");
    ASSERT_TRUE(d.root);
    const builder::Icon& icon = *d.root->children[0];
    ASSERT_EQ(icon.group.size(), 1u);
    EXPECT_EQ(icon.group[0].tag, 28);
    // The words at offsets 16 and 18 are the width and height, 2 and 2. The last word, at offset
    // 20, is the wrap flag, 0 here because the movie does not ask to wrap.
    EXPECT_EQ(icon.group[0].data, hex("02 10 02 00 00 00 00 00 00 00 00 00 00 00 00 00 02 00 02 00 00 00"));
    // One record for the header, colours and frame table, then one image record per frame.
    ASSERT_EQ(icon.chunk_records.size(), 3u);
    // The header is 34 bytes and holds offsets into its own record: 0x22 = 34 for the bitmap
    // header, 0x4A = 34 + 40 for the colour table and 0x56 = 74 + 12 for the frame entries. The
    // 0x0C at offset 6 is the byte length of the colour table, three colours of four bytes.
    const std::string head = "00 00 00 00 01 00 0C 00 56 00 00 00 00 00 00 00 22 00 00 00 4A 00 00 00 00 00 00 00 00 00 00 00 00 00";
    // A standard 40-byte bitmap info header: width 2, height 2, one plane, 8 bits per pixel.
    const std::string info = "28 00 00 00 02 00 00 00 02 00 00 00 01 00 08 00" + std::string(" 00 00 00 00") + " 00 00 00 00" +
                             " 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00";
    // Colours are stored blue, green, red, zero, in the order in which the frames first use them.
    // So A, B and C become pixel values 0, 1 and 2.
    const std::string table = "AA 00 00 00 00 BB 00 00 00 00 CC 00";
    // The four words after the flags are the rectangle the frame covers, here (0, 0) to (2, 2).
    // The word at offset 12 is the image's record number counted from 1, so 2 means
    // chunk_records[1], and the word at 18 is that image's length, 12 bytes. In the flags 0x41,
    // 0x40 marks a key frame and 0x01 run-length coding.
    const std::string frame0 = "41 00 00 00 00 00 02 00 02 00 00 00 02 00 00 00 00 00 0C 00 00 00 00 00 00 00 00 00 00 00 00 00";
    // The rectangle shrinks to the changed pixel, (1, 0) to (2, 1). The image is record 3, 10
    // bytes long, and the key frame bit is clear.
    const std::string frame1 = "01 00 01 00 00 00 02 00 01 00 00 00 03 00 00 00 00 00 0A 00 00 00 00 00 00 00 00 00 00 00 00 00";
    EXPECT_EQ(icon.chunk_records[0], hex(head + " " + info + " " + table + " " + frame0 + " " + frame1));
    // Bottom row first: the key frame holds every pixel; the next passes over the bottom
    // row and the top left pixel, which did not change.
    EXPECT_EQ(icon.chunk_records[1], hex("01 01 01 00 00 00 01 00 01 01 00 01"));
    // In RLE8 terms: 00 00 ends the untouched bottom row, 00 02 01 00 moves one pixel right, 01 02
    // writes one pixel of colour 2, and 00 01 ends the image.
    EXPECT_EQ(icon.chunk_records[2], hex("00 00 00 02 01 00 01 02 00 01"));
}

// Wrapping adds a fourth frame that leads from the last frame back to the first, so three
// described frames give four entries. With key_every 2, frames 0 and 2 are key frames, and with
// rle8 off the image records hold plain pixel bytes.
TEST(BuilderMovie, KeyFramesMasksWrapAndIndexTables) {
    builder::PieceDescription d = describe(R"({"frames": [
        {"size": [4, 1], "fill": "#FF00FF"}, {"size": [4, 1], "fill": "#102030"}, {"size": [4, 1], "fill": "#FF00FF"}],
        "key_every": 2, "wrap": true, "rle8": false, "mask": "#FF00FF",
        "index_tables": {"checksum": 77, "palette": ["#000000", "#102030", "#FFFFFF"]}})",
                                           R"("black_transparent": true)");
    ASSERT_TRUE(d.root);
    const builder::Icon& icon = *d.root->children[0];
    EXPECT_EQ(get_le16(icon.group[0].data.data() + 20), 1) << "the wrap flag";
    const Bytes& data = icon.chunk_records[0];
    EXPECT_EQ(get_le32(data.data() + 26), 77u);
    // The transparent colour black first, then the frames' colour.
    const uint32_t tables = get_le32(data.data() + 20), index = get_le32(data.data() + 30);
    // Two colours of four bytes. The mask colour #FF00FF takes no entry, as the table checked next
    // shows.
    EXPECT_EQ(get_le16(data.data() + 6), 8);
    EXPECT_EQ(Bytes(data.begin() + tables, data.begin() + tables + 8), hex("00 00 00 00 30 20 10 00"));
    // One 16-bit entry per colour of the movie, giving its place in the palette: black is at 0 and
    // #102030 is at 1.
    EXPECT_EQ(Bytes(data.begin() + index, data.begin() + index + 4), hex("00 00 01 00"));
    const uint32_t frames = get_le32(data.data() + 8);
    // Frames 0 and 2 are key frames, the wrap frame 3 is not; each has mask bits.
    const uint16_t flags[] = {0x40, 0x00, 0x40, 0x00};
    for (int f = 0; f < 4; ++f) {
        const uint8_t* r = data.data() + frames + 32 * f;
        EXPECT_EQ(get_le16(r), flags[f]) << "frame " << f;
        // Record numbers count from 1, hence the - 1 in the lookups below. A frame's mask record
        // stands directly before its image record.
        const uint16_t mask = get_le16(r + 22), image = get_le16(r + 12);
        ASSERT_EQ(mask + 1, image) << "frame " << f;
        // True where the frame consists of the mask colour, which is not the same as being a key
        // frame: frame 3 repeats frame 0 and is masked, but it is no key frame. Masked pixels have
        // mask 00 and image value 0, and the pixels of frame 1 have mask FF and colour index 1.
        const bool keyed = f != 1;
        EXPECT_EQ(icon.chunk_records[mask - 1], hex(keyed ? "00 00 00 00" : "FF FF FF FF")) << "frame " << f;
        EXPECT_EQ(icon.chunk_records[image - 1], hex(keyed ? "00 00 00 00" : "01 01 01 01")) << "frame " << f;
    }
}

// A separate suite name is needed because GoogleTest allows one fixture class per suite, and
// BuilderMovie is already used by plain TEST cases.
class BuilderMoviePiece : public NodeDatabaseTest {};

TEST_F(BuilderMoviePiece, TheChunkListNamesTheMoviesRecords) {
    ASSERT_EQ(open_piece(R"({"root": {"type": "map", "children": [{"type": "movie", "title": "Clip", "movie": {"frames": [
        {"size": [3, 2], "fill": "#123456"}, {"size": [3, 2], "fill": "#654321"}]}}]}})"), 0);
    int unique = 0;
    const NodeId clip = nd_find_by_title(1, "Clip", 0, &unique);
    ChunkList list = nd_chunk_list_get(clip);
    ASSERT_NE(list, nullptr);
    // Two frames without masks make three records: the movie data and an image for each frame.
    EXPECT_EQ(nd_chunk_list_count(list), 3);
    // Items count from 1. The header alone takes 34 bytes, so the data record has to be longer
    // than that.
    EXPECT_GT(nd_chunk_list_item_size(list, 1), 34);
    EXPECT_GT(nd_chunk_list_item_size(list, 3), 0);
    MemHandle data = nd_chunk_list_load(list, 1);
    EXPECT_NE(data, nullptr);
    // The loaded item is released before the list it came from is freed.
    nd_chunk_list_release(list, 1);
    nd_chunk_list_free(list);
}

// The whole message is compared here, not a part of it, and parsing alone has to refuse the movie,
// since no records are built.
TEST(BuilderMovie, FaultyMoviesAreRefusedWithTheirPlace) {
    struct Case {
        const char* icon;
        const char* error;
    } cases[] = {
        {R"({"type": "display", "movie": {"frames": [{"size": [1, 1]}]}})", "root.children[0].movie: only Movie icons have a movie"},
        {R"({"type": "movie", "movie": {"frames": []}})", "root.children[0].movie.frames: an array of one or more frames is expected"},
        {R"({"type": "movie", "movie": {"frames": [{"size": [2, 2]}, {"size": [2, 3]}]}})",
         "root.children[0].movie.frames[1]: every frame has the size of the first"},
        {R"({"type": "movie", "movie": {"frames": [{"fill": "#000000"}]}})", "root.children[0].movie.frames[0]: a frame needs its size [w, h]"},
        {R"({"type": "movie", "movie": {"frames": [{"size": [1, 1]}], "index_tables": {"checksum": 3}}})",
         "root.children[0].movie.index_tables: index tables name the checksum and the palette"},
        {R"({"type": "movie", "movie": {"frames": [{"size": [1, 1]}], "speed": 3}})", "root.children[0].movie: unknown key \"speed\""},
    };
    for (const Case& c : cases) {
        builder::PieceDescription d;
        std::string error;
        EXPECT_FALSE(builder::parse_description(std::string(R"({"root": {"type": "map", "children": [)") + c.icon + "]}}", &d, &error));
        EXPECT_EQ(error, c.error);
    }
    // More than 256 colours.
    std::string rects;
    // Builds 257 rectangles of one pixel, the first [0, 0, 1, 1, "#000001"] and the last [256, 0,
    // 257, 1, "#000101"]. That is one colour more than an 8-bit pixel can index. The separator
    // goes before each rectangle except the first, which keeps the JSON array valid.
    for (int i = 0; i < 257; ++i) {
        char r[96];
        std::snprintf(r, sizeof r, "%s[%d, 0, %d, 1, \"#%06X\"]", i ? ", " : "", i, i + 1, i + 1);
        rects += r;
    }
    builder::PieceDescription d;
    std::string error;
    EXPECT_FALSE(builder::parse_description(R"({"root": {"type": "movie", "movie": {"frames": [{"size": [257, 1], "rects": [)" + rects + "]}]}}}",
                                            &d, &error));
    // The movie is the root itself this time, so the path has no children[0] part.
    EXPECT_EQ(error, "root.movie.frames: the frames have more than 256 colours");
}

} // namespace
