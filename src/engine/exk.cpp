#include "engine/exk.h"

#include "base/bytes.h"
#include "base/check.h"
#include "base/mg.h"
#include "base/trace.h"
#include "engine/exdec.h"
#include "engine/exeval.h"
#include "engine/exfw.h"
#include "engine/exhist.h"
#include "engine/exhylk.h"
#include "engine/experm.h"
#include "engine/exj.h"
#include "engine/exkey.h"
#include "engine/exobj.h"
#include "engine/exans.h"
#include "engine/exbtn.h"
#include "engine/exques.h"
#include "engine/exerase.h"
#include "engine/exrec.h"
#include "engine/exdata.h"
#include "engine/exrun.h"
#include "engine/exseq.h"
#include "engine/exmov.h"
#include "engine/exsimple.h"
#include "engine/exsnd.h"
#include "engine/extrig.h"
#include "engine/exwait.h"
#include "engine/exwind.h"
#include "platform/platform.h"

#include <array>
#include <cstring>
#include <vector>

namespace {

// --- services until their modules install theirs ----------------------------------------
const ExkServices default_services = {
    extrig_process,      extrig_signal,  extrig_mark,       exeval_run_calc,
    exerase_level,       exerase_child_finished,            exobj_erase_serials,   exerase_into,
    exerase_add_entry,   exans_end_always_active_under,     exques_erase_interaction_objects,
    exbtn_show_continue, exbtn_erase_continue,              exbtn_has_continue,    exsnd_is_playing,      exsnd_queue_icon,
    exerase_stop_media_of,                exques_response_perpetual,             exques_drop_judging,
    exhist_note_page,    exkey_flush_queue, exwind_set_no_transition,          ex_kernel_steps_on,
};
const ExkServices* services = &default_services;
// The services' calls that the icons of a walk make. While the table is the program's own,
// its procedures are called by name, so that their first tests (whether a trigger watches
// the event, whether a pass is due, whether anyone steps the kernel) are read inline.
[[gnu::always_inline]] inline bool own_services() { return services == &default_services; }
[[gnu::always_inline]] inline void signal_event(int event, NodeId icon) {
    if (own_services()) extrig_signal(event, icon);
    else services->signal_event(event, icon);
}
[[gnu::always_inline]] inline void process_triggers() {
    if (own_services()) extrig_process();
    else services->process_triggers();
}
[[gnu::always_inline]] inline int steps_on() {
    return own_services() ? ex_kernel_steps_on() : services->steps_on();
}

// --- icons' places -------------------------------------------------------------------------
// What the leaving of an icon and its climb read of it: its type, parent and next sibling
// (the head of its record) and its parent's type, read once for both.
struct IconPlace {
    int type;
    NodeId parent;
    NodeId next;
    int parent_type;
};
// The head of the icon's record, its parent's type not read.
IconPlace head_of(NodeId icon) {
    const NodeRecord r = nd_record_fetch(icon);
    if (r.size < ND_NODE_HEADER) return IconPlace{};
    const NdNodeHeader h = ND_NODE_HEADER_LAYOUT.read(r.bytes);
    const auto relative = [icon](uint16_t number) { return number ? nd_id(nd_world_of(icon), number) : NodeId{0}; };
    return IconPlace{static_cast<int>(h.word >> 28), relative(h.parent), relative(h.next), 0};
}
// The heads of the icons the climbs went to, by node number, each kept with the node
// store's generation it was read under: while that stands, the icon's record answers the
// same bytes, so that a run walked again reads no record for the next icon. The table
// grows to the highest number asked of.
struct KeptHead {
    NodeId node;
    uint32_t generation;
    IconPlace place;
};
std::vector<KeptHead> kept_heads;
[[gnu::noinline]] IconPlace keep_head_of(NodeId icon, uint16_t number, uint32_t generation) {
    if (number >= kept_heads.size()) kept_heads.resize(static_cast<size_t>(number) + 1, KeptHead{});
    KeptHead& kept = kept_heads[number];
    kept = KeptHead{icon, generation, head_of(icon)};
    return kept.place;
}
[[gnu::always_inline]] inline IconPlace kept_head_of(NodeId icon) {
    const uint16_t number = nd_number_of(icon);
    const uint32_t generation = nd_generation();
    if (number < kept_heads.size()) {
        const KeptHead& kept = kept_heads[number];
        if (kept.node == icon && kept.generation == generation) return kept.place;
    }
    return keep_head_of(icon, number, generation);
}

// --- kernel state --------------------------------------------------------------------------
KernelBlock k{};
NodeId sv_icon = 0;
bool paused = false;
bool log_allocated = false;
int32_t log_entries[EXK_LOG_ENTRIES] = {};
// Deferred actions run so far, by which a step knows that one ran during it.
uint32_t actions_run = 0;

namespace {
void reset_process_state() {
    services = &default_services;
    k = {};
    sv_icon = 0;
    paused = false;
    for (auto& entry : log_entries) entry = {};
    actions_run = 0;
    kept_heads = std::vector<KeptHead>{};
}
const win::ResetAtStart reset_at_start(reset_process_state);
} // namespace

// --- executors -----------------------------------------------------------------------------
const char* const type_names[] = {"none", "Display", "Motion", "Erase", "Interaction", "Decision", "Map", "Wait",
                                  "Calc", "Movie",   "Sound",  "Video", "Framework",   "Navigate"};

// The program's own executor of each icon type; the table in use starts as a copy of it.
constexpr std::array<IconExecutor, 14> program_executors = {
    nullptr,   exdisp_executor, exmot_executor, exerase_executor, exques_handle_message, exdec_executor, exk_map_executor,
    exwait_executor, nullptr, exmov_executor, exsnd_executor, exvdo_executor, exfw_executor, exhylk_navigate_icon,
};
std::array<IconExecutor, 14> executors = program_executors;

enum class IconClass { plain, container, sound };
IconClass class_of(int type) {
    switch (type) {
    case ND_INTERACTION:
    case ND_DECISION:
    case ND_FRAMEWORK: return IconClass::container;
    case ND_SOUND: return IconClass::sound;
    default: return IconClass::plain;
    }
}

NodeId piece_root() { return nd_id(nd_running_world(), 1); }

bool is_compound_type(int type) { return type == ND_INTERACTION || type == ND_DECISION || type == ND_FRAMEWORK; }

void trace_icon(const char* what, NodeId icon) {
    if (!trace_enabled(TraceChannel::kernel)) return;
    char title[64];
    nd_title(icon, title, sizeof title);
    trace(TraceChannel::kernel, "%s %u %s \"%s\"", what, nd_number_of(icon), type_names[nd_type(icon) >= 0 && nd_type(icon) <= 13 ? nd_type(icon) : 0], title);
}

// Whether the icon asked to be told of and its event was signalled (which may run triggers).
bool signal_notify(NodeId icon) {
    if (!exdata_notify(icon)) return false;
    signal_event(16, icon);
    return true;
}

// Runs the posted action (there is one).
void run_action() {
    const DeferredAction a = k.action;
    // Cleared first, so that the action may post the next one.
    k.action = DeferredAction{};
    ++actions_run;
    trace(TraceChannel::kernel, "deferred action %d icon %u argument %d", a.kind, nd_number_of(static_cast<NodeId>(a.icon)),
          a.argument);
    switch (a.kind) {
    case EXK_ACT_GOTO: {
        const NodeId icon = static_cast<NodeId>(a.icon);
        // Out of memory leaves the run where it is, which is all this caller could do.
        if (nd_parent_is_interaction(icon) && exdata_branching(icon) == EXDATA_BRANCH_RETURN) ignore_result(exj_call(icon, 1));
        // Out of memory leaves the run where it is, which is all this caller could do.
        else ignore_result(exj_jump(icon, EXJ_ERASE | EXJ_FROM_OUTSIDE));
        break;
    }
    case EXK_ACT_QUIT: ex_quit_now(EX_QUIT, 0); break;
    case EXK_ACT_RESTART: ex_restart(); break;
    case EXK_ACT_CALLBACK:
        if (a.callback) a.callback(a.argument);
        break;
    default: break;
    }
}

// The test every step makes at its end, kept apart from the action's run so that it costs
// a step with nothing posted no call.
[[gnu::always_inline]] inline void run_posted() {
    if (k.action.kind != 0) run_action();
}

void log_icon(NodeId icon) {
    if (!log_allocated) return;
    if (++k.log_position >= EXK_LOG_ENTRIES) {
        k.log_wrapped = 1;
        k.log_position = 0;
    }
    QL_INVARIANT(k.log_position >= 0 && k.log_position < EXK_LOG_ENTRIES, "the icon log's position lies in its ring");
    log_entries[k.log_position] = static_cast<int32_t>(icon);
    services->mark_event(17, 0);
}

IconPlace place_of(NodeId icon) {
    IconPlace place = head_of(icon);
    place.parent_type = nd_type(place.parent);
    return place;
}

// What one call of exk_step or exk_walk keeps while it walks a run of Calc icons: whether the kernel
// trace is on (read once a call), and the place of the icon the last climb went to, read
// with its type, which the icon's entry and leaving take instead of fetching it again;
// and the run flags' entry of the icon last entered, found at its entry with the block's
// generation then, which its leaving and the climb from it take while the block stands.
struct Walk {
    bool tracing;
    NodeId icon;
    IconPlace place;
    NodeId flags_icon;
    uint8_t* flags;
    uint32_t flags_generation;
};

// The run flags' entry of the icon: the one its entry found, while the block stands; else
// found again.
[[gnu::always_inline]] inline uint8_t* flags_of(const Walk& walk, NodeId icon) {
    return walk.flags_icon == icon && walk.flags_generation == exdata_generation() ? walk.flags : exdata_entry(icon);
}

// signal_notify with the entry the walk found for the icon.
[[gnu::always_inline]] inline bool signal_notify(const Walk& walk, NodeId icon) {
    const uint8_t* entry = flags_of(walk, icon);
    if (!entry || !exdata_entry_notify(entry)) return false;
    signal_event(16, icon);
    return true;
}

// The place the walk kept of the icon, while its world still runs; null when it kept none.
[[gnu::always_inline]] inline const IconPlace* kept_place(const Walk& walk, NodeId icon) {
    return walk.icon == icon && nd_world_of(icon) == nd_running_world() ? &walk.place : nullptr;
}

void set_current(NodeId icon, int type) {
    k.ks.current = static_cast<int32_t>(icon);
    k.ks.type = static_cast<int16_t>(type);
    sv_icon = icon;
}

// The state-3 rule after message 2: a container that waits for media is done.
void continue_container(NodeId icon) {
    exk_set_state(EXK_ENTERED);
    exk_send_to(EXK_MSG_CONTINUE, icon);
    if (k.ks.state == EXK_MEDIA_WAIT) k.ks.state = EXK_LEAVE;
}

// What the entry of every icon begins with: the icon log, the icon's notice, the trace and
// the state. Answers the icon's run flags, found once for its notice and its serial, and
// again only when the notice ran triggers, which may change them; the walk keeps them.
[[gnu::always_inline]] inline uint8_t* begin_entry(Walk* walk, NodeId icon) {
    if (k.log_size != 0) log_icon(icon);
    uint8_t* entry = exdata_entry(icon);
    if (entry && exdata_entry_notify(entry)) {
        signal_event(16, icon);
        entry = exdata_entry(icon);
    }
    walk->flags_icon = icon;
    walk->flags = entry;
    walk->flags_generation = exdata_generation();
    if (walk->tracing) trace_icon("enter", icon);
    k.ks.state = EXK_ENTERED;
    return entry;
}

// The work of a plain icon's entry: its serial stamped, its calculation run.
[[gnu::always_inline]] inline void enter_plain(NodeId icon, uint8_t* entry) {
    if (entry) exdata_entry_set_serial(entry, static_cast<uint16_t>(exseq_counter()));
    services->run_calc(icon);
}

int state_enter(Walk* walk) {
    const NodeId icon = static_cast<NodeId>(k.ks.current);
    uint8_t* entry = begin_entry(walk, icon);
    switch (class_of(k.ks.type)) {
    case IconClass::plain: enter_plain(icon, entry); break;
    case IconClass::container:
        if (exseq_counter() > EXSEQ_LAST) exseq_renumber();
        exdata_set_serial(icon, static_cast<uint16_t>(exseq_next_number()));
        exk_record_container(icon);
        exk_send_to(EXK_MSG_ENTER, icon);
        continue_container(icon);
        break;
    case IconClass::sound:
        if (entry) exdata_entry_set_serial(entry, static_cast<uint16_t>(exseq_counter()));
        if (services->sound_busy() && nd_property(icon, nd_selector(2, 2, 3, 8)) != 0) {
            k.ks.state = EXK_MEDIA_WAIT;
            services->queue_sound(icon);
        } else {
            services->run_calc(icon);
        }
        break;
    }
    run_posted();
    return 0;
}

// Whether the icon is an Interaction, Decision or Framework, by the place the walk kept of
// it when it has one.
[[gnu::always_inline]] inline bool is_compound(const Walk& walk, NodeId icon) {
    const IconPlace* kept = kept_place(walk, icon);
    return kept ? is_compound_type(kept->type) : nd_is_compound(icon);
}

// Inlined into the walk's loop: for a Calc icon it does little more than move the state.
[[gnu::always_inline]] inline int state_entered(const Walk& walk) {
    k.ks.state = EXK_LEAVE;
    const NodeId icon = static_cast<NodeId>(k.ks.current);
    if (is_compound(walk, icon)) exk_send_to(EXK_MSG_BEGIN_WAIT, icon);
    else if (k.ks.type != ND_CALC) exk_send_to(EXK_MSG_ENTER, icon);
    run_posted();
    return 0;
}

// Whether an Interaction has no responses or one that is not perpetual.
bool has_lasting_response(NodeId icon) {
    NodeId r = nd_first_child(icon);
    if (r == 0) return true;
    for (int32_t guard = 0; r && guard < 0x10000; r = nd_next(r), ++guard)
        if (!services->response_perpetual(r)) return true;
    return false;
}

[[gnu::always_inline]] inline bool pause_applies(NodeId icon, const IconPlace& place) {
    if (nd_number_of(icon) == 1) return false;
    if (place.parent_type == ND_DECISION) return true;
    return place.type == ND_INTERACTION && has_lasting_response(icon);
}

// The climb from the current icon, whose place was read just before; it is read again
// after what a compound's leaving runs, which may have closed its world. Inlined into
// the leaving, which takes it at every icon.
[[gnu::always_inline]] inline int climb(NodeId icon, IconPlace place, Walk* walk) {
    if (is_compound_type(place.type)) {
        services->erase_level(icon, 2);
        exk_send_to(EXK_MSG_LEAVE, icon);
        place = place_of(icon);
    }
    const NodeId parent = place.parent;
    if (nd_number_of(icon) == 1 || parent == 0) {
        // Back at the piece node (or at a node cut off from the tree): the piece has ended.
        k.ks.state = EXK_ENDED;
        trace(TraceChannel::kernel, "piece ended");
        return 1;
    }
    const int ptype = place.parent_type;
    const bool branching = ptype == ND_DECISION || ptype == ND_INTERACTION ||
                           (ptype == ND_FRAMEWORK && nd_list_in_parent(parent, icon) == 2);
    // Where the climb sends a message or signals an event, the icon's type is read again
    // after it.
    const bool sends = branching || (place.next == 0 && ptype == ND_FRAMEWORK);
    if (branching) {
        services->erase_finished_child(parent, icon);
        if (exk_send_to(EXK_MSG_CHILD_FINISHED, parent, static_cast<int32_t>(icon)) == 3) {
            exk_halt();
            return 1;
        }
        exk_set_current(parent);
        exk_record_container(parent);
        continue_container(parent);
    } else if (const NodeId next = place.next) {
        // The head of the sibling's record gives its type, and is kept for its entry and
        // leaving.
        IconPlace next_place = kept_head_of(next);
        next_place.parent_type = next_place.parent == parent ? ptype : nd_type(next_place.parent);
        set_current(next, next_place.type);
        walk->icon = next;
        walk->place = next_place;
        k.ks.state = EXK_ENTER;
    } else if (ptype != ND_FRAMEWORK) {
        exk_set_current(parent);
    } else {
        const int answer = exk_send_to(EXK_MSG_FRAMEWORK_CONTINUES, parent, static_cast<int32_t>(icon));
        if (answer == 1) return 0;
        if (answer == 2) {
            exj_run_queue();
            return 0;
        }
        if (answer == 3) {
            exk_halt();
            return 1;
        }
    }
    const bool signalled = signal_notify(*walk, icon);
    const int type = sends || signalled ? nd_type(icon) : place.type;
    if (type == ND_MAP || type == ND_CALC || type == ND_WAIT) experm_notify_event(2, type, static_cast<int32_t>(icon));
    run_posted();
    return 0;
}

// Inlined into the pass over a Calc icon; the step machine takes it out of line
// (leave_step).
[[gnu::always_inline]] inline int state_leave(Walk* walk) {
    const NodeId icon = static_cast<NodeId>(k.ks.current);
    if (uint8_t* entry = flags_of(*walk, icon)) exdata_entry_set_completed(entry);
    signal_event(2, icon);
    if (walk->tracing) trace_icon("leave", icon);
    // Whether a pause applies is asked first: it is the cheaper question, and for most
    // icons the answer.
    const IconPlace* kept = kept_place(*walk, icon);
    const IconPlace place = kept ? *kept : place_of(icon);
    if (pause_applies(icon, place) && nd_property(icon, nd_selector(0, 0, 0, 4)) != 0) {
        exk_pause_before_leave(icon);
        return 1;
    }
    k.ks.state = EXK_CLIMB;
    return climb(icon, place, walk);
}

[[gnu::noinline]] int leave_step(Walk* walk) { return state_leave(walk); }

int state_climb(Walk* walk) {
    const NodeId icon = static_cast<NodeId>(k.ks.current);
    return climb(icon, place_of(icon), walk);
}

void reset_registers() {
    paused = false;
    k.action = DeferredAction{};
    const NodeId root = piece_root();
    k.ks = KernelState{};
    exk_set_current(root);
    k.nav_from = k.nav_to = k.navigating = 0;
    k.interrupt_value = 0;
    k.resume_flag = exk_piece_resume_option();
    exj_reset();
    services->flush_input();
}

int write_stack() {
    MemHandle group = mg_create();
    if (!group) return EX_ERR_NO_MEMORY;
    uint8_t frame[EXJ_FRAME_SIZE];
    const std::vector<CallFrame>& frames = exj_frames();
    for (size_t i = 0; i < frames.size(); ++i) {
        exj_encode_frame(frames[i], frame);
        if (!mg_set(group, static_cast<uint16_t>(i + 1), frame, sizeof frame)) {
            mg_free(group);
            return EX_ERR_NO_MEMORY;
        }
    }
    return exrec_write(k.stack_record, group, static_cast<int32_t>(mem_size(group)));
}

// The call frames the block's depth counts, read from the call-stack record. A frame
// is refused when its registers could not have been saved by a call: a state the kernel
// never takes, or a depth other than the frames below it (a return would put either into
// the kernel, where the run would stop or its next save be refused).
int read_stack(const KernelBlock& block, std::vector<CallFrame>* out) {
    std::vector<uint8_t> group;
    if (!exrun_read_record(block.stack_record, &group)) return EX_ERR_NO_MEMORY;
    std::vector<uint8_t> frame;
    for (int i = 1; i <= block.ks.depth; ++i) {
        if (exrun_group_get(group, static_cast<uint16_t>(i), &frame) != EXJ_FRAME_SIZE) return EX_ERR_DAMAGED;
        CallFrame f{};
        exj_decode_frame(frame.data(), &f);
        if (!exk_is_state(f.registers.state) || f.registers.depth != i - 1) {
            trace(TraceChannel::kernel, "restore refused: call frame %d state %d depth %d", i, f.registers.state,
                  f.registers.depth);
            return EX_ERR_DAMAGED;
        }
        out->push_back(f);
    }
    return 0;
}

int write_log() {
    uint8_t bytes[EXK_LOG_ENTRIES * 4];
    for (int i = 0; i < EXK_LOG_ENTRIES; ++i) put_le32(bytes + 4 * i, static_cast<uint32_t>(log_entries[i]));
    return exrun_write_record(k.log_record, bytes, sizeof bytes);
}

void fill_block(uint8_t* b) {
    std::memset(b, 0, EXK_BLOCK_SIZE);
    EXK_BLOCK_LAYOUT.encode(k, b);
}

// The kernel's block as saved. Registers the kernel can never be in are refused whole:
// a state no step leaves (the run would stand still for good), or a current icon that is
// neither the piece node nor an icon of the running piece (the first step would end the
// piece, and the next save write that over the records).
int read_block(const uint8_t* b, KernelBlock* out) {
    KernelBlock& s = *out;
    s = EXK_BLOCK_LAYOUT.read(b);
    // Damaged values stay inside their ranges.
    if (s.log_size < 0 || s.log_size > 100) s.log_size = 0;
    if (s.log_position < 0 || s.log_position >= EXK_LOG_ENTRIES) s.log_position = 0;
    if (s.ks.depth < 0) s.ks.depth = 0;
    const NodeId current = static_cast<NodeId>(s.ks.current);
    const bool of_the_piece =
        current == piece_root() || (nd_id_valid(current) && nd_world_of(current) == nd_running_world());
    if (exrun_names_blocks_record({s.log_record, s.stack_record})) return EX_ERR_DAMAGED;
    if (!exk_is_state(s.ks.state) || !of_the_piece) {
        trace(TraceChannel::kernel, "restore refused: state %d at %u of world %d", s.ks.state, nd_number_of(current),
              nd_world_of(current));
        return EX_ERR_DAMAGED;
    }
    return 0;
}

} // namespace

const ExkServices* exk_set_services(const ExkServices* s) {
    const ExkServices* before = services;
    services = s ? s : &default_services;
    return before;
}
const ExkServices& exk_services() { return *services; }
void exk_process_triggers() { process_triggers(); }

IconExecutor exk_set_executor(int type, IconExecutor executor) {
    if (type < 1 || type > 13) return nullptr;
    IconExecutor before = executors[type];
    executors[type] = executor ? executor : program_executors[type];
    return before;
}

int exk_map_executor(IconMessage* m) {
    if (m->message != EXK_MSG_ENTER) return 0;
    if (const NodeId child = nd_first_child(static_cast<NodeId>(m->icon))) {
        exk_set_current(child);
        k.ks.state = EXK_ENTER;
    }
    return 0;
}

// --- the step machine ----------------------------------------------------------------------

namespace {

[[gnu::always_inline]] inline int step_by_state(Walk* walk) {
    switch (k.ks.state) {
    case EXK_ENTER: return state_enter(walk);
    case EXK_ENTERED: return state_entered(*walk);
    case EXK_WAIT:
        if (k.ks.type == ND_DECISION) {
            exk_send_to(EXK_MSG_BEGIN_WAIT, static_cast<NodeId>(k.ks.current));
            return 0;
        }
        return 1;
    case EXK_LEAVE: return leave_step(walk);
    case EXK_CLIMB: return state_climb(walk);
    default: return 1;
    }
}

// Whether the step that just ended leaves a Calc icon about to be entered, entered or
// about to be left, with no deferred action run during it: the next step is then part of
// the run of Calc icons that the call walks.
[[gnu::always_inline]] inline bool in_calc_run(uint32_t actions_before) {
    if (k.ks.type != ND_CALC || actions_run != actions_before) return false;
    return k.ks.state == EXK_ENTER || k.ks.state == EXK_ENTERED || k.ks.state == EXK_LEAVE;
}

// What every step begins with: the triggers due, then a posted action, which is then all
// the step does (answering 0). True when it ran one.
[[gnu::always_inline]] inline bool head_ran_action() {
    if (extrig_pending()) process_triggers();
    if (k.action.kind == 0) return false;
    run_action();
    return true;
}

// One step of a walk: the triggers due, a posted action or the step of the state. Both
// are inlined into the walk's loop, so that its steps save and restore no registers each.
[[gnu::always_inline]] inline int step(Walk* walk) {
    if (head_ran_action()) return 0;
    return step_by_state(walk);
}

// The walk's test after a step: it did work and left a Calc icon in the run with no action
// run, and steps_on lets the walk take the next step.
[[gnu::always_inline]] inline bool goes_on(int answer, uint32_t actions_before) {
    return answer == 0 && in_calc_run(actions_before) && steps_on();
}

// The three steps of the Calc icon the last climb went to (its place kept, its state
// EXK_ENTER, its step's head made), taken one after another in one pass as the walk's loop
// would take them: each step's work as the step machine does it, and between two steps the
// walk's test and the next step's head. A step that finds the kernel elsewhere than the
// icon's next state (a calculation's jump, a trigger's work) is taken as any step. True
// when the walk goes on, the test after the last step taken made; false when it stops,
// the last step having answered 0 as every step of a Calc icon does.
[[gnu::always_inline]] inline bool calc_icon(Walk* walk, uint32_t actions_before) {
    const NodeId icon = static_cast<NodeId>(k.ks.current);
    enter_plain(icon, begin_entry(walk, icon));
    run_posted();
    if (!goes_on(0, actions_before)) return false;
    actions_before = actions_run;
    if (head_ran_action()) return false;
    // Still at the icon, whose kept head gave the type Calc that the register holds, the
    // entered step has no compound to ask of.
    if (k.ks.state != EXK_ENTERED || k.ks.type != ND_CALC || static_cast<NodeId>(k.ks.current) != icon)
        return goes_on(step_by_state(walk), actions_before);
    // The entered step of a Calc icon only moves the state to its leaving: it sends and
    // runs nothing, so that no action can have been posted since the head found none
    // (the step's closing test for one is left out), and of the test after it only
    // steps_on is left, the state and the type being those just set and read.
    k.ks.state = EXK_LEAVE;
    if (!steps_on()) return false;
    actions_before = actions_run;
    if (head_ran_action()) return false;
    if (k.ks.state != EXK_LEAVE) return goes_on(step_by_state(walk), actions_before);
    return goes_on(state_leave(walk), actions_before);
}

} // namespace

int exk_step() {
    Walk walk{trace_enabled(TraceChannel::kernel), 0, {}, 0, nullptr, 0};
    return step(&walk);
}

int exk_walk() {
    Walk walk{trace_enabled(TraceChannel::kernel), 0, {}, 0, nullptr, 0};
    for (;;) {
        const uint32_t actions_before = actions_run;
        if (head_ran_action()) return 0;
        if (k.ks.state == EXK_ENTER && k.ks.type == ND_CALC && walk.icon == static_cast<NodeId>(k.ks.current)) {
            if (!calc_icon(&walk, actions_before)) return 0;
            continue;
        }
        const int answer = step_by_state(&walk);
        if (!goes_on(answer, actions_before)) return answer;
    }
}

int exk_has_work() {
    if (paused || !ex_host().presentation_window()) return 0;
    switch (k.ks.state) {
    case EXK_ENTER:
    case EXK_LEAVE:
    case EXK_ENTERED:
    case EXK_CLIMB: return 1;
    default: return k.action.kind != 0 ? 1 : 0;
    }
}

int exk_post_action(const DeferredAction* a) {
    if (k.action.kind != 0 || !a || a->kind == 0) return 0;
    k.action = *a;
    trace(TraceChannel::kernel, "posted action %d", a->kind);
    return 1;
}

int exk_post_callback(void (*callback)(int32_t), int32_t argument) {
    const DeferredAction a = {EXK_ACT_CALLBACK, 0, callback, argument};
    return exk_post_action(&a);
}

int exk_resume_waiting(NodeId icon) {
    if (static_cast<NodeId>(k.ks.current) == icon && k.ks.state == EXK_WAIT) {
        k.ks.state = EXK_LEAVE;
        return 1;
    }
    std::vector<CallFrame>& frames = exj_frames();
    for (auto f = frames.rbegin(); f != frames.rend(); ++f)
        if (static_cast<NodeId>(f->registers.current) == icon && f->registers.state == EXK_WAIT) {
            f->registers.state = EXK_LEAVE;
            return 1;
        }
    return 0;
}

void exk_begin_media_wait() { k.ks.state = EXK_MEDIA_WAIT; }

int exk_end_media_wait() {
    if (k.ks.state != EXK_MEDIA_WAIT) return 0;
    k.ks.state = EXK_ENTERED;
    return 1;
}

void exk_halt() {
    k.ks.state = EXK_HALTED;
    trace(TraceChannel::kernel, "halted at %u", nd_number_of(static_cast<NodeId>(k.ks.current)));
}

void exk_pause_before_leave(NodeId icon) {
    const NodeId old = sv_icon;
    k.ks.current = static_cast<int32_t>(icon);
    k.ks.type = static_cast<int16_t>(nd_type(icon));
    sv_icon = icon;
    if (!nd_is_ancestor(icon, old)) {
        signal_notify(old);
        signal_notify(icon);
    }
    k.ks.state = EXK_PAUSED;
    trace_icon("pause", icon);
    services->show_continue_button(icon);
}

int exk_send(IconMessage* m) {
    const int type = nd_type(static_cast<NodeId>(m->icon));
    if (type < 1 || type > 13 || !executors[type]) return 0;
    return executors[type](m);
}

int exk_send_to(int32_t message, NodeId icon, int32_t argument, uint16_t flags) {
    IconMessage m{};
    m.message = message;
    m.icon = static_cast<int32_t>(icon);
    m.argument = argument;
    m.flags = flags;
    return exk_send(&m);
}

int exk_continue(int force) {
    if (k.ks.state != EXK_PAUSED) return 0;
    const NodeId icon = static_cast<NodeId>(k.ks.current);
    if (!force && services->has_continue_button(icon)) return 0;
    services->erase_continue_button(icon);
    k.ks.state = EXK_CLIMB;
    return 1;
}

int exk_deliver_input(const ClickRecord* click, int32_t key) {
    if (k.ks.state != EXK_WAIT) return 0;
    IconMessage m{};
    m.icon = k.ks.current;
    if (click) {
        m.message = EXK_MSG_CLICK;
        m.click = *click;
    } else {
        m.message = EXK_MSG_KEY;
        m.key = key;
    }
    const int taken = exk_send(&m);
    if (taken != 0) return 1;
    // A key the waiting icon had no use for ends here, unless a loop "until interrupted"
    // waits for a key or a click: the key is then left to the loop's interrupt.
    return !click && (k.interrupt_value == 0 || k.interrupt_taken != 0) ? 1 : 0;
}

int exk_deliver_halted_key(int32_t key) {
    if (k.ks.state != EXK_HALTED) return 0;
    IconMessage m{};
    m.message = EXK_MSG_KEY;
    m.icon = k.ks.current;
    m.key = key;
    exk_send(&m);
    return 1;
}

int exk_is_ended() { return k.ks.state == EXK_ENDED; }
int exk_not_waiting_media() { return k.ks.state < EXK_MEDIA_WAIT || k.ks.state > EXK_ENTERED; }

KernelState* exk_state() { return &k.ks; }
NodeId exk_sv_icon() { return sv_icon; }

void exk_set_current(NodeId icon) { set_current(icon, nd_type(icon)); }

void exk_set_state(int32_t state) { k.ks.state = state; }

void exk_record_container(NodeId icon) {
    int32_t* slot = nullptr;
    int event = 0;
    switch (nd_type(icon)) {
    case ND_INTERACTION: slot = &k.ks.last_interaction, event = 12; break;
    case ND_DECISION: slot = &k.ks.last_decision, event = 14; break;
    case ND_FRAMEWORK: slot = &k.ks.last_framework, event = 18; break;
    default: return;
    }
    if (*slot != static_cast<int32_t>(icon)) {
        *slot = static_cast<int32_t>(icon);
        signal_event(event, icon);
    }
}

bool exk_paused() { return paused; }

// --- module 1 ------------------------------------------------------------------------------

int exk_module_proc(ModuleMessage* m) {
    switch (m->message) {
    case EX_MSG_BEGIN: {
        reset_registers();
        exj_frames().clear();
        k.stack_record = exrec_new_record();
        k.resume_icon = 0;
        k.log_size = 0;
        k.log_record = 0;
        log_allocated = false;
        m->block_size = EXK_BLOCK_SIZE;
        if (m->block) fill_block(m->block);
        if (k.stack_record == 0) return EX_ERR_NO_MEMORY;
        return write_stack();
    }
    case EX_MSG_RESTORE: {
        if (m->block_size != EXK_BLOCK_SIZE || !m->block) return EX_ERR_MISMATCH;
        // Read whole before any of it is taken: a refused block leaves nothing behind.
        KernelBlock saved{};
        std::vector<CallFrame> frames;
        int rc = read_block(m->block, &saved);
        if (rc == 0) rc = read_stack(saved, &frames);
        if (rc != 0) return rc;
        k = saved;
        exj_frames() = std::move(frames);
        sv_icon = static_cast<NodeId>(k.ks.current);
        k.action = DeferredAction{};
        paused = true;
        log_allocated = false;
        if (k.log_record != 0) {
            std::vector<uint8_t> bytes;
            if (!exrun_read_record(k.log_record, &bytes) || bytes.size() < EXK_LOG_ENTRIES * 4) {
                k.log_size = 0;
                return EX_ERR_NO_MEMORY;
            }
            for (int i = 0; i < EXK_LOG_ENTRIES; ++i) log_entries[i] = static_cast<int32_t>(get_le32(bytes.data() + 4 * i));
            log_allocated = true;
        }
        trace(TraceChannel::kernel, "restored at %u state %d", nd_number_of(static_cast<NodeId>(k.ks.current)), k.ks.state);
        return 0;
    }
    case EX_MSG_SAVE: {
        int rc = write_stack();
        if (rc == 0 && log_allocated) rc = write_log();
        if (m->block && m->block_size >= EXK_BLOCK_SIZE) fill_block(m->block);
        return rc;
    }
    case EX_MSG_END:
        if (k.stack_record) exrec_release(k.stack_record);
        if (k.log_record) exrec_release(k.log_record);
        k.stack_record = k.log_record = 0;
        k.log_size = 0;
        log_allocated = false;
        k.ks.type = 0;
        return 0;
    case EX_MSG_DISCARD:
        exrun_delete_record(k.stack_record);
        exrun_delete_record(k.log_record);
        k.stack_record = k.log_record = 0;
        log_allocated = false;
        return 0;
    case EX_MSG_PAUSE: paused = true; return 0;
    case EX_MSG_RESUME: paused = false; return 0;
    default: return 0;
    }
}

// --- system variables ----------------------------------------------------------------------

NodeId exk_get_interaction() { return static_cast<NodeId>(k.ks.last_interaction); }
NodeId exk_get_decision() { return static_cast<NodeId>(k.ks.last_decision); }
NodeId exk_get_framework() { return static_cast<NodeId>(k.ks.last_framework); }
int32_t exk_navigating() { return k.navigating; }
int32_t exk_nav_to() { return k.nav_to; }
int32_t exk_nav_from() { return k.nav_from; }

void exk_set_navigation(int32_t from, int32_t to, int32_t nav) {
    k.nav_from = from;
    k.nav_to = to;
    k.navigating = nav;
}

int exk_piece_resume_option() { return nd_property(piece_root(), nd_selector(2, 0, 3, 8)) != 0; }
int exk_run_resume_flag() { return k.resume_flag != 0; }
int exk_resume() { return exk_piece_resume_option() && k.resume_flag ? 1 : 0; }

namespace {
// A save that fails is shown to the user by ex_save_state itself.
void save_with_force(int32_t) { ignore_result(ex_save_state(1)); }
} // namespace

void exk_set_resume(int on) {
    // Nothing to do when the piece does not allow resuming or the value is unchanged.
    const int32_t value = on ? 1 : 0;
    if (!exk_piece_resume_option() || value == k.resume_flag) return;
    k.resume_flag = value;
    if (!value) exk_post_callback(save_with_force, 0);
}

uint16_t exk_resume_icon() { return k.resume_icon; }

int exk_set_resume_icon(NodeId icon) {
    if (!nd_id_valid(icon) || nd_type(icon) != ND_CALC || nd_world_of(icon) != nd_running_world()) return 0;
    if (nd_is_ancestor(icon, nd_id(nd_world_of(icon), 2))) return 0;
    k.resume_icon = nd_number_of(icon);
    return 1;
}

void exk_run_resume_icon() {
    const NodeId icon = nd_id(nd_running_world(), k.resume_icon);
    if (k.resume_icon != 0 && nd_id_valid(icon) && nd_type(icon) == ND_CALC) services->run_calc(icon);
}

int exk_icon_log() { return k.log_size; }

void exk_set_log_size(int size) {
    if (size < 0) size = 0;
    if (size > 100) size = 100;
    if (size == k.log_size) return;
    k.log_size = static_cast<int16_t>(size);
    if (size == 0) {
        exrun_delete_record(k.log_record);
        k.log_record = 0;
        log_allocated = false;
    } else if (!log_allocated) {
        std::memset(log_entries, 0, sizeof log_entries);
        k.log_position = 0;
        k.log_wrapped = 0;
        log_allocated = true;
        log_entries[0] = static_cast<int32_t>(sv_icon);
        if (exrec_is_open()) {
            k.log_record = exrec_new_record();
            if (k.log_record) write_log();
        }
    }
    services->mark_event(17, 0);
}

NodeId exk_get_logged_icon(int n) {
    if (!log_allocated || n < 0 || n > k.log_size) return 0;
    int i = k.log_position - n;
    if (i < 0) {
        if (!k.log_wrapped) return 0;
        i += EXK_LOG_ENTRIES;
    }
    return static_cast<NodeId>(log_entries[i]);
}

int32_t exk_decision_interrupt() { return k.interrupt_value; }
int32_t exk_decision_interrupt_taken() { return k.interrupt_taken; }
void exk_set_decision_interrupt(int32_t value, int32_t taken) {
    k.interrupt_value = value;
    k.interrupt_taken = taken;
}
