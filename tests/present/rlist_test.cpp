// Rectangle lists and the rect utilities.
#include "present/rect.h"
#include "present/rlist.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The lists share one pool, and a list is a 16-bit handle into it with 0 for the empty list.
// Freeing the pool after each test ends every list at once, so the tests don't free lists one by
// one.
class RlistTest : public ::testing::Test {
  protected:
    void TearDown() override { rlist_free_pool(); }
};

// Collects the rects in list order. rlist_get_node fills in the rect and answers the next node's
// handle, with 0 after the last.
std::vector<win::RECT> rects_of(RectList list) {
    std::vector<win::RECT> out;
    for (uint16_t at = list; at;) {
        win::RECT r;
        at = rlist_get_node(at, &r);
        out.push_back(r);
    }
    return out;
}

bool same(const win::RECT& a, const win::RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

} // namespace

// Rects merge across a small gap, not just when they overlap: 15 pixels between 10 and 25 merge
// into one bounding rect, 25 pixels between 10 and 35 do not.
TEST_F(RlistTest, NearRectsMergeFarOnesStay) {
    win::RECT a{0, 0, 10, 10}, near{25, 0, 35, 10}, far{35, 0, 45, 10};
    RectList merged = rlist_add_rect(rlist_add_rect(0, &a), &near);
    ASSERT_EQ(rlist_count(merged), 1u);
    EXPECT_TRUE(same(rects_of(merged)[0], win::RECT{0, 0, 35, 10}));
    rlist_free_pool();
    RectList apart = rlist_add_rect(rlist_add_rect(0, &a), &far);
    EXPECT_EQ(rlist_count(apart), 2u);
}

// A rect with all four coordinates 0 adds nothing and leaves the empty list at 0. One without area
// elsewhere still gets a node.
TEST_F(RlistTest, ZeroRectIsIgnoredEmptyNonZeroIsKept) {
    win::RECT zero{0, 0, 0, 0}, empty{500, 500, 500, 500};
    EXPECT_EQ(rlist_add_rect(0, &zero), 0);
    RectList l = rlist_add_rect(0, &empty);
    EXPECT_EQ(rlist_count(l), 1u);
}

TEST_F(RlistTest, MergeGivesTheReservedNodeBack) {
    win::RECT a{0, 0, 10, 10}, b{5, 5, 12, 12};
    RectList l = rlist_add_rect(0, &a);
    uint32_t size = rlist_pool_size();
    // Takes a node by hand to learn where the pool stands. The overlapping add then merges into
    // the first rect, so the next allocation must follow directly, one node size further; a node
    // kept by the merge would push it on by another.
    uint16_t next = rlist_alloc_nodes(1);
    l = rlist_add_rect(l, &b);
    EXPECT_EQ(rlist_alloc_nodes(1), next + RLIST_NODE_SIZE);
    EXPECT_EQ(rlist_pool_size(), size);
}

TEST_F(RlistTest, CoalesceRunsToAFixpoint) {
    // Appended lists are not merged on the way. Coalescing grows a by c and d in its first
    // pass; only the second pass finds b, which the first had passed before a grew.
    win::RECT a{0, 0, 10, 10}, b{95, 0, 110, 10}, c{28, 0, 40, 10}, d{55, 0, 80, 10};
    // The order is a, b, c, d. In the first pass b is 85 pixels away from a and stays, c at 28
    // takes a to 40, and d at 55 takes it to 80. Now b at 95 is only 15 away, and the second pass
    // takes a to 110.
    RectList l = rlist_append(rlist_append(rlist_add_rect(0, &a), rlist_add_rect(0, &b)),
                              rlist_append(rlist_add_rect(0, &c), rlist_add_rect(0, &d)));
    ASSERT_EQ(rlist_count(l), 4u);
    l = rlist_coalesce(l);
    ASSERT_EQ(rlist_count(l), 1u);
    EXPECT_TRUE(same(rects_of(l)[0], win::RECT{0, 0, 110, 10}));
}

TEST_F(RlistTest, AppendsOneByOneLinkAtTheTrueEnd) {
    // Rects 100 px apart never merge. Appends to one list, a rect added to it, and a
    // coalesce that unlinks its last node: each later append links at its end.
    auto at = [](int i) { return win::RECT{i * 100, 0, i * 100 + 10, 10}; };
    auto single = [](win::RECT r) { return rlist_add_rect(0, &r); };
    RectList l = single(at(0));
    for (int i = 1; i < 6; ++i) l = rlist_append(l, single(at(i)));
    win::RECT sixth = at(6);
    l = rlist_add_rect(l, &sixth);
    l = rlist_append(l, single(at(7)));
    // This rect overlaps the one at 700, yet appending does not merge, so the count goes up to
    // nine. The coalesce then joins the two into 700 to 715 and unlinks the last node.
    l = rlist_append(l, single(win::RECT{705, 0, 715, 10}));
    ASSERT_EQ(rlist_count(l), 9u);
    l = rlist_coalesce(l);
    ASSERT_EQ(rlist_count(l), 8u);
    // An append that still linked behind the unlinked node would be lost to a walk from the head;
    // the nine rects read back show that it is not.
    l = rlist_append(l, single(at(8)));
    const std::vector<win::RECT> got = rects_of(l);
    ASSERT_EQ(got.size(), 9u);
    for (int i = 0; i < 9; ++i) {
        const win::RECT want = i == 7 ? win::RECT{700, 0, 715, 10} : at(i);
        EXPECT_TRUE(same(got[static_cast<size_t>(i)], want)) << i;
    }
}

TEST_F(RlistTest, PoolExhaustionDropsTheRect) {
    // Rects 100 px apart never merge; the pool ends before 65536 bytes.
    RectList l = 0;
    uint32_t added = 0;
    for (int i = 0; i < 5000; ++i) {
        // A grid of 60 rects to a row, so number 61 lies at 100, 100. No two come near enough to
        // merge, and each successful add makes the list one longer.
        win::RECT r{(i % 60) * 100, (i / 60) * 100, (i % 60) * 100 + 10, (i / 60) * 100 + 10};
        uint32_t before = rlist_count(l);
        l = rlist_add_rect(l, &r);
        // Counts the growth and not the calls: once the pool is full an add hands the list back
        // unchanged and contributes 0.
        added += rlist_count(l) - before;
    }
    EXPECT_LT(added, 5000u);
    EXPECT_EQ(rlist_count(l), added);
    EXPECT_LE(rlist_pool_size(), 65504u);
    // A full pool answers 0, which is never a node since 0 also means the empty list.
    EXPECT_EQ(rlist_alloc_nodes(1), 0);
}

TEST_F(RlistTest, CopyAppendBoundsAndSplit) {
    win::RECT a{0, 0, 10, 10}, b{100, 100, 120, 130};
    RectList l = rlist_add_rect(rlist_add_rect(0, &a), &b);
    RectList c = rlist_copy(l);
    // The copy has nodes of its own, so its head differs while its rects are the same.
    EXPECT_NE(c, l);
    EXPECT_EQ(rlist_count(c), 2u);
    win::RECT out;
    ASSERT_TRUE(rlist_get_bounds(c, &out));
    EXPECT_TRUE(same(out, win::RECT{0, 0, 120, 130}));
    win::RECT probe{5, 5, 110, 110};
    // The probe is cut against the bounds of the whole list, 0, 0 to 120, 130, and not against the
    // single rects; the answer therefore includes the space between them.
    ASSERT_TRUE(rlist_intersect_bounds(l, &probe, &out));
    EXPECT_TRUE(same(out, win::RECT{5, 5, 110, 110}));
    RectList inside = 0, outside = 0;
    win::RECT frame{0, 0, 50, 50};
    // Sorts the rects into two new lists by the frame and leaves the source as it was: l still
    // counts two below.
    rlist_split_by_rect(l, &frame, &inside, &outside);
    EXPECT_EQ(rlist_count(inside), 1u);
    EXPECT_EQ(rlist_count(outside), 1u);
    // Appending a list behind itself would make a cycle: it is refused.
    EXPECT_EQ(rlist_count(rlist_append(l, l)), 2u);
}

TEST(RectMap, ProportionalFlippedAndWide) {
    win::RECT from{0, 0, 100, 100}, to{0, 0, 200, 50}, r{10, 20, 30, 40};
    // The horizontal scale is 200 / 100 = 2 and the vertical one 50 / 100 = 0.5, so 10, 20, 30, 40
    // becomes 20, 10, 60, 20. Flipping mirrors that inside the target: left is 200 - 60 = 140 and
    // top is 50 - 20 = 30.
    win::RECT m = rect_map(&r, &from, &to, 0);
    EXPECT_TRUE(same(m, win::RECT{20, 10, 60, 20}));
    m = rect_map(&r, &from, &to, RECT_FLIP_H | RECT_FLIP_V);
    EXPECT_TRUE(same(m, win::RECT{140, 30, 180, 40}));
    // Coordinates whose products pass 32 bits.
    win::RECT big_from{0, 0, 100000, 100000}, big_to{0, 0, 300000, 300000}, big{50000, 50000, 100000, 100000};
    m = rect_map(&big, &big_from, &big_to, 0);
    EXPECT_TRUE(same(m, win::RECT{150000, 150000, 300000, 300000}));
    win::RECT flat{0, 0, 0, 0};
    // A source without width cannot give a scale; the left edge then passes through unchanged
    // instead of dividing by zero.
    m = rect_map(&r, &flat, &flat, 0);
    EXPECT_EQ(m.left, 10);
}

// Handles run clockwise from 1 at the top left to 8 on the left edge, odd numbers being corners.
// The anchor is the handle that stays put. With 5, the bottom right, at 100, 100, the pointer
// belongs above and to the left, so 50, 50 flips nothing and 150, 150 flips both ways.
TEST(RectHandles, FlipsOnBothSidesAndAtZero) {
    struct Case {
        int anchor;
        int32_t ax, ay, x, y;
        int flips;
    } cases[] = {
        {5, 100, 100, 150, 150, RECT_FLIP_H | RECT_FLIP_V},  // dragged 1 below and right of 5
        {5, 100, 100, 50, 50, 0},
        {1, 10, 10, 5, 5, RECT_FLIP_H | RECT_FLIP_V},        // dragged 5 above and left of 1
        {1, 0, 0, -5, -5, RECT_FLIP_H | RECT_FLIP_V},        // anchored at the window's corner
        {1, 0, 0, 5, 5, 0},
        {2, 0, 0, 50, -5, RECT_FLIP_V},                      // edge handle: no horizontal flip
        {8, 0, 0, -5, 50, RECT_FLIP_H},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rect_handle_flips(c.ax, c.ay, c.anchor, c.x, c.y), c.flips) << "anchor " << c.anchor;
    EXPECT_EQ(rect_opposite_handle(3), 7);
    // A number outside 1 to 8 has no opposite and gives 0.
    EXPECT_EQ(rect_opposite_handle(9), 0);
    win::RECT r{1, 2, 3, 4};
    EXPECT_EQ(rect_handle_point(&r, 6).y, 4);
    // Handle 6 is the bottom edge and fixes y alone. Its x comes back as 0, not as the middle of
    // the edge, so callers must not use it as a position.
    EXPECT_EQ(rect_handle_point(&r, 6).x, 0);
    // The first point is where the drag began and the second where it is now: starting at 10, 10
    // and moving to 0, 0 makes the start the bottom right corner, 5.
    EXPECT_EQ(rect_get_start_handle(10, 10, 0, 0), 5);
    EXPECT_EQ(rect_get_start_handle(10, 0, 0, 10), 3);
    EXPECT_EQ(rect_get_start_handle(0, 10, 10, 0), 7);
}

TEST(RectUtil, PushCentreClampIntersect) {
    win::RECT r{-5, 90, 15, 110}, bounds{0, 0, 100, 100};
    // Moves the rect without resizing it: 20 by 20 before and after.
    rect_push_inside(&r, &bounds);
    EXPECT_TRUE(same(r, win::RECT{0, 80, 20, 100}));
    win::RECT big{50, 50, 250, 60};
    rect_push_inside(&big, &bounds);
    // A rect wider than the bounds cannot fit, and then the left edge is the one that is kept
    // inside.
    EXPECT_EQ(big.left, 0);
    rect_center_on({50, 50}, &r);
    EXPECT_TRUE(same(r, win::RECT{40, 40, 60, 60}));
    win::RECT a{0, 0, 10, 10}, touching{10, 10, 20, 20};
    // Sharing a corner counts as intersecting, unlike in the Windows function IntersectRect.
    EXPECT_TRUE(rect_intersects(&a, &touching));
    win::RECT c{-10, 5, 200, 6};
    // The bounds come first here and the rect that is cut second, the reverse of rect_push_inside.
    rect_clamp_into(&bounds, &c);
    EXPECT_TRUE(same(c, win::RECT{0, 5, 100, 6}));
}

TEST_F(RlistTest, ListOfAFreedPoolCountsAsEmpty) {
    win::RECT a{0, 0, 10, 10}, b{100, 100, 110, 110};
    // A handle is an offset into the pool, so after the pool is freed an old one may equal that of
    // a new node. Adding to it must start a fresh list; following it could link a node to itself.
    RectList stale = rlist_add_rect(0, &a);
    rlist_free_pool();
    RectList l = rlist_add_rect(stale, &b);
    EXPECT_EQ(rlist_count(l), 1u);
    EXPECT_EQ(rlist_count(rlist_coalesce(l)), 1u);
}

// One selection after another on a DC with a moved window origin: each clip is the union
// of its own list's nodes (cut to the rect), whatever an earlier selection held; a list
// with nothing inside the rect answers 0 and leaves the clip as it was.
TEST_F(RlistTest, SelectClipSetsEachListsUnionAnew) {
    win::HDC dc = win::CreateCompatibleDC(nullptr);
    win::HBITMAP bitmap = win::CreateBitmap(100, 80, 1, 32, nullptr);
    win::HGDIOBJ old = win::SelectObject(dc, bitmap);
    // Clip regions are in device units, while the list and PtVisible use logical ones. With the
    // origin at 5, 3 the point 10, 10 is device 5, 7; a region set without that shift would begin
    // at logical 15, 13 and miss it.
    win::SetWindowOrgEx(dc, 5, 3, nullptr);
    const win::RECT left{10, 10, 20, 20}, right{60, 10, 70, 20}, low{10, 50, 20, 60};
    const RectList two = rlist_add_rect(rlist_add_rect(0, &left), &right);
    const RectList one = rlist_add_rect(0, &low);
    const win::RECT cut{0, 0, 65, 80}, away{80, 0, 90, 80};
    struct Step {
        RectList list;
        const win::RECT* within;
        int answer;
        std::vector<win::POINT> in, out;  // logical points
    };
    // The order matters: the second step shows that nothing of the first clip is left, and the
    // last repeats the points of the third because a selection with nothing inside must not touch
    // the clip.
    const std::vector<Step> steps{
        {two, nullptr, 1, {{10, 10}, {19, 19}, {60, 10}, {69, 19}}, {{30, 15}, {70, 15}, {15, 55}}},
        {one, nullptr, 1, {{10, 50}, {19, 59}}, {{15, 15}, {65, 15}}},
        {two, &cut, 1, {{15, 15}, {64, 15}}, {{65, 15}, {15, 55}}},
        {one, &away, 0, {{15, 15}, {64, 15}}, {{65, 15}, {15, 55}}},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        const Step& s = steps[i];
        EXPECT_EQ(rlist_select_clip(s.list, s.within, dc), s.answer);
        for (const win::POINT& p : s.in) EXPECT_TRUE(win::PtVisible(dc, p.x, p.y)) << p.x << ", " << p.y;
        for (const win::POINT& p : s.out) EXPECT_FALSE(win::PtVisible(dc, p.x, p.y)) << p.x << ", " << p.y;
    }
    // The old bitmap goes back first, because GDI does not delete a bitmap properly while it is
    // selected into a DC.
    win::SelectObject(dc, old);
    win::DeleteObject(bitmap);
    win::DeleteDC(dc);
}
