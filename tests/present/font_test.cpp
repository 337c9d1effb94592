// Fonts: the stock fonts and their cache, descriptors resolved on the display, creating
// the fonts of styles, and the conversions between points and pixels.
#include "present/font.h"

#include "base/bytes.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace win;

namespace {

// Tests start without a font cache and call font_init themselves if they need one. TearDown drops
// the cache and puts back the default device, so neither reaches the next test.
class FontTest : public ::testing::Test {
protected:
    void TearDown() override {
        font_term();
        font_set_info_device(nullptr);
    }
    // A descriptor of a face at a size, resolved.
    static FontDescriptor described(const char* face, int32_t points) {
        // Zeroed first, so a face cut at 31 characters still ends with a terminator.
        FontDescriptor d{};
        std::strncpy(d.face_name, face, LF_FACESIZE - 1);
        // Setting the size also resolves the descriptor on the display.
        font_set_size(&d, points);
        return d;
    }
    static TEXTMETRICA metrics_of(HFONT font) {
        // An information context is enough to measure text, as nothing is drawn.
        HDC ic = CreateICA("DISPLAY", nullptr, nullptr, nullptr);
        HGDIOBJ old = SelectObject(ic, font);
        TEXTMETRICA tm{};
        GetTextMetricsA(ic, &tm);
        // The font has to leave the context before the caller may delete it.
        SelectObject(ic, old);
        DeleteDC(ic);
        return tm;
    }
};

// Pixels are points * 96 / 72, rounded to the nearest: 10 points give 13.33, so 13, and 11 give
// 14.67, so 15. Back again, 13 pixels give 9.75, so 10 points.
TEST_F(FontTest, PointsAndPixelsConvert) {
    const struct {
        int32_t points, pixels;
    } table[] = {{12, 16}, {9, 12}, {10, 13}, {11, 15}, {24, 32}, {0, 0}};
    for (const auto& row : table) {
        EXPECT_EQ(font_points_to_pixels(row.points), row.pixels) << row.points;
        EXPECT_EQ(font_pixels_to_points(row.pixels), row.points) << row.pixels;
    }
}

TEST_F(FontTest, SettingTheSizeGivesTheCharacterHeight) {
    const struct {
        int32_t points;
        // A negative height is that of the characters, without internal leading. 12 points give
        // -16, while a size that is already negative is taken as the height itself. 20000 points
        // would be 26667 pixels but come out as -16384, which is 0xC000 in 16 bits.
        int16_t height;
    } table[] = {{12, -16}, {9, -12}, {0, 0}, {-7, -7}, {20000, static_cast<int16_t>(0xC000)}};
    for (const auto& row : table) {
        FontDescriptor d{};
        std::strcpy(d.face_name, "Arial");
        // Set to other values first, to show that a new size clears what was stored with the old
        // one.
        d.stored.point_size = 30;
        d.stored.word1 = 5;
        font_set_size(&d, row.points);
        EXPECT_EQ(d.height, row.height) << row.points;
        EXPECT_EQ(d.stored.point_size, 0);
        EXPECT_EQ(d.stored.word1, 0);
    }
    FontDescriptor d = described("Arial", 12);
    EXPECT_EQ(d.resolved, 1);
    EXPECT_EQ(font_point_size(&d), 12);
}

TEST_F(FontTest, BoldSystemIsHeavierThanOtherBoldFaces) {
    const struct {
        const char* face;
        int16_t bits;
        // Bold is 700, but 900 for the System face, whose name is matched regardless of case and
        // of a leading "@". Italic alone leaves the weight at 400.
        int32_t weight;
    } table[] = {{"System", FONT_BOLD, 900}, {"@system", FONT_BOLD, 900}, {"Arial", FONT_BOLD, 700},
                 {"System", 0, 400}, {"Arial", FONT_ITALIC, 400}};
    for (const auto& row : table) {
        FontDescriptor d{};
        std::strcpy(d.face_name, row.face);
        font_set_face_bits(&d, row.bits);
        EXPECT_EQ(font_weight(&d), row.weight) << row.face;
        StockFont f;
        font_create(&d, &f);
        LOGFONTA lf{};
        // Reads the weight back from the created font, so the descriptor and the font are both
        // checked.
        GetObjectA(f.font, sizeof lf, &lf);
        EXPECT_EQ(lf.lfWeight, row.weight) << row.face;
        font_release(&f);
    }
}

TEST_F(FontTest, AMissingFaceTakesTheDisplaysDefaultsAndStillDraws) {
    FontDescriptor d = described("Nowhere Sans", 12);
    EXPECT_EQ(d.flags & FONT_FACE_MISSING, FONT_FACE_MISSING);
    HDC ic = CreateICA("DISPLAY", nullptr, nullptr, nullptr);
    LOGFONTA def{};
    // A fresh context has its default font selected, and a missing face takes its pitch and
    // character set from that font.
    GetObjectA(GetCurrentObject(ic, OBJ_FONT), sizeof def, &def);
    DeleteDC(ic);
    EXPECT_EQ(d.pitch_family, def.lfPitchAndFamily);
    EXPECT_EQ(d.charset, def.lfCharSet);
    EXPECT_GT(d.probe_width, 0);
    StockFont f;
    font_create(&d, &f);
    EXPECT_EQ(f.owned, 1);
    EXPECT_GT(f.metrics.line_height, 0);
    font_release(&f);
    // Resolved again, a face that was missing marks the description as a substitute.
    font_resolve(&d);
    EXPECT_EQ(d.flags & FONT_WAS_SUBSTITUTE, FONT_WAS_SUBSTITUTE);
    // The counterpart: a face that exists gets neither flag and has its metrics measured.
    FontDescriptor arial = described("Arial", 12);
    EXPECT_EQ(arial.flags & (FONT_FACE_MISSING | FONT_WAS_SUBSTITUTE), 0);
    EXPECT_EQ(arial.flags & FONT_MEASURED_METRICS, FONT_MEASURED_METRICS);
    EXPECT_EQ(arial.truetype, 1);
    EXPECT_EQ(arial.outline, 1);
}

TEST_F(FontTest, AChangedProbeWidthIsFlagged) {
    FontDescriptor d = described("Arial", 12);
    const int16_t here = d.probe_width;
    const struct {
        int16_t stored;
        // Only a positive stored width that differs from the one measured here counts as a change;
        // 0 and negative widths raise no flag.
        bool changed;
    } table[] = {{0, false}, {here, false}, {static_cast<int16_t>(here + 3), true}, {-5, false}};
    for (const auto& row : table) {
        FontDescriptor e = d;
        // Cleared so that a flag seen below was set by this call.
        e.flags = 0;
        e.probe_width = row.stored;
        font_resolve(&e);
        EXPECT_EQ((e.flags & FONT_PROBE_CHANGED) != 0, row.changed) << row.stored;
    }
}

// A stored description starts with four 16-bit words: the form, the face bits, the flags and the
// point size. The metrics follow at byte 24 in form 1 and at byte 26 in form 2, and the face name
// is passed separately.
TEST_F(FontTest, AStoredDescriptionIsReadInBothForms) {
    const FontDescriptor arial = described("Arial", 14);
    for (int form : {1, 2}) {
        uint8_t stored[FONT_STORED_SIZE] = {};
        put_le16(stored, static_cast<uint16_t>(form));
        put_le16(stored + 2, FONT_ITALIC);
        put_le16(stored + 4, FONT_PREFER_STORED);
        put_le16(stored + 6, 14);
        uint8_t* m = stored + (form == 1 ? 24 : 26);
        // 14 points are 18.67 pixels, rounded to 19, and negative as a character height.
        put_le16(m, static_cast<uint16_t>(-19));
        // The width measured on this display, so FONT_PROBE_CHANGED is not among the flags
        // expected below.
        put_le16(m + 6, static_cast<uint16_t>(arial.probe_width));
        FontDescriptor d;
        EXPECT_EQ(font_from_stored(stored, "Arial", &d), 1);
        EXPECT_STREQ(d.face_name, "Arial");
        EXPECT_EQ(d.face, FONT_ITALIC);
        EXPECT_EQ(d.stored.point_size, 14);
        EXPECT_EQ(d.height, -19) << form;
        EXPECT_EQ(d.flags, FONT_PREFER_STORED | FONT_STORED_METRICS);
    }
}

TEST_F(FontTest, APositiveHeightBecomesACharacterHeight) {
    FontDescriptor d{};
    std::strcpy(d.face_name, "Arial");
    d.height = 20;
    ASSERT_EQ(font_resolve(&d), 1);
    // A positive height is that of the whole cell. Taking off the internal leading and turning the
    // sign gives the character height: with a leading of 4, 20 becomes 4 - 20 = -16.
    EXPECT_EQ(d.height, d.internal_leading - 20);
    EXPECT_LT(d.height, 0);
}

// The stock descriptions read by the test itself from the program's resources.
bool stock_description(int n, LOGFONTA* lf) {
    HRSRC res = FindResourceA(nullptr, MAKEINTRESOURCEA(n), MAKEINTRESOURCEA(FONT_RESOURCE_TYPE));
    if (!res) return false;
    const auto* b = static_cast<const uint8_t*>(LockResource(LoadResource(nullptr, res)));
    *lf = LOGFONTA{};
    // get_le16 gives an unsigned value; the cast brings back the sign of a negative height.
    lf->lfHeight = static_cast<int16_t>(get_le16(b));
    lf->lfWeight = static_cast<int16_t>(get_le16(b + 8));
    lf->lfOutPrecision = b[14];
    lf->lfClipPrecision = b[15];
    lf->lfQuality = b[16];
    lf->lfPitchAndFamily = b[17];
    std::strncpy(lf->lfFaceName, reinterpret_cast<const char*>(b + 18), LF_FACESIZE - 1);
    return true;
}

TEST_F(FontTest, StockFontsMeasureAsTheirDescriptions) {
    ASSERT_EQ(font_init(), 1);
    const struct {
        int n;
        const char* face;
        LONG height, weight;
    } table[] = {{1, "Helv", 13, 400}, {7, "Helv", 14, 700}, {8, "Helv", 14, 700},
                 {9, "Helv", 14, 400}, {10, "Helv", 14, 700}, {11, "", 12, 400}};
    for (const auto& row : table) {
        LOGFONTA lf;
        ASSERT_TRUE(stock_description(row.n, &lf)) << row.n;
        EXPECT_STREQ(lf.lfFaceName, row.face);
        EXPECT_EQ(lf.lfHeight, row.height);
        EXPECT_EQ(lf.lfWeight, row.weight);
        // Made by the test directly from the resource, so its metrics do not depend on the font
        // code they are compared with.
        HFONT same = CreateFontIndirectA(&lf);
        const TEXTMETRICA tm = metrics_of(same);
        DeleteObject(same);
        StockFont s;
        font_stock_get(row.n, &s);
        // The cache owns the font, so the caller does not release it.
        EXPECT_EQ(s.owned, 0);
        EXPECT_EQ(s.metrics.ascent, tm.tmAscent) << row.n;
        EXPECT_EQ(s.metrics.descent, tm.tmDescent) << row.n;
        EXPECT_EQ(s.metrics.max_width, tm.tmMaxCharWidth) << row.n;
        EXPECT_EQ(s.metrics.leading, tm.tmExternalLeading) << row.n;
        EXPECT_EQ(s.metrics.line_height, tm.tmHeight + tm.tmExternalLeading) << row.n;
        // The stock height leaves out the external leading, which line_height above includes.
        EXPECT_EQ(font_stock_height(row.n), tm.tmAscent + tm.tmDescent);
        EXPECT_EQ(font_stock_handle(row.n), s.font) << "cached";
    }
    const HFONT system = reinterpret_cast<HFONT>(GetStockObject(SYSTEM_FONT));
    // These numbers, with 0, 15 and -1 among them, get the system font and not null.
    for (int n : {2, 3, 4, 5, 6, 12, 13, 0, 15, -1}) EXPECT_EQ(font_stock_handle(n), system) << n;
    EXPECT_GT(font_stock_text_width(nullptr, 1, "Quillora", 8), 0);
}

// font_init is not called here, so a stock font is made for the caller, who must release it.
// Number 3 is the system font, which belongs to Windows and is not owned even then.
TEST_F(FontTest, WithoutACacheTheCallerOwnsTheStockFont) {
    StockFont s;
    font_stock_get(7, &s);
    EXPECT_EQ(s.owned, 1);
    font_release(&s);
    EXPECT_EQ(s.font, nullptr);
    font_stock_get(3, &s);
    EXPECT_EQ(s.owned, 0);
}

TEST_F(FontTest, WithoutADisplayContextEveryStockFontHasTheFixedMetrics) {
    // Set before font_init, so that the cache is filled without a context to measure on.
    font_set_info_device("NO SUCH DEVICE");
    ASSERT_EQ(font_init(), 1);
    for (int n = 1; n <= FONT_STOCK_COUNT; ++n) {
        EXPECT_EQ(font_stock_ascent(n), 10) << n;
        EXPECT_EQ(font_stock_descent(n), 2) << n;
        // The fixed numbers are not a sum: 10 + 2 + 2 would be 14.
        EXPECT_EQ(font_stock_line_height(n), 13) << n;
        EXPECT_EQ(font_stock_max_width(n), 10) << n;
        EXPECT_EQ(font_stock_leading(n), 2) << n;
    }
    FontDescriptor d{};
    std::strcpy(d.face_name, "Arial");
    // Without a context the size cannot be resolved, and the descriptor says so.
    EXPECT_EQ(font_set_size(&d, 12), 0);
    EXPECT_EQ(d.resolved, 0);
}

TEST_F(FontTest, TheMenuFontFollowsTheSystemSettings) {
    ASSERT_EQ(font_init(), 1);
    NONCLIENTMETRICSA before{};
    // The system call checks this size to know the version of the structure.
    before.cbSize = sizeof before;
    ASSERT_TRUE(SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof before, &before, 0));
    LOGFONTA lf{};
    GetObjectA(font_stock_handle(FONT_STOCK_MENU), sizeof lf, &lf);
    EXPECT_STREQ(lf.lfFaceName, before.lfMenuFont.lfFaceName);

    // The first copy stays untouched, to be put back at the end.
    NONCLIENTMETRICSA changed = before;
    std::strcpy(changed.lfMenuFont.lfFaceName, "Times New Roman");
    changed.lfMenuFont.lfHeight = -20;
    ASSERT_TRUE(SystemParametersInfoA(SPI_SETNONCLIENTMETRICS, sizeof changed, &changed, 0));
    // The cache holds the old menu font until it is told of the change.
    font_settings_changed();
    GetObjectA(font_stock_handle(FONT_STOCK_MENU), sizeof lf, &lf);
    EXPECT_STREQ(lf.lfFaceName, "Times New Roman");
    // The cached metrics must be renewed together with the handle.
    EXPECT_EQ(font_stock_ascent(FONT_STOCK_MENU) + font_stock_descent(FONT_STOCK_MENU),
              metrics_of(font_stock_handle(FONT_STOCK_MENU)).tmHeight);
    // The setting belongs to the whole system, not to the fixture, so the test restores it. The
    // checks above are EXPECTs, so a failed one does not skip this.
    SystemParametersInfoA(SPI_SETNONCLIENTMETRICS, sizeof before, &before, 0);
}

TEST_F(FontTest, SelectingSetsBaselineAlignmentOnATransparentBackground) {
    HDC dc = CreateCompatibleDC(nullptr);
    // The opposite of what the selection sets, so the change can be seen.
    SetBkMode(dc, OPAQUE);
    const HGDIOBJ original = GetCurrentObject(dc, OBJ_FONT);
    StockFont previous = font_stock_select(dc, 1);
    EXPECT_EQ(previous.font, original);
    EXPECT_EQ(previous.owned, 0);
    EXPECT_EQ(GetTextAlign(dc) & TA_BASELINE, static_cast<UINT>(TA_BASELINE));
    // SetBkMode returns the mode it replaces, which here is the one the selection left.
    EXPECT_EQ(SetBkMode(dc, OPAQUE), TRANSPARENT);
    const FontMetrics m = font_metrics_from_dc(dc);
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    EXPECT_EQ(m.line_height, tm.tmHeight + tm.tmExternalLeading);
    EXPECT_EQ(font_text_width(dc, "", 0), 0);
    // The original font goes back before the context is deleted.
    SelectObject(dc, previous.font);
    DeleteDC(dc);
}

} // namespace
