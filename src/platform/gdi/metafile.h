// Windows metafiles: a header and a list of records, each a recorded drawing call, played
// into a device context through the same drawing functions. Playing keeps the context's
// own state (a SaveDC around the records) and frees the objects the records made; the
// caller sets the mapping (MM_ANISOTROPIC with the viewport it wants) and the records set
// the window. Records are bounded by their own size and the file's: a damaged record
// ends playback; a record of an unknown kind is skipped (one that makes an object still
// takes its slot in the object table, empty).
#pragma once

#include "platform/types.h"

namespace win {

struct HMETAFILE__;
using HMETAFILE = HMETAFILE__*;

// A metafile from its bits (the 18-byte header and the records); null with
// ERROR_INVALID_DATA when the header is not a metafile's.
HMETAFILE SetMetaFileBitsEx(UINT size, const BYTE* bits);
BOOL PlayMetaFile(HDC hdc, HMETAFILE metafile);
BOOL DeleteMetaFile(HMETAFILE metafile);

} // namespace win
