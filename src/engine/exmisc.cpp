/*
 * Keeps a small block of run state: a flag word whose lowest bit is the entry preset flag, and the
 * 48 bytes of drawing state. The module procedure registers three other parts at program start,
 * gives both pieces of state their starting values at begin, and copies them to and from the
 * caller's block on save and restore. The remaining functions work on the same statics, so they
 * see what the last begin or restore left there.
 */
#include "engine/exmisc.h"

#include "base/bytes.h"
#include "engine/exgfx.h"
#include "engine/exole.h"
#include "engine/exsysfn.h"
#include "expr/ev_value.h"
#include "expr/sv_ids.h"
#include "expr/varstore.h"
#include "platform/platform.h"
#include "present/gfx.h"
#include "present/ssb.h"

#include <cstring>

namespace {

constexpr uint16_t JUDGE_STRING = sysvar::JudgeString;
constexpr uint16_t PRESET_ENTRY = sysvar::PresetEntry;

uint16_t misc_flags = 0;
uint8_t draw_state[48] = {};

namespace {
void reset_process_state() {
    misc_flags = 0;
    for (auto& entry : draw_state) entry = {};
}
const win::ResetAtStart reset_at_start(reset_process_state);
} // namespace

} // namespace

int exmisc_module_proc(ModuleMessage* m) {
    switch (m->message) {
    case EX_MSG_PROGRAM_START:
        exgfx_register();
        exsysfn_register();
        exole_register();
        return 0;
    case EX_MSG_BEGIN: {
        m->block_size = EXMISC_BLOCK_SIZE;
        misc_flags = 1;
        // Calculations draw with a fresh state, without fill.
        DrawState fresh;
        gfx_init_draw_state(&fresh);
        fresh.fill_on = 0;
        gfx_store_draw_state(&fresh, draw_state);
        exgfx_clear_work();
        // Scroll bars take the standard look again until the piece asks for the old one.
        ssb_set_old_style(0);
        if (m->block) {
            EXMISC_BLOCK_LAYOUT.encode(MiscBlock{misc_flags}, m->block);
            std::memcpy(m->block + EXMISC_DRAW_STATE_AT, draw_state, sizeof draw_state);
        }
        return 0;
    }
    case EX_MSG_RESTORE:
        // Size and pointer are checked before anything is copied, so a refused restore leaves the
        // running state as it was.
        if (m->block_size != EXMISC_BLOCK_SIZE || !m->block) return EX_ERR_MISMATCH;
        misc_flags = EXMISC_BLOCK_LAYOUT.read(m->block).flags;
        std::memcpy(draw_state, m->block + EXMISC_DRAW_STATE_AT, sizeof draw_state);
        exgfx_clear_work();
        return 0;
    case EX_MSG_SAVE:
        if (m->block && m->block_size >= EXMISC_BLOCK_SIZE) {
            EXMISC_BLOCK_LAYOUT.encode(MiscBlock{misc_flags}, m->block);
            std::memcpy(m->block + EXMISC_DRAW_STATE_AT, draw_state, sizeof draw_state);
        }
        return 0;
    case EX_MSG_END:
    // Ending clears the flags but leaves the bytes of the drawing state in place.
    case EX_MSG_DISCARD: misc_flags = 0; return 0;
    default: return 0;
    }
}

// Changes bit 0 alone: with 5 stored, a flag of 0 leaves 4.
void exmisc_set_entry_preset(int flag) { misc_flags = static_cast<uint16_t>(flag ? (misc_flags | 1) : (misc_flags & ~1)); }
int exmisc_entry_preset() { return misc_flags & 1; }
std::string exmisc_preset_entry() {
    Value stored;
    if (!exvar_load_value(PRESET_ENTRY, &stored)) return {};
    ev_convert_value(&stored, VT_STRING);
    // The string holds its own copy of the text, so it outlives the value freed below.
    std::string text = ev_lock_text(&stored);
    ev_unlock_text(&stored);
    ev_free_value(&stored);
    return text;
}

void exmisc_consume_preset_entry() {
    Value empty;
    ev_make_text_value(&empty, "");
    exvar_store_value(JUDGE_STRING, &empty);
    exvar_store_value(PRESET_ENTRY, &empty);
    ev_free_value(&empty);
    exmisc_set_entry_preset(1);
}

uint8_t* exmisc_draw_state() { return draw_state; }

