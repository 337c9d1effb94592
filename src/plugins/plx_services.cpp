// The host services Kitlets share: numbered memory handles, information texts, graphics
// contexts on the presentation window, typed values, symbols, palettes and dialogs.
#include "base/app.h"
#include "base/text.h"
#include "base/util.h"
#include "plugins/plx_host.h"
#include "plugins/plx_internal.h"
#include "present/pal.h"
#include "present/scr.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// --- memory handles --------------------------------------------------------------------------

PlxHandleTable* table_of(void* self) { return plx_data<PlxHandleTable>(self); }

// Handles count from 1, so handle h lies in slot h - 1 and 0 can mean both "no handle" and "end of
// the free list".
bool in_range(const PlxHandleTable* t, WORD handle) { return handle >= 1 && handle <= t->count; }
// Answers null for a handle out of range and for a free slot, whose block is null. The functions
// below rely on this to ignore stale handles and never to read a free-list link as a size.
PlxHandleSlot* slot_of(PlxHandleTable* t, WORD handle) {
    if (!in_range(t, handle) || !t->slots[handle - 1].block) return nullptr;
    return &t->slots[handle - 1];
}

// Grows the table by 32 slots chained in order, while it has fewer than 8192.
bool grow(PlxHandleTable* t) {
    if (t->count >= PLX_MAX_HANDLES) return false;
    const uint16_t old = t->count;
    // When realloc fails the old array stays valid, and the table is changed only after the call
    // has succeeded. A successful call may move the array, so slot pointers taken earlier must not
    // be used afterwards.
    auto* slots = static_cast<PlxHandleSlot*>(std::realloc(t->slots, (old + PLX_HANDLE_GROWTH) * sizeof(PlxHandleSlot)));
    if (!slots) return false;
    // Each new slot holds the handle of the next one. Growing from 32, slot 32 (handle 33) holds
    // 34, slot 62 holds 64, and slot 63 holds 0 to end the list.
    for (uint16_t i = 0; i < PLX_HANDLE_GROWTH; ++i)
        slots[old + i] = PlxHandleSlot{nullptr, i + 1 < PLX_HANDLE_GROWTH ? old + i + 2 : 0};
    t->slots = slots;
    t->count = static_cast<uint16_t>(old + PLX_HANDLE_GROWTH);
    // The new slots become the whole free list, which is right only because allocate grows the
    // table when that list is empty.
    t->first_free = static_cast<uint16_t>(old + 1);
    t->last_free = t->count;
    return true;
}

// Takes the handle at the head of the free list, growing the table if there is none. The slot is
// unlinked only once the block exists, so a failed allocation leaves the list as it was. Answers 0
// on failure.
WORD allocate(void* self, DWORD size, bool zeroed) {
    PlxHandleTable* t = table_of(self);
    if (t->first_free == 0 && !grow(t)) return 0;
    // A request for 0 bytes gets a block of 1, because a movable block of size 0 would be made
    // discarded; the slot still records 0.
    win::HGLOBAL block = win::GlobalAlloc(win::GMEM_MOVEABLE | (zeroed ? win::GMEM_ZEROINIT : 0), size ? size : 1);
    if (!block) return 0;
    const WORD handle = t->first_free;
    PlxHandleSlot& s = t->slots[handle - 1];
    // The link must be read before the slot is overwritten, since size holds the next free handle
    // until then.
    t->first_free = static_cast<uint16_t>(s.size);
    if (t->first_free == 0) t->last_free = 0;
    s = PlxHandleSlot{block, static_cast<int32_t>(size)};
    ++t->in_use;
    return handle;
}

WORD mem_alloc(void* self, DWORD size) { return allocate(self, size, false); }
WORD mem_alloc_zeroed(void* self, DWORD size) { return allocate(self, size, true); }

// The freed handle joins the end of the free list, so it is reused as late as possible: in a fresh
// table, allocating 1 and freeing it makes the next allocation 2, with 1 waiting behind 32.
void mem_free(void* self, WORD handle) {
    PlxHandleTable* t = table_of(self);
    PlxHandleSlot* s = slot_of(t, handle);
    if (!s) return;
    win::GlobalFree(s->block);
    *s = PlxHandleSlot{nullptr, 0};
    // With an empty list there is no last slot to link from, so the handle becomes its head as
    // well as its end.
    if (t->last_free) t->slots[t->last_free - 1].size = handle;
    else t->first_free = handle;
    t->last_free = handle;
    --t->in_use;
}

// Gives the size asked for, not the block's real one, which the system may round up. An invalid
// handle and an empty block both give 0.
DWORD mem_size(void* self, WORD handle) {
    PlxHandleSlot* s = slot_of(table_of(self), handle);
    return s ? static_cast<DWORD>(s->size) : 0;
}

// The handle number stays the same even if the system's block changes. On failure the old block
// and its recorded size are kept. Bytes added by growing are not zeroed, whichever way the block
// was allocated.
BOOL mem_resize(void* self, WORD handle, DWORD size) {
    PlxHandleSlot* s = slot_of(table_of(self), handle);
    if (!s) return 0;
    win::HGLOBAL block = win::GlobalReAlloc(s->block, size ? size : 1, win::GMEM_MOVEABLE);
    if (!block) return 0;
    *s = PlxHandleSlot{block, static_cast<int32_t>(size)};
    return 1;
}

// The blocks are movable, so the pointer holds only until the matching mem_unlock.
void* mem_lock(void* self, WORD handle) {
    PlxHandleSlot* s = slot_of(table_of(self), handle);
    return s ? win::GlobalLock(s->block) : nullptr;
}

void mem_unlock(void* self, WORD handle) {
    if (PlxHandleSlot* s = slot_of(table_of(self), handle)) win::GlobalUnlock(s->block);
}

SIZE_T mem_free_virtual(void*) {
    win::MEMORYSTATUS status{};
    status.dwLength = sizeof status;
    win::GlobalMemoryStatus(&status);
    return status.dwAvailVirtual;
}

// --- information ---------------------------------------------------------------------------------

HRESULT copy_text(const std::string& text, char* buffer, int32_t size) {
    // A text is copied whole or not at all: 10 characters need a size of at least 11. An empty
    // text counts as a failure, so a string that could not be loaded is not reported as found.
    if (text.empty() || text.size() + 1 > static_cast<size_t>(size)) return PLX_E_STATE;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return S_OK;
}

std::string string_of(int32_t id) {
    char text[256] = {};
    text_load_string(text, sizeof text, id, 0);
    return text;
}

// Kinds 1 the role word, 4 the program file, 5 the product, 6 the version; kinds 0, 2
// and 3 name nothing.
HRESULT info_text(void*, int32_t kind, char* buffer, int32_t size) {
    // Refusing sizes of 0 or less here also guards copy_text, where a negative size would turn
    // into a huge unsigned one.
    if (!buffer || size <= 0) return PLX_E_ARGUMENT;
    switch (kind) {
    case 1: return copy_text(string_of(7895), buffer, size);
    case 4: {
        char path[PLXRT_PATH_SIZE] = {};
        win::GetModuleFileNameA(nullptr, path, sizeof path);
        return copy_text(path, buffer, size);
    }
    case 5: return copy_text(string_of(0), buffer, size);
    case 6: {
        char version[128] = {};
        util_version_text(version, sizeof version);
        return copy_text(version, buffer, size);
    }
    default: return PLX_E_UNKNOWN_KIND;
    }
}

// --- the player ---------------------------------------------------------------------------------

HRESULT player_new_context(void* self, IPlxGc** out) {
    if (!out) return PLX_E_ARGUMENT;
    win::HWND window = scr_get_window();
    const PlxTarget target = plx_target(1, window ? scr_get_dc(window) : nullptr, window);
    // The first 1 makes the context the owner of the device context. If no context is made nobody
    // owns it, so it is released here.
    const HRESULT hr = plx_new_context(plx_owner(self), &target, 1, 1, out);
    if (hr && target.dc) scr_release_dc(window, plx_dc(target));
    return hr;
}

// --- utilities ----------------------------------------------------------------------------------

HRESULT not_implemented(void*) { return PLX_E_NOT_IMPLEMENTED; }
// Fills slots that report success without doing anything.
HRESULT zero(void*) { return S_OK; }

// The dictionary keeps 31 characters and ignores case, so names that agree that far share one
// symbol. 0 is not a valid symbol and is reported as a memory error.
HRESULT symbol_of(void*, const char* text, int32_t* out) {
    if (!text || !out) return PLX_E_ARGUMENT;
    *out = plx_symbol_add(text);
    return *out ? S_OK : PLX_E_MEMORY;
}

// A name too long for the buffer is cut to fit and still answers S_OK.
HRESULT text_of(void*, int32_t symbol, char* buffer, int32_t size) {
    return buffer && plx_symbol_name(symbol, buffer, size) ? S_OK : PLX_E_ARGUMENT;
}

HRESULT copy_word(void*, const void* from, void* to) {
    if (!from || !to) return PLX_E_ARGUMENT;
    std::memcpy(to, from, 4);
    return S_OK;
}

// Kinds 1 (integer) and 4 (symbol) keep their value in the payload itself. Kinds 2 (real), 3
// (text), 5 (point) and 6 (rectangle) keep a global memory handle there, which is what this
// returns.
void* block_of(const PlxValue* v) { return reinterpret_cast<void*>(v->payload); }

// Only the kinds with a block free anything; an integer's payload must not be taken for a handle.
// The value is then set to kind 0, so releasing it again frees nothing.
HRESULT release_value(void*, PlxValue* v) {
    if (!v) return PLX_E_ARGUMENT;
    if ((v->kind == 2 || v->kind == 3 || v->kind == 5 || v->kind == 6) && v->payload)
        win::GlobalFree(static_cast<win::HGLOBAL>(block_of(v)));
    *v = PlxValue{0, 0};
    return S_OK;
}

// The bytes of a value's block.
template <class T> bool read_block(const PlxValue* v, T* out, size_t size) {
    if (!v->payload) return false;
    // The block's own length is not checked, so callers test the kind first and ask for the size
    // that kind is stored with. On failure *out is left untouched.
    const void* p = win::GlobalLock(static_cast<win::HGLOBAL>(block_of(v)));
    if (!p) return false;
    std::memcpy(out, p, size);
    win::GlobalUnlock(static_cast<win::HGLOBAL>(block_of(v)));
    return true;
}

// A real beyond the 32-bit range saturates.
int32_t truncated(double x) {
    // The range is checked before the cast because converting a NaN or a value out of range is
    // undefined in C++. Otherwise the fraction is dropped: 2.9 gives 2 and -2.9 gives -2.
    if (std::isnan(x)) return 0;
    if (x >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (x <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(x);
}

// Accepts integers and reals; any other kind, or a real whose block cannot be read, stores 0 and
// answers an error.
HRESULT to_integer(void*, const PlxValue* v, int32_t* out) {
    if (!v || !out) return PLX_E_ARGUMENT;
    double x = 0;
    if (v->kind == 1) *out = static_cast<int32_t>(v->payload);
    else if (v->kind == 2 && read_block(v, &x, sizeof x)) *out = truncated(x);
    else {
        *out = 0;
        return PLX_E_NOT_INTEGER;
    }
    return S_OK;
}

HRESULT to_symbol(void*, const PlxValue* v, int32_t* out) {
    if (!v || !out) return PLX_E_ARGUMENT;
    *out = v->kind == 4 ? static_cast<int32_t>(v->payload) : 0;
    return v->kind == 4 ? S_OK : PLX_E_ARGUMENT;
}

// The result is zeroed first, and a failed read does not touch it, so a failure always leaves 0.0.
HRESULT to_float(void*, const PlxValue* v, double* out) {
    if (!v || !out) return PLX_E_ARGUMENT;
    *out = 0.0;
    if (v->kind == 1) *out = static_cast<double>(static_cast<int32_t>(v->payload));
    else if (v->kind != 2 || !read_block(v, out, sizeof *out)) return PLX_E_ARGUMENT;
    return S_OK;
}

// The locked text of a kind-3 value; null for other kinds.
const char* lock_text(const PlxValue* v) {
    if (!v || v->kind != 3 || !v->payload) return nullptr;
    return static_cast<const char*>(win::GlobalLock(static_cast<win::HGLOBAL>(block_of(v))));
}
// Call it only after lock_text has given a text, so that locks and unlocks stay paired.
void unlock_text(const PlxValue* v) { win::GlobalUnlock(static_cast<win::HGLOBAL>(block_of(v))); }

HRESULT text_length(void*, const PlxValue* v, int32_t* out) {
    if (!out) return PLX_E_ARGUMENT;
    const char* text = lock_text(v);
    *out = text ? static_cast<int32_t>(std::strlen(text)) : 0;
    if (!text) return PLX_E_ARGUMENT;
    unlock_text(v);
    return S_OK;
}

// The buffer may be null or have no room: nothing is copied, yet a readable text still answers
// S_OK.
HRESULT copy_value_text(void*, const PlxValue* v, char* buffer, int32_t size) {
    const char* text = lock_text(v);
    if (!text) return PLX_E_ARGUMENT;
    if (buffer && size > 0) text_copy_bounded(buffer, text, size);
    unlock_text(v);
    return S_OK;
}

// Leaves the text locked on success, and the caller must pair it with unlock_value_text. The
// pointer leads into the value's own block, so writing through it changes the value.
HRESULT lock_value_text(void*, const PlxValue* v, char** out) {
    if (!out) return PLX_E_ARGUMENT;
    *out = const_cast<char*>(lock_text(v));
    return *out ? S_OK : PLX_E_NOT_TEXT;
}

HRESULT unlock_value_text(void*, const PlxValue* v) {
    if (!v || v->kind != 3) return PLX_E_NOT_TEXT;
    unlock_text(v);
    return S_OK;
}

// Copies the 8 bytes of two 32-bit coordinates; on failure both are set to 0.
HRESULT to_point(void*, const PlxValue* v, int32_t out[2]) {
    if (!v || !out) return PLX_E_ARGUMENT;
    if (v->kind == 5 && read_block(v, out, 8)) return S_OK;
    out[0] = out[1] = 0;
    return PLX_E_ARGUMENT;
}

HRESULT to_rect(void*, const PlxValue* v, int32_t out[4]) {
    if (!v || !out) return PLX_E_ARGUMENT;
    if (v->kind == 6 && read_block(v, out, 16)) return S_OK;
    std::memset(out, 0, 16);
    return PLX_E_ARGUMENT;
}

HRESULT from_integer(void*, int32_t n, PlxValue* out) {
    if (!out) return PLX_E_ARGUMENT;
    *out = PlxValue{1, n};
    return S_OK;
}

HRESULT from_symbol(void*, int32_t symbol, PlxValue* out) {
    if (!out) return PLX_E_ARGUMENT;
    *out = PlxValue{4, symbol};
    return S_OK;
}

// The new value owns a copy of the bytes, to be freed by release_value. Locking works for both
// sorts of block, as GlobalLock on a fixed one simply gives its address. *out is written only on
// success, and what it held before is not released.
HRESULT from_bytes(int32_t kind, const void* bytes, size_t size, bool movable, PlxValue* out) {
    if (!out || !bytes) return PLX_E_ARGUMENT;
    win::HGLOBAL block = win::GlobalAlloc(movable ? win::GMEM_MOVEABLE : win::GMEM_FIXED, size);
    void* p = block ? win::GlobalLock(block) : nullptr;
    if (!p) {
        if (block) win::GlobalFree(block);
        return PLX_E_MEMORY;
    }
    std::memcpy(p, bytes, size);
    win::GlobalUnlock(block);
    *out = PlxValue{kind, reinterpret_cast<intptr_t>(block)};
    return S_OK;
}

HRESULT from_float(void*, double x, PlxValue* out) { return from_bytes(2, &x, sizeof x, false, out); }
// A null text is refused here because strlen would read it before from_bytes could check.
HRESULT from_text(void*, const char* text, PlxValue* out) {
    return text ? from_bytes(3, text, std::strlen(text) + 1, true, out) : PLX_E_ARGUMENT;
}
// The block is taken over, not copied: release_value will free it, so the caller must not. It has
// to hold text ending in a zero byte, since text_length runs strlen on it.
HRESULT from_text_block(void*, HGLOBAL block, PlxValue* out) {
    if (!out) return PLX_E_ARGUMENT;
    *out = PlxValue{3, reinterpret_cast<intptr_t>(block)};
    return S_OK;
}
HRESULT from_point(void*, const int32_t point[2], PlxValue* out) { return from_bytes(5, point, 8, false, out); }
HRESULT from_rect(void*, const int32_t rect[4], PlxValue* out) { return from_bytes(6, rect, 16, false, out); }

// The zeros leave the device context with the caller, unlike player_new_context, which hands its
// own over.
HRESULT new_context(void* self, const PlxTarget* target, IPlxGc** out) {
    if (!out) return PLX_E_ARGUMENT;
    *out = nullptr;
    if (!target || target->kind < 1 || target->kind > 3) return PLX_E_ARGUMENT;
    return plx_new_context(plx_owner(self), target, 0, 0, out);
}

// The template lies in the resources of the Kitlet's own module.
intptr_t dialog_param(void*, PlxInstance* kitlet, const char* name, PlxDialogProc proc, win::LPARAM param) {
    win::HMODULE module = kitlet ? plx_library_module(kitlet->library) : nullptr;
    if (!module) return -1;
    return win::DialogBoxParamA(module, name, app_main_window(), reinterpret_cast<win::DLGPROC>(proc), param);
}

intptr_t dialog(void* self, PlxInstance* kitlet, const char* name, PlxDialogProc proc) {
    return dialog_param(self, kitlet, name, proc, 0);
}

HRESULT main_window(void*, HWND* out) {
    if (!out) return PLX_E_ARGUMENT;
    *out = reinterpret_cast<HWND>(app_main_window());
    return S_OK;
}

HRESULT nearest_index(void*, const PlxColor* c, BYTE* out) {
    win::HPALETTE palette = pal_get_current();
    if (!palette) return PLX_E_STATE;
    if (!c || !out) return PLX_E_ARGUMENT;
    *out = static_cast<BYTE>(win::GetNearestPaletteIndex(palette, win::RGB(c->index_or_red, c->green, c->blue)));
    return S_OK;
}

// Indexes run from 0 to 255, and one beyond the palette's entries fails too because
// GetPaletteEntries then answers 0. The bytes are stored as red, green, blue.
HRESULT index_color(void*, int32_t index, BYTE out[3]) {
    win::HPALETTE palette = pal_get_current();
    if (!palette) return PLX_E_STATE;
    win::PALETTEENTRY e{};
    if (!out || index < 0 || index > 255 || !win::GetPaletteEntries(palette, static_cast<win::UINT>(index), 1, &e))
        return PLX_E_ARGUMENT;
    out[0] = e.peRed;
    out[1] = e.peGreen;
    out[2] = e.peBlue;
    return S_OK;
}

} // namespace

// An all-zero table has no slots and an empty free list, so the first allocation makes it grow.
HRESULT plx_services_init(PlxInstance* instance) {
    *PLX_INSTANCE_DATA(instance, PlxHandleTable) = PlxHandleTable{};
    return S_OK;
}

void plx_services_cleanup(PlxInstance* instance) {
    PlxHandleTable* t = PLX_INSTANCE_DATA(instance, PlxHandleTable);
    std::free(t->slots);
    *t = PlxHandleTable{};
}

// The tables are filled by position, so the order here must match the interface's declaration.
// PLX_OBJECT_UNKNOWN supplies the first three slots.
const IPlxMemoryVtbl plx_memory_vtbl = {PLX_OBJECT_UNKNOWN, mem_alloc,  mem_alloc_zeroed, mem_free,        mem_size,
                                        mem_resize,         mem_lock,   mem_unlock,       mem_free_virtual};
const IPlxInfoVtbl plx_info_vtbl = {PLX_OBJECT_UNKNOWN, info_text};
const IPlxPlayerVtbl plx_player_vtbl = {PLX_OBJECT_UNKNOWN, player_new_context};

// Unsupported slots need a filler too: leaving one out would shift the later functions into the
// wrong slots.
const IPlxUtilitiesVtbl plx_utilities_vtbl = {
    PLX_OBJECT_UNKNOWN,
    not_implemented, not_implemented, not_implemented, not_implemented, not_implemented,
    symbol_of, text_of, copy_word,
    not_implemented,
    release_value, to_integer, to_symbol, to_float, text_length, copy_value_text, lock_value_text, unlock_value_text,
    to_point, to_rect, from_integer, from_symbol, from_float, from_text, from_text_block, from_point, from_rect,
    new_context,
    not_implemented, not_implemented, not_implemented, not_implemented,
    zero,
    not_implemented, not_implemented, not_implemented, not_implemented, not_implemented, not_implemented,
    dialog, main_window, nearest_index, index_color, dialog_param, zero, zero,
};
