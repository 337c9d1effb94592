/*
 * Loads, saves and draws embedded objects by asking them for the interface each step needs.
 * Loading picks the maker of the object (link, registered server or default handler), then gives
 * it the site, the storage and finally the caller's interface. Saving runs the other way: class
 * id, the object's own streams, then a bitmap of its content if it is running. That bitmap comes
 * from OleDraw on a memory bitmap, the same path a caller uses to draw on its own device context.
 */
#include "platform/ole/ole.h"

#include "platform/ole/handler.h"
#include "platform/ole/link.h"
#include "platform/ole/oleutil.h"

#include <cstring>

namespace win {

namespace {

// A picture of the object's content as a packed 24-bit bitmap of its extent at 96 dpi,
// drawn on white; empty when the object has no extent or does not draw.
std::vector<BYTE> content_picture(IOleObject* object, SIZEL* extent) {
    if (FAILED(object->GetExtent(DVASPECT_CONTENT, extent))) return {};
    SIZEL pixels{};
    XformSizeInHimetricToPixels(nullptr, extent, &pixels);
    // The upper bound also keeps the sizes below within a DWORD: 4096 by 4096 pixels at 3 bytes is
    // 50,331,648.
    if (pixels.cx <= 0 || pixels.cy <= 0 || pixels.cx > 4096 || pixels.cy > 4096) return {};
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = pixels.cx;
    info.bmiHeader.biHeight = pixels.cy;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC dc = bitmap ? CreateCompatibleDC(nullptr) : nullptr;
    std::vector<BYTE> packed;
    if (dc) {
        HGDIOBJ old = SelectObject(dc, bitmap);
        PatBlt(dc, 0, 0, pixels.cx, pixels.cy, WHITENESS);
        const RECT all{0, 0, pixels.cx, pixels.cy};
        const bool drawn = SUCCEEDED(OleDraw(object, DVASPECT_CONTENT, dc, &all));
        // The bitmap leaves the context before the context goes, and its pixels are copied before
        // DeleteObject frees them.
        SelectObject(dc, old);
        DeleteDC(dc);
        if (drawn) {
            // Bitmap rows are padded to 4 bytes: 5 pixels take 15 bytes, stored as 16. At 24 bits
            // no colour table stands between header and pixels.
            const size_t row = (static_cast<size_t>(pixels.cx) * 3 + 3) & ~size_t{3};
            const size_t size = row * static_cast<size_t>(pixels.cy);
            info.bmiHeader.biSizeImage = static_cast<DWORD>(size);
            packed.resize(sizeof(BITMAPINFOHEADER) + size);
            std::memcpy(packed.data(), &info.bmiHeader, sizeof(BITMAPINFOHEADER));
            std::memcpy(packed.data() + sizeof(BITMAPINFOHEADER), bits, size);
        }
    }
    if (bitmap) DeleteObject(bitmap);
    return packed;
}

} // namespace

bool content_presentation(IOleObject* object, Presentation* out) {
    out->format = CF_DIB;
    out->aspect = DVASPECT_CONTENT;
    out->data = content_picture(object, &out->extent);
    return !out->data.empty();
}

HRESULT OleLoad(IStorage* storage, REFIID iid, IOleClientSite* site, void** object) {
    if (!object) return E_INVALIDARG;
    *object = nullptr;
    if (!storage) return E_INVALIDARG;
    CLSID clsid{};
    HRESULT hr = ReadClassStg(storage, &clsid);
    if (FAILED(hr)) return hr;
    void* made = nullptr;
    LinkStream link;
    if (link_stream_read(storage, &link)) hr = link_object_create(clsid, IID_IOleObject, &made);
    else hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IOleObject, &made);
    // Without its server the object is the default handler's.
    if (hr == REGDB_E_CLASSNOTREG || hr == CO_E_APPNOTFOUND || hr == CO_E_DLLNOTFOUND || hr == CO_E_ERRORINDLL)
        hr = default_handler_create(clsid, hr, IID_IOleObject, &made);
    if (FAILED(hr)) return hr;
    auto* ole = static_cast<IOleObject*>(made);
    if (!ole) return E_NOINTERFACE;
    // The site comes first, so that the object can reach its container while it loads.
    if (site) ole->SetClientSite(site);
    void* persist = nullptr;
    hr = ole->QueryInterface(IID_IPersistStorage, &persist);
    if (SUCCEEDED(hr) && persist) {
        hr = static_cast<IPersistStorage*>(persist)->Load(storage);
        static_cast<IPersistStorage*>(persist)->Release();
    } else if (SUCCEEDED(hr)) {
        hr = E_NOINTERFACE;
    }
    // The caller's reference comes from this query; the Release below drops only the local one, so
    // on failure the object is left without it.
    if (SUCCEEDED(hr)) hr = ole->QueryInterface(iid, object);
    if (FAILED(hr)) {
        *object = nullptr;
        // Takes the site back, so that a failed object does not go on pointing at its container.
        if (site) ole->SetClientSite(nullptr);
    }
    ole->Release();
    return hr;
}

HRESULT OleSave(IPersistStorage* object, IStorage* storage, BOOL same_as_load) {
    if (!object || !storage) return E_INVALIDARG;
    CLSID clsid{};
    HRESULT hr = object->GetClassID(&clsid);
    // The class id goes first, so it is already in the storage if the object's own Save then
    // fails.
    if (SUCCEEDED(hr)) hr = WriteClassStg(storage, clsid);
    if (SUCCEEDED(hr)) hr = object->Save(storage, same_as_load);
    if (FAILED(hr)) return hr;
    void* found = nullptr;
    if (FAILED(object->QueryInterface(IID_IOleObject, &found)) || !found) return hr;
    auto* ole = static_cast<IOleObject*>(found);
    // An object that does not run keeps the presentations it was loaded with.
    Presentation cache;
    // The picture is an extra: when drawing or writing it fails, the save still reports the
    // object's own result.
    if (OleIsRunning(ole) && content_presentation(ole, &cache)) presentation_write(storage, u"\2OlePres000", cache);
    ole->Release();
    return hr;
}

BOOL OleIsRunning(IOleObject* object) {
    if (!object) return FALSE;
    void* found = nullptr;
    // An object without IRunnableObject has no separate running state and counts as running, so
    // OleSave draws it.
    if (FAILED(object->QueryInterface(IID_IRunnableObject, &found)) || !found) return TRUE;
    auto* runnable = static_cast<IRunnableObject*>(found);
    const BOOL running = runnable->IsRunning();
    runnable->Release();
    return running;
}

HRESULT OleDraw(IUnknown* object, DWORD aspect, HDC dc, const RECT* bounds) {
    if (!object || !bounds) return E_INVALIDARG;
    void* view = nullptr;
    HRESULT hr = object->QueryInterface(IID_IViewObject, &view);
    // A query that succeeds but gives no pointer is turned into an error, so success means that
    // Draw was called.
    if (FAILED(hr) || !view) return FAILED(hr) ? hr : E_NOINTERFACE;
    const RECTL rect{bounds->left, bounds->top, bounds->right, bounds->bottom};
    // Index -1 asks for the whole object. With no target device or window bounds given, only `dc`
    // and the rectangle guide the drawing.
    hr = static_cast<IViewObject*>(view)->Draw(aspect, -1, nullptr, nullptr, nullptr, dc, &rect, nullptr, nullptr, 0);
    static_cast<IViewObject*>(view)->Release();
    return hr;
}

HRESULT OleSetContainedObject(IUnknown* object, BOOL) { return object ? S_OK : E_INVALIDARG; }

BOOL SetMessageQueue(int size) { return size > 0; }

} // namespace win
