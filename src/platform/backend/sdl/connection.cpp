// Kept apart from the backend: the window system's headers define names of their own.
#include "platform/backend/sdl/connection.h"

#include "platform/kernel/host_library.h"

#include <SDL2/SDL_syswm.h>
#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#endif
#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <cstring>
#include <string>

namespace win::sdl {

#if defined(SDL_VIDEO_DRIVER_X11)
namespace {

// SDL's description of a window and Xlib, on the connection SDL opened: both libraries are
// loaded already once SDL has made a window.
HOST_FUNCTION_POINTER(SDL_GetWindowWMInfo)
const HostFunction window_info_functions[] = {HOST_FUNCTION_ENTRY(SDL_GetWindowWMInfo)};
HostLibrary window_info_library("libSDL2-2.0.so.0", window_info_functions);

#define X11_FUNCTIONS(F)                                                                                              \
    F(XCreateGC) F(XCreateImage) F(XEventsQueued) F(XFlush) F(XFree) F(XFreeGC) F(XGetClassHint)                      \
    F(XGetWindowAttributes) F(XGetWindowProperty) F(XInternAtom) F(XMoveWindow) F(XPutImage) F(XTranslateCoordinates)
X11_FUNCTIONS(HOST_FUNCTION_POINTER)
const HostFunction x11_functions[] = {X11_FUNCTIONS(HOST_FUNCTION_ENTRY)};
#undef X11_FUNCTIONS
HostLibrary x11_library("libX11.so.6", x11_functions);

// What Xlib calls when the connection breaks: a handler that tells of it, and the end that
// follows it, which is the process's own exit unless another is set (Xlib 1.7 and later).
HOST_FUNCTION_POINTER(XSetIOErrorHandler)
HOST_FUNCTION_POINTER(XSetIOErrorExitHandler)
const HostFunction broken_functions[] = {HOST_FUNCTION_ENTRY(XSetIOErrorHandler)
                                             HOST_FUNCTION_ENTRY(XSetIOErrorExitHandler)};
HostLibrary broken_library("libX11.so.6", broken_functions);

std::atomic<bool> broken{false};

// Where the call into SDL under way on this thread ends when the connection breaks in it,
// and whether one is under way.
thread_local sigjmp_buf call_cut_short;
thread_local bool in_call = false;

// The program tells of the broken connection itself, and goes on to end in order. Xlib
// would go on with the call that found the connection broken, and some of its calls then
// use the reply that never came (the map of the modifier keys, which SDL asks for when the
// window gains the focus: Xlib aborts on it, or SDL reads through the null it answers):
// a call into SDL ends here instead. Elsewhere the end Xlib goes on to is one that returns.
int note_broken(Display*) {
    broken = true;
    if (in_call) {
        in_call = false;
        siglongjmp(call_cut_short, 1);
    }
    return 0;
}
void keep_going(Display*, void*) {}

// The window system's description of an SDL window; false when it is not an X11 window.
bool x11_info(SDL_Window* window, SDL_SysWMinfo* info) {
    SDL_VERSION(&info->version);
    return window && window_info_library.open(nullptr) && SDL_GetWindowWMInfo(window, info) &&
           info->subsystem == SDL_SYSWM_X11;
}

std::string class_of(Display* display, Window window) {
    XClassHint hint{};
    if (!XGetClassHint(display, window, &hint)) return {};
    std::string name = hint.res_class ? hint.res_class : "";
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return name;
}

// The widths of the frame the window manager drew around a window (_NET_FRAME_EXTENTS:
// left, right, top, bottom); zeros when it tells none.
void frame_extents(Display* display, Window window, long out[4]) {
    out[0] = out[1] = out[2] = out[3] = 0;
    Atom atom = XInternAtom(display, "_NET_FRAME_EXTENTS", True);
    if (atom == None) return;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, atom, 0, 4, False, XA_CARDINAL, &type, &format, &count, &after, &data) !=
            Success || !data)
        return;
    if (type == XA_CARDINAL && format == 32 && count == 4)
        for (int i = 0; i < 4; ++i) out[i] = reinterpret_cast<const long*>(data)[i];
    XFree(data);
}

} // namespace
#endif

int window_system_fd(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    if (x11_info(window, &info)) return ConnectionNumber(info.info.x11.display);
#endif
    (void)window;
    return -1;
}

bool watch_connection(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    if (!x11_info(window, &info) || !broken_library.open(nullptr)) return false;
    XSetIOErrorHandler(note_broken);
    XSetIOErrorExitHandler(info.info.x11.display, keep_going, nullptr);
    return true;
#else
    (void)window;
    return false;
#endif
}

void watch_display_opening() {
#if defined(SDL_VIDEO_DRIVER_X11)
    if (broken_library.open(nullptr)) XSetIOErrorHandler(note_broken);
#endif
}

void window_system_call(void (*call)(void*), void* data) {
#if defined(SDL_VIDEO_DRIVER_X11)
    if (broken) return;
    if (sigsetjmp(call_cut_short, 0) == 0) {
        in_call = true;
        call(data);
    }
    in_call = false;
#else
    call(data);
#endif
}

bool connection_broken() {
#if defined(SDL_VIDEO_DRIVER_X11)
    return broken;
#else
    return false;
#endif
}

// The desktop's list of managed windows (_NET_CLIENT_LIST of the root window): those whose
// class is our window's own and that are shown.
std::vector<SDL_Rect> other_player_windows(SDL_Window* window) {
    std::vector<SDL_Rect> found;
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    if (!x11_info(window, &info) || !x11_library.open(nullptr)) return found;
    Display* display = info.info.x11.display;
    const Window own = info.info.x11.window;
    const std::string own_class = class_of(display, own);
    if (own_class.empty()) return found;
    const Window root = DefaultRootWindow(display);
    Atom list_atom = XInternAtom(display, "_NET_CLIENT_LIST", True);
    if (list_atom == None) return found;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, root, list_atom, 0, 4096, False, XA_WINDOW, &type, &format, &count, &after,
                           &data) != Success || !data)
        return found;
    if (type == XA_WINDOW && format == 32) {
        const Window* windows = reinterpret_cast<const Window*>(data);
        for (unsigned long i = 0; i < count; ++i) {
            if (windows[i] == own || class_of(display, windows[i]) != own_class) continue;
            XWindowAttributes attributes{};
            if (!XGetWindowAttributes(display, windows[i], &attributes) || attributes.map_state != IsViewable) continue;
            int x = 0, y = 0;
            Window child = None;
            if (!XTranslateCoordinates(display, windows[i], root, 0, 0, &x, &y, &child)) continue;
            long frame[4];
            frame_extents(display, windows[i], frame);
            found.push_back(SDL_Rect{x - static_cast<int>(frame[0]), y - static_cast<int>(frame[2]), attributes.width,
                                     attributes.height});
        }
    }
    XFree(data);
#else
    (void)window;
#endif
    return found;
}

bool window_frame(SDL_Window* window, int frame[4]) {
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    if (!x11_info(window, &info) || !x11_library.open(nullptr)) return false;
    long extents[4];
    frame_extents(info.info.x11.display, info.info.x11.window, extents);
    for (int i = 0; i < 4; ++i) frame[i] = static_cast<int>(extents[i]);
    return extents[0] || extents[1] || extents[2] || extents[3];
#else
    (void)window;
    (void)frame;
    return false;
#endif
}

bool move_frame(SDL_Window* window, int x, int y) {
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    if (!x11_info(window, &info) || !x11_library.open(nullptr)) return false;
    XMoveWindow(info.info.x11.display, info.info.x11.window, x, y);
    XFlush(info.info.x11.display);
    return true;
#else
    (void)window;
    (void)x;
    (void)y;
    return false;
#endif
}

#if defined(SDL_VIDEO_DRIVER_X11)
struct SurfaceSender::Target {
    Display* display = nullptr;
    Window window = None;
    Visual* visual = nullptr;
    int depth = 0;
    GC gc = nullptr;
};
#else
struct SurfaceSender::Target {};
#endif

SurfaceSender::SurfaceSender(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    if (!x11_info(window, &info) || !x11_library.open(nullptr)) return;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &attributes)) return;
    XGCValues values{};
    values.graphics_exposures = False;
    GC gc = XCreateGC(info.info.x11.display, info.info.x11.window, GCGraphicsExposures, &values);
    if (!gc) return;
    target_ = std::make_unique<Target>(
        Target{info.info.x11.display, info.info.x11.window, attributes.visual, attributes.depth, gc});
#else
    (void)window;
#endif
}

SurfaceSender::~SurfaceSender() {
#if defined(SDL_VIDEO_DRIVER_X11)
    if (target_ && !broken) XFreeGC(target_->display, target_->gc);
#endif
}

bool SurfaceSender::send(SDL_Surface* surface, const SDL_Rect* rects, int count) {
#if defined(SDL_VIDEO_DRIVER_X11)
    if (!target_ || !surface || surface->format->BytesPerPixel != 4) return false;
    // The image is the surface's own memory, laid out as SDL laid out the window's
    // framebuffer for this visual; the request copies the pixels, so nothing waits.
    XImage* image = XCreateImage(target_->display, target_->visual, static_cast<unsigned>(target_->depth), ZPixmap, 0,
                                 static_cast<char*>(surface->pixels), static_cast<unsigned>(surface->w),
                                 static_cast<unsigned>(surface->h), 32, surface->pitch);
    if (!image) return false;
    for (int i = 0; i < count; ++i) {
        const int x = std::max(rects[i].x, 0), y = std::max(rects[i].y, 0);
        const int w = std::min(rects[i].x + rects[i].w, surface->w) - x, h = std::min(rects[i].y + rects[i].h, surface->h) - y;
        if (w > 0 && h > 0)
            XPutImage(target_->display, target_->window, target_->gc, image, x, y, x, y, static_cast<unsigned>(w),
                      static_cast<unsigned>(h));
    }
    XFlush(target_->display);
    image->data = nullptr;  // the surface's, not the image's
    XDestroyImage(image);
    return true;
#else
    (void)surface;
    (void)rects;
    (void)count;
    return false;
#endif
}

bool SurfaceSender::events_held() {
#if defined(SDL_VIDEO_DRIVER_X11)
    // The flush after sending read what had come and queued the events in it.
    return target_ && !broken && XEventsQueued(target_->display, QueuedAlready) > 0;
#else
    return false;
#endif
}

} // namespace win::sdl
