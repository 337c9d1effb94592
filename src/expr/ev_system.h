// Connects the expression language to the variable store, the system-variable and
// system-function tables, the names of variables and the international settings.
#pragma once

#include <cstdint>

// Installs the connection as the expression modules' host.
void ev_install_system_host();

// Resolves Name[@Title] on behalf of the evaluating icon (title null when none, icon_id
// 0 when none) into a reference {icon part, VariableId << 16}; an expression error code.
int ev_resolve_variable_ref(uint32_t evaluating_icon, const char* name, const char* title, uint32_t icon_id,
                            uint32_t* out_ref);
// The text of a reference as the detokenizer writes it; its length.
int ev_reference_text(uint32_t evaluating_icon, uint32_t ref, char* buffer, int size);
