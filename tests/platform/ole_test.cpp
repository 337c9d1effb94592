// Embedded objects through an in-process server written in C (tests/fixtures/ole/
// swatch_server.c): loading from a storage, drawing, verbs, saving; and the built-in OLE
// utility library.
#include "platform/gdi_support.h"
#include "platform/kernel/drives.h"
#include "platform/ole/ole.h"
#include "platform/ole/oleutil.h"
#include "platform/reg/registry.h"
#include "platform/win.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace win;
using gdi_test::Canvas;

namespace {

const CLSID swatch_class = {0x9B1E2C50, 0x5A3D, 0x4F61, {0x8E, 0x27, 0x1C, 0x0D, 0x6A, 0x4B, 0x3F, 0x02}};
const COLORREF kStored = RGB(0x20, 0x40, 0xC0);

class OleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root = test_support::temp_dir("ole-c");
        setenv("QUILLORA_DRIVE_C", root.c_str(), 1);
        drives_reset();
        OleInitialize(nullptr);
    }
    void TearDown() override {
        OleUninitialize();
        unsetenv("QUILLORA_DRIVE_C");
        drives_reset();
    }
    static void register_swatch() {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "CLSID\\{9B1E2C50-5A3D-4F61-8E27-1C0D6A4B3F02}\\InprocServer32",
                                  0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        const std::string path = QUILLORA_SWATCH_SERVER;
        ASSERT_EQ(RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                                 static_cast<DWORD>(path.size() + 1)),
                  ERROR_SUCCESS);
        RegCloseKey(key);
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

} // namespace

TEST_F(OleTest, AnObjectLoadsThroughItsServerDrawsItselfAndSavesItsStream) {
    register_swatch();
    ILockBytes* bytes = nullptr;
    IStorage* storage = stored_swatch(&bytes);
    void* loaded = nullptr;
    ASSERT_EQ(OleLoad(storage, IID_IOleObject, nullptr, &loaded), S_OK);
    auto* object = static_cast<IOleObject*>(loaded);

    Canvas canvas(40, 30);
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
        CoTaskMemFree(verb.lpszVerbName);
    }
    verbs->Release();
    EXPECT_EQ(names, u"&Edit|&Open|");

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
    EXPECT_EQ(colour[0] | (colour[1] << 8) | (colour[2] << 16), static_cast<int>(kStored));

    saved->Release();
    saved_bytes->Release();
    object->Release();
    storage->Release();
    bytes->Release();
}

TEST_F(OleTest, AClassWithoutAServerHereIsNotLoaded) {
    ILockBytes* bytes = nullptr;
    IStorage* storage = stored_swatch(&bytes);
    void* loaded = reinterpret_cast<void*>(1);
    EXPECT_EQ(OleLoad(storage, IID_IOleObject, nullptr, &loaded), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(loaded, nullptr);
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
    // The conversions the program does not make answer failure.
    auto unsupported = reinterpret_cast<intptr_t (*)()>(GetProcAddress(library, "OleStdDoConvert"));
    EXPECT_EQ(unsupported(), 0);

    struct Case {
        LONG himetric;
        LONG pixels;
    };
    for (const Case& c : {Case{2540, 96}, Case{1270, 48}, Case{0, 0}, Case{26, 1}, Case{-2540, -96}}) {
        SIZEL in{c.himetric, c.himetric}, out{};
        XformSizeInHimetricToPixels(nullptr, &in, &out);
        EXPECT_EQ(out.cx, c.pixels) << c.himetric;
        EXPECT_EQ(out.cy, c.pixels) << c.himetric;
    }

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
    EXPECT_NE(copied, text);
    free_string(copied, nullptr);
    FreeLibrary(library);
}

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
            if (x > 2) {
                EXPECT_NE(c, GetPixel(canvas.dc, x - 1, y)) << x << "," << y;
            }
        }
    EXPECT_EQ(dark, 32);
    EXPECT_EQ(kept, 32);
    EXPECT_EQ(GetPixel(canvas.dc, 1, 1), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(canvas.dc, 10, 10), RGB(255, 0, 0));
}
