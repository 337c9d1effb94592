#include "platform/ole/ole.h"

namespace win {

HRESULT OleLoad(IStorage* storage, REFIID iid, IOleClientSite* site, void** object) {
    if (!object) return E_INVALIDARG;
    *object = nullptr;
    if (!storage) return E_INVALIDARG;
    CLSID clsid{};
    HRESULT hr = ReadClassStg(storage, &clsid);
    if (FAILED(hr)) return hr;
    void* made = nullptr;
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IOleObject, &made);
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
    if (SUCCEEDED(hr)) hr = ole->QueryInterface(iid, object);
    if (FAILED(hr)) {
        *object = nullptr;
        if (site) ole->SetClientSite(nullptr);
    }
    ole->Release();
    return hr;
}

HRESULT OleSave(IPersistStorage* object, IStorage* storage, BOOL same_as_load) {
    if (!object || !storage) return E_INVALIDARG;
    CLSID clsid{};
    HRESULT hr = object->GetClassID(&clsid);
    if (SUCCEEDED(hr)) hr = WriteClassStg(storage, clsid);
    if (SUCCEEDED(hr)) hr = object->Save(storage, same_as_load);
    return hr;
}

HRESULT OleDraw(IUnknown* object, DWORD aspect, HDC dc, const RECT* bounds) {
    if (!object || !bounds) return E_INVALIDARG;
    void* view = nullptr;
    HRESULT hr = object->QueryInterface(IID_IViewObject, &view);
    if (FAILED(hr) || !view) return FAILED(hr) ? hr : E_NOINTERFACE;
    const RECTL rect{bounds->left, bounds->top, bounds->right, bounds->bottom};
    hr = static_cast<IViewObject*>(view)->Draw(aspect, -1, nullptr, nullptr, nullptr, dc, &rect, nullptr, nullptr, 0);
    static_cast<IViewObject*>(view)->Release();
    return hr;
}

HRESULT OleSetContainedObject(IUnknown* object, BOOL) { return object ? S_OK : E_INVALIDARG; }

BOOL SetMessageQueue(int size) { return size > 0; }

} // namespace win
