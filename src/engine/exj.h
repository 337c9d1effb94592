// Jump planning and the call stack: a jump is planned as a queue of JumpActions (exits up
// to the common ancestor, entries down to the target, the arrival) and the queue is then
// run; a call is a jump that remembers where it came from in a CallFrame. The queue is
// execution module 19 (exq.h); the call frames are saved with the kernel (module 1).
#pragma once

#include "engine/exk.h"
#include "engine/exq.h"

#include <cstdint>
#include <string>
#include <vector>

constexpr int EXJ_FRAME_SIZE = 36;

// The actions of a plan.
enum : int32_t {
    EXJ_ENTER_CONTAINER = 1, EXJ_LEAVE_ICON, EXJ_RUN_PANE, EXJ_STAMP, EXJ_ERASE_RESPONSES,
    EXJ_NAVIGATION, EXJ_DROP_CALL, EXJ_SWITCH_CALL, EXJ_ERASE_LEVEL, EXJ_ARRIVE,
    EXJ_ARRIVE_AND_CALL, EXJ_RETURN, EXJ_DONE,
};
// Jump flags.
constexpr uint16_t EXJ_ERASE = 1;
constexpr uint16_t EXJ_FROM_OUTSIDE = 2;
constexpr uint16_t EXJ_NEXT_MATCHING = 4;
constexpr uint16_t EXJ_PAGE_FLAG = 8;

struct CallFrame {
    KernelState registers;
    int32_t parent_interaction;
    int32_t selected_response;
    int32_t called;
};
inline constexpr auto EXJ_FRAME_LAYOUT = layout::table<CallFrame, EXJ_FRAME_SIZE>(
    layout::nested("registers", 0, &CallFrame::registers, EXK_STATE_LAYOUT),
    layout::s32("parent_interaction", 24, &CallFrame::parent_interaction),
    layout::s32("selected_response", 28, &CallFrame::selected_response), layout::s32("called", 32, &CallFrame::called));
void exj_encode_frame(const CallFrame& frame, uint8_t* out);
void exj_decode_frame(const uint8_t* in, CallFrame* frame);
// The call frames, innermost last (module 1 saves and restores them).
std::vector<CallFrame>& exj_frames();
// Clears the return-erase registers.
void exj_reset();

// Carries out the queued actions until one leaves the kernel a step to take, then
// processes the triggers.
void exj_run_queue();

// --- jumps and calls -----------------------------------------------------------------------
// 1 when the plan ran; 0 when it could not be made (out of memory: nothing changed).
[[nodiscard]] int exj_jump(NodeId target, uint16_t flags);
void exj_enter_child(NodeId container, NodeId child, uint16_t flags);
[[nodiscard]] int exj_call(NodeId icon, int flag);
int exj_return(NodeId icon);
[[nodiscard]] int exj_return_and_jump(NodeId icon);
[[nodiscard]] int exj_framework_first_pane(NodeId framework);
int exj_call_page(NodeId page);
int exj_leave_framework(NodeId framework);
NodeId exj_caller_of(int depth, NodeId* out_called);
NodeId exj_called_from(NodeId icon);
std::string exj_call_stack_text();
void exj_erase_on_return(NodeId icon);
void exj_set_return_erase(NodeId icon);
void exj_flush_return_erase();
struct ReturnErase {
    int32_t icon;
    int16_t low;
    int16_t high;
};
[[nodiscard]] int exj_is_called(NodeId icon);
[[nodiscard]] int exj_page_call_pending(NodeId page);
// The erase option of an icon (0-3).
[[nodiscard]] int exj_erase_option(NodeId icon);
