// Character classes, case mapping and collation of the system code page (Windows-1252),
// from fixed tables: the host's locale never takes part.
#pragma once

#include "platform/types.h"

namespace win {

// Collation, the word sort of Windows: punctuation and symbols sort before digits, digits
// before letters; letters sort alphabetically with accented letters beside their base
// letter, and the sharp s as "ss". Ties are broken by the accents, then by case (a
// lower-case letter before its upper-case form). Apostrophes and hyphens weigh less than
// all of these: "coop" before "co-op" before "cop". The sign of the result is what counts.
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
