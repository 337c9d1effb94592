// Resource helpers of the presentation: numbered resources of a module, and the blocks
// of a group record (custom cursors are kept that way).
#pragma once

#include "store/rm.h"
#include "platform/win.h"

#include <cstdint>

// Finds and loads the resource of that numeric name and type; none when absent.
win::HGLOBAL resed_load_resource(win::HMODULE module, int name, int type);
// The resource's bytes and size; none when absent.
const uint8_t* resed_resource_bytes(win::HMODULE module, int name, int type, uint32_t* out_size);

// Called with the block's tag, its data after the block's 2-byte head, that data's
// length and the caller's data; answers 0 to stop the walk.
using RgroupProc = int (*)(uint16_t tag, const uint8_t* data, uint32_t length, void* user);
// Calls the routine for every block of the group record (blocks shorter than their head
// are passed over). The tag at which the routine stopped, 0 when it saw every block.
uint16_t rgroup_enum(RecordId group, RgroupProc routine, void* user);
