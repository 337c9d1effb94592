// Fatal internal errors: an invariant failure is reported, logged when the settings ask
// for it, and ends the program through the recovery point of start-up.
#pragma once

#include "base/aprintf.h"

// Thrown by syserr_fatal and caught only by WinMain's recovery point.
struct FatalError {
    int value;
};

[[noreturn]] void syserr_fatal_v(const char* format, const AprintfArg* args, int count);

// Formats the report (aprintf rules; callers give "%s, %d" with the source module and
// line), logs it, shows it and resumes at the recovery point. Never returns.
template <class... A> [[noreturn]] void syserr_fatal(const char* format, const A&... args) {
    const AprintfArg list[] = {AprintfArg(args)..., AprintfArg(0)};
    syserr_fatal_v(format, list, static_cast<int>(sizeof...(A)));
}

// A failed QL_INVARIANT (base/check.h): the condition, what it means and where, traced,
// logged and written on stderr; then the process aborts, since the state it left behind
// cannot be trusted to unwind through the recovery point.
[[noreturn]] void syserr_invariant_failed(const char* condition, const char* what, const char* file, int line);

// Appends an entry to the error log Q3W.LOG in the Windows folder when [Debug]
// ShowErrors of the settings file begins with Y, T or 1 (either case). Entries titled
// "trace" are their text alone. Answers 1 when handled (also while a log write is in
// progress), 0 when logging is off.
int syserr_log(const char* title, const char* text);

// What the log tells of the files in use: the open piece's display text and the full path
// of the user records file, each written into its buffer, or left empty when there is
// none. The shell installs it on entry to WinMain; without it the log names no files.
struct SyserrFiles {
    void (*piece)(char* buffer, int size);
    void (*records)(char* buffer, int size);
};
void syserr_set_files(const SyserrFiles* files);
