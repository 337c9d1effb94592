// Arbitrary bytes opened as a piece: the input fills the world header and the records it
// names (node and group chunks, title pool and hashes, link tables, library records and
// their file references), and every node, title and group is then walked and read.
// Nothing may crash, hang or read outside a record.
#include "base/bytes.h"
#include "base/check.h"
#include "base/fs.h"
#include "base/fsp.h"
#include "base/mg.h"
#include "expr/var.h"
#include "store/lib.h"
#include "store/nd.h"
#include "store/rm.h"
#include "store/ver.h"
#include "fuzz_store.h"

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Header words the input's records are named by, and their record numbers.
struct Named {
    int word;
    uint16_t record;
};
const Named named[] = {
    {ndh_node_chunk(0), 10}, {ndh_group_chunk(0), 11}, {NDH_TITLE_POOL, 12}, {NDH_TITLE_HASHES, 13},
    {NDH_LINK_TABLE, 14},    {NDH_LINK_NAMES, 15},     {NDH_LIBRARIES, 16},  {NDH_NODE_LINKS, 17},
    {NDH_LIBRARY_NAMES, 18}, {NDH_LIBRARY_REFS, 19},   {ndh_node_chunk(1), 20}, {ndh_group_chunk(1), 21},
};

// Searches by title, each a walk of the world, are made for the first few titles only,
// so that one input costs a bounded number of walks.
int title_searches = 0;
int relatives_read = 0;

int count_visit(NodeId n, void* context) {
    ++*static_cast<int*>(context);
    return nd_type(n) >= 0;
}

int read_node(NodeId n, void*) {
    char text[ND_TITLE_MAX + 1];
    nd_title(n, text, sizeof text);
    if (text[0] && title_searches < 4) {
        ++title_searches;
        int unique = 0;
        nd_find_by_title(nd_world_of(n), text, nd_number_of(n), &unique);
    }
    nd_library_name(n, text, sizeof text);
    for (NodeSelector s : {0x00000000u, 0x00000004u, 0x00000005u, 0x00000006u, 0x00000007u, 0x00000009u,
                           0x010006C0u, 0x02FF00FFu, 0x03000002u, 0x04FE0002u})
        nd_property(n, s);
    uint8_t bytes[255];
    nd_property_bytes(n, 0x040000FF, bytes);
    NdRect r;
    nd_rect_property(n, &r);
    nd_response_option_bit(n);
    // Questions that walk lists and parents, each up to the node count, for the first
    // nodes only.
    if (relatives_read < 32) {
        ++relatives_read;
        nd_prev(n);
        nd_child_index(n);
        nd_is_branch_child(n);
        nd_enclosing_compound(n);
        nd_is_ancestor(n, nd_id(nd_world_of(n), 1));
        nd_child_count(n, 3);
        nd_nth_child(3, n, 4);
        nd_last_child(n);
    }
    lib_resolve_icon(n);
    lib_graphics_record_id(n);
    for (uint16_t tag : {1, 20, 35, 1001}) {
        uint16_t length = 0;
        if (const uint8_t* item = nd_group_item_find(n, tag, &length)) {
            volatile uint8_t sink = 0;
            for (uint16_t i = 0; i < length; ++i) sink = static_cast<uint8_t>(sink ^ item[i]);
        }
        MemHandle copy = nd_group_item_copy(n, tag);
        if (copy && copy != mg_no_memory()) mem_free(copy);
    }
    if (ChunkList list = nd_chunk_list_get(n)) {
        for (int32_t i = 0; i <= nd_chunk_list_count(list) && i < 4; ++i) nd_chunk_list_item_size(list, i);
        nd_chunk_list_free(list);
    }
    return 1;
}

int read_title(NodeId, const char*, void*) { return 1; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = false;
    if (!ready) {
        fuzz_init_record_store();
        var_install_world_steps();
        if (!nd_world_table_create()) std::abort();
        if (!lib_links_create()) std::abort();
        if (!lib_list_create()) std::abort();
        ready = true;
    }
    if (!data || size < 2 || size > 0x10000) return 0;

    // The first two bytes are the node bound; then each record is {u16 length, bytes},
    // taken in the order of the named records as far as the input reaches.
    std::vector<uint8_t> header(ND_HEADER_BYTES, 0);
    put_le16(header.data(), get_le16(data));
    std::vector<std::pair<uint16_t, std::vector<uint8_t>>> records;
    size_t at = 2;
    for (const Named& n : named) {
        put_le16(header.data() + 2 * n.word, n.record);
        if (at + 2 > size) continue;
        const size_t length = std::min<size_t>(get_le16(data + at), size - at - 2);
        records.push_back({n.record, std::vector<uint8_t>(data + at + 2, data + at + 2 + length)});
        at += 2 + length;
    }
    // An odd first byte gives the root a place and a type, so that most inputs open and
    // the walks and reads behind the open get their share.
    if ((data[0] & 1) && !records.empty() && records[0].second.size() >= 524) {
        std::vector<uint8_t>& chunk = records[0].second;
        put_le16(chunk.data() + 2, 514);
        put_le16(chunk.data() + 4, 524);
        chunk[517] = static_cast<uint8_t>(chunk[517] | 0x60);
    }
    records.insert(records.begin(), {1, header});

    std::vector<uint8_t> image = fuzz_record_file(records);
    if (rm_open_memory(&image, 1, 2, ver_header_callback, VER_MAGIC_PIECE, 0) != 0) return 0;
    if (nd_world_open(1) == 0) {
        const NodeId root = nd_id(1, 1);
        // Every node number once, read in full; every walk order, counted.
        title_searches = 0;
        relatives_read = 0;
        nd_walk(root, 5, read_node, nullptr);
        int visits = 0;
        for (int mode = 0; mode <= 9; ++mode) {
            nd_walk(root, mode, count_visit, &visits);
            nd_walk(nd_id(1, 7), mode, count_visit, &visits);
        }
        nd_walk_titles(root, 5, read_title, nullptr);
        nd_find_by_title(1, "a", 0, nullptr);
        int unique = 0;
        nd_find_by_title(1, "", 0, &unique);
        for (int32_t i = 2; i < 2 + lib_link_count(1) && i < 64; ++i) {
            LibLink link;
            lib_link_get(1, static_cast<uint16_t>(i), &link);
            lib_link_target(1, static_cast<uint16_t>(i));
        }
        lib_close_all();
        nd_world_close(1);
    } else {
        // The file is closed either way, and nothing of it is kept.
        ignore_result(rm_close_file(1));
    }
    return 0;
}
