// Branch records (module 8): one record per container or response icon that has needed
// one, holding the path taken, counters, timers and the erase list of its displays.
#pragma once

#include "base/clk.h"
#include "base/layout.h"
#include "engine/ex.h"
#include "store/nd.h"

#include <cstdint>
#include <vector>

constexpr int16_t EXBR_BLOCK_SIZE = 48;
constexpr int EXBR_RECORD_SIZE = 38;

// Flags of a branch record.
constexpr uint16_t EXBR_CALLED = 0x0001;
constexpr uint16_t EXBR_FORCE_CAPS = 0x0002;
constexpr uint16_t EXBR_JUDGING = 0x0004;
constexpr uint16_t EXBR_TIME_EXPIRED = 0x0008;

struct BranchRecord {
    int32_t icon;
    int32_t selected;
    int16_t counter;
    int16_t path_count;
    uint16_t flags;
    PausableTimer timer;
    PausableTimer response_timer;
    int32_t response_time;
    int32_t object_matched;
    // The erase list: display serials.
    std::vector<uint16_t> erase_list;
};
// A record as the array record and the saved block store it. The erase list's handle slot
// (bytes 30-33) says only whether the record has a list, which the group record holds.
constexpr int EXBR_HAS_LIST_AT = 30;
inline constexpr auto EXBR_RECORD_LAYOUT = layout::table<BranchRecord, EXBR_RECORD_SIZE>(
    layout::s32("icon", 0, &BranchRecord::icon), layout::s32("selected", 4, &BranchRecord::selected),
    layout::s16("counter", 8, &BranchRecord::counter), layout::s16("path_count", 10, &BranchRecord::path_count),
    layout::u16("flags", 12, &BranchRecord::flags), layout::nested("timer", 14, &BranchRecord::timer, CLK_TIMER_LAYOUT),
    layout::nested("response_timer", 20, &BranchRecord::response_timer, CLK_TIMER_LAYOUT),
    layout::s32("response_time", 26, &BranchRecord::response_time),
    layout::s32("object_matched", 34, &BranchRecord::object_matched));

// The saved block: bytes 0-3 zeros, the array and erase-list records, the working record
// (zeros when none is selected) and the number of records.
constexpr int EXBR_WORKING_AT = 8;
struct BranchBlock {
    uint16_t array_record;
    uint16_t erase_record;
    uint16_t count;
};
inline constexpr auto EXBR_BLOCK_LAYOUT = layout::table<BranchBlock, EXBR_BLOCK_SIZE>(
    layout::u16("array_record", 4, &BranchBlock::array_record), layout::u16("erase_record", 6, &BranchBlock::erase_record),
    layout::u16("count", EXBR_WORKING_AT + EXBR_RECORD_SIZE, &BranchBlock::count));

void exbr_encode(const BranchRecord& record, uint8_t* out);
void exbr_decode(const uint8_t* in, BranchRecord* record);

int exbr_module_proc(ModuleMessage* message);
// 1 found, 2 created, 0 absent and not created (or icon 0).
int exbr_select(NodeId icon, int create);
[[nodiscard]] int exbr_count();

[[nodiscard]] int16_t exbr_get_count(NodeId icon);
void exbr_set_count(NodeId icon, int16_t count);
void exbr_add_count(NodeId icon, int16_t delta);
[[nodiscard]] int16_t exbr_count_paths(NodeId icon);
[[nodiscard]] int32_t exbr_get_selected(NodeId icon);
void exbr_set_selected(NodeId icon, int32_t child);
[[nodiscard]] int exbr_get_status(NodeId icon);
void exbr_set_status(NodeId icon, int status);
[[nodiscard]] int exbr_get_erase_mask(NodeId icon);
void exbr_set_erase_mask(NodeId icon, int mask);
void exbr_add_erase_level(NodeId icon, int level);
[[nodiscard]] bool exbr_get_flag(NodeId icon, uint16_t flag);
void exbr_set_flag(NodeId icon, uint16_t flag, bool on);
int32_t exbr_timer_control(NodeId icon, int op);
uint32_t exbr_timer_elapsed(NodeId icon);
void exbr_reset_response_timer(NodeId icon);
void exbr_stop_response_timer(NodeId icon);
[[nodiscard]] int32_t exbr_response_time(NodeId icon);
[[nodiscard]] int32_t exbr_get_object_matched(NodeId icon);
void exbr_set_object_matched(NodeId icon, int32_t object);
// The erase list of an icon (empty when it has none), and replacing it.
std::vector<uint16_t> exbr_erase_list_of(NodeId icon);
void exbr_replace_erase_list_of(NodeId icon, const std::vector<uint16_t>& list);
