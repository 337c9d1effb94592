// Calls into outside code: an address called with typed arguments under the platform's
// C calling convention, the argument and result types chosen at run time. A prepared
// call (the types) is made once and used for any number of calls.
#pragma once

#include "platform/types.h"

#include <cstdint>

namespace win {

// The types an argument or a result can have. An integer result is read as the whole
// register (int64), whatever narrower type the callee returns; the caller narrows it.
enum class CallType : uint8_t { none, int32, int64, pointer, real32, real64 };

struct CallValue {
    CallType type = CallType::none;
    union {
        int32_t int32;
        int64_t int64;
        void* pointer;
        float real32;
        double real64;
    };
    CallValue() : int64(0) {}
};

struct CallPlan;

// A plan for calls with these argument types and this result type (none: the result is
// not read); null when out of memory or for a type `none` among the arguments.
CallPlan* callout_prepare(CallType result, const CallType* args, int count);
void callout_free(CallPlan* plan);
// Calls `address` with `values` (as many as the plan has types, each of its type); the
// result, of the plan's result type, goes to *result when it is not null.
void callout_call(const CallPlan* plan, void* address, const CallValue* values, CallValue* result);

// Whether the plan's calls pass every argument and the result in registers (integers and
// pointers, at most six): such a call may be made with callout_call_registers.
bool callout_in_registers(const CallPlan* plan);
// Calls `address` of such a plan with six register-wide values, its arguments first (an
// int32 sign-extended, a pointer as its address; the callee ignores the rest), and
// answers the whole returned register.
int64_t callout_call_registers(void* address, const int64_t* registers);

} // namespace win
