// Judging (execution module 6): a user's action, as a JudgeEvent, is tested against the
// live always-active responses and then against the responses of the waiting Interaction,
// in their order, with the tie-breaks of provisional matches (conditions, tries limits).
// An Interaction whose matched response continues keeps the event, to find the next
// response it matches; those stored events are the module's saved state, with the
// incremental matching states of text-entry responses (item n + 0x4000 of the group: a
// group whose item m holds the key set of response m).
#pragma once

#include "base/layout.h"
#include "base/set.h"
#include "engine/exans.h"

constexpr int16_t EXJDG_BLOCK_SIZE = 6;

// The head of an item of the saved group (and of a states group nested in it): the tag,
// then the length of the bytes that follow. A tag of 0 alone ends the group.
constexpr uint32_t EXJDG_ITEM_HEAD = 4;
struct JudgeItemHead {
    uint16_t tag, length;
};
inline constexpr auto EXJDG_ITEM_HEAD_LAYOUT = layout::table<JudgeItemHead, EXJDG_ITEM_HEAD>(
    layout::u16("tag", 0, &JudgeItemHead::tag), layout::u16("length", 2, &JudgeItemHead::length));

struct JudgeResult {
    NodeId matched = 0;
    // The hot spot or hot object with the highlight option that matched.
    NodeId highlight = 0;
};

// The walk over the live always-active responses, then over the waiting Interaction's.
JudgeResult exjdg_judge_event(const JudgeEvent& event);
// The walk over one Interaction's responses only.
JudgeResult exjdg_judge_interaction(NodeId interaction, const JudgeEvent& event);
// Tests one response against the event; tries_adjust adds one to the Interaction's Tries
// while the response is asked (except for kinds that do not count it).
[[nodiscard]] bool exjdg_matches(NodeId response, const JudgeEvent& event, NodeId interaction, bool tries_adjust);
// The first following sibling of `after` that matches the Interaction's stored event.
NodeId exjdg_next_match(NodeId interaction, NodeId after);
// The first tries-limit response after the selected one whose limit is reached.
NodeId exjdg_tries_limit_reached(NodeId interaction);

// Judges the text typed into the entry field of the waiting Interaction: its text
// becomes EntryText and is judged against the Interaction's responses; a match is
// entered, else the try is counted and the field is made editable again.
void exjdg_judge_entry(NodeId interaction);
// Judges the Interaction's EntryText against its own responses and enters a match (a try).
[[nodiscard]] bool exjdg_judge_entry_text(NodeId interaction);
// The incremental matching state of a text-entry response of the Interaction, kept until
// the Interaction is left (made empty when there is none yet; none without memory).
KeySet exjdg_entry_state(NodeId interaction, NodeId response);
void exjdg_forget_entry_states(NodeId interaction);

// The stored events of Interactions.
void exjdg_store_event(NodeId interaction, const JudgeEvent& event);
[[nodiscard]] bool exjdg_stored_event(NodeId interaction, JudgeEvent* out);
void exjdg_forget_event(NodeId interaction);

int exjdg_module_proc(ModuleMessage* message);
