// Fatal internal errors: an invariant failure ends the program through the recovery
// point of start-up.
#pragma once

// Thrown by syserr_fatal and caught only by WinMain's recovery point.
struct FatalError {
    int value;
};

// Formats the report ("%s, %d" with the source module and line), shows it and resumes
// at the recovery point. Never returns.
[[noreturn]] void syserr_fatal(const char* format, ...) __attribute__((format(printf, 1, 2)));
