// Scores (execution module 16): six 16-bit counters of judged Interactions and responses,
// and the percentages of correct and wrong responses, read and set as system variables.
#pragma once

#include "engine/ex.h"
#include "store/nd.h"

#include <cstdint>

constexpr int16_t EXSCORE_BLOCK_SIZE = 12;

enum : int {
    EXSCORE_INTERACTIONS, EXSCORE_RESPONSES, EXSCORE_CORRECT, EXSCORE_WRONG, EXSCORE_FIRST_CORRECT,
    EXSCORE_FIRST_WRONG, EXSCORE_COUNTERS,
};

// An Interaction has scored responses when any of its responses has a status.
[[nodiscard]] bool exscore_has_scored(NodeId interaction);
// An Interaction with scored responses was entered.
void exscore_count_interaction(NodeId interaction);
// A response of an Interaction with scored responses was entered.
void exscore_count_response(NodeId interaction, NodeId response);
uint16_t exscore_get(int counter);
// Stores a value limited to 0-65535.
void exscore_set(int counter, int32_t value);
// 100 x correct (or wrong) / (correct + wrong), 0 when both are 0.
int32_t exscore_percent_correct();
[[nodiscard]] int32_t exscore_percent_wrong();

int exscore_module_proc(ModuleMessage* message);
