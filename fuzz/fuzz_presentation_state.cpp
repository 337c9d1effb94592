// Arbitrary bytes restored as the saved presentation state: the input fills the records
// of the presentation list, the object index and the object data (each {u16 length,
// bytes}, as far as the input reaches), the state is restored through execution module
// 12 with a class that reads its private data back, and the restored objects are then
// walked, hit-tested, restacked, erased and collected. Nothing may crash, hang or read
// outside a record or a restored object.
#include "base/bytes.h"
#include "base/check.h"
#include "base/fs.h"
#include "base/fsp.h"
#include "base/mem.h"
#include "engine/ex.h"
#include "engine/exobj.h"
#include "engine/exrec.h"
#include "engine/exrun.h"
#include "engine/exwind.h"
#include "present/dob.h"
#include "present/pal.h"
#include "store/rm.h"
#include "fuzz_store.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// A class of fixed size whose private data is its first class-data bytes.
constexpr uint32_t CLASS_DATA = 12;

int32_t reader_class(uint8_t* object, int16_t message, DisplayMessage* block) {
    if (message == DOB_MSG_RESTORE && block->state.reader) {
        for (int32_t count = 1; count <= 2; ++count) {
            MemHandle h = block->state.reader(count, block->data);
            if (!h) continue;
            if (const auto* p = static_cast<const uint8_t*>(win::GlobalLock(h))) {
                std::memcpy(dob_class_data(object), p, std::min<uint32_t>(mem_size(h), CLASS_DATA));
                win::GlobalUnlock(h);
            }
            mem_free(h);
        }
        return 0;
    }
    return dob_default_handler(object, message, block);
}

int32_t any_class(uint8_t* object, int16_t message, DisplayMessage* block) {
    return dob_default_handler(object, message, block);
}

int count_objects(uint8_t*, void* data) {
    ++*static_cast<int*>(data);
    return 1;
}

// Takes n bytes of the input (zeros once it runs out).
struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    std::vector<uint8_t> take(size_t n) {
        std::vector<uint8_t> out(n, 0);
        size_t k = std::min(n, size - at);
        if (k) std::memcpy(out.data(), data + at, k);
        at += k;
        return out;
    }
    uint8_t byte() { return take(1)[0]; }
};

// A presentation list record that holds together, so that restoring goes past the
// checks of its form: up to eight records, each an engine object or a record of a
// display class, with sizes around the trailer's and fields from the input.
std::vector<uint8_t> well_formed_list(Input& in) {
    std::vector<uint8_t> out(4, 0);
    uint16_t count = in.byte() % 9;
    put_le16(out.data(), EXWIND_LIST_FORMAT);
    put_le16(out.data() + 2, count);
    for (uint16_t i = 0; i < count; ++i) {
        uint8_t shape = in.byte();
        uint32_t data = 150 + (shape & 0x7F);
        std::vector<uint8_t> member = in.take(42 + data);
        put_le16(member.data(), static_cast<uint16_t>(42 + data));
        if (shape & 0x80) put_le16(member.data() + 6, EXWIND_NO_HANDLER);
        out.insert(out.end(), member.begin(), member.end());
    }
    return out;
}

int send(uint32_t message, uint8_t* block, int16_t size) {
    ModuleMessage m{};
    m.message = message;
    m.block = block;
    m.block_size = size;
    return ex_send_module(12, &m);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = false;
    if (!ready) {
        fuzz_init_record_store();
        pal_init_system();
        dob_init();
        if (!exobj_init()) std::abort();
        exobj_register_class(EXOBJ_CLASS_DISPLAY, reader_class, DOB_CLASS_DATA_AT + CLASS_DATA);
        exobj_register_class(EXOBJ_CLASS_MOVIE, any_class, 0);
        ready = true;
    }
    if (!data || size < 1 || size > 0x10000) return 0;
    if (exrec_open(nullptr) != 0) return 0;

    uint8_t block[EX_BLOCK_BUFFER] = {};
    if (send(EX_MSG_BEGIN, block, 0) == 0) {
        // The first byte chooses a list of the input's own bytes or a well-formed one;
        // the index and data records follow as {u16 length, bytes}. The palette stays as
        // begun.
        Input in{data + 1, size - 1};
        std::vector<uint8_t> records[3];
        if (data[0] & 1) {
            records[0] = well_formed_list(in);
        } else {
            uint16_t length = get_le16(in.take(2).data());
            records[0] = in.take(std::min<size_t>(length, in.size - std::min(in.at, in.size)));
        }
        for (int r = 1; r < 3; ++r) {
            uint16_t length = get_le16(in.take(2).data());
            records[r] = in.take(std::min<size_t>(length, in.size - std::min(in.at, in.size)));
        }
        for (int r = 0; r < 3; ++r)
            // A record the store refuses is one more input the module must read as missing.
            ignore_result(exrun_write_record(get_le16(block + 2 * r), records[r].data(), static_cast<uint32_t>(records[r].size())));
        if (send(EX_MSG_RESTORE, block, EXWIND_BLOCK_SIZE) == 0) {
            int objects = 0;
            exobj_walk(count_objects, &objects, nullptr, nullptr);
            NodeId icon = 0;
            int16_t kind = 0;
            exobj_hit_test({20, 20}, 0, 0, &icon, &kind);
            if (icon) {
                exobj_set_layer(icon, kind, -1, 2);
                exobj_hit_test({20, 20}, icon, kind, nullptr, nullptr);
                exobj_erase(icon, kind);
            }
            exobj_erase_serials(1, 0);
            exwind_erase_all();
            exwind_update_screen();
        }
        send(EX_MSG_END, nullptr, 0);
    }
    dml_free(dob_presentation_list());
    exrec_close();
    return 0;
}
