// Arbitrary metafiles played into a small bitmap. Half of the inputs get a well-formed
// header in front, so that the records behind it are reached.
#include "platform/gdi/metafile.h"
#include "platform/win.h"

#include <vector>

using namespace win;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<BYTE> bits(data, data + size);
    if (size > 0 && (data[0] & 1)) {
        std::vector<BYTE> header = {1, 0, 9, 0, 0, 3, 0, 0, 0, 0, static_cast<BYTE>(data[0] >> 2), 0, 0, 0, 0, 0, 0, 0, 0};
        const size_t words = (header.size() + size) / 2;
        for (int i = 0; i < 4; ++i) header[6 + i] = static_cast<BYTE>(words >> (8 * i));
        bits.insert(bits.begin(), header.begin(), header.end());
    }
    HMETAFILE mf = SetMetaFileBitsEx(static_cast<UINT>(bits.size()), bits.data());
    if (!mf) return 0;
    static HDC dc = [] {
        HDC d = CreateCompatibleDC(nullptr);
        SelectObject(d, CreateBitmap(32, 32, 1, 32, nullptr));
        SetMapMode(d, MM_ANISOTROPIC);
        SetViewportExtEx(d, 32, 32, nullptr);
        return d;
    }();
    PlayMetaFile(dc, mf);
    DeleteMetaFile(mf);
    return 0;
}
