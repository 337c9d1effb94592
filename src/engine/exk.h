// The kernel step machine (execution module 1): walks the icon tree of the running piece
// one small step at a time, enters and leaves icons and hands every type-specific
// decision to the executor of the icon's type through numbered IconMessages.
#pragma once

#include "base/layout.h"
#include "engine/ex.h"
#include "store/nd.h"

#include <cstdint>

constexpr int16_t EXK_BLOCK_SIZE = 86;
constexpr int EXK_STATE_SIZE = 24;
constexpr int EXK_LOG_ENTRIES = 101;

struct KernelState {
    int32_t current;
    int16_t type;
    int32_t state;
    int16_t depth;
    int32_t last_decision;
    int32_t last_interaction;
    int32_t last_framework;
};
// The registers as the kernel's block and every call frame store them.
inline constexpr auto EXK_STATE_LAYOUT = layout::table<KernelState, EXK_STATE_SIZE>(
    layout::s32("current", 0, &KernelState::current), layout::s16("type", 4, &KernelState::type),
    layout::s32("state", 6, &KernelState::state), layout::s16("depth", 10, &KernelState::depth),
    layout::s32("last_decision", 12, &KernelState::last_decision),
    layout::s32("last_interaction", 16, &KernelState::last_interaction),
    layout::s32("last_framework", 20, &KernelState::last_framework));

// Kernel states.
enum : int32_t {
    EXK_ENTER = 0, EXK_LEAVE = 1, EXK_WAIT = 2, EXK_MEDIA_WAIT = 3, EXK_ENTERED = 4,
    EXK_PAUSED = 5, EXK_CLIMB = 6, EXK_ENDED = 7, EXK_HALTED = 8,
};
// Whether a value is one of the kernel states.
constexpr bool exk_is_state(int32_t state) { return state >= EXK_ENTER && state <= EXK_HALTED; }

struct ClickRecord {
    int32_t words[3];
    int16_t flags;
};

struct IconMessage {
    int32_t message;
    int32_t icon;
    int32_t argument;
    ClickRecord click;
    int32_t key;
    uint16_t flags;
};

enum : int32_t {
    EXK_MSG_ENTER = 0, EXK_MSG_LEAVE = 1, EXK_MSG_CONTINUE = 2, EXK_MSG_JUMP_INTO = 3,
    EXK_MSG_REENTERED = 5, EXK_MSG_LEFT_BY_JUMP = 6, EXK_MSG_CLICK = 7, EXK_MSG_KEY = 8,
    EXK_MSG_CALL_PUSHED = 9, EXK_MSG_CALL_RETURNED = 10, EXK_MSG_BEGIN_WAIT = 11,
    EXK_MSG_CHILD_FINISHED = 12, EXK_MSG_FRAMEWORK_CONTINUES = 13, EXK_MSG_LEFT_BY_CALL = 14,
    EXK_MSG_ENTERED_BY_CALL = 15,
};

using IconExecutor = int (*)(IconMessage* message);
// Installs the executor of an icon type (1-13); null puts back the program's own row.
// Answers the executor in use before.
IconExecutor exk_set_executor(int type, IconExecutor executor);
int exk_map_executor(IconMessage* message);

struct DeferredAction {
    int32_t kind;
    int32_t icon;
    void (*callback)(int32_t argument);
    int32_t argument;
};
// A posted action as the kernel's block stores it; the callback's slot (bytes 8-11) is
// left as it is and never read back.
inline constexpr auto EXK_ACTION_LAYOUT = layout::table<DeferredAction, 16>(
    layout::s32("kind", 0, &DeferredAction::kind), layout::s32("icon", 4, &DeferredAction::icon),
    layout::s32("argument", 12, &DeferredAction::argument));

// What the kernel keeps of the run in its block (module 1's saved block): the posted
// action, the icon log, the call stack's record, the resume and interrupt settings, the
// navigation of the last Navigate and the registers.
struct KernelBlock {
    DeferredAction action;
    int16_t log_size;
    int16_t log_position;
    int32_t log_wrapped;
    uint16_t log_record;
    uint16_t stack_record;
    int32_t resume_flag;
    int32_t interrupt_value;
    int32_t interrupt_taken;
    uint16_t resume_icon;
    int32_t nav_from, nav_to, navigating;
    KernelState ks;
};
// Bytes 0-3 and the log's handle slot (30-33) are written as zeros and never read.
inline constexpr auto EXK_BLOCK_LAYOUT = layout::table<KernelBlock, EXK_BLOCK_SIZE>(
    layout::nested("action", 4, &KernelBlock::action, EXK_ACTION_LAYOUT),
    layout::s16("log_size", 20, &KernelBlock::log_size), layout::s16("log_position", 22, &KernelBlock::log_position),
    layout::s32("log_wrapped", 24, &KernelBlock::log_wrapped), layout::u16("log_record", 28, &KernelBlock::log_record),
    layout::u16("stack_record", 34, &KernelBlock::stack_record), layout::s32("resume_flag", 36, &KernelBlock::resume_flag),
    layout::s32("interrupt_value", 40, &KernelBlock::interrupt_value),
    layout::s32("interrupt_taken", 44, &KernelBlock::interrupt_taken),
    layout::u16("resume_icon", 48, &KernelBlock::resume_icon), layout::s32("nav_from", 50, &KernelBlock::nav_from),
    layout::s32("nav_to", 54, &KernelBlock::nav_to), layout::s32("navigating", 58, &KernelBlock::navigating),
    layout::nested("registers", 62, &KernelBlock::ks, EXK_STATE_LAYOUT));

enum : int32_t { EXK_ACT_GOTO = 1, EXK_ACT_QUIT = 2, EXK_ACT_RESTART = 3, EXK_ACT_CALLBACK = 5 };

// What the kernel needs from the modules that later parts of the engine build (triggers,
// erasing, engine objects, attached calculations, sound, responses, the input queue).
// Until they install theirs, the defaults do nothing and answer 0.
struct ExkServices {
    // A pass over the triggers, when one is due (extrig_pending).
    void (*process_triggers)();
    // Signalled events are evaluated at once; marked ones wait for the next trigger pass.
    void (*signal_event)(int event, NodeId icon);
    void (*mark_event)(int event, NodeId icon);
    void (*run_calc)(NodeId icon);
    void (*erase_level)(NodeId container, int level);
    void (*erase_finished_child)(NodeId parent, NodeId child);
    void (*erase_serials)(int low, int high);
    // Records an icon's displays in a container's erase list, and adds an entry.
    void (*erase_into)(NodeId container, NodeId icon);
    void (*erase_add_entry)(NodeId container, int serial, int option);
    void (*erase_responses)(NodeId container);
    void (*erase_interaction_objects)(NodeId interaction);
    void (*show_continue_button)(NodeId icon);
    // 1 when the icon had a Continue button (which is erased).
    int (*erase_continue_button)(NodeId icon);
    int (*has_continue_button)(NodeId icon);
    int (*sound_busy)();
    void (*queue_sound)(NodeId icon);
    void (*stop_media_of)(NodeId icon);
    int (*response_perpetual)(NodeId response);
    void (*drop_judging)(NodeId interaction);
    void (*page_entered)(NodeId page, uint16_t flags);
    void (*flush_input)();
    void (*screen_update_no_transition)();
    // Between two steps that walk a run of Calc icons: 1 when the step may take the next
    // one at once, 0 when its caller has something to do first (the driver's
    // ex_kernel_steps_on).
    int (*steps_on)();
};
// Installs the services (null: the defaults); answers the table in use before.
const ExkServices* exk_set_services(const ExkServices* services);
const ExkServices& exk_services();
// The services' pass over the triggers.
void exk_process_triggers();

// --- the step machine ----------------------------------------------------------------------
// One step; answers 0 when it did work, 1 when it had nothing to do.
int exk_step();
// Steps as exk_step, and goes on with the next step while the one taken leaves a Calc
// icon entered, about to be left or about to be entered and the services' steps_on lets
// it, so that one call walks a run of Calc icons; answers as its last step. The driver
// steps the kernel so.
int exk_walk();
[[nodiscard]] int exk_has_work();
int exk_post_action(const DeferredAction* action);
// The driver's deferred callback (kind 5).
int exk_post_callback(void (*callback)(int32_t), int32_t argument);
int exk_resume_waiting(NodeId icon);
void exk_begin_media_wait();
int exk_end_media_wait();
void exk_halt();
void exk_pause_before_leave(NodeId icon);
int exk_send(IconMessage* message);
// Sends a message with an icon and an argument (the rest zeroed).
int exk_send_to(int32_t message, NodeId icon, int32_t argument = 0, uint16_t flags = 0);
int exk_continue(int force);
// Offers a click (or, without one, a key) to the icon the kernel waits at in state 2: 1
// when it took the input (its executor's answer), and 1 for a key it left unless a
// Decision's interrupt is armed; 0 in any other state. Input the icon leaves can end a
// pause or interrupt a Decision.
int exk_deliver_input(const ClickRecord* click, int32_t key);
[[nodiscard]] int exk_deliver_halted_key(int32_t key);
[[nodiscard]] int exk_is_ended();
[[nodiscard]] int exk_not_waiting_media();
int exk_module_proc(ModuleMessage* message);

// The registers and the system-variable icon.
[[nodiscard]] KernelState* exk_state();
NodeId exk_sv_icon();
// Makes an icon current (with its type) and the system-variable icon.
void exk_set_current(NodeId icon);
void exk_set_state(int32_t state);
// Records an Interaction, Decision or Framework as the last of its type.
void exk_record_container(NodeId icon);
[[nodiscard]] bool exk_paused();

// --- system variables ----------------------------------------------------------------------
NodeId exk_get_interaction();
NodeId exk_get_decision();
NodeId exk_get_framework();
[[nodiscard]] int32_t exk_navigating();
[[nodiscard]] int32_t exk_nav_to();
[[nodiscard]] int32_t exk_nav_from();
void exk_set_navigation(int32_t from, int32_t to, int32_t navigating);
[[nodiscard]] int exk_resume();
[[nodiscard]] int exk_piece_resume_option();
[[nodiscard]] int exk_run_resume_flag();
void exk_set_resume(int on);
uint16_t exk_resume_icon();
int exk_set_resume_icon(NodeId icon);
void exk_run_resume_icon();
[[nodiscard]] int exk_icon_log();
void exk_set_log_size(int size);
NodeId exk_get_logged_icon(int n);
[[nodiscard]] int32_t exk_decision_interrupt();
[[nodiscard]] int32_t exk_decision_interrupt_taken();
void exk_set_decision_interrupt(int32_t value, int32_t taken);
