// Arbitrary bytes as the custom-cursor record of a world: a piece whose root is the only
// node and whose header word 12 names the input is opened, which makes a cursor of every
// block that passes the checks; every cursor number 51-80 of the world is then shown and
// the world closed again. Nothing may crash, leak or read outside the record.
#include "base/bytes.h"
#include "expr/var.h"
#include "present/curs.h"
#include "store/lib.h"
#include "store/nd.h"
#include "fuzz_store.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = false;
    if (!ready) {
        fuzz_init_record_store();
        if (!nd_world_table_create()) std::abort();
        if (!lib_links_create()) std::abort();
        if (!lib_list_create()) std::abort();
        ready = curs_init() == 1;
    }
    if (!ready || size > 0x10000) return 0;

    std::vector<uint8_t> header(ND_HEADER_BYTES, 0);
    put_le16(header.data(), 2);
    put_le16(header.data() + 2 * ndh_node_chunk(0), 10);
    put_le16(header.data() + 2 * NDH_CUSTOM_CURSORS, 11);
    // The node chunk: the root's record at 514, with an icon type.
    std::vector<uint8_t> chunk(524, 0);
    put_le16(chunk.data() + 2, 514);
    put_le16(chunk.data() + 4, 524);
    chunk[517] = 0x60;
    std::vector<uint8_t> image = fuzz_record_file(
        {{1, header}, {10, chunk}, {11, std::vector<uint8_t>(data, data + size)}});
    if (rm_open_memory(&image, 1, 2, ver_header_callback, VER_MAGIC_PIECE, 0) != 0) return 0;
    if (nd_world_open(1) == 0)
        for (int32_t n = 51; n <= 80; ++n) curs_set_custom(curs_decode_number(1, n));
    nd_world_close(1);
    return 0;
}
