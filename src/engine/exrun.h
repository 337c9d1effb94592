// Per-icon run-time data: the run flags of every icon (module 7), the entry serials with
// the ranges of closed serials (module 10) and the miscellaneous run state (module 22).
// Branch records (module 8) live in exbr.h. The piece file is read-only, so everything an
// icon acquires while the piece runs is kept here and saved in the user records file.
#pragma once

#include "engine/ex.h"
#include "store/nd.h"

#include <cstdint>
#include <vector>

// Saved block sizes.
constexpr int16_t EXDATA_BLOCK_SIZE = 10;
constexpr int16_t EXSEQ_BLOCK_SIZE = 12;
constexpr int16_t EXMISC_BLOCK_SIZE = 50;

// --- run flags (module 7) ----------------------------------------------------------------
// Bits of the u16 word of an icon's entry.
constexpr uint16_t EXDATA_SERIAL_MASK = 0x01FF;
constexpr uint16_t EXDATA_COMPLETED = 0x0200;
constexpr uint16_t EXDATA_MOVABLE = 0x0400;
constexpr uint16_t EXDATA_PRESENT = 0x0800;
constexpr uint16_t EXDATA_PATH_NOT_TAKEN = 0x1000;
constexpr int EXDATA_BRANCHING_SHIFT = 13;
// Bits of the flag byte.
constexpr uint8_t EXDATA_NOTIFY = 0x01;
constexpr uint8_t EXDATA_ARMED = 0x02;
constexpr uint8_t EXDATA_CHECKED = 0x04;
// Response branching values.
constexpr int EXDATA_BRANCH_RETURN = 3;

// The 4-byte initial entry of an icon.
uint32_t exdata_init_icon(NodeId icon);
int exdata_module_proc(ModuleMessage* message);
// The entry of an icon of the running piece as {word, times, flag byte}; zeros for an
// icon outside the block.
uint16_t exdata_word(NodeId icon);
void exdata_set_word(NodeId icon, uint16_t word);
uint8_t exdata_flag_byte(NodeId icon);
void exdata_set_flag_byte(NodeId icon, uint8_t flags);
uint16_t exdata_serial(NodeId icon);
void exdata_set_serial(NodeId icon, uint16_t serial);
void exdata_set_completed(NodeId icon);
int exdata_branching(NodeId icon);
void exdata_set_branching(NodeId icon, int branching);
bool exdata_notify(NodeId icon);
void exdata_set_notify(NodeId icon, bool on);
// Times matched or selected: counts up and stays at 255.
uint8_t exdata_times(NodeId icon);
void exdata_add_time(NodeId icon);
void exdata_clear_times(NodeId icon);
// The whole block (format word and entries), for tests and renumbering.
const std::vector<uint8_t>& exdata_block();

// --- entry serials (module 10) -----------------------------------------------------------
constexpr int16_t EXSEQ_LAST = 510;
struct SerialRange {
    int16_t low;
    int16_t high;
};
int exseq_module_proc(ModuleMessage* message);
int16_t exseq_counter();
void exseq_set_counter(int16_t counter);
// The counter's value, advancing it (renumbering first when it is above 510).
int16_t exseq_next_number();
void exseq_add_range(int16_t low, int16_t high);
void exseq_clear_ranges();
const std::vector<SerialRange>& exseq_ranges();
// 1 for serial 0 or a closed serial.
int exseq_is_recorded(int serial);
int16_t exseq_live_serial(NodeId icon);
void exseq_renumber();
// Engine objects carry serials too; their module installs these (until then there are
// none): whether an object carries a serial in [low, high), and renumbering them.
struct ExseqObjects {
    bool (*carries_between)(int low, int high);
    void (*renumber)(int (*new_number)(int old));
};
void exseq_set_objects(const ExseqObjects* objects);

// --- miscellaneous run state (module 22) -------------------------------------------------
int exmisc_module_proc(ModuleMessage* message);
void exmisc_set_entry_preset(int flag);
int exmisc_entry_preset();
// The 48-byte drawing state of calculations, kept as its stored bytes.
uint8_t* exmisc_draw_state();

// --- the records these modules keep in the user records file -----------------------------
// Writes bytes as a record of the user records file: 0 or the record store's code.
int32_t exrun_write_record(uint16_t number, const uint8_t* bytes, uint32_t size);
// Reads a record of the user records file: false when it cannot be loaded.
bool exrun_read_record(uint16_t number, std::vector<uint8_t>* out);
// Copies item `tag` of a tagged group read as bytes: its length, 0 when absent.
uint32_t exrun_group_get(const std::vector<uint8_t>& group, uint16_t tag, std::vector<uint8_t>* out);
// Deletes a record of the user records file (number 0: nothing).
void exrun_delete_record(uint16_t number);
