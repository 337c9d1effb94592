// The expression modules' host over the variable store and the tables.
#include "expr/ev_system.h"

#include "base/intl.h"
#include "base/text.h"
#include "expr/ev_host.h"
#include "expr/ev_run.h"
#include "expr/ev_sysfunc.h"
#include "expr/sv.h"
#include "expr/ucd.h"
#include "expr/var.h"
#include "expr/varstore.h"
#include "store/nd.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Characters without the ending zero: a name of exactly 40 passes, 41 gives error 27, and name
// buffers are one longer.
constexpr int NAME_LIMIT = 40;
constexpr unsigned STR_DELETED_VARIABLE = 1236;

int get_variable(uint32_t evaluating_icon, uint32_t icon, uint16_t id, Value* out) {
    exvar_get(evaluating_icon, icon, id, out);
    return 0;
}

// Only running out of memory is passed on, as error 11; any other outcome of the store counts as
// success here.
int set_variable(uint32_t evaluating_icon, uint32_t icon, uint16_t id, const Value* value) {
    return exvar_set(evaluating_icon, icon, id, value) == RM_NO_MEMORY ? 11 : 0;
}

int set_variable_taking(uint32_t evaluating_icon, uint32_t icon, uint16_t id, Value* value) {
    return exvar_set_taking(evaluating_icon, icon, id, value) == RM_NO_MEMORY ? 11 : 0;
}

// A user variable's set stores the value (in the piece's own variable or the one a
// library's is mapped to) and marks it changed: the store's change hook only marks.
int set_reaches_store_only(uint32_t, uint32_t, uint16_t id) { return var_get_id_kind(id) == VAR_KIND_USER; }

int user_function(int16_t id) { return ucd_function_kind(id) == UCD_KIND_USER; }

// An id that is not a user function's goes to the system table, which leaves an empty result for
// an id it does not hold.
int call_function(uint32_t evaluating_icon, int16_t id, int count, Value* args, Value* result) {
    if (user_function(id)) return ucd_call_function(evaluating_icon, id, count, args, result);
    return ev_call_sysfunc(evaluating_icon, id, count, args, result);
}

// The answer follows the handler the row holds now, so registering another one can change it, here
// and in array_function.
int plain_function(int16_t id) { return ucd_function_kind(id) == UCD_KIND_SYSTEM && ev_sysfunc_is_plain(id); }
int array_function(int16_t id) {
    return ucd_function_kind(id) == UCD_KIND_SYSTEM && ev_sysfunc_reaches_array_only(id);
}

int resolve(uint32_t icon, const char* name, const char* title, uint32_t* out) {
    return ev_resolve_variable_ref(icon, name, title, 0, out);
}

// System functions first, then the user-code functions of the icon's world.
int lookup_function(uint32_t icon, const char* name, int16_t* out) {
    // Only 21 (no such name, or a row unavailable here) goes on to the user functions. 27 and 31
    // are final, so a user function with a reserved name is not reached from here.
    const int error = ev_lookup_sysfunc(name, out);
    if (error != 21) return error;
    return ucd_find_by_name(nd_world_of(icon) ? nd_world_of(icon) : nd_running_world(), name, out);
}

int function_signature(uint32_t icon, int16_t id, FunctionSignature* out) {
    if (ucd_function_kind(id) == UCD_KIND_USER)
        return ucd_compiler_signature(nd_world_of(icon) ? nd_world_of(icon) : nd_running_world(), id, out);
    return ev_sysfunc_signature(id, out);
}

// References name icons of the evaluating icon's world; outside an evaluation, of the
// running piece's.
int variable_text(uint32_t ref, char* buffer, int size) {
    uint32_t icon = ev_get_current_icon();
    if (icon == 0) icon = nd_id(nd_running_world(), 1);
    return ev_reference_text(icon, ref, buffer, size);
}

int function_name(int16_t id, char* buffer, int size) {
    if (ucd_function_kind(id) != UCD_KIND_USER) return ev_sysfunc_name(id, buffer, size);
    const uint32_t icon = ev_get_current_icon();
    const int world = icon != 0 ? nd_world_of(icon) : nd_running_world();
    // ucd_name_of answers 0 on success, which is turned into the name's length, so that 0 means no
    // name.
    return ucd_name_of(world, id, buffer, size) == 0 ? static_cast<int>(std::strlen(buffer)) : 0;
}

// The separators of the international settings; "." "," and "," where they set none.
char decimal_char() { return intl_decimal_char() ? intl_decimal_char() : '.'; }
char list_char() { return intl_list_char() ? intl_list_char() : ','; }
char thousands_char() { return intl_thousands_char() ? intl_thousands_char() : ','; }

int (*run_ending_hook)(int) = nullptr;

// Starts from a copy of the current host, so entries not set below keep what that host had.
ExprHost system_host() {
    ExprHost h = ev_host();
    if (run_ending_hook) h.run_ending = run_ending_hook;
    h.lock_text = exvar_lock_text;
    h.lock_text_sized = exvar_lock_text_sized;
    h.unlock_text = exvar_unlock_text;
    h.get_variable = get_variable;
    h.set_variable = set_variable;
    h.set_variable_taking = set_variable_taking;
    h.call_function = call_function;
    h.resolve_variable = resolve;
    h.is_assignable = ev_is_assignable;
    h.lookup_function = lookup_function;
    h.function_signature = function_signature;
    h.variable_text = variable_text;
    h.function_name = function_name;
    h.decimal_char = decimal_char;
    h.list_char = list_char;
    h.thousands_char = thousands_char;
    h.variable_slot = exvar_variable_slot;
    h.variable_set = exvar_slot_set;
    h.plain_function = plain_function;
    h.array_function = array_function;
    // This stores what the call answers at installation, where the entries around it store the
    // functions themselves.
    h.slot_generation = exvar_slot_generation();
    h.set_reaches_store_only = set_reaches_store_only;
    h.user_function = user_function;
    return h;
}

ExprHost installed;

} // namespace

// Takes effect at the next ev_install_system_host, which copies the pointer into the host; a null
// hook leaves the entry of the host copied from.
void ev_set_run_ending_hook(int (*run_ending)(int)) { run_ending_hook = run_ending; }

void ev_install_system_host() {
    // Taking the host out first keeps system_host from copying entries of an earlier installation,
    // such as an old run-ending hook. `installed` is static because the host is set by its
    // address.
    ev_set_host(nullptr);
    installed = system_host();
    ev_set_host(&installed);
}

// Packs a reference as the variable id in the high 16 bits and the icon number in the low 16, 0
// for no icon: id 5 with icon 3 gives 0x00050003. Answers 0 or an error number, and writes out_ref
// only on success.
int ev_resolve_variable_ref(uint32_t evaluating_icon, const char* name, const char* title, uint32_t icon_id,
                            uint32_t* out_ref) {
    bool with_icon = title != nullptr || icon_id != 0;
    // An empty name keeps this id, so the reference stands for the icon alone.
    uint16_t id = SV_ICON_OF_REFERENCE;
    bool library = var_is_library_icon(evaluating_icon);
    if (name[0] != 0) {
        if (std::strlen(name) > NAME_LIMIT) return 27;
        // Runtime names are tried first and so win over other variables of the same name; an
        // evaluating icon of a library skips them.
        uint16_t runtime = library ? 0 : exvar_find_name(name);
        if (runtime != 0) {
            if (with_icon) return 25;
            *out_ref = static_cast<uint32_t>(runtime) << 16;
            return 0;
        }
        id = var_find_any_by_name(evaluating_icon, name);
        // Past this point only system variables may carry an icon; runtime and user variables
        // answer 25 with one.
        if (id == 0) return with_icon ? 25 : 22;
        if (var_get_id_kind(id) == VAR_KIND_USER) {
            if (with_icon) return 25;
        } else {
            if (sv_is_reserved(id)) return 31;
            if (with_icon && library) return 32;
        }
    }
    if (!with_icon) {
        *out_ref = static_cast<uint32_t>(id) << 16;
        return 0;
    }
    if (sv_context_kind(id) == SVK_GLOBAL) return 24;
    // Only the low half of icon_id is kept, so 0x00020007 gives 7. A title, when given, replaces
    // it.
    uint16_t icon_part = static_cast<uint16_t>(icon_id);
    if (title != nullptr) {
        if (title[0] == 0 || title_is_reserved(title)) return 28;
        int unique = 0;
        NodeId icon = nd_find_by_title(nd_world_of(evaluating_icon), title, 0, &unique);
        if (icon == 0) return 23;
        // A title shared by several icons is refused rather than settled by the first one found.
        if (!unique) return 26;
        icon_part = nd_number_of(icon);
    }
    *out_ref = (static_cast<uint32_t>(id) << 16) | icon_part;
    return 0;
}

// The reverse of ev_resolve_variable_ref: a variable x of an icon titled Say "hi" reads x@"Say
// \"hi\"".
int ev_reference_text(uint32_t evaluating_icon, uint32_t ref, char* buffer, int size) {
    if (size <= 0) return 0;
    uint16_t id = static_cast<uint16_t>(ref >> 16);
    uint16_t icon_part = static_cast<uint16_t>(ref);
    // With an icon named, the executing-icon ids are written under the plain icon variables'
    // names.
    if (icon_part != 0 && id == SV_EXECUTING_ICON_ID) id = SV_ICON_ID;
    if (icon_part != 0 && id == SV_EXECUTING_ICON_TITLE) id = SV_ICON_TITLE;
    char name[NAME_LIMIT + 1] = "";
    if (var_get_id_kind(id) == VAR_KIND_RUNTIME) exvar_runtime_name(id, name, sizeof name);
    else var_get_name(static_cast<int>(evaluating_icon >> 16), id, name, sizeof name);
    // A nameless id gets the deleted-variable text, except the icon-only reference, whose text is
    // just the @ part.
    if (name[0] == 0 && id != SV_ICON_OF_REFERENCE)
        win::LoadStringA(nullptr, STR_DELETED_VARIABLE, name, sizeof name);
    std::string text = name;
    NodeId icon = nd_id(nd_world_of(evaluating_icon), icon_part);
    // When the icon number is no longer valid, the text is the variable's name alone.
    if (icon_part != 0 && nd_id_valid(icon)) {
        char title[ND_TITLE_MAX + 1];
        nd_title(icon, title, sizeof title);
        text += "@\"";
        for (const char* p = title; *p != 0; ++p) {
            // Quotes and backslashes are escaped so that the title's end stays unambiguous.
            if (*p == '"' || *p == '\\') text += '\\';
            text += *p;
        }
        text += '"';
    }
    return text_copy_bounded(buffer, text.c_str(), size);
}
