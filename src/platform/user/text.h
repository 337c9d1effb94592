// Character classes, case mapping and collation of the system code page (Windows-1252),
// from fixed tables: the host's locale never takes part.
#pragma once

#include "platform/types.h"

namespace win {

// Collation, the word sort of Windows. Texts compare first by their letters, digits and
// symbols with case and accents folded: punctuation and symbols before digits, digits
// before letters, accented letters on their base letter, ligatures and the thorn as their
// two letters; then by the accents, then by case (a small letter before its capital);
// last by the apostrophes, hyphens, dashes and control characters, which weigh less than
// all of these: "coop" before "co-op" before "cop". A null text sorts before every other.
// The sign of the result is what counts.
int lstrcmpA(LPCSTR a, LPCSTR b);
// The same, with upper and lower case equal.
int lstrcmpiA(LPCSTR a, LPCSTR b);

// With a pointer whose value is below 0x10000, converts that single character and
// answers it in the low byte; otherwise converts the text in place and answers it.
LPSTR CharUpperA(LPSTR text);
LPSTR CharLowerA(LPSTR text);
BOOL IsCharAlphaA(CHAR c);
BOOL IsCharAlphaNumericA(CHAR c);

} // namespace win
