/*
 * Keeps the start counts of the component model, converts class ids to and from text, and serves
 * class objects out of the libraries the registry names. CoCreateInstance goes through
 * CoGetClassObject, which builds the class key, reads its InprocServer32 value and has load_server
 * find or load the library, whose own DllGetClassObject makes the factory. CoInitialize or
 * OleInitialize must come first, as class objects are refused while com_count is 0. Loaded
 * libraries stay in servers() until CoFreeUnusedLibraries or the last CoUninitialize lets them go.
 */
#include "platform/ole/com.h"

#include "platform/ole/handler.h"

#include "platform/kernel/kernel.h"
#include "platform/kernel/module.h"
#include "platform/reg/registry.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace win {

namespace {

// Counts the CoInitialize calls not yet undone, those made through OleInitialize included.
int com_count = 0;
// Kept apart from com_count so that an unmatched OleUninitialize cannot take back a plain
// CoInitialize.
int ole_count = 0;

// A loaded server library, held once however many classes it served.
struct Server {
    HMODULE module;
    // Null when the library exports no DllCanUnloadNow; CoFreeUnusedLibraries then leaves it
    // loaded.
    HRESULT (*can_unload_now)();
};

// Pointers into this list hold only until the next push_back or erase.
std::vector<Server>& servers() {
    static std::vector<Server> list;
    return list;
}

// Does not ask DllCanUnloadNow, so objects of these servers must be released before the last
// CoUninitialize.
void free_all_servers() {
    for (const Server& s : servers()) FreeLibrary(s.module);
    servers().clear();
}

int hex_value(OLECHAR c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// Reads `digits` hex digits at text[at].
bool read_hex(LPCOLESTR text, int at, int digits, uint32_t* out) {
    uint32_t v = 0;
    for (int i = 0; i < digits; ++i) {
        int d = hex_value(text[at + i]);
        // The terminating zero is no hex digit either, so a short string ends the read here. For
        // "1F" v goes 1, then 1 * 16 + 15 = 31.
        if (d < 0) return false;
        v = v * 16 + static_cast<uint32_t>(d);
    }
    *out = v;
    return true;
}

bool parse_braced(LPCOLESTR text, GUID* out) {
    // Counting stops at 39, enough to tell 38 characters from more; the fixed positions below are
    // then all inside the text.
    size_t n = 0;
    while (n < 39 && text[n]) ++n;
    if (n != 38 || text[0] != u'{' || text[37] != u'}' || text[9] != u'-' || text[14] != u'-' || text[19] != u'-' ||
        text[24] != u'-')
        return false;
    uint32_t v = 0;
    GUID g{};
    if (!read_hex(text, 1, 8, &v)) return false;
    g.Data1 = v;
    if (!read_hex(text, 10, 4, &v)) return false;
    g.Data2 = static_cast<WORD>(v);
    if (!read_hex(text, 15, 4, &v)) return false;
    g.Data3 = static_cast<WORD>(v);
    // Starts of the eight byte pairs; the step from 22 to 25 passes over the dash at 24.
    const int at[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (int i = 0; i < 8; ++i) {
        if (!read_hex(text, at[i], 2, &v)) return false;
        g.Data4[i] = static_cast<BYTE>(v);
    }
    *out = g;
    return true;
}

} // namespace

// Reads the default value of a key in two queries, first its type and size, then its bytes. A
// value that is not a string counts as missing, and `out` changes only on success.
bool classes_text(const std::string& path, std::string* out) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    DWORD type = 0, size = 0;
    bool found = RegQueryValueExA(key, nullptr, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
                 (type == REG_SZ || type == REG_EXPAND_SZ);
    std::string text(size, '\0');
    if (found && size) found = RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(text.data()),
                                                &size) == ERROR_SUCCESS;
    RegCloseKey(key);
    if (!found) return false;
    // The stored size may count the terminating zero: "abc" stored as 4 bytes is cut to 3. Without
    // a zero, find gives npos and the size stands.
    text.resize(std::min<size_t>(size, text.find('\0')));
    *out = text;
    return true;
}

std::string class_key(REFCLSID clsid) {
    OLECHAR wide[39];
    StringFromGUID2(clsid, wide, 39);
    return std::string("CLSID\\") + std::string(wide, wide + 38);
}

namespace {

bool key_exists(const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}


// The server library registered for a class, loaded once.
HRESULT load_server(const std::string& path, Server** out) {
    HMODULE module = LoadLibraryA(path.c_str());
    if (!module) return GetLastError() == ERROR_MOD_NOT_FOUND ? CO_E_DLLNOTFOUND : CO_E_ERRORINDLL;
    for (Server& s : servers())
        if (s.module == module) {
            // LoadLibraryA took another reference on a library already listed; giving it back
            // keeps one per entry.
            FreeLibrary(module);
            *out = &s;
            return S_OK;
        }
    // Tested before the library is listed, so CoGetClassObject can call the export without a null
    // check.
    if (!GetProcAddress(module, "DllGetClassObject")) {
        FreeLibrary(module);
        return CO_E_ERRORINDLL;
    }
    auto can_unload = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllCanUnloadNow"));
    servers().push_back({module, can_unload});
    *out = &servers().back();
    return S_OK;
}

} // namespace

HRESULT CoInitialize(LPVOID) { return com_count++ == 0 ? S_OK : S_FALSE; }

void CoUninitialize() {
    if (com_count == 0) return;
    if (--com_count == 0) free_all_servers();
}

HRESULT OleInitialize(LPVOID reserved) {
    HRESULT hr = CoInitialize(reserved);
    if (FAILED(hr)) return hr;
    // Answers by the OLE count alone: S_OK for the first OleInitialize even when CoInitialize ran
    // before it.
    return ole_count++ == 0 ? S_OK : S_FALSE;
}

void OleUninitialize() {
    if (ole_count == 0) return;
    --ole_count;
    CoUninitialize();
}

// Zero bytes still ask for one, so null means that memory ran out.
LPVOID CoTaskMemAlloc(size_t bytes) { return std::malloc(bytes ? bytes : 1); }
LPVOID CoTaskMemRealloc(LPVOID block, size_t bytes) { return std::realloc(block, bytes ? bytes : 1); }
void CoTaskMemFree(LPVOID block) { std::free(block); }

HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid) {
    if (!text || !clsid) return E_INVALIDARG;
    if (text[0] == u'{') return parse_braced(text, clsid) ? S_OK : CO_E_CLASSSTRING;
    std::string program;
    for (size_t i = 0; text[i]; ++i) {
        // A backslash would reach into a deeper key, so it is refused, as are characters outside
        // printable ASCII and names longer than 39.
        if (text[i] > 0x7E || text[i] < 0x20 || text[i] == u'\\' || i >= 39) return CO_E_CLASSSTRING;
        program += static_cast<char>(text[i]);
    }
    std::string id;
    if (program.empty() || !classes_text(program + "\\CLSID", &id)) return CO_E_CLASSSTRING;
    std::u16string wide(id.begin(), id.end());
    return parse_braced(wide.c_str(), clsid) ? S_OK : CO_E_CLASSSTRING;
}

int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int size) {
    if (!buffer || size < 39) return 0;
    // The text takes 38 characters and a zero; the loop below copies that zero as the 39th.
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", guid.Data1, guid.Data2,
                  guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                  guid.Data4[6], guid.Data4[7]);
    for (int i = 0; i < 39; ++i) buffer[i] = static_cast<OLECHAR>(text[i]);
    return 39;
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, LPVOID, REFIID iid, LPVOID* object) {
    if (!object) return E_INVALIDARG;
    *object = nullptr;
    if (com_count == 0) return CO_E_NOTINITIALIZED;
    const std::string key = class_key(clsid);
    if (!key_exists(key)) return REGDB_E_CLASSNOTREG;
    std::string path;
    // The in-process server goes first: when its library fails to load, that error is returned and
    // LocalServer32 is not looked at.
    if ((context & CLSCTX_INPROC_SERVER) && classes_text(key + "\\InprocServer32", &path) && !path.empty()) {
        Server* server = nullptr;
        if (HRESULT hr = load_server(path, &server); FAILED(hr)) return hr;
        auto get = reinterpret_cast<HRESULT (*)(REFCLSID, REFIID, LPVOID*)>(
            GetProcAddress(server->module, "DllGetClassObject"));
        return get(clsid, iid, object);
    }
    if ((context & CLSCTX_LOCAL_SERVER) && key_exists(key + "\\LocalServer32")) return CO_E_APPNOTFOUND;
    return REGDB_E_CLASSNOTREG;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, LPVOID* object) {
    if (!object) return E_INVALIDARG;
    *object = nullptr;
    void* found = nullptr;
    HRESULT hr = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory, &found);
    if (FAILED(hr)) return hr;
    auto* factory = static_cast<IClassFactory*>(found);
    if (!factory) return E_NOINTERFACE;
    hr = factory->CreateInstance(outer, iid, object);
    // The factory was needed for this one call, so its reference is dropped whether or not an
    // object was made.
    factory->Release();
    return hr;
}

void CoFreeUnusedLibraries() {
    auto& list = servers();
    for (size_t i = 0; i < list.size();) {
        if (list[i].can_unload_now && list[i].can_unload_now() == S_OK) {
            FreeLibrary(list[i].module);
            // The next entry slides into slot i, so i advances only when nothing was erased.
            list.erase(list.begin() + static_cast<long>(i));
        } else {
            ++i;
        }
    }
}

} // namespace win
