// Menus: item records with accelerators and extents, finding items by key, flags, showing
// the bar over the presentation window, and the system menu's items enabled by the
// window's state.
#include "present/menu.h"

#include "base/app.h"
#include "present/font.h"
#include "present/scr.h"
#include "platform/screen.h"
#include "platform/user/wm.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace win;

namespace {

// Gives each test a visible main window on a 1024 x 768 screen, fonts, and an empty bar. The
// window has a caption, system menu and minimize box but no sizing frame or maximize box, which
// the system menu test relies on.
class Menus : public ::testing::Test {
  protected:
    void SetUp() override {
        // Clears the windows and classes of earlier tests before the screen is configured and the
        // class is registered again.
        wm::reset_all();
        ASSERT_TRUE(screen_configure(1024, 768, 32));
        ASSERT_EQ(font_init(), 1);
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "MenuTestMain";
        ASSERT_NE(RegisterClassA(&wc), 0);
        main = CreateWindowExA(0, "MenuTestMain", "", WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_VISIBLE, 10, 10,
                               646, 480, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(main, nullptr);
        app_set_main_window(main);
        ASSERT_EQ(menu_create(&bar, nullptr), 1);
    }
    void TearDown() override {
        // The shown bar is remembered by address, so it is taken down while `bar` and the window
        // still exist; the window manager is reset last.
        menu_show_bar(nullptr, false);
        scr_attach_window(nullptr);
        menu_destroy(&bar);
        menu_system_free();
        app_set_main_window(nullptr);
        font_term();
        wm::reset_all();
    }
    MenuBar bar{};
    HWND main = nullptr;
};

TEST_F(Menus, LabelsTakeTheAcceleratorTextOnlyWhenShort) {
    struct Case {
        std::string label;
        bool gets_text;
    };
    // The accelerator text "\tCtrl+S" takes 7 characters: 54 + 7 = 61 still gets it, while 57 + 7
    // = 64 does not.
    const Case cases[] = {{"Save", true}, {std::string(54, 'x'), true}, {std::string(57, 'x'), false}};
    int id = 100;
    for (const Case& c : cases) {
        ASSERT_EQ(menu_append_item(&bar, id, 0, c.label.c_str(), KEY_CTRL | 'S', nullptr), 1);
        MenuItem item{};
        ASSERT_TRUE(menu_get_item(&bar, id, &item));
        const char* tab = std::strchr(item.label, '\t');
        EXPECT_EQ(tab != nullptr, c.gets_text) << c.label.size() << " characters";
        if (c.label == "Save") {
            EXPECT_STREQ(item.label, "Save\tCtrl+S");
        }
        EXPECT_LT(std::strlen(item.label), static_cast<size_t>(MENU_LABEL_SIZE)) << "cut within the label";
        EXPECT_EQ(item.accelerator, KEY_CTRL | 'S') << "the key answers either way";
        // A new id for each label keeps menu_get_item from finding an item of an earlier case.
        ++id;
    }
}

TEST_F(Menus, SeparatorLabelsAndFlagsGiveTheMenuFlags) {
    ASSERT_EQ(menu_append_item(&bar, 10, 0, "(-)", 0, nullptr), 1);
    ASSERT_EQ(menu_append_item(&bar, 11, 0, "-", 0, nullptr), 1);
    ASSERT_EQ(menu_append_item(&bar, 12, 0, "(greyed)", 0, nullptr), 1);
    // Both "(-)" and "-" become separators, while parentheses around other text do not make one.
    // The items are looked up by position, in the order they were appended.
    EXPECT_TRUE(GetMenuState(bar.menu, 0, MF_BYPOSITION) & MF_SEPARATOR);
    EXPECT_TRUE(GetMenuState(bar.menu, 1, MF_BYPOSITION) & MF_SEPARATOR);
    EXPECT_FALSE(GetMenuState(bar.menu, 2, MF_BYPOSITION) & MF_SEPARATOR);

    // The value 3 sets both flag bits, disabled and checked; a disabled item is greyed as well.
    EXPECT_EQ(menu_flags_to_mf(3), MF_GRAYED | MF_DISABLED | MF_CHECKED);
    menu_set_item_flags(&bar, 12, 3);
    EXPECT_EQ(menu_get_item_flags(&bar, 12), 3);
    // The flags must reach the real menu too, not only the item record read back above.
    const UINT state = GetMenuState(bar.menu, 12, MF_BYCOMMAND);
    EXPECT_TRUE(state & MF_GRAYED);
    EXPECT_TRUE(state & MF_CHECKED);
    menu_set_item_flags(&bar, 12, 0);
    EXPECT_FALSE(GetMenuState(bar.menu, 12, MF_BYCOMMAND) & (MF_GRAYED | MF_CHECKED));
}

TEST_F(Menus, DeletingAnItemRecomputesTheExtents) {
    ASSERT_EQ(menu_append_item(&bar, 1, 0, "One", 0, nullptr), 1);
    ASSERT_EQ(menu_append_item(&bar, 2, 0, "Second item", 0, nullptr), 1);
    ASSERT_EQ(menu_append_item(&bar, 3, 0, "Three", 0, nullptr), 1);
    MenuItem one{}, three{};
    ASSERT_TRUE(menu_get_item(&bar, 1, &one));
    EXPECT_EQ(one.left, 0);
    EXPECT_EQ(menu_delete_item(&bar, 2), 0);
    EXPECT_EQ(menu_delete_item(&bar, 2), -1) << "gone";
    ASSERT_TRUE(menu_get_item(&bar, 3, &three));
    // `one` was read before the deletion, yet its right edge still holds because removing an item
    // moves only those after it. The third item closes the gap, and the bar's width ends at its
    // right edge.
    EXPECT_EQ(three.left, one.right);
    EXPECT_EQ(bar.width, three.right);
    // Positions count from 0, so the third item moves from 2 to 1.
    EXPECT_EQ(menu_item_position(&bar, 3), 1);
    EXPECT_EQ(GetMenuItemCount(bar.menu), 2);
}

TEST_F(Menus, FindByKeySkipsDisabledItemsAndSearchesPopups) {
    MenuBar popup{};
    ASSERT_EQ(menu_create_popup(&popup), 1);
    ASSERT_EQ(menu_append_item(&popup, 21, 0, "Open", KEY_CTRL | 'O', nullptr), 1);
    ASSERT_EQ(menu_append_item(&bar, 20, MENU_DISABLED, "Open too", KEY_CTRL | 'O', nullptr), 1);
    ASSERT_EQ(menu_append_item(&bar, 30, 0, "Things", 0, &popup), 1);
    // The bar keeps what it needs of an appended popup, so the caller can destroy its own MenuBar
    // and item 21 is still found below.
    menu_destroy(&popup);
    // Item 20 has the same key and comes first, but it is disabled, so the search goes on into the
    // popup and finds 21.
    EXPECT_EQ(menu_find_by_key(&bar, KEY_CTRL | 'o'), 21) << "letters in either case";
    EXPECT_EQ(menu_find_by_key(&bar, KEY_CTRL | 'P'), 0);
    // Flags of a popup's item can be set through the bar that holds it. With both candidates
    // disabled the search answers 0, its value for no match.
    menu_set_item_flags(&bar, 21, MENU_DISABLED);
    EXPECT_EQ(menu_find_by_key(&bar, KEY_CTRL | 'O'), 0);
    menu_set_item_flags(&bar, 20, 0);
    // Item 21 is still disabled, so only 20 can answer.
    EXPECT_EQ(menu_find_by_key(&bar, KEY_CTRL | 'O'), 20);
    EXPECT_EQ(menu_item_position(&bar, 21), -1) << "a popup's item is not the bar's";
}

TEST_F(Menus, ACopiedPopupKeepsItsItemsAndReplacesAnother) {
    MenuBar popup{};
    ASSERT_EQ(menu_create_popup(&popup), 1);
    ASSERT_EQ(menu_append_item(&popup, 41, MENU_DISABLED, "Alpha", 0, nullptr), 1);
    ASSERT_EQ(menu_append_item(&bar, 40, 0, "First", 0, &popup), 1);
    ASSERT_EQ(menu_append_item(&bar, 50, 0, "Second", 0, nullptr), 1);
    menu_destroy(&popup);
    MenuPopup copy{};
    EXPECT_FALSE(menu_copy_popup(&bar, 50, &copy)) << "no popup";
    ASSERT_TRUE(menu_copy_popup(&bar, 40, &copy));
    // The copy is passed by value and the bar takes it over; the test must not free it afterwards.
    // Item 41 now exists in two popups, which is why the submenu is read by position and not by
    // id.
    ASSERT_TRUE(menu_replace_popup(&bar, 50, copy));
    HMENU sub = GetSubMenu(bar.menu, 1);
    ASSERT_NE(sub, nullptr);
    char text[32] = {};
    GetMenuStringA(sub, 0, text, sizeof text, MF_BYPOSITION);
    EXPECT_STREQ(text, "Alpha");
    EXPECT_TRUE(GetMenuState(sub, 0, MF_BYPOSITION) & MF_GRAYED);
    GetMenuStringA(bar.menu, 1, text, sizeof text, MF_BYPOSITION);
    EXPECT_STREQ(text, "Second") << "the label stays";
    EXPECT_EQ(menu_get_item_flags(&bar, 41), MENU_DISABLED);
}

TEST_F(Menus, ANonOverlayBarGrowsTheWindowByTheMenuHeight) {
    scr_attach_window(main);
    RECT before;
    GetWindowRect(main, &before);
    ASSERT_EQ(before.bottom - before.top, 480);
    menu_show_bar(&bar, false);
    RECT after;
    GetWindowRect(main, &after);
    // The window grows downwards only: the height gains the system's menu height plus 1, while the
    // top edge and the drawing origin stay put. Hiding the bar must bring back exactly 480.
    EXPECT_EQ(after.bottom - after.top, 480 + GetSystemMetrics(SM_CYMENU) + 1);
    EXPECT_EQ(after.top, before.top);
    EXPECT_EQ(menu_bar_is_shown(), &bar);
    EXPECT_EQ(scr_get_origin().y, 0);
    menu_show_bar(nullptr, false);
    GetWindowRect(main, &after);
    EXPECT_EQ(after.bottom - after.top, 480);

    menu_show_bar(&bar, true);
    GetWindowRect(main, &after);
    EXPECT_EQ(after.bottom - after.top, 480) << "an overlay moves the drawing origin instead";
    EXPECT_EQ(scr_get_origin().y, menu_height());
}

TEST_F(Menus, SystemItemsAreEnabledByTheWindowsState) {
    ASSERT_EQ(menu_system_build(), 1);
    HMENU system = GetSystemMenu(main, FALSE);
    // GetMenuState answers -1 for an id that the menu does not have.
    EXPECT_NE(GetMenuState(system, MENU_ID_ABOUT, MF_BYCOMMAND), static_cast<UINT>(-1)) << "About was added";
    struct Case {
        const char* what;
        int show;
        WPARAM command;
        bool enabled;
    };
    // The states run from normal to minimized, and what is enabled turns round with them: minimize
    // is on only in the first, restore only in the second.
    const Case cases[] = {
        {"normal: size needs a sizing frame", SW_RESTORE, SC_SIZE, false},
        {"normal: move", SW_RESTORE, SC_MOVE, true},
        {"normal: minimize", SW_RESTORE, SC_MINIMIZE, true},
        {"normal: maximize not on the new shell", SW_RESTORE, SC_MAXIMIZE, false},
        {"normal: restore", SW_RESTORE, SC_RESTORE, false},
        {"minimized: minimize", SW_MINIMIZE, SC_MINIMIZE, false},
        {"minimized: restore", SW_MINIMIZE, SC_RESTORE, true},
        {"minimized: close", SW_MINIMIZE, SC_CLOSE, true},
    };
    for (const Case& c : cases) {
        ShowWindow(main, c.show);
        // The grey states are worked out at the moment of this call, so it has to follow each
        // change of the window.
        menu_system_enable_items(system);
        const UINT state = GetMenuState(system, static_cast<UINT>(c.command), MF_BYCOMMAND);
        EXPECT_EQ((state & MF_GRAYED) == 0, c.enabled) << c.what;
    }
    EXPECT_TRUE(menu_is_system_command(SC_CLOSE));
    EXPECT_FALSE(menu_is_system_command(30001));
}

TEST_F(Menus, TheSystemCopyIsACloseBoxPopup) {
    ASSERT_EQ(menu_copy_system_menu(&bar), 1);
    EXPECT_TRUE(menu_system_copy_in_use());
    EXPECT_EQ(menu_close_box_width(), 16);
    MenuItem item{};
    // The copy sits in the bar as an item of its own, drawn as a bitmap and 16 pixels wide like
    // the close box, with the system commands in its popup.
    ASSERT_TRUE(menu_get_item(&bar, MENU_ID_SYSTEM_POPUP, &item));
    EXPECT_EQ(item.right - item.left, 16);
    EXPECT_TRUE(GetMenuState(bar.menu, 0, MF_BYPOSITION) & MF_BITMAP);
    HMENU sub = GetSubMenu(bar.menu, 0);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(GetMenuItemCount(sub), GetMenuItemCount(GetSystemMenu(main, FALSE)));
    menu_delete_item(&bar, MENU_ID_SYSTEM_POPUP);
    // Deleting the item is enough to end the use of the copy; no separate call is made for it.
    EXPECT_FALSE(menu_system_copy_in_use());
}

// A popup whose item list the bar has no memory left to keep: the append (or the
// replacement) still stands, and the list is freed rather than left allocated. Every
// limit near what the bar needs is tried, so that one of them falls between the item and
// the list.
TEST_F(Menus, APopupsItemListTheBarCannotKeepIsFreed) {
    // The two ways a bar can take over a popup, which differ in who owns the popup after the call.
    struct Step {
        const char* name;
        bool replace;
    };
    for (const Step& step : {Step{"append", false}, Step{"replace", true}}) {
        SCOPED_TRACE(step.name);
        int lists_dropped = 0;
        // A small room makes the call fail, a large one keeps everything, and one in between keeps
        // the item but loses the list. Steps of 4 bytes up to 508 look for that middle range.
        for (uint64_t room = 0; room < 512; room += 4) {
            // Read before either menu exists, so the comparison at the end of the round covers
            // both of them along with the popup's list.
            const uint64_t held = win::memory::bytes_in_use();
            MenuBar own{};
            ASSERT_EQ(menu_create(&own, nullptr), 1);
            if (step.replace) {
                ASSERT_EQ(menu_append_item(&own, 60, 0, "Outer", 0, nullptr), 1);
            }
            MenuBar popup{};
            ASSERT_EQ(menu_create_popup(&popup), 1);
            ASSERT_EQ(menu_append_item(&popup, 61, 0, "Inner", 0, nullptr), 1);
            // The limit is set relative to what is in use now, after the setup, so `room` is all
            // that the append or replacement itself can allocate.
            win::memory::set_limit(win::memory::bytes_in_use() + room);
            bool taken = false;
            if (step.replace) {
                taken = menu_replace_popup(&own, 60, MenuPopup{popup.menu, popup.items});
                // A successful replacement owns the handle and the list, so the local copy is
                // emptied to keep menu_destroy from freeing them twice. After a refusal they are
                // still the test's to free.
                if (taken) popup = MenuBar{};
            } else {
                taken = menu_append_item(&own, 60, 0, "Outer", 0, &popup) == 1;
            }
            // Zero lifts the limit, which must happen before the next round allocates its menus.
            win::memory::set_limit(0);
            MenuItem inner{};
            // A call that succeeded while item 61 cannot be found marks the case wanted here: the
            // popup is in the menu but its item list was not kept.
            if (taken && !menu_get_item(&own, 61, &inner)) ++lists_dropped;
            menu_destroy(&popup);
            menu_destroy(&own);
            EXPECT_EQ(win::memory::bytes_in_use(), held) << "room " << room;
        }
        // Without this check the test would pass even if every limit fell before the item or after
        // the list, and the case in question was never reached.
        EXPECT_GT(lists_dropped, 0) << "no limit fell between the item and its list";
    }
}

} // namespace
