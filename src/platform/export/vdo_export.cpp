// The video overlay of sdk/quillora/vdo.h, exported to outside code over the window
// manager's (platform/user/wm.h).
#include <quillora/vdo.h>

#include "platform/user/wm.h"
#include "platform/win.h"

extern "C" {

BOOL QuilloraSetVideoOverlay(HWND window, const RECT* place, COLORREF key, int width, int height, const uint32_t* bits) {
    return win::wm::set_video_overlay(reinterpret_cast<win::HWND>(window), reinterpret_cast<const win::RECT*>(place), key,
                                      width, height, bits);
}

}
