// OLE display objects: the class handler, the stored object block, and the operations on
// the object a display object holds.
//
// Class data (from DOB_CLASS_DATA_AT): 0 the OLE object (a pointer), 8 u16 trigger kind,
// 10 u16 trigger verb, 12 i32 link update option, 16 i32 iconic flag, 20 the stored picture
// (a memory handle, kept only without OLE) — the settings as loaded.
#include "media/ole.h"

#include "base/bytes.h"
#include "base/trace.h"
#include "media/ole_container.h"
#include "platform/win.h"
#include "present/dib.h"
#include "present/pal.h"
#include "present/rlist.h"
#include "present/scr.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

namespace {

// Turns a stored object block into an OLE object held in a display object's class data, and back
// into a block on saving. Loading parses the block and hands its parts to load_block, which makes
// a static object if OLE cannot take the bytes; saving gathers storage, picture and settings and
// packs them again. Messages enter through ole_handle_message, and the operations work on the same
// record. They share one link from object to record, which has to be set before code that knows
// just the object can find its record.
constexpr uint32_t kObjectAt = 0;
constexpr uint32_t kTriggerKindAt = 8;
constexpr uint32_t kTriggerVerbAt = 10;
constexpr uint32_t kUpdateAt = 12;
constexpr uint32_t kIconicAt = 16;
constexpr uint32_t kPictureAt = 20;
// The picture handle starts at 20 and takes 8 bytes with 64-bit pointers, which gives 28. As 20 is
// no multiple of 8, the handle is unaligned and has to be moved with memcpy.
constexpr uint32_t kClassDataSize = 28;
constexpr size_t kVerbNameLength = 40;

// Gives null for a record whose class data are shorter than 28 bytes, so callers can treat it as
// one without an object.
OleStaticObject* object_of(const uint8_t* record) {
    OleStaticObject* o = nullptr;
    if (dob_class_data_size(record) >= kClassDataSize)
        std::memcpy(&o, const_cast<uint8_t*>(record) + DOB_CLASS_DATA_AT + kObjectAt, sizeof o);
    return o;
}
void set_object(uint8_t* record, OleStaticObject* o) {
    std::memcpy(dob_class_data(record) + kObjectAt, &o, sizeof o);
}
MemHandle picture_of(uint8_t* record) {
    MemHandle h = nullptr;
    std::memcpy(&h, dob_class_data(record) + kPictureAt, sizeof h);
    return h;
}
void set_picture(uint8_t* record, MemHandle h) { std::memcpy(dob_class_data(record) + kPictureAt, &h, sizeof h); }

// live() is true just for OleEmbeddedObject, which makes the downcast valid. Null may also mean a
// static object, so "no object" has to be asked of object_of.
OleEmbeddedObject* live_of(const uint8_t* record) {
    OleStaticObject* o = object_of(record);
    return o && o->live() ? static_cast<OleEmbeddedObject*>(o) : nullptr;
}

// The display object the OLE object belongs to, linked at each message.
struct Link {
    OleStaticObject* object;
    uint8_t* record;
};
// One pair for the whole module: linking another object replaces it, and record_of then answers
// null for the earlier one.
Link linked{};

uint8_t* record_of(const OleStaticObject* o) { return linked.object == o ? linked.record : nullptr; }

void link(uint8_t* record) {
    if (OleStaticObject* o = object_of(record)) {
        o->display_id = dob_id(record);
        linked = Link{o, record};
    }
}

// A verb's name without "&" and (with strip) without any "(...)" part, at most 40
// characters. The blank before a part left out stays: "Open (Read Only)" is "Open ".
std::string stripped(const std::string& name, bool strip) {
    std::string out;
    // Counts open parentheses, so nested ones go as a whole: "A (b (c)) d" runs through depths 1,
    // 2, 1, 0 and leaves "A  d".
    int depth = 0;
    for (char c : name) {
        if (c == '&') continue;
        if (strip && c == '(') ++depth;
        if (!depth) out.push_back(c);
        if (strip && c == ')' && depth) --depth;
    }
    if (out.size() > kVerbNameLength) out.resize(kVerbNameLength);
    return out;
}

// Equal ignoring case and blanks at the end, so that "Open" finds "Open ".
bool same_name(std::string a, std::string b) {
    for (std::string* s : {&a, &b})
        while (!s->empty() && s->back() == ' ') s->pop_back();
    if (a.size() != b.size()) return false;
    // The casts to unsigned char matter: where char is signed, bytes from 128 up would be
    // negative, and tolower is undefined for those.
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The id of the first verb whose name matches, or `none`.
int32_t find_verb(OleEmbeddedObject* o, const char* name, bool strip, int32_t none) {
    // The wanted name is stripped like the verbs it is compared with, so with strip "&Open" and
    // "Open (Read Only)" are equal. A null name counts as empty.
    const std::string wanted = stripped(name ? name : "", strip);
    const int count = o->count_verbs();
    for (int n = 1; n <= count; ++n) {
        int32_t id = 0;
        std::string verb;
        if (o->verb(n, &id, &verb) && same_name(stripped(verb, strip), wanted)) return id;
    }
    return none;
}

// Cuts the text to fit and ends it with a zero: "Properties" with length 5 copies min(10, 4) = 4
// bytes and gives "Prop". A null buffer or a length below 1 writes nothing.
void copy_out(const std::string& text, char* buffer, int length) {
    if (!buffer || length <= 0) return;
    const size_t n = std::min<size_t>(text.size(), static_cast<size_t>(length - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
}

// A picture of the live object: drawn white-backed into a screen-compatible bitmap and
// turned into a device-independent one.
MemHandle render_picture(OleEmbeddedObject* o) {
    const int width = o->rect.right - o->rect.left;
    const int height = o->rect.bottom - o->rect.top;
    if (width <= 0 || height <= 0) return nullptr;
    win::HDC screen = win::GetDC(nullptr);
    win::HDC memory = win::CreateCompatibleDC(screen);
    // Made compatible with the screen, since a new memory DC holds a monochrome bitmap and one
    // compatible with that would lose the colours.
    win::HBITMAP bitmap = win::CreateCompatibleBitmap(screen, width, height);
    win::ReleaseDC(nullptr, screen);
    MemHandle picture = nullptr;
    if (memory && bitmap) {
        win::HPALETTE own = o->make_palette();
        // The object's own palette is deleted at the end; the current palette is borrowed and must
        // be left alone.
        win::HPALETTE palette = own ? own : pal_get_current();
        win::HGDIOBJ old_bitmap = win::SelectObject(memory, bitmap);
        win::HPALETTE old_palette = palette ? win::SelectPalette(memory, palette, win::FALSE) : nullptr;
        if (palette) win::RealizePalette(memory);
        win::PatBlt(memory, 0, 0, width, height, win::WHITENESS);
        const win::RECT at{0, 0, width, height};
        win::OleDraw(o->object, o->aspect, memory, &at);
        // Palette and bitmap leave the DC first: GDI does not delete objects that are still
        // selected, and a bitmap has to be deselected before its bits are read out.
        if (old_palette) win::SelectPalette(memory, old_palette, win::FALSE);
        win::SelectObject(memory, old_bitmap);
        picture = dib_from_bitmap(bitmap, 0, 0, palette);
        if (own) win::DeleteObject(own);
    }
    if (bitmap) win::DeleteObject(bitmap);
    if (memory) win::DeleteDC(memory);
    return picture;
}

// The destructor puts the earlier cursor back on each way out of the scope, so early returns need
// no extra step.
class WaitCursor {
public:
    WaitCursor() : previous_(win::SetCursor(win::LoadCursorA(nullptr, win::MAKEINTRESOURCEA(win::IDC_WAIT)))) {}
    ~WaitCursor() { win::SetCursor(previous_); }

private:
    win::HCURSOR previous_;
};

// Builds the object from the block's parts into the display object.
bool load_block(uint8_t* record, const OleBlockParts& parts) {
    // Expects the record's object and picture fields to be null, as both callers leave them: old
    // values would be overwritten, not freed. What is kept of the parts is copied, so the caller's
    // block may go afterwards.
    WaitCursor wait;
    OleStaticObject* o = nullptr;
    // A live object needs OLE running and an open piece to belong to. One that fails to load is
    // deleted, and the static path takes over.
    if (ole_is_running() && ole_current_document()) {
        auto* embedded = new OleEmbeddedObject(ole_current_document(), parts.storage, parts.storage_size);
        if (embedded->success) o = embedded;
        else delete embedded;
    }
    const bool live = o != nullptr;
    auto* embedded = live ? static_cast<OleEmbeddedObject*>(o) : nullptr;
    if (!o) {
        // Without a server the object keeps its bytes and picture, so that nothing is lost.
        o = new OleStaticObject();
        o->keep_bytes(mem_alloc_copy(parts.storage, parts.storage_size));
        o->success = true;
    }
    o->trigger_kind = parts.trigger_kind;
    o->trigger_verb = parts.trigger_verb;
    o->update_option = parts.update_option;
    if (embedded && embedded->link) embedded->set_update_option(parts.update_option);
    set_object(record, o);
    win::RECT bounds = parts.rect;
    dob_set_bounds(record, &bounds);
    if (embedded) embedded->set_rect(&bounds);
    o->set_iconic(parts.iconic);
    uint8_t* data = dob_class_data(record);
    // The class data get the settings as loaded. Later setters change the object's fields instead,
    // and a save reads those. A verb of -1 goes in as 0xFFFF.
    put_le16(data + kTriggerKindAt, static_cast<uint16_t>(parts.trigger_kind));
    put_le16(data + kTriggerVerbAt, static_cast<uint16_t>(parts.trigger_verb));
    put_le32(data + kUpdateAt, static_cast<uint32_t>(parts.update_option));
    put_le32(data + kIconicAt, static_cast<uint32_t>(parts.iconic));
    // A running embedded object can be drawn afresh on saving, so its stored picture is left out.
    // A static object, one that does not run and a link may have nothing else to show.
    const bool kept = !embedded || !embedded->running || embedded->link;
    if (kept && parts.picture_size) set_picture(record, mem_alloc_copy(parts.picture, parts.picture_size));
    link(record);
    return true;
}

void free_object(uint8_t* record) {
    OleStaticObject* o = object_of(record);
    if (!o) return;
    if (OleEmbeddedObject* e = live_of(record)) e->deactivate_in_place();
    // The link and the record's pointer are cleared before the delete, so neither is left pointing
    // at freed memory.
    if (linked.object == o) linked = Link{};
    set_object(record, nullptr);
    delete o;
    if (MemHandle picture = picture_of(record)) mem_free(picture);
    set_picture(record, nullptr);
}

// Failures go back through block->code. The writer has the handle for the length of the call and
// must copy what it needs, because it is freed right after.
void save(uint8_t* record, DisplayMessage* block) {
    if (!object_of(record)) {
        block->code = OLE_NO_OBJECT;
        return;
    }
    MemHandle stored = ole_build_object_block(record);
    if (!stored) {
        block->code = DOB_NO_MEMORY;
        return;
    }
    if (block->state.writer) block->state.writer(stored, 1, block->data);
    mem_free(stored);
}

void restore(uint8_t* record, DisplayMessage* block) {
    // The saved record's pointers stood for objects of another run.
    set_object(record, nullptr);
    set_picture(record, nullptr);
    MemHandle stored = block->state.reader ? block->state.reader(1, block->data) : nullptr;
    if (!stored) {
        block->code = DOB_NO_MEMORY;
        return;
    }
    const uint32_t size = static_cast<uint32_t>(win::GlobalSize(stored));
    const auto* bytes = static_cast<const uint8_t*>(win::GlobalLock(stored));
    OleBlockParts parts{};
    // The parts point into the locked block, so loading has to finish before the unlock. A damaged
    // block leaves the record without an object.
    if (bytes && ole_read_object_block(bytes, size, &parts)) load_block(record, parts);
    else trace(TraceChannel::media, "ole: a saved object block is damaged");
    win::GlobalUnlock(stored);
    mem_free(stored);
}

} // namespace

// --- the block ---------------------------------------------------------------------------------

bool ole_read_object_block(const uint8_t* block, uint32_t size, OleBlockParts* out) {
    if (!block || size < OLE_BLOCK_HEAD) return false;
    const OleBlockHead head = OLE_BLOCK_HEAD_LAYOUT.read(block);
    const uint32_t picture_size = head.picture_size, storage_size = head.storage_size;
    // Summed in 64 bits: with storage_size 0xFFFFFFFF and picture_size 1, a 32-bit sum would wrap
    // round to the bare head size and could match a tiny block.
    const uint64_t sum = uint64_t{OLE_BLOCK_HEAD} + storage_size + picture_size;
    // The parts must fill the total exactly, but the memory may be larger, as GlobalSize can
    // answer more than was allocated. With 100 bytes of storage and 50 of picture the total has to
    // be the head plus 150.
    if (head.storage_at != OLE_BLOCK_HEAD || head.total > size || sum != head.total) return false;
    if (picture_size && uint64_t{head.picture_at} != uint64_t{OLE_BLOCK_HEAD} + storage_size) return false;
    out->rect = head.rect;
    out->trigger_kind = head.trigger_kind;
    out->trigger_verb = head.trigger_verb;
    out->update_option = head.update_option;
    out->iconic = head.iconic;
    out->storage = block + OLE_BLOCK_HEAD;
    out->storage_size = storage_size;
    out->picture = picture_size ? block + OLE_BLOCK_HEAD + storage_size : nullptr;
    out->picture_size = picture_size;
    return true;
}

MemHandle ole_write_object_block(const OleBlockParts& parts) {
    const uint64_t total = uint64_t{OLE_BLOCK_HEAD} + parts.storage_size + parts.picture_size;
    // Keeps the total within a positive 32-bit number, so the casts into the head lose nothing.
    if (total > 0x7FFFFFFF) return nullptr;
    MemHandle h = win::GlobalAlloc(win::GMEM_MOVEABLE | win::GMEM_ZEROINIT, static_cast<size_t>(total));
    auto* p = h ? static_cast<uint8_t*>(win::GlobalLock(h)) : nullptr;
    if (!p) {
        if (h) win::GlobalFree(h);
        return nullptr;
    }
    // The storage follows the head, the picture follows the storage.
    const OleBlockHead head{static_cast<uint32_t>(total), parts.rect, parts.trigger_kind, parts.trigger_verb,
                            parts.update_option, parts.iconic, OLE_BLOCK_HEAD + parts.storage_size,
                            parts.picture_size, OLE_BLOCK_HEAD, parts.storage_size};
    // The offsets must be those ole_read_object_block demands: 100 bytes of storage put the
    // picture at OLE_BLOCK_HEAD + 100.
    OLE_BLOCK_HEAD_LAYOUT.encode(head, p);
    if (parts.storage_size) std::memcpy(p + OLE_BLOCK_HEAD, parts.storage, parts.storage_size);
    if (parts.picture_size) std::memcpy(p + OLE_BLOCK_HEAD + parts.storage_size, parts.picture, parts.picture_size);
    win::GlobalUnlock(h);
    return h;
}

// Changes the record too: a live object leaves in-place activation, is redrawn and may get a new
// stored picture. The caller frees the block.
MemHandle ole_build_object_block(uint8_t* record) {
    OleStaticObject* o = object_of(record);
    if (!o) return nullptr;
    WaitCursor wait;
    if (OleEmbeddedObject* e = live_of(record)) {
        e->deactivate_in_place();
        ole_redraw(e);
        // An object that does not run, and a link that is not bound, keep the picture they
        // were loaded with.
        if (MemHandle picture = e->renders() ? render_picture(e) : nullptr) {
            // The old picture is freed once the new one exists, so a failed rendering leaves the
            // stored picture in place.
            if (MemHandle old = picture_of(record)) mem_free(old);
            set_picture(record, picture);
        }
    }
    // This copy belongs to the function and is freed below, whereas the picture stays the record's
    // and is just unlocked.
    MemHandle storage = o->storage_bytes();
    MemHandle picture = picture_of(record);
    OleBlockParts parts{};
    parts.rect = dob_bounds(record);
    parts.trigger_kind = static_cast<int16_t>(o->trigger_kind);
    parts.trigger_verb = static_cast<int16_t>(o->trigger_verb);
    parts.update_option = static_cast<int16_t>(o->update_option);
    parts.iconic = static_cast<int16_t>(o->iconic);
    parts.storage = storage ? static_cast<const uint8_t*>(win::GlobalLock(storage)) : nullptr;
    parts.storage_size = storage ? static_cast<uint32_t>(win::GlobalSize(storage)) : 0;
    parts.picture = picture ? static_cast<const uint8_t*>(win::GlobalLock(picture)) : nullptr;
    parts.picture_size = picture ? static_cast<uint32_t>(win::GlobalSize(picture)) : 0;
    MemHandle block = ole_write_object_block(parts);
    if (picture) win::GlobalUnlock(picture);
    if (storage) {
        win::GlobalUnlock(storage);
        mem_free(storage);
    }
    return block;
}

// --- display objects ---------------------------------------------------------------------------

void ole_init() { dob_set_class(OLE_DISPLAY_CLASS, ole_handle_message); }

int32_t ole_create_display_object(RecordList* list, const uint8_t* block, uint32_t size, win::RECT* bounds) {
    OleBlockParts parts{};
    if (!ole_read_object_block(block, size, &parts)) {
        trace(TraceChannel::media, "ole: an object block of %u bytes is damaged: no object", size);
        return 0;
    }
    // Zeroed so that object and picture read as null until load_block fills them in. With fewer
    // bytes object_of would find no object.
    uint8_t data[kClassDataSize] = {};
    const int32_t id = dob_append(list, ole_handle_message, DOB_DRAWN, &parts.rect, data, kClassDataSize);
    if (!id || !dml_lock(list)) return 0;
    uint8_t* record = dml_find(list, id);
    load_block(record, parts);
    *bounds = dob_bounds(record);
    dml_unlock(list);
    return id;
}

bool ole_has_object(const uint8_t* record) { return object_of(record) != nullptr; }

int32_t ole_handle_message(uint8_t* record, int16_t message, DisplayMessage* block) {
    // A restored record's class data hold another run's pointers: they are never read.
    if (message == DOB_MSG_RESTORE) {
        restore(record, block);
        return 0;
    }
    link(record);
    OleStaticObject* o = object_of(record);
    const win::RECT bounds = dob_bounds(record);
    switch (message) {
    case DOB_MSG_DRAW:
        // Nothing is drawn if the clip selection answers false. Otherwise the clip is removed
        // again afterwards, or it would cut later drawing into this DC.
        if (o && rlist_select_clip(dob_list(record, DOB_REDRAW_AT), &bounds, block->dc)) {
            ole_draw_object(record, block->dc, &bounds);
            win::SelectClipRgn(block->dc, nullptr);
        }
        return 0;
    case DOB_MSG_HIT: {
        if (!o || !win::PtInRect(&bounds, block->point) || ole_is_busy_object(record)) return 0;
        block->data = record;
        return -1;
    }
    case DOB_MSG_MOUSE_DOWN:
        if (!win::PtInRect(&bounds, block->point)) return 0;
        // Kind 1 fires when block->code is 0, kind 2 when it is not, kind 0 in neither case. With
        // kind 2 and code 0 the default handler gets the message.
        if (o && ((o->trigger_kind == 1 && !block->code) || (o->trigger_kind == 2 && block->code))) {
            ole_do_trigger_verb(record);
            return 1;
        }
        break;
    case DOB_MSG_SET_RECT:
        dob_set_bounds(record, &block->rect);
        ole_set_object_rect(record, &block->rect);
        return 0;
    case DOB_MSG_DESTROY:
        if (o) {
            // In-place activation ends first, then the erase is asked for while the record still
            // has its object, and the object is freed last.
            if (OleEmbeddedObject* e = live_of(record)) e->deactivate_in_place();
            dob_send(record, DOB_MSG_ADD_ERASE, block);
            free_object(record);
        }
        break;
    case DOB_MSG_DEACTIVATED: ole_deactivate_current(); break;
    case DOB_MSG_SAVE: save(record, block); return 0;
    default: break;
    }
    return dob_default_handler(record, message, block);
}

// --- operations --------------------------------------------------------------------------------

int ole_draw_object(uint8_t* record, win::HDC dc, const win::RECT* rect) {
    link(record);
    OleStaticObject* o = object_of(record);
    if (!o) return 0;
    OleEmbeddedObject* e = live_of(record);
    // While some object is active in place, a live object counts as drawn without being painted.
    // Otherwise, if draw() answers false for want of anything to show, the stored picture is
    // tried.
    if (e && (ole_inplace_object() || e->draw(dc, rect))) return 1;
    MemHandle picture = picture_of(record);
    if (!picture) return 1;
    const auto* bytes = static_cast<const uint8_t*>(win::GlobalLock(picture));
    win::BITMAPINFOHEADER h{};
    // A damaged picture (no width, no height, or one that cannot be negated) is drawn as nothing.
    const bool known = bytes && dib_read_header(bytes, win::GlobalSize(picture), &h) && dib_bits_needed(&h) != 0;
    win::GlobalUnlock(picture);
    if (!known) return 1;
    // A negative height marks a top-down bitmap: -200 gives a source 200 high.
    const win::RECT source{0, 0, h.biWidth, h.biHeight < 0 ? -h.biHeight : h.biHeight};
    dib_draw(dc, picture, &source, rect, win::SRCCOPY);
    return 1;
}

int ole_count_verbs(uint8_t* record) {
    OleEmbeddedObject* e = live_of(record);
    return e ? e->count_verbs() : 0;
}

int ole_get_verb_name(uint8_t* record, int n, char* buffer, int length, int strip) {
    OleEmbeddedObject* e = live_of(record);
    int32_t id = 0;
    std::string name;
    if (!e || !e->verb(n, &id, &name)) return 0;
    copy_out(strip ? stripped(name, true) : name, buffer, length);
    return 1;
}

int ole_do_verb_by_name(uint8_t* record, const char* name) {
    link(record);
    if (!object_of(record)) return 0;
    OleEmbeddedObject* e = live_of(record);
    if (!e) return 1;
    // An unknown name runs the primary verb, as an empty one does. Here "(...)" parts are ignored,
    // unlike in ole_set_trigger_verb.
    const int32_t verb = name && *name ? find_verb(e, name, true, win::OLEIVERB_PRIMARY) : win::OLEIVERB_PRIMARY;
    return e->do_verb(verb) ? 1 : 0;
}

int ole_set_iconic(uint8_t* record, int flag) {
    link(record);
    OleStaticObject* o = object_of(record);
    if (!o) return 0;
    o->set_iconic(flag ? 1 : 0);
    return 1;
}

int ole_set_auto_update(uint8_t* record, int flag) {
    OleStaticObject* o = object_of(record);
    if (!o) return 0;
    const int32_t option = flag ? win::OLEUPDATE_ALWAYS : win::OLEUPDATE_ONCALL;
    OleEmbeddedObject* e = live_of(record);
    // A live link takes the option through set_update_option; for other objects it is just noted
    // and goes into the next saved block.
    if (e && e->link) e->set_update_option(option);
    else o->update_option = option;
    return 1;
}

int ole_update_now(uint8_t* record) {
    link(record);
    OleStaticObject* o = object_of(record);
    if (!o) return 0;
    if (OleEmbeddedObject* e = live_of(record)) {
        if (e->link) e->update_link();
        ole_redraw(e);
    } else {
        DisplayMessage m{};
        dob_send(record, DOB_MSG_ADD_ERASE, &m);
    }
    return 1;
}

int ole_set_trigger(uint8_t* record, int kind) {
    OleStaticObject* o = object_of(record);
    if (!o) return 0;
    // Values outside 0 to 2 turn the trigger off: 3 and -1 both become 0.
    o->trigger_kind = kind >= 0 && kind <= 2 ? kind : 0;
    return 1;
}

int ole_set_trigger_verb(uint8_t* record, const char* name) {
    OleStaticObject* o = object_of(record);
    if (!o) return 0;
    OleEmbeddedObject* e = live_of(record);
    if (!e) return 1;
    // An empty name picks the primary verb, an unknown one keeps the verb already set. The match
    // includes "(...)" parts, so "Open" does not find "Open (Read Only)".
    if (!name || !*name) o->trigger_verb = win::OLEIVERB_PRIMARY;
    else o->trigger_verb = find_verb(e, name, false, o->trigger_verb);
    return 1;
}

int ole_get_trigger_verb(uint8_t* record, char* buffer, int length) {
    OleEmbeddedObject* e = live_of(record);
    if (!e) return 0;
    const int count = e->count_verbs();
    for (int n = 1; n <= count; ++n) {
        int32_t id = 0;
        std::string name;
        if (e->verb(n, &id, &name) && id == e->trigger_verb) {
            copy_out(stripped(name, true), buffer, length);
            return 1;
        }
    }
    // No listed verb has the set id, as can happen with the default -1: the text is empty and the
    // answer is still 1.
    copy_out("", buffer, length);
    return 1;
}

int ole_get_trigger(uint8_t* record) {
    OleEmbeddedObject* e = live_of(record);
    return e ? e->trigger_kind : 0;
}

int ole_do_trigger_verb(uint8_t* record) {
    link(record);
    OleStaticObject* o = object_of(record);
    if (!o) return 0;
    OleEmbeddedObject* e = live_of(record);
    if (!e) return 1;
    // Negative ids are OLE's predefined verbs, where -1 would show the object. Here they mean that
    // none was chosen, so the default of -1 runs the primary verb.
    return e->do_verb(e->trigger_verb < 0 ? win::OLEIVERB_PRIMARY : e->trigger_verb) ? 1 : 0;
}

// With a null record the question is whether some object is active in place, else whether this
// record's is.
bool ole_is_inplace_active(const uint8_t* record) {
    OleEmbeddedObject* active = ole_inplace_object();
    if (!active) return false;
    return !record || live_of(record) == active;
}

bool ole_is_busy_object(const uint8_t* record) {
    OleEmbeddedObject* e = live_of(record);
    return e && (e->open || e->in_place);
}

int ole_set_object_rect(uint8_t* record, const win::RECT* rect) {
    link(record);
    OleStaticObject* o = object_of(record);
    if (!o) return 0;
    if (OleEmbeddedObject* e = live_of(record)) e->set_rect(rect);
    return 1;
}

// --- the layer's services to the interface objects ------------------------------------------------

void ole_redraw(OleEmbeddedObject* o) {
    // A linked record is sent the erase and the redraw is marked pending; without one the object's
    // own rectangle is invalidated.
    if (uint8_t* record = record_of(o)) {
        DisplayMessage m{};
        dob_send(record, DOB_MSG_ADD_ERASE, &m);
        scr_set_redraw_pending();
        return;
    }
    scr_invalidate_rect(&o->rect, 2);
}

void ole_set_display_rect(OleEmbeddedObject* o, const win::RECT* rect) {
    uint8_t* record = record_of(o);
    if (!record) {
        o->set_rect(rect);
        return;
    }
    DisplayMessage m{};
    // The erase is sent while the record has its old bounds, the redraw once it has the new ones.
    // Moving from 0-100 to 50-150, the strip 0-50 would otherwise keep the old image.
    dob_send(record, DOB_MSG_ADD_ERASE, &m);
    dob_set_bounds(record, rect);
    o->set_rect(rect);
    DisplayMessage n{};
    dob_send(record, DOB_MSG_ADD_REDRAW, &n);
}

// Answers 1 even if no object was active. The redraw has to follow the deactivation, since
// ole_draw_object paints no live object while one is active in place.
int ole_deactivate_current() {
    OleEmbeddedObject* active = ole_inplace_object();
    if (!active) return 1;
    active->deactivate_in_place();
    ole_redraw(active);
    return 1;
}

int ole_focus_inplace_window() {
    OleEmbeddedObject* active = ole_inplace_object();
    win::HWND window = nullptr;
    if (!active || !active->in_place || win::FAILED(active->in_place->GetWindow(&window)) || !window) return 0;
    win::SetFocus(window);
    return 1;
}

void ole_resize_inplace_border() {
    OleEmbeddedObject* active = ole_inplace_object();
    if (active && active->in_place) active->set_rect(&active->rect);
}

bool ole_forward_palette_changed(win::WPARAM wparam, win::LPARAM lparam) {
    OleEmbeddedObject* active = ole_inplace_object();
    win::HWND window = nullptr;
    if (!active || !active->in_place || win::FAILED(active->in_place->GetWindow(&window)) || !window) return false;
    // SendMessage returns after the object's window has handled the message, so the object has had
    // its turn at the palette when the caller goes on.
    win::SendMessageA(window, win::WM_PALETTECHANGED, wparam, lparam);
    return true;
}
