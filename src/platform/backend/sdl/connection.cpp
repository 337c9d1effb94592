// Kept apart from the backend: the window system's headers define names of their own.
#include "platform/backend/sdl/connection.h"

#include "platform/kernel/host_library.h"

#include <SDL2/SDL_syswm.h>
#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>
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
    F(XCheckTypedEvent) F(XCreateGC) F(XCreateImage) F(XEventsQueued) F(XFlush) F(XFree) F(XFreeGC)                   \
    F(XGetClassHint) F(XGetWindowAttributes) F(XGetWindowProperty) F(XInternAtom) F(XMoveWindow) F(XPutImage)          \
    F(XSetErrorHandler) F(XSync) F(XTranslateCoordinates)
X11_FUNCTIONS(HOST_FUNCTION_POINTER)
const HostFunction x11_functions[] = {X11_FUNCTIONS(HOST_FUNCTION_ENTRY)};
#undef X11_FUNCTIONS
HostLibrary x11_library("libX11.so.6", x11_functions);

// The shared-memory extension (MIT-SHM), through which the server reads the pixels sent
// straight from a segment the program shares with it.
#define XEXT_FUNCTIONS(F)                                                                                             \
    F(XShmAttach) F(XShmCreateImage) F(XShmDetach) F(XShmGetEventBase) F(XShmPutImage) F(XShmQueryExtension)
XEXT_FUNCTIONS(HOST_FUNCTION_POINTER)
const HostFunction xext_functions[] = {XEXT_FUNCTIONS(HOST_FUNCTION_ENTRY)};
#undef XEXT_FUNCTIONS
HostLibrary xext_library("libXext.so.6", xext_functions);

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
// A segment shared with the server and its image.
struct SharedImage {
    XShmSegmentInfo segment{};
    XImage* image = nullptr;
};

struct SurfaceSender::Target {
    Display* display = nullptr;
    Window window = None;
    Visual* visual = nullptr;
    int depth = 0;
    GC gc = nullptr;
    // The segment of the window's size: the window's picture is drawn in it and the server
    // reads the parts sent from there. `shared` is false where the server does not offer
    // the extension, could not attach a segment (a remote display) or lays its pixels out
    // otherwise, and pixels then go through the connection from SDL's surface of the window.
    bool shared = false;
    SharedImage frame;
    int completion = 0;  // the type of the event that tells a sending was taken in
    // The request of the last sending from the segment, until the server took it in.
    unsigned long pending = 0;
    bool in_flight = false;
    // How many of the notices asked for have not been dropped yet: while none is due, the
    // events the library holds are all there is to look at, and the connection is not read.
    int notices_due = 0;
    // The segment of a picture that parts of the window are sent from as it is, and
    // whether one could not be made (it is then not tried again).
    SharedImage picture;
    bool picture_refused = false;
};
#else
struct SurfaceSender::Target {};
#endif

#if defined(SDL_VIDEO_DRIVER_X11)
namespace {

bool attach_refused = false;
int note_attach_error(Display*, XErrorEvent*) {
    attach_refused = true;
    return 0;
}

// A rectangle's part that lies within a picture of the given size (empty where none does).
SDL_Rect within(const SDL_Rect& r, int width, int height) {
    const int x = std::max(r.x, 0), y = std::max(r.y, 0);
    return SDL_Rect{x, y, std::min(r.x + r.w, width) - x, std::min(r.y + r.h, height) - y};
}

// Whether pixels are laid out as 0x00RRGGBB words in the program's byte order, as the
// picture is drawn.
bool xrgb_layout(const XImage* image) {
    const int own_order = 1;
    const bool lsb = *reinterpret_cast<const char*>(&own_order) == 1;
    return image->bits_per_pixel == 32 && image->red_mask == 0xFF0000 && image->green_mask == 0xFF00 &&
           image->blue_mask == 0xFF && image->byte_order == (lsb ? LSBFirst : MSBFirst);
}

// Lets an image of a segment go, with the program's mapping of the segment where it has
// one; the segment's description is cleared.
void drop_image(SharedImage& shared, XImage* image, bool mapped) {
    if (mapped) shmdt(shared.segment.shmaddr);
    image->data = nullptr;
    XDestroyImage(image);
    shared.segment = XShmSegmentInfo{};
}

// Lets a segment go: the server's attachment, the program's mapping and the image. The
// segment itself was marked removed once the server had attached it, so that it goes as
// soon as both have let it go, however the program ends.
void release_segment(SurfaceSender::Target& t, SharedImage& shared) {
    if (!shared.image) return;
    if (!broken) {
        XShmDetach(t.display, &shared.segment);
        XFlush(t.display);
    }
    drop_image(shared, shared.image, true);
    shared.image = nullptr;
}

// A segment of the given size shared with the server, its pixels 0x00RRGGBB words; false,
// with nothing left behind (no segment, no attachment), where one cannot be made, the
// server lays pixels out otherwise or refuses it.
bool make_segment(SurfaceSender::Target& t, SharedImage& shared, int width, int height) {
    release_segment(t, shared);
    XImage* image = XShmCreateImage(t.display, t.visual, static_cast<unsigned>(t.depth), ZPixmap, nullptr,
                                    &shared.segment, static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (!image) return false;
    if (!xrgb_layout(image)) {
        drop_image(shared, image, false);
        return false;
    }
    const size_t bytes = static_cast<size_t>(image->bytes_per_line) * static_cast<size_t>(image->height);
    shared.segment.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    void* address = shared.segment.shmid >= 0 ? shmat(shared.segment.shmid, nullptr, 0) : reinterpret_cast<void*>(-1);
    if (address == reinterpret_cast<void*>(-1)) {
        if (shared.segment.shmid >= 0) shmctl(shared.segment.shmid, IPC_RMID, nullptr);
        drop_image(shared, image, false);
        return false;
    }
    shared.segment.shmaddr = image->data = static_cast<char*>(address);
    shared.segment.readOnly = True;
    // The server tells a refusal (a server on another machine cannot reach the segment)
    // as an error, which is waited for here, once.
    XSync(t.display, False);
    auto* const before = XSetErrorHandler(note_attach_error);
    attach_refused = false;
    const bool attached = XShmAttach(t.display, &shared.segment) && (XSync(t.display, False), !attach_refused);
    XSetErrorHandler(before);
    shmctl(shared.segment.shmid, IPC_RMID, nullptr);
    if (!attached) {
        drop_image(shared, image, true);
        return false;
    }
    shared.image = image;
    return true;
}

// Whether the server took in the last sending from the segment, whose pixels must not be
// written before; what came in since is read without waiting, as it may be the notice.
bool taken_in(SurfaceSender::Target& t) {
    if (!t.in_flight || static_cast<long>(LastKnownRequestProcessed(t.display) - t.pending) >= 0) return true;
    XEventsQueued(t.display, QueuedAfterReading);
    return static_cast<long>(LastKnownRequestProcessed(t.display) - t.pending) >= 0;
}

} // namespace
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
    target_ = std::make_unique<Target>();
    Target& t = *target_;
    t.display = info.info.x11.display;
    t.window = info.info.x11.window;
    t.visual = attributes.visual;
    t.depth = attributes.depth;
    t.gc = gc;
    t.shared = xext_library.open(nullptr) && XShmQueryExtension(t.display);
    if (t.shared) t.completion = XShmGetEventBase(t.display) + ShmCompletion;
#else
    (void)window;
#endif
}

SurfaceSender::~SurfaceSender() {
#if defined(SDL_VIDEO_DRIVER_X11)
    if (!target_) return;
    release_segment(*target_, target_->frame);
    release_segment(*target_, target_->picture);
    if (!broken) XFreeGC(target_->display, target_->gc);
#endif
}

void* SurfaceSender::pixels(int width, int height, int* pitch) {
#if defined(SDL_VIDEO_DRIVER_X11)
    if (!target_ || broken || !target_->shared || width <= 0 || height <= 0) return nullptr;
    Target& t = *target_;
    // The server reads a sending's pixels when it takes the request in; until then they
    // stay as sent. Nearly always it has long done so: the round trip is the rare wait.
    if (!taken_in(t)) XSync(t.display, False);
    t.in_flight = false;
    XImage* const image = t.frame.image;
    if ((!image || image->width != width || image->height != height) && !make_segment(t, t.frame, width, height)) {
        // Shared sending is given up: pixels go from SDL's surface from now on.
        t.shared = false;
        return nullptr;
    }
    *pitch = t.frame.image->bytes_per_line;
    return t.frame.image->data;
#else
    (void)width;
    (void)height;
    (void)pitch;
    return nullptr;
#endif
}

void SurfaceSender::send_segment(const SDL_Rect* rects, int count, bool wait) {
#if defined(SDL_VIDEO_DRIVER_X11)
    if (!target_ || broken || !target_->frame.image) return;
    Target& t = *target_;
    XImage* const image = t.frame.image;
    const auto part = [&](int i) { return within(rects[i], image->width, image->height); };
    int last = count - 1;
    while (last >= 0 && (part(last).w <= 0 || part(last).h <= 0)) --last;
    if (last < 0) return;
    for (int i = 0; i <= last; ++i) {
        const SDL_Rect p = part(i);
        // Requests are taken in in order: the notice of the last tells of them all.
        if (p.w > 0 && p.h > 0)
            XShmPutImage(t.display, t.window, t.gc, image, p.x, p.y, p.x, p.y, static_cast<unsigned>(p.w),
                         static_cast<unsigned>(p.h), i == last && !wait ? True : False);
    }
    if (wait) {
        XSync(t.display, False);
        return;
    }
    t.pending = NextRequest(t.display) - 1;
    t.in_flight = true;
    ++t.notices_due;
    XFlush(t.display);
#else
    (void)rects;
    (void)count;
    (void)wait;
#endif
}

uint8_t* SurfaceSender::picture(int width, int height) {
#if defined(SDL_VIDEO_DRIVER_X11)
    if (!target_ || broken || !target_->shared || target_->picture_refused || width <= 0 || height <= 0)
        return nullptr;
    Target& t = *target_;
    XImage* const image = t.picture.image;
    if (image && image->width == width && image->height == height) return reinterpret_cast<uint8_t*>(image->data);
    // The window's pixels are of 24 bits, so that the spare top byte of a word is never
    // shown; the rows are packed, as the picture's own are.
    if (t.depth != 24 || !make_segment(t, t.picture, width, height) ||
        t.picture.image->bytes_per_line != width * 4) {
        release_segment(t, t.picture);
        t.picture_refused = true;
        return nullptr;
    }
    return reinterpret_cast<uint8_t*>(t.picture.image->data);
#else
    (void)width;
    (void)height;
    return nullptr;
#endif
}

void SurfaceSender::send_picture(const SDL_Rect* rects, int count, int dx, int dy) {
#if defined(SDL_VIDEO_DRIVER_X11)
    if (!target_ || broken || !target_->picture.image) return;
    Target& t = *target_;
    XImage* const image = t.picture.image;
    for (int i = 0; i < count; ++i) {
        const SDL_Rect p = within(rects[i], image->width, image->height);
        if (p.w > 0 && p.h > 0)
            XShmPutImage(t.display, t.window, t.gc, image, p.x, p.y, p.x - dx, p.y - dy, static_cast<unsigned>(p.w),
                         static_cast<unsigned>(p.h), False);
    }
    // The picture is drawn on again once this returns: the server must have read it.
    XSync(t.display, False);
#else
    (void)rects;
    (void)count;
    (void)dx;
    (void)dy;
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
        const SDL_Rect p = within(rects[i], surface->w, surface->h);
        if (p.w > 0 && p.h > 0)
            XPutImage(target_->display, target_->window, target_->gc, image, p.x, p.y, p.x, p.y,
                      static_cast<unsigned>(p.w), static_cast<unsigned>(p.h));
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

#if defined(SDL_VIDEO_DRIVER_X11)
namespace {

// Drops the notices that the server took pixels in from the segment, reading what came on
// the connection without waiting: they are the sender's own.
void drop_notices(SurfaceSender::Target& t) {
    XEvent notice;
    while (XCheckTypedEvent(t.display, t.completion, &notice))
        if (t.notices_due > 0) --t.notices_due;
}

} // namespace
#endif

bool SurfaceSender::events_held() {
#if defined(SDL_VIDEO_DRIVER_X11)
    if (!target_ || broken) return false;
    if (target_->shared && target_->notices_due > 0) drop_notices(*target_);
    // The flush after sending read what had come and queued the events in it; what came
    // after it wakes a sleep on the connection.
    return XEventsQueued(target_->display, QueuedAlready) > 0;
#else
    return false;
#endif
}

bool SurfaceSender::only_notices() {
#if defined(SDL_VIDEO_DRIVER_X11)
    if (!target_ || broken || !target_->shared) return false;
    drop_notices(*target_);
    return XEventsQueued(target_->display, QueuedAlready) == 0;
#else
    return false;
#endif
}

} // namespace win::sdl
