// Shared menus of objects active in place: the descriptor that tells the object's menus
// from the container's in a shared menu, and the frame window's commands from the object's
// menus sent on to the object's window.
#include "platform/ole/ole.h"
#include "platform/kernel/memory.h"
#include "platform/user/menu.h"
#include "platform/user/user.h"

#include <map>

namespace win {

namespace {

// The HOLEMENU handed out is the global memory handle of this block, so a reader locks it first.
// The menu is held by handle only, not copied.
struct MenuDescriptor {
    HMENU shared;
    LONG widths[6];
};

// A frame window whose object's commands are sent on: its own procedure, and where to.
struct Route {
    // The procedure the frame had before routing began: it gets the messages that are not the
    // object's, and stop_routing puts it back.
    WNDPROC own;
    HOLEMENU descriptor;
    HWND object_window;
};

std::map<HWND, Route>& routes() {
    static std::map<HWND, Route> table;
    return table;
}

// Searches the menu and its submenus depth first, for a submenu handle when popup is set and for a
// command identifier otherwise. An invalid menu counts -1 items, so the loop does not run.
bool menu_holds(HMENU menu, UINT item, bool popup) {
    const int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        HMENU sub = GetSubMenu(menu, i);
        if (popup ? sub == reinterpret_cast<HMENU>(static_cast<UINT_PTR>(item)) : GetMenuItemID(menu, i) == item)
            return true;
        if (sub && menu_holds(sub, item, popup)) return true;
    }
    return false;
}

// Whether a command (or a popup) lies in one of the object's groups of the shared menu:
// the groups alternate container, object, container, ..., the object's being 1, 3 and 5.
bool object_owns(HOLEMENU descriptor, UINT item, bool popup) {
    const auto* d = static_cast<const MenuDescriptor*>(GlobalLock(descriptor));
    if (!d) return false;
    bool owns = false;
    // Runs over the top-level entries across all groups, so container groups must advance it too.
    // With widths {2, 1, 0, 3, 1, 0}, positions 0 and 1 are the container's, 2 is the object's, 3
    // to 5 are the object's and 6 is the container's.
    int position = 0;
    for (int group = 0; group < 6 && !owns; ++group)
        for (LONG n = 0; n < d->widths[group]; ++n, ++position) {
            if (group % 2 == 0) continue;
            HMENU sub = GetSubMenu(d->shared, position);
            if (!sub) {
                owns = owns || GetMenuItemID(d->shared, position) == item;
                continue;
            }
            if ((popup && sub == reinterpret_cast<HMENU>(static_cast<UINT_PTR>(item))) || menu_holds(sub, item, popup))
                owns = true;
        }
    GlobalUnlock(descriptor);
    return owns;
}

LRESULT routing_proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto it = routes().find(hwnd);
    if (it == routes().end()) return DefWindowProcA(hwnd, message, wParam, lParam);
    const Route route = it->second;
    // A command from a menu has zero in both places; an accelerator sets the high word to 1, and a
    // control passes its window in lParam.
    const bool from_menu = message == WM_COMMAND && HIWORD(wParam) == 0 && lParam == 0;
    if (from_menu && object_owns(route.descriptor, LOWORD(wParam), false))
        return SendMessageA(route.object_window, message, wParam, lParam);
    if (message == WM_INITMENUPOPUP && object_owns(route.descriptor, static_cast<UINT>(wParam), true))
        return SendMessageA(route.object_window, message, wParam, lParam);
    return CallWindowProcA(route.own, hwnd, message, wParam, lParam);
}

void stop_routing(HWND frame) {
    auto it = routes().find(frame);
    if (it == routes().end()) return;
    if (IsWindow(frame)) SetWindowLongPtrA(frame, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(it->second.own));
    routes().erase(it);
}

} // namespace

HOLEMENU OleCreateMenuDescriptor(HMENU shared, const OLEMENUGROUPWIDTHS* widths) {
    if (!shared || !widths) return nullptr;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(MenuDescriptor));
    auto* d = static_cast<MenuDescriptor*>(GlobalLock(block));
    if (!d) return nullptr;
    d->shared = shared;
    for (int i = 0; i < 6; ++i) d->widths[i] = widths->width[i] > 0 ? widths->width[i] : 0;
    GlobalUnlock(block);
    return block;
}

HRESULT OleDestroyMenuDescriptor(HOLEMENU descriptor) {
    for (auto it = routes().begin(); it != routes().end(); ++it)
        if (it->second.descriptor == descriptor) {
            // This erases the entry that the iterator stands on, so the loop must end here rather
            // than step on.
            stop_routing(it->first);
            break;
        }
    if (descriptor) GlobalFree(descriptor);
    return S_OK;
}

HRESULT OleSetMenuDescriptor(HOLEMENU descriptor, HWND frame, HWND object_window, IOleInPlaceFrame*,
                             IOleInPlaceActiveObject*) {
    if (!IsWindow(frame)) return E_INVALIDARG;
    if (!descriptor) {
        stop_routing(frame);
        return S_OK;
    }
    if (!IsWindow(object_window)) return E_INVALIDARG;
    auto it = routes().find(frame);
    if (it != routes().end()) {
        // The frame already runs routing_proc, so only the targets change. Reading its procedure
        // again would store routing_proc as its own, and unrouted messages would call it without
        // end.
        it->second.descriptor = descriptor;
        it->second.object_window = object_window;
        return S_OK;
    }
    const auto own = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(frame, GWL_WNDPROC));
    // The route is entered before the procedure is swapped, because routing_proc gives a frame
    // without a route only default handling.
    routes()[frame] = Route{own, descriptor, object_window};
    SetWindowLongPtrA(frame, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&routing_proc));
    return S_OK;
}

} // namespace win
