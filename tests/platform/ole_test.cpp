// Embedded objects through an in-process server written in C (samples/ole/swatch_server.c):
// loading from a storage, drawing, verbs, saving; the default handler of a
// class without a server here (its cached presentation drawn at any size, its registered
// verbs failing, every stream kept), and the cache OleSave writes for an object that runs;
// and the built-in OLE utility library.
#include "platform/gdi_support.h"
#include "platform/kernel/drives.h"
#include "platform/ole/handler.h"
#include "platform/ole/ole.h"
#include "platform/ole/oleutil.h"
#include "platform/platform.h"
#include "platform/reg/registry.h"
#include "platform/win.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace win;
using gdi_test::Canvas;

namespace {

// Exercises embedded objects by building compound storages in memory, loading them with OleLoad
// and checking pixels, verbs, result codes and saved streams. Byte builders compose a metafile, a
// bitmap and the presentation streams around them, which the fixtures put into storages as
// numbered cache entries. Whether a class has a server depends on the registry keys a test writes
// before it loads the object, so registration has to come first. The base fixture leaves releasing
// to each test, while the handler fixture collects references and drops them in its teardown. The
// remaining tests call the utility library through GetProcAddress or directly.
const CLSID swatch_class = {0x9B1E2C50, 0x5A3D, 0x4F61, {0x8E, 0x27, 0x1C, 0x0D, 0x6A, 0x4B, 0x3F, 0x02}};
// Has the same bytes as the four written to the Swatch stream: 0x20, 0x40, 0xC0, 0 read as a
// little-endian COLORREF give 0x00C04020.
const COLORREF kStored = RGB(0x20, 0x40, 0xC0);

using Bytes = std::vector<BYTE>;

// A class nothing serves.
const CLSID foreign_class = {0x5C3B9A10, 0x1E2F, 0x4A6B, {0x9C, 0x0D, 0x7E, 0x81, 0x22, 0x33, 0x44, 0x55}};
// A canvas pixel still holding this value was not drawn on, which is how the tests show that
// drawing stayed inside its rectangle.
constexpr DWORD kWhite = 0xFFFFFF;

// Appends the low byte first, whatever the host's byte order. Bits above the sixteenth are
// dropped, so wider values have to be split by the caller.
void le16(Bytes& b, unsigned v) {
    b.push_back(static_cast<BYTE>(v));
    b.push_back(static_cast<BYTE>(v >> 8));
}
void le32(Bytes& b, DWORD v) {
    le16(b, v & 0xFFFF);
    le16(b, v >> 16);
}

// A metafile over a 100 x 50 window: the left half filled in `left`, the right in `right`.
Bytes halves_metafile(COLORREF left, COLORREF right) {
    Bytes records;
    // A record's size is counted in 16-bit words and includes its own three-word head: two for the
    // size and one for the function. SetWindowOrg with two parameters is therefore 5 words long.
    // Parameters are given in file order, which is the reverse of the GDI call's.
    auto record = [&](unsigned function, std::vector<unsigned> words) {
        le32(records, static_cast<DWORD>(3 + words.size()));
        le16(records, function);
        for (unsigned w : words) le16(records, w);
    };
    record(0x020B, {0, 0});     // SetWindowOrg
    record(0x020C, {50, 100});  // SetWindowExt (y, x)
    int objects = 0;
    for (const auto& [colour, x] : {std::pair{left, 0u}, std::pair{right, 50u}}) {
        // A COLORREF takes two words, low word first. The leading 0 is the solid style and the
        // last 0 the unused hatch.
        record(0x02FC, {0, colour & 0xFFFF, colour >> 16, 0});  // CreateBrushIndirect
        record(0x012D, {0});                                   // SelectObject
        // The raster operation 0x00F00021 is also split low word first, then come height, width, y
        // and x. With x at 0 and then 50, the two 50 x 50 squares fill the 100 x 50 window.
        record(0x061D, {0x0021, 0x00F0, 50, 50, 0, x});         // PatBlt PATCOPY
        // Frees object slot 0, so the second brush lands in the same slot and SelectObject can use
        // index 0 both times.
        record(0x01F0, {0});                                   // DeleteObject
        ++objects;
    }
    // The closing record has no parameters, just its three-word head, and ends playback.
    record(0x0000, {});
    Bytes file;
    le16(file, 1);
    le16(file, 9);
    le16(file, 0x0300);
    // The file size is in words and includes the 18-byte header. The records here take 122 bytes,
    // so (18 + 122) / 2 gives 70.
    le32(file, static_cast<DWORD>((18 + records.size()) / 2));
    // One object slot is enough, since each brush is deleted before the next is created.
    le16(file, 1);
    le32(file, 7);
    le16(file, 0);
    file.insert(file.end(), records.begin(), records.end());
    return file;
}

// A bottom-up 24-bit bitmap of 2 x 2 pixels: the top row `top`, the bottom row `bottom`.
Bytes rows_bitmap(COLORREF top, COLORREF bottom) {
    Bytes b;
    le32(b, 40);
    le32(b, 2);
    // A positive height marks the rows as bottom-up, which is why the loop below writes `bottom`
    // before `top`.
    le32(b, 2);
    le16(b, 1);
    le16(b, 24);
    // The six remaining header fields stay zero, meaning no compression and no palette. They bring
    // the header to the 40 bytes declared in its first field.
    for (int i = 0; i < 6; ++i) le32(b, 0);
    for (COLORREF c : {bottom, top}) {
        for (int x = 0; x < 2; ++x) {
            b.push_back(GetBValue(c));
            b.push_back(GetGValue(c));
            b.push_back(GetRValue(c));
        }
        // Two pixels take 6 bytes and rows are padded to a multiple of four, so each row ends with
        // two zero bytes. Header and rows come to 56 bytes in all.
        b.push_back(0);
        b.push_back(0);
    }
    return b;
}

// Describes one cached presentation to be written. The defaults give a content entry without a
// target device whose size field is truthful; setting `device` or `claimed` produces the variants
// the handler has to cope with.
struct Entry {
    std::string format;  // "" a standard format number, else a format named so
    DWORD number = 0;
    DWORD aspect = DVASPECT_CONTENT;
    Bytes data;
    bool device = false;  // a target device before the aspect
    DWORD claimed = 0;    // a data size larger than the stream holds, when not 0
};

// A presentation stream as the published layout gives it.
Bytes presentation_bytes(const Entry& e) {
    Bytes b;
    // The first DWORD tells the two forms apart: 0xFFFFFFFF announces a standard format number,
    // any other value here is the length of a format name including its terminating zero.
    if (e.format.empty()) {
        le32(b, 0xFFFFFFFF);
        le32(b, e.number);
    } else {
        le32(b, static_cast<DWORD>(e.format.size() + 1));
        b.insert(b.end(), e.format.begin(), e.format.end());
        b.push_back(0);
    }
    if (e.device) {
        // The target device's size counts its own four bytes, so 12 bytes of filler are announced
        // as 16. Without a device the field is just 4, and a reader skips by this size to reach
        // the aspect.
        le32(b, 4 + 12);
        for (int i = 0; i < 3; ++i) le32(b, 0x11111111);
    } else {
        le32(b, 4);
    }
    le32(b, e.aspect);
    le32(b, 0xFFFFFFFF);
    le32(b, 0);
    le32(b, 0);
    // Extents are in HIMETRIC, 2540 to the inch: 100 * 2540 / 96 rounds to 2646 and 50 pixels to
    // 1323, matching the metafile's 100 x 50 window. The bitmap entries carry the same extent.
    le32(b, 2646);  // 100 pixels at 96 dpi
    le32(b, 1323);
    // A nonzero `claimed` replaces the true length while the data stays as it is, so the stream
    // ends before the promised size is reached.
    le32(b, e.claimed ? e.claimed : static_cast<DWORD>(e.data.size()));
    b.insert(b.end(), e.data.begin(), e.data.end());
    return b;
}

// STGM_CREATE replaces a stream that already has this name. Empty data still leaves an empty
// stream behind. A failed assertion returns from this helper alone, and the calling test goes on.
void put_stream(IStorage* storage, const std::u16string& name, const Bytes& data) {
    IStream* stream = nullptr;
    ASSERT_EQ(storage->CreateStream(name.c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &stream),
              S_OK);
    if (!data.empty()) stream->Write(data.data(), static_cast<ULONG>(data.size()), nullptr);
    stream->Release();
}

// Reads at most 65536 bytes. A stream that is missing and one that is empty both come back as an
// empty vector, so a caller comparing two results has to check separately that there was something
// to compare.
Bytes stream_bytes(IStorage* storage, const std::u16string& name) {
    IStream* stream = nullptr;
    if (FAILED(storage->OpenStream(name.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream))) return {};
    Bytes out(1 << 16);
    ULONG read = 0;
    stream->Read(out.data(), static_cast<ULONG>(out.size()), &read);
    stream->Release();
    out.resize(read);
    return out;
}

// Appends one digit to the fixed prefix, so 0 gives "\2OlePres000". It holds for 0 to 9 only; a
// larger number would yield a character that is not a digit.
std::u16string entry_name(int n) {
    std::u16string name = u"\2OlePres00";
    name.push_back(static_cast<char16_t>(u'0' + n));
    return name;
}

// The caller owns two references, the returned storage and the lock bytes put in `bytes`, and has
// to release both. TRUE makes the global memory go away with the lock bytes.
IStorage* new_storage(ILockBytes** bytes) {
    EXPECT_EQ(CreateILockBytesOnHGlobal(nullptr, TRUE, bytes), S_OK);
    IStorage* storage = nullptr;
    EXPECT_EQ(StgCreateDocfileOnILockBytes(*bytes, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &storage),
              S_OK);
    return storage;
}

// Gives each test its own temporary directory as drive C and an initialized OLE library. Teardown
// undoes this in reverse, closing OLE while the drive is still mapped.
class OleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root = test_support::temp_dir("ole-c");
        setenv("QUILLORA_DRIVE_C", root.c_str(), 1);
        // Called after every change of the variable, here and in TearDown, so that the drive table
        // does not keep the earlier setting.
        drives_reset();
        OleInitialize(nullptr);
    }
    void TearDown() override {
        OleUninitialize();
        unsetenv("QUILLORA_DRIVE_C");
        drives_reset();
    }
    // Writes a default value under HKEY_CLASSES_ROOT, as a server's registration does.
    static void set_key(const std::string& path, const std::string& value) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                 static_cast<DWORD>(value.size() + 1)),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
    // The braces hold swatch_class in its registry spelling, and the two have to stay equal or the
    // loader will not find the server. Tests that want the class without a server simply leave
    // this call out.
    static void register_swatch() {
        set_key("CLSID\\{9B1E2C50-5A3D-4F61-8E27-1C0D6A4B3F02}\\InprocServer32", QUILLORA_SWATCH_SERVER);
    }
    // A storage of the swatch class whose stream holds the colour.
    static IStorage* stored_swatch(ILockBytes** bytes) {
        EXPECT_EQ(CreateILockBytesOnHGlobal(nullptr, TRUE, bytes), S_OK);
        IStorage* storage = nullptr;
        EXPECT_EQ(StgCreateDocfileOnILockBytes(*bytes, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &storage),
                  S_OK);
        EXPECT_EQ(WriteClassStg(storage, swatch_class), S_OK);
        IStream* stream = nullptr;
        EXPECT_EQ(storage->CreateStream(u"Swatch", STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &stream), S_OK);
        const BYTE colour[4] = {0x20, 0x40, 0xC0, 0};
        stream->Write(colour, 4, nullptr);
        stream->Release();
        return storage;
    }
    std::string root;
};

// The default handler's tests keep what they make until the test ends.
class OleHandlerTest : public OleTest {
  protected:
    // The references go before the base teardown, because COM objects must not outlive
    // OleUninitialize.
    void TearDown() override {
        for (IUnknown* u : held) u->Release();
        OleTest::TearDown();
    }
    // A storage of the class with a data stream and the presentation entries in order.
    IStorage* stored(REFCLSID clsid, const std::vector<Entry>& entries) {
        ILockBytes* bytes = nullptr;
        IStorage* storage = new_storage(&bytes);
        held.push_back(bytes);
        EXPECT_EQ(WriteClassStg(storage, clsid), S_OK);
        put_stream(storage, u"Data", Bytes{1, 2, 3, 4, 5});
        for (size_t i = 0; i < entries.size(); ++i) put_stream(storage, entry_name(static_cast<int>(i)), presentation_bytes(entries[i]));
        held.push_back(storage);
        return storage;
    }
    // The reference belongs to `held`, and a test that released the object too would release it
    // twice. A failed load is recorded and returns null, so tests check the pointer before going
    // on.
    IOleObject* load(IStorage* storage) {
        void* loaded = nullptr;
        EXPECT_EQ(OleLoad(storage, IID_IOleObject, nullptr, &loaded), S_OK);
        if (loaded) held.push_back(static_cast<IUnknown*>(loaded));
        return static_cast<IOleObject*>(loaded);
    }
    // The object saved by OleSave into a new storage.
    IStorage* saved_copy(IOleObject* object) {
        ILockBytes* bytes = nullptr;
        IStorage* saved = new_storage(&bytes);
        held.push_back(bytes);
        held.push_back(saved);
        void* persist = nullptr;
        EXPECT_EQ(object->QueryInterface(IID_IPersistStorage, &persist), S_OK);
        if (persist) {
            // FALSE says that the target is not the storage the object was loaded from, so the
            // object has to write itself out in full.
            EXPECT_EQ(OleSave(static_cast<IPersistStorage*>(persist), saved, FALSE), S_OK);
            static_cast<IPersistStorage*>(persist)->Release();
        }
        return saved;
    }
    std::vector<IUnknown*> held;
};

} // namespace

// Follows one object through its life with the server registered: load, draw, list verbs, save.
// References are released by hand at the end, as this fixture does not collect them.
TEST_F(OleTest, AnObjectLoadsThroughItsServerDrawsItselfAndSavesItsStream) {
    register_swatch();
    ILockBytes* bytes = nullptr;
    IStorage* storage = stored_swatch(&bytes);
    void* loaded = nullptr;
    ASSERT_EQ(OleLoad(storage, IID_IOleObject, nullptr, &loaded), S_OK);
    auto* object = static_cast<IOleObject*>(loaded);

    Canvas canvas(40, 30);
    // The right and bottom edges are exclusive, so (24, 14) is the last pixel painted and (25, 15)
    // the first one left white.
    const RECT at{5, 5, 25, 15};
    ASSERT_EQ(OleDraw(object, DVASPECT_CONTENT, canvas.dc, &at), S_OK);
    EXPECT_EQ(GetPixel(canvas.dc, 5, 5), kStored);
    EXPECT_EQ(GetPixel(canvas.dc, 24, 14), kStored);
    EXPECT_EQ(GetPixel(canvas.dc, 25, 15), RGB(255, 255, 255));

    IEnumOLEVERB* verbs = nullptr;
    ASSERT_EQ(object->EnumVerbs(&verbs), S_OK);
    std::u16string names;
    OLEVERB verb{};
    while (verbs->Next(1, &verb, nullptr) == S_OK) {
        names += std::u16string(verb.lpszVerbName) + u"|";
        // The enumerator hands over each verb name in task memory, and the caller has to free it
        // once it has been copied.
        CoTaskMemFree(verb.lpszVerbName);
    }
    verbs->Release();
    EXPECT_EQ(names, u"&Edit|&Open|Dar&ken (Half)|");

    // Saved into a new storage, the object writes its class and its stream.
    ILockBytes* saved_bytes = nullptr;
    ASSERT_EQ(CreateILockBytesOnHGlobal(nullptr, TRUE, &saved_bytes), S_OK);
    IStorage* saved = nullptr;
    ASSERT_EQ(StgCreateDocfileOnILockBytes(saved_bytes, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &saved),
              S_OK);
    void* persist = nullptr;
    ASSERT_EQ(object->QueryInterface(IID_IPersistStorage, &persist), S_OK);
    EXPECT_EQ(OleSave(static_cast<IPersistStorage*>(persist), saved, FALSE), S_OK);
    static_cast<IPersistStorage*>(persist)->Release();
    CLSID clsid{};
    EXPECT_EQ(ReadClassStg(saved, &clsid), S_OK);
    EXPECT_TRUE(IsEqualGUID(clsid, swatch_class));
    IStream* stream = nullptr;
    ASSERT_EQ(saved->OpenStream(u"Swatch", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream), S_OK);
    BYTE colour[4] = {};
    ULONG read = 0;
    stream->Read(colour, 4, &read);
    stream->Release();
    EXPECT_EQ(read, 4u);
    // Puts the three colour bytes back together low byte first: 0x20, 0x40 << 8 and 0xC0 << 16
    // give 0xC04020. The fourth byte is not compared.
    EXPECT_EQ(colour[0] | (colour[1] << 8) | (colour[2] << 16), static_cast<int>(kStored));

    saved->Release();
    saved_bytes->Release();
    object->Release();
    storage->Release();
    bytes->Release();
}

// The storage is the same as in the test above, but nothing is registered. Loading still succeeds,
// and the missing server shows only in the running state and in the verb's result.
TEST_F(OleTest, AClassWithoutAServerHereIsNotRun) {
    ILockBytes* bytes = nullptr;
    IStorage* storage = stored_swatch(&bytes);
    void* loaded = nullptr;
    ASSERT_EQ(OleLoad(storage, IID_IOleObject, nullptr, &loaded), S_OK);
    auto* object = static_cast<IOleObject*>(loaded);
    EXPECT_FALSE(OleIsRunning(object));
    const RECT r{0, 0, 10, 10};
    EXPECT_EQ(object->DoVerb(OLEIVERB_PRIMARY, nullptr, nullptr, 0, nullptr, &r), REGDB_E_CLASSNOTREG);
    object->Release();
    storage->Release();
    bytes->Release();
}

TEST_F(OleTest, TheUtilityLibraryBindsAllItsNamesAndItsHelpersWork) {
    HMODULE library = LoadLibraryA("Q3WOLE32.DLL");
    ASSERT_NE(library, nullptr);
    for (const char* name :
         {"XformRectInPixelsToHimetric", "XformSizeInPixelsToHimetric", "XformSizeInHimetricToPixels",
          "OleStdQueryInterface", "OleStdCreateStorageOnHGlobal", "OleStdDoConvert", "OleStdDoTreatAsClass",
          "OleStdSwitchDisplayAspect", "OleStdSetIconInCache", "OleStdGetData", "OleStdGetPriorityClipboardFormat",
          "OleStdIsDuplicateFormat", "OleStdGetLenFilePrefixOfMoniker", "OleStdFree", "OleStdFreeString",
          "OleStdCopyString", "OleStdGetUserTypeOfClass", "OleStdFillObjectDescriptorFromData",
          "OleUIMetafilePictIconFree", "OleUIDrawShading"})
        EXPECT_NE(GetProcAddress(library, name), nullptr) << name;
    // The conversions the program does not make are not built: they say so on the trace
    // and answer failure.
    static std::vector<std::string> traced;
    traced.clear();
    set_trace_hook([](const char* line) { traced.emplace_back(line); });
    auto not_built = reinterpret_cast<HRESULT (*)()>(GetProcAddress(library, "OleStdDoConvert"));
    EXPECT_EQ(not_built(), E_NOTIMPL);
    // The hook is removed before the comparison, so later trace lines no longer reach the vector.
    set_trace_hook(nullptr);
    EXPECT_EQ(traced, std::vector<std::string>{"Q3WOLE32.DLL: OleStdDoConvert is not built here"});

    // HIMETRIC and pixels at 96 dots per inch, both ways, rounded to the nearest.
    auto to_himetric =
        reinterpret_cast<void (*)(HDC, const SIZEL*, SIZEL*)>(GetProcAddress(library, "XformSizeInPixelsToHimetric"));
    auto rect_to_himetric =
        reinterpret_cast<void (*)(HDC, const RECT*, RECT*)>(GetProcAddress(library, "XformRectInPixelsToHimetric"));
    struct Case {
        LONG himetric;
        LONG pixels;
        LONG back;  // the pixels in HIMETRIC again
    };
    // There are 2540 HIMETRIC units and 96 pixels to the inch. The last two cases show the
    // rounding: 13 is 0.49 pixel and becomes 0, while 40 is 1.51 pixels and becomes 2, which
    // converts back to 52.9 and so to 53. A round trip therefore need not return the starting
    // value.
    for (const Case& c : {Case{2540, 96, 2540}, Case{1270, 48, 1270}, Case{0, 0, 0}, Case{26, 1, 26},
                          Case{-2540, -96, -2540}, Case{13, 0, 0}, Case{40, 2, 53}}) {
        SIZEL in{c.himetric, c.himetric}, out{};
        XformSizeInHimetricToPixels(nullptr, &in, &out);
        EXPECT_EQ(out.cx, c.pixels) << c.himetric;
        EXPECT_EQ(out.cy, c.pixels) << c.himetric;
        SIZEL again{};
        to_himetric(nullptr, &out, &again);
        EXPECT_EQ(again.cx, c.back) << c.pixels;
        EXPECT_EQ(again.cy, c.back) << c.pixels;
    }
    // Each edge is converted by itself, including the negative one: -96 gives -2540, and 1 gives
    // 26.46, rounded to 26.
    const RECT pixels{-96, 0, 48, 1};
    RECT himetric{};
    rect_to_himetric(nullptr, &pixels, &himetric);
    EXPECT_EQ(himetric.left, -2540);
    EXPECT_EQ(himetric.top, 0);
    EXPECT_EQ(himetric.right, 1270);
    EXPECT_EQ(himetric.bottom, 26);

    // A storage on global memory, its own on release.
    auto create = reinterpret_cast<IStorage* (*)(HGLOBAL, BOOL, DWORD)>(
        GetProcAddress(library, "OleStdCreateStorageOnHGlobal"));
    IStorage* storage = create(nullptr, TRUE, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE);
    ASSERT_NE(storage, nullptr);
    IStream* stream = nullptr;
    EXPECT_EQ(storage->CreateStream(u"S", STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &stream), S_OK);
    stream->Release();
    storage->Release();

    auto copy = reinterpret_cast<LPOLESTR (*)(LPOLESTR, void*)>(GetProcAddress(library, "OleStdCopyString"));
    auto free_string = reinterpret_cast<void (*)(LPOLESTR, void*)>(GetProcAddress(library, "OleStdFreeString"));
    char16_t text[] = u"Edit";
    LPOLESTR copied = copy(text, nullptr);
    EXPECT_EQ(std::u16string(copied), u"Edit");
    // The copy has to be a block of its own, because it is freed below while `text` is a local
    // array.
    EXPECT_NE(copied, text);
    free_string(copied, nullptr);
    // OleStdFree gives task memory back (the sanitizer's leak check would see it kept).
    auto free_block = reinterpret_cast<void (*)(void*)>(GetProcAddress(library, "OleStdFree"));
    free_block(CoTaskMemAlloc(64));
    FreeLibrary(library);
}

// Shades an 8 x 8 square inside a red canvas. Half of its 64 pixels must turn black and the other
// 32 stay red.
TEST_F(OleTest, ShadingDarkensEveryOtherPixel) {
    Canvas canvas(12, 12);
    const RECT all{0, 0, 12, 12};
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    FillRect(canvas.dc, &all, red);
    DeleteObject(red);
    const RECT shaded{2, 2, 10, 10};
    OleUIDrawShading(&shaded, canvas.dc, 1, 0);
    int dark = 0, kept = 0;
    for (int y = 2; y < 10; ++y)
        for (int x = 2; x < 10; ++x) {
            const COLORREF c = GetPixel(canvas.dc, x, y);
            if (c == RGB(0, 0, 0)) ++dark;
            else if (c == RGB(255, 0, 0)) ++kept;
            // The first column has no left neighbour inside the square. For the others, differing
            // from the pixel to the left proves that the colours alternate along a row, which the
            // two totals alone would not.
            if (x > 2) {
                EXPECT_NE(c, GetPixel(canvas.dc, x - 1, y)) << x << "," << y;
            }
        }
    EXPECT_EQ(dark, 32);
    EXPECT_EQ(kept, 32);
    // (1, 1) and (10, 10) lie just outside opposite corners, as the rectangle's right and bottom
    // edges are exclusive.
    EXPECT_EQ(GetPixel(canvas.dc, 1, 1), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(canvas.dc, 10, 10), RGB(255, 0, 0));
}

// Each case loads an object of a class without a server and checks two opposite corners, which
// tell both what was drawn and which entry was chosen.
TEST_F(OleHandlerTest, AnObjectWithoutItsServerDrawsItsCachedPresentationAtAnySize) {
    const COLORREF red = RGB(200, 0, 0), blue = RGB(0, 0, 200), green = RGB(0, 160, 0);
    struct Case {
        const char* what;
        std::vector<Entry> entries;
        COLORREF left_top, right_bottom;  // of the drawn rectangle
    };
    const Entry metafile{"", CF_METAFILEPICT, DVASPECT_CONTENT, halves_metafile(red, blue)};
    const Entry bitmap{"", CF_DIB, DVASPECT_CONTENT, rows_bitmap(green, blue)};
    // Entries to be passed over come first, so the handler has to go on to a later one. The icon
    // and damaged entries are blue throughout: had either been used, the top left corner would be
    // blue instead of red. The damaged one claims 9000 bytes but holds 56.
    const std::vector<Case> cases = {
        {"a metafile", {metafile}, red, blue},
        {"a bitmap", {bitmap}, green, blue},
        {"an enhanced metafile is passed over", {Entry{"", 14, DVASPECT_CONTENT, Bytes(40, 0)}, bitmap}, green, blue},
        {"a named format is passed over", {Entry{"Native Picture", 0, DVASPECT_CONTENT, Bytes(8, 1)}, metafile}, red, blue},
        {"the icon's entry is not the content's", {Entry{"", CF_DIB, DVASPECT_ICON, rows_bitmap(blue, blue)}, metafile}, red, blue},
        {"after a target device", {Entry{"", CF_DIB, DVASPECT_CONTENT, rows_bitmap(green, blue), true}}, green, blue},
        {"a damaged entry is passed over", {Entry{"", CF_DIB, DVASPECT_CONTENT, rows_bitmap(blue, blue), false, 9000}, metafile}, red, blue},
    };
    for (const Case& c : cases) {
        IOleObject* object = load(stored(foreign_class, c.entries));
        ASSERT_NE(object, nullptr) << c.what;
        EXPECT_FALSE(OleIsRunning(object)) << c.what;
        // The first rectangle is 100 x 50, the presentation's own size at 96 dpi; the second, 40 x
        // 20, forces it to be scaled down.
        for (const RECT& at : {RECT{10, 10, 110, 60}, RECT{0, 0, 40, 20}}) {
            Canvas canvas(120, 70);
            ASSERT_EQ(OleDraw(object, DVASPECT_CONTENT, canvas.dc, &at), S_OK) << c.what;
            EXPECT_EQ(GetPixel(canvas.dc, at.left, at.top), c.left_top) << c.what << " at " << at.right;
            EXPECT_EQ(GetPixel(canvas.dc, at.right - 1, at.bottom - 1), c.right_bottom) << c.what << " at " << at.right;
            EXPECT_EQ(GetPixel(canvas.dc, at.right, at.bottom), kWhite) << c.what << " at " << at.right;
        }
        SIZEL extent{};
        EXPECT_EQ(object->GetExtent(DVASPECT_CONTENT, &extent), S_OK) << c.what;
        // The width comes from the presentation stream's header and does not depend on the sizes
        // drawn above.
        EXPECT_EQ(extent.cx, 2646) << c.what;
    }
    // Nothing drawable: the object is blank, and a container shows what it kept instead.
    IOleObject* blank = load(stored(foreign_class, {Entry{"", 14, DVASPECT_CONTENT, Bytes(40, 0)}}));
    Canvas canvas(20, 20);
    const RECT at{0, 0, 10, 10};
    EXPECT_EQ(OleDraw(blank, DVASPECT_CONTENT, canvas.dc, &at), OLE_E_BLANK);
    EXPECT_EQ(GetPixel(canvas.dc, 5, 5), kWhite);
    SIZEL extent{};
    EXPECT_EQ(blank->GetExtent(DVASPECT_CONTENT, &extent), OLE_E_BLANK);
}

// Loads the same class before and after registration and compares the verb lists and the failure
// codes.
TEST_F(OleHandlerTest, ItsVerbsAreTheRegisteredOnesAndFailWithWhyTheServerIsMissing) {
    const std::string key = "CLSID\\{5C3B9A10-1E2F-4A6B-9C0D-7E8122334455}";
    // Joins the verbs as "name=number|", so one comparison covers names, numbers and order. The
    // number is written as a single digit and works for 0 to 9. The null checks are needed because
    // a failed EXPECT does not stop the lambda.
    auto names_of = [](IOleObject* object) {
        IEnumOLEVERB* verbs = nullptr;
        EXPECT_EQ(object->EnumVerbs(&verbs), S_OK);
        std::u16string names;
        OLEVERB verb{};
        while (verbs && verbs->Next(1, &verb, nullptr) == S_OK) {
            names += std::u16string(verb.lpszVerbName) + u"=" + static_cast<char16_t>(u'0' + verb.lVerb) + u"|";
            CoTaskMemFree(verb.lpszVerbName);
        }
        if (verbs) verbs->Release();
        return names;
    };
    IOleObject* unregistered = load(stored(foreign_class, {}));
    EXPECT_EQ(names_of(unregistered), u"");
    const RECT r{0, 0, 10, 10};
    EXPECT_EQ(unregistered->DoVerb(0, nullptr, nullptr, 0, nullptr, &r), REGDB_E_CLASSNOTREG);

    // A class served by a Windows program lists its verbs, and they cannot run here.
    set_key(key + "\\LocalServer32", "C:\\PAINT\\PAINT.EXE");
    // The key's name is the verb number and the text before the first comma its menu name, so this
    // entry is expected as "&Edit=0".
    set_key(key + "\\Verb\\0", "&Edit,0,2");
    set_key(key + "\\Verb\\1", "&Open,0,2");
    IOleObject* foreign = load(stored(foreign_class, {}));
    EXPECT_EQ(names_of(foreign), u"&Edit=0|&Open=1|");
    // The code differs from the unregistered case: the class is now known, but its program cannot
    // be started.
    EXPECT_EQ(foreign->DoVerb(1, nullptr, nullptr, 0, nullptr, &r), CO_E_APPNOTFOUND);
    EXPECT_FALSE(OleIsRunning(foreign));
}

// The named entry is one the handler cannot draw, yet it has to survive saving just as the
// drawable metafile does.
TEST_F(OleHandlerTest, SavingItKeepsEveryStreamAsItWas) {
    const Entry metafile{"", CF_METAFILEPICT, DVASPECT_CONTENT, halves_metafile(RGB(1, 2, 3), RGB(4, 5, 6))};
    const Entry named{"Native Picture", 0, DVASPECT_CONTENT, Bytes(8, 1)};
    IStorage* storage = stored(foreign_class, {named, metafile});
    IOleObject* object = load(storage);
    ASSERT_NE(object, nullptr);
    IStorage* saved = saved_copy(object);
    CLSID clsid{};
    EXPECT_EQ(ReadClassStg(saved, &clsid), S_OK);
    EXPECT_TRUE(IsEqualGUID(clsid, foreign_class));
    for (const std::u16string& name : {std::u16string(u"Data"), entry_name(0), entry_name(1)}) {
        // Guards the comparison below, which would also pass if the stream were missing from both
        // storages.
        EXPECT_FALSE(stream_bytes(storage, name).empty());
        EXPECT_EQ(stream_bytes(saved, name), stream_bytes(storage, name));
    }
    // No third presentation may appear, so saving did not add a cache entry of its own.
    EXPECT_TRUE(stream_bytes(saved, entry_name(2)).empty());
}

// Saves while the server is registered, then removes the registration and loads the copy, so the
// picture can only come from what was saved.
TEST_F(OleHandlerTest, ARunningObjectIsSavedWithAPictureThatShowsWithoutItsServer) {
    set_key("CLSID\\{9B1E2C50-5A3D-4F61-8E27-1C0D6A4B3F02}\\InprocServer32", QUILLORA_SWATCH_SERVER);
    IStorage* storage = stored(swatch_class, {});
    // The object's own state has to be in the storage before the load below. The storage starts
    // without a presentation, so one found in the copy was written by the save.
    put_stream(storage, u"Swatch", Bytes{0x20, 0x40, 0xC0, 0});
    IOleObject* object = load(storage);
    ASSERT_NE(object, nullptr);
    EXPECT_TRUE(OleIsRunning(object));
    IStorage* saved = saved_copy(object);

    Presentation cache;
    ASSERT_TRUE(presentation_find(saved, DVASPECT_CONTENT, &cache));
    EXPECT_EQ(cache.format, CF_DIB);
    SIZEL extent{};
    ASSERT_EQ(object->GetExtent(DVASPECT_CONTENT, &extent), S_OK);
    // The cached extent has to equal the object's own, as it is the size the object reports once
    // the server is gone.
    EXPECT_EQ(cache.extent.cx, extent.cx);
    EXPECT_EQ(cache.extent.cy, extent.cy);

    // Without the server the saved object is the default handler's and shows the picture.
    HKEY classes = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "CLSID", 0, KEY_WRITE, &classes), ERROR_SUCCESS);
    // Only the server's key is removed. This has to happen before `saved` is loaded, since that is
    // when the handler is chosen.
    ASSERT_EQ(RegDeleteKeyA(classes, "{9B1E2C50-5A3D-4F61-8E27-1C0D6A4B3F02}\\InprocServer32"), ERROR_SUCCESS);
    RegCloseKey(classes);
    IOleObject* shown = load(saved);
    ASSERT_NE(shown, nullptr);
    EXPECT_FALSE(OleIsRunning(shown));
    Canvas canvas(60, 40);
    const RECT at{5, 5, 45, 25};
    ASSERT_EQ(OleDraw(shown, DVASPECT_CONTENT, canvas.dc, &at), S_OK);
    EXPECT_EQ(GetPixel(canvas.dc, 6, 6), RGB(0x20, 0x40, 0xC0));
    EXPECT_EQ(GetPixel(canvas.dc, 44, 24), RGB(0x20, 0x40, 0xC0));
    EXPECT_EQ(GetPixel(canvas.dc, 45, 25), kWhite);
}
