/* The component model as outside code sees it: class and interface ids, result codes,
 * the IUnknown and IClassFactory interfaces, and the component-model functions the
 * player exports.
 *
 * An in-process server is a library (quillora_outside_module) that exports
 *     HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object);
 *     HRESULT DllCanUnloadNow(void);
 * and is registered by the key HKEY_CLASSES_ROOT\CLSID\{id}\InprocServer32, whose default
 * value is the library's path. CoGetClassObject loads it and asks it for the class
 * factory; CoFreeUnusedLibraries frees it once DllCanUnloadNow answers S_OK.
 *
 * An interface pointer points to a pointer to a table of functions, each taking the
 * interface pointer first. C code sees the table (p->lpVtbl->AddRef(p)); C++ code sees
 * classes of pure virtual functions with the same layout (p->AddRef()). C++ code that
 * declares an interface of its own for objects it does not make declares it at namespace
 * scope, never in an unnamed namespace or a function: an interface of internal linkage
 * that nothing in sight implements lets the optimiser turn its calls into the
 * pure-virtual stub. Wide strings are 16-bit (OLECHAR). */
#ifndef QUILLORA_COM_H
#define QUILLORA_COM_H

#include <quillora/winapi.h>

#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t ULONG;
typedef LONG HRESULT;
#ifdef __cplusplus
typedef char16_t OLECHAR;
#else
typedef uint16_t OLECHAR;
#endif
typedef OLECHAR* LPOLESTR;
typedef const OLECHAR* LPCOLESTR;

typedef struct GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
} GUID;
typedef GUID IID;
typedef GUID CLSID;
#ifdef __cplusplus
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;
static inline int IsEqualGUID(REFGUID a, REFGUID b) { return memcmp(&a, &b, sizeof(GUID)) == 0; }
#else
typedef const GUID* REFGUID;
typedef const IID* REFIID;
typedef const CLSID* REFCLSID;
static inline int IsEqualGUID(REFGUID a, REFGUID b) { return memcmp(a, b, sizeof(GUID)) == 0; }
#endif

static inline int SUCCEEDED(HRESULT hr) { return hr >= 0; }
static inline int FAILED(HRESULT hr) { return hr < 0; }

enum {
    S_OK = 0,
    S_FALSE = 1,
    E_NOTIMPL = (int32_t)0x80004001,
    E_NOINTERFACE = (int32_t)0x80004002,
    E_POINTER = (int32_t)0x80004003,
    E_FAIL = (int32_t)0x80004005,
    E_UNEXPECTED = (int32_t)0x8000FFFF,
    E_OUTOFMEMORY = (int32_t)0x8007000E,
    E_INVALIDARG = (int32_t)0x80070057,
    CLASS_E_NOAGGREGATION = (int32_t)0x80040110,
    CLASS_E_CLASSNOTAVAILABLE = (int32_t)0x80040111,
    REGDB_E_CLASSNOTREG = (int32_t)0x80040154,
    CO_E_NOTINITIALIZED = (int32_t)0x800401F0,
    CO_E_CLASSSTRING = (int32_t)0x800401F3,
    CO_E_APPNOTFOUND = (int32_t)0x800401F5,
    CO_E_DLLNOTFOUND = (int32_t)0x800401F8,
    CO_E_ERRORINDLL = (int32_t)0x800401F9
};

enum {
    CLSCTX_INPROC_SERVER = 0x1,
    CLSCTX_INPROC_HANDLER = 0x2,
    CLSCTX_LOCAL_SERVER = 0x4,
    CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER
};

/* The ids of the component model's own interfaces. */
static const IID IID_IUnknown = {0x00000000, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
static const IID IID_IClassFactory = {0x00000001, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

#ifdef __cplusplus
}

struct IUnknown {
    virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
};

struct IClassFactory : IUnknown {
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) = 0;
    virtual HRESULT LockServer(BOOL lock) = 0;
};

extern "C" {
#else
typedef struct IUnknown IUnknown;
typedef struct IUnknownVtbl {
    HRESULT (*QueryInterface)(IUnknown* self, REFIID iid, void** object);
    ULONG (*AddRef)(IUnknown* self);
    ULONG (*Release)(IUnknown* self);
} IUnknownVtbl;
struct IUnknown {
    const IUnknownVtbl* lpVtbl;
};

typedef struct IClassFactory IClassFactory;
typedef struct IClassFactoryVtbl {
    HRESULT (*QueryInterface)(IClassFactory* self, REFIID iid, void** object);
    ULONG (*AddRef)(IClassFactory* self);
    ULONG (*Release)(IClassFactory* self);
    HRESULT (*CreateInstance)(IClassFactory* self, IUnknown* outer, REFIID iid, void** object);
    HRESULT (*LockServer)(IClassFactory* self, BOOL lock);
} IClassFactoryVtbl;
struct IClassFactory {
    const IClassFactoryVtbl* lpVtbl;
};
#endif

/* The first CoInitialize (or OleInitialize) answers S_OK, later ones S_FALSE; the last
 * CoUninitialize frees every server library. */
HRESULT CoInitialize(LPVOID reserved);
void CoUninitialize(void);
HRESULT OleInitialize(LPVOID reserved);
void OleUninitialize(void);

/* Memory that passes between objects and their callers (texts an interface hands out). */
LPVOID CoTaskMemAlloc(SIZE_T bytes);
LPVOID CoTaskMemRealloc(LPVOID block, SIZE_T bytes);
void CoTaskMemFree(LPVOID block);

/* "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" or a registered program id. */
HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid);

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, LPVOID server_info, REFIID iid, LPVOID* object);
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, LPVOID* object);
void CoFreeUnusedLibraries(void);

#ifdef __cplusplus
}
#endif

#endif
