// Connects the expression language to the variable store, the system-variable and
// system-function tables, the names of variables and the international settings.
#pragma once

#include <cstdint>

// Installs the connection as the expression modules' host.
void ev_install_system_host();
// The procedure by which the host answers whether the run is being ended
// (ExprHost::run_ending), filled by the shell before the host is installed; without one
// a run is never being ended.
void ev_set_run_ending_hook(int (*run_ending)(int look_at_input));

// Resolves Name[@Title] on behalf of the evaluating icon (title null when none, icon_id
// 0 when none) into a reference {icon part, VariableId << 16}; an expression error code.
[[nodiscard]] int ev_resolve_variable_ref(uint32_t evaluating_icon, const char* name, const char* title, uint32_t icon_id,
                            uint32_t* out_ref);
// The text of a reference as the detokenizer writes it; its length.
int ev_reference_text(uint32_t evaluating_icon, uint32_t ref, char* buffer, int size);
