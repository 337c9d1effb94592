// The miscellaneous run state (execution module 22): the entry preset flag and the drawing
// state of calculations.
#pragma once

#include "base/layout.h"
#include "engine/ex.h"

#include <cstdint>
#include <string>

constexpr int16_t EXMISC_BLOCK_SIZE = 50;
// The saved block: the entry preset flag, then the drawing state of calculations as it is
// kept in memory, copied whole from EXMISC_DRAW_STATE_AT.
constexpr uint32_t EXMISC_DRAW_STATE_AT = 2;
struct MiscBlock {
    uint16_t flags;
};
inline constexpr auto EXMISC_BLOCK_LAYOUT =
    layout::table<MiscBlock, EXMISC_BLOCK_SIZE>(layout::u16("flags", 0, &MiscBlock::flags));

int exmisc_module_proc(ModuleMessage* message);
void exmisc_set_entry_preset(int flag);
[[nodiscard]] int exmisc_entry_preset();
// The text of PresetEntry (empty when it has none).
std::string exmisc_preset_entry();
// An Interaction judges afresh: JudgeString and PresetEntry become empty and the preset
// counts as taken.
void exmisc_consume_preset_entry();
// The 48-byte drawing state of calculations, kept as its stored bytes.
[[nodiscard]] uint8_t* exmisc_draw_state();
