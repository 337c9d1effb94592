// The player's classes offered to Kitlets: the interface objects they share, the table
// of classes and interfaces, the five entry points through which the run time reaches
// them as it reaches a Kitlet DLL, and the graphics contexts, streams and display
// callbacks.
#include "plugins/plx_host.h"
#include "plugins/plx_internal.h"
#include "present/dob.h"
#include "present/pal.h"
#include "present/scr.h"

#include <algorithm>
#include <cstring>

namespace {

// Serves the player's own classes to the run time from one table, classes, which ties each class
// to its data size, its init and cleanup procedures and its interfaces. An interface object is a
// small counted record pointing at a vtable and at the owning instance; the methods behind the
// vtables reach their class data through that owner. plx_register_builtin_classes walks the table
// for both the interface lookup and the class listing. live_interfaces counts objects made and not
// yet freed, and host_can_unload refuses while it is above 0.
int32_t live_interfaces = 0;

bool same(const GUID* a, const GUID* b) { return std::memcmp(a, b, sizeof(GUID)) == 0; }

} // namespace

// --- interface objects ---------------------------------------------------------------------

HRESULT plx_make_interface(PlxInstance* owner, const void* vtbl, void** out) {
    // The memory comes from the owner's allocator, and plx_object_release must return it to the
    // same one.
    auto* object = static_cast<PlxInterfaceObject*>(owner->allocator->lpVtbl->Alloc(owner->allocator, sizeof(PlxInterfaceObject)));
    if (!object) {
        *out = nullptr;
        return PLX_E_MEMORY;
    }
    object->vtbl = vtbl;
    object->owner = owner;
    object->refs = 1;
    // The owner is counted twice: once for the object's first reference and once for the object's
    // existence. An object with n references thus holds n + 1 on its owner.
    owner->lpVtbl->AddRef(owner);
    owner->lpVtbl->AddRef(owner);
    ++live_interfaces;
    *out = object;
    return S_OK;
}

// The question goes to the owning instance, so one interface of an instance can lead to its
// others.
HRESULT plx_object_query(void* self, const IID* iid, void** out) {
    PlxInstance* owner = plx_owner(self);
    return owner->lpVtbl->QueryInterface(owner, iid, out);
}

// Counts on the object and on the owner together, which keeps the owner's count one above the
// object's.
ULONG plx_object_add_ref(void* self) {
    auto* object = static_cast<PlxInterfaceObject*>(self);
    object->owner->lpVtbl->AddRef(object->owner);
    return ++object->refs;
}

// The last release drops two owner references and the others one. Made, added once and released
// twice, an object takes 2 + 1 references on its owner and gives back 1 + 2.
ULONG plx_object_release(void* self) {
    auto* object = static_cast<PlxInterfaceObject*>(self);
    // Read out first, because the object may be freed before the owner's final Release.
    PlxInstance* owner = object->owner;
    const ULONG left = --object->refs;
    if (left == 0) {
        // The object is freed while its references still hold the owner, whose allocator is needed
        // for it.
        owner->allocator->lpVtbl->Free(owner->allocator, object);
        --live_interfaces;
        owner->lpVtbl->Release(owner);
    }
    owner->lpVtbl->Release(owner);
    return left;
}

// --- graphics contexts ---------------------------------------------------------------------

namespace {

// Does nothing for a context that only borrows its DC. Clearing owns_dc makes a second call
// harmless, so a change of target and the cleanup can both use this.
void release_dc(PlxGcData* gc) {
    if (!gc->owns_dc || !gc->target.dc) return;
    // A DC of kind 1 goes back through ReleaseDC, one of another kind to the screen code; the two
    // ways must match how the DC was obtained.
    if (gc->target.kind == 1) win::ReleaseDC(plx_hwnd(gc->target), plx_dc(gc->target));
    else scr_release_dc(plx_hwnd(gc->target), plx_dc(gc->target));
    gc->owns_dc = 0;
}

// Takes for granted that self is an interface object of a graphics context; gc_copy_bits checks
// this for its source before calling.
PlxGcData* gc_of(void* self) { return plx_data<PlxGcData>(self); }

// The four numbers are left, top, right, bottom, unlike the order in PlxRect. Origin 10, 20 with
// extent 100, 50 gives 10, 20, 110, 70.
HRESULT gc_viewport(void* self, int32_t out[4]) {
    if (!out) return PLX_E_ARGUMENT;
    win::POINT origin{};
    win::SIZE extent{};
    win::GetViewportOrgEx(plx_dc(gc_of(self)->target), &origin);
    win::GetViewportExtEx(plx_dc(gc_of(self)->target), &extent);
    out[0] = origin.x;
    out[1] = origin.y;
    out[2] = origin.x + extent.cx;
    out[3] = origin.y + extent.cy;
    return S_OK;
}

// Bits per pixel over all planes: 4 planes of 1 bit give 4, and 1 plane of 24 bits gives 24.
HRESULT gc_depth(void* self, int32_t* out) {
    if (!out) return PLX_E_ARGUMENT;
    win::HDC dc = plx_dc(gc_of(self)->target);
    *out = win::GetDeviceCaps(dc, win::PLANES) * win::GetDeviceCaps(dc, win::BITSPIXEL);
    return S_OK;
}

// Copies the target out; a DC that the context owns remains the context's to release.
HRESULT gc_get_target(void* self, PlxTarget* out) {
    if (!out) return PLX_E_ARGUMENT;
    *out = gc_of(self)->target;
    return S_OK;
}

// A target set this way is borrowed and unlocked, so the context will not release its DC. A locked
// context refuses the change.
HRESULT gc_set_target(void* self, const PlxTarget* target) {
    PlxGcData* gc = gc_of(self);
    if (gc->locked) return -1;
    return plx_gc_set_target(gc, target, 0, 0);
}

// Flag 1 means plain red, green and blue. Otherwise index_or_red is an index into the current
// palette, and when there is no palette or no such entry the fields are taken as a direct colour.
win::COLORREF colour_of(const PlxColor& c) {
    if (c.flag == 1) return win::RGB(c.index_or_red, c.green, c.blue);
    win::PALETTEENTRY e{};
    if (win::HPALETTE palette = pal_get_current(); palette && win::GetPaletteEntries(palette, c.index_or_red, 1, &e))
        return win::RGB(e.peRed, e.peGreen, e.peBlue);
    return win::RGB(c.index_or_red, c.green, c.blue);
}

HRESULT gc_copy_bits(void* self, const PlxRect* dest, IPlxGc* source, const PlxRect* from, int32_t mode,
                     const PlxColor colors[2], void* clip) {
    if (!dest || !source || !from) return PLX_E_ARGUMENT;
    if (colors)
        for (int i = 0; i < 2; ++i)
            if (colors[i].flag > 1) return PLX_E_ARGUMENT;
    // The first word of an interface is its vtable pointer. Only a source with this very vtable
    // has the layout that gc_of reads; another implementation of IPlxGc is refused.
    if (*reinterpret_cast<const void* const*>(source) != &plx_gc_vtbl) return PLX_E_ARGUMENT;
    win::HDC src = plx_dc(gc_of(source)->target);
    win::DWORD rop = 0;
    // An unknown mode returns before SaveDC, so no early return leaves a saved state behind on the
    // target.
    switch (mode) {
    case PLX_COPY: rop = win::SRCCOPY; break;
    case PLX_COPY_AND_INVERTED_DEST: rop = 0x440328; break;
    case PLX_COPY_INVERTED: rop = 0x330008; break;
    case PLX_COPY_NOR: rop = 0x1100A6; break;
    default: return PLX_E_NOT_IMPLEMENTED;
    }
    win::HDC dc = plx_dc(gc_of(self)->target);
    // Colours and clip region are changed only between SaveDC and RestoreDC, so the caller's DC
    // comes back as it was.
    const int saved = win::SaveDC(dc);
    if (colors) {
        // These two matter when a monochrome source is drawn in colour: 0 bits take the text
        // colour, 1 bits the background colour.
        win::SetTextColor(dc, colour_of(colors[0]));
        win::SetBkColor(dc, colour_of(colors[1]));
    }
    // The DC takes a copy of the region, so the caller keeps its own. Without a region the
    // clipping already in force stays.
    if (clip) win::SelectClipRgn(dc, static_cast<win::HRGN>(clip));
    // Source and destination sizes are independent: a source 100 wide drawn to a destination 200
    // wide is doubled.
    win::StretchBlt(dc, dest->left, dest->top, dest->right - dest->left, dest->bottom - dest->top, src, from->left,
                    from->top, from->right - from->left, from->bottom - from->top, rop);
    win::RestoreDC(dc, saved);
    return S_OK;
}

// Unlike gc_set_target, this ignores the lock and lets the caller choose ownership and lock for
// the new target.
HRESULT target_set(void* self, const PlxTarget* target, BYTE owns_dc, BYTE locked) {
    return plx_gc_set_target(gc_of(self), target, owns_dc, locked);
}

} // namespace

HRESULT plx_gc_set_target(PlxGcData* gc, const PlxTarget* target, uint8_t owns_dc, uint8_t locked) {
    // Tested before anything is released, so a refused target leaves the old one in force and a
    // new DC with the caller.
    if (!target || target->kind < 1 || target->kind > 3) return PLX_E_ARGUMENT;
    release_dc(gc);
    gc->target = *target;
    gc->owns_dc = owns_dc;
    gc->locked = locked;
    return S_OK;
}

void plx_gc_cleanup(PlxInstance* instance) { release_dc(PLX_INSTANCE_DATA(instance, PlxGcData)); }

// The instance passed in only lends its callback for making the object. On success the caller
// holds one reference, and the context releases the DC later if owns_dc is set.
HRESULT plx_new_context(PlxInstance* any, const PlxTarget* target, uint8_t owns_dc, uint8_t locked, IPlxGc** out) {
    *out = nullptr;
    void* gc = nullptr;
    IPlxCallback* cb = any->callback;
    if (HRESULT hr = cb->lpVtbl->CreateInstance(cb, &CLSID_PlxGc, &IID_IPlxGc, &gc)) return hr;
    const HRESULT hr = plx_gc_set_target(gc_of(gc), target, owns_dc, locked);
    if (hr) {
        // The target was not stored, so dropping the new context does not touch the caller's DC.
        plx_object_release(gc);
        return hr;
    }
    *out = static_cast<IPlxGc*>(gc);
    return S_OK;
}

// The address of this table also serves as an identity: gc_copy_bits recognises the player's own
// contexts by it.
const IPlxGcVtbl plx_gc_vtbl = {PLX_OBJECT_UNKNOWN, gc_viewport,   gc_depth,
                                gc_get_target,      gc_set_target, gc_copy_bits};
const IPlxTargetVtbl plx_target_vtbl = {PLX_OBJECT_UNKNOWN, target_set};

// --- streams -----------------------------------------------------------------------------------

namespace {

PlxStreamData* stream_of(void* self) { return plx_data<PlxStreamData>(self); }

// Starts an access on an open stream, one at a time; reading, writing and positions work only
// until st_end.
HRESULT st_begin(void* self, int32_t kind, int32_t seek_mode) {
    PlxStreamData* s = stream_of(self);
    if (s->accessing) return PLX_E_OPEN;
    if (!s->open) return PLX_E_STATE;
    // Kind 0 reads, 1 does both and 2 writes. A stream opened with mode 0 allows only kind 0, mode
    // 2 only kind 2, and mode 1 allows all three.
    if (kind == 0 && s->mode == 2) return PLX_E_ACCESS;
    if (kind == 1 && s->mode != 1) return PLX_E_ACCESS;
    if (kind == 2 && s->mode == 0) return PLX_E_ACCESS;
    if (kind < 0 || kind > 2) return PLX_E_STREAM_ARGUMENT;
    s->access = kind;
    if (seek_mode < 0 || seek_mode > 2) return PLX_E_STREAM_ARGUMENT;
    s->seek_mode = seek_mode;
    // Each access starts at the beginning; the data end is kept from the access before.
    s->position = 0;
    s->accessing = 1;
    return S_OK;
}

HRESULT st_end(void* self) {
    PlxStreamData* s = stream_of(self);
    if (!s->accessing) return PLX_E_NOT_OPEN;
    s->accessing = 0;
    return S_OK;
}

// Copies without moving the position. With data end 100 and position 90, a request for 20 gives 10
// bytes and PLX_E_END. A null buffer copies nothing but still gets the count.
HRESULT st_peek(void* self, void* buffer, uint32_t count, uint32_t* done) {
    PlxStreamData* s = stream_of(self);
    if (done) *done = 0;
    if (!s->accessing) return PLX_E_NOT_OPEN;
    if (s->access == 2) return PLX_E_ACCESS;
    // The position may lie beyond the data end after st_set_position; the test turns that into 0
    // available bytes instead of a huge unsigned number.
    const uint32_t available = s->position < s->data_end ? static_cast<uint32_t>(s->data_end - s->position) : 0;
    const uint32_t n = std::min(count, available);
    if (n && buffer) {
        const auto* p = static_cast<const uint8_t*>(win::GlobalLock(s->data));
        std::memcpy(buffer, p + s->position, n);
        win::GlobalUnlock(s->data);
    }
    if (done) *done = n;
    return n < count ? PLX_E_END : S_OK;
}

// A peek followed by a move over the bytes found, also when fewer than asked were there. With a
// null buffer it skips data.
HRESULT st_read(void* self, void* buffer, uint32_t count, uint32_t* done) {
    uint32_t n = 0;
    const HRESULT hr = st_peek(self, buffer, count, &n);
    if (hr == S_OK || hr == PLX_E_END) stream_of(self)->position += static_cast<int32_t>(n);
    if (done) *done = n;
    return hr;
}

HRESULT st_write(void* self, const void* bytes, uint32_t count, uint32_t* done) {
    PlxStreamData* s = stream_of(self);
    if (done) *done = 0;
    if (!s->accessing) return PLX_E_NOT_OPEN;
    if (s->access == 0) return PLX_E_ACCESS;
    // Added in 64 bits and capped, so a large count cannot wrap round to a small end.
    const uint64_t end = std::min<uint64_t>(static_cast<uint64_t>(static_cast<uint32_t>(s->position)) + count, 0xFFFFFFFFu);
    HRESULT hr = S_OK;
    // The data end only grows here, and not past the capacity. A write inside the existing data
    // leaves it alone.
    if (end > static_cast<uint64_t>(s->data_end))
        s->data_end = static_cast<int32_t>(std::min<uint64_t>(end, static_cast<uint64_t>(s->capacity)));
    if (end > static_cast<uint64_t>(s->capacity)) {
        // The block does not grow: with capacity 100 and position 90, a write of 20 stores 10
        // bytes, leaves position and data end at 100 and answers PLX_E_CAPACITY. A position
        // already past the capacity stores nothing.
        count = s->position < s->capacity ? static_cast<uint32_t>(s->capacity - s->position) : 0;
        hr = PLX_E_CAPACITY;
    }
    if (count && bytes) {
        auto* p = static_cast<uint8_t*>(win::GlobalLock(s->data));
        std::memcpy(p + s->position, bytes, count);
        win::GlobalUnlock(s->data);
    }
    s->position += static_cast<int32_t>(count);
    if (done) *done = count;
    return hr;
}

HRESULT st_get_position(void* self, int32_t* out) {
    PlxStreamData* s = stream_of(self);
    if (!s->accessing) return PLX_E_NOT_OPEN;
    if (out) *out = s->position;
    return S_OK;
}

// A position before the start is refused.
HRESULT st_set_position(void* self, int32_t position) {
    PlxStreamData* s = stream_of(self);
    if (!s->accessing) return PLX_E_NOT_OPEN;
    // Seek mode 0, chosen in st_begin, makes the access purely sequential.
    if (s->seek_mode == 0) return PLX_E_SEEK;
    if (position < 0) return PLX_E_STREAM_ARGUMENT;
    // There is no upper limit here; st_peek and st_write deal with a position beyond the data or
    // the capacity.
    s->position = position;
    return S_OK;
}

HRESULT st_get_data_end(void* self, int32_t* out) {
    PlxStreamData* s = stream_of(self);
    if (!s->accessing) return PLX_E_NOT_OPEN;
    if (out) *out = s->data_end;
    return S_OK;
}

HRESULT st_is_accessing(void* self) { return stream_of(self)->accessing ? S_OK : PLX_E_NOT_OPEN; }

HRESULT st_get_access(void* self, int32_t* kind, int32_t* seek_mode) {
    PlxStreamData* s = stream_of(self);
    if (!s->accessing) return PLX_E_NOT_OPEN;
    if (kind) *kind = s->access;
    if (seek_mode) *seek_mode = s->seek_mode;
    return S_OK;
}

HRESULT src_open(void* self, int32_t capacity, int32_t mode, HGLOBAL given, int32_t data_end) {
    auto block = reinterpret_cast<win::HGLOBAL>(given);
    PlxStreamData* s = stream_of(self);
    // An open stream already holds a block, which a second open would overwrite.
    if (s->open) return PLX_E_OPEN;
    if (capacity <= 0 || mode < 0 || mode > 2 || data_end < 0 || data_end > capacity) return PLX_E_STREAM_ARGUMENT;
    const auto size = static_cast<win::SIZE_T>(capacity);
    // A given block is resized to the capacity, with added bytes zeroed, and may come back under a
    // new handle, so the caller must not use the old one after success. On failure the given block
    // is still the caller's to free.
    win::HGLOBAL data = block ? win::GlobalReAlloc(block, size, win::GMEM_MOVEABLE | win::GMEM_ZEROINIT)
                              : win::GlobalAlloc(win::GHND, size);
    if (!data) return PLX_E_MEMORY;
    *s = PlxStreamData{1, 0, mode, 0, 0, 0, data_end, capacity, data};
    return S_OK;
}

// Hands the block over to the caller and resets the record to closed, which also ends a running
// access.
HRESULT src_detach(void* self, HGLOBAL* block, int32_t* data_end) {
    PlxStreamData* s = stream_of(self);
    if (!s->open) {
        if (block) *block = nullptr;
        if (data_end) *data_end = 0;
        return PLX_E_NOT_OPEN;
    }
    if (block) *block = reinterpret_cast<HGLOBAL>(s->data);
    if (data_end) *data_end = s->data_end;
    *s = PlxStreamData{};
    return S_OK;
}

} // namespace

// Frees the block that is still attached. After src_detach the stream is no longer open, so a
// block handed out is left alone.
void plx_stream_cleanup(PlxInstance* instance) {
    PlxStreamData* s = PLX_INSTANCE_DATA(instance, PlxStreamData);
    if (s->open && s->data) win::GlobalFree(s->data);
    *s = PlxStreamData{};
}

const IPlxStreamVtbl plx_stream_vtbl = {PLX_OBJECT_UNKNOWN, st_begin,        st_end,          st_read,
                                        st_peek,            st_write,        st_get_position, st_set_position,
                                        st_get_data_end,    st_is_accessing, st_get_access};
const IPlxStreamSourceVtbl plx_stream_source_vtbl = {PLX_OBJECT_UNKNOWN, src_open, src_detach};

// --- display callbacks -------------------------------------------------------------------------

namespace {

// Kitlets give top, left, bottom, right.
win::RECT rect_of(const PlxRect* r) { return win::RECT{r->left, r->top, r->right, r->bottom}; }

// Needs a display object bound through cb_bind; while there is none, the call is refused as a bad
// argument.
HRESULT cb_add_erase(void* self, const PlxRect* rect) {
    uint8_t* object = plx_data<PlxCallbackData>(self)->display_object;
    if (!rect || !object) return PLX_E_ARGUMENT;
    const win::RECT r = rect_of(rect);
    dob_add_erase_rect(object, &r);
    return S_OK;
}

HRESULT cb_add_redraw(void* self, const PlxRect* rect) {
    uint8_t* object = plx_data<PlxCallbackData>(self)->display_object;
    if (!rect || !object) return PLX_E_ARGUMENT;
    const win::RECT r = rect_of(rect);
    dob_add_redraw_rect(object, &r);
    return S_OK;
}

// Only the pointer is kept, so the display object must stay alive while bound; binding null makes
// later rectangles refused.
HRESULT cb_bind(void* self, void* display_object) {
    plx_data<PlxCallbackData>(self)->display_object = static_cast<uint8_t*>(display_object);
    return S_OK;
}

} // namespace

const IPlxRectCallbackVtbl plx_rect_callback_vtbl = {PLX_OBJECT_UNKNOWN, cb_add_erase, cb_add_redraw};
const IPlxBindingVtbl plx_binding_vtbl = {PLX_OBJECT_UNKNOWN, cb_bind};

// --- the table of classes ----------------------------------------------------------------------

namespace {

// Turns a vtable address into a function of the PlxInterfaceMaker form, so that a table row can
// name the vtable it needs.
template <auto* Vtbl> HRESULT make_interface(PlxInstance* owner, void** out) {
    return plx_make_interface(owner, Vtbl, out);
}

struct InterfaceRow {
    const IID* iid;
    PlxInterfaceMaker make;
};

// Unused interface slots have a null iid, which the walk skips. A class with a fifth interface
// needs a larger array.
struct ClassRow {
    const CLSID* clsid;
    size_t data_size;
    PlxInitProc init;
    PlxCleanupProc cleanup;
    InterfaceRow interfaces[4];
};

// The size of an instance of the class: the run time's header, then the class's data.
size_t instance_size(const ClassRow& c) { return sizeof(PlxInstance) + c.data_size; }

// The order of rows and of their interfaces is the order of entries in the listing made by
// host_get_class_info.
const ClassRow classes[] = {
    {&CLSID_PlxHostServices, sizeof(PlxHandleTable), plx_services_init, plx_services_cleanup,
     {{&IID_IPlxMemory, make_interface<&plx_memory_vtbl>}, {&IID_IPlxUtilities, make_interface<&plx_utilities_vtbl>},
      {&IID_IPlxPlayer, make_interface<&plx_player_vtbl>}, {&IID_IPlxInfo, make_interface<&plx_info_vtbl>}}},
    {&CLSID_PlxGc, sizeof(PlxGcData), nullptr, plx_gc_cleanup,
     {{&IID_IPlxGc, make_interface<&plx_gc_vtbl>}, {&IID_IPlxTarget, make_interface<&plx_target_vtbl>}, {}, {}}},
    {&CLSID_PlxStream, sizeof(PlxStreamData), nullptr, plx_stream_cleanup,
     {{&IID_IPlxStream, make_interface<&plx_stream_vtbl>},
      {&IID_IPlxStreamSource, make_interface<&plx_stream_source_vtbl>}, {}, {}}},
    {&CLSID_PlxCallbackClass, sizeof(PlxCallbackData), nullptr, nullptr,
     {{&IID_IPlxRectCallback, make_interface<&plx_rect_callback_vtbl>},
      {&IID_IPlxBinding, make_interface<&plx_binding_vtbl>}, {}, {}}},
};

// No class is served through a class object, so the answer is the same for every request and out
// is cleared.
HRESULT host_get_class_object(const CLSID*, const IID*, void** out) {
    if (out) *out = nullptr;
    return PLX_E_NO_CLASS;
}

// The walks below stop at what they look for by answering S_FALSE.
struct InterfaceSearch {
    const IID* iid;
    PlxInstance* owner;
    void** out;
    // Starts as PLX_E_NO_INTERFACE and changes only on a match, so an unknown class and an unknown
    // interface give the same answer.
    HRESULT result;
};

HRESULT make_found(const PlxBuiltinInterface* i) {
    auto* search = static_cast<InterfaceSearch*>(i->context);
    if (!same(i->iid, search->iid)) return S_OK;
    // The maker's result is kept apart from the walk's, because S_FALSE below only means stop; a
    // memory failure still reaches the caller.
    search->result = i->make(search->owner, search->out);
    return S_FALSE;
}

HRESULT host_get_interface(PlxInstance* owner, const CLSID* clsid, const IID* iid, void** out) {
    if (!out) return PLX_E_ARGUMENT;
    *out = nullptr;
    InterfaceSearch search{iid, owner, out, PLX_E_NO_INTERFACE};
    // Asked for IPlxStreamSource of the stream class, the walk passes the IPlxStream row, makes
    // the second and ends. Its own return value is not needed.
    plx_register_builtin_classes(clsid, nullptr, make_found, &search);
    return search.result;
}

// The three outputs are written only for a class in the table; an unknown one leaves them
// untouched.
HRESULT host_get_class_form(const CLSID* clsid, size_t* size, PlxInitProc* init, PlxCleanupProc* cleanup) {
    for (const ClassRow& c : classes)
        if (same(c.clsid, clsid)) {
            *size = instance_size(c);
            *init = c.init;
            *cleanup = c.cleanup;
            return S_OK;
        }
    return PLX_E_NO_CLASS;
}

HRESULT host_can_unload() { return live_interfaces > 0 ? PLX_E_CANNOT_UNLOAD : S_OK; }

// Counts the entries of the table, or fills them when `next` is set.
struct TableFill {
    size_t count;
    PlxClassInfo* next;
};

HRESULT class_entry(const PlxBuiltinClass* c) {
    auto* fill = static_cast<TableFill*>(c->context);
    ++fill->count;
    // The first pass has no place to write and only counts; the second writes one entry and moves
    // on.
    if (fill->next) *fill->next++ = PlxClassInfo{*c->clsid, c->version, IID_IClassFactory, 1};
    return S_OK;
}

HRESULT interface_entry(const PlxBuiltinInterface* i) {
    auto* fill = static_cast<TableFill*>(i->context);
    ++fill->count;
    if (fill->next) *fill->next++ = PlxClassInfo{*i->clsid, i->version, *i->iid, i->flags};
    return S_OK;
}

// A class entry (IClassFactory) and one entry per interface for each class, then the
// terminator: 14 entries and the terminator.
HRESULT host_get_class_info(IPlxAllocator* allocator, PlxClassInfo** out) {
    TableFill fill{0, nullptr};
    // Both passes walk the same constant table with the same procedures, so the count fits
    // exactly: 14 entries counted, 15 allocated with the terminator.
    plx_register_builtin_classes(nullptr, class_entry, interface_entry, &fill);
    auto* table =
        static_cast<PlxClassInfo*>(allocator->lpVtbl->Alloc(allocator, (fill.count + 1) * sizeof(PlxClassInfo)));
    if (!table) return PLX_E_MEMORY;
    // Only next is set for the second pass; count runs on from its old value and is not used
    // again.
    fill.next = table;
    plx_register_builtin_classes(nullptr, class_entry, interface_entry, &fill);
    *fill.next = PlxClassInfo{};
    *out = table;
    return S_OK;
}

const PlxEntryPoints host_entries = {host_get_class_object, host_get_interface, host_get_class_form, host_can_unload,
                                     host_get_class_info};

} // namespace

// Walks one class, or all when clsid is null, giving each class before its interfaces. Either
// procedure may be null. Any result other than S_OK, S_FALSE included, ends the walk and is
// returned.
HRESULT plx_register_builtin_classes(const CLSID* clsid, PlxBuiltinClassProc class_proc,
                                     PlxBuiltinInterfaceProc interface_proc, void* context) {
    for (const ClassRow& c : classes) {
        if (clsid && !same(c.clsid, clsid)) continue;
        if (class_proc) {
            // This record lives only for the call, so a procedure must copy what it wants to keep,
            // as class_entry does.
            const PlxBuiltinClass info{c.clsid, 1, instance_size(c), c.init, c.cleanup, context};
            if (HRESULT hr = class_proc(&info)) return hr;
        }
        if (interface_proc)
            for (const InterfaceRow& i : c.interfaces) {
                if (!i.iid) continue;
                const PlxBuiltinInterface info{c.clsid, 1, i.iid, 1, i.make, context};
                if (HRESULT hr = interface_proc(&info)) return hr;
            }
    }
    return S_OK;
}

const PlxEntryPoints* plx_host_entry_points() { return &host_entries; }
