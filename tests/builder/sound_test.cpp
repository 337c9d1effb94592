// Sound icons of piece descriptions: the sound's records named by the icon's chunk list,
// and the Sound icon's options.
#include "builder/piece.h"

#include "base/bytes.h"
#include "compiled_fixture.h"
#include "media/snd.h"
#include "store/nd.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

namespace {

// Checks how the builder turns a sound description into stored records, and how it refuses a bad
// one. One test writes a small WAV file, opens a piece whose icon names it, and reads option
// selectors, header fields and sample bytes back through the icon's chunk list. The other passes
// faulty descriptions straight to the parser and looks for the place and the reason in the error.
// Each loaded chunk is unlocked and released before the list is freed.
class BuilderSound : public CompiledPieceTest {};

// A WAV file of 16-bit stereo PCM at 8000 Hz holding `frames` frames.
std::string wav_file(const std::string& dir, uint32_t frames) {
    const std::string path = dir + "/tone.wav";
    // The header takes 44 bytes and a frame 4 bytes, two channels of two bytes each, so 2500
    // frames give 10000 sample bytes and a file of 10044.
    std::vector<uint8_t> f(44 + frames * 4);
    std::memcpy(f.data(), "RIFF", 4);
    // The RIFF size leaves out the tag and the size field itself, hence the 8 bytes less.
    put_le32(f.data() + 4, static_cast<uint32_t>(f.size() - 8));
    std::memcpy(f.data() + 8, "WAVEfmt ", 8);
    put_le32(f.data() + 16, 16);
    put_le16(f.data() + 20, 1);
    put_le16(f.data() + 22, 2);
    put_le32(f.data() + 24, 8000);
    // Bytes per second: 8000 frames of 4 bytes.
    put_le32(f.data() + 28, 32000);
    put_le16(f.data() + 32, 4);
    put_le16(f.data() + 34, 16);
    std::memcpy(f.data() + 36, "data", 4);
    put_le32(f.data() + 40, frames * 4);
    // Each sample byte holds the low byte of its own offset, so a record's content can be worked
    // out from where it starts.
    for (uint32_t i = 0; i < frames * 4; ++i) f[44 + i] = static_cast<uint8_t>(i);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));
    return path;
}

} // namespace

TEST_F(BuilderSound, AWavFileBecomesAHeaderAndDataRecordsOfTheSegmentSize) {
    const std::string dir = test_support::temp_dir("builder-sound");
    const std::string json = R"({"root": {"type": "map", "children": [{"type": "sound", "title": "It",
        "sound": {"wav": ")" + wav_file(dir, 2500) + R"(", "segment": 4096},
        "options": {"play": "times", "times": 3, "concurrency": "perpetual", "wait_previous": true, "rate": 150}}]}})";
    ASSERT_EQ(open_piece(json), 0);
    const NodeId icon = nd_find_by_title(1, "It", 0, nullptr);
    EXPECT_EQ(nd_property(icon, nd_selector(2, 2, 4, 0x30)), 1);
    EXPECT_EQ(nd_property(icon, nd_selector(2, 2, 6, 0xC0)), 2);
    EXPECT_EQ(nd_property(icon, nd_selector(2, 2, 3, 8)), 1);
    ChunkList list = nd_chunk_list_get(icon);
    // The header and 10000 bytes of samples in records of 4096 bytes.
    ASSERT_EQ(nd_chunk_list_count(list), 4);
    EXPECT_EQ(nd_chunk_list_item_size(list, 1), SND_HEADER_SIZE);
    EXPECT_EQ(nd_chunk_list_item_size(list, 2), 4096);
    // The last record holds just the remainder, 10000 - 8192 = 1808 bytes, without padding.
    EXPECT_EQ(nd_chunk_list_item_size(list, 4), 10000 - 2 * 4096);
    MemHandle h = nd_chunk_list_load(list, 1);
    const auto* p = static_cast<const uint8_t*>(win::GlobalLock(h));
    ASSERT_TRUE(p);
    EXPECT_EQ(get_le16(p + SND_HDR_VERSION), 3);
    EXPECT_EQ(get_le32(p + SND_HDR_SEGMENT), 4096u);
    EXPECT_EQ(get_le32(p + SND_HDR_TOTAL), 10000u);
    EXPECT_EQ(p[SND_HDR_ENCODING], 1);
    EXPECT_EQ(p[SND_HDR_CHANNELS], 2);
    EXPECT_EQ(p[SND_HDR_BITS], 16);
    double rate = 0;
    // Copied out byte by byte, as nothing here ensures that the field is aligned for a double.
    std::memcpy(&rate, p + SND_HDR_RATE, sizeof rate);
    EXPECT_EQ(rate, 8000.0);
    win::GlobalUnlock(h);
    nd_chunk_list_release(list, 1);
    MemHandle d = nd_chunk_list_load(list, 3);
    const auto* q = static_cast<const uint8_t*>(win::GlobalLock(d));
    ASSERT_TRUE(q);
    // Item 1 is the header, so item 3 starts at sample byte 4096; its byte 5 is sample byte 4101,
    // whose low byte is 5.
    EXPECT_EQ(q[5], static_cast<uint8_t>(4096 + 5));
    win::GlobalUnlock(d);
    nd_chunk_list_release(list, 3);
    nd_chunk_list_free(list);
}

TEST_F(BuilderSound, BadSoundsAreRefusedWithTheirPlace) {
    struct Case {
        const char* sound;
        const char* message;
    } cases[] = {
        {R"({"tone": {"ms": 10}, "wav": "x.wav"})", "a sound has a wav file or a tone"},
        {R"({"wav": "/nonexistent/x.wav"})", "cannot read"},
        {R"({"tone": {"bits": 12}})", "8 or 16"},
        {R"({"tone": {}, "encoding": "mp3"})", "\"pcm\", \"mace3\" or \"mace6\""},
    };
    for (const Case& c : cases) {
        builder::PieceDescription d;
        std::string error;
        const std::string json = std::string(R"({"root": {"type": "map", "children": [{"type": "sound", "sound": )") + c.sound + "}]}}";
        EXPECT_FALSE(builder::parse_description(json, &d, &error)) << json;
        // The path counts children from 0.
        EXPECT_NE(error.find("root.children[0].sound"), std::string::npos) << error;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
    // Here the sound itself is well formed, but it sits on a map.
    builder::PieceDescription d;
    std::string error;
    EXPECT_FALSE(builder::parse_description(R"({"root": {"type": "map", "sound": {"tone": {}}}})", &d, &error));
    EXPECT_NE(error.find("only Sound icons have a sound"), std::string::npos) << error;
}
