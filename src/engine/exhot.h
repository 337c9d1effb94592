// Keys of responses (execution module 11): the key lists of keypress responses and the
// optional keys of hot spots, pull-down menus, buttons and hot objects, parsed from their
// texts; the keys that can match now (the presented Interaction's and the live
// always-active responses'), which the main window's key filter asks about; and judging a
// key.
#pragma once

#include "base/key.h"
#include "base/layout.h"
#include "engine/ex.h"
#include "store/nd.h"

#include <cstdint>
#include <vector>

constexpr int16_t EXHOT_BLOCK_SIZE = 12;
// The saved block: bytes 0-7 zeros, the records of the presented Interaction's keys and of
// the always-active responses' keys.
struct HotkeyBlock {
    uint16_t local_record;
    uint16_t always_record;
};
inline constexpr auto EXHOT_BLOCK_LAYOUT = layout::table<HotkeyBlock, EXHOT_BLOCK_SIZE>(
    layout::u16("local_record", 8, &HotkeyBlock::local_record),
    layout::u16("always_record", 10, &HotkeyBlock::always_record));
// The entry "?": any key.
constexpr uint32_t EXHOT_ANY_KEY = 0x400000;

// The keys of a key-list text, in order, each once.
std::vector<uint32_t> exhot_parse_text(const char* text, bool menu);
// The keys of a response's list.
std::vector<uint32_t> exhot_parse_keys(NodeId response);
// Empties the local keys and adds the keys of the Interaction's responses: the local keys
// from the responses that are not always-active; the always-active keys are made anew
// from the live always-active set.
void exhot_build_key_lists(NodeId interaction);
void exhot_rebuild_always_active_keys();
void exhot_clear_local_keys();
[[nodiscard]] int exhot_is_optional_key(KeyCode key);
// Whether a current response names the key itself (a response that takes any key aside).
[[nodiscard]] int exhot_names_key(KeyCode key);
[[nodiscard]] int exhot_key_matches_response(KeyCode key, NodeId response);
// 1 when a response was entered.
[[nodiscard]] int exhot_judge_key(KeyCode key);

int exhot_module_proc(ModuleMessage* message);
