// OLE display objects: the stored block, objects without OLE (static: the picture drawn,
// the bytes kept), and objects of the sample server (samples/ole/swatch_server.c):
// drawn by the server, verbs, in-place activation with the shared menu, the iconic view
// and saving; linked objects of the server and of a class without one, and the links.
#include "base/app.h"
#include "base/dml.h"
#include "base/fs.h"
#include "base/fsp.h"
#include "media/ole.h"
#include "media/ole_container.h"
#include "platform/kernel/drives.h"
#include "platform/ole/storage.h"
#include "platform/reg/registry.h"
#include "platform/win.h"
#include "platform/user/wm.h"
#include "present/dib.h"
#include "present/rlist.h"
#include "present/scr.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A 32-bit memory canvas cleared to white.
struct Canvas {
    // Members are initialised in the order they are declared, and the constructor's list selects
    // `bitmap` into `dc`; `dc` must therefore stay first and `old` last.
    win::HDC dc = win::CreateCompatibleDC(nullptr);
    win::HBITMAP bitmap;
    win::HGDIOBJ old;
    Canvas(int w, int h) : bitmap(win::CreateBitmap(w, h, 1, 32, nullptr)), old(win::SelectObject(dc, bitmap)) {
        // White is what the tests take for "nothing was drawn", so a colour that an object should
        // show must not be white.
        const win::RECT all{0, 0, w, h};
        win::FillRect(dc, &all, static_cast<win::HBRUSH>(win::GetStockObject(win::WHITE_BRUSH)));
    }
    ~Canvas() {
        // A bitmap cannot be deleted while it is selected into a device context, so the old one
        // goes back first.
        win::SelectObject(dc, old);
        win::DeleteObject(bitmap);
        win::DeleteDC(dc);
    }
};

// A 4 x 2 24-bit picture of one colour.
Bytes picture_of(uint8_t r, uint8_t g, uint8_t b) {
    // A 40-byte header and two rows of four pixels: 4 * 3 = 12 bytes a row, already a multiple of
    // four, so no row needs padding and the pixels take 24 bytes.
    Bytes p(40 + 24, 0);
    p[0] = 40;
    p[4] = 4;
    p[8] = 2;
    p[12] = 1;
    p[14] = 24;
    // Pixels are stored blue first, then green, then red.
    for (size_t i = 40; i + 2 < p.size(); i += 3) p[i] = b, p[i + 1] = g, p[i + 2] = r;
    return p;
}

// A cached presentation of the content: a packed bitmap (the published layout).
Bytes presentation_of(const Bytes& bitmap) {
    Bytes p;
    // Ten 32-bit values, low byte first, stand before the bitmap; the last is its size in bytes.
    // The extent of 1058 by 529 is in hundredths of a millimetre: at 96 dots per inch, 1058 * 96 /
    // 2540 is about 40 pixels and 529 gives 20, the size of the rectangles most tests use.
    for (uint32_t v : {0xFFFFFFFFu, 8u, 4u, 1u, 0xFFFFFFFFu, 0u, 0u, 1058u, 529u, static_cast<uint32_t>(bitmap.size())})
        for (int i = 0; i < 4; ++i) p.push_back(static_cast<uint8_t>(v >> (8 * i)));
    p.insert(p.end(), bitmap.begin(), bitmap.end());
    return p;
}

// The compound file of a swatch of the colour (or of another class), with a cached
// presentation when one is given.
Bytes swatch_file(win::COLORREF colour, bool swatch_class = true, const Bytes& presentation = {}) {
    // The two class ids differ only in the last byte of their first part, 0x50 and 0x5F. The first
    // has to match the key that register_swatch writes; no test registers the second.
    const win::CLSID swatch = {0x9B1E2C50, 0x5A3D, 0x4F61, {0x8E, 0x27, 0x1C, 0x0D, 0x6A, 0x4B, 0x3F, 0x02}};
    const win::CLSID other = {0x9B1E2C5F, 0x5A3D, 0x4F61, {0x8E, 0x27, 0x1C, 0x0D, 0x6A, 0x4B, 0x3F, 0x02}};
    win::StorageNode root;
    root.storage = true;
    root.clsid = swatch_class ? swatch : other;
    auto stream = std::make_unique<win::StorageNode>();
    stream->name = u"Swatch";
    // A COLORREF holds red in its low byte, so the stream reads red, green, blue, 0: RGB(0x20,
    // 0x40, 0xC0) is stored as 20 40 C0 00.
    stream->data = {static_cast<uint8_t>(colour), static_cast<uint8_t>(colour >> 8),
                    static_cast<uint8_t>(colour >> 16), 0};
    root.children.push_back(std::move(stream));
    if (!presentation.empty()) {
        auto cache = std::make_unique<win::StorageNode>();
        // The name begins with the character of code 2. The octal escape ends there because the
        // letter O is no octal digit.
        cache->name = u"\2OlePres000";
        cache->data = presentation;
        root.children.push_back(std::move(cache));
    }
    return win::storage_file_write(root);
}

// An empty `picture` gives a block without one. The trigger verb is always -1 and the update
// option 1, so tests that compare whole blocks start from known values.
Bytes block_of(const Bytes& storage, const Bytes& picture, win::RECT rect, int16_t trigger = 0) {
    OleBlockParts parts{};
    parts.rect = rect;
    parts.trigger_kind = trigger;
    parts.trigger_verb = -1;
    parts.update_option = 1;
    // The parts only point at the caller's bytes; ole_write_object_block puts them together in a
    // global memory block, which is copied out and freed here.
    parts.storage = storage.data();
    parts.storage_size = static_cast<uint32_t>(storage.size());
    parts.picture = picture.empty() ? nullptr : picture.data();
    parts.picture_size = static_cast<uint32_t>(picture.size());
    MemHandle h = ole_write_object_block(parts);
    EXPECT_NE(h, nullptr);
    const auto* p = static_cast<const uint8_t*>(win::GlobalLock(h));
    Bytes out(p, p + win::GlobalSize(h));
    win::GlobalUnlock(h);
    win::GlobalFree(h);
    return out;
}

// Takes over the handle: it is freed once its bytes are copied, so a caller passes a fresh result
// of ole_build_object_block and does not use it again.
Bytes bytes_of(MemHandle h) {
    const auto* p = static_cast<const uint8_t*>(win::GlobalLock(h));
    Bytes out(p, p + win::GlobalSize(h));
    win::GlobalUnlock(h);
    win::GlobalFree(h);
    return out;
}

// Each test gets its own drive C, window and display list. OLE itself is initialised here but not
// started, so a test that leaves out start_ole sees how objects behave without it. A test that
// wants the swatch's server calls register_swatch first, then start_ole, then create.
class OleObjectTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root = test_support::temp_dir("ole-media-c");
        // The variable is set before drives_reset, so that the drives are set up anew with the
        // temporary directory as C. TearDown keeps the same order: it unsets the variable and then
        // resets.
        setenv("QUILLORA_DRIVE_C", root.c_str(), 1);
        win::drives_reset();
        win::wm::reset_all();
        ole_init();
        window = win::CreateWindowExA(0, "STATIC", "Piece", win::WS_POPUP | win::WS_VISIBLE, 0, 0, 300, 200, nullptr,
                                      nullptr, nullptr, nullptr);
        scr_attach_window(window);
        dml_init(&list);
    }
    void TearDown() override {
        // The objects are destroyed while OLE still runs and the list still exists; only then is
        // OLE stopped, the list freed and the window detached and destroyed.
        free_objects();
        ole_stop();
        dml_free(&list);
        scr_detach_window();
        rlist_free_pool();
        win::DestroyWindow(window);
        unsetenv("QUILLORA_DRIVE_C");
        win::drives_reset();
    }
    // An in-process server is found through the default value of its class's InprocServer32 key,
    // hence the null value name. The size given for a REG_SZ value counts the ending zero.
    static void register_swatch() {
        win::HKEY key = nullptr;
        ASSERT_EQ(win::RegCreateKeyExA(win::HKEY_CLASSES_ROOT,
                                       "CLSID\\{9B1E2C50-5A3D-4F61-8E27-1C0D6A4B3F02}\\InprocServer32", 0, nullptr, 0,
                                       win::KEY_WRITE, nullptr, &key, nullptr),
                  win::ERROR_SUCCESS);
        const std::string path = QUILLORA_SWATCH_SERVER;
        win::RegSetValueExA(key, nullptr, 0, win::REG_SZ, reinterpret_cast<const win::BYTE*>(path.c_str()),
                            static_cast<win::DWORD>(path.size() + 1));
        win::RegCloseKey(key);
    }
    void start_ole() {
        // An ASSERT in a helper leaves only that helper; the test itself goes on with the failure
        // recorded.
        ASSERT_EQ(ole_start_for_piece(1), 1);
        ASSERT_TRUE(ole_is_running());
        ole_open_document("Piece");
    }
    uint8_t* create(const Bytes& block) {
        win::RECT bounds{};
        const int32_t id = ole_create_display_object(&list, block.data(), static_cast<uint32_t>(block.size()), &bounds);
        // An id of 0 means that the block was refused. The tests of damaged blocks rely on the
        // null this gives.
        if (!id) return nullptr;
        dml_lock(&list);
        uint8_t* object = dml_find(&list, id);
        dml_unlock(&list);
        return object;
    }
    void free_objects() {
        if (!dml_lock(&list)) return;
        // The loop steps on from `o` after `o` was told to go, so the message must leave the
        // record readable. Two link tests call this midway and TearDown calls it again, so the
        // list may be gone through twice.
        for (uint8_t* o = dml_first(&list); o; o = dml_next(o)) {
            DisplayMessage m{};
            dob_send(o, DOB_MSG_DESTROY, &m);
        }
        dml_unlock(&list);
    }
    // The colour the object draws at its centre, onto white.
    static win::COLORREF drawn(uint8_t* object) {
        // The object is drawn into 10..50 by 10..30, whose centre is the pixel (30, 20). The
        // margin around it keeps the object off the canvas's edges. White as the answer means that
        // the object drew nothing.
        Canvas canvas(60, 40);
        const win::RECT at{10, 10, 50, 30};
        ole_draw_object(object, canvas.dc, &at);
        return win::GetPixel(canvas.dc, 30, 20);
    }
    std::string root;
    win::HWND window = nullptr;
    RecordList list{};
};

} // namespace

// The head takes 42 bytes, the storage follows it and the picture follows the storage: 42 + 1000 =
// 1042 is where the picture starts, and 1042 + 3000 = 4042 is the total.
TEST(OleBlock, PartsFollowTheHeadAndSumToTheTotal) {
    const Bytes storage(1000, 0x5A), picture(3000, 0xA5);
    const Bytes block = block_of(storage, picture, win::RECT{10, 20, 110, 70}, 2);
    ASSERT_EQ(block.size(), 4042u);
    // The bytes are joined as int, which is enough for the small values here and lets them be
    // compared with plain numbers.
    auto le32 = [&](size_t at) { return block[at] | block[at + 1] << 8 | block[at + 2] << 16 | block[at + 3] << 24; };
    EXPECT_EQ(le32(0), 4042);
    EXPECT_EQ(le32(26), 1042);
    EXPECT_EQ(le32(30), 3000);
    EXPECT_EQ(le32(34), 42);
    EXPECT_EQ(le32(38), 1000);
    OleBlockParts parts{};
    ASSERT_TRUE(ole_read_object_block(block.data(), static_cast<uint32_t>(block.size()), &parts));
    EXPECT_EQ(parts.rect.left, 10);
    EXPECT_EQ(parts.rect.bottom, 70);
    EXPECT_EQ(parts.trigger_kind, 2);
    EXPECT_EQ(parts.trigger_verb, -1);
    // Reading copies nothing: the parts point into the block, which has to outlive them.
    EXPECT_EQ(parts.storage, block.data() + 42);
    EXPECT_EQ(parts.picture, block.data() + 1042);
    EXPECT_EQ(parts.picture_size, 3000u);
}

TEST(OleBlock, DamagedBlocksAreRefused) {
    // The sound block is 42 + 100 + 50 = 192 bytes long, with its picture at 142. The values in
    // the cases are chosen around these numbers.
    const Bytes good = block_of(Bytes(100, 1), Bytes(50, 2), win::RECT{0, 0, 10, 10});
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
        size_t cut;
    };
    // Each case overwrites one 32-bit field of the head at `at` and then cuts `cut` bytes off the
    // end. Totals of 193 and 191 miss the real 192 by one on either side. The picture size
    // 0x7FFFFFF0 plus its start at 142 goes past the largest signed 32-bit number. The last two
    // cases write the right total back and only cut: 192 - 60 leaves the parts incomplete, 192 -
    // 151 = 41 is one byte less than the head.
    for (const Case& c : {Case{"total beyond the block", 0, 193, 0}, Case{"total short of the parts", 0, 191, 0},
                          Case{"storage not at 42", 34, 44, 0}, Case{"storage beyond the block", 38, 5000, 0},
                          Case{"picture beyond the block", 30, 0x7FFFFFF0, 0}, Case{"picture not after storage", 26, 100, 0},
                          Case{"block cut short", 0, 192, 60}, Case{"head cut short", 0, 192, 151}}) {
        Bytes b = good;
        for (int i = 0; i < 4; ++i) b[c.at + i] = static_cast<uint8_t>(c.value >> (8 * i));
        b.resize(b.size() - c.cut);
        OleBlockParts parts{};
        EXPECT_FALSE(ole_read_object_block(b.data(), static_cast<uint32_t>(b.size()), &parts)) << c.what;
    }
    OleBlockParts parts{};
    // The unchanged block is still read, so the refusals above come from the changes and not from
    // the block itself.
    EXPECT_TRUE(ole_read_object_block(good.data(), static_cast<uint32_t>(good.size()), &parts));
}

TEST_F(OleObjectTest, WithoutOleAnObjectDrawsItsPictureAndSavesItsBlockUnchanged) {
    // The swatch's own colour and the colour of the stored picture differ, so the colour drawn
    // tells which of the two was used.
    const Bytes block = block_of(swatch_file(win::RGB(1, 2, 3)), picture_of(200, 30, 40), win::RECT{5, 6, 45, 26}, 1);
    uint8_t* object = create(block);
    ASSERT_NE(object, nullptr);
    EXPECT_TRUE(ole_has_object(object));
    EXPECT_EQ(drawn(object), win::RGB(200, 30, 40));
    EXPECT_EQ(ole_count_verbs(object), 0);
    // Without OLE, running a verb answers 1 although the object lists none; with OLE running and
    // no server the answer is 0, as a later test expects.
    EXPECT_EQ(ole_do_verb_by_name(object, "Edit"), 1);
    // The block was given trigger kind 1, yet the object reports 0. The kind is not lost: the
    // saved block equals the given one byte for byte.
    EXPECT_EQ(ole_get_trigger(object), 0);
    EXPECT_FALSE(ole_is_busy_object(object));
    EXPECT_EQ(bytes_of(ole_build_object_block(object)), block);

    // Without a picture the object draws nothing.
    uint8_t* bare = create(block_of(swatch_file(win::RGB(1, 2, 3)), {}, win::RECT{0, 0, 10, 10}));
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(drawn(bare), win::RGB(255, 255, 255));
    // A damaged block makes no object.
    Bytes damaged = block;
    // This is the low byte of `storage_at`, which has to be 42, the end of the head.
    damaged[34] = 40;
    EXPECT_EQ(create(damaged), nullptr);
}

TEST_F(OleObjectTest, ADamagedStoredPictureDrawsNothing) {
    struct Case {
        const char* what;
        int32_t width, height;
        uint16_t bits;
        uint32_t compression;
    };
    // A compression that does not fit the bit count has no rule for its table: the masks
    // of an 8-bit picture would be read with a table behind them.
    for (const Case& c : {Case{"the most negative height", 4, INT32_MIN, 24, 0}, Case{"no height", 4, 0, 24, 0},
                          Case{"a negative width", -4, 2, 24, 0}, Case{"8 bits with masks", 4, 2, 8, 3},
                          Case{"4 bits with masks", 4, 2, 4, 3}, Case{"24 bits with masks", 4, 2, 24, 3},
                          Case{"4 bits in runs of 8", 4, 2, 4, 1}, Case{"an unknown compression", 4, 2, 8, 9}}) {
        Bytes picture = picture_of(200, 30, 40);
        // The fields are written over a good 24-bit picture: width at 4, height at 8, compression
        // at 16, bit count at 14. The casts to unsigned make the shifts of negative sizes well
        // defined. INT32_MIN is tried because a negative height means rows from the top down, and
        // this one has no positive counterpart in 32 bits.
        for (int i = 0; i < 4; ++i) {
            picture[4 + i] = static_cast<uint8_t>(static_cast<uint32_t>(c.width) >> (8 * i));
            picture[8 + i] = static_cast<uint8_t>(static_cast<uint32_t>(c.height) >> (8 * i));
            picture[16 + i] = static_cast<uint8_t>(c.compression >> (8 * i));
        }
        picture[14] = static_cast<uint8_t>(c.bits);
        // The header names an image size of 16 bytes, so the compressed cases are not refused
        // merely because the size is missing.
        picture[20] = 16;
        uint8_t* object = create(block_of(swatch_file(win::RGB(1, 2, 3)), picture, win::RECT{0, 0, 40, 20}));
        // A damaged picture does not stop the object from being made; it only leaves the canvas
        // white.
        ASSERT_NE(object, nullptr) << c.what;
        EXPECT_EQ(drawn(object), win::RGB(255, 255, 255)) << c.what;
    }
}

TEST_F(OleObjectTest, AnObjectOfAClassWithoutAServerKeepsEveryByteWhileOleRuns) {
    start_ole();
    // The storage names the class that is not registered, so OLE runs but finds no server, and the
    // object falls back on its stored picture.
    const Bytes block = block_of(swatch_file(win::RGB(1, 2, 3), false), picture_of(10, 200, 10), win::RECT{0, 0, 40, 20});
    uint8_t* object = create(block);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(drawn(object), win::RGB(10, 200, 10));
    EXPECT_EQ(ole_count_verbs(object), 0);
    EXPECT_EQ(bytes_of(ole_build_object_block(object)), block);
}

TEST_F(OleObjectTest, WithoutItsServerAnObjectDrawsItsCachedPresentationBeforeItsPicture) {
    start_ole();
    // Three colours tell the sources apart: 1, 2, 3 in the swatch's stream, 0, 0, 160 in the cache
    // and 10, 200, 10 in the stored picture. The cache wins while OLE runs.
    const Bytes block = block_of(swatch_file(win::RGB(1, 2, 3), false, presentation_of(picture_of(0, 0, 160))),
                                 picture_of(10, 200, 10), win::RECT{0, 0, 40, 20}, 1);
    uint8_t* object = create(block);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(drawn(object), win::RGB(0, 0, 160));
    EXPECT_EQ(ole_count_verbs(object), 0);
    EXPECT_EQ(ole_do_verb_by_name(object, "Edit"), 0);
    EXPECT_EQ(ole_do_trigger_verb(object), 0);
    EXPECT_FALSE(ole_is_busy_object(object));
    EXPECT_EQ(bytes_of(ole_build_object_block(object)), block);
}

TEST_F(OleObjectTest, AServersObjectDrawsListsItsVerbsAndSavesItsState) {
    register_swatch();
    start_ole();
    // The stored picture is black, so the blue that is drawn can only come from the server reading
    // its stream.
    uint8_t* object = create(block_of(swatch_file(win::RGB(0x20, 0x40, 0xC0)), picture_of(0, 0, 0), win::RECT{0, 0, 40, 20}));
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(drawn(object), win::RGB(0x20, 0x40, 0xC0));
    ASSERT_EQ(ole_count_verbs(object), 3);
    char name[64];
    struct Case {
        int n;
        int strip;
        const char* name;
    };
    // Stripping keeps the blank before a part in brackets.
    for (const Case& c : {Case{1, 0, "&Edit"}, Case{1, 1, "Edit"}, Case{2, 1, "Open"}, Case{3, 0, "Dar&ken (Half)"},
                          Case{3, 1, "Darken "}}) {
        ASSERT_EQ(ole_get_verb_name(object, c.n, name, sizeof name, c.strip), 1);
        EXPECT_STREQ(name, c.name);
    }
    EXPECT_EQ(ole_get_verb_name(object, 4, name, sizeof name, 1), 0);
    // The trigger verb's name is shown stripped; running a verb by name ignores the blank
    // at the end on either side.
    ASSERT_EQ(ole_set_trigger_verb(object, "dark&en (half)"), 1);
    ASSERT_EQ(ole_get_trigger_verb(object, name, sizeof name), 1);
    EXPECT_STREQ(name, "Darken ");
    // The runs build on each other, so their order matters: each one halves the colour parts, 20
    // 40 C0 to 10 20 60 and then to 08 10 30.
    const struct {
        const char* given;
        win::COLORREF colour;
    } runs[] = {{"darken", win::RGB(0x10, 0x20, 0x60)}, {"Darken ", win::RGB(0x08, 0x10, 0x30)}};
    for (const auto& run : runs) {
        ASSERT_EQ(ole_do_verb_by_name(object, run.given), 1);
        EXPECT_EQ(drawn(object), run.colour) << run.given;
    }
    EXPECT_EQ(ole_set_trigger_verb(object, "OPEN"), 1);
    ASSERT_EQ(ole_get_trigger_verb(object, name, sizeof name), 1);
    EXPECT_STREQ(name, "Open");

    // The saved block holds the server's stream, darkened, and a fresh picture of the object.
    const Bytes saved = bytes_of(ole_build_object_block(object));
    OleBlockParts parts{};
    ASSERT_TRUE(ole_read_object_block(saved.data(), static_cast<uint32_t>(saved.size()), &parts));
    win::StorageNode tree;
    // The storage is taken apart again to see that the server's current state went into the block,
    // not the stream the object was loaded with.
    ASSERT_EQ(win::storage_file_read(parts.storage, parts.storage_size, &tree), win::S_OK);
    const win::StorageNode* stream = tree.find(u"Swatch");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->data, (std::vector<win::BYTE>{0x08, 0x10, 0x30, 0}));
    ASSERT_GT(parts.picture_size, 40u);
    win::BITMAPINFOHEADER header{};
    ASSERT_TRUE(dib_read_header(parts.picture, parts.picture_size, &header));
    // The block was given a picture four pixels wide. A width of 40, that of the object's
    // rectangle, shows that the picture was drawn anew for saving.
    EXPECT_EQ(header.biWidth, 40);
}

TEST_F(OleObjectTest, EditActivatesTheObjectInPlaceAndAClickOutsideEndsIt) {
    register_swatch();
    start_ole();
    uint8_t* object = create(block_of(swatch_file(win::RGB(0x20, 0x40, 0xC0)), {}, win::RECT{10, 10, 50, 30}, 2));
    ASSERT_NE(object, nullptr);
    // With null the question is whether any object is active in place; with an object, whether
    // that one is.
    EXPECT_FALSE(ole_is_inplace_active(nullptr));
    ASSERT_EQ(ole_do_verb_by_name(object, "edit"), 1);
    EXPECT_TRUE(ole_is_inplace_active(nullptr));
    EXPECT_TRUE(ole_is_inplace_active(object));
    EXPECT_TRUE(ole_is_busy_object(object));
    // While the object is active the window carries the server's title. Ending it brings back
    // "Piece", the name given to ole_open_document.
    char title[64] = "";
    win::GetWindowTextA(window, title, sizeof title);
    EXPECT_STREQ(title, "Swatch Server");
    // The server's window lies over the object; while it is active no object is drawn.
    EXPECT_EQ(drawn(object), win::RGB(255, 255, 255));
    DisplayMessage hit{};
    // The point lies inside the object's rectangle of 10..50 by 10..30. The same message answers 0
    // while the object is active and -1 after it has ended, so the state decides and not the
    // place.
    hit.point = win::POINT{20, 20};
    EXPECT_EQ(dob_send(object, DOB_MSG_HIT, &hit), 0);

    // The activation is ended by the call itself; no click is sent to the window.
    EXPECT_EQ(ole_deactivate_current(), 1);
    EXPECT_FALSE(ole_is_inplace_active(nullptr));
    win::GetWindowTextA(window, title, sizeof title);
    EXPECT_STREQ(title, "Piece");
    EXPECT_EQ(drawn(object), win::RGB(0x20, 0x40, 0xC0));
    EXPECT_EQ(dob_send(object, DOB_MSG_HIT, &hit), -1);
}

TEST_F(OleObjectTest, OpenShadesTheObjectAndIconicSwitchesOnce) {
    register_swatch();
    start_ole();
    uint8_t* object = create(block_of(swatch_file(win::RGB(0x20, 0x40, 0xC0)), {}, win::RECT{0, 0, 40, 20}));
    ASSERT_NE(object, nullptr);
    ASSERT_EQ(ole_do_verb_by_name(object, "Open"), 1);
    EXPECT_TRUE(ole_is_busy_object(object));
    Canvas canvas(60, 40);
    const win::RECT at{10, 10, 50, 30};
    ole_draw_object(object, canvas.dc, &at);
    // The swatch is a single colour, so two neighbouring pixels can differ only through the
    // shading that marks an open object.
    EXPECT_NE(win::GetPixel(canvas.dc, 20, 20), win::GetPixel(canvas.dc, 21, 20));

    // A switch takes the object's extent for the new view (96 x 48); a second asks for
    // the view it has and changes nothing.
    EXPECT_EQ(ole_set_iconic(object, 1), 1);
    EXPECT_EQ(dob_bounds(object).right, 96);
    // The rectangle is set back to a width of 40 so that the second call would show itself by a
    // return to 96 if it switched again.
    const win::RECT small{0, 0, 40, 20};
    DisplayMessage set{};
    set.rect = small;
    dob_send(object, DOB_MSG_SET_RECT, &set);
    EXPECT_EQ(ole_set_iconic(object, 1), 1);
    EXPECT_EQ(dob_bounds(object).right, 40);
    // Byte 24 of the block is the low byte of the head's `iconic` field, so the view is saved with
    // the object.
    EXPECT_EQ(bytes_of(ole_build_object_block(object))[24], 1);
    EXPECT_EQ(ole_set_iconic(object, 0), 1);
    EXPECT_EQ(dob_bounds(object).right, 96);
    EXPECT_EQ(bytes_of(ole_build_object_block(object))[24], 0);
}

namespace {

// Shared by the window classes below that use command_target_proc. It gathers the commands until a
// test clears it, so each case clears it before it sends anything.
std::vector<win::UINT> commands_seen;
// Only the low word of WPARAM is kept: it is the command's id, while the high word tells a menu
// from an accelerator. The message still goes on to the default procedure.
win::LRESULT command_target_proc(win::HWND hwnd, win::UINT message, win::WPARAM wparam, win::LPARAM lparam) {
    if (message == win::WM_COMMAND) commands_seen.push_back(win::LOWORD(wparam));
    return win::DefWindowProcA(hwnd, message, wparam, lparam);
}

// The frame that the object active in place is given, as a server asks for it.
win::IOleInPlaceFrame* active_frame(win::OLEINPLACEFRAMEINFO* info) {
    if (!ole_inplace_object()) return nullptr;
    void* site = nullptr;
    // The in-place site is asked for through the client site, the way a server reaches it. The
    // site's reference is given back here; the frame's reference goes to the caller, which
    // releases it.
    if (ole_site_client(ole_inplace_object()->site)->QueryInterface(win::IID_IOleInPlaceSite, &site) != win::S_OK)
        return nullptr;
    win::IOleInPlaceFrame* frame = nullptr;
    win::IOleInPlaceUIWindow* document = nullptr;
    win::RECT position{}, clip{};
    static_cast<win::IOleInPlaceSite*>(site)->GetWindowContext(&frame, &document, &position, &clip, info);
    static_cast<win::IOleInPlaceSite*>(site)->Release();
    return frame;
}

} // namespace

// A swatch active in place, and the frame its server is given (null when it is not).
class OleFrameTest : public OleObjectTest {
  protected:
    // Null when the object could not be made or did not become active. The menu test calls this
    // once per case, so start_ole also has to succeed while OLE is already running.
    win::IOleInPlaceFrame* edited_swatch_frame(win::OLEINPLACEFRAMEINFO* info) {
        register_swatch();
        start_ole();
        uint8_t* object = create(block_of(swatch_file(win::RGB(0x20, 0x40, 0xC0)), {}, win::RECT{10, 10, 50, 30}, 2));
        if (!object || ole_do_verb_by_name(object, "edit") != 1) return nullptr;
        return active_frame(info);
    }
};

TEST_F(OleFrameTest, ASharedMenuHoldsThePlayersFileMenuAndSendsTheObjectsCommandsToItsWindow) {
    app_set_main_window(window);
    // The player's menu: a popup first, or a plain item first (nothing is shared).
    constexpr win::UINT kQuit = 4, kNext = 700;
    win::HMENU file = win::CreatePopupMenu();
    win::AppendMenuA(file, win::MF_STRING, kQuit, "Quit");
    // The case with the popup has to come last: `file` is made once, and destroying that case's
    // menu destroys it too.
    struct Case {
        bool popup_first;
        int shared_items;
    } cases[] = {{false, 0}, {true, 1}};
    for (const Case& c : cases) {
        win::HMENU own = win::CreateMenu();
        if (c.popup_first) win::AppendMenuA(own, win::MF_POPUP | win::MF_STRING, reinterpret_cast<win::UINT_PTR>(file), "&Piece");
        else win::AppendMenuA(own, win::MF_STRING, kQuit, "&Quit");
        win::SetMenu(window, own);
        // The swatch's server shows its shared menu: the player's part and its own menu.
        win::OLEINPLACEFRAMEINFO info{};
        win::IOleInPlaceFrame* frame = edited_swatch_frame(&info);
        ASSERT_NE(frame, nullptr);
        // Activation alone has already replaced the player's menu: the server did by itself what
        // the steps below repeat by hand.
        ASSERT_NE(win::GetMenu(window), own);
        // The server adds one menu of its own behind the player's part, hence the one more.
        EXPECT_EQ(win::GetMenuItemCount(win::GetMenu(window)), c.shared_items + 1);

        // The same as a server does it, step by step.
        win::HMENU shared = win::CreateMenu();
        win::OLEMENUGROUPWIDTHS widths{};
        // The frame puts the player's part into the empty menu and reports in the first width how
        // many items it added. With a plain item first it adds none, and the width stays 0.
        ASSERT_EQ(frame->InsertMenus(shared, &widths), win::S_OK);
        ASSERT_EQ(win::GetMenuItemCount(shared), c.shared_items) << c.popup_first;
        EXPECT_EQ(widths.width[0], c.shared_items);
        if (c.shared_items) {
            char title[16] = "";
            win::GetMenuStringA(shared, 0, title, sizeof title, win::MF_BYPOSITION);
            // The shared menu shows "&File" although the player's own menu calls the popup
            // "&Piece". The popup itself is lent, not copied: its handle is the same.
            EXPECT_STREQ(title, "&File");
            EXPECT_EQ(win::GetSubMenu(shared, 0), file);
        }
        win::HMENU swatch = win::CreatePopupMenu();
        win::AppendMenuA(swatch, win::MF_STRING, kNext, "&Next");
        win::AppendMenuA(shared, win::MF_POPUP | win::MF_STRING, reinterpret_cast<win::UINT_PTR>(swatch), "&Swatch");
        // The second width is the server's part, one popup. It must be filled in before the
        // descriptor is made, which is how the frame later tells whose menu a command belongs to.
        widths.width[1] = 1;
        win::HOLEMENU descriptor = win::OleCreateMenuDescriptor(shared, &widths);
        ASSERT_NE(descriptor, nullptr);
        win::WNDCLASSA wc{};
        wc.lpfnWndProc = command_target_proc;
        wc.lpszClassName = "QMenuTarget";
        win::RegisterClassA(&wc);
        win::HWND target = win::CreateWindowExA(0, "QMenuTarget", "", win::WS_CHILD, 0, 0, 10, 10, window, nullptr,
                                                nullptr, nullptr);

        ASSERT_EQ(frame->SetMenu(shared, descriptor, target), win::S_OK);
        EXPECT_EQ(win::GetMenu(window), shared);
        commands_seen.clear();
        // Both commands go to the main window. Only kNext, from the server's popup, is passed on
        // to `target`; kQuit belongs to the player's part and does not arrive there.
        win::SendMessageA(window, win::WM_COMMAND, kNext, 0);
        win::SendMessageA(window, win::WM_COMMAND, kQuit, 0);
        EXPECT_EQ(commands_seen, std::vector<win::UINT>{kNext});
        // Put back, the player's menu returns and keeps its commands; a second time
        // nothing happens.
        ASSERT_EQ(frame->SetMenu(nullptr, nullptr, nullptr), win::S_OK);
        EXPECT_EQ(win::GetMenu(window), own);
        // The list still holds the one kNext from before: with the player's menu back, nothing is
        // passed on to the object's window any more.
        win::SendMessageA(window, win::WM_COMMAND, kNext, 0);
        EXPECT_EQ(commands_seen, std::vector<win::UINT>{kNext});
        EXPECT_EQ(frame->SetMenu(nullptr, nullptr, nullptr), win::S_OK);
        EXPECT_EQ(win::GetMenu(window), own);

        // This empties the menu, taking out the server's popup as well, so `swatch` is destroyed
        // by itself below. It must come before DestroyMenu(shared), because destroying a menu
        // destroys the popups still in it and `file` is only lent.
        ASSERT_EQ(frame->RemoveMenus(shared), win::S_OK);
        EXPECT_EQ(win::GetMenuItemCount(shared), 0);
        EXPECT_TRUE(win::IsMenu(file));
        frame->Release();
        ole_deactivate_current();
        EXPECT_EQ(win::GetMenu(window), own);
        win::OleDestroyMenuDescriptor(descriptor);
        win::DestroyWindow(target);
        win::UnregisterClassA("QMenuTarget", nullptr);
        win::DestroyMenu(swatch);
        win::DestroyMenu(shared);
        // The menu is taken off the window before it is destroyed, so that the window does not
        // keep a dead handle into the next case.
        win::SetMenu(window, nullptr);
        // The last case's menu holds the popup, which goes with it.
        win::DestroyMenu(own);
    }
    app_set_main_window(nullptr);
}

TEST_F(OleFrameTest, ThePlayersKeysReachTheMainWindowThroughTheFrameWhileAnObjectIsActive) {
    // The main window is a window of its own here, apart from the fixture's, so that its procedure
    // can record the commands sent to it.
    win::WNDCLASSA wc{};
    wc.lpfnWndProc = command_target_proc;
    wc.lpszClassName = "QAccelTarget";
    win::RegisterClassA(&wc);
    win::HWND main = win::CreateWindowExA(0, "QAccelTarget", "", win::WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                          nullptr);
    app_set_main_window(main);
    win::OLEINPLACEFRAMEINFO info{};
    win::IOleInPlaceFrame* frame = edited_swatch_frame(&info);
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(info.haccel, nullptr);
    EXPECT_EQ(info.cAccelEntries, 3u);
    EXPECT_EQ(info.hwndFrame, main);
    // Without modifiers held, only F1 is one of them.
    struct Case {
        win::UINT message;
        win::WPARAM key;
        win::HRESULT answer;
        std::vector<win::UINT> commands;
    } cases[] = {{win::WM_KEYDOWN, win::VK_F1, win::S_OK, {5}},
                 {win::WM_KEYUP, win::VK_F1, win::S_FALSE, {}},
                 {win::WM_KEYDOWN, 'Q', win::S_FALSE, {}},
                 {win::WM_KEYDOWN, win::VK_F4, win::S_FALSE, {}}};
    for (const Case& c : cases) {
        commands_seen.clear();
        win::MSG m{};
        // The key is addressed to the fixture's window, yet the command has to arrive at the main
        // window: the frame decides where it goes, not the message.
        m.hwnd = window;
        m.message = c.message;
        m.wParam = c.key;
        EXPECT_EQ(frame->TranslateAccelerator(&m, 0), c.answer) << c.key;
        EXPECT_EQ(commands_seen, c.commands) << c.key;
    }
    frame->Release();
    ole_deactivate_current();
    app_set_main_window(nullptr);
    win::DestroyWindow(main);
    win::UnregisterClassA("QAccelTarget", nullptr);
}

TEST(Accelerators, KeysAndCharactersMatchTheirEntriesOnly) {
    win::WNDCLASSA wc{};
    wc.lpfnWndProc = command_target_proc;
    wc.lpszClassName = "QAccelTable";
    win::RegisterClassA(&wc);
    win::HWND target = win::CreateWindowExA(0, "QAccelTable", "", win::WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                            nullptr, nullptr);
    // The three entries match in different ways. A virtual key matches WM_KEYDOWN, a plain
    // character matches WM_CHAR by its exact code, so 'X' does not match 'x', and a character with
    // Alt matches WM_SYSCHAR only. VK_F4 sent as a WM_CHAR is just the character with that code,
    // 's', and finds no entry.
    const win::ACCEL entries[] = {{win::FVIRTKEY, win::VK_F4, 7}, {0, 'x', 8}, {win::FALT, 'y', 9}};
    win::HACCEL table = win::CreateAcceleratorTableA(entries, 3);
    ASSERT_NE(table, nullptr);
    // With no place to copy to, the call only answers the number of entries.
    EXPECT_EQ(win::CopyAcceleratorTableA(table, nullptr, 0), 3);
    struct Case {
        win::UINT message;
        win::WPARAM key;
        int translated;
        win::UINT command;
    } cases[] = {{win::WM_KEYDOWN, win::VK_F4, 1, 7}, {win::WM_CHAR, win::VK_F4, 0, 0}, {win::WM_CHAR, 'x', 1, 8},
                 {win::WM_KEYDOWN, 'X', 0, 0},          {win::WM_CHAR, 'X', 0, 0},        {win::WM_SYSCHAR, 'y', 1, 9},
                 {win::WM_CHAR, 'y', 0, 0}};
    for (const Case& c : cases) {
        commands_seen.clear();
        win::MSG m{};
        m.message = c.message;
        m.wParam = c.key;
        EXPECT_EQ(win::TranslateAcceleratorA(target, table, &m), c.translated) << c.message << " " << c.key;
        EXPECT_EQ(commands_seen, c.translated ? std::vector<win::UINT>{c.command} : std::vector<win::UINT>{});
    }
    EXPECT_TRUE(win::DestroyAcceleratorTable(table));
    // Once the table is destroyed its handle no longer counts: the key that matched before is not
    // translated, and destroying it a second time fails.
    win::MSG m{};
    m.message = win::WM_KEYDOWN;
    m.wParam = win::VK_F4;
    EXPECT_EQ(win::TranslateAcceleratorA(target, table, &m), 0);
    EXPECT_FALSE(win::DestroyAcceleratorTable(table));
    win::DestroyWindow(target);
    win::UnregisterClassA("QAccelTable", nullptr);
}

// --- linked objects ------------------------------------------------------------------------------

namespace {

// The same two ids as in swatch_file. They have to stay equal, because a link names the class of
// the source file that swatch_file writes.
const win::CLSID kSwatchClass = {0x9B1E2C50, 0x5A3D, 0x4F61, {0x8E, 0x27, 0x1C, 0x0D, 0x6A, 0x4B, 0x3F, 0x02}};
const win::CLSID kServerless = {0x9B1E2C5F, 0x5A3D, 0x4F61, {0x8E, 0x27, 0x1C, 0x0D, 0x6A, 0x4B, 0x3F, 0x02}};

void put32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The "\1Ole" stream of a link to a whole file, in the published layout: a file moniker
// of the path (narrow), the update option, the source's class.
Bytes link_stream_of(const std::string& path, uint32_t option, const win::CLSID& clsid) {
    // The moniker has 16 bytes of class id, 2 of the ".." count and 4 of the path's length, so the
    // path starts at 22. After the path and its zero come 4 marker bytes and 24 zero bytes. The
    // length counts the zero: for "C:\a.swt", 8 characters, it is 9 and the moniker is 22 + 9 + 28
    // = 59 bytes long.
    Bytes moniker;
    const win::CLSID file_moniker = {0x00000303, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
    // The class id is copied as it lies in memory, which gives the stored order on a little-endian
    // machine.
    const auto* id = reinterpret_cast<const uint8_t*>(&file_moniker);
    moniker.insert(moniker.end(), id, id + 16);
    moniker.push_back(0), moniker.push_back(0);
    put32(moniker, static_cast<uint32_t>(path.size() + 1));
    moniker.insert(moniker.end(), path.begin(), path.end());
    moniker.push_back(0);
    for (uint8_t b : {0xFF, 0xFF, 0xAD, 0xDE}) moniker.push_back(b);
    moniker.insert(moniker.end(), 24, 0);
    Bytes out;
    // Seven values make 28 bytes, the last of them the moniker's size at 24. saved_source depends
    // on these places when it reads the stream back.
    for (uint32_t v : {0x02000001u, 1u, option, 0u, 0u, 0u, static_cast<uint32_t>(moniker.size())}) put32(out, v);
    out.insert(out.end(), moniker.begin(), moniker.end());
    put32(out, 0xFFFFFFFF);
    const auto* c = reinterpret_cast<const uint8_t*>(&clsid);
    out.insert(out.end(), c, c + 16);
    out.insert(out.end(), 8 + 24, 0);
    return out;
}

// The compound file of a linked object of the class: its link stream and, when given, the
// presentation it cached.
Bytes link_file(const std::string& source, const win::CLSID& clsid, const Bytes& presentation) {
    win::StorageNode root;
    root.storage = true;
    // The storage carries the class of the link's source, the same one the stream names, not a
    // class for links in general.
    root.clsid = clsid;
    auto stream = std::make_unique<win::StorageNode>();
    stream->name = u"\1Ole";
    stream->data = link_stream_of(source, 1, clsid);
    root.children.push_back(std::move(stream));
    if (!presentation.empty()) {
        auto cache = std::make_unique<win::StorageNode>();
        cache->name = u"\2OlePres000";
        cache->data = presentation;
        root.children.push_back(std::move(cache));
    }
    return win::storage_file_write(root);
}

// The path a saved object's link stream names, read back from the block's storage; empty
// when it has none.
std::string saved_source(const Bytes& block) {
    OleBlockParts parts{};
    // "?" stands for a block or stream that cannot be read and "" for a readable stream without a
    // moniker, so a damaged block cannot pass for a link that was broken on purpose.
    if (!ole_read_object_block(block.data(), static_cast<uint32_t>(block.size()), &parts)) return "?";
    win::StorageNode tree;
    if (win::storage_file_read(parts.storage, parts.storage_size, &tree) != win::S_OK) return "?";
    const win::StorageNode* stream = tree.find(u"\1Ole");
    if (!stream || stream->data.size() < 28) return "?";
    // le32 checks no bounds itself. The size tests around it do: 28 bytes before the read at 24,
    // and a moniker of at least 22 bytes before the read at 28 + 18 = 46.
    auto le32 = [&](size_t at) {
        const uint8_t* p = stream->data.data() + at;
        return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
    };
    // The absolute moniker's size, then its class id, the ".." count and the path's length.
    const uint32_t moniker = le32(24);
    if (moniker == 0) return "";
    if (moniker < 22 || stream->data.size() < 28 + moniker) return "?";
    const uint32_t length = le32(28 + 18);
    if (length == 0 || 22 + length > moniker) return "?";
    // The stored length counts the ending zero, which is left out of the string.
    return std::string(reinterpret_cast<const char*>(stream->data.data() + 28 + 22), length - 1);
}

class OleLinkTest : public OleObjectTest {
protected:
    void TearDown() override {
        // The finder is set for the whole program and not for one object, so it is taken away
        // here, even after a test that failed halfway.
        ole_set_file_finder(nullptr);
        OleObjectTest::TearDown();
    }
    // A swatch source file of the colour (of a class without a server when not
    // `swatch_class`); its Windows path.
    std::string source(const std::string& name, win::COLORREF colour, bool swatch_class = true) {
        // The file lies under the test's drive C, so its path has a Windows form, which is what a
        // link stores.
        std::filesystem::create_directories(root + "/sources");
        const std::string posix = root + "/sources/" + name;
        const Bytes file = swatch_file(colour, swatch_class);
        test_support::write_file(posix, std::string(file.begin(), file.end()));
        return win::windows_from_posix(posix);
    }
    uint8_t* linked(const std::string& path, const win::CLSID& clsid, const Bytes& cached) {
        // The block has no stored picture, so what a linked object draws comes from its cache or
        // from its source.
        return create(block_of(link_file(path, clsid, cached), {}, win::RECT{0, 0, 40, 20}));
    }
    // The container belongs to the open document, so this works only after start_ole.
    static win::IOleUILinkContainer* links() { return ole_current_document()->links; }
};

// No source file in these tests is red, so red on the canvas means the presentation the link
// brought along.
const Bytes kRedCache = presentation_of(picture_of(0xC0, 0, 0));

} // namespace

// Loaded, a link shows what it cached; updated, it binds to its source file through the
// source's server and shows it, and the block saved then caches it, so that it still shows
// once the source is gone, and an update then fails without losing it.
TEST_F(OleLinkTest, ALinkedObjectIsUpdatedFromItsSourceFileAndKeepsWhatItCached) {
    register_swatch();
    start_ole();
    const std::string path = source("blue.swt", win::RGB(0x20, 0x40, 0xC0));
    uint8_t* object = linked(path, kSwatchClass, kRedCache);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(drawn(object), win::RGB(0xC0, 0, 0));
    ASSERT_EQ(ole_update_now(object), 1);
    EXPECT_EQ(drawn(object), win::RGB(0x20, 0x40, 0xC0));
    // Bound, the source's verbs are the link's.
    EXPECT_EQ(ole_count_verbs(object), 3);
    const Bytes saved = bytes_of(ole_build_object_block(object));
    EXPECT_EQ(saved_source(saved), path);

    // Both the source and the first object are gone before the saved block is loaded, so the blue
    // drawn next can only come from the cache saved in it.
    std::filesystem::remove_all(root + "/sources");
    free_objects();
    uint8_t* again = create(saved);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(drawn(again), win::RGB(0x20, 0x40, 0xC0));
    // The answer is 1 although the source is missing, so it does not tell that the update worked;
    // the link's `available` flag below does.
    ASSERT_EQ(ole_update_now(again), 1);
    EXPECT_EQ(drawn(again), win::RGB(0x20, 0x40, 0xC0));
    win::BOOL available = win::TRUE;
    ASSERT_EQ(links()->GetLinkSource(links()->GetNextLink(0), nullptr, nullptr, nullptr, nullptr, &available, nullptr),
              win::S_OK);
    EXPECT_FALSE(available);
}

// A source no longer where the link names it is found by the piece's search for files; the
// link is named anew after where it was found.
TEST_F(OleLinkTest, AMovedSourceIsFoundThroughTheFileReferences) {
    register_swatch();
    start_ole();
    // A lambda without captures can be passed as a plain function pointer, so the directory has to
    // reach it through a static variable.
    static std::string moved_to;
    moved_to = root + "/sources";
    source("moved.swt", win::RGB(0, 0x80, 0));
    ole_set_file_finder([](Fsp spec, Fsp* found) -> int {
        char name[64] = {};
        fsp_get_display(spec, name, sizeof name, 0);
        *found = nullptr;
        return fsp_new_from_path(win::windows_from_posix(moved_to + "/" + name).c_str(), found) == 0 && fs_file_exists(*found);
    });
    const std::string old_path = "C:\\gone\\moved.swt";
    uint8_t* object = linked(old_path, kSwatchClass, kRedCache);
    ASSERT_NE(object, nullptr);
    ASSERT_EQ(ole_update_now(object), 1);
    EXPECT_EQ(drawn(object), win::RGB(0, 0x80, 0));
    const std::string saved = saved_source(bytes_of(ole_build_object_block(object)));
    EXPECT_NE(saved, old_path);
    // The saved name is compared as a POSIX path, so the test does not depend on how the Windows
    // form is spelled. A path that cannot be converted becomes "" and fails the comparison.
    EXPECT_EQ(win::posix_from_windows(saved).value_or(""), moved_to + "/moved.swt");
}

// A link whose class has no server here shows what it cached, before and after an update,
// lists no verbs and saves its cache.
TEST_F(OleLinkTest, ALinkWhoseClassHasNoServerKeepsAndShowsItsCachedPresentation) {
    register_swatch();
    start_ole();
    // The source file exists and can be read, so a failure to show its blue is due to the class,
    // which has no registered server, and not to a missing file.
    const std::string path = source("other.swt", win::RGB(0x20, 0x40, 0xC0), false);
    uint8_t* object = linked(path, kServerless, kRedCache);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(drawn(object), win::RGB(0xC0, 0, 0));
    // The update answers 1 here too, although there is no server to bind to; the colour after it
    // shows that the cache was kept.
    ASSERT_EQ(ole_update_now(object), 1);
    EXPECT_EQ(drawn(object), win::RGB(0xC0, 0, 0));
    EXPECT_EQ(ole_count_verbs(object), 0);
    const Bytes saved = bytes_of(ole_build_object_block(object));
    EXPECT_EQ(saved_source(saved), path);
    free_objects();
    uint8_t* again = create(saved);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(drawn(again), win::RGB(0xC0, 0, 0));
}

// The link container lists the links only, gives their sources and update options, changes
// a source (the link then shows the new one), opens and updates sources, and breaks a
// link, which then keeps what it showed.
TEST_F(OleLinkTest, TheLinkContainerListsChangesOpensAndBreaksLinks) {
    register_swatch();
    start_ole();
    // An embedded object is made first, so the link has number 2 and GetNextLink(0) has to pass
    // over number 1. An answer of 0 ends the list.
    ASSERT_NE(create(block_of(swatch_file(win::RGB(0x10, 0x10, 0x10)), {}, win::RECT{0, 0, 40, 20})), nullptr);
    const std::string blue = source("blue.swt", win::RGB(0x20, 0x40, 0xC0));
    const std::string green = source("green.swt", win::RGB(0, 0x80, 0));
    uint8_t* object = linked(blue, kSwatchClass, kRedCache);
    ASSERT_NE(object, nullptr);
    win::IOleUILinkContainer* c = links();
    const win::DWORD link = c->GetNextLink(0);
    EXPECT_EQ(link, 2u);
    EXPECT_EQ(c->GetNextLink(link), 0u);

    win::LPOLESTR name = nullptr;
    win::ULONG file_part = 0;
    win::BOOL available = win::FALSE;
    ASSERT_EQ(c->GetLinkSource(link, &name, &file_part, nullptr, nullptr, &available, nullptr), win::S_OK);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::u16string(name), std::u16string(blue.begin(), blue.end()));
    // The link is to a whole file with no item behind it, so the file's part is as long as the
    // whole name.
    EXPECT_EQ(file_part, blue.size());
    EXPECT_TRUE(available);
    // The name was allocated for the caller, who frees it with the COM allocator.
    win::CoTaskMemFree(name);

    win::DWORD options = 0;
    ASSERT_EQ(c->SetLinkUpdateOptions(link, win::OLEUPDATE_ONCALL), win::S_OK);
    ASSERT_EQ(c->GetLinkUpdateOptions(link, &options), win::S_OK);
    EXPECT_EQ(options, win::OLEUPDATE_ONCALL);
    // The object's own call and the container change the same option, so the container then
    // reports OLEUPDATE_ALWAYS.
    ASSERT_EQ(ole_set_auto_update(object, 1), 1);
    ASSERT_EQ(c->GetLinkUpdateOptions(link, &options), win::S_OK);
    EXPECT_EQ(options, win::OLEUPDATE_ALWAYS);

    ASSERT_EQ(c->UpdateLink(link, win::FALSE, win::FALSE), win::S_OK);
    EXPECT_EQ(drawn(object), win::RGB(0x20, 0x40, 0xC0));
    std::u16string wide_green(green.begin(), green.end());
    win::ULONG eaten = 0;
    ASSERT_EQ(c->SetLinkSource(link, wide_green.data(), static_cast<win::ULONG>(wide_green.size()), &eaten, win::FALSE),
              win::S_OK);
    EXPECT_EQ(eaten, wide_green.size());
    // No update is asked for in between: setting the source binds the link to the new file at
    // once. `eaten` equal to the name's length says that all of it was understood.
    EXPECT_EQ(drawn(object), win::RGB(0, 0x80, 0));
    EXPECT_EQ(c->OpenLinkSource(link), win::S_OK);
    // A source that is no file is refused and marks the link unavailable.
    std::u16string missing = u"C:\\nowhere.swt";
    EXPECT_EQ(c->SetLinkSource(link, missing.data(), static_cast<win::ULONG>(missing.size()), &eaten, win::TRUE),
              win::E_FAIL);
    ASSERT_EQ(c->GetLinkSource(link, nullptr, nullptr, nullptr, nullptr, &available, nullptr), win::S_OK);
    EXPECT_FALSE(available);

    // The green source is set again first, so that the failed update after CancelLink comes from
    // the broken link and not from the missing file named before.
    ASSERT_EQ(c->SetLinkSource(link, wide_green.data(), static_cast<win::ULONG>(wide_green.size()), &eaten, win::FALSE),
              win::S_OK);
    ASSERT_EQ(c->CancelLink(link), win::S_OK);
    EXPECT_EQ(c->UpdateLink(link, win::FALSE, win::FALSE), win::E_FAIL);
    EXPECT_EQ(drawn(object), win::RGB(0, 0x80, 0));
    // "" and not "?" means that the saved storage still has a readable link stream, only without a
    // moniker in it.
    EXPECT_EQ(saved_source(bytes_of(ole_build_object_block(object))), "");
}
