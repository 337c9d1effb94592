// Small utilities: byte-order swaps, splicing bytes into movable blocks, the checksums of
// saved state and of cache files, questions about the keyboard and the message queue,
// beeps, the system's version and the program's version text, and BI_RLE8 bitmap data.
#pragma once

#include "base/mem.h"

#include <cstddef>
#include <cstdint>

uint16_t util_swap16(uint16_t value);
uint32_t util_swap32(uint32_t value);

// Replaces `replace` bytes at the offset of the block's first `size` bytes (-1: the
// whole block) with `new_length` new bytes (zeros when none are given), moving what
// follows; the block grows before and shrinks after the move and stays within
// MEM_BLOCK_LIMIT. Answers the end of the new bytes, or -1 (the block unchanged).
[[nodiscard]] int32_t util_splice_block(MemHandle block, int32_t size, int32_t offset, int32_t replace,
                          const void* bytes, int32_t new_length);

// The checksum of saved state blocks.
uint32_t util_sum_words(const uint8_t* buffer, int32_t n);
// The CRC-32 of bytes (the polynomial 0xEDB88320, reflected, starting from and finished
// with all ones), which tells any one changed byte.
uint32_t util_crc32(const uint8_t* bytes, size_t n);

// 1 when Ctrl and Break are both held (or were pressed since the last test); pending key
// and mouse messages are then removed.
// The input is taken in at every 32nd call, so that a loop that never waits and asks at
// each of its steps sees the keys change.
[[nodiscard]] int util_user_break();
// Removes the window's pending key-down and key-up messages; 1 when one was Esc.
[[nodiscard]] int util_escape_pending(win::HWND window);
// 1 while the left button is down and no button message (client or non-client) waits.
[[nodiscard]] int util_mouse_still_down();
[[nodiscard]] int util_message_waiting();

// MessageBeep of the kind; util_beep_default beeps with -1.
void util_beep(win::UINT kind);
void util_beep_default();

struct OsInfo {
    int win32s;
    int nt;
    int win95;
    int32_t major;
    int32_t minor;
    char name[256];
    int32_t name_length;
};

// The record of the running system, built once.
const OsInfo* util_os_info();
// Fills the record for a platform id (0 Win32s, 1 Windows 95, 2 Windows NT) and version.
void util_os_describe(OsInfo* info, uint32_t platform, uint32_t major, uint32_t minor);
[[nodiscard]] int util_is_nt();
// True on Windows 95 and on Windows NT from version 4 on.
[[nodiscard]] int util_is_new_shell();
[[nodiscard]] int util_is_new_shell_ui();

// String 2 filled with strings 1 and 7810; empty when any is missing.
void util_version_text(char* out, int32_t size);

// Expands `length` bytes of BI_RLE8 data (runs, end of line, end of bitmap, delta and
// word-padded absolute stretches) of the bottom-up bitmap the header describes into rows
// of (width + 3) & ~3 bytes, first row first. Everything is clipped to the bitmap and the
// data: pixels outside it are dropped, and truncated data ends the image. Pixels that
// the data skips keep their bytes. 1, or 0 when the header does not describe a bottom-up
// bitmap or the destination is smaller than its rows.
[[nodiscard]] int util_rle8_unpack(const uint8_t* data, uint32_t length, uint8_t* destination, uint64_t destination_size,
                     const win::BITMAPINFOHEADER* header);
