// The run flags of every icon (execution module 7): a 4-byte entry per node of the running
// piece, a word with the icon's entry serial and state bits, the times it was matched or
// selected (a byte that stops at 255: a count that wrapped to 0 after 256 selections would
// tell a wrong number), and a byte of flags. The piece file is read-only, so what an icon acquires while
// the piece runs is kept here and saved in the user records file.
#pragma once

#include "base/bytes.h"
#include "base/layout.h"
#include "engine/ex.h"
#include "store/nd.h"

#include <cstdint>
#include <vector>

constexpr int16_t EXDATA_BLOCK_SIZE = 10;
// The saved block: the record of the run flags, a zero handle slot (bytes 2-5) and the
// record's size.
struct RunFlagsBlock {
    uint16_t record;
    uint32_t size;
};
inline constexpr auto EXDATA_BLOCK_LAYOUT = layout::table<RunFlagsBlock, EXDATA_BLOCK_SIZE>(
    layout::u16("record", 0, &RunFlagsBlock::record), layout::u32("size", 6, &RunFlagsBlock::size));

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

// The node numbers of the running piece run from 1 below this bound (at least 2).
[[nodiscard]] int32_t exdata_node_bound();
// The 4-byte initial entry of an icon.
uint32_t exdata_init_icon(NodeId icon);
int exdata_module_proc(ModuleMessage* message);
// The entry of an icon of the running piece as {word, times, flag byte}; zeros for an
// icon outside the block.
uint16_t exdata_word(NodeId icon);
void exdata_set_word(NodeId icon, uint16_t word);
uint8_t exdata_flag_byte(NodeId icon);
void exdata_set_flag_byte(NodeId icon, uint8_t flags);
// An icon's 4-byte entry in the block, found once for a caller that reads and writes it
// more than once with nothing run in between that could change the flags; null for an
// icon outside the block. It stays where it is until the block is taken again (a begin or
// a restore).
[[nodiscard]] uint8_t* exdata_entry(NodeId icon);
// Moves whenever the block is taken or given up (a begin, a restore, an end, a discard);
// the running world changes only while the modules are stopped, between an end and the
// next begin. While it stands, the entry found for an icon (or none) is what exdata_entry
// would answer for it again.
inline uint32_t exdata_block_generation = 0;
[[nodiscard]] inline uint32_t exdata_generation() { return exdata_block_generation; }
inline bool exdata_entry_notify(const uint8_t* entry) { return (entry[3] & EXDATA_NOTIFY) != 0; }
inline void exdata_entry_set_serial(uint8_t* entry, uint16_t serial) {
    put_le16(entry, static_cast<uint16_t>((get_le16(entry) & ~EXDATA_SERIAL_MASK) | (serial & EXDATA_SERIAL_MASK)));
}
inline void exdata_entry_set_completed(uint8_t* entry) {
    put_le16(entry, static_cast<uint16_t>(get_le16(entry) | EXDATA_COMPLETED));
}
uint16_t exdata_serial(NodeId icon);
void exdata_set_serial(NodeId icon, uint16_t serial);
[[nodiscard]] int exdata_branching(NodeId icon);
void exdata_set_branching(NodeId icon, int branching);
[[nodiscard]] bool exdata_notify(NodeId icon);
void exdata_set_notify(NodeId icon, bool on);
// Times matched or selected: counts up and stays at 255.
uint8_t exdata_times(NodeId icon);
void exdata_add_time(NodeId icon);
void exdata_clear_times(NodeId icon);
// The whole block (format word and entries), for tests and renumbering.
const std::vector<uint8_t>& exdata_block();
