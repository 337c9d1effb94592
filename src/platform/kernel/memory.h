// Global memory of the platform layer: movable blocks reached through handles, with lock
// counts, discardable blocks, and the memory status of the machine.
#pragma once

#include "platform/types.h"

namespace win {

using SIZE_T = size_t;
using DWORDLONG = uint64_t;

constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GMEM_MODIFY = 0x0080;
constexpr UINT GMEM_DISCARDABLE = 0x0100;
constexpr UINT GMEM_DISCARDED = 0x4000;
constexpr UINT GMEM_INVALID_HANDLE = 0x8000;
constexpr UINT GMEM_LOCKCOUNT = 0x00FF;
constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;
constexpr UINT GPTR = GMEM_FIXED | GMEM_ZEROINIT;

// Every block is reached through its handle, fixed ones included. A block keeps its
// handle when it is resized, also while it is locked; its bytes may move then, so a
// pointer from an earlier GlobalLock is stale after a successful GlobalReAlloc.
// GlobalAlloc with GMEM_MOVEABLE and size 0 gives a discarded block.
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
// GlobalAlloc that also answers where the new block's bytes are (null for a discarded
// block), for the program's own callers that fill a block as soon as they make it: the
// block is not locked, so nothing may move it before it is filled.
HGLOBAL alloc_to_fill(UINT flags, SIZE_T bytes, LPVOID* data);
// Size 0 with GMEM_MOVEABLE discards an unlocked block; GMEM_MODIFY changes only the
// discardable state (with GMEM_DISCARDABLE) and ignores the size; GMEM_ZEROINIT zeroes
// the bytes a block gains. Answers the handle, or NULL with the old block unchanged.
HGLOBAL GlobalReAlloc(HGLOBAL block, SIZE_T bytes, UINT flags);
// NULL on success, the handle when it is not a valid block.
HGLOBAL GlobalFree(HGLOBAL block);
// NULL for a discarded or invalid block.
LPVOID GlobalLock(HGLOBAL block);
// TRUE while the block stays locked; FALSE once the count reaches 0 (last error 0) or
// for a block that was not locked (last error ERROR_NOT_LOCKED).
BOOL GlobalUnlock(HGLOBAL block);
// 0 for a discarded or invalid block.
SIZE_T GlobalSize(HGLOBAL block);
// Lock count in the low byte, GMEM_DISCARDABLE, GMEM_DISCARDED; GMEM_INVALID_HANDLE for
// a handle that is not a block.
UINT GlobalFlags(HGLOBAL block);
// The block whose bytes begin at `pointer` (as GlobalLock answered it); NULL otherwise.
// Searches every block: outside code may give any address.
HGLOBAL GlobalHandle(LPCVOID pointer);
// GlobalHandle for the address a live block's bytes are at now, as GlobalLock answered
// it, found from the block's header without a search (for the program's own callers;
// any other address is a fault).
HGLOBAL handle_of_locked(LPCVOID pointer);
inline HGLOBAL GlobalDiscard(HGLOBAL block) { return GlobalReAlloc(block, 0, GMEM_MOVEABLE); }

constexpr DWORD ERROR_NOT_LOCKED = 158;

// Sizes as a 32-bit program sees them: values above 4 GB are reported as 0xFFFFFFFF.
struct MEMORYSTATUS {
    DWORD dwLength;
    DWORD dwMemoryLoad;
    DWORD dwTotalPhys;
    DWORD dwAvailPhys;
    DWORD dwTotalPageFile;
    DWORD dwAvailPageFile;
    DWORD dwTotalVirtual;
    DWORD dwAvailVirtual;
};
void GlobalMemoryStatus(MEMORYSTATUS* status);

struct MEMORYSTATUSEX {
    DWORD dwLength;
    DWORD dwMemoryLoad;
    DWORDLONG ullTotalPhys;
    DWORDLONG ullAvailPhys;
    DWORDLONG ullTotalPageFile;
    DWORDLONG ullAvailPageFile;
    DWORDLONG ullTotalVirtual;
    DWORDLONG ullAvailVirtual;
    DWORDLONG ullAvailExtendedVirtual;
};
BOOL GlobalMemoryStatusEx(MEMORYSTATUSEX* status);

namespace memory {

// Tests: limits the bytes that all global blocks together may hold (0: no limit). With a
// limit, allocations beyond it fail after unlocked discardable blocks have been
// discarded, and the memory status reports the limit as the machine's memory.
void set_limit(uint64_t bytes);
// Bytes held by all global blocks now.
uint64_t bytes_in_use();

} // namespace memory

} // namespace win
