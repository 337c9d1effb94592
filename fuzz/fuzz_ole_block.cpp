// Arbitrary OLE object blocks made into OLE display objects (OLE off: static objects),
// drawn, saved back and freed. Half of the inputs get a head whose sizes fit the input,
// so that the parts behind it are reached.
#include "base/bytes.h"
#include "media/ole.h"
#include "platform/win.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> block(data, data + size);
    if (size > 1 && (data[0] & 1)) {
        std::vector<uint8_t> head(OLE_BLOCK_HEAD, 0);
        const uint32_t body = static_cast<uint32_t>(size);
        const uint32_t picture = data[1] % 2 ? body / 2 : 0;
        put_le32(head.data(), OLE_BLOCK_HEAD + body);
        put_le16(head.data() + 14, 40);
        put_le16(head.data() + 16, 30);
        put_le32(head.data() + 26, OLE_BLOCK_HEAD + body - picture);
        put_le32(head.data() + 30, picture);
        put_le32(head.data() + 34, OLE_BLOCK_HEAD);
        put_le32(head.data() + 38, body - picture);
        block.insert(block.begin(), head.begin(), head.end());
    }
    static win::HDC dc = [] {
        win::HDC d = win::CreateCompatibleDC(nullptr);
        win::SelectObject(d, win::CreateBitmap(48, 32, 1, 32, nullptr));
        return d;
    }();
    RecordList list{};
    dml_init(&list);
    win::RECT bounds{};
    if (const int32_t id = ole_create_display_object(&list, block.data(), static_cast<uint32_t>(block.size()), &bounds)) {
        dml_lock(&list);
        uint8_t* object = dml_find(&list, id);
        ole_draw_object(object, dc, &bounds);
        if (MemHandle saved = ole_build_object_block(object)) win::GlobalFree(saved);
        DisplayMessage m{};
        dob_send(object, DOB_MSG_DESTROY, &m);
        dml_unlock(&list);
    }
    dml_free(&list);
    return 0;
}
