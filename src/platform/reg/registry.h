// The registry: keys holding named values under the roots HKEY_LOCAL_MACHINE and
// HKEY_CURRENT_USER, with HKEY_CLASSES_ROOT standing for HKEY_LOCAL_MACHINE\SOFTWARE\Classes.
// It lives in one readable text file in the Windows folder, REGISTRY.REG, in the
// registry-export layout ("REGEDIT4", then a [ROOT\path] header per key and one
// "name"=value line per value: text in quotes, dword:, hex: or hex(type):), written whole
// after every change through a temporary file renamed over it. The file is read again
// whenever it changed on disk, so hand edits and other processes are seen. A file with a
// line the reader does not understand is read as far as it goes and never overwritten:
// changes then answer ERROR_BADDB.
//
// Names of keys and values ignore case and keep the case they were made with; keys are
// enumerated in name order, values in the order they were made. Keys keep no write time
// (enumeration reports zero). Deleting a key that has subkeys is refused
// (ERROR_ACCESS_DENIED). The functions answer ERROR_SUCCESS or a Windows error code.
#pragma once

#include "platform/kernel/file.h"
#include "platform/types.h"

namespace win {

using REGSAM = DWORD;

inline const HKEY HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(static_cast<intptr_t>(INT32_MIN));
inline const HKEY HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<intptr_t>(INT32_MIN + 1));
inline const HKEY HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<intptr_t>(INT32_MIN + 2));

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;

constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

constexpr DWORD ERROR_BADDB = 1009;
constexpr DWORD ERROR_KEY_DELETED = 1018;

LONG RegOpenKeyExA(HKEY key, LPCSTR sub_key, DWORD options, REGSAM sam, HKEY* result);
LONG RegCreateKeyExA(HKEY key, LPCSTR sub_key, DWORD reserved, LPSTR class_name, DWORD options, REGSAM sam,
                     const SECURITY_ATTRIBUTES* security, HKEY* result, DWORD* disposition);
LONG RegCloseKey(HKEY key);
// A null or empty value name is the key's default value. With no data buffer the size
// needed is answered; a buffer too small answers ERROR_MORE_DATA with the size needed.
LONG RegQueryValueExA(HKEY key, LPCSTR value_name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size);
LONG RegSetValueExA(HKEY key, LPCSTR value_name, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
// Name sizes go in as the buffer's size and come out as the name's length without its zero.
LONG RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, DWORD* name_size, DWORD* reserved, LPSTR class_name,
                   DWORD* class_size, FILETIME* last_write);
LONG RegEnumValueA(HKEY key, DWORD index, LPSTR name, DWORD* name_size, DWORD* reserved, DWORD* type, BYTE* data,
                   DWORD* data_size);
LONG RegDeleteKeyA(HKEY key, LPCSTR sub_key);
LONG RegDeleteValueA(HKEY key, LPCSTR value_name);

} // namespace win
