// The connection between an SDL window and its window system, on which the window's
// events arrive, and what the window system tells of the other players' windows.
#pragma once

#include <SDL2/SDL.h>
#include <memory>
#include <vector>

namespace win::sdl {

// The descriptor of the window system's connection (X11); -1 for other window systems.
int window_system_fd(SDL_Window* window);

// Keeps the program going when the window system's connection breaks (its server ended
// or went away): the window system's library would otherwise end the process from inside
// the call that found the connection broken, with the session left as it was. From then
// on `connection_broken` answers true, and no further call may go to the window system:
// one that waits for its answer never returns. False where the window system is not one
// that can be watched, which then ends the process as before.
bool watch_connection(SDL_Window* window);
bool connection_broken();
// The same for the display SDL opens, before its window is made: a connection that breaks
// in a call made through `window_system_call` ends that call. Called before SDL starts.
void watch_display_opening();

// Makes a call into SDL that may talk to the window system, none once the connection
// broke. When the connection breaks in it, the call ends there, wherever SDL and Xlib
// were: what they would do next with the answers that never came could crash the program.
// The call must hold nothing that needs cleaning up (no C++ objects of its own), as it may
// be cut short.
void window_system_call(void (*call)(void*), void* data);
template <class Call> void window_system_call(Call call) {
    window_system_call([](void* data) { (*static_cast<Call*>(data))(); }, &call);
}

// Where the desktop's other windows of this program (its other players) lie, in desktop
// coordinates: the top-left corner of the frame around each (where a window asked to be
// placed) and the size of its client area; empty where the window system cannot tell.
std::vector<SDL_Rect> other_player_windows(SDL_Window* window);

// The widths of the frame the window manager drew around the window (left, right, top,
// bottom), asked of the window system; false where it tells none (not yet framed, no
// window manager, another window system).
bool window_frame(SDL_Window* window, int frame[4]);
// Moves the window so that the top-left corner of its frame lies at (x, y) of the desktop
// (the window manager keeps that corner where a window asks to be placed); false where
// the window system is not one it moves windows on.
bool move_frame(SDL_Window* window, int x, int y);

// Sends parts of a window's picture to the window system (X11) without waiting for it to
// take them in: SDL's own update waits for the window system's reply every time, which
// costs a wake-up of its own for every picture shown. Where the server offers shared
// memory (MIT-SHM), the picture is drawn straight into a segment shared with it, which it
// reads the parts sent from, and it tells by an event when it took them in; elsewhere (a
// remote display, a server that refuses the segment) they go as copies of SDL's surface
// through the connection.
class SurfaceSender {
  public:
    explicit SurfaceSender(SDL_Window* window);
    ~SurfaceSender();
    SurfaceSender(const SurfaceSender&) = delete;
    SurfaceSender& operator=(const SurfaceSender&) = delete;
    // The shared segment's pixels, 0x00RRGGBB words in rows of `*pitch` bytes, for a
    // window of the given size, once the server took in what was last sent from them (a
    // round trip in the rare case that it had not yet): they keep what was drawn in them
    // until the segment is made anew for another size. Null where there is no segment.
    void* pixels(int width, int height, int* pitch);
    // Sends the rectangles of the segment that `pixels` answered; with `wait`, returns once
    // the server took them in (a large change, whose notice would wake the program only to
    // be dropped).
    void send_segment(const SDL_Rect* rects, int count, bool wait);
    // A second segment, for a picture of the given size that parts of the window are sent
    // from as they are: 0x00RRGGBB words in rows of width x 4 bytes, whose spare top byte the
    // window never shows. It stays until the sender ends or is asked for another size; null
    // where there is none (no shared memory, a window of other pixels), and then for good.
    uint8_t* picture(int width, int height);
    // Sends rectangles of the picture, each to the window's point (x - dx, y - dy), and
    // returns once the server took them in (it reads the pixels then), so that what is
    // drawn in the picture afterwards is not shown with them.
    void send_picture(const SDL_Rect* rects, int count, int dx, int dy);
    // Sends the rectangles of the surface (the window's own) as copies through the
    // connection; false where the window system is not one it sends to, or the surface's
    // pixels are not of four bytes, and nothing was sent.
    bool send(SDL_Surface* surface, const SDL_Rect* rects, int count);
    // Whether the window system's library holds events that it read off the connection
    // while it sent, which a sleep on the connection would not see, less the sender's own
    // notices that pixels were taken in (dropped, the connection read without waiting
    // while one asked for is still due).
    bool events_held();
    // Whether what came on the connection was nothing but those notices, read (without
    // waiting) and dropped: a wake-up by them alone needs no gathering of events. False
    // where the sender cannot tell.
    bool only_notices();
    // The window system's side of it (X11).
    struct Target;

  private:
    std::unique_ptr<Target> target_;
};

} // namespace win::sdl
