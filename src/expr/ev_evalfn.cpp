/*
 * Compiles an expression held in text, runs the resulting block at once and frees it, so nothing
 * compiled outlives the call. Both entry points share one routine and differ only in whether
 * assignments may run. Either stage's error code goes to the calling icon's two system variables,
 * and zero marks success.
 */
#include "expr/ev_evalfn.h"

#include "expr/ev_compile.h"
#include "expr/ev_run.h"
#include "expr/ev_sysfunc.h"
#include "expr/sv.h"

namespace {

constexpr uint16_t SV_EVAL_STATUS = sysvar::EvalStatus;
constexpr uint16_t SV_EVAL_MESSAGE = sysvar::EvalMessage;

// Yields 0 for null or empty text, the same as an argument left out.
char first_character(Value* text) {
    const char* s = ev_lock_text(text);
    const char c = s ? s[0] : 0;
    ev_unlock_text(text);
    return c;
}

void report(uint32_t icon, int code, const char* source, int position, int length) {
    Value v;
    ev_make_int_value(code, &v);
    sv_set_value(icon, SV_EVAL_STATUS, 0, &v);
    // On code 0 the value stays freshly initialised, so storing it replaces an earlier message.
    ev_init_value(&v);
    if (code != 0) ev_make_handle_value(&v, ev_get_error_text(code, source, position, length));
    sv_set_value(icon, SV_EVAL_MESSAGE, 0, &v);
    ev_free_value(&v);
}

Value* evaluate_text(Value* result, int count, Value* args, int assignments_allowed) {
    ev_init_value(result);
    if (count < 1) return result;
    const uint32_t icon = ev_get_caller_icon();
    const char decimal = count >= 2 ? first_character(&args[1]) : 0;
    char list = count >= 3 ? first_character(&args[2]) : 0;
    // With a decimal comma, "1,5" is one number, so lists need another separator.
    if (decimal == ',' && list == 0) list = ';';
    const char* source = ev_lock_text(&args[0]);
    MemHandle block = nullptr;
    int32_t size = 0, position = 0, length = 0;
    const int error = ev_compile_text(icon, source ? source : "", &block, &size, 0, decimal, list, 0, &position, &length);
    if (error != 0) {
        // Must precede the unlock, since source points into the locked text.
        report(icon, error, source, position, length);
        ev_unlock_text(&args[0]);
        ev_make_text_value(result, "");
        return result;
    }
    ev_unlock_text(&args[0]);
    const int outcome = ev_evaluate_block(icon, block, result, assignments_allowed);
    mem_free(block);
    // Evaluation errors carry no text position; the result stays as the evaluation left it.
    report(icon, outcome, nullptr, 0, 0);
    return result;
}

} // namespace

Value* ev_eval_function(Value* result, int count, Value* args) { return evaluate_text(result, count, args, 0); }
Value* ev_eval_assign_function(Value* result, int count, Value* args) { return evaluate_text(result, count, args, 1); }
