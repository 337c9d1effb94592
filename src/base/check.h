// Results dropped on purpose.
#pragma once

// Drops the result of a function whose result callers are meant to check, where this
// caller has nothing to do with it; a comment at the call says why.
template <class T> inline void ignore_result(T&&) {}
