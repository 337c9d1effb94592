// Profile (INI) files with the Windows rules: sections and keys ignore case, blanks
// around keys and values are trimmed, a value in matching quotes loses them, lines
// beginning with ";" are comments, the first of duplicate sections or keys counts, a
// missing file or key gives the default. A NULL section lists the sections and a NULL
// key lists the keys of a section (each name ends with a zero, the list with a second
// one). Writes create the file and keep every other line as it was.
// A file name without a folder names a file in the Windows folder.
#pragma once

#include "platform/types.h"

namespace win {

DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR default_value, LPSTR buffer, DWORD size,
                               LPCSTR file_name);
UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT default_value, LPCSTR file_name);
// A NULL key deletes the section, a NULL value deletes the key.
BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file_name);

// The same on WIN.INI in the Windows folder. While WIN.INI does not exist, its [intl]
// section reads as that of an English-language system.
DWORD GetProfileStringA(LPCSTR section, LPCSTR key, LPCSTR default_value, LPSTR buffer, DWORD size);
UINT GetProfileIntA(LPCSTR section, LPCSTR key, INT default_value);
BOOL WriteProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value);

} // namespace win
