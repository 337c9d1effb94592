/*
 * Looks up numbered module resources through the Win32 resource calls, and passes the blocks of a
 * group record to a caller's routine by way of fg_enum_blocks.
 */
#include "present/resed.h"

#include "store/fg.h"

namespace {

// Carries the caller's routine and its data through the single user pointer of the block walk.
struct Walk {
    RgroupProc routine;
    void* user;
};

int each_block(uint16_t tag, uint8_t* data, uint16_t length, void* user, MgEnumContext*) {
    auto* walk = static_cast<Walk*>(user);
    // Answering 1 continues the walk; this check also keeps length - 2u from wrapping.
    if (length < 2) return 1;
    return walk->routine(tag, data + 2, length - 2u, walk->user);
}

} // namespace

win::HGLOBAL resed_load_resource(win::HMODULE module, int name, int type) {
    win::HRSRC found = win::FindResourceA(module, win::MAKEINTRESOURCEA(name), win::MAKEINTRESOURCEA(type));
    return found ? win::LoadResource(module, found) : nullptr;
}

const uint8_t* resed_resource_bytes(win::HMODULE module, int name, int type, uint32_t* out_size) {
    *out_size = 0;
    win::HRSRC found = win::FindResourceA(module, win::MAKEINTRESOURCEA(name), win::MAKEINTRESOURCEA(type));
    if (!found) return nullptr;
    win::HGLOBAL data = win::LoadResource(module, found);
    auto* bytes = data ? static_cast<const uint8_t*>(win::LockResource(data)) : nullptr;
    // Set only once the bytes are available, so a failed load or lock leaves the size at 0.
    if (bytes) *out_size = win::SizeofResource(module, found);
    return bytes;
}

uint16_t rgroup_enum(RecordId group, RgroupProc routine, void* user) {
    Walk walk{routine, user};
    return fg_enum_blocks(group, each_block, &walk);
}
