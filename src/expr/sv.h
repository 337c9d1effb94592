// System variables: the table of the 199 variables (VariableId 8193 + index, name
// string 624 + index; the rows are sv_rows.inc) with their types, categories, icon
// contexts and writability, the icon a variable speaks of, and the getters, setters and
// resets behind them.
#pragma once

#include "expr/ev_value.h"
#include "expr/sv_ids.h"

#include <cstdint>
#include <string>

constexpr int SV_COUNT = 199;
constexpr uint16_t SV_FIRST = 8193;
constexpr uint16_t SV_LAST = SV_FIRST + SV_COUNT - 1;
constexpr unsigned STR_SYSVAR_NAMES = 624;

// Value type of a logical variable (held as integer 0 or 1).
constexpr int16_t SVT_LOGICAL = 5;

// Context byte: icon-context kind in the low 4 bits, bit 6 writable.
constexpr uint8_t SVK_GLOBAL = 0;
constexpr uint8_t SVK_ICON = 1;
constexpr uint8_t SVK_INTERACTION = 2;
constexpr uint8_t SVK_DECISION = 3;
constexpr uint8_t SVK_RESPONSE = 4;
constexpr uint8_t SVK_PATH = 5;
constexpr uint8_t SVK_EXECUTING = 6;
constexpr uint8_t SVK_FRAMEWORK = 7;
constexpr uint8_t SV_KIND_MASK = 0x0F;
constexpr uint8_t SV_WRITABLE = 0x40;

constexpr uint8_t SVC_RESERVED = 98;

// Ids the rest of the system names.
constexpr uint16_t SV_ENTRY_TEXT = sysvar::EntryText;
constexpr uint16_t SV_CHOICE_NUMBER = sysvar::ChoiceNumber;
constexpr uint16_t SV_JUDGED_INTERACTIONS = sysvar::JudgedInteractions;
constexpr uint16_t SV_PERCENT_WRONG = sysvar::PercentWrong;
constexpr uint16_t SV_USER_NAME = sysvar::UserName;
constexpr uint16_t SV_FIRST_NAME = sysvar::FirstName;
constexpr uint16_t SV_EXECUTING_ICON_ID = sysvar::ExecutingIconID;
constexpr uint16_t SV_TIME_REMAINING = sysvar::TimeRemaining;
constexpr uint16_t SV_MATCHED_ICON_TITLE = sysvar::MatchedIconTitle;
constexpr uint16_t SV_EXECUTING_ICON_TITLE = sysvar::ExecutingIconTitle;
constexpr uint16_t SV_RESUME = sysvar::Resume;
constexpr uint16_t SV_OBJECT_MOVED = sysvar::ObjectMoved;
constexpr uint16_t SV_TIME_OUT_LIMIT = sysvar::TimeOutLimit;
constexpr uint16_t SV_WORD_CLICKED = sysvar::WordClicked;
constexpr uint16_t SV_LINE_CLICKED = sysvar::LineClicked;
constexpr uint16_t SV_OBJECT_CLICKED = sysvar::ObjectClicked;
constexpr uint16_t SV_SEARCH_PATH = sysvar::SearchPath;
constexpr uint16_t SV_ICON_OF_REFERENCE = sysvar::IconOfReference;  // no name: the target of a bare @ reference
constexpr uint16_t SV_ICON_ID = sysvar::IconID;
constexpr uint16_t SV_ICON_TITLE = sysvar::IconTitle;

struct SysVarEntry {
    uint16_t id;       // sysvar::
    const char* name;  // as the string table has it (624 + index); empty for a nameless row
    int16_t type;      // VT_STRING, VT_INTEGER, VT_REAL or SVT_LOGICAL
    uint8_t category;  // 1-9 the family, 98 reserved, 99 no family
    uint8_t context;
    bool by_module;    // computed by the module it speaks of, through sv_register_procs
};

// Checks the table (sv_check_rows), forgets the name hash and records the working
// folder. 1 or 0; a fault of the table is reported on the standard error.
[[nodiscard]] int sv_build_table();
// What is wrong with rows meant as the table of every system variable: an id outside
// 8193-8391, one claimed twice or by no row, a row out of id order, a type that is none
// of the four, or a name that is not the string table's for its id. Empty when nothing is.
std::string sv_check_rows(const SysVarEntry* rows, int count);
const SysVarEntry* sv_entry(uint16_t id);
// The id of a name (ignoring case), 0 for none; the unnamed ids are never found.
uint16_t sv_find_by_name(const char* name);
// The name of an id; its length, 0 (an empty text) for an unnamed id or one outside.
int sv_get_name(uint16_t id, char* buffer, int size);
[[nodiscard]] int sv_is_writable(uint16_t id);
[[nodiscard]] int sv_is_reserved(uint16_t id);
[[nodiscard]] int sv_context_kind(uint16_t id);
// Whether the variable is computed here or its module has registered its procedures; a
// variable that is not built answers the empty value of its type.
[[nodiscard]] int sv_is_built(uint16_t id);
// Whether reading the variable with an icon only gives that icon, or 0 when it is not a
// valid icon (IconID and the target of a bare @ reference, while no module has
// registered a getter for it): the read reaches no record, no other variable and no
// module, and its value stays while the icon's world is open.
[[nodiscard]] int sv_gives_named_icon(uint16_t id);

// The procedures of a system variable that the module it speaks of computes: the getter
// fills `out` for the icon the variable speaks of (0 for a global one); the setter (none
// for a variable that is only read) takes the value converted to the variable's type.
using SvGetProc = void (*)(uint32_t icon, Value* out);
using SvSetProc = void (*)(uint32_t icon, const Value* value);
struct SvProcs {
    uint16_t id;
    SvGetProc get;
    SvSetProc set;
};
// Gives rows of the table their procedures: each module registers its family's rows at
// start-up. A row given no getter answers as not built again; ids outside the table are
// ignored.
void sv_register_procs(const SvProcs* rows, int count);
// What is wrong with the procedures once every module has started: a row computed by its
// module that no module gave a getter, or a row that two modules gave different getters
// (registering the row again without a getter ends the claim). Empty when nothing is.
std::string sv_unfilled();
// The icons that variables of a context kind speak of when no icon is named: the current
// icon of a kind (SVK_INTERACTION, SVK_DECISION, SVK_FRAMEWORK, SVK_EXECUTING) and the
// selected child of an Interaction or Decision. The engine installs its procedures at
// program start; without them (or where one answers 0) there is none.
struct SvIconContext {
    uint32_t (*current_of_kind)(int kind);
    uint32_t (*selected_child)(uint32_t icon);
};
void sv_set_icon_context(const SvIconContext* context);

// The value on behalf of the evaluating icon, `icon` named with @ or 0. 0, or an
// expression error code.
int sv_get_value(uint32_t evaluating_icon, uint16_t id, uint32_t icon, Value* out);
// Assignment; ignored when the variable's icon is not there.
void sv_set_value(uint32_t evaluating_icon, uint16_t id, uint32_t icon, const Value* value);
// Back to the empty value of its type, at the start of a fresh run.
void sv_reset_value(uint32_t evaluating_icon, uint16_t id);
// The icon the variable speaks of by its context kind; 0 for none.
uint32_t sv_resolve_context_icon(uint32_t evaluating_icon, uint16_t id, uint32_t icon, int kind);
// Sets (or with 0 clears) the icon that library icons speak for; answers the icon.
uint32_t sv_set_context_icon(uint32_t icon);
