// The procedures the expression modules call in the rest of the system, and the answers
// given while no module has installed its own.
#include "expr/ev_host.h"

#include "expr/ev_step_internal.h"
#include "expr/ev_value.h"

namespace {

const char* no_text(const Value*) { return nullptr; }
void no_unlock(const Value*) {}
int no_get(uint32_t, uint32_t, uint16_t, Value* out) {
    ev_init_value(out);
    return 0;
}
int no_set(uint32_t, uint32_t, uint16_t, const Value*) { return 0; }
int no_call(uint32_t, int16_t, int, Value*, Value* result) {
    ev_init_value(result);
    return 0;
}
int not_halted() { return 0; }
win::HWND no_window() { return nullptr; }
int not_ending(int) { return 0; }
int no_variable(uint32_t, const char*, const char*, uint32_t*) { return 22; }
int not_assignable(uint32_t) { return 0; }
int no_function(uint32_t, const char*, int16_t*) { return 21; }
int no_signature(uint32_t, int16_t, FunctionSignature*) { return 0; }
int no_name(uint32_t, char* buffer, int size) {
    if (size > 0) buffer[0] = 0;
    return 0;
}
int no_function_name(int16_t, char* buffer, int size) {
    if (size > 0) buffer[0] = 0;
    return 0;
}
char point() { return '.'; }
char comma() { return ','; }
int no_slot(uint32_t, uint32_t, uint16_t, ExprVariableSlot*) { return 0; }
void no_report(uint16_t) {}
int not_plain(int16_t) { return 0; }
int not_array(int16_t) { return 0; }

const ExprHost DEFAULT_HOST = {no_text,       no_unlock,      no_get,       no_set,
                               nullptr,       no_call,       not_halted,     no_window,    not_ending,
                               no_variable,   not_assignable, no_function,  no_signature,
                               no_name,       no_function_name, point,      comma,
                               comma,         no_slot,        no_report,    not_plain,     not_array,
                               nullptr,       nullptr,        nullptr,      nullptr};

const ExprHost* current = &DEFAULT_HOST;

} // namespace

const ExprHost* ev_set_host(const ExprHost* host) {
    const ExprHost* old = current;
    current = host ? host : &DEFAULT_HOST;
    // What the kept decodes worked out of the table before may no longer hold, whether it
    // is another table or the same one changed.
    ev_outdate_decodes();
    return old;
}

const ExprHost& ev_host() { return *current; }

const ExprHost& ev_default_host() { return DEFAULT_HOST; }
