// The stored layouts of tagged groups and of lists of file references, each through its
// table: every field set, encoded and compared with the bytes written out here one by
// one, decoded back. Groups and lists that earlier builds stored hold these bytes.
#include "support/layout_check.h"

#include "base/mg.h"
#include "base/xfsp.h"

using layout_check::expect_round_trip;

namespace {

TEST(BaseLayouts, GroupItemHead) {
    MgItemHead h{};
    h.tag = 0xA101;
    h.length = 0xA102;
    expect_round_trip(MG_ITEM_HEAD_LAYOUT, h, {
        0x01, 0xA1,  // 0 tag
        0x02, 0xA1,  // 2 length
    });
}

TEST(BaseLayouts, FileReferenceListHead) {
    XfspListHead h{};
    h.marker = 0xC1D2E301;
    h.count = -0x11223302;
    expect_round_trip(XFSP_LIST_HEAD_LAYOUT, h, {
        0x01, 0xE3, 0xD2, 0xC1,  // 0 marker
        0xFE, 0xCC, 0xDD, 0xEE,  // 4 count
    });
}

} // namespace
