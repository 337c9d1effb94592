// The inside of the host classes offered to Kitlets: the interface objects they share,
// the data of each class, and the interface tables.
#pragma once

#include "plugins/plxrt.h"
#include "platform/win.h"

// An interface of an instance: made when asked for, holding two references on its owner
// (its creation's and the one its own count stands for).
struct PlxInterfaceObject {
    const void* vtbl;
    PlxInstance* owner;
    ULONG refs;
};

// Makes an interface object with its table; its owner's allocator holds it.
HRESULT plx_make_interface(PlxInstance* owner, const void* vtbl, void** out);

template <class T> T* plx_data(void* self) { return PLX_INSTANCE_DATA(static_cast<PlxInterfaceObject*>(self)->owner, T); }
inline PlxInstance* plx_owner(void* self) { return static_cast<PlxInterfaceObject*>(self)->owner; }

// Common first slots of an interface object.
HRESULT plx_object_query(void* self, const IID* iid, void** out);
ULONG plx_object_add_ref(void* self);
ULONG plx_object_release(void* self);
#define PLX_OBJECT_UNKNOWN plx_object_query, plx_object_add_ref, plx_object_release

// The platform's handles of a target.
inline win::HDC plx_dc(const PlxTarget& t) { return reinterpret_cast<win::HDC>(t.dc); }
inline win::HWND plx_hwnd(const PlxTarget& t) { return reinterpret_cast<win::HWND>(t.hwnd); }
inline PlxTarget plx_target(int32_t kind, win::HDC dc, win::HWND hwnd) {
    return PlxTarget{kind, reinterpret_cast<HDC>(dc), reinterpret_cast<HWND>(hwnd), {}};
}

// --- class data ------------------------------------------------------------------------------

struct PlxHandleSlot {
    win::HGLOBAL block;
    int32_t size;  // of a free slot: the next free slot
};
struct PlxHandleTable {
    PlxHandleSlot* slots;
    uint16_t first_free, last_free, in_use, count;
};
constexpr uint16_t PLX_MAX_HANDLES = 8192;
constexpr uint16_t PLX_HANDLE_GROWTH = 32;

struct PlxGcData {
    PlxTarget target;
    uint8_t owns_dc;
    uint8_t locked;
};

struct PlxStreamData {
    uint8_t open, accessing;
    int32_t mode, access, seek_mode, position, data_end, capacity;
    win::HGLOBAL data;
};

struct PlxCallbackData {
    uint8_t* display_object;
};

HRESULT plx_services_init(PlxInstance* instance);
void plx_services_cleanup(PlxInstance* instance);
void plx_gc_cleanup(PlxInstance* instance);
void plx_stream_cleanup(PlxInstance* instance);

// Sets a context's target: kinds 1-3; the device context it owned is released first.
HRESULT plx_gc_set_target(PlxGcData* gc, const PlxTarget* target, uint8_t owns_dc, uint8_t locked);
// A new graphics context from the session, its target set as given.
HRESULT plx_new_context(PlxInstance* any, const PlxTarget* target, uint8_t owns_dc, uint8_t locked, IPlxGc** out);

extern const IPlxMemoryVtbl plx_memory_vtbl;
extern const IPlxUtilitiesVtbl plx_utilities_vtbl;
extern const IPlxPlayerVtbl plx_player_vtbl;
extern const IPlxInfoVtbl plx_info_vtbl;
extern const IPlxGcVtbl plx_gc_vtbl;
extern const IPlxTargetVtbl plx_target_vtbl;
extern const IPlxStreamVtbl plx_stream_vtbl;
extern const IPlxStreamSourceVtbl plx_stream_source_vtbl;
extern const IPlxRectCallbackVtbl plx_rect_callback_vtbl;
extern const IPlxBindingVtbl plx_binding_vtbl;
