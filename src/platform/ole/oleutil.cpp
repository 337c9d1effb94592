#include "platform/ole/oleutil.h"

#include "platform/trace.h"

#include <iterator>

namespace win {

namespace {

constexpr int kPixelsPerInch = 96;
constexpr int kHimetricPerInch = 2540;

void* OleStdQueryInterface(IUnknown* object, REFIID iid) {
    void* found = nullptr;
    if (!object || FAILED(object->QueryInterface(iid, &found))) return nullptr;
    return found;
}

IStorage* OleStdCreateStorageOnHGlobal(HGLOBAL block, BOOL delete_on_release, DWORD mode) {
    ILockBytes* bytes = nullptr;
    if (FAILED(CreateILockBytesOnHGlobal(block, delete_on_release, &bytes))) return nullptr;
    IStorage* storage = nullptr;
    if (FAILED(StgCreateDocfileOnILockBytes(bytes, mode, 0, &storage))) storage = nullptr;
    // The storage keeps the byte array as long as it needs it.
    bytes->Release();
    return storage;
}

// The object draws every aspect itself: switching moves the view advice to the new
// aspect, and nothing cached needs updating.
HRESULT OleStdSwitchDisplayAspect(IOleObject* object, DWORD* aspect, DWORD new_aspect, HGLOBAL, BOOL, BOOL advise,
                                  IAdviseSink* sink, BOOL* must_update) {
    if (!object || !aspect) return E_INVALIDARG;
    if (must_update) *must_update = FALSE;
    if (advise && sink) {
        auto* view = static_cast<IViewObject*>(OleStdQueryInterface(object, IID_IViewObject));
        if (view) {
            view->SetAdvise(new_aspect, 0, sink);
            view->Release();
        }
    }
    *aspect = new_aspect;
    return S_OK;
}

LPOLESTR OleStdCopyString(LPOLESTR text, void*) {
    if (!text) return nullptr;
    size_t n = 0;
    while (text[n]) ++n;
    auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc((n + 1) * sizeof(OLECHAR)));
    if (!copy) return nullptr;
    for (size_t i = 0; i <= n; ++i) copy[i] = text[i];
    return copy;
}

void OleStdFreeString(LPOLESTR text, void*) { CoTaskMemFree(text); }

void OleStdFree(void* block) { CoTaskMemFree(block); }

// HIMETRIC units (hundredths of a millimetre) of pixels at 96 dots per inch, rounded to
// the nearest, halves away from zero.
LONG himetric_of(LONG pixels) {
    const int64_t scaled = static_cast<int64_t>(pixels) * kHimetricPerInch;
    return static_cast<LONG>((scaled + (scaled >= 0 ? kPixelsPerInch / 2 : -kPixelsPerInch / 2)) / kPixelsPerInch);
}

void XformSizeInPixelsToHimetric(HDC, const SIZEL* pixels, SIZEL* himetric) {
    if (!pixels || !himetric) return;
    himetric->cx = himetric_of(pixels->cx);
    himetric->cy = himetric_of(pixels->cy);
}

void XformRectInPixelsToHimetric(HDC, const RECT* pixels, RECT* himetric) {
    if (!pixels || !himetric) return;
    *himetric = RECT{himetric_of(pixels->left), himetric_of(pixels->top), himetric_of(pixels->right),
                     himetric_of(pixels->bottom)};
}

void* entry(auto function) { return reinterpret_cast<void*>(function); }

} // namespace

// An entry point of the utility's dialogs, conversions, clipboard and moniker helpers,
// which the program never calls and the layer does not build: a call says so on the trace
// and answers `answer` (E_NOTIMPL where the entry answers an HRESULT; 0, none or failure,
// for the rest).
#define NOT_BUILT(name, answer)                                                \
    {                                                                          \
        #name, entry(+[]() -> intptr_t {                                       \
            platform_trace("Q3WOLE32.DLL: " #name " is not built here");       \
            return answer;                                                     \
        })                                                                     \
    }

void XformSizeInHimetricToPixels(HDC, const SIZEL* himetric, SIZEL* pixels) {
    if (!himetric || !pixels) return;
    auto convert = [](LONG v) {
        const int64_t scaled = static_cast<int64_t>(v) * kPixelsPerInch;
        return static_cast<LONG>((scaled + (scaled >= 0 ? kHimetricPerInch / 2 : -kHimetricPerInch / 2)) /
                                 kHimetricPerInch);
    };
    pixels->cx = convert(himetric->cx);
    pixels->cy = convert(himetric->cy);
}

void OleUIDrawShading(const RECT* rect, HDC dc, DWORD, UINT) {
    if (!rect || !dc) return;
    // Every other pixel of an 8 x 8 pattern, ANDed over the object: a 50 % grey hatch.
    static const WORD rows[8] = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};
    HBITMAP pattern = CreateBitmap(8, 8, 1, 1, rows);
    HBRUSH brush = pattern ? CreatePatternBrush(pattern) : nullptr;
    if (brush) {
        HGDIOBJ old = SelectObject(dc, brush);
        const COLORREF text = SetTextColor(dc, RGB(0, 0, 0));
        const COLORREF back = SetBkColor(dc, RGB(255, 255, 255));
        PatBlt(dc, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, 0x00A000C9);
        SetTextColor(dc, text);
        SetBkColor(dc, back);
        SelectObject(dc, old);
        DeleteObject(brush);
    }
    if (pattern) DeleteObject(pattern);
}

const BuiltinProc ole_utility_procs[] = {
    {"XformRectInPixelsToHimetric", entry(&XformRectInPixelsToHimetric)},
    {"XformSizeInPixelsToHimetric", entry(&XformSizeInPixelsToHimetric)},
    {"XformSizeInHimetricToPixels", entry(&XformSizeInHimetricToPixels)},
    {"OleStdQueryInterface", entry(&OleStdQueryInterface)},
    {"OleStdCreateStorageOnHGlobal", entry(&OleStdCreateStorageOnHGlobal)},
    NOT_BUILT(OleStdDoConvert, E_NOTIMPL),
    NOT_BUILT(OleStdDoTreatAsClass, E_NOTIMPL),
    {"OleStdSwitchDisplayAspect", entry(&OleStdSwitchDisplayAspect)},
    NOT_BUILT(OleStdSetIconInCache, E_NOTIMPL),
    NOT_BUILT(OleStdGetData, 0),
    NOT_BUILT(OleStdGetPriorityClipboardFormat, -1),
    NOT_BUILT(OleStdIsDuplicateFormat, FALSE),
    NOT_BUILT(OleStdGetLenFilePrefixOfMoniker, 0),
    {"OleStdFree", entry(&OleStdFree)},
    {"OleStdFreeString", entry(&OleStdFreeString)},
    {"OleStdCopyString", entry(&OleStdCopyString)},
    NOT_BUILT(OleStdGetUserTypeOfClass, 0),
    NOT_BUILT(OleStdFillObjectDescriptorFromData, 0),
    NOT_BUILT(OleUIMetafilePictIconFree, 0),
    {"OleUIDrawShading", entry(&OleUIDrawShading)},
};
#undef NOT_BUILT
const size_t ole_utility_proc_count = std::size(ole_utility_procs);

} // namespace win
