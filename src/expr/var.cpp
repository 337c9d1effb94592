// Id ranges of variables, library icons, reserved titles and assignability.
#include "expr/var.h"

#include "base/bytes.h"
#include "base/ht.h"
#include "base/mem.h"
#include "base/mg.h"
#include "expr/ev_compile.h"
#include "expr/ev_value.h"
#include "expr/sv.h"
#include "platform/win.h"
#include "store/fg.h"
#include "store/nd.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

int var_is_library_icon(uint32_t icon) {
    if (nd_number_of(icon) == 0) return 0;
    return nd_is_ancestor(icon, nd_id(nd_world_of(icon), 2));
}

namespace {
// A response of layout kind 8 is conditional; its condition is the expression of slot 1011.
constexpr int RESPONSE_CONDITIONAL = 8;
constexpr uint16_t CONDITION_SLOT = 1011;
constexpr int PIECE_NAME_LIMIT = 40;
void (*piece_name_hook)(char* buffer, int size) = nullptr;
} // namespace

int title_is_reserved(const char* title) {
    for (int i = 0; i < VAR_RESERVED_TITLE_COUNT; ++i) {
        char reserved[64];
        if (win::LoadStringA(nullptr, STR_RESERVED_TITLES + static_cast<unsigned>(i), reserved, sizeof reserved) > 0 &&
            win::lstrcmpiA(reserved, title) == 0)
            return 1;
    }
    return 0;
}

void var_set_piece_name_hook(void (*piece_name)(char* buffer, int size)) { piece_name_hook = piece_name; }

void title_get_icon_title(uint32_t icon, char* buffer, int size) {
    if (size <= 0) return;
    buffer[0] = 0;
    const NodeId node = static_cast<NodeId>(icon);
    if (nd_layout_kind(node) == RESPONSE_CONDITIONAL && nd_parent_is_interaction(node)) {
        MemHandle code = nd_group_item_copy(node, CONDITION_SLOT);
        if (code == nullptr || code == mg_no_memory()) return;
        const auto* bytes = static_cast<const uint8_t*>(win::GlobalLock(code));
        MemHandle source = bytes ? ev_detokenize(bytes, mem_size(code)) : nullptr;
        if (bytes) win::GlobalUnlock(code);
        mem_free(code);
        if (const char* text = source ? static_cast<const char*>(win::GlobalLock(source)) : nullptr) {
            std::snprintf(buffer, static_cast<size_t>(size), "%s", text);
            win::GlobalUnlock(source);
        }
        mem_free(source);
        return;
    }
    const uint16_t number = nd_number_of(node);
    const int world = nd_world_of(node);
    if (piece_name_hook && ((number == 1 && !nd_world_is_library(world)) || (number == 2 && nd_world_is_library(world)))) {
        char name[PIECE_NAME_LIMIT + 1];
        piece_name_hook(name, sizeof name);
        std::snprintf(buffer, static_cast<size_t>(size), "%s", name);
        return;
    }
    nd_title(node, buffer, size);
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

struct WorldGroups {
    uint16_t names;
    uint16_t values;
};
WorldGroups groups[WORLD_SLOTS];

bool valid_world(int world) { return world > 0 && world < WORLD_SLOTS; }

HashTable name_index{};
int indexed_world = 0;

void index_key(const char* name, char* key) {
    int i = 0;
    for (; name[i] != 0 && i < VAR_NAME_LIMIT; ++i) key[i] = name[i];
    key[i] = 0;
    win::CharUpperA(key);
}

int index_matches(const char* key, uint16_t id, void*) {
    char name[VAR_NAME_LIMIT + 1];
    if (var_get_name(indexed_world, id, name, sizeof name) <= 0) return 0;
    char candidate[VAR_NAME_LIMIT + 1];
    index_key(name, candidate);
    return win::lstrcmpiA(candidate, key) == 0;
}

int count_name(uint16_t, const char*, void* data) {
    ++*static_cast<int32_t*>(data);
    return 1;
}

int add_name(uint16_t id, const char* name, void* data) {
    char key[VAR_NAME_LIMIT + 1];
    index_key(name, key);
    return ht_insert(static_cast<HashTable*>(data), key, id) ? 1 : 0;
}

// A stored index is used only when its slots can be a table of ours.
bool stored_index_sound(const uint8_t* slots, uint32_t bytes) {
    int32_t count = static_cast<int32_t>(bytes / 2);
    if (bytes % 2 != 0 || count < 11 || ht_prime_below(count) != count) return false;
    bool empty = false;
    for (int32_t i = 0; i < count; ++i) {
        uint16_t id = get_le16(slots + 2 * i);
        if (id == 0) empty = true;
        else if (id > 8192) return false;
    }
    return empty;
}

struct EnumCall {
    VarEnumProc callback;
    void* data;
};

int enum_walk(uint16_t tag, uint8_t* data, uint16_t length, void* user, MgEnumContext*) {
    auto* call = static_cast<EnumCall*>(user);
    char name[VAR_NAME_LIMIT + 1];
    var_name_of_item(data, length, name);
    if (std::strcmp(name, "%") == 0 || name[0] == 0 || tag < 1 || tag > 8192) return 1;
    return call->callback(tag, name, call->data);
}

} // namespace

void var_name_of_item(const uint8_t* data, uint16_t length, char* name) {
    uint16_t n = length < VAR_NAME_LIMIT ? length : VAR_NAME_LIMIT;
    std::memcpy(name, data, n);
    name[n] = 0;
}

int var_name_search_walk(uint16_t tag, uint8_t* data, uint16_t length, void* user, MgEnumContext*) {
    auto* search = static_cast<VarNameSearch*>(user);
    char name[VAR_NAME_LIMIT + 1];
    var_name_of_item(data, length, name);
    if (std::strcmp(name, "%") == 0 || name[0] == 0) return 1;
    if (win::lstrcmpiA(name, search->name) != 0) return 1;
    search->found = tag;
    return 0;
}

void var_set_world_groups(int world, uint16_t name_group, uint16_t value_group) {
    if (valid_world(world)) groups[world] = WorldGroups{name_group, value_group};
}

int32_t var_open_world_groups(int world) {
    var_set_world_groups(world, nd_header_word(world, NDH_VARIABLE_NAMES), nd_header_word(world, NDH_VARIABLE_VALUES));
    return 0;
}

void var_close_world_groups(int world) { var_set_world_groups(world, 0, 0); }

int32_t var_open_world_index(int world) {
    // Without an index the names are found by scanning the name group.
    var_load_name_index(world);
    return 0;
}

void var_install_world_steps() {
    nd_set_world_step(ND_STEP_VARIABLE_GROUPS, var_open_world_groups, var_close_world_groups);
    nd_set_world_step(ND_STEP_VARIABLE_INDEX, var_open_world_index, var_free_name_index);
}

int var_get_name(int world, uint16_t id, char* buffer, int size) {
    if (size <= 0) return 0;
    buffer[0] = 0;
    if (var_get_id_kind(id) == VAR_KIND_SYSTEM) return sv_get_name(id, buffer, size);
    if (var_get_id_kind(id) != VAR_KIND_USER || !valid_world(world) || groups[world].names == 0) return 0;
    // An item holds the name with its zero or without it: the name is its bytes up to a
    // zero or to its end.
    const RecordId group = rm_id(world, groups[world].names);
    const uint32_t length = fg_get_size(group, id);
    std::string item(length, '\0');
    if (length == 0 || fg_get_block(group, id, item.data(), length) != length) return 0;
    const size_t n = std::min(strnlen(item.data(), length), static_cast<size_t>(size - 1));
    std::memcpy(buffer, item.data(), n);
    buffer[n] = 0;
    if (std::strcmp(buffer, "%") == 0) {
        buffer[0] = 0;
        return 0;
    }
    return static_cast<int>(n);
}

uint16_t var_find_user_by_name(int world, const char* name) {
    if (!valid_world(world) || groups[world].names == 0 || name[0] == 0) return 0;
    if (world == indexed_world && name_index.block != nullptr) {
        char key[VAR_NAME_LIMIT + 1];
        index_key(name, key);
        if (std::strlen(name) > VAR_NAME_LIMIT) return 0;
        return ht_find(&name_index, key, index_matches, nullptr);
    }
    VarNameSearch search{name, 0};
    fg_enum_blocks(rm_id(world, groups[world].names), var_name_search_walk, &search);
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

int var_build_name_index(int world) {
    var_free_name_index(indexed_world);
    if (!valid_world(world) || groups[world].names == 0) return 0;
    int32_t count = 0;
    var_enum_names(world, count_name, &count);
    HashTable table{};
    if (!ht_create(&table, count)) return 0;
    indexed_world = world;
    name_index = table;
    bool complete = true;
    EnumCall call{add_name, &name_index};
    uint16_t stopped = fg_enum_blocks(rm_id(world, groups[world].names), enum_walk, &call);
    if (stopped != 0) complete = false;
    if (!complete) {
        var_free_name_index(world);
        return 0;
    }
    return 1;
}

int var_load_name_index_from(int world, uint16_t record) {
    var_free_name_index(indexed_world);
    if (!valid_world(world)) return 5002;
    if (record != 0 && rm_record_size(rm_id(world, record)) > 0) {
        MemHandle block = rm_load_record(rm_id(world, record));
        if (block != nullptr) {
            const auto* slots = static_cast<const uint8_t*>(win::GlobalLock(block));
            uint32_t bytes = static_cast<uint32_t>(rm_record_size(rm_id(world, record)));
            if (bytes > mem_size(block)) bytes = mem_size(block);
            bool sound = slots != nullptr && stored_index_sound(slots, bytes);
            bool made = sound && ht_clone(&name_index, slots, bytes);
            win::GlobalUnlock(block);
            rm_release_record(rm_id(world, record), 0);
            if (sound && !made) return 8;
            if (made) {
                indexed_world = world;
                return 0;
            }
        }
    }
    return var_build_name_index(world) ? 0 : 5002;
}

int var_load_name_index(int world) {
    return var_load_name_index_from(world, valid_world(world) ? nd_header_word(world, NDH_VARIABLE_INDEX) : 0);
}

void var_free_name_index(int world) {
    if (world != indexed_world) return;
    ht_free(&name_index);
    name_index = HashTable{};
    indexed_world = 0;
}

int var_indexed_world() { return indexed_world; }
