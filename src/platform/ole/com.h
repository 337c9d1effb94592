// The component model and OLE: class and interface ids, result codes and the IUnknown
// base of every interface; the library's start and stop, its task memory, and the
// in-process servers found through the registry. A class is registered by the key
// HKEY_CLASSES_ROOT\CLSID\{id}\InprocServer32, whose default value names the server: an
// ELF shared object exporting DllGetClassObject and DllCanUnloadNow (sdk/quillora/com.h).
// A class with only a LocalServer32 key needs a Windows program, which cannot run here.
//
// Interfaces are C++ classes of pure virtual functions laid out as the C tables of sdk/,
// of external linkage as any interface of objects made elsewhere must be (see the sdk's
// com.h), so that objects pass between the player and outside code. Wide strings: 16-bit.
#pragma once

#include "platform/types.h"

#include <cstring>

namespace win {

using HRESULT = LONG;
using OLECHAR = char16_t;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;

struct GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

inline bool IsEqualGUID(REFGUID a, REFGUID b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFF);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000E);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154);
constexpr HRESULT CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0);
constexpr HRESULT CO_E_CLASSSTRING = static_cast<HRESULT>(0x800401F3);
constexpr HRESULT CO_E_APPNOTFOUND = static_cast<HRESULT>(0x800401F5);
constexpr HRESULT CO_E_DLLNOTFOUND = static_cast<HRESULT>(0x800401F8);
constexpr HRESULT CO_E_ERRORINDLL = static_cast<HRESULT>(0x800401F9);

constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
constexpr DWORD CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER;

// The ids of the component model's own interfaces, {0000000x-0000-0000-C000-000000000046}.
constexpr GUID com_interface_id(DWORD number) { return {number, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}}; }
inline constexpr IID IID_IUnknown = com_interface_id(0x00000000);
inline constexpr IID IID_IClassFactory = com_interface_id(0x00000001);

struct IUnknown {
    virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
};

struct IClassFactory : IUnknown {
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) = 0;
    virtual HRESULT LockServer(BOOL lock) = 0;
};

// Initialising counts: the first call answers S_OK, later ones S_FALSE; the last
// CoUninitialize frees every server library. OleInitialize also initialises the
// component model.
HRESULT CoInitialize(LPVOID reserved);
void CoUninitialize();
HRESULT OleInitialize(LPVOID reserved);
void OleUninitialize();

LPVOID CoTaskMemAlloc(size_t bytes);
LPVOID CoTaskMemRealloc(LPVOID block, size_t bytes);
void CoTaskMemFree(LPVOID block);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", or a program id whose key under
// HKEY_CLASSES_ROOT has a CLSID subkey naming the class; CO_E_CLASSSTRING otherwise.
HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid);
// The braced text of an id; answers the characters written with the zero (39), or 0 when
// the buffer is shorter.
int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int size);

// REGDB_E_CLASSNOTREG for a class without a server for the context asked;
// CO_E_APPNOTFOUND for one whose only server is out of process; CO_E_DLLNOTFOUND and
// CO_E_ERRORINDLL when its library is missing, not loadable or lacks DllGetClassObject.
HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, LPVOID server_info, REFIID iid, LPVOID* object);
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, LPVOID* object);
// Frees the server libraries whose DllCanUnloadNow answers S_OK.
void CoFreeUnusedLibraries();

} // namespace win
