// The component-model functions of sdk/quillora/com.h and the menu descriptors of
// sdk/quillora/ole.h, exported to outside code over the platform's own (platform/ole/).
// Ids, interface pointers and wide strings pass unchanged: both sides declare the same
// layouts.
#include <quillora/com.h>
#include <quillora/ole.h>

#include "platform/ole/com.h"
#include "platform/win.h"

#include <cstddef>

// Gives outside code C entry points that hand each call to the function of the same name in
// namespace win, retyping ids, interface pointers and menu handles on the way. Nothing is copied
// or stored here, so both sides work on the same memory. That holds only while the two sets of
// declarations agree, which the assertions check in part when this is compiled.
static_assert(sizeof(::GUID) == sizeof(win::GUID) && offsetof(::GUID, Data4) == offsetof(win::GUID, Data4));
static_assert(sizeof(::OLECHAR) == sizeof(win::OLECHAR) && sizeof(::HRESULT) == sizeof(win::HRESULT));
// Result codes and class contexts cross as plain numbers with no translation, so a value that
// differed would silently mean something else to the other side.
static_assert(S_FALSE == win::S_FALSE && E_NOINTERFACE == win::E_NOINTERFACE && E_FAIL == win::E_FAIL &&
              REGDB_E_CLASSNOTREG == win::REGDB_E_CLASSNOTREG && CO_E_APPNOTFOUND == win::CO_E_APPNOTFOUND &&
              CO_E_ERRORINDLL == win::CO_E_ERRORINDLL && CLSCTX_INPROC_SERVER == win::CLSCTX_INPROC_SERVER &&
              CLSCTX_LOCAL_SERVER == win::CLSCTX_LOCAL_SERVER);

namespace {

// Retypes the reference without copying, so the result refers to the caller's id and is valid only
// as long as that id is.
const win::GUID& own(const ::GUID& id) { return *reinterpret_cast<const win::GUID*>(&id); }

} // namespace

extern "C" {

HRESULT CoInitialize(LPVOID reserved) { return win::CoInitialize(reserved); }
void CoUninitialize(void) { win::CoUninitialize(); }
HRESULT OleInitialize(LPVOID reserved) { return win::OleInitialize(reserved); }
void OleUninitialize(void) { win::OleUninitialize(); }

LPVOID CoTaskMemAlloc(SIZE_T bytes) { return win::CoTaskMemAlloc(bytes); }
LPVOID CoTaskMemRealloc(LPVOID block, SIZE_T bytes) { return win::CoTaskMemRealloc(block, bytes); }
void CoTaskMemFree(LPVOID block) { win::CoTaskMemFree(block); }

HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid) {
    // The parsed id is written straight into the caller's variable through the retyped pointer.
    return win::CLSIDFromString(text, reinterpret_cast<win::CLSID*>(clsid));
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, LPVOID server_info, REFIID iid, LPVOID* object) {
    return win::CoGetClassObject(own(clsid), context, server_info, own(iid), object);
}
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, LPVOID* object) {
    // The outer object gets no wrapper: calls the platform makes on it go directly to the caller's
    // implementation.
    return win::CoCreateInstance(own(clsid), reinterpret_cast<win::IUnknown*>(outer), context, own(iid), object);
}
HOLEMENU OleCreateMenuDescriptor(HMENU shared, const OLEMENUGROUPWIDTHS* widths) {
    // A null widths pointer stays null through the cast.
    return reinterpret_cast<HOLEMENU>(win::OleCreateMenuDescriptor(reinterpret_cast<win::HMENU>(shared),
                                                                   reinterpret_cast<const win::OLEMENUGROUPWIDTHS*>(widths)));
}
HRESULT OleDestroyMenuDescriptor(HOLEMENU descriptor) {
    return win::OleDestroyMenuDescriptor(reinterpret_cast<win::HOLEMENU>(descriptor));
}

void CoFreeUnusedLibraries(void) { win::CoFreeUnusedLibraries(); }

} // extern "C"
