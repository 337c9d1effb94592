// Names of variables and icons: the id ranges of variables, library icons, reserved
// icon titles and which references can be assigned.
#pragma once

#include "base/mg.h"

#include <cstdint>

// The longest variable name, in characters.
constexpr int VAR_NAME_LIMIT = 40;

// The name held by a name-group item: its bytes cut to VAR_NAME_LIMIT and ended with a
// zero in `name` (VAR_NAME_LIMIT + 1 characters).
void var_name_of_item(const uint8_t* data, uint16_t length, char* name);

// A search of a name group for a name, ignoring case: walking the group's items with
// var_name_search_walk and the search as its data leaves in `found` the tag of the first
// item with that name, 0 for none. Deleted slots (named "%") never match.
struct VarNameSearch {
    const char* name;
    uint16_t found;
};
[[nodiscard]] int var_name_search_walk(uint16_t tag, uint8_t* data, uint16_t length, void* search, MgEnumContext* context);

// Kinds of a VariableId: 1 user variable, 2 system variable, 3 run-time variable, 0 none.
constexpr int VAR_KIND_NONE = 0;
constexpr int VAR_KIND_USER = 1;
constexpr int VAR_KIND_SYSTEM = 2;
constexpr int VAR_KIND_RUNTIME = 3;

constexpr unsigned STR_RESERVED_TITLES = 1232;  // five titles, the last "DeletedVariable"
constexpr int VAR_RESERVED_TITLE_COUNT = 5;

// Inline: the variable store and the interpreter ask it on every variable they reach.
inline int var_get_id_kind(uint16_t id) {
    if (id >= 1 && id <= 8192) return VAR_KIND_USER;
    if (id >= 8193 && id <= 12288) return VAR_KIND_SYSTEM;
    if (id >= 12289 && id <= 16383) return VAR_KIND_RUNTIME;
    return VAR_KIND_NONE;
}
// Whether the icon is node 2 of its world, the head of a library's icons, or below it.
[[nodiscard]] int var_is_library_icon(uint32_t icon);
// Whether a text is one of the reserved titles, ignoring case.
[[nodiscard]] int title_is_reserved(const char* title);
// The title by which the system shows an icon (icon functions, icon logs): the source of
// a conditional response's condition; the running piece's display name for node 1 of a
// piece's world and node 2 of a library's; any other icon's own title.
void title_get_icon_title(uint32_t icon, char* buffer, int size);
// Where the running piece's display name comes from (the shell installs it; without it
// those nodes give their own titles).
void var_set_piece_name_hook(void (*piece_name)(char* buffer, int size));
// Whether a reference {icon part, VariableId << 16} can be assigned.
[[nodiscard]] int ev_is_assignable(uint32_t ref);

struct Value;

// Where a world keeps its user variables: the name group and the value group, record
// numbers of tagged groups in the world's file (0 for none). The world's opening sets
// them; closing sets them to 0.
void var_set_world_groups(int world, uint16_t name_group, uint16_t value_group);
// The steps of opening and closing a world: its name and value groups from its header
// (words NDH_VARIABLE_NAMES and NDH_VARIABLE_VALUES), and for the running piece's world
// the name index. 0 (opening never fails the world).
[[nodiscard]] int32_t var_open_world_groups(int world);
void var_close_world_groups(int world);
[[nodiscard]] int32_t var_open_world_index(int world);
// Registers those steps with the store's world opening: whoever runs expressions over
// worlds calls it before the first world opens.
void var_install_world_steps();
// A user variable's name (0 and an empty text for a deleted slot or none), or a system
// variable's name; the length.
int var_get_name(int world, uint16_t id, char* buffer, int size);
// The user variable of the world with that name (ignoring case), 0 for none.
uint16_t var_find_user_by_name(int world, const char* name);
// The user variable with that name, else the system variable with that name, else 0.
uint16_t var_find_any_by_name(uint32_t icon, const char* name);
// The stored initial value of a user variable from the world's value group (integer 0
// when there is none); a world text gets the world's slot.
void var_get_record(int world, uint16_t id, Value* out);
// Each named user variable of the world in id order; stops when the callback answers 0.
using VarEnumProc = int (*)(uint16_t id, const char* name, void* data);
void var_enum_names(int world, VarEnumProc callback, void* data);

// The name index of one world (the open piece's): upper-cased names, first 40
// characters, to ids. Loading takes the stored index when it passes its check (a prime
// size of at least 11, an empty slot, ids 1..8192) and builds it from the name group
// otherwise: 0, 8 or 5002.
int var_load_name_index(int world);
// The same with the stored index in the given record of the world (0 for none).
[[nodiscard]] int var_load_name_index_from(int world, uint16_t record);
// Builds the index afresh: 1 or 0.
[[nodiscard]] int var_build_name_index(int world);
void var_free_name_index(int world);
[[nodiscard]] int var_indexed_world();
