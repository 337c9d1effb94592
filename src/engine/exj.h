// Jump planning and the call stack: a jump is planned as a queue of JumpActions (exits up
// to the common ancestor, entries down to the target, the arrival) and the queue is then
// run; a call is a jump that remembers where it came from in a CallFrame. The queue is
// execution module 19; the call frames are saved with the kernel (module 1).
#pragma once

#include "engine/exk.h"

#include <cstdint>
#include <string>
#include <vector>

constexpr int16_t EXQ_BLOCK_SIZE = 22;
constexpr int EXQ_ENTRY_SIZE = 18;
constexpr int EXJ_FRAME_SIZE = 36;

struct JumpAction {
    int32_t action;
    int32_t icon;
    int32_t state;
    int32_t second;
    uint16_t flags;
};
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
void exj_encode_frame(const CallFrame& frame, uint8_t* out);
void exj_decode_frame(const uint8_t* in, CallFrame* frame);
// The call frames, innermost last (module 1 saves and restores them).
std::vector<CallFrame>& exj_frames();
// Clears the return-erase registers.
void exj_reset();

// --- the queue -----------------------------------------------------------------------------
void exq_begin_plan(int entry_size, int keep);
int exq_push(const JumpAction& action);
int exq_pop(JumpAction* out);
int exq_count();
// The most entries the queue's block holds.
int exq_limit();
int exq_module_proc(ModuleMessage* message);
void exk_run_queue();

// --- jumps and calls -----------------------------------------------------------------------
// 1 when the plan ran; 0 when it could not be made (out of memory: nothing changed).
int exk_jump(NodeId target, uint16_t flags);
void exk_enter_child(NodeId container, NodeId child, uint16_t flags);
int exk_call(NodeId icon, int flag);
int exk_return(NodeId icon);
int exk_return_and_jump(NodeId icon);
int exk_framework_first_pane(NodeId framework);
int exk_call_page(NodeId page);
int exk_leave_framework(NodeId framework);
NodeId exk_caller_of(int depth, NodeId* out_called);
NodeId exk_called_from(NodeId icon);
std::string exk_call_stack_text();
void exk_erase_on_return(NodeId icon);
void exk_set_return_erase(NodeId icon);
void exk_set_return_erase_icon(NodeId icon);
void exk_flush_return_erase();
struct ReturnErase {
    int32_t icon;
    int16_t low;
    int16_t high;
};
ReturnErase exk_return_erase();
int exk_is_called(NodeId icon);
int exk_page_call_pending(NodeId page);
// The erase option of an icon (0-3).
int exk_erase_option(NodeId icon);
