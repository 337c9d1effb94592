// Results dropped on purpose, and the invariants the code relies on.
#pragma once

#include "base/syserr.h"

// Drops the result of a function whose result callers are meant to check, where this
// caller has nothing to do with it; a comment at the call says why.
template <class T> inline void ignore_result(T&&) {}

// QL_INVARIANT(cond, what): a condition that holds whatever the input, unless this code
// has a fault. Checked when the tree is configured with QUILLORA_INVARIANTS (the test and
// fuzz trees): a failure writes what failed and where to the standard error and the error
// log, and aborts. Otherwise it is compiled out; the condition is not evaluated.
#if defined(QUILLORA_INVARIANTS)
#define QL_INVARIANT(cond, what) \
    ((cond) ? static_cast<void>(0) : syserr_invariant_failed(#cond, what, __FILE__, __LINE__))
#else
#define QL_INVARIANT(cond, what) static_cast<void>(sizeof((cond) ? 1 : 0))
#endif
