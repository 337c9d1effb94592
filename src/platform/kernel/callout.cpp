#include "platform/kernel/callout.h"

#include <ffi.h>

#include <new>
#include <vector>

namespace win {

struct CallPlan {
    ffi_cif cif;
    CallType result;
    std::vector<CallType> args;
    std::vector<ffi_type*> types;
    bool direct = false;  // called without libffi (below)
};

namespace {

// Where the C calling convention passes integers and pointers in the first registers,
// each widened to the register, and answers an integer in a register, a call whose
// arguments and result are all of these needs no libffi: the address is called as a
// function of register-wide integers. The callee reads the registers of its own
// arguments and ignores the others.
#if defined(__x86_64__) || defined(__aarch64__)
constexpr size_t kDirectArguments = 6;
#else
constexpr size_t kDirectArguments = 0;
#endif
using DirectCall = int64_t (*)(int64_t, int64_t, int64_t, int64_t, int64_t, int64_t);
static_assert(kDirectArguments <= 6, "a direct call passes six registers");

bool in_register(CallType type) {
    return type == CallType::int32 || type == CallType::int64 || type == CallType::pointer;
}

bool direct_call(const CallPlan& plan) {
    if (plan.args.size() > kDirectArguments) return false;
    if (plan.result != CallType::none && !in_register(plan.result)) return false;
    for (CallType t : plan.args)
        if (!in_register(t)) return false;
    return true;
}

int64_t register_value(const CallValue& value, CallType type) {
    switch (type) {
    case CallType::int32: return value.int32;
    case CallType::pointer: return static_cast<int64_t>(reinterpret_cast<intptr_t>(value.pointer));
    default: return value.int64;
    }
}

ffi_type* ffi_type_of(CallType type) {
    switch (type) {
    case CallType::int32: return &ffi_type_sint32;
    case CallType::int64: return &ffi_type_sint64;
    case CallType::pointer: return &ffi_type_pointer;
    case CallType::real32: return &ffi_type_float;
    case CallType::real64: return &ffi_type_double;
    case CallType::none: break;
    }
    return &ffi_type_void;
}

// Where a value of the type lies inside a CallValue.
void* slot_of(CallValue* value, CallType type) {
    switch (type) {
    case CallType::int32: return &value->int32;
    case CallType::real32: return &value->real32;
    case CallType::real64: return &value->real64;
    case CallType::pointer: return &value->pointer;
    default: return &value->int64;
    }
}

} // namespace

CallPlan* callout_prepare(CallType result, const CallType* args, int count) {
    if (count < 0) return nullptr;
    auto* plan = new (std::nothrow) CallPlan;
    if (!plan) return nullptr;
    plan->result = result;
    plan->args.assign(args, args + count);
    for (CallType t : plan->args) {
        if (t == CallType::none) {
            delete plan;
            return nullptr;
        }
        plan->types.push_back(ffi_type_of(t));
    }
    // Integer results are read as the whole register and narrowed by the caller.
    ffi_type* returned = result == CallType::int32 ? &ffi_type_sint64 : ffi_type_of(result);
    if (ffi_prep_cif(&plan->cif, FFI_DEFAULT_ABI, static_cast<unsigned>(count), returned, plan->types.data()) != FFI_OK) {
        delete plan;
        return nullptr;
    }
    plan->direct = direct_call(*plan);
    return plan;
}

void callout_free(CallPlan* plan) { delete plan; }

bool callout_in_registers(const CallPlan* plan) { return plan->direct; }

int64_t callout_call_registers(void* address, const int64_t* registers) {
    const int64_t* r = registers;
    return reinterpret_cast<DirectCall>(address)(r[0], r[1], r[2], r[3], r[4], r[5]);
}

void callout_call(const CallPlan* plan, void* address, const CallValue* values, CallValue* result) {
    if (plan->direct) {
        int64_t r[6] = {};
        for (size_t i = 0; i < plan->args.size(); ++i) r[i] = register_value(values[i], plan->args[i]);
        const int64_t returned = callout_call_registers(address, r);
        if (!result) return;
        result->type = plan->result;
        if (plan->result == CallType::pointer) result->pointer = reinterpret_cast<void*>(static_cast<intptr_t>(returned));
        else result->int64 = plan->result == CallType::none ? 0 : returned;
        return;
    }
    // libffi only reads the arguments through these pointers.
    constexpr size_t kInline = 16;
    void* inline_slots[kInline];
    std::vector<void*> more;
    void** slots = inline_slots;
    if (plan->args.size() > kInline) {
        more.resize(plan->args.size());
        slots = more.data();
    }
    for (size_t i = 0; i < plan->args.size(); ++i) slots[i] = slot_of(const_cast<CallValue*>(&values[i]), plan->args[i]);
    // libffi widens a returned integer to at least a register's width.
    union {
        ffi_arg integer;
        int64_t int64;
        void* pointer;
        float real32;
        double real64;
    } returned{};
    ffi_call(const_cast<ffi_cif*>(&plan->cif), reinterpret_cast<void (*)()>(address), &returned, slots);
    if (!result) return;
    result->type = plan->result;
    switch (plan->result) {
    case CallType::int32:
    case CallType::int64: result->int64 = static_cast<int64_t>(returned.integer); break;
    case CallType::pointer: result->pointer = returned.pointer; break;
    case CallType::real32: result->real32 = returned.real32; break;
    case CallType::real64: result->real64 = returned.real64; break;
    case CallType::none: result->int64 = 0; break;
    }
}

} // namespace win
