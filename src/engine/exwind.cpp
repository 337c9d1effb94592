/*
 * Keeps what the presentation window shows and moves it between screen, run state and printer.
 * Drawing goes through exwind_refresh, which has scr redraw the dirty areas and, for an effect,
 * routes the last copy through the pending transition set beforehand by exwind_set_transition.
 * Saving splits the display objects into a list record and an index and data record for their
 * private blocks, tied together by object id; restoring rebuilds the list first and then lets each
 * object fetch its blocks. The inverse highlight and the record numbers live in the shared block
 * `saved`, which travels with the saved run.
 */
#include "engine/exwind.h"

#include "base/bytes.h"
#include "base/mem.h"
#include "engine/exbtn.h"
#include "engine/exclick.h"
#include "engine/exeval.h"
#include "engine/exk.h"
#include "engine/exmot.h"
#include "engine/exobj.h"
#include "engine/experm.h"
#include "engine/exrec.h"
#include "engine/exrun.h"
#include "expr/ev_sysfunc.h"
#include "platform/platform.h"
#include "present/cache.h"
#include "present/dob.h"
#include "present/fx.h"
#include "present/pal.h"
#include "present/prn.h"
#include "present/rlist.h"
#include "present/scr.h"
#include "store/rm.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {


// The state that is saved with the run: the next serial, the numbers of the four records and the
// highlight. Restoring overwrites it as a whole.
WindowBlock saved{};

// The pending transition.
int32_t pending_kind = EXWIND_NONE_SET;
// Icon and layers belong to pending_kind and are handed with it to fx_run; the icon also supplies
// the settings and the name of a plug-in.
NodeId pending_icon = 0;
int32_t pending_layers = 0;
int32_t page_kind = 0;
bool page_pending = false;

namespace {
void reset_process_state() {
    saved = {};
    pending_kind = EXWIND_NONE_SET;
    pending_icon = 0;
    pending_layers = 0;
    page_kind = 0;
    page_pending = false;
}
const win::ResetAtStart reset_at_start(reset_process_state);
} // namespace

RecordList* plist() { return dob_presentation_list(); }

// Transitions read the duration and smoothness settings of their icons.
double icon_setting(NodeId icon, uint16_t slot, double fallback) { return exeval_get_real(icon, slot, fallback); }

// The serial is stored in `saved` as well as in the block, so the two agree after a save.
void fill_block(uint8_t* b, int32_t next_serial) {
    saved.next_serial = next_serial;
    EXWIND_BLOCK_LAYOUT.encode(saved, b);
}

void broadcast(int16_t message, int16_t code = 0) {
    DisplayMessage block{};
    block.code = code;
    dob_broadcast(plist(), 0, message, &block);
}

// The ids of the presentation list's records, first to last.
std::vector<int32_t> record_ids() {
    // Ids are collected instead of pointers because handlers run between one record and the next.
    // send_to looks each id up again and simply reports a record that has gone.
    std::vector<int32_t> ids;
    if (!dml_lock(plist())) return ids;
    for (uint8_t* r = dml_first(plist()); r; r = dml_next(r)) ids.push_back(dob_id(r));
    dml_unlock(plist());
    return ids;
}

// Sends a message to the record with the id; false when it is gone.
bool send_to(int32_t id, int16_t message, DisplayMessage* block) {
    // The list stays locked while the handler runs, so the record pointer it was given remains
    // valid.
    if (!dml_lock(plist())) return false;
    uint8_t* r = dml_find(plist(), id);
    if (r) dob_send(r, message, block);
    dml_unlock(plist());
    return r != nullptr;
}

// Reads a record of the user records file without reporting a missing one: 1 read, 0
// missing, -1 when it cannot be loaded.
int read_optional(uint16_t number, std::vector<uint8_t>* out) {
    out->clear();
    if (!number) return 0;
    // A missing record and a failed load both give no block; rm_last_error tells them apart.
    // Callers depend on the difference, since a missing palette or list is acceptable while a
    // failed load ends the restore.
    RecordId id = rm_id(EXREC_SLOT, number);
    MemHandle block = rm_load_record(id);
    if (!block) return rm_last_error() ? -1 : 0;
    // A block of the record store may be larger than the record it holds.
    uint32_t size = std::min(mem_size(block), static_cast<uint32_t>(std::max(rm_record_size(id), 0)));
    const auto* p = static_cast<const uint8_t*>(win::GlobalLock(block));
    if (p) out->assign(p, p + size);
    if (p) win::GlobalUnlock(block);
    rm_release_record(id, 0);
    return p ? 1 : -1;
}

// --- the saved presentation list -----------------------------------------------------------

std::vector<uint8_t> encode_list() {
    std::vector<uint8_t> out(EXWIND_LIST_HEAD, 0);
    uint16_t count = 0;
    if (dml_lock(plist())) {
        for (uint8_t* r = dml_first(plist()); r; r = dml_next(r)) {
            // The entry is made from a copy, so that what exobj_before_save changes for saving
            // does not touch the live record. The first 16 bits of a record are its size.
            std::vector<uint8_t> copy(r, r + get_le16(r));
            exobj_before_save(copy.data());
            DobHandler handler = dob_handler(copy.data());
            // A record without a handler gets a marker in place of a class index. A handler that
            // has no index is saved with its header fields alone, without class data.
            uint16_t cls = handler ? dob_class_to_index(handler) : EXWIND_NO_HANDLER;
            uint32_t data = cls == DOB_NO_CLASS ? 0 : dob_class_data_size(copy.data());
            size_t at = out.size();
            // Growing the vector can move it, so the entry's address is taken only afterwards.
            out.resize(at + EXWIND_ENTRY_HEAD + data);
            uint8_t* p = out.data() + at;
            const ListEntry entry{static_cast<uint16_t>(EXWIND_ENTRY_HEAD + data), dob_id(copy.data()), cls,
                                  dob_flags(copy.data()), dob_bounds(copy.data()), dob_stored_bounds(copy.data())};
            EXWIND_ENTRY_LAYOUT.encode(entry, p);
            if (data) std::memcpy(p + EXWIND_ENTRY_HEAD, copy.data() + DOB_CLASS_DATA_AT, data);
            ++count;
        }
        dml_unlock(plist());
    }
    // The head is written last because the count is known only now. If the list could not be
    // locked, the result is a valid empty list.
    EXWIND_LIST_HEAD_LAYOUT.encode(ListHead{EXWIND_LIST_FORMAT, count}, out.data());
    return out;
}

// Fills the empty presentation list from its saved form, each record rebound to its
// class; 0, EX_ERR_DAMAGED for a form that does not hold together (the list is left
// empty), EX_ERR_NO_MEMORY.
int decode_list(const std::vector<uint8_t>& saved) {
    const uint8_t* p = saved.data();
    const uint32_t size = static_cast<uint32_t>(saved.size());
    if (size < EXWIND_LIST_HEAD) return EX_ERR_DAMAGED;
    const ListHead head = EXWIND_LIST_HEAD_LAYOUT.read(p);
    if (head.format != EXWIND_LIST_FORMAT) return EX_ERR_DAMAGED;
    uint32_t at = EXWIND_LIST_HEAD;
    for (uint32_t i = 0; i < head.count; ++i) {
        // `at` never passes `size`, because each length is checked against the remainder before it
        // is added; the unsigned subtraction therefore cannot wrap.
        if (size - at < EXWIND_ENTRY_HEAD) return EX_ERR_DAMAGED;
        const ListEntry entry = EXWIND_ENTRY_LAYOUT.read(p + at);
        const uint32_t length = entry.length;
        // The length includes the entry head. A smaller value would make the data size below wrap
        // to a huge number, and a larger one than the remainder would read past the end.
        if (length < EXWIND_ENTRY_HEAD || length > size - at) return EX_ERR_DAMAGED;
        uint32_t data = length - EXWIND_ENTRY_HEAD;
        const int32_t id = entry.id;
        // An id the serial counter never hands out is damage: that record is dropped and
        // the others are restored.
        if (id < 1 || id > DML_SERIAL_LAST) {
            at += length;
            continue;
        }
        const uint16_t cls = entry.cls;
        // One spare byte: the list rounds an odd size up to even.
        std::vector<uint8_t> r(DOB_CLASS_DATA_AT + data + 1, 0);
        put_le16(r.data(), static_cast<uint16_t>(DOB_CLASS_DATA_AT + data));
        dob_set_handler(r.data(), cls == EXWIND_NO_HANDLER ? nullptr : dob_class_from_index(cls));
        dob_set_flags(r.data(), entry.flags);
        dob_set_bounds(r.data(), &entry.bounds);
        dob_set_stored_bounds(r.data(), &entry.stored_bounds);
        if (data) std::memcpy(r.data() + DOB_CLASS_DATA_AT, p + at + EXWIND_ENTRY_HEAD, data);
        exobj_after_restore(r.data());
        if (!dml_append(plist(), r.data())) return EX_ERR_NO_MEMORY;
        // The record keeps the id it was saved with: its private data is found by it.
        if (dml_lock(plist())) {
            // The id follows the 16-bit size, hence the offset 2. It replaces the serial that
            // appending gave the record.
            put_le32(dml_last(plist()) + 2, static_cast<uint32_t>(id));
            dml_unlock(plist());
        }
        at += length;
    }
    // Bytes left over after the counted entries are treated as damage too.
    return at == size ? 0 : EX_ERR_DAMAGED;
}

// --- private data of the objects -----------------------------------------------------------

struct SaveContext {
    // Passed to write_state through the message. The id is changed for each object, while index
    // and data grow across all of them.
    int32_t id;
    std::vector<uint8_t> index;
    std::vector<uint8_t> data;
    bool failed;
};

// Called by an object for each private block it wants saved: appends the bytes to the data and an
// index entry with id, count, offset and length. If the first block has 40 bytes and the second
// 12, their offsets are 0 and 40 and the data ends at 52. A null block writes nothing and is no
// failure; a block that cannot be locked sets `failed`, which ends the save.
int32_t write_state(MemHandle block, int32_t count, void* context) {
    auto* c = static_cast<SaveContext*>(context);
    if (!block) return 0;
    uint32_t length = mem_size(block);
    const auto* p = static_cast<const uint8_t*>(win::GlobalLock(block));
    if (!p) {
        c->failed = true;
        return 0;
    }
    uint8_t entry[EXWIND_INDEX_ENTRY];
    EXWIND_INDEX_LAYOUT.encode(IndexEntry{c->id, count, static_cast<uint32_t>(c->data.size()), length}, entry);
    c->index.insert(c->index.end(), entry, entry + EXWIND_INDEX_ENTRY);
    c->data.insert(c->data.end(), p, p + length);
    win::GlobalUnlock(block);
    return 1;
}

// The counterpart for read_state. The two vectors belong to restore_module and must outlive the
// messages sent with this context.
struct RestoreContext {
    int32_t id;
    const std::vector<uint8_t>* index;
    const std::vector<uint8_t>* data;
    bool failed;
};

// Finds the block an object saved under the same id and count, and gives back a fresh copy. Null
// means that there is none; only a failed allocation sets `failed`, so an absent block does not
// stop the restore.
MemHandle read_state(int32_t count, void* context) {
    auto* c = static_cast<RestoreContext*>(context);
    const std::vector<uint8_t>& index = *c->index;
    for (size_t at = 0; at + EXWIND_INDEX_ENTRY <= index.size(); at += EXWIND_INDEX_ENTRY) {
        const IndexEntry e = EXWIND_INDEX_LAYOUT.read(index.data() + at);
        if (e.id != c->id || e.count != count) continue;
        // The sum is formed in 64 bits: 0xFFFFFFF0 + 0x20 would wrap to 0x10 in 32 bits and pass
        // the check below.
        const uint64_t offset = e.offset, length = e.length;
        // An entry that points outside the data record holds nothing.
        if (offset + length > c->data->size()) return nullptr;
        MemHandle copy = mem_alloc_copy(c->data->data() + offset, static_cast<uint32_t>(length));
        if (!copy) c->failed = true;
        return copy;
    }
    return nullptr;
}

// Draws what is pending first, so the saved objects match the screen and no transition is left
// over. Then it fills the block and writes the palette, the objects' private data and the list.
// The first error ends the save and is returned.
int save_module(ModuleMessage* m) {
    exwind_update_screen();
    int32_t next_serial = dml_next_serial();
    // Sets the counter to the very value that goes into the block, so the running piece and the
    // saved state continue from the same serial.
    dml_set_serial(next_serial);
    if (m->block && m->block_size >= EXWIND_BLOCK_SIZE) fill_block(m->block, next_serial);

    uint32_t palette_size = 0;
    if (MemHandle snapshot = pal_save_state(&palette_size)) {
        std::vector<uint8_t> bytes;
        if (const auto* p = static_cast<const uint8_t*>(win::GlobalLock(snapshot))) {
            bytes.assign(p, p + std::min(palette_size, mem_size(snapshot)));
            win::GlobalUnlock(snapshot);
        }
        mem_free(snapshot);
        if (int rc = exrun_write_record(saved.palette_record, bytes.data(), static_cast<uint32_t>(bytes.size()))) return rc;
    }

    // One context serves all objects, which is why the index needs the object's id beside the
    // count.
    SaveContext context{};
    for (int32_t id : record_ids()) {
        DisplayMessage block{};
        block.state.writer = write_state;
        block.data = &context;
        context.id = id;
        send_to(id, DOB_MSG_SAVE, &block);
        if (block.code == DOB_NO_MEMORY || context.failed) return EX_ERR_NO_MEMORY;
    }
    if (int rc = exrun_write_record(saved.index_record, context.index.data(), static_cast<uint32_t>(context.index.size())))
        return rc;
    if (int rc = exrun_write_record(saved.data_record, context.data.data(), static_cast<uint32_t>(context.data.size())))
        return rc;
    const std::vector<uint8_t> list = encode_list();
    return exrun_write_record(saved.list_record, list.data(), static_cast<uint32_t>(list.size()));
}

// Destroys every object and frees the presentation list.
void free_list() {
    broadcast(DOB_MSG_DESTROY);
    dml_free(plist());
}

// The saved next serial; one the counter could not have reached starts it again at 1,
// and the restored records' own ids then raise it.
int32_t saved_serial() { return saved.next_serial < 1 || saved.next_serial > DML_SERIAL_LAST ? 1 : saved.next_serial; }

// Rebuilds the window state in dependent steps: block, palette, private data, list, serial
// counter, and last the message that lets objects fetch their data. The current objects are
// destroyed only after index and data have been loaded and checked.
int restore_module(ModuleMessage* m) {
    if (m->block_size != EXWIND_BLOCK_SIZE || !m->block) return EX_ERR_MISMATCH;
    // The block is first read into a local copy, so one that is refused leaves `saved` unchanged.
    const WindowBlock block = EXWIND_BLOCK_LAYOUT.read(m->block);
    if (exrun_names_blocks_record({block.data_record, block.palette_record})) return EX_ERR_DAMAGED;
    EXWIND_BLOCK_LAYOUT.decode(m->block, saved);
    // Nothing is drawn inverted yet. The highlighted icon and kind are kept, so
    // exwind_activate_highlight can draw it when the window becomes active.
    saved.highlight_drawn = 0;
    pending_kind = EXWIND_NO_TRANSITION;
    pending_icon = 0;
    pending_layers = 0;
    page_pending = false;
    dml_set_serial(saved_serial());

    std::vector<uint8_t> palette, index, data, list;
    if (read_optional(saved.palette_record, &palette) < 0) return EX_ERR_NO_MEMORY;
    pal_restore_state(palette.empty() ? nullptr : palette.data(), static_cast<uint32_t>(palette.size()));

    int index_read = read_optional(saved.index_record, &index), data_read = read_optional(saved.data_record, &data);
    if (index_read < 0 || data_read < 0) return EX_ERR_NO_MEMORY;
    // A begun run writes both records even when they are empty, so their absence is an error and
    // not a sign of a piece without objects.
    if (index_read == 0 || data_read == 0) return EX_ERR_NO_RECORD;
    if (index.size() % EXWIND_INDEX_ENTRY) return EX_ERR_DAMAGED;

    free_list();
    int list_read = read_optional(saved.list_record, &list);
    if (list_read < 0) return EX_ERR_NO_MEMORY;
    // Unlike index and data, the list is not written when a run begins, so a missing one just
    // means an empty presentation.
    if (list_read == 0) return 0;
    if (int rc = decode_list(list)) {
        // Entries before the damaged one may already be in the list; they are destroyed so that no
        // partial presentation remains.
        free_list();
        return rc;
    }
    // Appending the records stamped serials of their own before they took their saved
    // ids; new records must never take an id that a restored one holds.
    int32_t next_serial = saved_serial();
    const std::vector<int32_t> ids = record_ids();
    // With a saved serial of 8 and restored ids 3 and 12, the counter goes on at 13.
    for (int32_t id : ids)
        if (id >= next_serial) next_serial = id + 1;
    dml_set_serial(next_serial);
    // Objects are told only now, when every record has its saved id, because read_state finds
    // their blocks by that id.
    RestoreContext context{0, &index, &data, false};
    for (int32_t id : ids) {
        DisplayMessage block{};
        block.state.reader = read_state;
        block.data = &context;
        context.id = id;
        send_to(id, DOB_MSG_RESTORE, &block);
        if (block.code == DOB_NO_MEMORY || context.failed) return EX_ERR_NO_MEMORY;
    }
    return 0;
}

// Starts a run with fresh record numbers, the default palette, no transition and an erased
// presentation. The block size is reported even when no block was passed in. Record numbers of 0
// are failures and are checked before anything is written to them.
int begin_module(ModuleMessage* m) {
    saved.list_record = exrec_new_record();
    saved.index_record = exrec_new_record();
    saved.data_record = exrec_new_record();
    saved.palette_record = exrec_new_record();
    saved.highlight_icon = 0;
    saved.highlight_kind = 0;
    saved.highlight_drawn = 0;
    pal_install_default();
    pending_kind = EXWIND_NONE_SET;
    pending_icon = 0;
    pending_layers = 0;
    page_pending = false;
    exwind_erase_all();
    m->block_size = EXWIND_BLOCK_SIZE;
    if (m->block) fill_block(m->block, dml_next_serial());
    if (!saved.list_record || !saved.index_record || !saved.data_record || !saved.palette_record) return EX_ERR_NO_MEMORY;
    // Empty object data from the start, so that a restore finds its records.
    if (int rc = exrun_write_record(saved.index_record, nullptr, 0)) return rc;
    return exrun_write_record(saved.data_record, nullptr, 0);
}

// The inverse highlight of an object drawn on (1) or off (0) into the dc.
void invert(NodeId icon, int16_t kind, int on, win::HDC dc) {
    // An object found this way has to be released with exobj_unlock; when none is found there is
    // nothing to release.
    uint8_t* o = exobj_find(icon, kind);
    if (!o) return;
    DisplayMessage block{};
    block.code = static_cast<int16_t>(on);
    block.dc = dc;
    dob_send(o, DOB_MSG_INVERT, &block);
    exobj_unlock();
}

win::HWND presentation_window() { return ex_host().presentation_window(); }

// The presentation may be a child window, while the active window is a top-level one, so the
// parents are searched as well.
bool window_active(win::HWND window) {
    win::HWND active = win::GetActiveWindow();
    for (win::HWND w = window; w; w = win::GetParent(w))
        if (w == active) return true;
    return false;
}

// PrintScreen: while the run goes on, the printer is set up, the screen refreshed and
// printed.
int32_t print_screen_call(int, Value*) {
    if (!ex_run_active() || ex_run_paused() || !prn_setup()) return 0;
    // The argument 0 keeps the pending transition set after the refresh.
    exwind_refresh(0);
    prn_print_screen(0);
    return 0;
}

constexpr int16_t SF_PRINT_SCREEN = sysfn::PrintScreen;

} // namespace

int exwind_module_proc(ModuleMessage* m) {
    switch (m->message) {
    case EX_MSG_PROGRAM_START: {
        static const SysFuncProc rows[] = {{SF_PRINT_SCREEN, {nullptr, print_screen_call, nullptr, nullptr}}};
        ev_register_sysfuncs(rows, 1);
        fx_set_setting_reader(icon_setting);
        exmot_window_message(m->message);
        return 0;
    }
    case EX_MSG_BEGIN:
        exbtn_clear_default();
        return begin_module(m);
    case EX_MSG_RESTORE:
        return restore_module(m);
    case EX_MSG_SAVE:
        return save_module(m);
    case EX_MSG_END:
        // Ending a run frees the objects but leaves the saved records alone; EX_MSG_DISCARD is
        // what deletes those.
        free_list();
        cache_clear();
        return 0;
    case EX_MSG_DISCARD:
        exwind_erase_all();
        cache_clear();
        // The numbers are zeroed along with the deletion, and read_optional takes 0 as a missing
        // record.
        for (uint16_t* record : {&saved.list_record, &saved.index_record, &saved.data_record, &saved.palette_record}) {
            exrun_delete_record(*record);
            *record = 0;
        }
        return 0;
    case EX_MSG_PAUSE:
    case EX_MSG_RESUME:
        // The objects get one message for both cases, with code 1 for resuming and 0 for pausing.
        broadcast(DOB_MSG_PAUSE, m->message == EX_MSG_RESUME ? 1 : 0);
        exmot_window_message(m->message);
        return 0;
    case EX_MSG_ACTIVATED:
    case EX_MSG_DEACTIVATED:
        exwind_activate_highlight(m->message == EX_MSG_ACTIVATED);
        return 0;
    case EX_MSG_FIRST_SHOWN:
        exmot_window_message(m->message);
        broadcast(DOB_MSG_ACTIVATED);
        return 0;
    case EX_MSG_QUIT:
        broadcast(DOB_MSG_DEACTIVATED);
        dob_collect_garbage(plist(), 1);
        return 0;
    default:
        return 0;
    }
}

// --- transitions ---------------------------------------------------------------------------

namespace {

// A transition plug-in is named by the text of the icon's item (layers + 1), at most 64
// bytes; its 1-based index among the plug-ins, 0 when it is not there.
int32_t plugin_index(NodeId icon, int32_t layers) {
    // The tag is 16 bits wide: layers 0xFFFE still gives tag 0xFFFF, while 0xFFFF would wrap to 0.
    if (!icon || layers < 0 || layers >= 0xFFFF) return 0;
    const uint16_t tag = static_cast<uint16_t>(layers + 1);
    uint16_t length = 0;
    const uint8_t* item = nd_group_item_find(icon, tag, &length);
    if (!item) return 0;
    // The buffer is zeroed and one byte longer than the largest copy, so the name is terminated
    // even when the item fills all 64 bytes.
    char name[65] = {};
    std::memcpy(name, item, std::min<uint16_t>(length, 64));
    nd_group_item_release(icon, tag, 0, item);
    return fx_find_plugin(name);
}

} // namespace

// Makes a transition pending for the next refresh. A plug-in's kind is the base value plus its
// index, so different plug-ins count as different kinds; with index 0 the base value itself
// remains. Asking for the kind that is already pending changes nothing, not even icon and layers.
int exwind_set_transition(int32_t kind, NodeId icon, int32_t layers) {
    if (kind == EXWIND_PLUGIN_TRANSITION) kind += plugin_index(icon, layers);
    if (kind == pending_kind) return 0;
    if (pending_kind != EXWIND_NONE_SET) {
        // A pending page transition is not given up for "no transition"; the caller gets
        // EXWIND_REFUSED and the old values stay.
        if (kind == EXWIND_NO_TRANSITION && page_pending) return EXWIND_REFUSED;
        // What is waiting to be drawn goes out under its own transition first; a zoom
        // has already run on its object.
        if (pending_kind != EXWIND_ZOOM_BOTH && pending_kind != EXWIND_ZOOM_VERTICAL) exwind_refresh(0);
    }
    pending_kind = kind;
    pending_icon = icon;
    pending_layers = layers;
    return 0;
}

// The result is dropped, so while a page transition is pending this call may leave the transition
// as it was.
void exwind_set_no_transition() { exwind_set_transition(EXWIND_NO_TRANSITION, 0, 0); }
int32_t exwind_get_transition() { return pending_kind; }
NodeId exwind_get_transition_icon() { return pending_icon; }
int32_t exwind_get_transition_layers() { return pending_layers; }
// Replaces the kind alone: nothing is drawn first, and icon and layers stay those of the earlier
// transition.
void exwind_set_transition_kind(int32_t kind) { pending_kind = kind; }

void exwind_set_page_transition(int32_t kind) {
    // A page without a transition leaves none pending.
    page_kind = kind;
    page_pending = kind != 0;
}

int exwind_page_transition_pending() { return page_pending ? 1 : 0; }

void exwind_clear_transition() {
    pending_kind = EXWIND_NO_TRANSITION;
    pending_icon = 0;
    pending_layers = 0;
    page_kind = 0;
    page_pending = false;
}

// --- the screen ----------------------------------------------------------------------------

namespace {

// The last copy of the update: each dirty rect, within the presentation, goes to the
// screen through the pending transition.
void transition_step(RectList region, win::HDC source, win::HDC target, const win::RECT* presentation) {
    // The region is a chain of nodes that ends at 0; rlist_get_node fills in the rect and gives
    // the next node.
    for (uint16_t at = region; at;) {
        win::RECT r;
        at = rlist_get_node(at, &r);
        win::RECT inside;
        // The effect gets the part inside the presentation along with the whole presentation rect.
        // A rect that lies entirely outside is copied plainly.
        if (win::IntersectRect(&inside, &r, presentation))
            fx_run(target, source, &inside, presentation, pending_kind, pending_icon, pending_layers);
        else
            win::BitBlt(target, r.left, r.top, r.right - r.left, r.bottom - r.top, source, r.left, r.top, win::SRCCOPY);
    }
}

} // namespace

void exwind_update_screen() { exwind_refresh(1); }

// Brings the dirty areas to the screen, with the permanent-event calls for codes 1 and 3 made
// before (1) and after (2) the drawing. A nonzero `clear` uses up the transition.
void exwind_refresh(int clear) {
    // During a walk over the objects, or with nothing to redraw, it returns before any event, and
    // the pending transition stays for a later refresh.
    if (exobj_walking() || !scr_redraw_pending()) return;
    experm_notify_event(1, 1, 0);
    experm_notify_event(1, 3, 0);
    // Kinds up to the zooms need no callback here and use the normal copy. For the others
    // transition_step is installed for this one refresh, and the earlier callback is put back
    // afterwards.
    const bool effect = pending_kind > EXWIND_ZOOM_VERTICAL;
    const ScrTransitionProc before = scr_get_transition_callback();
    if (effect) scr_set_transition_callback(transition_step);
    scr_refresh();
    if (effect) scr_set_transition_callback(before);
    // Cleared only after the drawing, because transition_step reads the pending values while
    // scr_refresh runs.
    if (clear) exwind_clear_transition();
    experm_notify_event(2, 1, 0);
    experm_notify_event(2, 3, 0);
}

void exwind_erase_all() {
    // The highlight goes first, while its object can still be found to draw it back to normal.
    exwind_set_highlight(0, 0);
    exobj_walk([](uint8_t* o, void*) {
        DisplayMessage block{};
        dob_send(o, DOB_MSG_ERASE, &block);
        return 1;
    }, nullptr, nullptr, nullptr);
}

// Marks the whole presentation from the background layer up and asks the objects to add themselves
// to the redraw. Nothing is drawn until the next refresh.
void exwind_invalidate_all() {
    win::RECT all = scr_get_presentation_rect();
    scr_invalidate_rect(&all, SCR_LAYER_BACKGROUND);
    broadcast(DOB_MSG_ADD_REDRAW);
}

void exwind_get_rect(win::RECT* out) { *out = scr_get_presentation_rect(); }

// --- the inverse highlight -----------------------------------------------------------------

void exwind_set_highlight(NodeId icon, int16_t kind) {
    if (icon == saved.highlight_icon && kind == saved.highlight_kind) return;
    win::HWND window = presentation_window();
    win::HDC dc = window && window_active(window) ? scr_get_dc(window) : nullptr;
    // Without an active window the choice is only recorded as not drawn, and
    // exwind_activate_highlight draws it later.
    if (!dc) {
        saved.highlight_icon = icon;
        saved.highlight_kind = kind;
        saved.highlight_drawn = 0;
        return;
    }
    // Inverting twice restores the pixels, so the old highlight is taken off only if it is really
    // on the screen. It must go before the new one is drawn, as `saved` still names the old
    // object.
    if (saved.highlight_icon && saved.highlight_drawn) invert(saved.highlight_icon, saved.highlight_kind, 0, dc);
    bool exists = icon && exobj_exists(icon, kind);
    if (exists) invert(icon, kind, 1, dc);
    scr_release_dc(window, dc);
    // An object that does not exist leaves no highlight at all, so later activation has nothing to
    // look for.
    saved.highlight_icon = exists ? icon : 0;
    saved.highlight_kind = exists ? kind : 0;
    saved.highlight_drawn = exists ? 1 : 0;
}

int exwind_get_highlight(NodeId* out_icon, int16_t* out_kind) {
    if (out_icon) *out_icon = saved.highlight_icon;
    if (out_kind) *out_kind = saved.highlight_kind;
    return saved.highlight_drawn;
}

// Draws or removes the recorded highlight when the window gains or loses activation, keeping the
// choice itself.
void exwind_activate_highlight(int active) {
    active = active ? 1 : 0;
    // Skipping an unchanged state matters, because a second inversion would undo the first.
    if (active == saved.highlight_drawn || !saved.highlight_icon) return;
    win::HWND window = presentation_window();
    win::HDC dc = window ? scr_get_dc(window) : nullptr;
    invert(saved.highlight_icon, saved.highlight_kind, active, dc);
    if (dc) scr_release_dc(window, dc);
    saved.highlight_drawn = active;
}

// --- mouse ---------------------------------------------------------------------------------

// Mouse messages go to the mouse dispatch, and signal the engine's mouse events.
void exwind_mouse(win::WPARAM, win::UINT message, int32_t x, int32_t y) {
    switch (message) {
    case win::WM_MOUSEMOVE: exclick_mouse_move(x, y); break;
    case win::WM_LBUTTONDOWN: exclick_button_down(x, y, 0); break;
    case win::WM_LBUTTONDBLCLK: exclick_button_down(x, y, 1); break;
    case win::WM_LBUTTONUP: exclick_button_up(x, y); break;
    default: exclick_other_button(message, x, y); break;
    }
    // The dispatch above has finished before the event is signalled. 512 is WM_MOUSEMOVE and
    // signals event 7; the down and up messages of the left, right and middle buttons signal event
    // 6.
    switch (message) {
    case 512:
        exk_services().signal_event(7, 0);
        break;
    case 513: case 514: case 516: case 517: case 519: case 520:
        exk_services().signal_event(6, 0);
        break;
    default:
        break;
    }
}
