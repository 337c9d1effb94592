// The variable store: user values in memory as they read, with the stored form of their
// record beside them (numbers are encoded into it only when it is written),
// run-time values, their names, entry texts and the array in group records of the user
// records file, spilled texts in records of their own.
#include "expr/varstore.h"

#include "base/bytes.h"
#include "base/mg.h"
#include "expr/ev_run.h"
#include "expr/sv.h"
#include "expr/var.h"
#include "store/fg.h"
#include "store/nd.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

constexpr int SLOT = RM_USER_RECORDS_SLOT;
constexpr uint16_t LAST_USER_ID = 8192;
constexpr uint16_t LAST_RUNTIME_ID = 16383;

struct Mapping {
    int world;
    uint16_t library_id;
    uint16_t piece_id;
};

// A system variable's number in its stored form, held in memory once the variable's
// item is in the run-time values record: setting the variable to another number changes
// only the held form, which the record takes when it is saved or let go; a text goes
// into the record at once and ends the holding. The item keeps its place and size in
// the record, so the record ends as if each number had been written into it at once, and
// variables that a calculation sets at every step (LastX, LastY) cost no record write.
struct HeldNumber {
    uint16_t id;
    bool pending;  // the record's item is behind the held form
    uint8_t stored[VALUE_STORED_SIZE];
};

// The array of ArraySet and ArrayGet once it is first used while the store is live: the
// bytes of its group record (an item of 22 bytes per element, in the order the elements
// were first set) and where each element's item lies in them. Setting an element whose
// item is there changes the bytes only, as long as writing the record would put it where
// it lies (its size stays, and its place is its own since the last commit); the record
// takes the bytes when the store is saved or ended, so the file ends as if every change
// had been written at once. A new element, or the first change after a commit, writes
// the record at once as before. A record that is not such a plain group is not held:
// the array is then read and written in the record itself.
enum class ArrayState : uint8_t { NOT_LOOKED_AT, HELD, IN_RECORD };
struct HeldArray {
    ArrayState state;
    bool pending;  // the record is behind the bytes
    std::vector<uint8_t> bytes;
    std::vector<int32_t> item;  // by index: the offset of its item in bytes, -1 for none
};
// An array record is a tagged group (base/mg.h) whose items are the stored values, each
// tagged by its index + 1.
constexpr uint32_t ARRAY_ITEM_SIZE = MG_ITEM_HEAD_SIZE + VALUE_STORED_SIZE;

// The value of a system variable that only gives the icon it names (sv_gives_named_icon)
// read with an icon of the piece, kept as a slot that the interpreter only reads. It is
// worked out again whenever the interpreter asks for the slot, as it does whenever the
// slot generation has moved, which it does when the piece changes; the icons of a world
// stay as they are while it is open.
struct IconValue {
    uint32_t icon;
    uint16_t id;
    Value value;
};

// The saved block's fields are the store's own (VarSavedBlock).
struct Store : VarSavedBlock {
    bool active;
    // The user variables, id n at index n - 1: the stored form as the values record holds
    // it (22 bytes each), the value each reads as, and whether the stored form is behind
    // the value (a number or a long text set since). A long text set since is held in a
    // locked block of the store's own, which the value points at (storage kind 4), until
    // the save spills it into a record of its own; other texts are written to the stored
    // form at once.
    std::vector<uint8_t> image;
    std::vector<Value> values;
    std::vector<uint8_t> stale;
    std::vector<MemHandle> texts;
    std::vector<Mapping> mapping;
    // The change bits, the bit of id n at bit n % 8 of byte n / 8.
    std::array<uint8_t, LAST_RUNTIME_ID / 8 + 1> changed_bits;
    bool any_changed;
    std::vector<HeldNumber> held;
    HeldArray array;
    // A deque, so that a slot answered before stays where it is when another is added.
    std::deque<IconValue> icon_values;
};

Store store{};
int piece_slot = 0;
uint32_t slot_generation = 1;

// Slots answered so far may be bad from now on. The interpreter keeps 0 and the highest
// value for steps that never asked and steps without a slot.
void slots_moved() {
    if (++slot_generation == UINT32_MAX) slot_generation = 1;
}
uint16_t initial_values_record = 0;

// The texts the store spilled last, by record number (numbers 64 apart share a place).
// Reading a text takes it from here while its record still holds the block it was
// written with: only the store writes the records of its texts, and a new write, a
// deletion or the closing of the records file takes that block away.
struct SpilledText {
    uint16_t number = 0;
    MemHandle block = nullptr;
    std::string text;
};
std::array<SpilledText, 64> spilled_texts;

RecordId rec(uint16_t number) { return rm_id(SLOT, number); }

SpilledText& spilled_place(uint16_t number) { return spilled_texts[number % spilled_texts.size()]; }

// The text of a record the store spilled, none when the record may hold another by now
// (the text is then forgotten, so that unlocking it knows the record was locked).
const SpilledText* spilled_text(uint16_t number) {
    SpilledText& t = spilled_place(number);
    if (number == 0 || t.number != number) return nullptr;
    if (rm_loaded_block(rec(number)) == t.block) return &t;
    t = SpilledText{};
    return nullptr;
}

// Whether a text of the record is at hand: its lock, if any, took the text from here.
bool spilled_text_at_hand(uint16_t number) { return number != 0 && spilled_place(number).number == number; }

void forget_spilled_text(uint16_t number) {
    SpilledText& t = spilled_place(number);
    if (t.number == number) t = SpilledText{};
}

// The record store's own operations on the user records slot.
uint16_t plain_new_record() { return rm_new_record(rec(2)); }
uint16_t plain_new_written_record(MemHandle block, int32_t size, int32_t* write_error) {
    return rm_new_written_record(rec(2), block, size, write_error);
}
int32_t plain_write(uint16_t number, MemHandle block, int32_t size) {
    return rm_write_record(rec(number), block, size);
}
void plain_release(uint16_t number) { rm_release_record(rec(number), 0); }
uint32_t plain_get_item(uint16_t number, uint16_t tag, void* buffer, uint32_t size) {
    return fg_get_block(rec(number), tag, buffer, size);
}
int32_t plain_put_item(uint16_t number, uint16_t tag, const void* data, uint32_t size) {
    return fg_put_block(rec(number), tag, data, size);
}
uint16_t plain_walk_items(uint16_t number, MgEnumProc callback, void* data) {
    return fg_enum_blocks(rec(number), callback, data);
}

const ExvarRecordOps PLAIN_OPS = {plain_new_record, plain_new_written_record, plain_write,     plain_release,
                                  plain_get_item,   plain_put_item,           plain_walk_items};
const ExvarRecordOps* ops = &PLAIN_OPS;
ExvarChangeHook change_hook = nullptr;

// A variable changed: the hook decides what follows; without one only its bit is set.
void report_variable(uint16_t id) {
    if (change_hook) change_hook(EXVAR_EVENT_VARIABLE, id);
    else exvar_mark_changed(id);
}

int32_t failure_or(int32_t code) {
    int32_t e = rm_last_error();
    return e != 0 ? e : code;
}

uint16_t take_record_number(int32_t* error) {
    uint16_t n = ops->new_record();
    *error = n == 0 ? failure_or(VAR_NO_RECORD_NUMBER) : 0;
    return n;
}

// Writes bytes as record n; the record manager takes the block over.
int32_t write_bytes(uint16_t number, const void* bytes, uint32_t size) {
    MemHandle block = mem_alloc_copy(bytes, size);
    if (block == nullptr) return RM_NO_MEMORY;
    int32_t rc = ops->write(number, block, static_cast<int32_t>(size));
    if (rc != 0) {
        mem_free(block);
        return rc;
    }
    ops->release(number);
    return 0;
}

void delete_record(uint16_t number) {
    if (number == 0) return;
    forget_spilled_text(number);
    ops->write(number, nullptr, 0);
}

// An empty group record that keeps its number when its last item goes.
int32_t new_group(uint16_t* out) {
    int32_t error;
    *out = take_record_number(&error);
    if (*out == 0) return error;
    const uint8_t end[2] = {0, 0};
    return write_bytes(*out, end, sizeof end);
}

int32_t group_delete(uint16_t number, uint16_t tag) {
    if (number == 0 || rm_record_size(rec(number)) == 0) return 0;
    MemHandle group = rm_load_record(rec(number));
    if (group == nullptr) return rm_last_error();
    auto* p = static_cast<uint8_t*>(win::GlobalLock(group));
    bool present = mg_find(p, tag) != nullptr;
    win::GlobalUnlock(group);
    int32_t rc = 0;
    if (present) {
        mg_delete(group, tag);
        p = static_cast<uint8_t*>(win::GlobalLock(group));
        uint32_t size = mg_size(p);
        win::GlobalUnlock(group);
        rc = ops->write(number, group, static_cast<int32_t>(size < 2 ? 2 : size));
    }
    rm_release_record(rec(number), 0);
    return rc;
}

bool group_value(uint16_t number, uint16_t tag, Value* out) {
    ev_init_value(out);
    if (number == 0) return false;
    uint8_t stored[VALUE_STORED_SIZE];
    if (ops->get_item(number, tag, stored, sizeof stored) != sizeof stored) return false;
    ev_load_value(out, stored);
    return true;
}

void free_group_value(uint16_t number, uint16_t tag) {
    Value old;
    if (group_value(number, tag, &old)) exvar_free_spilled(&old);
}

int32_t put_group_value(uint16_t number, uint16_t tag, const Value* value) {
    uint8_t stored[VALUE_STORED_SIZE];
    ev_store_value(value, stored);
    return ops->put_item(number, tag, stored, sizeof stored);
}

int32_t user_count() { return static_cast<int32_t>(store.values.size()); }

bool is_empty_inline(const uint8_t* stored) {
    return get_le16(stored) == static_cast<uint16_t>(VT_STRING) && get_le16(stored + 8) == SK_INLINE && stored[14] == 0;
}

// What a stored user value reads as: an empty inline text reads as 0.
void read_stored(const uint8_t* stored, Value* out) {
    if (is_empty_inline(stored)) ev_make_int_value(0, out);
    else ev_load_value(out, stored);
}

bool is_number(const Value& v) { return v.type == VT_INTEGER || v.type == VT_REAL; }
// What a user variable's slot may hold: a number, or a text held in the value itself (a
// stored one reads so whenever it is not empty, an empty one reads as 0).
bool fits_slot(const Value& v) { return is_number(v) || (v.type == VT_STRING && v.kind == SK_INLINE); }

uint8_t* image_of(size_t index) { return &store.image[index * VALUE_STORED_SIZE]; }

// Frees the block of the text user variable `index` holds in memory, if it holds one.
void drop_text(size_t index) {
    MemHandle& block = store.texts[index];
    if (block == nullptr) return;
    win::GlobalUnlock(block);
    mem_free(block);
    block = nullptr;
}

void drop_texts() {
    for (size_t i = 0; i < store.texts.size(); ++i) drop_text(i);
}

// The values as they read, from the stored form the image holds.
void read_image() {
    size_t count = store.image.size() / VALUE_STORED_SIZE;
    drop_texts();
    store.values.resize(count);
    store.stale.assign(count, 0);
    store.texts.assign(count, nullptr);
    for (size_t i = 0; i < count; ++i) read_stored(image_of(i), &store.values[i]);
}

int32_t spill_into(const Value* in, Value* out, MemHandle* take = nullptr);

// Brings the stored form up to date with the numbers and texts set since it was last
// written: a text held in memory goes into a record of its own now. 0 or the first
// failure; a text that cannot be spilled is stored as the empty text and stays in memory
// for the next save.
int32_t write_image() {
    int32_t error = 0;
    for (size_t i = 0; i < store.stale.size(); ++i) {
        if (!store.stale[i]) continue;
        Value& value = store.values[i];
        if (store.texts[i] != nullptr) {
            Value stored;
            const int32_t rc = spill_into(&value, &stored);
            ev_store_value(&stored, image_of(i));
            if (rc != 0) {
                if (error == 0) error = rc;
                continue;
            }
            drop_text(i);
            read_stored(image_of(i), &value);
        } else {
            ev_store_value(&value, image_of(i));
        }
        store.stale[i] = 0;
    }
    return error;
}

// The value of a user variable in its stored form, as loading it gives it.
void load_user(size_t index, Value* out) {
    if (store.stale[index]) *out = store.values[index];
    else ev_load_value(out, image_of(index));
}

// Makes room for user variable id in the values and their bitmap; new ones are empty
// texts, which read as 0. The values may move, and the slots answered with them.
void grow_values(uint16_t id) {
    if (store.values.size() >= id) return;
    slots_moved();
    store.image.resize(static_cast<size_t>(id) * VALUE_STORED_SIZE, 0);
    Value zero;
    ev_make_int_value(0, &zero);
    store.values.resize(id, zero);
    store.stale.resize(id, 0);
    store.texts.resize(id, nullptr);
}

// Stores the spilled value of user variable `index` in place of the one it held, whose
// record goes: a number in memory only, anything else in its stored form at once. The
// variable's own slot goes bad when it stops reading as a number; the slots of the
// others stay where they are, and a text had no slot.
void put_user(size_t index, const Value* stored) {
    Value& value = store.values[index];
    uint8_t& stale = store.stale[index];
    // A spilled text reads as its stored form: the value in memory names its record.
    Value old = value;
    exvar_free_spilled(&old);
    drop_text(index);
    if (stored->type == VT_INTEGER) {
        ev_make_int_value(stored->u.integer, &value);
        stale = 1;
    } else if (stored->type == VT_REAL) {
        ev_make_real_value(stored->u.real, &value);
        stale = 1;
    } else {
        uint8_t form[VALUE_STORED_SIZE];
        ev_store_value(stored, form);
        uint8_t* image = image_of(index);
        // The value reads as its stored form does: a form that is there already (the same
        // text set again) has been read.
        if (stale || std::memcmp(form, image, sizeof form) != 0) {
            std::memcpy(image, form, sizeof form);
            read_stored(image, &value);
        }
        stale = 0;
        if (fits_slot(old) && !fits_slot(value)) slots_moved();
    }
}

// Holds a long text (9 bytes or more with its zero) in user variable `index` in place of
// the value it held, whose record or block goes: the store keeps `block`, locked at `text`.
void hold_locked_text(size_t index, MemHandle block, const char* text, size_t length) {
    Value& value = store.values[index];
    Value old = value;
    exvar_free_spilled(&old);
    drop_text(index);
    const bool had_slot = fits_slot(value);
    ev_init_value(&value);
    value.kind = SK_CONSTANT;
    value.u.constant = text;
    value.length = static_cast<int32_t>(length);
    store.texts[index] = block;
    store.stale[index] = 1;
    if (had_slot) slots_moved();
}

// The same with a copy of the input's text. 0, or 8 when there is no memory for the copy
// (nothing is changed then).
int32_t hold_user_text(size_t index, const Value* in, size_t length) {
    MemHandle block = mem_alloc_copy(exvar_lock_text(in), static_cast<uint32_t>(length));
    exvar_unlock_text(in);
    if (block == nullptr) return RM_NO_MEMORY;
    const auto* text = static_cast<const char*>(win::GlobalLock(block));
    if (text == nullptr) {
        mem_free(block);
        return RM_NO_MEMORY;
    }
    hold_locked_text(index, block, text, length);
    return 0;
}

// Holds the text of the input's own block (`take`, storage kind 1) in user variable `id`
// where it is long, the block taken as it is: it is locked once, and its text measured
// there as the reader in place measures it (EvTextReader). *take is then cleared; false,
// with nothing done, where the text is short, past the block limit or cannot be read.
bool hold_taken_text(uint16_t id, const Value* in, MemHandle* take) {
    const auto* text = static_cast<const char*>(win::GlobalLock(*take));
    if (text == nullptr) return false;
    const size_t length = ev_block_text_length(text, mem_size(*take), in->length) + 1;
    if (length <= 8 || length > MEM_BLOCK_LIMIT) {
        win::GlobalUnlock(*take);
        return false;
    }
    grow_values(id);
    hold_locked_text(id - 1u, *take, text, length);
    *take = nullptr;
    return true;
}

// The bytes with the zero of a text that the store would spill into a record of its own;
// 0 for a value that is not such a text.
size_t spilled_length(const Value* in) {
    if (in->type != VT_STRING || in->kind == SK_INLINE) return 0;
    if (in->kind == SK_WORLD && in->u.record.slot == piece_slot && piece_slot != 0) return 0;
    // A block's or a constant's text is measured by its value's checked length.
    size_t length;
    if (in->kind == SK_HANDLE || in->kind == SK_CONSTANT) {
        length = EvTextReader(in).view().size() + 1;
    } else {
        length = std::strlen(exvar_lock_text(in)) + 1;
        exvar_unlock_text(in);
    }
    return length > 8 && length <= MEM_BLOCK_LIMIT ? length : 0;
}

// The stored form of a value. Short texts become inline; texts of the piece's world stay
// in its record; other texts go into a record of their own. The input is left as it is
// (the caller still owns its block), except that with `take` (the input's own block,
// storage kind 1) a long text's record keeps that block instead of a copy: *take is then
// cleared, also when the record could not be made and the block was freed.
int32_t spill_into(const Value* in, Value* out, MemHandle* take) {
    *out = *in;
    if (in->type != VT_STRING || in->kind == SK_INLINE) return 0;
    if (in->kind == SK_WORLD && in->u.record.slot == piece_slot && piece_slot != 0) return 0;
    const char* text = exvar_lock_text(in);
    size_t length = std::strlen(text) + 1;
    int32_t error = 0;
    bool taken = false;
    MemHandle unkept = nullptr;  // freed once the input is unlocked: it may be its block
    if (length <= 8) {
        ev_init_value(out);
        std::memcpy(out->u.text, text, length);
        out->length = static_cast<int32_t>(length);
    } else if (length > MEM_BLOCK_LIMIT) {
        error = RM_NO_MEMORY;
    } else {
        MemHandle block = take ? *take : mem_alloc_copy(text, static_cast<uint32_t>(length));
        taken = take != nullptr;
        uint16_t number = 0;
        if (block == nullptr) {
            // As when the copy fails once the number is taken: the number goes again.
            number = take_record_number(&error);
            if (number != 0) {
                delete_record(number);
                error = RM_NO_MEMORY;
            }
        } else {
            int32_t write_error = 0;
            number = ops->new_written_record(block, static_cast<int32_t>(length), &write_error);
            if (number == 0) {
                unkept = block;
                error = write_error != 0 ? write_error : failure_or(VAR_NO_RECORD_NUMBER);
            } else {
                SpilledText& kept = spilled_place(number);
                kept.number = number;
                kept.block = block;
                kept.text.assign(text, length - 1);
                ev_init_value(out);
                out->kind = SK_RECORDS;
                out->length = static_cast<int32_t>(length);
                out->u.record.number = number;
            }
        }
    }
    exvar_unlock_text(in);
    if (unkept) mem_free(unkept);
    if (taken) *take = nullptr;
    if (error != 0) ev_init_value(out);
    return error;
}

Mapping* cached_mapping(int world, uint16_t id) {
    for (Mapping& m : store.mapping)
        if (m.world == world && m.library_id == id) return &m;
    return nullptr;
}

HeldNumber* held_number(uint16_t id) {
    for (HeldNumber& h : store.held)
        if (h.id == id) return &h;
    return nullptr;
}

void forget_held(uint16_t id) {
    for (size_t i = 0; i < store.held.size(); ++i)
        if (store.held[i].id == id) {
            store.held.erase(store.held.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
}

// Writes the held numbers that are ahead of the record into it; 0 or the first failure.
int32_t write_held() {
    int32_t error = 0;
    for (HeldNumber& h : store.held) {
        if (!h.pending) continue;
        h.pending = false;
        const int32_t rc = ops->put_item(store.runtime_record, h.id, h.stored, sizeof h.stored);
        if (error == 0) error = rc;
    }
    return error;
}

int32_t set_runtime(uint16_t id, const Value* value, MemHandle* take) {
    if (!store.active) return 0;
    Value stored;
    int32_t error = spill_into(value, &stored, take);
    if (error != 0) return error;
    free_group_value(store.runtime_record, id);
    error = put_group_value(store.runtime_record, id, &stored);
    if (error != 0) exvar_free_spilled(&stored);
    return error;
}

// Reads the array's record, the first time the array is used, and holds it when it is a
// plain group: answers whether it is held.
bool read_array() {
    HeldArray& a = store.array;
    if (!store.active || store.array_record == 0) return false;
    a.state = ArrayState::IN_RECORD;
    const RecordId id = rec(store.array_record);
    std::vector<uint8_t> bytes;
    if (const int32_t size = rm_record_size(id); size > 0) {
        MemHandle block = rm_load_record(id);
        // The record's own path reads it again and reports what failed.
        if (block == nullptr) {
            rm_clear_last_error();
            return false;
        }
        const auto* p = static_cast<const uint8_t*>(win::GlobalLock(block));
        if (p != nullptr) bytes.assign(p, p + std::min<uint32_t>(static_cast<uint32_t>(size), mem_size(block)));
        win::GlobalUnlock(block);
        rm_release_record(id, 0);
        if (p == nullptr) return false;
    } else {
        bytes.assign(2, 0);  // an absent record reads and takes its first item as an empty group
    }
    std::vector<int32_t> item(VAR_ARRAY_LAST + 1, -1);
    size_t at = 0;
    for (; at + 2 <= bytes.size(); at += ARRAY_ITEM_SIZE) {
        const uint16_t tag = get_le16(&bytes[at]);  // the end tag may be all that is left
        if (tag == 0) break;
        if (at + ARRAY_ITEM_SIZE > bytes.size() || MG_ITEM_HEAD_LAYOUT.read(&bytes[at]).length != VALUE_STORED_SIZE ||
            tag > VAR_ARRAY_LAST + 1 || item[tag - 1u] >= 0)
            return false;
        item[tag - 1u] = static_cast<int32_t>(at);
    }
    if (at + 2 != bytes.size() || get_le16(&bytes[at]) != 0) return false;
    a.bytes = std::move(bytes);
    a.item = std::move(item);
    a.pending = false;
    a.state = ArrayState::HELD;
    return true;
}

// Whether the array is held, once its record has been read; every ArraySet and ArrayGet asks.
inline bool hold_array() {
    const ArrayState state = store.array.state;
    return state == ArrayState::NOT_LOOKED_AT ? read_array() : state == ArrayState::HELD;
}

// Writes the held array into its record when the record is behind it; 0 or the failure.
int32_t write_array() {
    HeldArray& a = store.array;
    if (a.state != ArrayState::HELD || !a.pending) return 0;
    const int32_t error = write_bytes(store.array_record, a.bytes.data(), static_cast<uint32_t>(a.bytes.size()));
    a.pending = error != 0;
    return error;
}

// The value of an element of the held array; false when it has none.
bool held_element(int32_t index, Value* out) {
    ev_init_value(out);
    const int32_t at = store.array.item[static_cast<size_t>(index)];
    if (at < 0) return false;
    ev_load_value(out, &store.array.bytes[static_cast<size_t>(at) + 4]);
    return true;
}

// The value of an element of the held array when it is a spilled text, the one kind an
// element's replacement has to free; false otherwise.
bool held_spilled_element(int32_t index, Value* out) {
    const int32_t at = store.array.item[static_cast<size_t>(index)];
    if (at < 0) return false;
    const uint8_t* stored = &store.array.bytes[static_cast<size_t>(at) + 4];
    if (get_le16(stored) != static_cast<uint16_t>(VT_STRING) || get_le16(stored + 8) != SK_RECORDS) return false;
    ev_load_value(out, stored);
    return true;
}

// Sets an element of the held array and writes the array's record at once, as putting
// the element's item through the group layer does: file space for the group and one more
// item is reserved, then the whole group is written at its size. The bytes go into the
// record's own block, which grows by half again when the group outgrows it, and only the
// element's item and the two bytes after it (the end tag, when the item is new) are
// copied there: making the elements one after another copies each item once, where
// setting each through the group layer walked and copied the whole group. A record that
// is not where the held bytes say it is gets a block of its own copied from them.
// 0 or a code.
int32_t write_held_element(int32_t index, const Value* value) {
    HeldArray& a = store.array;
    const RecordId id = rec(store.array_record);
    const uint32_t old_size = static_cast<uint32_t>(a.bytes.size());
    MemHandle block =
        rm_record_size(id) == static_cast<int32_t>(old_size) ? rm_load_record(id) : nullptr;
    if (!rm_reserve_space(id, static_cast<int32_t>(old_size + ARRAY_ITEM_SIZE))) {
        // The group layer tries again and reports what fails through the record
        // operations; the array is read again when next used.
        if (block != nullptr) rm_release_record(id, 0);
        a = HeldArray{};
        return put_group_value(store.array_record, static_cast<uint16_t>(index + 1), value);
    }
    int32_t at = a.item[static_cast<size_t>(index)];
    if (at < 0) {
        at = static_cast<int32_t>(old_size - 2);
        a.bytes.resize(old_size + ARRAY_ITEM_SIZE, 0);
        MG_ITEM_HEAD_LAYOUT.encode({static_cast<uint16_t>(index + 1), VALUE_STORED_SIZE}, &a.bytes[static_cast<size_t>(at)]);
        a.item[static_cast<size_t>(index)] = at;
    }
    ev_store_value(value, &a.bytes[static_cast<size_t>(at) + MG_ITEM_HEAD_SIZE]);
    const uint32_t size = static_cast<uint32_t>(a.bytes.size());
    uint8_t* p = nullptr;
    if (block != nullptr) {
        const uint32_t room = std::max(size, old_size + old_size / 2);
        if (mem_size(block) < size &&
            win::GlobalReAlloc(block, room, win::GMEM_ZEROINIT) == nullptr) {
            rm_release_record(id, 0);
            block = nullptr;
        } else if ((p = static_cast<uint8_t*>(win::GlobalLock(block))) == nullptr ||
                   get_le16(p + old_size - 2) != 0) {
            if (p != nullptr) win::GlobalUnlock(block);
            rm_release_record(id, 0);
            block = nullptr;
        }
    }
    if (block == nullptr) return write_bytes(store.array_record, a.bytes.data(), size);
    const size_t copied = std::min<size_t>(size - static_cast<uint32_t>(at), ARRAY_ITEM_SIZE + 2);
    std::memcpy(p + at, &a.bytes[static_cast<size_t>(at)], copied);
    win::GlobalUnlock(block);
    const int32_t error = ops->write(store.array_record, block, static_cast<int32_t>(size));
    rm_release_record(id, 0);
    return error;
}

// Sets an element of the held array (the value in its stored form); 0 or a code.
int32_t put_held_element(int32_t index, const Value* value) {
    HeldArray& a = store.array;
    const int32_t at = a.item[static_cast<size_t>(index)];
    const RecordId id = rec(store.array_record);
    if (at >= 0 && (a.pending || rm_write_keeps_place(id, static_cast<int32_t>(a.bytes.size())))) {
        ev_store_value(value, &a.bytes[static_cast<size_t>(at) + MG_ITEM_HEAD_SIZE]);
        a.pending = true;
        return 0;
    }
    int32_t error = write_array();
    if (error == 0) error = write_held_element(index, value);
    if (error != 0) {
        // The record may or may not have taken the item: it is read again when next used.
        a = HeldArray{};
        return error;
    }
    return 0;
}

// Spilled records of the values of a group record.
int free_walk(uint16_t, uint8_t* data, uint16_t length, void*, MgEnumContext*) {
    if (length >= VALUE_STORED_SIZE) {
        Value v;
        ev_load_value(&v, data);
        exvar_free_spilled(&v);
    }
    return 1;
}

// Texts of the piece's world take its present slot.
int renew_walk(uint16_t, uint8_t* data, uint16_t length, void*, MgEnumContext* context) {
    if (length >= VALUE_STORED_SIZE && get_le16(data) == static_cast<uint16_t>(VT_STRING) && get_le16(data + 8) == SK_WORLD) {
        put_le16(data + 16, static_cast<uint16_t>(piece_slot));
        context->changed = 1;
    }
    return 1;
}

void free_spilled_user_values() {
    for (int32_t i = 0; i < user_count(); ++i) {
        Value v;
        load_user(static_cast<size_t>(i), &v);
        exvar_free_spilled(&v);
    }
    drop_texts();
}

void release_memory() {
    slots_moved();
    spilled_texts.fill(SpilledText{});
    drop_texts();
    store.texts.clear();
    store.texts.shrink_to_fit();
    store.image.clear();
    store.image.shrink_to_fit();
    store.values.clear();
    store.values.shrink_to_fit();
    store.stale.clear();
    store.stale.shrink_to_fit();
    store.mapping.clear();
    exvar_clear_changed();
    store.held.clear();
    store.array = HeldArray{};
    store.icon_values.clear();
}

void put_block(uint8_t* block) {
    VAR_SAVED_BLOCK_LAYOUT.encode(store, block);
}

// The initial values of the piece, as its record holds them.
int32_t load_initial_values() {
    drop_texts();
    store.image.clear();
    store.values.clear();
    store.stale.clear();
    store.texts.clear();
    if (piece_slot == 0 || initial_values_record == 0) return 0;
    RecordId id = rm_id(piece_slot, initial_values_record);
    int32_t size = rm_record_size(id);
    if (size <= 0) return 0;
    MemHandle block = rm_load_record(id);
    if (block == nullptr) return failure_or(RM_NO_MEMORY);
    const auto* p = static_cast<const uint8_t*>(win::GlobalLock(block));
    uint32_t usable = static_cast<uint32_t>(size) < mem_size(block) ? static_cast<uint32_t>(size) : mem_size(block);
    usable -= usable % VALUE_STORED_SIZE;
    if (usable > static_cast<uint32_t>(LAST_USER_ID) * VALUE_STORED_SIZE) usable = LAST_USER_ID * VALUE_STORED_SIZE;
    if (p != nullptr) store.image.assign(p, p + usable);
    win::GlobalUnlock(block);
    rm_release_record(id, 0);
    // Texts of the piece's world are named by its slot of this run.
    for (uint32_t at = 0; at + VALUE_STORED_SIZE <= store.image.size(); at += VALUE_STORED_SIZE) {
        uint8_t* v = &store.image[at];
        if (get_le16(v) == static_cast<uint16_t>(VT_STRING) && get_le16(v + 8) == SK_WORLD)
            put_le16(v + 16, static_cast<uint16_t>(piece_slot));
    }
    read_image();
    return 0;
}

int32_t create_store(uint8_t* block) {
    release_memory();
    int32_t error = load_initial_values();
    if (error != 0) return error;
    store.values_record = take_record_number(&error);
    if (store.values_record == 0) return error;
    error = write_bytes(store.values_record, store.image.data(), static_cast<uint32_t>(store.image.size()));
    if (error != 0) return error;
    store.next_runtime = VAR_FIRST_RUNTIME;
    if ((error = new_group(&store.names_record)) != 0) return error;
    if ((error = new_group(&store.runtime_record)) != 0) return error;
    if ((error = new_group(&store.entries_record)) != 0) return error;
    if ((error = new_group(&store.array_record)) != 0) return error;
    store.active = true;
    if (block != nullptr) put_block(block);
    return 0;
}

void delete_store_records() {
    write_array();
    free_spilled_user_values();
    if (store.runtime_record) ops->walk_items(store.runtime_record, free_walk, nullptr);
    if (store.array_record) ops->walk_items(store.array_record, free_walk, nullptr);
    delete_record(store.values_record);
    delete_record(store.runtime_record);
    delete_record(store.names_record);
    delete_record(store.entries_record);
    delete_record(store.array_record);
    store.held.clear();
    store.array = HeldArray{};
    store.values_record = store.runtime_record = store.names_record = store.entries_record = store.array_record = 0;
}

} // namespace

void exvar_set_record_ops(const ExvarRecordOps* table) { ops = table ? table : &PLAIN_OPS; }

void exvar_set_change_hook(ExvarChangeHook hook) { change_hook = hook; }

void exvar_set_piece(int world_slot, uint16_t initial_values) {
    slots_moved();
    piece_slot = world_slot;
    initial_values_record = initial_values;
}

int32_t exvar_begin(uint8_t* block) {
    int32_t error = create_store(block);
    if (error != 0) {
        delete_store_records();
        release_memory();
        store.active = false;
    }
    return error;
}

int32_t exvar_restore(const uint8_t* block, int32_t size) {
    if (size != VAR_SAVED_BLOCK_SIZE || block == nullptr) return VAR_BAD_BLOCK;
    release_memory();
    VAR_SAVED_BLOCK_LAYOUT.decode(block, store);
    if (store.next_runtime < VAR_FIRST_RUNTIME || store.next_runtime > LAST_RUNTIME_ID + 1)
        store.next_runtime = VAR_FIRST_RUNTIME;
    int32_t size_values = rm_record_size(rec(store.values_record));
    if (size_values > 0) {
        MemHandle values = rm_load_record(rec(store.values_record));
        if (values == nullptr) return RM_NO_MEMORY;
        const auto* p = static_cast<const uint8_t*>(win::GlobalLock(values));
        uint32_t usable = static_cast<uint32_t>(size_values) < mem_size(values) ? static_cast<uint32_t>(size_values) : mem_size(values);
        usable -= usable % VALUE_STORED_SIZE;
        if (usable > static_cast<uint32_t>(LAST_USER_ID) * VALUE_STORED_SIZE) usable = LAST_USER_ID * VALUE_STORED_SIZE;
        if (p != nullptr) store.image.assign(p, p + usable);
        win::GlobalUnlock(values);
        rm_release_record(rec(store.values_record), 0);
    }
    for (size_t at = 0; at + VALUE_STORED_SIZE <= store.image.size(); at += VALUE_STORED_SIZE) {
        uint8_t* v = &store.image[at];
        if (get_le16(v) == static_cast<uint16_t>(VT_STRING) && get_le16(v + 8) == SK_WORLD)
            put_le16(v + 16, static_cast<uint16_t>(piece_slot));
    }
    read_image();
    if (store.runtime_record) ops->walk_items(store.runtime_record, renew_walk, nullptr);
    store.active = true;
    return 0;
}

int32_t exvar_save(uint8_t* block) {
    if (!store.active) return 0;
    int32_t held_error = write_held();
    if (const int32_t array_error = write_array(); held_error == 0) held_error = array_error;
    if (const int32_t texts_error = write_image(); held_error == 0) held_error = texts_error;
    int32_t error = write_bytes(store.values_record, store.image.data(), static_cast<uint32_t>(store.image.size()));
    if (block != nullptr) put_block(block);
    return held_error != 0 ? held_error : error;
}

void exvar_end() {
    if (store.active) {
        write_held();
        write_array();
    }
    if (store.values_record) rm_release_record(rec(store.values_record), 1);
    release_memory();
    store.active = false;
}

void exvar_discard() {
    delete_store_records();
    release_memory();
    store.active = false;
}

int exvar_active() { return store.active; }

uint16_t exvar_map_id(uint32_t evaluating_icon, uint32_t, uint16_t id) {
    int world = static_cast<int>(evaluating_icon >> 16);
    if (var_get_id_kind(id) != VAR_KIND_USER || world == 0 || world == piece_slot || !store.active) return id;
    if (Mapping* m = cached_mapping(world, id)) return m->piece_id;
    char name[VAR_NAME_LIMIT + 1];
    if (var_get_name(world, id, name, sizeof name) <= 0) return 0;
    uint16_t piece_id = var_find_user_by_name(piece_slot, name);
    if (piece_id == 0) piece_id = exvar_find_name(name);
    if (piece_id == 0) {
        piece_id = exvar_add_name(name);
        if (piece_id == 0) return 0;
        Value initial;
        var_get_record(world, id, &initial);
        set_runtime(piece_id, &initial, nullptr);
    }
    store.mapping.push_back(Mapping{world, id, piece_id});
    return piece_id;
}

void exvar_forget_library_vars(int world_slot) {
    slots_moved();
    std::vector<Mapping> kept;
    for (const Mapping& m : store.mapping)
        if (m.world != world_slot) kept.push_back(m);
    store.mapping.swap(kept);
}

namespace {

// The piece's id of a variable: the piece's own variables, which need no mapping, are
// answered at once.
inline uint16_t piece_id_of(uint32_t evaluating_icon, uint32_t icon, uint16_t id) {
    const int world = static_cast<int>(evaluating_icon >> 16);
    return world == 0 || world == piece_slot ? id : exvar_map_id(evaluating_icon, icon, id);
}

} // namespace

int exvar_get(uint32_t evaluating_icon, uint32_t icon, uint16_t id, Value* out) {
    ev_init_value(out);
    id = piece_id_of(evaluating_icon, icon, id);
    switch (var_get_id_kind(id)) {
    case VAR_KIND_USER:
        if (id <= store.values.size()) *out = store.values[id - 1u];
        return 1;
    case VAR_KIND_SYSTEM: return sv_get_value(evaluating_icon, id, icon, out) == 0;
    case VAR_KIND_RUNTIME: group_value(store.runtime_record, id, out); return 1;
    default: return 0;
    }
}

namespace {

// The read-only slot of a system variable that gives the icon it names, for a named icon
// of the piece.
int icon_value_slot(uint32_t evaluating_icon, uint32_t icon, uint16_t id, ExprVariableSlot* out) {
    if (!store.active || icon == 0 || nd_world_of(icon) != piece_slot || !sv_gives_named_icon(id)) return 0;
    auto at = std::find_if(store.icon_values.begin(), store.icon_values.end(),
                           [&](const IconValue& v) { return v.icon == icon && v.id == id; });
    IconValue& entry = at != store.icon_values.end() ? *at : store.icon_values.emplace_back(IconValue{icon, id, {}});
    sv_get_value(evaluating_icon, id, icon, &entry.value);
    *out = ExprVariableSlot{&entry.value, nullptr, id};
    return 1;
}

} // namespace

int exvar_variable_slot(uint32_t evaluating_icon, uint32_t icon, uint16_t id, ExprVariableSlot* out) {
    if (var_get_id_kind(id) == VAR_KIND_SYSTEM) return icon_value_slot(evaluating_icon, icon, id, out);
    id = piece_id_of(evaluating_icon, icon, id);
    // The values hold user variables only (ids 1 to 8192).
    if (!store.active || id == 0 || id > store.values.size()) return 0;
    Value* v = &store.values[id - 1u];
    // Any other text (a long one the store holds in memory or in a record, or one of the
    // piece) is only read there, as exvar_get gives it: it is written through the store.
    if (!fits_slot(*v)) {
        if (v->type != VT_STRING) return 0;
        *out = ExprVariableSlot{v, nullptr, id};
        return 1;
    }
    *out = ExprVariableSlot{v, &store.stale[id - 1u], id};
    return 1;
}

void exvar_slot_set(uint16_t id) { report_variable(id); }

const uint32_t* exvar_slot_generation() { return &slot_generation; }

namespace {

// exvar_set; with `take`, as spill_into takes the value's block.
int32_t set_value(uint32_t evaluating_icon, uint32_t icon, uint16_t id, const Value* value, MemHandle* take) {
    id = piece_id_of(evaluating_icon, icon, id);
    int32_t error = 0;
    switch (var_get_id_kind(id)) {
    case VAR_KIND_USER: {
        if (!store.active) return 0;
        if (take != nullptr) {
            if (hold_taken_text(id, value, take)) break;
        } else if (const size_t length = spilled_length(value); length != 0) {
            grow_values(id);
            error = hold_user_text(id - 1u, value, length);
            break;
        }
        Value stored;
        error = spill_into(value, &stored, take);
        if (error != 0) break;
        grow_values(id);
        put_user(id - 1u, &stored);
        break;
    }
    case VAR_KIND_SYSTEM: sv_set_value(evaluating_icon, id, icon, value); break;
    case VAR_KIND_RUNTIME: error = set_runtime(id, value, take); break;
    default: return 0;
    }
    report_variable(id);
    return error;
}

} // namespace

int32_t exvar_set(uint32_t evaluating_icon, uint32_t icon, uint16_t id, const Value* value) {
    return set_value(evaluating_icon, icon, id, value, nullptr);
}

int32_t exvar_set_taking(uint32_t evaluating_icon, uint32_t icon, uint16_t id, Value* value) {
    MemHandle* block = value->type == VT_STRING && value->kind == SK_HANDLE ? &value->u.block : nullptr;
    const int32_t error = set_value(evaluating_icon, icon, id, value, block);
    ev_free_value(value);
    ev_init_value(value);
    return error;
}

int32_t exvar_set_string(uint32_t evaluating_icon, uint32_t icon, uint16_t id, const char* text) {
    Value v;
    if (!ev_make_text_value(&v, text)) return RM_NO_MEMORY;
    int32_t error = exvar_set(evaluating_icon, icon, id, &v);
    ev_free_value(&v);
    return error;
}

int32_t exvar_set_handle(uint32_t evaluating_icon, uint32_t icon, uint16_t id, MemHandle block) {
    Value v;
    ev_make_handle_value(&v, block);
    return exvar_set_taking(evaluating_icon, icon, id, &v);
}

int32_t exvar_set_number(uint32_t evaluating_icon, uint32_t icon, uint16_t id, int32_t n) {
    Value v;
    ev_make_int_value(n, &v);
    return exvar_set(evaluating_icon, icon, id, &v);
}

int exvar_load_value(uint16_t id, Value* out) {
    if (const HeldNumber* h = held_number(id)) {
        ev_load_value(out, h->stored);
        return 1;
    }
    return group_value(store.runtime_record, id, out);
}

int32_t exvar_store_value(uint16_t id, const Value* value) {
    if (!store.active) return 0;
    const bool number = var_get_id_kind(id) == VAR_KIND_SYSTEM && (value->type == VT_INTEGER || value->type == VT_REAL);
    if (HeldNumber* h = held_number(id)) {
        if (number) {
            ev_store_value(value, h->stored);
            h->pending = true;
            return 0;
        }
        forget_held(id);
    }
    const int32_t error = set_runtime(id, value, nullptr);
    if (error == 0 && number) {
        HeldNumber fresh{id, false, {}};
        ev_store_value(value, fresh.stored);
        store.held.push_back(fresh);
    }
    return error;
}

int32_t exvar_delete_value(uint16_t id) {
    if (!store.active) return 0;
    forget_held(id);
    free_group_value(store.runtime_record, id);
    int32_t error = group_delete(store.runtime_record, id);
    if (error == 0) error = group_delete(store.names_record, id);
    return error;
}

uint16_t exvar_add_name(const char* name) {
    if (!store.active || name[0] == 0 || std::strlen(name) > VAR_NAME_LIMIT) return 0;
    if (store.next_runtime < VAR_FIRST_RUNTIME || store.next_runtime > LAST_RUNTIME_ID) return 0;
    uint16_t id = store.next_runtime;
    if (ops->put_item(store.names_record, id, name, static_cast<uint32_t>(std::strlen(name) + 1)) != 0) return 0;
    ++store.next_runtime;
    return id;
}

uint16_t exvar_find_name(const char* name) {
    if (!store.active || name[0] == 0) return 0;
    VarNameSearch search{name, 0};
    ops->walk_items(store.names_record, var_name_search_walk, &search);
    return search.found;
}

int exvar_runtime_name(uint16_t id, char* buffer, int size) {
    if (size <= 0) return 0;
    buffer[0] = 0;
    if (!store.active || var_get_id_kind(id) != VAR_KIND_RUNTIME) return 0;
    return fg_get_str(rec(store.names_record), id, buffer, static_cast<uint32_t>(size));
}

namespace {

// The text of a value of kind 2 or 3, locked, and its length without the zero.
const char* lock_record_text(const Value* value, size_t* length) {
    *length = 0;
    if (value->kind == SK_RECORDS)
        if (const SpilledText* t = spilled_text(value->u.record.number)) {
            *length = t->text.size();
            return t->text.c_str();
        }
    int slot = value->kind == SK_RECORDS ? SLOT : value->u.record.slot;
    RecordId id = rm_id(slot, value->u.record.number);
    if (value->u.record.number == 0 || rm_record_size(id) <= 0) return "";
    MemHandle block = rm_load_record(id);
    if (block == nullptr) return "";
    const char* text = static_cast<const char*>(win::GlobalLock(block));
    if (text == nullptr) return "";
    // The stored length is the file's: it stands only where the record bears it out.
    const uint32_t size = mem_size(block);
    if (value->length > 0 && static_cast<uint32_t>(value->length) <= size && text[value->length - 1] == 0) {
        *length = static_cast<size_t>(value->length - 1);
        return text;
    }
    // A text without its zero inside the record is not read.
    const void* zero = std::memchr(text, 0, size);
    if (zero == nullptr) return "";
    *length = static_cast<size_t>(static_cast<const char*>(zero) - text);
    return text;
}

} // namespace

const char* exvar_lock_text(const Value* value) {
    if (value->type != VT_STRING) return "";
    switch (value->kind) {
    case SK_INLINE: return value->u.text;
    case SK_HANDLE: {
        const char* text = static_cast<const char*>(win::GlobalLock(value->u.block));
        return text ? text : "";
    }
    case SK_WORLD:
    case SK_RECORDS: {
        size_t length;
        return lock_record_text(value, &length);
    }
    case SK_CONSTANT: return value->u.constant ? value->u.constant : "";
    default: return "";
    }
}

const char* exvar_lock_text_sized(const Value* value, size_t* length) {
    if (value->type == VT_STRING && (value->kind == SK_WORLD || value->kind == SK_RECORDS))
        return lock_record_text(value, length);
    const char* text = exvar_lock_text(value);
    *length = std::strlen(text);
    return text;
}

void exvar_unlock_text(const Value* value) {
    if (value->type != VT_STRING) return;
    if (value->kind == SK_HANDLE) {
        win::GlobalUnlock(value->u.block);
    } else if (value->kind == SK_WORLD || value->kind == SK_RECORDS) {
        if (value->kind == SK_RECORDS && spilled_text_at_hand(value->u.record.number)) return;
        int slot = value->kind == SK_RECORDS ? SLOT : value->u.record.slot;
        RecordId id = rm_id(slot, value->u.record.number);
        MemHandle block = value->u.record.number != 0 ? rm_cached_block(id) : nullptr;
        if (block == nullptr) return;
        win::GlobalUnlock(block);
        rm_release_record(id, 0);
    }
}

int32_t exvar_spill(Value* value) {
    Value stored;
    int32_t error = spill_into(value, &stored);
    ev_free_value(value);
    *value = stored;
    return error;
}

void exvar_free_spilled(Value* value) {
    if (value->type == VT_STRING && value->kind == SK_RECORDS) {
        delete_record(value->u.record.number);
        ev_init_value(value);
    }
}

Value* exvar_array_set(int32_t index, const Value* value, Value* result) {
    ev_init_value(result);
    if (ev_evaluation_depth() > 1) {
        ev_set_error(12);
        return result;
    }
    if (index < 0 || index > VAR_ARRAY_LAST) {
        ev_set_error(11);
        return result;
    }
    if (!store.active) return result;
    Value stored;
    if (spill_into(value, &stored) != 0) return result;
    const uint16_t tag = static_cast<uint16_t>(index + 1);
    const bool held = hold_array();
    Value old;
    if (held ? held_spilled_element(index, &old) : group_value(store.array_record, tag, &old)) exvar_free_spilled(&old);
    if ((held ? put_held_element(index, &stored) : put_group_value(store.array_record, tag, &stored)) != 0) {
        exvar_free_spilled(&stored);
        return result;
    }
    if (ev_copy_value(result, value) != 0) ev_init_value(result);
    return result;
}

void exvar_array_get(int32_t index, Value* out) {
    ev_init_value(out);
    if (index < 0 || index > VAR_ARRAY_LAST) return;
    Value stored;
    if (!(hold_array() ? held_element(index, &stored)
                       : group_value(store.array_record, static_cast<uint16_t>(index + 1), &stored)))
        return;
    if (ev_copy_value(out, &stored) != 0) ev_init_value(out);
}

bool exvar_array_get_number(int32_t index, Value* out) {
    const HeldArray& a = store.array;
    if (a.state != ArrayState::HELD || index < 0 || index > VAR_ARRAY_LAST) return false;
    const int32_t at = a.item[static_cast<size_t>(index)];
    if (at < 0) return false;
    const uint8_t* stored = &a.bytes[static_cast<size_t>(at) + 4];
    const uint16_t type = get_le16(stored);
    if (type == static_cast<uint16_t>(VT_INTEGER)) ev_make_int_value(static_cast<int32_t>(get_le32(stored + 8)), out);
    else if (type == static_cast<uint16_t>(VT_REAL)) ev_load_value(out, stored);
    else return false;
    return true;
}

bool exvar_array_set_number(int32_t index, const Value* number) {
    HeldArray& a = store.array;
    // A set inside a nested evaluation is refused by the whole way.
    if (a.state != ArrayState::HELD || index < 0 || index > VAR_ARRAY_LAST || ev_evaluation_depth() > 1) return false;
    const int32_t at = a.item[static_cast<size_t>(index)];
    if (at < 0) return false;
    uint8_t* stored = &a.bytes[static_cast<size_t>(at) + 4];
    if (get_le16(stored) == static_cast<uint16_t>(VT_STRING) && get_le16(stored + 8) == SK_RECORDS) return false;
    if (!a.pending && !rm_write_keeps_place(rec(store.array_record), static_cast<int32_t>(a.bytes.size()))) return false;
    ev_store_value(number, stored);
    a.pending = true;
    return true;
}

const char* exvar_get_entry_text(uint32_t interaction) {
    if (!store.active || store.entries_record == 0) return nullptr;
    uint16_t length = 0;
    uint8_t* text = fg_get_ptr(rec(store.entries_record), static_cast<uint16_t>(interaction), &length);
    if (text == nullptr) return nullptr;
    if (length == 0 || std::memchr(text, 0, length) == nullptr) {
        fg_release_ptr(rec(store.entries_record), static_cast<uint16_t>(interaction), 0, text);
        return nullptr;
    }
    return reinterpret_cast<const char*>(text);
}

void exvar_release_entry_text(uint32_t interaction) {
    MemHandle block = rm_cached_block(rec(store.entries_record));
    if (block == nullptr) return;
    fg_release_ptr(rec(store.entries_record), static_cast<uint16_t>(interaction), 0, block);
}

int32_t exvar_set_entry_text(uint32_t interaction, const char* text) {
    if (!store.active) return 0;
    size_t length = std::strlen(text) + 1;
    if (length > MG_ITEM_LIMIT) length = MG_ITEM_LIMIT;
    std::vector<char> copy(text, text + length);
    copy[length - 1] = 0;
    const int32_t error = ops->put_item(store.entries_record, static_cast<uint16_t>(interaction), copy.data(),
                                        static_cast<uint32_t>(length));
    if (change_hook) change_hook(EXVAR_EVENT_ENTRY_TEXT, interaction);
    return error;
}

int32_t exvar_initialize() {
    delete_store_records();
    int32_t error = create_store(nullptr);
    if (error != 0) return error;
    for (int32_t id = 1; id <= user_count(); ++id) report_variable(static_cast<uint16_t>(id));
    for (uint16_t id = VAR_FIRST_RUNTIME; id < store.next_runtime; ++id) report_variable(id);
    static const uint16_t RESET[] = {8219, 8220, 8221, 8222, 8223, 8224, SV_SEARCH_PATH,
                                     SV_OBJECT_MOVED, SV_OBJECT_CLICKED, SV_LINE_CLICKED, SV_WORD_CLICKED};
    for (uint16_t id : RESET) {
        sv_reset_value(0, id);
        report_variable(id);
    }
    return 0;
}

namespace {

// User and system variables (the system ids follow the user ids) and run-time variables
// have change bits.
static_assert(VAR_FIRST_SYSTEM == LAST_USER_ID + 1 && SV_FIRST == VAR_FIRST_SYSTEM);
bool has_change_bit(uint16_t id) {
    return (id >= 1 && id <= SV_LAST) || (id >= VAR_FIRST_RUNTIME && id <= LAST_RUNTIME_ID);
}

} // namespace

void exvar_mark_changed(uint16_t id) {
    if (!has_change_bit(id)) return;
    store.changed_bits[id / 8u] |= static_cast<uint8_t>(1u << (id % 8u));
    store.any_changed = true;
}

int exvar_is_changed(uint16_t id) { return has_change_bit(id) && (store.changed_bits[id / 8u] >> (id % 8u) & 1); }

const uint8_t* exvar_changed_bits(size_t* bytes) {
    *bytes = store.changed_bits.size();
    return store.changed_bits.data();
}

void exvar_clear_changed() {
    store.changed_bits.fill(0);
    store.any_changed = false;
}

int exvar_any_changed() { return store.any_changed; }

namespace {
struct EachCall {
    ExvarEachProc callback;
    void* data;
    bool stopped;
};
int each_walk(uint16_t tag, uint8_t* data, uint16_t length, void* user, MgEnumContext*) {
    auto* call = static_cast<EachCall*>(user);
    if (tag < VAR_FIRST_RUNTIME || length < VALUE_STORED_SIZE) return 1;
    Value v;
    ev_load_value(&v, data);
    if (call->callback(tag, &v, call->data)) return 1;
    call->stopped = true;
    return 0;
}
} // namespace

void exvar_for_each_user(ExvarEachProc callback, void* data) {
    for (int32_t i = 0; i < user_count(); ++i) {
        Value v;
        load_user(static_cast<size_t>(i), &v);
        if (!callback(static_cast<uint16_t>(i + 1), &v, data)) return;
    }
    if (!store.active || store.runtime_record == 0) return;
    EachCall call{callback, data, false};
    ops->walk_items(store.runtime_record, each_walk, &call);
}

int32_t exvar_user_count() { return user_count(); }
