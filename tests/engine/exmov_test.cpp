// Movie icons in-process: colour tables converted when frames first need them, the media
// functions, and movie data that does not hold together.
#include "exec_fixture.h"

#include "base/bytes.h"
#include "engine/exmov.h"
#include "engine/exobj.h"
#include "engine/exdisp.h"
#include "media/fm.h"
#include "media/mvo.h"
#include "present/dob.h"
#include "present/scr.h"

#include <gtest/gtest.h>

using namespace engine_test;

namespace {

// Builds the JSON list of `count` frames, each 8 by 6 pixels with a white 2 by 2 square in its top
// left corner. The red part of the fill is 20 * k + 10, so frame 0 has 10 and frame 1 has 30,
// which lets a pixel tell which frame was drawn. Green and blue stay at 0x80 and 0x60.
std::string frames(int count) {
    std::string out = "[";
    for (int k = 0; k < count; ++k) {
        char colour[16];
        // The mask keeps the red part to two hex digits, since a longer number would spoil the
        // colour: k = 13 gives 270, which becomes 14.
        std::snprintf(colour, sizeof colour, "#%02X8060", static_cast<unsigned>((20 * k + 10) & 0xFF));
        out += std::string(k ? ", " : "") + R"({"size": [8, 6], "fill": ")" + colour + R"(", "rects": [[0, 0, 2, 2, "#FFFFFF"]]})";
    }
    return out + "]";
}

// Wraps the frames in a piece with one movie icon, "Clip", the title by which the tests find it.
// `options` goes inside the braces of the options object. `more` follows the frame list inside the
// movie object, so it has to begin with a comma when it is not empty.
std::string clip(const std::string& options, int count = 10, const std::string& more = "") {
    return R"({"root": {"type": "map", "children": [{"type": "movie", "title": "Clip", "options": {)" + options +
           R"(}, "movie": {"frames": )" + frames(count) + more + "}}]}}";
}

// Counts the calls of the error report. It is shared by the whole test program, so SetUp clears it
// and the damage test clears it again for each case.
int reports = 0;
void count_report(NodeId, int) { ++reports; }

// Frees every object (and the movies they hold) and the presentation list.
void free_objects() {
    // The destroy message has to go out while the records are still in the list, because the
    // objects' classes get it through them. Only then is the list itself freed.
    DisplayMessage block{};
    dob_broadcast(dob_presentation_list(), 0, DOB_MSG_DESTROY, &block);
    dml_free(dob_presentation_list());
}

// Gives each test a real visible window and the engine's display and movie modules. The window is
// 300 by 200, the same area that the damage test invalidates to force a redraw.
class Exmov : public ExecTest {
  protected:
    void SetUp() override {
        ExecTest::SetUp();
        window = win::CreateWindowExA(0, "STATIC", "", win::WS_POPUP | win::WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr,
                                      nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        scr_attach_window(window);
        EXPECT_TRUE(exobj_init());
        EXPECT_TRUE(exdisp_init());
        EXPECT_TRUE(exmov_init());
        mvo_set_error_report(count_report);
        reports = 0;
    }
    void TearDown() override {
        // The objects go first, so that the refresh that follows has none of them left to draw.
        // The window is detached from the screen module before it is destroyed, so the module does
        // not keep a dead handle.
        free_objects();
        scr_refresh();
        scr_detach_window();
        win::DestroyWindow(window);
        ExecTest::TearDown();
    }
    // Opens the piece after `patch` has changed the description's records.
    template <class F> void open_patched(const std::string& json, F patch) {
        // Parses the description, lets `patch` change the raw records of the first child, builds
        // the file in memory and opens it as the running world. A failed ASSERT here leaves only
        // this helper and not the calling test, so the tests check the answer of the show
        // afterwards.
        builder::PieceDescription d;
        std::string error;
        std::vector<uint8_t> file;
        ASSERT_TRUE(builder::parse_description(json, &d, &error)) << error;
        patch(d.root->children[0]->chunk_records);
        ASSERT_TRUE(builder::build_world_file(d, &file, &error)) << error;
        images.push_back(std::move(file));
        ASSERT_EQ(rm_open_memory(&images.back(), 1, 2, ver_header_callback, VER_MAGIC_PIECE, 0), 0);
        ASSERT_EQ(nd_world_open(1), 0);
        nd_set_running_world(1);
        ASSERT_EQ(ex_begin_modules(nullptr), 0);
    }
    // Finds the display object of "Clip" and copies its fields out, so the object can be unlocked
    // before the movie is looked up from the copied state. The answer is null when the movie has
    // no object.
    FrameMovie* movie() {
        uint8_t* o = exobj_find(by_title("Clip"), EXOBJ_KIND_DISPLAY);
        if (!o) return nullptr;
        MovieFields f;
        mvo_read(o, &f);
        exobj_unlock();
        return mvo_frame_movie(f.state);
    }
    win::HWND window = nullptr;
};

TEST_F(Exmov, ColourTablesBeyondTheFifthAreConvertedWhenAFrameFirstUsesThem) {
    // Eight copies of the one colour table; frame 3 uses table 7.
    open_patched(clip(R"("draw_mode": "copy", "start": 1, "end": 1)"), [](std::vector<std::vector<uint8_t>>& records) {
        // Record 0 holds the movie. The patch uses these header fields: the number of colour
        // tables at 4, the size of one table at 6, the offset of the frame records at 8 and the
        // offset of the tables at 20.
        std::vector<uint8_t>& d = records[0];
        const uint16_t size = get_le16(d.data() + 6);
        const uint32_t tables_at = get_le32(d.data() + 20), frames_at = get_le32(d.data() + 8);
        // The table is copied out first, because a vector cannot insert a range of its own
        // elements into itself.
        const std::vector<uint8_t> table(d.begin() + tables_at, d.begin() + tables_at + size);
        // Each copy goes in behind the ones before it. With tables at 100 and 8 bytes each, the
        // seven copies would start at 108, 116 and so on up to 156.
        for (int k = 1; k < 8; ++k) d.insert(d.begin() + tables_at + size * k, table.begin(), table.end());
        put_le16(d.data() + 4, 8);
        // The seven inserted tables push the frame records back by 7 * size, so the header's
        // offset has to follow before a frame record is patched through it.
        const uint32_t moved = frames_at + 7u * size;
        put_le32(d.data() + 8, moved);
        // The field at 10 of a frame record is the number of its colour table. Frame 3 alone is
        // changed, so the tables 5 and 6 stay without a user.
        put_le16(d.data() + moved + 3 * FM_FRAME_RECORD_SIZE + 10, 7);
    });
    ASSERT_EQ(exmov_show_movie(by_title("Clip")), EXMOV_ALREADY_DONE);
    FrameMovie* m = movie();
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->tables, 8);
    // The cache holds one entry for each table, a bitmap info header followed by the colours. An
    // entry whose first word is still 0 has not been converted.
    const size_t entry = FM_INFO_SIZE + m->table_bytes;
    // Showing the movie converts tables 0 to 4 at once. Tables 5 to 7 have to wait for a frame
    // that uses them.
    for (int n = 0; n < 8; ++n) EXPECT_EQ(get_le16(m->color_cache.data() + entry * n) != 0, n < 5) << "table " << n;
    win::HDC dc = win::CreateCompatibleDC(nullptr);
    ASSERT_EQ(fm_render_frame(m, 2, dc), 1);
    EXPECT_EQ(get_le16(m->color_cache.data() + entry * 7), 0) << "frames 0 to 2 use table 0";
    ASSERT_EQ(fm_render_frame(m, 3, dc), 1);
    EXPECT_NE(get_le16(m->color_cache.data() + entry * 7), 0);
    win::DeleteDC(dc);
}

// Masks are monochrome bitmaps where the system keeps colours apart in them, else bitmaps
// of the screen's format: both leave out the same pixels.
TEST_F(Exmov, BothKindsOfMaskLeaveOutTheSamePixels) {
    // Both draw modes end up with a mask: the first has a mask colour given in the movie data
    // through `more`, the second has none there.
    struct Case {
        const char* options;
        const char* more;
    } cases[] = {
        {R"("draw_mode": "mask_bits", "start": 1, "end": 1)", R"(, "mask": "#FFFFFF")"},
        {R"("draw_mode": "mask", "start": 1, "end": 1)", ""},
    };
    for (const Case& c : cases) {
        for (bool mono : {true, false}) {
            SCOPED_TRACE(std::string(c.options) + (mono ? " monochrome" : " screen"));
            // The kind of mask is chosen before the movie is opened and shown, since the mask
            // already exists when the show returns.
            fm_set_mono_masks(mono);
            open(clip(c.options, 1, c.more));
            ASSERT_EQ(exmov_show_movie(by_title("Clip")), EXMOV_ALREADY_DONE);
            FrameMovie* m = movie();
            ASSERT_NE(m, nullptr);
            ASSERT_NE(m->mask, nullptr);
            win::HDC screen = win::GetDC(nullptr);
            win::HDC dc = win::CreateCompatibleDC(screen);
            // The bitmap is made from the screen's context, because a new memory context holds a
            // monochrome bitmap and one made from it would lose the colours.
            win::HBITMAP target = win::CreateCompatibleBitmap(screen, 20, 20);
            win::SelectObject(dc, target);
            win::HBRUSH grey = win::CreateSolidBrush(win::RGB(0x80, 0x80, 0x80));
            const win::RECT all{0, 0, 20, 20};
            win::FillRect(dc, &all, grey);
            // The place is 8 by 6, the size of the movie, so nothing is scaled. The white square
            // covers x and y 4 to 5, and the pixel (8, 8) is the movie's own (4, 4), which lies in
            // the fill.
            const win::RECT place{4, 4, 12, 10};
            ASSERT_EQ(fm_draw_frame(m, 0, dc, &place, 0, 1), 1);
            EXPECT_EQ(win::GetPixel(dc, 4, 4), win::RGB(0x80, 0x80, 0x80)) << "the white corner is left out";
            EXPECT_EQ(win::GetPixel(dc, 8, 8), win::RGB(10, 0x80, 0x60)) << "the frame's colour";
            EXPECT_EQ(win::GetPixel(dc, 2, 2), win::RGB(0x80, 0x80, 0x80)) << "outside the movie";
            win::DeleteObject(grey);
            // The context goes before the bitmap, because a bitmap cannot be deleted while it is
            // selected into a context.
            win::DeleteDC(dc);
            win::DeleteObject(target);
            win::ReleaseDC(nullptr, screen);
            free_objects();
            close();
        }
    }
    // The setting belongs to the whole process and outlives this test, so it is left at false.
    fm_set_mono_masks(false);
}

TEST_F(Exmov, TheMediaFunctionsPlayPauseSeekAndTell) {
    open(clip(R"("draw_mode": "copy", "rate": 10, "concurrency": "perpetual")"));
    const NodeId icon = by_title("Clip");
    EXPECT_EQ(exmov_get_position(icon), 1) << "without an object";
    EXPECT_EQ(exmov_playing(icon), 0);
    EXPECT_EQ(exmov_get_length(icon), 10);
    ASSERT_EQ(exmov_show_movie(icon), EXMOV_STARTED);
    EXPECT_EQ(exmov_playing(icon), 1);
    // Icon 0 asks for no particular movie: the answer is 1 while this one plays.
    EXPECT_EQ(exmov_playing(0), 1);
    EXPECT_EQ(exmov_get_position(icon), 1) << "the first frame";
    EXPECT_EQ(exmov_seek(icon, 6), 1);
    EXPECT_EQ(exmov_get_position(icon), 6);
    EXPECT_EQ(exmov_seek(icon, 0), 0) << "frames count from 1";
    EXPECT_EQ(exmov_seek(icon, 11), 0) << "beyond the movie";
    EXPECT_EQ(exmov_get_position(icon), 6) << "a refused seek changes nothing";
    EXPECT_EQ(exmov_pause(icon, 1), 1);
    EXPECT_EQ(exmov_pause(icon, 0), 1);
    EXPECT_EQ(exmov_play(icon), 1);
    // Play does not go on from frame 6, where the seek had left the movie.
    EXPECT_EQ(exmov_get_position(icon), 1) << "play starts at the start frame";
}

TEST_F(Exmov, AStartEqualToTheEndShowsOneFrameAndIsDone) {
    open(clip(R"("draw_mode": "copy", "rate": 10, "start": 4, "end": 4)"));
    const NodeId icon = by_title("Clip");
    EXPECT_EQ(exmov_show_movie(icon), EXMOV_ALREADY_DONE);
    EXPECT_EQ(exmov_get_position(icon), 4);
    EXPECT_EQ(exmov_playing(0), 0);
}

TEST_F(Exmov, AnExternalMovieWithoutItsFileIsNotShown) {
    // Item 33: an external movie of 5 frames, whose file reference (item 54) is missing.
    open(R"({"root": {"type": "map", "children": [{"type": "movie", "title": "Clip",
        "group": [{"tag": 33, "hex": "00 20 05 00 00 00 0A 00 40 00 30 00 00 00"}]}]}})");
    const NodeId icon = by_title("Clip");
    EXPECT_EQ(exmov_show_movie(icon), EXMOV_MISSING_FILE);
    // A refused show leaves no object behind, which is why the icon does not count as playing
    // below.
    EXPECT_EQ(exobj_exists(icon, EXOBJ_KIND_DISPLAY), 0);
    // The length needs neither the object nor the file, as it comes from the icon's own item.
    EXPECT_EQ(exmov_get_length(icon), 5) << "the external movie's frame count";
    EXPECT_EQ(exmov_playing(icon), 0);
}

TEST_F(Exmov, APendingLayerTakesEffectOnTheNextShowOnly) {
    open(clip(R"("draw_mode": "copy", "rate": 10, "layer": 3)"));
    const NodeId icon = by_title("Clip");
    auto layer = [&] {
        // The layer is read while the object is locked. The answer -1 stands for no object, a
        // value that none of the checks below expects.
        uint8_t* o = exobj_find(icon, EXOBJ_KIND_DISPLAY);
        const int32_t l = o ? exobj_layer(o) : -1;
        exobj_unlock();
        return l;
    };
    // Set for another icon, it does not touch this one, and goes with that show.
    exmov_set_pending_layer(by_title("Clip") + 1, 9);
    exmov_set_pending_layer(icon, 7);
    ASSERT_EQ(exmov_show_movie(icon), EXMOV_STARTED);
    EXPECT_EQ(layer(), 7);
    // The object has to go before the next show, so that a new one is made and takes its layer
    // afresh. The pending 7 was used up by the first show.
    exobj_erase(icon, EXOBJ_KIND_DISPLAY);
    ASSERT_EQ(exmov_show_movie(icon), EXMOV_STARTED);
    EXPECT_EQ(layer(), 3) << "the icon's own layer";
    // A movie lies above the background: a pending layer below 1 is raised to 1.
    exobj_erase(icon, EXOBJ_KIND_DISPLAY);
    exmov_set_pending_layer(icon, -4);
    ASSERT_EQ(exmov_show_movie(icon), EXMOV_STARTED);
    EXPECT_EQ(layer(), 1);
}

int services = 0;
void count_service() { ++services; }

// Frame 0 is rendered before the counter is cleared, so the count covers frame 1 alone. Copying
// sets the bits of the image only and calls the routine once; masking also sets the bits of the
// mask and calls it twice.
TEST_F(Exmov, ComposingAFrameLetsTheSoundOutputRefillAfterEachSetOfBits) {
    struct Case {
        const char* options;
        int sets;  // per frame: the image, and the mask before it
    } cases[] = {{R"("draw_mode": "copy", "start": 1, "end": 1)", 1}, {R"("draw_mode": "mask", "start": 1, "end": 1)", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        open(clip(c.options));
        ASSERT_EQ(exmov_show_movie(by_title("Clip")), EXMOV_ALREADY_DONE);
        FrameMovie* m = movie();
        ASSERT_NE(m, nullptr);
        win::HDC dc = win::CreateCompatibleDC(nullptr);
        ASSERT_EQ(fm_render_frame(m, 0, dc), 1);
        services = 0;
        dob_set_service_routine(count_service);
        // Frame 1 follows the frame last rendered: it alone is composed.
        EXPECT_EQ(fm_render_frame(m, 1, dc), 1);
        // The routine is taken out before anything else runs, so that later drawing cannot call
        // it.
        dob_set_service_routine(nullptr);
        EXPECT_EQ(services, c.sets);
        win::DeleteDC(dc);
        free_objects();
        close();
    }
}

// Movie data that does not hold together: the movie either does not open (the show
// answers 5) or a frame fails to render, which is reported once however often it is drawn.
TEST_F(Exmov, DamagedMovieDataNeverFaultsAndIsReportedOnce) {
    using Records = std::vector<std::vector<uint8_t>>;
    // The first six cases change the header or the template or cut the record, and the movie must
    // not open. The other five change the record of frame 0, which is looked at only when the
    // frame is rendered. There the table number is at 10, the chunk entry at 12, the offset of the
    // bits at 14 and their size at 18.
    struct Case {
        const char* what;
        void (*patch)(Records&);
        bool opens;
    } cases[] = {
        {"frame records beyond the data", [](Records& r) { put_le32(r[0].data() + 8, 0x7FFFFFF0); }, false},
        {"a template beyond the data", [](Records& r) { put_le32(r[0].data() + 16, static_cast<uint32_t>(r[0].size())); }, false},
        {"colour tables beyond the data", [](Records& r) { put_le16(r[0].data() + 4, 4000); }, false},
        {"an odd table size", [](Records& r) { put_le16(r[0].data() + 6, 7); }, false},
        {"a template of no width", [](Records& r) { put_le32(r[0].data() + 34 + 4, 0); }, false},
        {"the data cut short", [](Records& r) { r[0].resize(20); }, false},
        {"a colour table that is not there",
         [](Records& r) { put_le16(r[0].data() + get_le32(r[0].data() + 8) + 10, 3); }, true},
        {"a chunk entry that is not there",
         [](Records& r) { put_le16(r[0].data() + get_le32(r[0].data() + 8) + 12, 99); }, true},
        {"bits beyond their record",
         [](Records& r) { put_le32(r[0].data() + get_le32(r[0].data() + 8) + 14, 1u << 30); }, true},
        {"bits of a negative size",
         [](Records& r) { put_le32(r[0].data() + get_le32(r[0].data() + 8) + 18, 0xFFFFFFF0u); }, true},
        {"uncompressed bits too short for the frame", [](Records& r) {
             // The frame becomes a key frame with only 4 bytes of bits. Its 48 pixels would take 6
             // bytes even at one bit each.
             uint8_t* f = r[0].data() + get_le32(r[0].data() + 8);
             put_le16(f, FM_KEY_FRAME);
             put_le32(f + 18, 4);
         }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        open_patched(clip(R"("draw_mode": "copy", "rate": 10)"), c.patch);
        reports = 0;
        const int answer = exmov_show_movie(by_title("Clip"));
        EXPECT_EQ(answer == EXMOV_NO_MEMORY, !c.opens);
        // Each round makes the whole window invalid and refreshes it, so the damaged frame is
        // drawn again. Three rounds must still give one report.
        for (int i = 0; i < 3 && c.opens; ++i) {
            win::RECT all{0, 0, 300, 200};
            scr_invalidate_rect(&all, SCR_LAYER_BACKGROUND);
            scr_refresh();
        }
        EXPECT_EQ(reports, c.opens ? 1 : 0);
        free_objects();
        close();
    }
}

} // namespace
