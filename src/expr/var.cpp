// Id ranges of variables, library icons, reserved titles and assignability.
#include "expr/var.h"

#include "expr/ev_value.h"
#include "expr/sv.h"
#include "platform/win.h"
#include "store/fg.h"
#include "store/nd.h"

#include <cstring>

int var_get_id_kind(uint16_t id) {
    if (id >= 1 && id <= 8192) return VAR_KIND_USER;
    if (id >= 8193 && id <= 12288) return VAR_KIND_SYSTEM;
    if (id >= 12289 && id <= 16383) return VAR_KIND_RUNTIME;
    return VAR_KIND_NONE;
}

int var_is_library_icon(uint32_t icon) {
    if (nd_number_of(icon) == 0) return 0;
    return nd_is_ancestor(icon, nd_id(nd_world_of(icon), 2));
}

int title_is_reserved(const char* title) {
    for (int i = 0; i < VAR_RESERVED_TITLE_COUNT; ++i) {
        char reserved[64];
        if (win::LoadStringA(nullptr, STR_RESERVED_TITLES + static_cast<unsigned>(i), reserved, sizeof reserved) > 0 &&
            win::lstrcmpiA(reserved, title) == 0)
            return 1;
    }
    return 0;
}

int ev_is_assignable(uint32_t ref) {
    uint16_t id = static_cast<uint16_t>(ref >> 16);
    switch (var_get_id_kind(id)) {
    case VAR_KIND_USER:
    case VAR_KIND_RUNTIME: return 1;
    case VAR_KIND_SYSTEM: return sv_is_writable(id);
    default: return 0;
    }
}

namespace {

constexpr int WORLD_SLOTS = 26;
constexpr int NAME_LIMIT = 40;

struct WorldGroups {
    uint16_t names;
    uint16_t values;
};
WorldGroups groups[WORLD_SLOTS];

bool valid_world(int world) { return world > 0 && world < WORLD_SLOTS; }

struct NameSearch {
    const char* name;
    uint16_t found;
};

int name_walk(uint16_t tag, uint8_t* data, uint16_t length, void* user, MgEnumContext*) {
    auto* search = static_cast<NameSearch*>(user);
    char name[NAME_LIMIT + 1];
    uint16_t n = length < NAME_LIMIT ? length : NAME_LIMIT;
    std::memcpy(name, data, n);
    name[n] = 0;
    if (std::strcmp(name, "%") == 0 || name[0] == 0) return 1;
    if (win::lstrcmpiA(name, search->name) != 0) return 1;
    search->found = tag;
    return 0;
}

struct EnumCall {
    VarEnumProc callback;
    void* data;
};

int enum_walk(uint16_t tag, uint8_t* data, uint16_t length, void* user, MgEnumContext*) {
    auto* call = static_cast<EnumCall*>(user);
    char name[NAME_LIMIT + 1];
    uint16_t n = length < NAME_LIMIT ? length : NAME_LIMIT;
    std::memcpy(name, data, n);
    name[n] = 0;
    if (std::strcmp(name, "%") == 0 || name[0] == 0 || tag < 1 || tag > 8192) return 1;
    return call->callback(tag, name, call->data);
}

} // namespace

void var_set_world_groups(int world, uint16_t name_group, uint16_t value_group) {
    if (valid_world(world)) groups[world] = WorldGroups{name_group, value_group};
}

int var_get_name(int world, uint16_t id, char* buffer, int size) {
    if (size <= 0) return 0;
    buffer[0] = 0;
    if (var_get_id_kind(id) == VAR_KIND_SYSTEM) return sv_get_name(id, buffer, size);
    if (var_get_id_kind(id) != VAR_KIND_USER || !valid_world(world) || groups[world].names == 0) return 0;
    int32_t n = fg_get_str(rm_id(world, groups[world].names), id, buffer, static_cast<uint32_t>(size));
    if (std::strcmp(buffer, "%") == 0) {
        buffer[0] = 0;
        return 0;
    }
    return n;
}

uint16_t var_find_user_by_name(int world, const char* name) {
    if (!valid_world(world) || groups[world].names == 0 || name[0] == 0) return 0;
    NameSearch search{name, 0};
    fg_enum_blocks(rm_id(world, groups[world].names), name_walk, &search);
    return search.found;
}

uint16_t var_find_any_by_name(uint32_t icon, const char* name) {
    uint16_t id = var_find_user_by_name(static_cast<int>(icon >> 16), name);
    return id != 0 ? id : sv_find_by_name(name);
}

void var_get_record(int world, uint16_t id, Value* out) {
    ev_make_int_value(0, out);
    if (var_get_id_kind(id) != VAR_KIND_USER || !valid_world(world) || groups[world].values == 0) return;
    uint8_t stored[VALUE_STORED_SIZE];
    if (fg_get_block(rm_id(world, groups[world].values), id, stored, sizeof stored) != sizeof stored) return;
    ev_load_value(out, stored);
    if (out->type == VT_STRING && out->kind == SK_WORLD) out->u.record.slot = static_cast<uint16_t>(world);
}

void var_enum_names(int world, VarEnumProc callback, void* data) {
    if (!valid_world(world) || groups[world].names == 0) return;
    EnumCall call{callback, data};
    fg_enum_blocks(rm_id(world, groups[world].names), enum_walk, &call);
}
