// Arbitrary bytes as a block of a button group: read as a button record and, when it is
// one, laid out, drawn and hit-tested in each of its states. The first byte chooses the
// draw flags and whether the record is shaped into a native look or a strip of the
// program, so that most inputs reach their drawing. Records whose graphics come from a
// piece are left to the world's tests: no piece is open here.
#include "platform/win.h"
#include "present/btn.h"
#include "present/btn_draw.h"

#include <cstring>
#include <vector>

using namespace win;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = btn_init() == 1;
    if (!ready || size < 1) return 0;
    const uint8_t control = data[0];
    std::vector<uint8_t> block(data + 1, data + size);
    if (control & 0x80) {
        block.resize(BTN_RECORD_BYTES, 0);
        const bool native = control & 1;
        block[0] = static_cast<uint8_t>((block[0] & 0xF8) | (native ? BTN_NATIVE : BTN_STRIP));
        block[6] = static_cast<uint8_t>(native ? 1 + block[6] % 5 : 226 + block[6] % 4);
        block[7] = 0;
        block[3] = 0;  // width and height below 256
        block[5] = 0;
    }
    ButtonRecord r;
    if (!btn_decode(block.data(), static_cast<uint32_t>(block.size()), &r)) return 0;
    // Keep each input quick: the model takes far larger graphics.
    if ((r.flags & BTN_CUSTOM) || r.width > 512 || r.height > 512) return 0;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateBitmap(96, 64, 1, 32, nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    const int flags = control & (BTN_FOLLOW_LINKS | BTN_AUTO_PLACE | BTN_NO_GRAPHIC | BTN_DEFAULT | BTN_AUTO_PLACE_AT);
    const RECT given{4, 4, 90, 60};
    for (int s = 0; s < BTN_STATE_COUNT; ++s) {
        ButtonLayout lay;
        btn_layout(dc, 0, &r, "Label", s, &given, flags, &lay);
        const int g = btn_effective_state(&r, s, BTN_PART_GRAPHIC);
        if (btn_state_has(&r, g, BTN_PART_GRAPHIC))
            btn_draw_graphic(&r, dc, &lay.graphic, flags, 0, g, r.states[g].graphic);
        if (lay.has_label) btn_draw_label(&r, dc, &lay.label_text, s, lay.style, 0, "Label");
        for (POINT p : {POINT{5, 5}, POINT{40, 30}, POINT{89, 59}}) btn_hit_test_record(0, &r, s, &lay.button, p);
    }
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return 0;
}
