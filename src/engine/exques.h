// The Interaction icon's executor: an Interaction presents its responses, waits while the
// user acts, has the action judged (exjdg.h), enters the matched response and, when the
// response has run, follows its branching: try again, exit the Interaction, continue with
// the next matching response, or return from the call that entered it.
#pragma once

#include "engine/exk.h"

// Branchings of responses (run flags bits 13-14).
enum : int { EXQUES_TRY_AGAIN = 0, EXQUES_EXIT = 1, EXQUES_CONTINUE = 2, EXQUES_RETURN = 3 };

[[nodiscard]] int exques_handle_message(IconMessage* message);
// Enters a matched response; count_try is 1 for every action of the user.
int exques_enter_response(NodeId response, int count_try);
// 1 when the branching moved the kernel on, 0 when the Interaction waits again.
[[nodiscard]] int exques_take_branch(NodeId interaction, NodeId response);
// A button or menu response was chosen.
void exques_judge_choice(NodeId response);
// A cursor-in-area response is about to be entered: the pending erase runs, then (unless
// the response keeps its display, erase option 3) its Interaction's level-0 displays stay
// from its entry until the pointer leaves the area once the Interaction waits again.
// (The kernel erases displays of erase option 0 on their return; those of option 1 wait
// for the pending erase.)
void exques_defer_erase(NodeId response);
// Erases the pending Interaction's levels 0 and 1 and performs a recorded return erase.
void exques_run_deferred_erase();
// The Interaction presents its responses again: leaving the area erases from now on.
void exques_arm_deferred_erase();
// The pointer left the current cursor-in-area response's area.
void exques_pointer_left();
// 1 when every response of the Interaction is always-active (also when it has none).
[[nodiscard]] int exques_all_always_active(NodeId interaction);

// The kernel's services of Interactions.
[[nodiscard]] int exques_response_perpetual(NodeId response);
void exques_drop_judging(NodeId interaction);
void exques_erase_interaction_objects(NodeId interaction);
