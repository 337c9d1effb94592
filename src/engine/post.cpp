/*
 * Answers a range of request messages: display objects drawn and driven by a library's entry
 * function, palettes, expressions, variables, picture values and sound. post_dispatch_request
 * checks the range and hands the message to dispatch. Requests about an existing object go on as
 * display messages to post_dll_object_class, which copies the record with read_object and runs the
 * library code through call_entry. The records and the bindings table are tied by a binding
 * number, set when an object is created or restored and dropped when it is destroyed. post_init
 * registers the class.
 */
#include "engine/post.h"

#include "base/bytes.h"
#include "base/dll.h"
#include "base/mem.h"
#include "base/trace.h"
#include "engine/exobj.h"
#include "engine/exsnd.h"
#include "engine/exwind.h"
#include "expr/ev_compile.h"
#include "expr/ev_run.h"
#include "expr/ev_system.h"
#include "expr/ev_value.h"
#include "expr/ucd.h"
#include "expr/var.h"
#include "expr/varstore.h"
#include "platform/platform.h"
#include "present/pal.h"
#include "present/rlist.h"
#include "present/scr.h"
#include "store/nd.h"

#include <quillora/requests.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// --- the DLL display object's record ---------------------------------------------------------
// Class data (offsets from its start): 0 i32 owner icon number; 4 i32 the binding: the
// number under which this run keeps the object's module and entry point (0 none);
// 8-23 reserved, 0; 24 the entry name (64 bytes); 88 the library's path (264 bytes); 352
// u16 length of the text area; 354 u16 length of the data; 356 the text area, then the
// data. The addresses stay out of the record: it is saved with the presentation list, and
// a record restored in a later run holds a binding number of no binding until the
// restore binds its library again.
constexpr uint32_t OWNER_AT = 0;
constexpr uint32_t BINDING_AT = 4;
constexpr uint32_t ENTRY_NAME_AT = 24;
constexpr uint32_t ENTRY_NAME_SIZE = 64;
constexpr uint32_t PATH_AT = 88;
constexpr uint32_t PATH_SIZE = 264;
constexpr uint32_t TEXT_LENGTH_AT = 352;
constexpr uint32_t DATA_LENGTH_AT = 354;
constexpr uint32_t TEXT_AT = 356;
// The limit counts the closing zero: creation takes at most 254 characters, which gives an area of
// 254 + 2 = 256 bytes.
constexpr uint32_t TEXT_AREA_LIMIT = 256;

// One loaded library and the entry found in it, held for one object. Each binding stands for one
// load, which is released separately from the table row.
struct Binding {
    uint32_t number;
    win::HMODULE module;
    QuilloraDllObjectEntry entry;
};
// Growing or erasing the vector moves its elements, so callers copy the fields out and keep no
// pointer to a row across a call into a library.
std::vector<Binding> bindings;
uint32_t last_binding = 0;

namespace {
void reset_process_state() {
    bindings.clear();
    // bind counts up before it uses the number, so the first binding after a reset is number 1.
    last_binding = 0;
}
const win::ResetAtStart reset_at_start(reset_process_state);
} // namespace

// Records the pair and answers its number. From here the load of the module belongs to the
// binding, and whoever calls unbind must also free the library. When the counter wraps past
// 0xFFFFFFFF it skips 0, which means no binding.
uint32_t bind(win::HMODULE module, void* entry) {
    if (++last_binding == 0) last_binding = 1;
    bindings.push_back({last_binding, module, reinterpret_cast<QuilloraDllObjectEntry>(entry)});
    return last_binding;
}

// The pointer is good until the next bind or unbind. Number 0 finds nothing, so a record without a
// binding gets no entry.
const Binding* binding_of(uint32_t number) {
    for (const Binding& b : bindings)
        if (number != 0 && b.number == number) return &b;
    return nullptr;
}

// Drops the row and leaves the library loaded; the caller frees the module afterwards, from a copy
// of the handle.
void unbind(uint32_t number) {
    std::erase_if(bindings, [&](const Binding& b) { return b.number == number; });
}

// What a call of the entry needs, copied out of the record: the entry may erase or move
// the object, so the record is found again by its id after every call.
struct DllObject {
    // The key by which the record is looked up again once foreign code has run.
    int32_t id = 0;
    // The owner's icon number as stored in the record, without its world; it is not a full node
    // id.
    int32_t owner = 0;
    // Kept in the copy so that the binding can still be dropped after the record itself is
    // destroyed.
    uint32_t binding = 0;
    win::HMODULE module = nullptr;
    // Null when the record's number matches no binding; call_entry then answers 0 without calling
    // anything.
    QuilloraDllObjectEntry entry = nullptr;
    win::RECT rect{};
    std::string text;
    // The entry works on this copy. Its size must stay as read, because the same number of bytes
    // is written back.
    std::vector<uint8_t> data;
};

// The handler's address identifies the class. The size test comes last and covers the fixed fields
// plus the trailer, so the offsets above lie inside the record of an object that passes.
bool is_dll_object(const uint8_t* object) {
    return exobj_is_engine_object(object) && exobj_class(object) == post_dll_object_class &&
           dob_class_data_size(object) >= EXOBJ_TRAILER_SIZE + TEXT_AT;
}

// Stops at the first zero or at the field's end, so a field filled to its last byte is still read
// within its size.
std::string text_field(const uint8_t* at, uint32_t size) {
    return std::string(reinterpret_cast<const char*>(at), strnlen(reinterpret_cast<const char*>(at), size));
}

// Takes everything a call needs while the pointer is still good. The bytes are copied, so the
// result stays usable when the list changes.
DllObject read_object(uint8_t* object) {
    DllObject o;
    const uint8_t* d = dob_class_data(object);
    o.id = dob_id(object);
    o.owner = static_cast<int32_t>(get_le32(d + OWNER_AT));
    o.binding = get_le32(d + BINDING_AT);
    if (const Binding* b = binding_of(o.binding)) {
        o.module = b->module;
        o.entry = b->entry;
    }
    o.rect = dob_bounds(object);
    // The data starts right behind the text area, not behind the text: for "hello" the area is 6
    // bytes and the data begins at 356 + 6 = 362.
    const uint16_t text_area = get_le16(d + TEXT_LENGTH_AT), data_length = get_le16(d + DATA_LENGTH_AT);
    o.text = text_field(d + TEXT_AT, text_area);
    o.data.assign(d + TEXT_AT + text_area, d + TEXT_AT + text_area + data_length);
    return o;
}

// The live DLL object of an id, with the presentation list locked (unlock_list after);
// null (nothing locked) when the id names none.
uint8_t* find_locked(int32_t id) {
    RecordList* list = dob_presentation_list();
    // Each of these failures comes before a lock is held, so there is nothing to release here.
    if (!list || id == 0 || !dml_lock(list)) return nullptr;
    uint8_t* object = dml_find(list, id);
    // This return keeps the list locked for the caller. An object flagged as erased counts as gone
    // even while its record is still in the list.
    if (object && is_dll_object(object) && !(dob_flags(object) & DOB_ERASED)) return object;
    dml_unlock(list);
    return nullptr;
}

// Every successful find_locked needs exactly one of these, also where the lookup was just a test
// that the object exists.
void unlock_list() { dml_unlock(dob_presentation_list()); }

// Calls the object's entry with a command; the object's data is handed over in a copy
// and written back when the object is still there afterwards. A command whose answer is
// a block (saving, a property's text) has the entry put the block into one of the call's
// values, which are as wide as a handle: they come back in *values_out.
int32_t call_entry(DllObject& o, int32_t command, intptr_t value, intptr_t value2, intptr_t (*values_out)[2] = nullptr) {
    // An object whose library is not bound ends here, so callers need no check of their own unless
    // they must tell this 0 from an entry's answer.
    if (!o.entry) return 0;
    QuilloraDllObjectCall call{};
    call.size = sizeof call;
    call.id = o.id;
    call.owner = o.owner;
    call.window = reinterpret_cast<HWND>(scr_get_window());
    call.value = value;
    call.value2 = value2;
    call.rect = RECT{o.rect.left, o.rect.top, o.rect.right, o.rect.bottom};
    // The pointers to data and text lead into the caller's copy, so they stay good for the whole
    // call even if the record moves or goes.
    call.data = o.data.empty() ? nullptr : o.data.data();
    call.length = static_cast<int32_t>(o.data.size());
    call.text = o.text.c_str();
    // From this call on, a record pointer taken earlier may be stale.
    const int32_t answer = o.entry(&call, command);
    if (values_out) {
        (*values_out)[0] = call.value;
        (*values_out)[1] = call.value2;
    }
    // The record is looked up by id and its text length read anew, so the bytes land behind the
    // current text area. If the entry erased its object, the changes are dropped with the copy.
    if (!o.data.empty())
        if (uint8_t* object = find_locked(o.id)) {
            uint8_t* d = dob_class_data(object);
            std::memcpy(d + TEXT_AT + get_le16(d + TEXT_LENGTH_AT), o.data.data(), o.data.size());
            unlock_list();
        }
    return answer;
}

// Puts y in the high and x in the low 16 bits: x 10, y 20 gives 20 * 65536 + 10 = 1310730. A
// coordinate of -1 travels as 0xFFFF, so a receiver has to take each half as signed.
intptr_t packed_point(win::POINT p) {
    return static_cast<intptr_t>((static_cast<uint32_t>(p.y & 0xFFFF) << 16) | static_cast<uint32_t>(p.x & 0xFFFF));
}

// The icon a request acts for.
uint32_t context_icon() {
    // With no current icon, icon number 1 of the running world stands in, so the requests below
    // have a context to work in.
    const uint32_t icon = ev_get_current_icon();
    return icon != 0 ? icon : nd_id(nd_running_world(), 1);
}

// --- creating ----------------------------------------------------------------------------------

int32_t create_dll_object(const QuilloraDllObjectRequest* request) {
    // The answers are the new id when positive, -3 for bad data, -2 for a path that makes no file
    // spec, -1 for a missing entry, and 0 for no request, no path or a library that does not load.
    if (!request) return 0;
    if (request->length < 0 || request->length > QUILLORA_DLL_DATA_LIMIT) return -3;
    if (request->length > 0 && !request->data) return -3;
    // The text field is read just when the caller's structure has the full size; with another size
    // that member might lie beyond the caller's memory.
    const char* text = request->size == static_cast<int32_t>(sizeof(QuilloraDllObjectRequest)) ? request->text : nullptr;
    const size_t text_length = text ? strnlen(text, TEXT_AREA_LIMIT - 2) : 0;
    // The area is even and has room for at least one zero: 5 characters give 4 + 2 = 6 bytes, 4
    // characters also give 6, and no text gives 2.
    const uint32_t text_area = text ? std::min<uint32_t>((static_cast<uint32_t>(text_length) & ~1u) + 2, TEXT_AREA_LIMIT) : 2;
    const uint32_t data_length = static_cast<uint32_t>(request->length);
    // The zero fill matters: it ends the text, the entry name and the path, and it leaves the
    // binding at 0 until a library is bound.
    std::vector<uint8_t> record(DOB_CLASS_DATA_AT + TEXT_AT + text_area + data_length, 0);
    put_le16(record.data(), static_cast<uint16_t>(record.size()));
    const win::RECT bounds{request->rect.left, request->rect.top, request->rect.right, request->rect.bottom};
    dob_set_bounds(record.data(), &bounds);
    dob_set_stored_bounds(record.data(), &bounds);
    uint8_t* d = record.data() + DOB_CLASS_DATA_AT;
    const uint32_t owner = context_icon();
    // Just the icon's number is stored; the world is left out.
    put_le32(d + OWNER_AT, nd_number_of(owner));
    put_le16(d + TEXT_LENGTH_AT, static_cast<uint16_t>(text_area));
    put_le16(d + DATA_LENGTH_AT, static_cast<uint16_t>(data_length));
    // The closing zero is not copied but comes from the cleared record.
    if (text) std::memcpy(d + TEXT_AT, text, std::min<size_t>(text_length, text_area - 1));
    if (data_length) std::memcpy(d + TEXT_AT + text_area, request->data, data_length);

    if (!request->path) return 0;
    if (!request->entry) return -1;
    Fsp spec = nullptr;
    if (fsp_new_from_path(request->path, &spec) != 0 || !spec) return -2;
    win::HMODULE module = ucd_load_library(spec);
    char path[win::MAX_PATH + 1] = "";
    // The full path goes into the record, because restoring loads the library again from that
    // field alone.
    fsp_get_full_path(spec, path, sizeof path);
    fsp_free(spec);
    if (!module) return 0;
    void* entry = ucd_find_entry(module, request->entry);
    if (!entry) {
        // The load is not yet owned by a binding, so it has to be given back here.
        dll_free_library(module);
        return -1;
    }
    // The binding must be in the record before exobj_create gets it, since each call finds its
    // entry through that number.
    const uint32_t binding = bind(module, entry);
    put_le32(d + BINDING_AT, binding);
    // Copying one byte less than the field keeps its last byte zero, so the name stays terminated
    // when it is cut.
    std::strncpy(reinterpret_cast<char*>(d + ENTRY_NAME_AT), request->entry, ENTRY_NAME_SIZE - 1);
    std::strncpy(reinterpret_cast<char*>(d + PATH_AT), path, PATH_SIZE - 1);

    // Kind 1 goes to the background and kind 2 to the screen layer; every other value falls to the
    // middle layer.
    const int16_t plane = request->kind == 1 ? DOB_LAYER_BACKGROUND
                          : request->kind == 2 ? DOB_LAYER_SCREEN
                                               : DOB_LAYER_MIDDLE;
    const int32_t id = exobj_create(record.data(), post_dll_object_class, owner, POST_DLL_KIND, plane, 0);
    trace(TraceChannel::engine, "dll object %d of icon %u: %s %s", id, nd_number_of(owner), path, request->entry);
    // No object took over the binding, so both the row and the library load are undone before the
    // code is passed on.
    if (id <= 0) {
        unbind(binding);
        dll_free_library(module);
        return id;
    }
    // A successful find leaves the object locked, hence the unlock after the serial is stamped.
    if (uint8_t* object = exobj_find(owner, POST_DLL_KIND)) {
        exobj_stamp_serial(object, owner);
        exobj_unlock();
    }
    // The entry gets command 0 with both values 0 before the requester learns the id. It is sent
    // after creation because the handler is reached through the id.
    DisplayMessage block{};
    block.code = 0;
    dob_send_by_id(id, DOB_MSG_DLL_CALL, &block);
    return id;
}

// --- expressions and variables -------------------------------------------------------------------

// Stores a value by the wanted type into the 8 bytes at `out` (a text as a new block);
// 0, 11 or 20. On an error both words are zero.
int store_by_type(Value* value, int32_t* type, void* out) {
    // Clearing first lets the error returns below leave without touching the output again.
    std::memset(out, 0, 8);
    // The type found is written back, so the requester can tell which member of the result to
    // read. A value that is neither text nor real is delivered as an integer.
    if (*type == QUILLORA_TYPE_AS_FOUND)
        *type = value->type == VT_STRING ? QUILLORA_TYPE_STRING : value->type == VT_REAL ? QUILLORA_TYPE_REAL : QUILLORA_TYPE_INTEGER;
    switch (*type) {
    case QUILLORA_TYPE_STRING: {
        ev_convert_value(value, VT_STRING);
        const char* text = ev_lock_text(value);
        // The copy includes the closing zero and becomes the requester's block; the value keeps
        // its own text and is freed by the caller.
        MemHandle block = mem_alloc_copy(text, static_cast<uint32_t>(std::strlen(text) + 1));
        ev_unlock_text(value);
        if (!block) return 11;
        std::memcpy(out, &block, sizeof block);
        return 0;
    }
    case QUILLORA_TYPE_INTEGER: {
        ev_convert_value(value, VT_INTEGER);
        const int32_t n = value->u.integer;
        std::memcpy(out, &n, sizeof n);
        return 0;
    }
    case QUILLORA_TYPE_REAL: {
        ev_convert_value(value, VT_REAL);
        const double r = value->u.real;
        std::memcpy(out, &r, sizeof r);
        return 0;
    }
    default: return 20;
    }
}

// Compiles in the context of the current icon. The code block passes to the requester, except in
// the combined request, where dispatch frees it.
int compile_request(QuilloraExpressionRequest* r) {
    if (!r->source) return 20;
    MemHandle code = nullptr;
    int32_t size = 0, position = 0, length = 0;
    const int error = ev_compile_text(context_icon(), r->source, &code, &size, 0, 0, 0, 0, &position, &length);
    // A failed compile leaves no code, so evaluating the same request afterwards answers 20.
    r->code = error == 0 ? reinterpret_cast<HGLOBAL>(code) : nullptr;
    r->size = size;
    r->error_position = error == 0 ? 0 : position;
    r->error_length = error == 0 ? 0 : length;
    return error;
}

// Runs code compiled earlier and leaves the block alone, so the same request can be evaluated
// repeatedly.
int evaluate_request(QuilloraExpressionRequest* r) {
    if (!r->code) return 20;
    Value result;
    ev_init_value(&result);
    const int error = ev_evaluate_block(context_icon(), reinterpret_cast<MemHandle>(r->code), &result, 1);
    int answer = error;
    // The result is cleared here because store_by_type, which otherwise does it, is not reached
    // after an error.
    if (error != 0) std::memset(&r->result, 0, sizeof r->result);
    else answer = store_by_type(&result, &r->type, &r->result);
    // This can be freed at once, as a text result went out as a block of its own.
    ev_free_value(&result);
    return answer;
}

// Resolves the name to a reference, then reads or assigns it. The answers made here are 0, 11 when
// storing fails, 12 for a variable that cannot be assigned, 20 for a bad request and 23 for an
// unknown icon; other resolver errors pass through.
int variable_request(QuilloraVariableRequest* r, bool set) {
    if (!r->name) return 20;
    const uint32_t context = context_icon();
    // The icon's number is looked up in the context's world, whatever world the request's id
    // carries. With a title given this check is skipped.
    if (r->icon != 0 && !r->title && !nd_id_valid(nd_id(nd_world_of(context), nd_number_of(static_cast<NodeId>(r->icon)))))
        return 23;
    uint32_t ref = 0;
    int error = ev_resolve_variable_ref(context, r->name, r->title, static_cast<uint32_t>(r->icon), &ref);
    // A name is added just for an assignment that asks for it and names neither a title nor an
    // icon; reading never creates a variable.
    if (error == 22 && set && (r->flags & QUILLORA_CREATE_VARIABLE) && !r->title && r->icon == 0) {
        const uint16_t id = exvar_add_name(r->name);
        if (id == 0) return 11;
        // The low half stays 0, which marks a variable that belongs to no icon.
        ref = static_cast<uint32_t>(id) << 16;
        error = 0;
    }
    if (error != 0) return error;
    // The reference holds the variable in its high and the icon number in its low half: 0x00050003
    // is variable 5 of icon 3.
    const uint16_t id = static_cast<uint16_t>(ref >> 16), icon_part = static_cast<uint16_t>(ref);
    const uint32_t icon = icon_part ? nd_id(nd_world_of(context), icon_part) : 0;
    if (!set) {
        Value v;
        ev_init_value(&v);
        exvar_get(context, icon, id, &v);
        const int answer = store_by_type(&v, &r->type, &r->value);
        ev_free_value(&v);
        return answer;
    }
    // Tested before a value is built, so this return has nothing to free.
    if (!ev_is_assignable(ref)) return 12;
    Value v;
    switch (r->type) {
    case QUILLORA_TYPE_STRING:
        if (!r->value.text) return 20;
        if (!ev_make_text_value(&v, r->value.text)) return 11;
        break;
    case QUILLORA_TYPE_INTEGER: ev_make_int_value(r->value.integer, &v); break;
    case QUILLORA_TYPE_REAL: ev_make_real_value(r->value.real, &v); break;
    // The value has not been made yet at this point, so leaving without freeing it is right.
    default: return 20;
    }
    const int32_t rc = exvar_set(context, icon, id, &v);
    ev_free_value(&v);
    return rc == 0 ? 0 : 11;
}

// The request's answer; `handled` becomes false for a message outside the range.
win::LRESULT dispatch(win::UINT message, win::WPARAM wparam, win::LPARAM lparam) {
    switch (message) {
    case QUILLORA_CREATE_DLL_OBJECT:
        return create_dll_object(reinterpret_cast<const QuilloraDllObjectRequest*>(lparam));
    case QUILLORA_ERASE_DLL_OBJECT:
        // The lookup limits the request to live DLL objects: an id of another kind of display
        // object is ignored.
        if (find_locked(static_cast<int32_t>(lparam))) {
            unlock_list();
            DisplayMessage block{};
            dob_send_by_id(static_cast<int32_t>(lparam), DOB_MSG_ERASE, &block);
        }
        return 0;
    case QUILLORA_CALL_DLL_OBJECT: {
        auto* call = reinterpret_cast<QuilloraObjectCall*>(lparam);
        if (!call || !find_locked(call->id)) return 0;
        // The list is unlocked before the send, because the handler runs library code and
        // call_entry locks the list again for itself.
        unlock_list();
        DisplayMessage block{};
        block.code = static_cast<int16_t>(wparam);
        block.data = call;
        dob_send_by_id(call->id, DOB_MSG_DLL_CALL, &block);
        // The class handler has put the entry's answer here. The structure is the requester's, so
        // it can be read even if the entry erased the object.
        return call->inout;
    }
    case QUILLORA_DIRTY_DLL_OBJECT: {
        auto* dirty = reinterpret_cast<QuilloraDirtyRect*>(lparam);
        if (!dirty || !find_locked(dirty->id)) return 0;
        unlock_list();
        DisplayMessage block{};
        // This code makes the handler read the data as a rectangle request instead of an object
        // call; the two must stay in step.
        block.code = POST_DIRTY_CODE;
        block.data = dirty;
        dob_send_by_id(dirty->id, DOB_MSG_DLL_CALL, &block);
        return 0;
    }
    case QUILLORA_GET_PALETTE: return reinterpret_cast<win::LRESULT>(pal_get_current());
    case QUILLORA_SET_PALETTE:
        exwind_set_no_transition();
        // Bit 0 and bit 1 of lparam are passed as separate flags: 3 gives 1 and 1, 2 gives 0 and
        // 1.
        return pal_set_from_handle(reinterpret_cast<win::HPALETTE>(wparam), lparam & 1, (lparam >> 1) & 1);
    case QUILLORA_DEFAULT_PALETTE:
        exwind_set_no_transition();
        pal_install_default();
        return 0;
    case QUILLORA_COMPILE:
    case QUILLORA_EVALUATE:
    case QUILLORA_COMPILE_AND_EVALUATE: {
        auto* r = reinterpret_cast<QuilloraExpressionRequest*>(lparam);
        if (!r) return 20;
        if (message == QUILLORA_COMPILE) return compile_request(r);
        if (message == QUILLORA_EVALUATE) return evaluate_request(r);
        const int error = compile_request(r);
        if (error != 0) return error;
        const int answer = evaluate_request(r);
        // The combined request owns the code, so it is freed whether or not the evaluation worked,
        // and the handle is cleared so that the requester cannot use it again.
        mem_free(reinterpret_cast<MemHandle>(r->code));
        r->code = nullptr;
        return answer;
    }
    case QUILLORA_SET_PICTURE_VALUE: {
        NodeId icon = static_cast<NodeId>(lparam);
        // An icon given as a bare number, with world 0, is taken to be in the running world.
        if (nd_world_of(icon) == 0) icon = nd_id(nd_running_world(), nd_number_of(icon));
        uint8_t* group = exobj_find(icon, EXOBJ_KIND_PICTURES);
        if (!group) return -1;
        // The trailer's spare word, which nothing else uses.
        put_le32(exobj_trailer(group) + EXOBJ_TRAILER_SIZE - 4, static_cast<uint32_t>(wparam));
        exobj_unlock();
        return 0;
    }
    case QUILLORA_GET_VARIABLE:
    case QUILLORA_SET_VARIABLE: {
        auto* r = reinterpret_cast<QuilloraVariableRequest*>(lparam);
        return r ? variable_request(r, message == QUILLORA_SET_VARIABLE) : 20;
    }
    case QUILLORA_STOP_SOUND: exsnd_stop(1); return 0;
    default: return 0;
    }
}

// --- saving and restoring ---------------------------------------------------------------

// The entry's block of saved state goes to the writer, then is freed.
void save_object(uint8_t* object, DisplayMessage* block) {
    // Works from a copy, like the other calls. The block arrives in the first value, and the
    // entry's own answer is not used.
    DllObject o = read_object(object);
    intptr_t values[2] = {};
    call_entry(o, QUILLORA_OBJECT_SAVE, 0, 0, &values);
    auto saved = reinterpret_cast<win::HGLOBAL>(values[0]);
    // A handle that names no block of global memory saves nothing.
    if (!saved || win::GlobalSize(saved) == 0) return;
    if (block->state.writer) block->state.writer(saved, 1, block->data);
    // The block is freed here also when there is no writer, so the entry must not keep using the
    // handle it gave.
    win::GlobalFree(saved);
}

// A restored record names its library and entry: they are bound again, and the entry gets
// the saved block (0 when none was saved), which is freed after. A library that cannot be
// bound leaves the object inert: drawn as nothing, hit by nothing.
void restore_object(uint8_t* object, DisplayMessage* block) {
    uint8_t* d = dob_class_data(object);
    // A number saved by an earlier run could match a binding of this one, since numbering starts
    // at 1 each time; it would then call another object's library.
    put_le32(d + BINDING_AT, 0);
    const int32_t id = dob_id(object);
    const std::string path = text_field(d + PATH_AT, PATH_SIZE), entry_name = text_field(d + ENTRY_NAME_AT, ENTRY_NAME_SIZE);
    // The saved block is fetched before the library is tried, so it is taken from the reader even
    // when the binding fails.
    MemHandle saved = block->state.reader ? block->state.reader(1, block->data) : nullptr;
    Fsp spec = nullptr;
    win::HMODULE module = nullptr;
    if (!path.empty() && !entry_name.empty() && fsp_new_from_path(path.c_str(), &spec) == 0 && spec) {
        module = ucd_load_library(spec);
        fsp_free(spec);
    }
    void* entry = module ? ucd_find_entry(module, entry_name.c_str()) : nullptr;
    if (!entry) {
        // The library may have loaded without having the entry; that load is given back, and the
        // record keeps binding 0.
        if (module) dll_free_library(module);
        mem_free(saved);
        return;
    }
    // The number has to be written before read_object, which finds the entry through it.
    put_le32(d + BINDING_AT, bind(module, entry));
    DllObject o = read_object(object);
    trace(TraceChannel::engine, "dll object %d bound again: %s %s", id, path.c_str(), entry_name.c_str());
    call_entry(o, QUILLORA_OBJECT_LOAD, reinterpret_cast<intptr_t>(saved), 0);
    mem_free(saved);
}

// --- requests by the object's name --------------------------------------------------------

// Messages 57-59 addressed to the object by its text (ignoring case): the entry gets
// command 10, 11 or 12 with the property in value and the property's value in value2
// (none for 11 and 12). 11 answers a text block in value2, checked as user code's text
// results are, for the requester; a zero answer to 12 erases the object. 1 when the
// request was this object's.
int32_t property_request(uint8_t* object, int16_t message, DisplayMessage* block) {
    auto* request = block ? static_cast<DobPropertyRequest*>(block->data) : nullptr;
    if (!request || !request->object || (dob_flags(object) & DOB_ERASED)) return 0;
    DllObject o = read_object(object);
    // An object without an entry declines, so the request is left for others.
    if (!o.entry || win::lstrcmpiA(o.text.c_str(), request->object) != 0) return 0;
    const int32_t command = message == DOB_MSG_SET_PROPERTY   ? QUILLORA_OBJECT_SET_PROPERTY
                            : message == DOB_MSG_GET_PROPERTY ? QUILLORA_OBJECT_GET_PROPERTY
                                                              : QUILLORA_OBJECT_CLOSE;
    const char* value = command == QUILLORA_OBJECT_SET_PROPERTY ? request->value : nullptr;
    intptr_t values[2] = {};
    const int32_t answer = call_entry(o, command, reinterpret_cast<intptr_t>(request->property),
                                      reinterpret_cast<intptr_t>(value), &values);
    if (command == QUILLORA_OBJECT_GET_PROPERTY && values[1])
        request->answer = ucd_take_text_block(reinterpret_cast<win::HGLOBAL>(values[1]), o.text.c_str());
    // The entry may have erased its own object during the call; the lookup then fails and no
    // second erase is sent.
    if (command == QUILLORA_OBJECT_CLOSE && answer == 0 && find_locked(o.id)) {
        unlock_list();
        DisplayMessage erase{};
        dob_send_by_id(o.id, DOB_MSG_ERASE, &erase);
    }
    // The request counts as this object's even if the entry refused to close or gave no property
    // text.
    return 1;
}

} // namespace

// Returns 1 when the message lies in the range, also for one that dispatch does not know, which
// gets the result 0. Outside the range it returns 0 and leaves the result untouched.
int post_dispatch_request(win::HWND, win::UINT message, win::WPARAM wparam, win::LPARAM lparam, win::LRESULT* result) {
    if (message < POST_FIRST_REQUEST || message > POST_LAST_REQUEST) return 0;
    const win::LRESULT answer = dispatch(message, wparam, lparam);
    // The stop-sound and dirty-rectangle requests leave the result as it is.
    if (message != QUILLORA_STOP_SOUND && message != QUILLORA_DIRTY_DLL_OBJECT) *result = answer;
    return 1;
}

int post_init() {
    exobj_register_class(EXOBJ_CLASS_DLL, post_dll_object_class, 0);
    return 1;
}

int32_t post_dll_object_class(uint8_t* object, int16_t message, DisplayMessage* block) {
    // A record too short for the fixed fields is left to the default handler, as the offsets would
    // point past its end.
    if (dob_class_data_size(object) < EXOBJ_TRAILER_SIZE + TEXT_AT) return dob_default_handler(object, message, block);
    const win::RECT bounds = dob_bounds(object);
    switch (message) {
    case DOB_MSG_DRAW: {
        // Without a clip for the redraw area there is nothing to draw, and the entry is not
        // called.
        if (!rlist_select_clip(dob_list(object, DOB_REDRAW_AT), &bounds, block->dc)) return 0;
        DllObject o = read_object(object);
        call_entry(o, QUILLORA_OBJECT_DRAW, reinterpret_cast<intptr_t>(block->dc), 0);
        // The drawing context outlives this call, so the clip is taken off before others draw with
        // it.
        win::SelectClipRgn(block->dc, nullptr);
        return 0;
    }
    case DOB_MSG_HIT: {
        if (!win::PtInRect(&bounds, block->point)) return 0;
        DllObject o = read_object(object);
        // An answer other than 0 declines the point, so an entry can give its object a shape
        // smaller than its rectangle.
        if (call_entry(o, QUILLORA_OBJECT_HIT_TEST, 0, packed_point(block->point)) != 0) return 0;
        uint8_t* again = find_locked(o.id);
        if (!again) return 0;
        unlock_list();
        // The address just looked up is reported rather than the one passed in, which may be stale
        // after the call.
        block->data = again;
        return -1;
    }
    case DOB_MSG_MOUSE_DOWN:
    case DOB_MSG_DOUBLE_CLICK:
    case DOB_MSG_MOUSE_UP:
    case DOB_MSG_MOUSE_MOVE: {
        const int32_t command = message == DOB_MSG_MOUSE_DOWN     ? QUILLORA_OBJECT_CLICK
                                : message == DOB_MSG_DOUBLE_CLICK ? QUILLORA_OBJECT_DOUBLE_CLICK
                                : message == DOB_MSG_MOUSE_UP     ? QUILLORA_OBJECT_MOUSE_UP
                                                                  : QUILLORA_OBJECT_MOUSE_MOVE;
        DllObject o = read_object(object);
        call_entry(o, command, 0, packed_point(block->point));
        return 0;
    }
    case DOB_MSG_ACTIVATED:
    case DOB_MSG_DEACTIVATED: {
        DllObject o = read_object(object);
        call_entry(o, message == DOB_MSG_ACTIVATED ? QUILLORA_OBJECT_ACTIVATED : QUILLORA_OBJECT_DEACTIVATED, 0, 0);
        return dob_default_handler(object, message, block);
    }
    case DOB_MSG_DLL_CALL: {
        if (block->code == POST_DIRTY_CODE) {
            const auto* dirty = static_cast<const QuilloraDirtyRect*>(block->data);
            const win::RECT r{dirty->rect.left, dirty->rect.top, dirty->rect.right, dirty->rect.bottom};
            // List 2 adds the rectangle to the redraw list, any other value to the erase list. The
            // entry is not called for this.
            if (dirty->list == 2) dob_add_redraw_rect(object, &r);
            else dob_add_erase_rect(object, &r);
            scr_set_redraw_pending();
            return 0;
        }
        auto* call = static_cast<QuilloraObjectCall*>(block->data);
        DllObject o = read_object(object);
        // The call sent at creation carries no structure, so both values are 0 then and no answer
        // is stored.
        const int32_t answer = call_entry(o, block->code, call ? call->value : 0, call ? call->inout : 0);
        if (call) call->inout = answer;
        return 0;
    }
    case DOB_MSG_DESTROY: {
        // The order matters: the copy is taken before the default handler disposes of the record,
        // the entry is told afterwards, and the library goes last because the entry's code lives
        // in it.
        DllObject o = read_object(object);
        dob_default_handler(object, message, block);
        // Without an entry there is neither a binding nor a library load to release.
        if (!o.entry) return 0;
        call_entry(o, QUILLORA_OBJECT_FREED, 0, 0);
        unbind(o.binding);
        dll_free_library(o.module);
        return 0;
    }
    case DOB_MSG_SAVE: save_object(object, block); return 0;
    case DOB_MSG_RESTORE: restore_object(object, block); return 0;
    case DOB_MSG_SET_PROPERTY:
    case DOB_MSG_GET_PROPERTY:
    case DOB_MSG_CLOSE_WINDOW: return property_request(object, message, block);
    default: return dob_default_handler(object, message, block);
    }
}
