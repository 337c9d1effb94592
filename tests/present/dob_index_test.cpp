// The passes over a group's members, which the group's index of their areas lets leave out
// what they would not change, against the same passes over a plain list of the same
// members (no index): after each change, the same pixels drawn and the same members left.
#include "gfx_canvas.h"

#include "present/dob.h"
#include "present/gfx.h"
#include "present/rlist.h"
#include "present/scr.h"
#include "platform/user/wm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

constexpr int W = 320, H = 240;
constexpr int MEMBER_LAYERS = DOB_LAYERS;
constexpr uint16_t SHOWN = DOB_LAYER_MIDDLE | DOB_DRAWN;

struct Member {
    int32_t grouped;  // the id in the group
    int32_t plain;    // the id in the plain list
};

// One group in a list of its own, and a plain list of the same members.
class Twin {
  public:
    Twin() : grouped_(W, H), plain_(W, H) {
        group_ = dob_new_group(&top_, SHOWN);
        EXPECT_TRUE(dml_alloc(&plain_list_));
    }
    ~Twin() {
        dml_lock(&top_);
        if (uint8_t* g = dml_find(&top_, group_)) {
            DisplayMessage destroy{};
            dob_send(g, DOB_MSG_DESTROY, &destroy);
        }
        dml_unlock(&top_);
        dml_free(&top_);
        dml_free(&plain_list_);
    }

    // A rectangle (kind 0), oval (1) or line (2) in both, filled with the colour.
    void add(int kind, win::RECT r, win::COLORREF color) {
        DrawState s;
        gfx_init_draw_state(&s);
        s.fill_color = color;
        s.pen_color = color;
        s.pen_width = s.pen_height = 2;
        auto make = [&](RecordList* list) {
            if (kind == 2) return dob_new_line(list, SHOWN, &s, {r.left, r.top}, {r.right, r.bottom});
            return dob_new_shape(list, kind ? dob_oval_handler : dob_rect_handler, SHOWN, &s, &r);
        };
        Member m{};
        with_nested([&](uint8_t*, RecordList* nested) { m.grouped = make(nested); });
        m.plain = make(&plain_list_);
        members_.push_back(m);
    }

    // Sends the message to member k: in the group through the group's delivery, in the
    // plain list straight to the member.
    void deliver(size_t k, int16_t message, void* data = nullptr) {
        with_group([&](uint8_t* g) {
            DisplayMessage inner{};
            inner.data = data;
            DisplayMessage block{};
            block.object_id = members_[k].grouped;
            block.code = message;
            block.data = &inner;
            dob_send(g, DOB_MSG_DELIVER, &block);
        });
        dml_lock(&plain_list_);
        DisplayMessage inner{};
        inner.data = data;
        if (uint8_t* p = dml_find(&plain_list_, members_[k].plain)) dob_send(p, message, &inner);
        dml_unlock(&plain_list_);
    }

    // Calls f with member k of each side: the grouped one as found through the list above.
    void change(size_t k, const std::function<void(uint8_t*)>& f) {
        dml_lock(&top_);
        if (uint8_t* m = dml_find_deep(&top_, members_[k].grouped)) f(m);
        dml_unlock(&top_);
        dml_lock(&plain_list_);
        if (uint8_t* m = dml_find(&plain_list_, members_[k].plain)) f(m);
        dml_unlock(&plain_list_);
    }

    // The message to every member: through the group, and over the plain list.
    void broadcast(int16_t message) {
        with_group([&](uint8_t* g) {
            DisplayMessage block{};
            dob_send(g, message, &block);
        });
        DisplayMessage block{};
        dob_broadcast(&plain_list_, 0, message, &block);
    }

    // The group's members replaced by new ones in a new list, the plain list's likewise.
    void replace_all() {
        std::vector<Member> none;
        members_.swap(none);
        with_nested([&](uint8_t*, RecordList* nested) {
            dml_free(nested);
            EXPECT_TRUE(dml_alloc(nested));
        });
        dml_free(&plain_list_);
        EXPECT_TRUE(dml_alloc(&plain_list_));
    }

    // One screen update over the region: erase areas gathered, the region wiped to white,
    // the members drawn into it, erased members collected.
    void update(win::RECT r) {
        with_group([&](uint8_t* g) {
            DisplayMessage take{};
            take.region = rlist_add_rect(0, &r);
            take.code = MEMBER_LAYERS;
            take.dc = grouped_.dc;
            RectList region = static_cast<RectList>(dob_send(g, DOB_MSG_TAKE_ERASE, &take));
            wipe(region, grouped_.dc);
            dob_set_list(g, DOB_REDRAW_AT, region);
            DisplayMessage draw{};
            draw.code = MEMBER_LAYERS;
            draw.dc = grouped_.dc;
            dob_send(g, DOB_MSG_DRAW, &draw);
            dob_set_list(g, DOB_REDRAW_AT, 0);
        });
        with_nested([](uint8_t*, RecordList* nested) { dob_collect_garbage(nested, 1); });
        RectList region = dob_draw_pass(&plain_list_, MEMBER_LAYERS, rlist_add_rect(0, &r), plain_.dc);
        wipe(region, plain_.dc);
        dob_update_pass(&plain_list_, MEMBER_LAYERS, region, plain_.dc);
        dob_collect_garbage(&plain_list_, 1);
        rlist_free_pool();
        forget_collected();
    }

    // Both sides' members, each as flags, bounds and lists, in order.
    std::vector<std::vector<int32_t>> states(bool grouped) {
        std::vector<std::vector<int32_t>> out;
        auto read = [&](RecordList* list) {
            dml_lock(list);
            for (uint8_t* m = dml_first(list); m; m = dml_next(m)) {
                const win::RECT b = dob_bounds(m);
                out.push_back({dob_flags(m), b.left, b.top, b.right, b.bottom, dob_list(m, DOB_REDRAW_AT),
                               dob_list(m, DOB_ERASE_AT), dob_list(m, DOB_THIRD_AT)});
            }
            dml_unlock(list);
        };
        if (grouped) with_nested([&](uint8_t*, RecordList* nested) { read(nested); });
        else read(&plain_list_);
        return out;
    }

    // The canvas's bits.
    std::vector<uint8_t> pixels(bool grouped) const {
        const gfx_test::Canvas& c = grouped ? grouped_ : plain_;
        win::BITMAP info{};
        win::GetObjectA(c.bitmap, sizeof info, &info);
        std::vector<uint8_t> bits(static_cast<size_t>(info.bmWidthBytes) * info.bmHeight);
        win::GetBitmapBits(c.bitmap, static_cast<win::LONG>(bits.size()), bits.data());
        return bits;
    }
    // Bytes of the group's canvas that are not white.
    size_t drawn() const {
        const std::vector<uint8_t> bits = pixels(true);
        return static_cast<size_t>(std::count_if(bits.begin(), bits.end(), [](uint8_t b) { return b != 0xFF; }));
    }
    size_t size() const { return members_.size(); }

  private:
    static void wipe(RectList region, win::HDC dc) {
        rlist_fill(region, dc, static_cast<win::HBRUSH>(win::GetStockObject(win::WHITE_BRUSH)));
    }

    void with_group(const std::function<void(uint8_t*)>& f) {
        dml_lock(&top_);
        if (uint8_t* g = dml_find(&top_, group_)) f(g);
        dml_unlock(&top_);
    }

    void with_nested(const std::function<void(uint8_t*, RecordList*)>& f) {
        with_group([&](uint8_t* g) {
            RecordList nested = dob_group_list(g);
            f(g, &nested);
            dob_group_set_list(g, &nested);
        });
    }

    void forget_collected() {
        std::vector<Member> kept;
        with_nested([&](uint8_t*, RecordList* nested) {
            dml_lock(nested);
            dml_lock(&plain_list_);
            for (const Member& m : members_) {
                const bool in_group = dml_find(nested, m.grouped) != nullptr;
                const bool in_plain = dml_find(&plain_list_, m.plain) != nullptr;
                EXPECT_EQ(in_group, in_plain);
                if (in_group && in_plain) kept.push_back(m);
            }
            dml_unlock(&plain_list_);
            dml_unlock(nested);
        });
        members_.swap(kept);
    }

    RecordList top_{};
    RecordList plain_list_{};
    int32_t group_ = 0;
    std::vector<Member> members_;
    gfx_test::Canvas grouped_, plain_;
};

class DobIndexTest : public ::testing::Test {
  protected:
    win::HWND window = nullptr;
    void SetUp() override {
        win::wm::reset_all();
        dob_init();
        window = win::CreateWindowExA(0, "STATIC", "", win::WS_POPUP | win::WS_VISIBLE, 0, 0, W, H, nullptr, nullptr,
                                      nullptr, nullptr);
        scr_attach_window(window);
    }
    void TearDown() override {
        scr_detach_window();
        rlist_free_pool();
        win::DestroyWindow(window);
        win::wm::reset_all();
    }
};

// A grid of 12 x 8 shapes of 20 x 20 pixels, 4 apart: rectangles, ovals and lines in turn,
// each in its own colour.
void add_grid(Twin& t, int dx = 0, int dy = 0) {
    for (int i = 0; i < 96; ++i) {
        const int x = 4 + 26 * (i % 12) + dx, y = 4 + 28 * (i / 12) + dy;
        t.add(i % 3, {x, y, x + 20, y + 20}, static_cast<win::COLORREF>(0x101010 * (i % 15) + 0x2000 * (i % 7)));
    }
}

struct Step {
    const char* what;
    std::function<void(Twin&)> change;
    win::RECT region;
};

} // namespace

TEST_F(DobIndexTest, PassesOverAGroupDrawAndLeaveWhatPassesOverEveryMemberDo) {
    Twin t;
    add_grid(t);
    const win::RECT tiny{0, 0, 1, 1};
    const std::vector<Step> steps = {
        {"a region over everything", [](Twin&) {}, {0, 0, W, H}},
        {"a small region", [](Twin&) {}, {30, 30, 60, 50}},
        {"a region between the shapes", [](Twin&) {}, {24, 0, 30, H}},
        {"a member moved away",
         [](Twin& t) {
             DobMovement to{0, {200, 150, 250, 190}};
             t.deliver(5, DOB_MSG_MOVE, &to);
         },
         tiny},
        {"a member erased", [](Twin& t) { t.deliver(7, DOB_MSG_ERASE); }, tiny},
        {"a member given its redraw area", [](Twin& t) { t.deliver(12, DOB_MSG_ADD_REDRAW); }, tiny},
        {"a member changed where a deep search found it",
         [](Twin& t) {
             t.change(20, [](uint8_t* m) {
                 const win::RECT old = dob_bounds(m), moved{100, 100, 140, 130};
                 dob_add_erase_rect(m, &old);
                 dob_set_bounds(m, &moved);
                 dob_add_redraw_rect(m, &moved);
             });
         },
         tiny},
        {"members appended over others",
         [](Twin& t) {
             for (int i = 0; i < 10; ++i) t.add(i % 3, {10 + 30 * i, 10, 40 + 30 * i, 60}, 0x0000FF);
         },
         {0, 0, W / 2, H}},
        {"every member given its erase area", [](Twin& t) { t.broadcast(DOB_MSG_ADD_ERASE); }, tiny},
        {"members erased and collected",
         [](Twin& t) {
             for (size_t k = 0; k < 8; ++k) t.deliver(k * 3, DOB_MSG_ERASE);
         },
         {50, 50, 150, 150}},
        {"a region after collection", [](Twin&) {}, {0, 0, W, H}},
        {"an empty region", [](Twin&) {}, {40, 40, 40, 60}},
        {"every member replaced in a new list",
         [](Twin& t) {
             t.replace_all();
             add_grid(t, 7, 3);
         },
         {0, 0, W, H}},
        {"a small region over the new members", [](Twin&) {}, {100, 60, 130, 90}},
        {"shapes reaching past the grid's cells",
         [](Twin& t) {
             t.add(0, {-400, -300, 2500, 20}, 0x00FF00);
             t.add(1, {3000, 3000, 3100, 3100}, 0x00FF00);
         },
         {0, 0, W, 30}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.change(t);
        t.update(s.region);
        EXPECT_EQ(t.states(true), t.states(false));
        EXPECT_TRUE(t.pixels(true) == t.pixels(false));
    }
    EXPECT_GT(t.size(), 90u);
    EXPECT_GT(t.drawn(), 10000u);
}
