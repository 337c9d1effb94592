// The variable store: the values of the piece's user variables, of the variables made
// by name while the piece runs, of the array of ArraySet and ArrayGet and of the text
// typed into each Interaction, kept in records of the user records file (slot 23) so
// that they survive sessions. Long texts are spilled into records of their own (a user
// variable's when the store is saved: until then it waits in memory); system
// variables pass through to their getters and setters. The engine runs the store as
// its execution module 9.
#pragma once

#include "base/layout.h"
#include "base/mem.h"
#include "base/mg.h"
#include "expr/ev_host.h"
#include "expr/ev_value.h"
#include "store/rm.h"

#include <cstdint>

constexpr uint16_t VAR_FIRST_SYSTEM = 8193;
constexpr uint16_t VAR_FIRST_RUNTIME = 12289;
constexpr int32_t VAR_ARRAY_LAST = 2500;
constexpr int VAR_SAVED_BLOCK_SIZE = 12;
// The saved block: the records of the user variables' values, of the variables made by
// name, of their names, of the entry texts and of the array, and the id the next
// variable made by name takes.
struct VarSavedBlock {
    uint16_t values_record, runtime_record, names_record, entries_record, array_record;
    uint16_t next_runtime;
};
inline constexpr auto VAR_SAVED_BLOCK_LAYOUT = layout::table<VarSavedBlock, VAR_SAVED_BLOCK_SIZE>(
    layout::u16("values_record", 0, &VarSavedBlock::values_record),
    layout::u16("runtime_record", 2, &VarSavedBlock::runtime_record),
    layout::u16("names_record", 4, &VarSavedBlock::names_record),
    layout::u16("entries_record", 6, &VarSavedBlock::entries_record),
    layout::u16("array_record", 8, &VarSavedBlock::array_record),
    layout::u16("next_runtime", 10, &VarSavedBlock::next_runtime));
// The store's own failures besides the record manager's codes.
constexpr int32_t VAR_BAD_BLOCK = 5001;
constexpr int32_t VAR_NO_RECORD_NUMBER = 5003;

// The operations on records of the user records file through which the store keeps its
// records, by record number: a new empty record, a new record written with a block
// (rm_new_written_record: the number, or 0 with the block left to the caller and
// *write_error set when the write failed), writing a record (the block is taken over;
// none deletes the record), releasing a loaded one, reading and putting an item of
// a group record, and walking a group record's items (changed items are written back).
// The engine installs the ones that report a failure once per run. Until a table is
// installed, and after exvar_set_record_ops(nullptr), the store uses the record store's
// own operations on slot 23 and nothing reports a failure.
struct ExvarRecordOps {
    uint16_t (*new_record)();
    uint16_t (*new_written_record)(MemHandle block, int32_t size, int32_t* write_error);
    int32_t (*write)(uint16_t number, MemHandle block, int32_t size);
    void (*release)(uint16_t number);
    uint32_t (*get_item)(uint16_t number, uint16_t tag, void* buffer, uint32_t size);
    int32_t (*put_item)(uint16_t number, uint16_t tag, const void* data, uint32_t size);
    uint16_t (*walk_items)(uint16_t number, MgEnumProc callback, void* data);
};
void exvar_set_record_ops(const ExvarRecordOps* ops);

// Where the store reports a change: a variable that was set or reset (event 1 with the
// variable's id) and an entry text that was stored (event 13 with the Interaction). The
// engine's triggers install theirs at program start. Without one (null), a changed
// variable only sets its change bit and an entry text is not reported.
using ExvarChangeHook = void (*)(int event, uint32_t id);
constexpr int EXVAR_EVENT_VARIABLE = 1;
constexpr int EXVAR_EVENT_ENTRY_TEXT = 13;
void exvar_set_change_hook(ExvarChangeHook hook);

// The world of the running piece: its file slot and the record holding the 22-byte
// initial values of its user variables (0 when it has none). Set when the piece opens.
void exvar_set_piece(int world_slot, uint16_t initial_values_record);

// Module messages: begin a fresh store (the 12-byte saved block is filled in), restore
// one from its saved block, write the user values back before a save, release the
// store at the end of a run, and delete every record of the store. 0 or a code.
[[nodiscard]] int32_t exvar_begin(uint8_t* block);
[[nodiscard]] int32_t exvar_restore(const uint8_t* block, int32_t size);
[[nodiscard]] int32_t exvar_save(uint8_t* block);
void exvar_end();
void exvar_discard();
// Whether a store is live (between a begin or restore and the end).
[[nodiscard]] int exvar_active();

// Reads variable `id` on behalf of the evaluating icon (`icon`: the icon named with @,
// 0 for none) into out, which the caller owns. Answers 1 when the value is valid. A long
// text the store keeps (in a record, storage kind 3, or in memory until the save, kind 4)
// is lent: it stays as read until the variable is set again or the store saved.
int exvar_get(uint32_t evaluating_icon, uint32_t icon, uint16_t id, Value* out);
// Stores a value (spilling a long text); 0 or a code.
int32_t exvar_set(uint32_t evaluating_icon, uint32_t icon, uint16_t id, const Value* value);
[[nodiscard]] int32_t exvar_set_string(uint32_t evaluating_icon, uint32_t icon, uint16_t id, const char* text);
// exvar_set of a value the caller lets go: the block of a text (storage kind 1) is kept
// (as a user variable's text in memory, or as the spilled text's record) or freed, and the value is left empty, also on a failure.
[[nodiscard]] int32_t exvar_set_taking(uint32_t evaluating_icon, uint32_t icon, uint16_t id, Value* value);
// Takes the block of text over.
[[nodiscard]] int32_t exvar_set_handle(uint32_t evaluating_icon, uint32_t icon, uint16_t id, MemHandle block);
int32_t exvar_set_number(uint32_t evaluating_icon, uint32_t icon, uint16_t id, int32_t n);
// The slot of a user variable that holds a number or a text held in the value itself
// (storage kind 0) now, for the interpreter's host (ExprHost::variable_slot): 1 and the
// slot; a user variable that holds any other text has a slot that is only read (it stays
// good as its value changes, until the slot generation moves); 0 for any other variable
// or value; and
// the read-only slot of a system variable that only gives the icon it names
// (sv_gives_named_icon), read with an icon of the piece.
[[nodiscard]] int exvar_variable_slot(uint32_t evaluating_icon, uint32_t icon, uint16_t id, ExprVariableSlot* out);
// Reports a value written into a slot, as exvar_set reports a change.
void exvar_slot_set(uint16_t id);
// The counter that moves whenever a slot answered before may no longer be good: a user
// variable that read as a number set through exvar_set to a value that does not, the
// values grown, made anew or let go, the piece changed or a library's mappings dropped.
// Never 0; the interpreter's host reads it through the pointer (ExprHost::slot_generation).
const uint32_t* exvar_slot_generation();
// The piece's id for a user variable of a library icon; any other id as it is.
uint16_t exvar_map_id(uint32_t evaluating_icon, uint32_t icon, uint16_t id);

// Values kept under an id in the run-time values record: those of run-time variables
// and the stored values of system variables.
[[nodiscard]] int exvar_load_value(uint16_t id, Value* out);
int32_t exvar_store_value(uint16_t id, const Value* value);
int32_t exvar_delete_value(uint16_t id);
// Run-time variables by name (ignoring case): a new id, or 0 when none can be had.
uint16_t exvar_add_name(const char* name);
uint16_t exvar_find_name(const char* name);
// The name of a run-time variable; 0 and an empty text when there is none.
int exvar_runtime_name(uint16_t id, char* buffer, int size);

// Text of a string value of any storage kind; an empty text when it cannot be had.
[[nodiscard]] const char* exvar_lock_text(const Value* value);
// The same with the text's length without its zero: for a text of a record, the value's
// own where the record bears it out (within the block, its zero there), else counted.
[[nodiscard]] const char* exvar_lock_text_sized(const Value* value, size_t* length);
void exvar_unlock_text(const Value* value);
// Makes a string fit to be kept: short texts inline, long ones (and texts of a world
// other than the piece's) in a record of their own. 0, 8, 5003 or the write error (the
// value is then cleared).
[[nodiscard]] int32_t exvar_spill(Value* value);
// Deletes the record of a spilled string.
void exvar_free_spilled(Value* value);

// ArraySet and ArrayGet: indexes 0..2500.
Value* exvar_array_set(int32_t index, const Value* value, Value* result);
void exvar_array_get(int32_t index, Value* out);
// The same for a number where the held array answers in memory, without a record: an
// element that holds a number is read, an element that holds no spilled text is set, as
// exvar_array_get and exvar_array_set would (the set's result is the number itself).
// False, with nothing done, where the call must go the whole way.
[[nodiscard]] bool exvar_array_get_number(int32_t index, Value* out);
[[nodiscard]] bool exvar_array_set_number(int32_t index, const Value* number);

// Entry texts by Interaction icon. The text stays valid until it is released.
[[nodiscard]] const char* exvar_get_entry_text(uint32_t interaction);
void exvar_release_entry_text(uint32_t interaction);
int32_t exvar_set_entry_text(uint32_t interaction, const char* text);

// Initialize without arguments: the store made afresh from the piece's initial values.
[[nodiscard]] int32_t exvar_initialize();
// Drops the cached mappings of a library world.
void exvar_forget_library_vars(int world_slot);

// Change bitmaps: one bit per user variable, per system variable and per run-time
// variable; marking sets the bit and the any-variable-changed flag.
void exvar_mark_changed(uint16_t id);
[[nodiscard]] int exvar_is_changed(uint16_t id);
// The change bitmap itself, for a walk that tests many ids: id's bit is bit id % 8 of
// byte id / 8 of the *bytes bytes; an id past them never changes.
const uint8_t* exvar_changed_bits(size_t* bytes);
void exvar_clear_changed();
[[nodiscard]] int exvar_any_changed();

// Calls back with each user variable's id and value, then each run-time variable's;
// stops when the callback answers 0.
using ExvarEachProc = int (*)(uint16_t id, const Value* value, void* data);
void exvar_for_each_user(ExvarEachProc callback, void* data);
// Number of user variables in the values block.
[[nodiscard]] int32_t exvar_user_count();

