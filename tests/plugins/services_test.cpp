// The host services as a Kitlet reaches them through the session's callback object:
// memory handles, streams, values, graphics contexts, information texts and symbols.
#include "plugins/plx_host.h"
#include "plugins/plx_internal.h"
#include "plugins/plxrt_internal.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

namespace {

// Gives each test a session of its own, with registration already ended, and two interfaces got
// from the session's callback. A test that needs another interface, such as IPlxInfo, gets it
// through ask() and releases it itself.
class Services : public ::testing::Test {
protected:
    void SetUp() override {
        // The host entry points go in between the begin and the end of registration, and
        // interfaces are asked for only after that. A failed ASSERT leaves SetUp at once and the
        // test body does not run, but TearDown still does.
        ASSERT_EQ(plxrt_create_session(nullptr, nullptr, &CLSID_PlxHostServices, 0, &session), S_OK);
        ASSERT_EQ(plxrt_begin_registration(session), S_OK);
        ASSERT_EQ(plxrt_install_host_callbacks(session, plx_host_entry_points()), S_OK);
        ASSERT_EQ(plxrt_end_registration(session), S_OK);
        ASSERT_EQ(ask(IID_IPlxMemory, &memory), S_OK);
        ASSERT_EQ(ask(IID_IPlxUtilities, &util), S_OK);
    }
    void TearDown() override {
        // The interfaces came through the session's callback, so they are given up while the
        // session still exists.
        plx_release(memory);
        plx_release(util);
        plxrt_destroy_session(session);
    }
    // The interface written to `out` carries a reference that the caller gives back with
    // plx_release. A failure is only returned, so the caller has to check it.
    template <class T> HRESULT ask(const IID& iid, T** out) {
        IPlxCallback* cb = plxrt_callback(session);
        return cb->lpVtbl->QueryInterface(cb, &iid, reinterpret_cast<void**>(out));
    }
    // A stream open on `capacity` bytes, `end` of them data, in a stream mode.
    IPlxStream* stream(int32_t capacity, int32_t mode, int32_t end) {
        // The ASSERT macros cannot be used in a function that returns a value, so a failure here
        // is recorded and the code runs on.
        void* source = nullptr;
        EXPECT_EQ(plxrt_create_instance(session, &CLSID_PlxStream, &IID_IPlxStreamSource, &source), S_OK);
        auto* s = static_cast<IPlxStreamSource*>(source);
        EXPECT_EQ(s->lpVtbl->Open(source, capacity, mode, nullptr, end), S_OK);
        IPlxStream* out = nullptr;
        // The object is opened through one interface and used through another. The reference got
        // here keeps it alive when the source interface is released on the next line, and it
        // passes to the caller.
        static_cast<IPlxUnknown*>(source)->lpVtbl->QueryInterface(source, &IID_IPlxStream, reinterpret_cast<void**>(&out));
        plx_release(source);
        return out;
    }

    PlxSession* session = nullptr;
    IPlxMemory* memory = nullptr;
    IPlxUtilities* util = nullptr;
};

} // namespace

TEST_F(Services, The8193rdHandleIsRefusedAndAFreedSlotIsReused) {
    // Handles count up from 1 to 8192, and 0 means that none could be given.
    for (int i = 1; i <= 8192; ++i) ASSERT_EQ(memory->lpVtbl->Alloc(memory, 1), i);
    EXPECT_EQ(memory->lpVtbl->Alloc(memory, 1), 0);
    memory->lpVtbl->Free(memory, 100);
    // Zero, a number beyond 8192 and a slot that is already free must all be ignored. If the
    // second Free of 100 counted as another free slot, the Alloc after AllocZeroed would not
    // return 0.
    memory->lpVtbl->Free(memory, 0);
    memory->lpVtbl->Free(memory, 9000);
    memory->lpVtbl->Free(memory, 100);
    EXPECT_EQ(memory->lpVtbl->Size(memory, 100), 0u);
    EXPECT_EQ(memory->lpVtbl->AllocZeroed(memory, 8), 100);
    EXPECT_EQ(memory->lpVtbl->Alloc(memory, 1), 0);
    EXPECT_EQ(memory->lpVtbl->Size(memory, 100), 8u);
    auto* p = static_cast<uint8_t*>(memory->lpVtbl->Lock(memory, 100));
    ASSERT_NE(p, nullptr);
    // p[7] is the last of the eight requested bytes, where zeroing that stops short would show.
    EXPECT_EQ(p[7], 0);
    memory->lpVtbl->Unlock(memory, 100);
    EXPECT_TRUE(memory->lpVtbl->Resize(memory, 100, 64));
    EXPECT_EQ(memory->lpVtbl->Size(memory, 100), 64u);
    for (int i = 1; i <= 8192; ++i) memory->lpVtbl->Free(memory, static_cast<WORD>(i));
}

TEST_F(Services, StreamModesAllowTheirAccessKinds) {
    // Mode 0 admits kind 0, mode 2 admits kind 2 and mode 1 admits kinds 0 to 2. Kind 3 gives an
    // argument error even in mode 1, not a refusal of access.
    struct Case {
        int32_t mode, kind;
        HRESULT expected;
    } cases[] = {
        {0, 0, S_OK}, {0, 1, PLX_E_ACCESS}, {0, 2, PLX_E_ACCESS},
        {1, 0, S_OK}, {1, 1, S_OK},         {1, 2, S_OK},
        {2, 0, PLX_E_ACCESS}, {2, 1, PLX_E_ACCESS}, {2, 2, S_OK},
        {1, 3, PLX_E_STREAM_ARGUMENT},
    };
    for (const Case& c : cases) {
        // Each case takes a fresh stream, because BeginAccess on a stream that is already open can
        // fail with PLX_E_OPEN and hide the result under test.
        IPlxStream* s = stream(16, c.mode, 0);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->lpVtbl->BeginAccess(s, c.kind, 1), c.expected) << c.mode << " " << c.kind;
        plx_release(s);
    }
}

TEST_F(Services, PeekAtTheEndReadsNothingAndWritesStopAtTheCapacity) {
    IPlxStream* s = stream(16, 1, 6);
    ASSERT_EQ(s->lpVtbl->BeginAccess(s, 1, 1), S_OK);
    EXPECT_EQ(s->lpVtbl->BeginAccess(s, 1, 1), PLX_E_OPEN);
    uint8_t buffer[16] = {};
    // 99 is a value no call here can produce, so the 0 checked below must have been written by
    // Peek.
    uint32_t done = 99;
    ASSERT_EQ(s->lpVtbl->SetPosition(s, 6), S_OK);
    // Position 6 is the data end, although the capacity is 16. Peek and Read both report the end
    // there, and the failed Read leaves the position at 6.
    EXPECT_EQ(s->lpVtbl->Peek(s, buffer, 4, &done), PLX_E_END);
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(s->lpVtbl->Read(s, buffer, 4, &done), PLX_E_END);
    int32_t position = -1;
    EXPECT_EQ(s->lpVtbl->GetPosition(s, &position), S_OK);
    EXPECT_EQ(position, 6);
    // Ten bytes at capacity - 4: four are written.
    ASSERT_EQ(s->lpVtbl->SetPosition(s, 12), S_OK);
    const uint8_t bytes[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(s->lpVtbl->Write(s, bytes, 10, &done), PLX_E_CAPACITY);
    EXPECT_EQ(done, 4u);
    // Position 12 lies beyond the old data end of 6 but within the capacity, so it was accepted.
    // The four bytes written there move the data end to 12 + 4 = 16.
    int32_t end = 0;
    EXPECT_EQ(s->lpVtbl->GetDataEnd(s, &end), S_OK);
    EXPECT_EQ(end, 16);
    ASSERT_EQ(s->lpVtbl->SetPosition(s, 12), S_OK);
    EXPECT_EQ(s->lpVtbl->Read(s, buffer, 4, &done), S_OK);
    EXPECT_EQ(std::memcmp(buffer, bytes, 4), 0);
    EXPECT_EQ(s->lpVtbl->SetPosition(s, -1), PLX_E_STREAM_ARGUMENT);
    EXPECT_EQ(s->lpVtbl->EndAccess(s), S_OK);
    EXPECT_EQ(s->lpVtbl->EndAccess(s), PLX_E_NOT_OPEN);
    EXPECT_EQ(s->lpVtbl->GetPosition(s, &position), PLX_E_NOT_OPEN);
    plx_release(s);
}

TEST_F(Services, RealsBecomeIntegersTowardZeroAndSaturate) {
    struct Case {
        double x;
        int32_t expected;
    } cases[] = {{2.9, 2}, {-2.9, -2}, {0.5, 0}, {1e12, INT32_MAX}, {-1e12, INT32_MIN}};
    // -2.9 gives -2, so the fraction is dropped and not rounded down. 1e12 is beyond 32 bits and
    // gives INT32_MAX; a plain C++ cast of such a value is undefined, so the range has to be
    // checked before converting.
    for (const Case& c : cases) {
        PlxValue v{};
        ASSERT_EQ(util->lpVtbl->FromFloat(util, c.x, &v), S_OK);
        int32_t n = 7;
        EXPECT_EQ(util->lpVtbl->ToInteger(util, &v, &n), S_OK) << c.x;
        EXPECT_EQ(n, c.expected) << c.x;
        EXPECT_EQ(util->lpVtbl->ReleaseValue(util, &v), S_OK);
        EXPECT_EQ(v.kind, 0);
    }
    PlxValue text{};
    ASSERT_EQ(util->lpVtbl->FromText(util, "Kitlet", &text), S_OK);
    int32_t n = 7, length = 0;
    // A failed conversion still writes its output: n goes from 7 to 0.
    EXPECT_EQ(util->lpVtbl->ToInteger(util, &text, &n), PLX_E_NOT_INTEGER);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(util->lpVtbl->TextLength(util, &text, &length), S_OK);
    EXPECT_EQ(length, 6);
    // Four bytes hold three letters and the terminator. Cutting the text counts as success here,
    // whereas IPlxInfo's Text fails when the buffer is too small.
    char cut[4];
    EXPECT_EQ(util->lpVtbl->CopyText(util, &text, cut, sizeof cut), S_OK);
    EXPECT_STREQ(cut, "Kit");
    util->lpVtbl->ReleaseValue(util, &text);
    PlxValue number{};
    util->lpVtbl->FromInteger(util, 5, &number);
    char* locked = nullptr;
    EXPECT_EQ(util->lpVtbl->LockText(util, &number, &locked), PLX_E_NOT_TEXT);
    EXPECT_EQ(util->lpVtbl->reserved3(util), PLX_E_NOT_IMPLEMENTED);
    EXPECT_EQ(util->lpVtbl->Zero34(util), S_OK);
}

TEST_F(Services, CopyBitsMode1IsNotImplementedAndDrawsNothing) {
    win::HDC screen = win::GetDC(nullptr);
    win::HDC a = win::CreateCompatibleDC(screen), b = win::CreateCompatibleDC(screen);
    // The bitmaps are made from the screen context, because a new memory context holds a
    // monochrome bitmap and would give monochrome copies.
    win::HBITMAP bits_a = win::CreateCompatibleBitmap(screen, 8, 8), bits_b = win::CreateCompatibleBitmap(screen, 8, 8);
    win::ReleaseDC(nullptr, screen);
    win::SelectObject(a, bits_a);
    win::SelectObject(b, bits_b);
    win::SetPixel(a, 1, 1, win::RGB(255, 0, 0));
    win::SetPixel(b, 1, 1, win::RGB(0, 0, 255));
    IPlxGc* from = nullptr;
    IPlxGc* to = nullptr;
    const PlxTarget ta = plx_target(3, a, nullptr), tb = plx_target(3, b, nullptr);
    ASSERT_EQ(util->lpVtbl->NewContext(util, &ta, &from), S_OK);
    ASSERT_EQ(util->lpVtbl->NewContext(util, &tb, &to), S_OK);
    // The device context is the same valid one as in `tb`, so only the kind 4 can cause the
    // refusal.
    const PlxTarget bad = plx_target(4, b, nullptr);
    IPlxGc* none = nullptr;
    EXPECT_EQ(util->lpVtbl->NewContext(util, &bad, &none), PLX_E_ARGUMENT);
    const PlxRect r{0, 0, 8, 8};
    EXPECT_EQ(to->lpVtbl->CopyBits(to, &r, from, &r, 1, nullptr, nullptr), PLX_E_NOT_IMPLEMENTED);
    EXPECT_EQ(win::GetPixel(b, 1, 1), win::RGB(0, 0, 255));
    // The same copy succeeds below without colours, so its refusal here comes from this pair
    // alone.
    const PlxColor wrong[2] = {{0, 0, 0, 2}, {0, 0, 0, 1}};
    EXPECT_EQ(to->lpVtbl->CopyBits(to, &r, from, &r, PLX_COPY, wrong, nullptr), PLX_E_ARGUMENT);
    EXPECT_EQ(to->lpVtbl->CopyBits(to, &r, from, &r, PLX_COPY, nullptr, nullptr), S_OK);
    EXPECT_EQ(win::GetPixel(b, 1, 1), win::RGB(255, 0, 0));
    PlxTarget got{};
    EXPECT_EQ(to->lpVtbl->GetTarget(to, &got), S_OK);
    EXPECT_EQ(got.kind, 3);
    plx_release(from);
    plx_release(to);
    // A bitmap cannot be deleted while it is selected into a device context, so the contexts go
    // first.
    win::DeleteDC(a);
    win::DeleteDC(b);
    win::DeleteObject(bits_a);
    win::DeleteObject(bits_b);
}

TEST_F(Services, InformationKindsGiveTheirTexts) {
    IPlxInfo* info = nullptr;
    ASSERT_EQ(ask(IID_IPlxInfo, &info), S_OK);
    char text[64] = {};
    EXPECT_EQ(info->lpVtbl->Text(info, 5, text, sizeof text), S_OK);
    EXPECT_STREQ(text, "Quillora");
    EXPECT_EQ(info->lpVtbl->Text(info, 1, text, sizeof text), S_OK);
    EXPECT_STREQ(text, "Projector");
    // "Quillora" needs nine bytes with its terminator, so four are refused.
    EXPECT_EQ(info->lpVtbl->Text(info, 5, text, 4), PLX_E_STATE);
    for (int kind : {0, 2, 3, 7, -1}) EXPECT_EQ(info->lpVtbl->Text(info, kind, text, sizeof text), PLX_E_UNKNOWN_KIND) << kind;
    EXPECT_EQ(info->lpVtbl->Text(info, 5, nullptr, 10), PLX_E_ARGUMENT);
    plx_release(info);
}

TEST(SymbolDictionary, NamesIgnoreCaseKeepTheFirstSpellingAndAreCut) {
    plx_create_symbol_dictionary();
    EXPECT_EQ(plx_symbol_add("Alpha"), 1);
    EXPECT_EQ(plx_symbol_add("alpha"), 1);
    char name[64] = {};
    EXPECT_EQ(plx_symbol_name(1, name, sizeof name), 1);
    EXPECT_STREQ(name, "Alpha");
    const std::string forty(40, 'k');
    // Only 31 characters are kept, yet adding the same 40 again finds entry 2. The lookup
    // therefore has to cut a name as the store does, or each long name would be added anew.
    EXPECT_EQ(plx_symbol_add(forty.c_str()), 2);
    EXPECT_EQ(plx_symbol_add(forty.c_str()), 2);
    EXPECT_EQ(plx_symbol_name(2, name, sizeof name), 1);
    EXPECT_EQ(std::string(name), forty.substr(0, 31));
    // Numbers start at 1 and two names are stored, so 0 and 3 lie just outside on either side.
    EXPECT_EQ(plx_symbol_name(0, name, sizeof name), 0);
    EXPECT_EQ(plx_symbol_name(3, name, sizeof name), 0);
    plx_free_symbol_dictionary();
    EXPECT_EQ(plx_symbol_add("Alpha"), 0);
}
