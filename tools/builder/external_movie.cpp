// The movie of a Movie icon kept in a file outside the piece:
//   "external_movie": {"file": "C:\\MOVIES\\CLIP.AVI", "frames": 20, "rate": 10,
//                      "width": 160, "height": 120, "after_open": false}
// The movie block (item 33) holds the kind 8192, the frame count, the rate, the size (0
// takes the movie's own) and bit 0 of byte 12, which asks the driver for its command 41
// after opening; item 54 names the file.
#include "builder/describe.h"
#include "builder/fileref.h"
#include "builder/piece.h"

#include "base/bytes.h"

namespace builder {

using json = nlohmann::json;

namespace {

constexpr uint16_t kExternalKind = 8192;
constexpr uint16_t kMovieBlockItem = 33;
constexpr uint16_t kMovieFileItem = 54;

} // namespace

void describe_external_movie(const json& v, const std::string& where, Icon* icon) {
    describe_keys(v, where, {"file", "frames", "rate", "width", "height", "after_open"});
    if (!v.contains("file")) describe_fail(where, "an external movie names its file");
    const std::string file = describe_text(v["file"], where + ".file");
    const auto number = [&](const char* key, int64_t low, int64_t high) {
        return v.contains(key) ? describe_number(v[key], where + "." + key, low, high) : 0;
    };
    std::vector<uint8_t> block(13, 0);
    put_le16(block.data(), kExternalKind);
    put_le32(block.data() + 2, number("frames", 0, INT32_MAX));
    put_le16(block.data() + 6, static_cast<uint16_t>(number("rate", 0, 32767)));
    put_le16(block.data() + 8, static_cast<uint16_t>(number("width", 0, 32767)));
    put_le16(block.data() + 10, static_cast<uint16_t>(number("height", 0, 32767)));
    if (v.contains("after_open") && describe_bool(v["after_open"], where + ".after_open")) block[12] = 1;
    icon->group.push_back({kMovieBlockItem, block});
    icon->group.push_back({kMovieFileItem, fileref_list_for_path(file)});
}

} // namespace builder
