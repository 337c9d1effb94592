// Branch records (module 8): one record per container or response icon that has needed
// one, holding the path taken, counters, timers and the erase list of its displays.
#pragma once

#include "engine/ex.h"
#include "base/clk.h"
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
