// The rule by which every reader of a device-independent bitmap tells a usable header
// from a damaged one, the drawing calls of the layer and the program's own packed bitmaps
// alike, so that nobody sizes a header and its table by a combination another refuses.
#pragma once

#include "platform/types.h"

namespace win::gdi {

// Whether a DIB's compression fits its bit count: plain rows at 1, 4, 8, 16, 24 and 32
// bits; run lengths of 8 bits at 8 and of 4 bits at 4, bottom-up only (height above 0);
// colour masks at 16 and 32 bits. The masks stand instead of a colour table, so only a
// DIB of 8 bits or fewer has one.
bool dib_format_fits(WORD bit_count, DWORD compression, LONG height);

} // namespace win::gdi
