/*
 * Builds the block of an embedded or linked OLE object from its JSON description and hands it to
 * pig_ole. describe_ole_element checks the description and has the helpers make the parts: the
 * class id, an optional cached metafile, an optional link stream, the compound file that holds
 * these, and an optional bitmap. It then writes a fixed head, the compound file and the bitmap in
 * that order, the head giving offsets and sizes. Bad input ends in describe_fail, which throws, so
 * pig_ole gets a complete block.
 */
#include "builder/ole.h"

#include "builder/append.h"
#include "builder/describe.h"

#include <gsf/gsf.h>

#include <cctype>
#include <cstring>

namespace builder {

namespace {

using json = nlohmann::json;

// Bytes of the head that describe_ole_element writes: 4 + 2 + 4, the rectangle's 8, four words of
// 2 and four numbers of 4 make 42. The offsets in the block rest on it, so a field added there
// changes this too.
constexpr size_t kHead = 42;

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" as the 16 bytes a compound file stores.
std::vector<uint8_t> class_id_of(const json& v, const std::string& where) {
    const std::string text = describe_text(v, where);
    // A # stands for a hex digit; braces and dashes must match as written. Comparing the lengths
    // first keeps shape[i] inside the pattern in the loop.
    const char* shape = "{########-####-####-####-############}";
    if (text.size() != std::strlen(shape)) describe_fail(where, "a class id {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}");
    std::string hex;
    for (size_t i = 0; i < text.size(); ++i) {
        if (shape[i] != '#') {
            if (text[i] != shape[i]) describe_fail(where, "a class id {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}");
            continue;
        }
        if (!std::isxdigit(static_cast<unsigned char>(text[i]))) describe_fail(where, "a class id has hex digits");
        hex.push_back(text[i]);
    }
    // The shape has 32 digits, so there are exactly 16 bytes and the fixed indexes below are in
    // range.
    std::vector<uint8_t> digits;
    for (size_t i = 0; i < hex.size(); i += 2) digits.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    // The first three fields are stored little-endian, the last eight bytes as written.
    std::vector<uint8_t> id = {digits[3], digits[2], digits[1], digits[0], digits[5], digits[4], digits[7], digits[6]};
    // {11223344-5566-7788-99AA-BBCCDDEEFF00} becomes 44 33 22 11 66 55 88 77 99 AA BB CC DD EE FF
    // 00.
    id.insert(id.end(), digits.begin() + 8, digits.end());
    return id;
}

// A cached presentation of the object's content, as the published layout gives it: a
// metafile over the rect's size that fills it with the colour (0x00RRGGBB).
std::vector<uint8_t> presentation_of(uint32_t colour, int width, int height) {
    std::vector<uint8_t> records;
    // A record's length is in 16-bit words and counts itself (2) and the function (1), hence the
    // 3: SelectObject with one parameter has length 4.
    auto record = [&](uint16_t function, std::initializer_list<uint16_t> words) {
        append_le32(records, static_cast<uint32_t>(3 + words.size()));
        append_le16(records, function);
        for (uint16_t w : words) append_le16(records, w);
    };
    // A COLORREF has red in its low byte, so red and blue change places: 0xFF8000 becomes
    // 0x0080FF.
    const uint32_t ref = ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
    record(0x020B, {0, 0});                                                                    // SetWindowOrg
    // Metafile parameters stand in the reverse order of the GDI call, so height comes before
    // width, here and in PatBlt.
    record(0x020C, {static_cast<uint16_t>(height), static_cast<uint16_t>(width)});           // SetWindowExt
    record(0x02FC, {0, static_cast<uint16_t>(ref), static_cast<uint16_t>(ref >> 16), 0});   // CreateBrushIndirect
    // The brush is the first object this metafile creates, so its index is 0, here and in
    // DeleteObject.
    record(0x012D, {0});                                                                       // SelectObject
    record(0x061D, {0x0021, 0x00F0, static_cast<uint16_t>(height), static_cast<uint16_t>(width), 0, 0});  // PatBlt
    record(0x01F0, {0});                                                                       // DeleteObject
    record(0x0000, {});
    std::vector<uint8_t> metafile;
    append_le16(metafile, 1);
    append_le16(metafile, 9);
    append_le16(metafile, 0x0300);
    // The length in words with this header's 18 bytes: the records above make 37 words, so the
    // value is 46.
    append_le32(metafile, static_cast<uint32_t>((18 + records.size()) / 2));
    append_le16(metafile, 1);
    append_le32(metafile, 7);
    append_le16(metafile, 0);
    metafile.insert(metafile.end(), records.begin(), records.end());

    // HIMETRIC has 2540 units to the inch; at 96 pixels an inch, rounded to the nearest, 100
    // pixels give 2646.
    auto himetric = [](int pixels) { return static_cast<uint32_t>((pixels * 2540 + 48) / 96); };
    std::vector<uint8_t> p;
    append_le32(p, 0xFFFFFFFF);
    append_le32(p, 3);           // CF_METAFILEPICT
    append_le32(p, 4);           // no target device
    append_le32(p, 1);           // the content
    append_le32(p, 0xFFFFFFFF);  // every index
    append_le32(p, 0);
    append_le32(p, 0);
    append_le32(p, himetric(width));
    append_le32(p, himetric(height));
    append_le32(p, static_cast<uint32_t>(metafile.size()));
    p.insert(p.end(), metafile.begin(), metafile.end());
    return p;
}

// Empty data still leaves a stream of that name. The child is closed before compound_file closes
// the root.
void add_stream(GsfOutfile* root, const std::string& name, const std::vector<uint8_t>& data) {
    GsfOutput* child = gsf_outfile_new_child(root, name.c_str(), FALSE);
    if (!data.empty()) gsf_output_write(child, data.size(), data.data());
    gsf_output_close(child);
    g_object_unref(child);
}

std::vector<uint8_t> compound_file(const std::vector<uint8_t>& class_id, const json& streams,
                                   const std::vector<uint8_t>& presentation, const std::string& where) {
    gsf_init();
    GsfOutput* memory = gsf_output_memory_new();
    GsfOutfile* root = gsf_outfile_msole_new(memory);
    gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(root), class_id.data());
    if (!streams.is_object()) describe_fail(where, "an object of stream name and bytes is expected");
    for (auto it = streams.begin(); it != streams.end(); ++it) {
        // A directory entry of a compound file has room for 31 characters and a terminator.
        if (it.key().empty() || it.key().size() > 31) describe_fail(where, "a stream name has 1 to 31 characters");
        add_stream(root, it.key(), describe_bytes(it.value(), where + "." + it.key()));
    }
    // The escape ends at the O, which is no hex digit, so the name starts with the single byte 2.
    if (!presentation.empty()) add_stream(root, "\x02OlePres000", presentation);
    // Closing the root completes the compound file in the memory output, so the bytes are read
    // after it. The vector copies them before the memory output is released.
    gsf_output_close(GSF_OUTPUT(root));
    g_object_unref(root);
    const guint8* bytes = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(memory));
    std::vector<uint8_t> file(bytes, bytes + gsf_output_size(memory));
    g_object_unref(memory);
    return file;
}

// A 24-bit bitmap of the rect's size in one colour (0x00RRGGBB).
std::vector<uint8_t> picture_of(uint32_t colour, int width, int height) {
    // Bitmap rows are padded to 4 bytes: a width of 5 takes 15 bytes, so row is 16 and one zero
    // byte ends each row.
    const uint32_t row = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
    std::vector<uint8_t> p;
    append_le32(p, 40);
    append_le32(p, static_cast<uint32_t>(width));
    append_le32(p, static_cast<uint32_t>(height));
    append_le16(p, 1);
    append_le16(p, 24);
    append_le32(p, 0);
    append_le32(p, row * static_cast<uint32_t>(height));
    for (int i = 0; i < 4; ++i) append_le32(p, 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            p.push_back(static_cast<uint8_t>(colour));
            p.push_back(static_cast<uint8_t>(colour >> 8));
            p.push_back(static_cast<uint8_t>(colour >> 16));
        }
        p.resize(p.size() + row - static_cast<uint32_t>(width) * 3, 0);
    }
    return p;
}

// The "\1Ole" stream of a link to the whole of a file, in the published layout: a file
// moniker of the path, the update option, the source's class.
std::vector<uint8_t> link_stream_of(const std::string& source, uint32_t option, const std::vector<uint8_t>& class_id) {
    std::vector<uint8_t> moniker = {0x03, 0x03, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
    append_le16(moniker, 0);
    append_le32(moniker, static_cast<uint32_t>(source.size() + 1));
    moniker.insert(moniker.end(), source.begin(), source.end());
    moniker.push_back(0);
    append_le16(moniker, 0xFFFF);
    append_le16(moniker, 0xDEAD);
    moniker.resize(moniker.size() + 24, 0);
    std::vector<uint8_t> out;
    // The last number is the moniker's length with its class id: a path of 5 characters gives 16 +
    // 2 + 4 + 6 + 2 + 2 + 24 = 56.
    for (uint32_t v : {0x02000001u, 1u, option, 0u, 0u, 0u, static_cast<uint32_t>(moniker.size())}) append_le32(out, v);
    out.insert(out.end(), moniker.begin(), moniker.end());
    append_le32(out, 0xFFFFFFFF);
    out.insert(out.end(), class_id.begin(), class_id.end());
    out.resize(out.size() + 8 + 24, 0);
    return out;
}

int16_t trigger_of(const json& v, const std::string& where) {
    if (v.is_string()) {
        const std::string s = v.get<std::string>();
        if (s == "none") return 0;
        if (s == "click") return 1;
        if (s == "double_click") return 2;
        describe_fail(where, "\"none\", \"click\" or \"double_click\" is expected");
    }
    return static_cast<int16_t>(describe_number(v, where, 0, 2));
}

} // namespace

void describe_ole_element(const json& v, const std::string& where, PigWriter* w) {
    if (!v.is_object()) describe_fail(where, "an object with rect and class is expected");
    describe_keys(v, where,
                  {"rect", "class", "streams", "trigger", "trigger_verb", "update", "iconic", "picture", "presentation",
                   "link"});
    if (!v.contains("rect") || !v["rect"].is_array() || v["rect"].size() != 4)
        describe_fail(where + ".rect", "[left, top, right, bottom] is expected");
    int16_t r[4];
    for (int i = 0; i < 4; ++i)
        r[i] = static_cast<int16_t>(describe_number(v["rect"][i], where + ".rect", -32768, 32767));
    // The pictures take their width and height from these differences, so both must be at least 1.
    if (r[2] <= r[0] || r[3] <= r[1]) describe_fail(where + ".rect", "the rect is empty");
    if (!v.contains("class")) describe_fail(where, "an OLE object names its class id");
    std::vector<uint8_t> presentation;
    if (v.contains("presentation"))
        presentation = presentation_of(describe_color(v["presentation"], where + ".presentation"), r[2] - r[0], r[3] - r[1]);
    const std::vector<uint8_t> class_id = class_id_of(v["class"], where + ".class");
    // A copy, so that adding the link stream leaves the description as it was.
    json streams = v.value("streams", json::object());
    if (v.contains("link")) {
        if (!v["link"].is_string() || v["link"].get<std::string>().empty())
            describe_fail(where + ".link", "the source file's path is expected");
        const uint32_t option = v.contains("update") ? static_cast<uint32_t>(describe_number(v["update"], where + ".update", 1, 3)) : 1;
        const std::vector<uint8_t> link = link_stream_of(v["link"].get<std::string>(), option, class_id);
        // This replaces a stream of the same name given in `streams`. The bytes go in as an array
        // of numbers, a form describe_bytes reads in compound_file.
        streams["\x01Ole"] = json(std::vector<int>(link.begin(), link.end()));
    }
    const std::vector<uint8_t> storage = compound_file(class_id, streams, presentation, where + ".streams");
    std::vector<uint8_t> picture;
    if (v.contains("picture")) picture = picture_of(describe_color(v["picture"], where + ".picture"), r[2] - r[0], r[3] - r[1]);

    std::vector<uint8_t> block;
    append_le32(block, static_cast<uint32_t>(kHead + storage.size() + picture.size()));
    append_le16(block, 0);
    append_le32(block, 0);
    for (int16_t c : r) append_le16(block, static_cast<uint16_t>(c));
    append_le16(block, static_cast<uint16_t>(v.contains("trigger") ? trigger_of(v["trigger"], where + ".trigger") : 0));
    // Without a verb the value is -1, stored as 0xFFFF.
    const int32_t verb = v.contains("trigger_verb")
                             ? static_cast<int32_t>(describe_number(v["trigger_verb"], where + ".trigger_verb", -1, 0x7FFF))
                             : -1;
    append_le16(block, static_cast<uint16_t>(verb));
    append_le16(block, static_cast<uint16_t>(v.contains("update") ? describe_number(v["update"], where + ".update", 1, 3) : 1));
    append_le16(block, v.contains("iconic") && describe_bool(v["iconic"], where + ".iconic") ? 1 : 0);
    // The picture starts where the storage ends. Without a picture the offset is still written,
    // with size 0 after it.
    append_le32(block, static_cast<uint32_t>(kHead + storage.size()));
    append_le32(block, static_cast<uint32_t>(picture.size()));
    append_le32(block, kHead);
    append_le32(block, static_cast<uint32_t>(storage.size()));
    block.insert(block.end(), storage.begin(), storage.end());
    block.insert(block.end(), picture.begin(), picture.end());
    pig_ole(w, PigRect{r[0], r[1], r[2], r[3]}, block);
}

} // namespace builder
