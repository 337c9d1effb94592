// Text styles in faces that this system does not have: they draw in the face that stands
// in for the display's default font, never in whatever the host's font matching offers
// for the name; and a system with no usable font at all says so once.
#include "e2e_support.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace test_support;
using namespace e2e;

namespace {

constexpr int kRowHeight = 60;

// The same words in each face, one text a row below a marker at the stage's origin.
std::string faces_piece(const std::vector<std::string>& faces) {
    std::string styles, elements;
    for (size_t i = 0; i < faces.size(); ++i) {
        const std::string n = std::to_string(i + 3);
        styles += R"(, {"number": )" + n + R"(, "font": ")" + faces[i] + R"(", "size": 18})";
        const std::string top = std::to_string(20 + kRowHeight * static_cast<int>(i));
        elements += R"(, {"text": {"rect": [20, )" + top + R"(, 420, 0], "text": "Quick brown fox 0123",
            "runs": [{"at": 0, "style": )" + n + "}]}}";
    }
    return R"({"styles": {"default": 2, "list": [{"number": 1, "font": "Arial", "size": 12},
        {"number": 2, "font": "Arial", "size": 12})" + styles + R"(]},
        "root": {"type": "map", "title": "Faces", "children": [
        {"type": "display", "title": "Texts", "graphics": {"elements": [
            {"pen": false}, {"fill_color": "#804020"}, {"rect": [0, 0, 10, 10]})" + elements + R"(]}},
        {"type": "wait", "title": "Hold", "selectors": [{"selector": "0x02000640", "value": 1}]}]}})";
}

// The pixels of row `row` of the texts, from the stage's origin.
std::vector<uint32_t> text_row(const Image& shot, int x0, int y0, int row) {
    std::vector<uint32_t> out;
    for (int y = 20 + kRowHeight * row; y < 20 + kRowHeight * (row + 1) - 4; ++y)
        for (int x = 20; x < 420; ++x) out.push_back(shot.at(x0 + x, y0 + y));
    return out;
}

int dark_pixels(const std::vector<uint32_t>& pixels) {
    int n = 0;
    for (uint32_t p : pixels) n += p == 0x000000;
    return n;
}

TEST(MissingFace, AFaceNotInstalledDrawsInTheDefaultFontsStandIn) {
    const std::string dir = temp_dir("e2e-missing-face");
    // Arial stands for the default font's pitch and family; the others are not installed
    // here, and the host's matching would give dingbats, a script face and a serif.
    const std::vector<std::string> faces{"Arial", "Impact", "Comic Sans MS", "Georgia"};
    const std::string piece = make_piece(dir + "/intro.qpp", faces_piece(faces));
    const RunResult r = run_script(dir, "wait 300\nscreenshot " + dir + "/faces.png\nquit\n", {piece},
                                   {"QUILLORA_DRIVE_C=" + dir + "/drive_c"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    Image shot;
    ASSERT_TRUE(read_png(dir + "/faces.png", &shot));
    int x0 = -1, y0 = -1;
    ASSERT_TRUE(shot.find(kMarker, &x0, &y0));
    const std::vector<uint32_t> reference = text_row(shot, x0, y0, 0);
    ASSERT_GT(dark_pixels(reference), 200) << "the Arial text was not drawn";
    for (size_t i = 1; i < faces.size(); ++i)
        EXPECT_EQ(text_row(shot, x0, y0, static_cast<int>(i)), reference) << faces[i] << " does not draw as Arial does";
}

TEST(MissingFace, NoUsableFontIsSaidOnce) {
    const std::string dir = temp_dir("e2e-no-font");
    // A font configuration without a single font folder.
    write_file(dir + "/fonts.conf", "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                                    "<fontconfig><cachedir>" + dir + "/cache</cachedir></fontconfig>\n");
    const std::string piece = make_piece(dir + "/intro.qpp", faces_piece({"Arial", "Impact"}));
    const RunResult r = run_script(dir, "wait 300\nquit\n", {piece},
                                   {"QUILLORA_DRIVE_C=" + dir + "/drive_c", "FONTCONFIG_FILE=" + dir + "/fonts.conf"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    size_t lines = 0;
    for (size_t at = r.err.find("no usable font was found"); at != std::string::npos; at = r.err.find("no usable font was found", at + 1)) ++lines;
    EXPECT_EQ(lines, 1u) << r.err;
}

} // namespace
