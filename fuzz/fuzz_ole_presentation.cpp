// Arbitrary bytes as the cached presentation of an object whose class has no server: the
// default handler reads the stream, draws it at two sizes and answers its extent.
#include "platform/ole/handler.h"
#include "platform/win.h"

#include <vector>

using namespace win;

// Each input builds a compound file in memory, stores the bytes as its presentation stream and
// loads an object back from it. OLE and the 64 by 48 bitmap are set up on the first call and kept
// for later ones.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = SUCCEEDED(OleInitialize(nullptr));
    static HDC dc = [] {
        HDC d = CreateCompatibleDC(nullptr);
        SelectObject(d, CreateBitmap(64, 48, 1, 32, nullptr));
        return d;
    }();
    if (!started) return 0;
    const CLSID nothing_serves = {0x5C3B9A10, 0x1E2F, 0x4A6B, {0x9C, 0x0D, 0x7E, 0x81, 0x22, 0x33, 0x44, 0x55}};
    ILockBytes* bytes = nullptr;
    IStorage* storage = nullptr;
    // TRUE ties the global memory to the byte array, so the last Release frees it.
    if (FAILED(CreateILockBytesOnHGlobal(nullptr, TRUE, &bytes))) return 0;
    if (SUCCEEDED(StgCreateDocfileOnILockBytes(bytes, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &storage))) {
        WriteClassStg(storage, nothing_serves);
        IStream* stream = nullptr;
        if (SUCCEEDED(storage->CreateStream(u"\2OlePres000", STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &stream))) {
            stream->Write(data, static_cast<ULONG>(size), nullptr);
            // The stream was opened share-exclusive, so it is released before OleLoad reads the
            // storage.
            stream->Release();
        }
        void* loaded = nullptr;
        if (SUCCEEDED(OleLoad(storage, IID_IOleObject, nullptr, &loaded)) && loaded) {
            auto* object = static_cast<IOleObject*>(loaded);
            // The second rectangle is only 8 by 3, starting at 5,7, so the picture is also drawn
            // at another scale and offset.
            for (const RECT& at : {RECT{0, 0, 64, 48}, RECT{5, 7, 13, 10}}) OleDraw(object, DVASPECT_CONTENT, dc, &at);
            SIZEL extent{};
            object->GetExtent(DVASPECT_CONTENT, &extent);
            object->Release();
        }
        storage->Release();
    }
    bytes->Release();
    return 0;
}
