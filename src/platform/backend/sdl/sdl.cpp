#include "platform/backend/sdl/sdl.h"
#include "platform/backend/sdl/connection.h"

#include "platform/kernel/drives.h"
#include "platform/kernel/host_library.h"
#include "platform/screen.h"
#include "platform/trace.h"
#include "platform/user/input.h"
#include "platform/user/user.h"
#include "platform/user/wm.h"

#include <SDL2/SDL.h>
#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace win::sdl {

namespace {

// SDL, opened when the first window is made (SDL_BlitSurface and SDL_BlitScaled are
// SDL's names for SDL_UpperBlit and SDL_UpperBlitScaled).
#define SDL_FUNCTIONS(F) \
    F(SDL_CloseAudioDevice) F(SDL_CreateColorCursor) F(SDL_CreateRGBSurfaceWithFormatFrom) F(SDL_CreateWindow) \
    F(SDL_DestroyWindow) F(SDL_FillRect) F(SDL_FreeCursor) F(SDL_FreeSurface) F(SDL_GetClipboardText) \
    F(SDL_GetCurrentVideoDriver) F(SDL_GetDesktopDisplayMode) F(SDL_GetDisplayUsableBounds) F(SDL_GetError) \
    F(SDL_GetTicks64) F(SDL_GetWindowSize) F(SDL_GetWindowSurface) F(SDL_HasClipboardText) F(SDL_HideWindow) \
    F(SDL_Init) F(SDL_InitSubSystem) \
    F(SDL_LockAudioDevice) F(SDL_OpenAudioDevice) F(SDL_PauseAudioDevice) F(SDL_PeepEvents) F(SDL_PumpEvents) \
    F(SDL_PushEvent) F(SDL_Quit) F(SDL_QuitSubSystem) F(SDL_RegisterEvents) F(SDL_SetClipboardText) \
    F(SDL_SetCursor) F(SDL_SetHint) F(SDL_SetWindowBordered) F(SDL_SetWindowFullscreen) F(SDL_SetWindowMinimumSize) \
    F(SDL_SetWindowPosition) F(SDL_SetWindowSize) F(SDL_SetWindowTitle) F(SDL_ShowCursor) F(SDL_ShowWindow) \
    F(SDL_SoftStretch) F(SDL_SoftStretchLinear) F(SDL_StartTextInput) F(SDL_UnlockAudioDevice) \
    F(SDL_UpdateWindowSurfaceRects) F(SDL_UpperBlit) F(SDL_UpperBlitScaled) F(SDL_WaitEventTimeout) F(SDL_free)
SDL_FUNCTIONS(HOST_FUNCTION_POINTER)
const HostFunction sdl_functions[] = {SDL_FUNCTIONS(HOST_FUNCTION_ENTRY)};
#undef SDL_FUNCTIONS
HostLibrary sdl_library("libSDL2-2.0.so.0", sdl_functions);

// The key's virtual key by its place on the keyboard: the keys that type no character,
// and those that do where the layout's symbol cannot say (Ctrl held, a symbol outside
// ASCII). Ctrl+Pause is the break key, as on the desktops the pieces were made for.
int vk_from_scancode(SDL_Scancode sc, bool ctrl) {
    if (sc == SDL_SCANCODE_PAUSE && ctrl) return VK_CANCEL;
    if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) return 'A' + (sc - SDL_SCANCODE_A);
    if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9) return '1' + (sc - SDL_SCANCODE_1);
    if (sc == SDL_SCANCODE_0) return '0';
    if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F12) return VK_F1 + (sc - SDL_SCANCODE_F1);
    if (sc >= SDL_SCANCODE_KP_1 && sc <= SDL_SCANCODE_KP_9) return VK_NUMPAD0 + 1 + (sc - SDL_SCANCODE_KP_1);
    switch (sc) {
    case SDL_SCANCODE_KP_0: return VK_NUMPAD0;
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER: return VK_RETURN;
    case SDL_SCANCODE_ESCAPE: return VK_ESCAPE;
    case SDL_SCANCODE_BACKSPACE: return VK_BACK;
    case SDL_SCANCODE_TAB: return VK_TAB;
    case SDL_SCANCODE_SPACE: return VK_SPACE;
    case SDL_SCANCODE_MINUS: return VK_OEM_MINUS;
    case SDL_SCANCODE_EQUALS: return VK_OEM_PLUS;
    case SDL_SCANCODE_LEFTBRACKET: return VK_OEM_4;
    case SDL_SCANCODE_RIGHTBRACKET: return VK_OEM_6;
    case SDL_SCANCODE_BACKSLASH: return VK_OEM_5;
    case SDL_SCANCODE_SEMICOLON: return VK_OEM_1;
    case SDL_SCANCODE_APOSTROPHE: return VK_OEM_7;
    case SDL_SCANCODE_GRAVE: return VK_OEM_3;
    case SDL_SCANCODE_COMMA: return VK_OEM_COMMA;
    case SDL_SCANCODE_PERIOD: return VK_OEM_PERIOD;
    case SDL_SCANCODE_SLASH: return VK_OEM_2;
    case SDL_SCANCODE_CAPSLOCK: return VK_CAPITAL;
    case SDL_SCANCODE_PAUSE: return VK_PAUSE;
    case SDL_SCANCODE_INSERT: return VK_INSERT;
    case SDL_SCANCODE_HOME: return VK_HOME;
    case SDL_SCANCODE_PAGEUP: return VK_PRIOR;
    case SDL_SCANCODE_DELETE: return VK_DELETE;
    case SDL_SCANCODE_END: return VK_END;
    case SDL_SCANCODE_PAGEDOWN: return VK_NEXT;
    case SDL_SCANCODE_RIGHT: return VK_RIGHT;
    case SDL_SCANCODE_LEFT: return VK_LEFT;
    case SDL_SCANCODE_DOWN: return VK_DOWN;
    case SDL_SCANCODE_UP: return VK_UP;
    case SDL_SCANCODE_KP_DIVIDE: return VK_DIVIDE;
    case SDL_SCANCODE_KP_MULTIPLY: return VK_MULTIPLY;
    case SDL_SCANCODE_KP_MINUS: return VK_SUBTRACT;
    case SDL_SCANCODE_KP_PLUS: return VK_ADD;
    case SDL_SCANCODE_KP_PERIOD: return VK_DECIMAL;
    case SDL_SCANCODE_LSHIFT:
    case SDL_SCANCODE_RSHIFT: return VK_SHIFT;
    case SDL_SCANCODE_LCTRL:
    case SDL_SCANCODE_RCTRL: return VK_CONTROL;
    case SDL_SCANCODE_LALT:
    case SDL_SCANCODE_RALT: return VK_MENU;
    default: return 0;
    }
}

// The virtual key of a character key by the symbol the desktop's layout gives it, so that
// a key types what its cap shows; 0 when the symbol is none of the US layout's.
int vk_from_symbol(SDL_Keycode sym) {
    if (sym >= 'a' && sym <= 'z') return static_cast<int>('A' + (sym - 'a'));
    if (sym >= '0' && sym <= '9') return static_cast<int>(sym);
    switch (sym) {
    case ' ': return VK_SPACE;
    case ';': return VK_OEM_1;
    case '=': return VK_OEM_PLUS;
    case ',': return VK_OEM_COMMA;
    case '-': return VK_OEM_MINUS;
    case '.': return VK_OEM_PERIOD;
    case '/': return VK_OEM_2;
    case '`': return VK_OEM_3;
    case '[': return VK_OEM_4;
    case '\\': return VK_OEM_5;
    case ']': return VK_OEM_6;
    case '\'': return VK_OEM_7;
    default: return 0;
    }
}

bool types_character(int vk) {
    return (vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9') || vk == VK_SPACE ||
           (vk >= VK_OEM_1 && vk <= VK_OEM_3) || (vk >= VK_OEM_4 && vk <= VK_OEM_7);
}

// One pixel of a host cursor from the AND and XOR bits: the desktop's colour cursors have
// no inverting pixels, so those show black as on a light background.
uint32_t cursor_pixel(bool keep, bool flip) {
    if (keep && !flip) return 0x00000000u;
    return flip && !keep ? 0xFFFFFFFFu : 0xFF000000u;
}

// What the player tells when the window system's connection broke.
std::string lost_display() {
    const char* display = std::getenv("DISPLAY");
    return std::string("the connection to the display ") + (display ? display : "") + " was lost";
}

// Why no window can be opened: the display named in the environment cannot be opened, or
// none is named.
std::string no_display() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
        if (const char* display = std::getenv(name); display && *display)
            return std::string("cannot open the display ") + display;
    return "cannot open a display: DISPLAY is not set";
}

// Where the sound device's thread wakes the waiting loop, when it took frames of a
// stream: the write end of the session's wake-up pipe (-1 while there is none), and the
// flag that tells the wait why it woke.
std::atomic<int> feed_wake_fd{-1};
std::atomic<bool> feed_wanted{false};

// The streams open now, and when the last one closed (SDL's ticks), so that the backend
// stops the audio subsystem once it has stayed unused for a while.
int streams_open = 0;
uint64_t audio_unused_since = 0;

// A stream on an SDL audio device of its own; SDL converts the samples to what the
// device plays. The device's thread takes the frames from the stream's own queue once a
// period, and each time frames wait it wakes the program's wait, so that the mixer tops
// the queue up once a period rather than on a timer. Once the queue ran dry the device
// plays silence until a whole period waits or the mixer flushed what it has: a sound
// whose first frames were queued while the rest was being mixed would otherwise play
// them and then the rest of the period silent.
class SdlAudioStream : public backend::AudioStream {
  public:
    explicit SdlAudioStream(int frame_bytes) : frame_bytes_(frame_bytes), wakes_(feed_wake_fd.load() >= 0) {
        ++streams_open;
    }
    ~SdlAudioStream() override {
        if (device_) SDL_CloseAudioDevice(device_);
        if (--streams_open == 0) audio_unused_since = SDL_GetTicks64();
    }

    // Opens the device for the format and the period in `want`; false when it cannot.
    bool open(SDL_AudioSpec want) {
        want.callback = take;
        want.userdata = this;
        SDL_AudioSpec have{};
        device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (device_ == 0) return false;
        silence_ = have.silence;
        period_ = have.samples;
        SDL_PauseAudioDevice(device_, 0);
        return true;
    }

    bool queue(const uint8_t* data, size_t bytes) override {
        if (bytes % static_cast<size_t>(frame_bytes_) != 0 || bytes > UINT32_MAX) return false;
        SDL_LockAudioDevice(device_);
        // What the device took is dropped once it is at least as much as what waits.
        if (head_ >= waiting_.size() - head_) {
            waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<ptrdiff_t>(head_));
            head_ = 0;
        }
        waiting_.insert(waiting_.end(), data, data + bytes);
        SDL_UnlockAudioDevice(device_);
        return true;
    }

    uint64_t played() override {
        SDL_LockAudioDevice(device_);
        const uint64_t taken = taken_;
        SDL_UnlockAudioDevice(device_);
        return taken / static_cast<uint64_t>(frame_bytes_);
    }

    void replace(uint64_t first, const uint8_t* data, size_t bytes) override {
        const uint64_t frame = static_cast<uint64_t>(frame_bytes_);
        if (bytes % frame != 0) return;
        SDL_LockAudioDevice(device_);
        const uint64_t taken = taken_ / frame;
        const size_t skip = first < taken ? static_cast<size_t>(std::min<uint64_t>(bytes, (taken - first) * frame)) : 0;
        const size_t keep =
            first > taken ? static_cast<size_t>(std::min<uint64_t>(waiting_.size() - head_, (first - taken) * frame)) : 0;
        waiting_.resize(head_ + keep);
        if (bytes > skip) waiting_.insert(waiting_.end(), data + skip, data + bytes);
        SDL_UnlockAudioDevice(device_);
    }

    bool wakes_for_more() const override { return wakes_; }

    uint64_t period() const override { return period_; }

    void flush() override {
        SDL_LockAudioDevice(device_);
        flushed_ = waiting_.size() > head_;
        SDL_UnlockAudioDevice(device_);
    }

  private:
    // The device's callback, under the device's lock: the frames waiting, then silence.
    static void SDLCALL take(void* self, Uint8* out, int length) {
        auto* s = static_cast<SdlAudioStream*>(self);
        const size_t wanted = static_cast<size_t>(std::max(length, 0));
        const size_t waiting = s->waiting_.size() - s->head_;
        const bool starts = s->running_ || s->flushed_ || waiting >= wanted;
        const size_t n = starts ? std::min(wanted, waiting) : 0;
        // Nothing queued yet may be no memory at all.
        if (n > 0) std::memcpy(out, s->waiting_.data() + s->head_, n);
        std::memset(out + n, s->silence_, wanted - n);
        s->head_ += n;
        s->taken_ += n;
        s->running_ = n == wanted;
        if (n == waiting) s->flushed_ = false;
        if (waiting == 0 || !s->wakes_) return;
        feed_wanted = true;
        if (const int fd = feed_wake_fd.load(); fd >= 0) {
            const char byte = 1;
            ssize_t written = write(fd, &byte, 1);
            (void)written;
        }
    }

    SDL_AudioDeviceID device_ = 0;
    int frame_bytes_;
    bool wakes_;
    Uint8 silence_ = 0;
    uint64_t period_ = 0;
    // The device took a whole period the last time; the mixer flushed what waits.
    bool running_ = false;
    bool flushed_ = false;
    // The bytes queued and not yet taken are waiting_[head_...]; taken_ counts the bytes
    // the device took since the stream opened.
    std::vector<uint8_t> waiting_;
    size_t head_ = 0;
    uint64_t taken_ = 0;
};

class SdlBackend : public backend::Backend {
  public:
    bool start(const WindowOptions& options, std::string* error) {
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        // The window's pixels go to the window system as they are: no OpenGL stack is
        // loaded for a framebuffer the player fills itself (unless the environment asks
        // for one through SDL_FRAMEBUFFER_ACCELERATION, which wins over this).
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        watch_display_opening();
        int failed = -1;
        window_system_call([&] { failed = SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER); });
        if (connection_broken()) {
            *error = lost_display();
            return false;
        }
        if (failed != 0) {
            *error = no_display();
            return false;
        }
        // Without a display SDL may fall back to a driver that shows nothing, and the
        // player would run unseen: that is no display. Where the user chose such a
        // driver, the message says so; otherwise the display that could not be opened
        // is named.
        const char* driver = SDL_GetCurrentVideoDriver();
        if (driver && (std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0)) {
            const char* chosen = std::getenv("SDL_VIDEODRIVER");
            *error = chosen && *chosen ? std::string("cannot open a display: only SDL's \"") + driver +
                                             "\" video driver is available"
                                       : no_display();
            return false;
        }
        // The virtual screen is the user's screen, unless the command line chose one.
        SDL_DisplayMode desktop{};
        if (!options.keep_screen && SDL_GetDesktopDisplayMode(0, &desktop) == 0)
            screen_configure(std::clamp(desktop.w, 320, 8192), std::clamp(desktop.h, 200, 8192), 32);
        window_system_call([this] {
            window_ = SDL_CreateWindow("Quillora", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 1, 1,
                                       SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
            if (window_) SDL_StartTextInput();
        });
        if (connection_broken()) {
            *error = lost_display();
            return false;
        }
        if (!window_) {
            *error = std::string("cannot open a window: ") + SDL_GetError();
            return false;
        }
        fullscreen_ = options.fullscreen;
        wm::keep_windows_inside_main(true);
        start_ = SDL_GetTicks64();
        pumped_at_ = now() - kPumpInterval;
        connection_ = window_system_fd(window_);
        watch_connection(window_);
        sender_ = std::make_unique<SurfaceSender>(window_);
        // A signalled end of the session wakes the waiting loop: the signal handler writes
        // a byte to a pipe. With the window system's connection known, the loop sleeps on
        // the pipe too; otherwise it sleeps in SDL, and a thread of its own turns the byte
        // into an event.
        if (connection_ >= 0) {
            if (pipe2(wake_pipe_, O_CLOEXEC | O_NONBLOCK) == 0) use_wake_pipe();
            return true;
        }
        wake_event_ = SDL_RegisterEvents(1);
        if (wake_event_ != static_cast<Uint32>(-1) && pipe2(wake_pipe_, O_CLOEXEC) == 0) {
            use_wake_pipe();
            waker_ = std::thread([this] {
                char byte = 0;
                while (read(wake_pipe_[0], &byte, 1) == 1 && byte == 1) {
                    SDL_Event ev{};
                    ev.type = wake_event_;
                    SDL_PushEvent(&ev);
                }
            });
        }
        return true;
    }

    ~SdlBackend() override {
        // The screen's pixels leave the segment before it goes, however the backend ends.
        screen().pixels.reclaim();
        feed_wake_fd = -1;
        if (waker_.joinable()) {
            queue::set_session_wake_fd(-1);
            const char stop = 0;
            ssize_t written = write(wake_pipe_[1], &stop, 1);
            (void)written;
            waker_.join();
        } else if (wake_pipe_[0] >= 0) {
            queue::set_session_wake_fd(-1);
        }
        if (wake_pipe_[0] >= 0) {
            close(wake_pipe_[0]);
            close(wake_pipe_[1]);
        }
        wm::keep_windows_inside_main(false);
        // A connection that broke since the last gathering is found now: closing the
        // window waits for the window system's answer, which would never come.
        if (window_ && !connection_broken()) pump();
        if (connection_broken()) return;
        if (segment_) SDL_FreeSurface(segment_);
        sender_.reset();
        window_system_call([this] {
            if (cursor_) SDL_FreeCursor(cursor_);
            if (window_) SDL_DestroyWindow(window_);
            SDL_Quit();
        });
    }

    uint32_t now() override { return static_cast<uint32_t>(SDL_GetTicks64() - start_); }

    // Sleeps until an event comes, the sound device took frames of the stream (so that the
    // mixer feeds it more), or the deadline is reached; the sleep also ends when the audio
    // subsystem is due to stop, and goes on once it stopped. The sleep is spent on the
    // window system's connection and the session's wake-up pipe: SDL's own wait gathers
    // the window system's events several times over on every wake-up, which is most of
    // what a player waiting on a timer costs. Without the pipe, a long sleep is SDL's own,
    // where a signalled end of the session comes as an event; a short one (the waits of a
    // playing sound, every 20 ms) is still spent on the connection.
    bool wait(std::optional<uint32_t> deadline) override {
        present();
        for (;;) {
            const bool broken = lost();
            if (session_check() || feed_wanted.exchange(false)) return true;
            int timeout = stop_unused_audio();
            if (deadline) {
                int32_t left = static_cast<int32_t>(*deadline - now());
                if (left <= 0) return true;
                if (timeout < 0 || left < timeout) timeout = left;
            }
            if (broken) {
                // Nothing comes from the window system any more: only the pipe or the
                // deadline can end the sleep.
                if (wake_pipe_[0] < 0 && timeout < 0) return false;
                pollfd pipe_fd{wake_pipe_[0], POLLIN, 0};
                if (::poll(&pipe_fd, wake_pipe_[0] >= 0 ? 1 : 0, timeout) > 0) drain_wake_pipe();
                continue;
            }
            if (connection_ >= 0 && (wake_pipe_[0] >= 0 || (timeout >= 0 && timeout <= kShortWait))) {
                if (sleep_on_connection(timeout)) return true;
                continue;
            }
            SDL_Event ev;
            bool got = false;
            window_system_call([&] { got = SDL_WaitEventTimeout(&ev, timeout) != 0; });
            pumped_at_ = now();
            called_window_system_ = false;
            if (got) {
                handle(ev);
                poll();
                return true;
            }
        }
    }

    // SDL gathers the window system's events at most once every few milliseconds; in
    // between, a poll takes only what SDL holds already. (While a sound plays the wait
    // ends several times a second, each gathering costs several calls to the window
    // system, and the program polls several times after every wait.) A program that asks
    // for its messages without ever waiting (a loop of paths that never wait, which lets
    // the messages through between paths) shows what it draws as a busy one does, once
    // its windows have painted what the screen asks of them.
    void poll() override {
        gather();
        if (present_due() && !wm::drawing_pending()) present();
    }

    // A program busy computing shows what it draws meanwhile, as the desktop shows drawing
    // at once.
    void busy() override {
        gather();
        if (present_due()) present();
    }

    void gather() {
        if (lost()) return;
        if (static_cast<uint32_t>(now() - pumped_at_) >= kPumpInterval) pump();
        take_queued();
    }

    // What changed goes to the window at most every kBusyPresentInterval while the program
    // does not wait.
    bool present_due() { return static_cast<uint32_t>(now() - presented_at_) >= kBusyPresentInterval; }

    // Shows what changed of the main window's area: the host cursor follows the cursor
    // shown, and only the parts of the picture that differ from what was shown go to the
    // window system. Only where the screen was drawn on since the last present is looked at.
    void present() override {
        if (lost()) return;
        presented_at_ = now();
        const Screen& s = screen();
        if (s.cursor_serial != cursor_serial_) update_cursor();
        if (s.serial == shown_serial_ && s.overlay_serial == shown_overlay_ && !exposed_) return;
        const bool overlays_changed = s.overlay_serial != shown_overlay_;
        shown_serial_ = s.serial;
        shown_overlay_ = s.overlay_serial;
        const std::vector<RECT> touched = screen_take_touched();
        wm::HostView view;
        if (!wm::host_view(&view)) {
            if (visible_) {
                window_system_call([this] { SDL_HideWindow(window_); });
                called_window_system_ = true;
            }
            visible_ = false;
            return;
        }
        follow(view);
        const int width = area_.right - area_.left, height = area_.bottom - area_.top;
        SDL_Surface* window_surface = nullptr;
        window_system_call([&] { window_surface = SDL_GetWindowSurface(window_); });
        if (!window_surface) {
            exposed_ = true;
            return;
        }
        if (present_from_screen(*window_surface, touched)) return;
        // The picture is drawn into the segment shared with the window system, which it is
        // sent from, where there is one; into SDL's surface of the window otherwise.
        SDL_Surface* const segment = segment_surface(window_surface->w, window_surface->h);
        SDL_Surface* const surface = segment ? segment : window_surface;
        // Waiting for the server to take the last sending in may have read events.
        if (segment) sent_ = true;
        const RECT screen_rect{0, 0, s.width, s.height};
        RECT clip{};
        IntersectRect(&clip, &area_, &screen_rect);
        const bool palette_changed =
            s.bits_per_pixel == 8 && std::memcmp(shown_palette_, s.palette, sizeof shown_palette_) != 0;
        const bool whole = exposed_ || overlays_changed || palette_changed || width != shown_w_ || height != shown_h_ ||
                           !EqualRect(&clip, &shown_clip_) || s.bits_per_pixel != shown_depth_ ||
                           surface->w != surface_w_ || surface->h != surface_h_ ||
                           surface->format->format != surface_format_ || (segment != nullptr) != in_segment_;
        // The picture is converted into rows that hold it as last shown: the surface's own
        // where it lies there at its own size in 0x00RRGGBB pixels, otherwise a copy of the
        // whole picture (shown_) that is stretched or blitted into the surface. What
        // changed is found against those rows as it is converted, on the parts of the
        // screen drawn on since.
        const SDL_Rect to = fit(width, height, surface->w, surface->h);
        const bool direct = to.w == width && to.h == height && surface->format->format == SDL_PIXELFORMAT_RGB888;
        uint32_t* rows = nullptr;
        size_t pitch = 0;
        if (direct) {
            std::vector<uint32_t>().swap(shown_);
            pitch = static_cast<size_t>(surface->pitch) / 4;
            rows = static_cast<uint32_t*>(surface->pixels) + static_cast<size_t>(to.y) * pitch + static_cast<size_t>(to.x);
        } else {
            shown_.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
            pitch = static_cast<size_t>(width);
            rows = shown_.data();
        }
        std::vector<SDL_Rect> changed;
        if (whole) {
            shown_w_ = width;
            shown_h_ = height;
            shown_clip_ = clip;
            shown_depth_ = s.bits_per_pixel;
            in_segment_ = segment != nullptr;
            std::memcpy(shown_palette_, s.palette, sizeof shown_palette_);
            if (direct && (to.w != surface->w || to.h != surface->h)) SDL_FillRect(surface, nullptr, 0);
            screen_presented_xrgb(rows, pitch, area_);
            changed.push_back(SDL_Rect{0, 0, width, height});
        } else {
            for (const RECT& t : touched) {
                RECT part;
                if (!IntersectRect(&part, &t, &clip)) continue;
                screen_refresh_xrgb(rows + static_cast<size_t>(part.top - area_.top) * pitch +
                                        static_cast<size_t>(part.left - area_.left),
                                    pitch, part, &changed_columns_);
                changed_bands(RECT{part.left - area_.left, part.top - area_.top, part.right - area_.left,
                                   part.bottom - area_.top},
                              changed_columns_, &changed);
            }
        }
        if (changed.empty()) return;
        exposed_ = false;
        // A whole picture may come after SDL made the window's surface anew, which asks the
        // window system; a part is drawn into the surface SDL keeps.
        if (whole) called_window_system_ = true;
        std::vector<SDL_Rect> out;
        if (direct) {
            surface_w_ = surface->w;
            surface_h_ = surface->h;
            surface_format_ = surface->format->format;
            dest_ = to;
            if (whole) out.push_back(SDL_Rect{0, 0, surface->w, surface->h});
            else
                for (const SDL_Rect& r : changed) out.push_back(SDL_Rect{to.x + r.x, to.y + r.y, r.w, r.h});
        } else {
            out = draw(surface, width, height, changed, whole);
        }
        if (out.empty()) return;
        // A small change goes to the window system without waiting for its reply: from the
        // segment straight, from SDL's surface as a copy. A large one waits for the reply,
        // which is then worth it: from SDL's surface, through SDL's own update.
        size_t pixels = 0;
        for (const SDL_Rect& r : out) pixels += static_cast<size_t>(r.w) * static_cast<size_t>(r.h);
        if (segment) {
            sender_->send_segment(out.data(), static_cast<int>(out.size()), pixels > kSentPixels);
        } else if (pixels <= kSentPixels && sender_ && sender_->send(surface, out.data(), static_cast<int>(out.size()))) {
            sent_ = true;
        } else {
            called_window_system_ = true;
            window_system_call([&] { SDL_UpdateWindowSurfaceRects(window_, out.data(), static_cast<int>(out.size())); });
        }
        platform_trace("present %zu rect%s %dx%d", out.size(), out.size() == 1 ? "" : "s", out[0].w, out[0].h);
    }

    // A run whose display was lost ends as when the backend cannot start; a connection
    // that broke since the last gathering is found now.
    int finish(int exit_code) override {
        if (!connection_broken()) pump();
        return exit_code == 0 && lost() ? 2 : exit_code;
    }

    std::optional<std::string> desktop_clipboard() override {
        if (lost()) return std::nullopt;
        called_window_system_ = true;
        char* text = nullptr;
        window_system_call([&] { text = SDL_HasClipboardText() ? SDL_GetClipboardText() : nullptr; });
        if (!text) return std::string();
        std::string out = text;
        SDL_free(text);
        return out;
    }

    void set_desktop_clipboard(const std::string& utf8) override {
        if (lost()) return;
        called_window_system_ = true;
        window_system_call([&] { SDL_SetClipboardText(utf8.c_str()); });
    }

    // The audio subsystem starts with the first stream, so a run without sound needs no
    // audio device, and stops once no stream was open for kAudioUnused. What the sound
    // libraries print while they look for a device goes to nowhere: when none opens, the
    // player says so in one line of its own, once a run.
    std::unique_ptr<backend::AudioStream> open_audio(const backend::AudioFormat& format) override {
        if (!format.valid()) return nullptr;
        const int saved_stderr = quiet_stderr();
        std::unique_ptr<backend::AudioStream> stream = open_audio_device(format);
        restore_stderr(saved_stderr);
        if (!stream && !said_no_sound_device_) {
            std::fprintf(stderr, "quillora-player: no sound device could be opened (%s); sounds are not played\n",
                         SDL_GetError());
            said_no_sound_device_ = true;
        }
        return stream;
    }

  private:
    // The wake-up pipe's write end is where the signal handler and the sound device's
    // thread wake the waiting loop.
    void use_wake_pipe() {
        queue::set_session_wake_fd(wake_pipe_[1]);
        feed_wake_fd = wake_pipe_[1];
    }
    // Points stderr at /dev/null; answers the descriptor to restore (-1: nothing to do).
    static int quiet_stderr() {
        std::fflush(stderr);
        const int saved = ::dup(STDERR_FILENO);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
        if (null >= 0) ::close(null);
        return saved;
    }

    static void restore_stderr(int saved) {
        if (saved < 0) return;
        std::fflush(stderr);
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);
    }

    std::unique_ptr<backend::AudioStream> open_audio_device(const backend::AudioFormat& format) {
        if (!audio_on_) {
            if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return nullptr;
            audio_on_ = true;
        }
        SDL_AudioSpec want{};
        want.freq = format.rate;
        want.format = format.bits == 8 ? AUDIO_U8 : AUDIO_S16LSB;
        want.channels = static_cast<Uint8>(format.channels);
        // Four thousand frames a period (93 ms at 44.1 kHz, within the 100 ms the Sound
        // icons poll their buffers at): the device's thread wakes, and wakes the player to
        // feed the stream, about eleven times a second.
        want.samples = 4096;
        auto stream = std::make_unique<SdlAudioStream>(format.frame_bytes());
        if (!stream->open(want)) return nullptr;
        return stream;
    }

    // Stops the audio subsystem once no stream was open for kAudioUnused: the sound
    // library keeps threads while it runs, and one of them (ALSA's, looking for new
    // devices) wakes ten times a second. Answers the milliseconds left until it stops,
    // or -1 when it is not running or a stream is open.
    int stop_unused_audio() {
        if (!audio_on_ || streams_open > 0) return -1;
        const uint64_t unused = SDL_GetTicks64() - audio_unused_since;
        if (unused < kAudioUnused) return static_cast<int>(kAudioUnused - unused);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        audio_on_ = false;
        platform_trace("audio stopped, unused for %llu ms", static_cast<unsigned long long>(unused));
        return -1;
    }

    bool said_no_sound_device_ = false;
    bool audio_on_ = false;  // the audio subsystem runs
    bool told_lost_ = false;
    static constexpr int kShortWait = 20;       // ms
    static constexpr uint32_t kPumpInterval = 5;  // ms
    static constexpr uint32_t kBusyPresentInterval = 40;  // ms
    static constexpr int kBand = 32;             // the most rows of one band
    static constexpr int kBandGap = 4;           // rows that are the same which end a band
    static constexpr size_t kSentPixels = 256 * 256;  // the most pixels a present sends as a copy
    static constexpr int kCascade = 32;          // pixels between cascaded players
    // How long the audio subsystem runs on after its last stream closed, so that a piece
    // playing sound after sound starts it once (a start costs a few milliseconds of
    // processor time).
    static constexpr uint64_t kAudioUnused = 5000;  // ms

    // The host window takes the view's title, frame and size, and is shown. Each window the
    // view shows anew (the main window, a message box before it) is placed: its frame
    // centred in the desktop's work area along each way the window is centred on the
    // screen, elsewhere where the window lies on the screen, the main window cascaded from
    // other players there, and always wholly inside the work area; a picture larger than
    // the work area is scaled down to fit it. The main window of a stage that covers the
    // screen starts in the desktop's full-screen state, as --fullscreen starts it.
    void follow(const wm::HostView& view) {
        if (view.title != title_) {
            title_ = view.title;
            called_window_system_ = true;
            window_system_call([this] { SDL_SetWindowTitle(window_, title_.c_str()); });
        }
        if (view.decorated != decorated_) {
            decorated_ = view.decorated;
            called_window_system_ = true;
            window_system_call([this] { SDL_SetWindowBordered(window_, decorated_ ? SDL_TRUE : SDL_FALSE); });
        }
        const int width = view.area.right - view.area.left, height = view.area.bottom - view.area.top;
        const bool resized = width != area_.right - area_.left || height != area_.bottom - area_.top;
        const bool anew = view.window != shown_window_;
        area_ = view.area;
        shown_window_ = view.window;
        if (anew && !view.main && fullscreen_on_) set_fullscreen(false);
        if (resized) {
            // A new picture size (a piece laid out, another piece) starts at its own size,
            // or as large as fits, and is placed anew.
            called_window_system_ = true;
            const SDL_Point size = fitted_size();
            window_system_call([&] {
                SDL_SetWindowMinimumSize(window_, std::min(width, 200), std::min(height, 50));
                if (!fullscreen_on_) SDL_SetWindowSize(window_, size.x, size.y);
            });
            exposed_ = true;
        }
        if (anew || resized) {
            centred_[0] = view.centred[0];
            centred_[1] = view.centred[1];
        }
        if (!visible_) {
            // Placed where the frame is expected, before the window manager tells its size.
            const SDL_Point at = frame_place(view.main && !placed_);
            called_window_system_ = true;
            window_system_call([&] {
                SDL_SetWindowPosition(window_, at.x, at.y);
                SDL_ShowWindow(window_);
            });
            visible_ = true;
            exposed_ = true;
            placed_ |= view.main;
            frame_known_ = false;
        }
        if (!frame_known_ || anew || resized) place(anew && view.main);
        const bool stage_full = view.main && view.full_screen;
        if (view.main && (stage_full || fullscreen_) && !fullscreen_on_ && (anew || stage_full != stage_full_))
            set_fullscreen(true);
        if (view.main) stage_full_ = stage_full;
    }

    // The desktop's work area (the screen less its panels).
    SDL_Rect work_area() const {
        SDL_Rect work{};
        if (SDL_GetDisplayUsableBounds(0, &work) != 0 || work.w <= 0 || work.h <= 0) {
            const Screen& s = screen();
            work = SDL_Rect{0, 0, s.width, s.height};
        }
        return work;
    }

    // The window's size: the picture's, or as large as fits in the work area with its
    // frame and with the picture's aspect kept.
    SDL_Point fitted_size() const {
        const int width = area_.right - area_.left, height = area_.bottom - area_.top;
        const SDL_Rect work = work_area();
        const int room_w = std::max(work.w - frame_[0] - frame_[1], 1);
        const int room_h = std::max(work.h - frame_[2] - frame_[3], 1);
        if (width <= room_w && height <= room_h) return SDL_Point{width, height};
        const SDL_Rect to = fit(width, height, room_w, room_h);
        return SDL_Point{std::max(to.w, 1), std::max(to.h, 1)};
    }

    // Where the frame's top-left corner goes, for a window of the fitted size with the
    // frame known so far.
    SDL_Point frame_place(bool cascaded) {
        const SDL_Point size = fitted_size();
        const int outer_w = size.x + frame_[0] + frame_[1], outer_h = size.y + frame_[2] + frame_[3];
        const SDL_Rect work = work_area();
        SDL_Point at{area_.left, area_.top};
        if (centred_[0]) at.x = work.x + (work.w - outer_w) / 2;
        if (centred_[1]) at.y = work.y + (work.h - outer_h) / 2;
        if (cascaded) at = cascade(at, outer_w, outer_h);
        at.x = std::max(work.x, std::min(at.x, work.x + work.w - outer_w));
        at.y = std::max(work.y, std::min(at.y, work.y + work.h - outer_h));
        return at;
    }

    // Once the window is shown, the window manager tells the frame it drew (it frames a
    // window before it shows it; without one there is none), and the window takes the size
    // and place that the frame leaves it; `cascaded` places the main window shown anew
    // among the other players.
    void place(bool cascaded) {
        if (fullscreen_on_) return;
        int frame[4] = {0, 0, 0, 0};
        called_window_system_ = true;
        window_system_call([&] { window_frame(window_, frame); });
        frame_known_ = true;
        std::copy(frame, frame + 4, frame_);
        const SDL_Point size = fitted_size();
        const SDL_Point at = frame_place(cascaded);
        window_system_call([&] {
            int w = 0, h = 0;
            SDL_GetWindowSize(window_, &w, &h);
            if (w != size.x || h != size.y) SDL_SetWindowSize(window_, size.x, size.y);
            move_frame(window_, at.x, at.y);
        });
        exposed_ = true;
        platform_trace("placed %dx%d, the frame at %d,%d", size.x, size.y, at.x, at.y);
    }

    // A place where no other player's window starts (within a few pixels), stepping down
    // and right, and back to the screen's top-left corner where a step would leave it.
    SDL_Point cascade(SDL_Point at, int width, int height) {
        const std::vector<SDL_Rect> others = other_player_windows(window_);
        const Screen& s = screen();
        for (size_t tries = 0; tries < others.size() + 1; ++tries) {
            bool taken = false;
            for (const SDL_Rect& o : others)
                taken |= std::abs(o.x - at.x) < kCascade / 2 && std::abs(o.y - at.y) < kCascade / 2;
            if (!taken) break;
            at.x += kCascade;
            at.y += kCascade;
            if (at.x + width > s.width || at.y + height > s.height) at = SDL_Point{0, 0};
        }
        return at;
    }

    // Full screen, or back to a window: one that fits the work area, centred in it.
    void set_fullscreen(bool on) {
        called_window_system_ = true;
        int failed = -1;
        window_system_call([&] { failed = SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0); });
        if (failed != 0) return;
        fullscreen_on_ = on;
        if (!on) {
            centred_[0] = centred_[1] = true;
            const SDL_Point size = fitted_size();
            window_system_call([&] { SDL_SetWindowSize(window_, size.x, size.y); });
            place(false);
        }
        exposed_ = true;
        platform_trace("full screen %s", on ? "on" : "off");
    }

    // The bands of rows of `part` (in the picture's coordinates) where pixels changed, from
    // the changed columns of each of its rows (as screen_refresh_xrgb tells them), each cut
    // to the columns that changed in it. A band starts at a row that changed and takes in
    // the rows after it up to kBand rows, ending before a run of kBandGap rows that did not:
    // things drawn apart (displays a few rows from each other) become bands of their own.
    static void changed_bands(const RECT& part, const std::vector<std::pair<int, int>>& columns,
                              std::vector<SDL_Rect>* out) {
        const int count = static_cast<int>(columns.size());
        auto changed_row = [&](int i) { return columns[static_cast<size_t>(i)].first < columns[static_cast<size_t>(i)].second; };
        for (int i = 0; i < count;) {
            if (!changed_row(i)) {
                ++i;
                continue;
            }
            const int top = i;
            int left = INT_MAX, right = INT_MIN, last = i;
            for (; i < count && i < top + kBand && i < last + kBandGap; ++i) {
                if (!changed_row(i)) continue;
                last = i;
                left = std::min(left, columns[static_cast<size_t>(i)].first);
                right = std::max(right, columns[static_cast<size_t>(i)].second);
            }
            out->push_back(SDL_Rect{part.left + left, part.top + top, right - left, last + 1 - top});
        }
    }

    // An SDL surface over the pixels of the segment shared with the window system, for a
    // window of the given size; null where there is no segment.
    SDL_Surface* segment_surface(int width, int height) {
        int pitch = 0;
        void* pixels = sender_ ? sender_->pixels(width, height, &pitch) : nullptr;
        if (segment_ && (segment_->pixels != pixels || segment_->w != width || segment_->h != height ||
                         segment_->pitch != pitch)) {
            SDL_FreeSurface(segment_);
            segment_ = nullptr;
        }
        if (pixels && !segment_)
            segment_ = SDL_CreateRGBSurfaceWithFormatFrom(pixels, width, height, 32, pitch, SDL_PIXELFORMAT_RGB888);
        return segment_;
    }

    // Where the screen is of 32 bits, shown wholly at its own size (the area lies on the
    // screen and the window is the area's size) and no video overlay shows now, its pixels
    // are drawn in a segment shared with the window system, and the parts drawn on since the
    // last present go to the window straight from there: nothing is compared or converted.
    // False where the picture is drawn as before (the whole of it the first time); once the
    // overlays have gone, the window is sent the screen whole again.
    bool present_from_screen(const SDL_Surface& window_surface, const std::vector<RECT>& touched) {
        Screen& s = screen();
        const int width = area_.right - area_.left, height = area_.bottom - area_.top;
        uint8_t* memory = nullptr;
        if (sender_ && s.bits_per_pixel == 32 && !wm::video_overlay_shown() && window_surface.w == width &&
            window_surface.h == height && area_.left >= 0 && area_.top >= 0 && area_.right <= s.width &&
            area_.bottom <= s.height)
            memory = sender_->picture(s.width, s.height);
        if (!memory) {
            if (from_screen_) exposed_ = true;
            from_screen_ = false;
            return false;
        }
        s.pixels.lend(memory);
        const bool whole = exposed_ || !from_screen_ || !EqualRect(&area_, &shown_area_);
        std::vector<SDL_Rect> out;
        if (whole) {
            std::vector<uint32_t>().swap(shown_);
            out.push_back(SDL_Rect{area_.left, area_.top, width, height});
            called_window_system_ = true;
        } else {
            for (const RECT& t : touched) {
                RECT part;
                if (IntersectRect(&part, &t, &area_))
                    out.push_back(SDL_Rect{part.left, part.top, part.right - part.left, part.bottom - part.top});
            }
        }
        from_screen_ = true;
        shown_area_ = area_;
        exposed_ = false;
        dest_ = SDL_Rect{0, 0, width, height};
        if (out.empty()) return true;
        // Waiting for the server to take the parts in may have read events.
        sender_->send_picture(out.data(), static_cast<int>(out.size()), area_.left, area_.top);
        sent_ = true;
        platform_trace("present %zu rect%s %dx%d", out.size(), out.size() == 1 ? "" : "s", out[0].w, out[0].h);
        return true;
    }

    // Where the picture goes in a surface of the given size: as large as fits with its
    // aspect kept, centred.
    static SDL_Rect fit(int width, int height, int into_w, int into_h) {
        if (into_w * height <= into_h * width) {
            const int h = static_cast<int>(static_cast<int64_t>(into_w) * height / width);
            return SDL_Rect{0, (into_h - h) / 2, into_w, h};
        }
        const int w = static_cast<int>(static_cast<int64_t>(into_h) * width / height);
        return SDL_Rect{(into_w - w) / 2, 0, w, into_h};
    }

    // Draws the changed parts of the picture (shown_) into the window's surface: at its own
    // size they are copied; scaled, the whole picture is drawn again over its place
    // (nearest pixel at whole multiples, filtered otherwise), and the black bars beside it
    // when the whole window is drawn. Answers the surface's rectangles that may differ from
    // what they showed: scaled, the places of the changed parts.
    std::vector<SDL_Rect> draw(SDL_Surface* surface, int width, int height, const std::vector<SDL_Rect>& changed,
                               bool whole) {
        surface_w_ = surface->w;
        surface_h_ = surface->h;
        surface_format_ = surface->format->format;
        SDL_Surface* picture = SDL_CreateRGBSurfaceWithFormatFrom(shown_.data(), width, height, 32, width * 4,
                                                                  SDL_PIXELFORMAT_RGB888);
        if (!picture) return {};
        std::vector<SDL_Rect> out;
        const SDL_Rect to = fit(width, height, surface->w, surface->h);
        dest_ = to;
        if (to.w == width && to.h == height) {
            if (whole) SDL_FillRect(surface, nullptr, 0);
            for (const SDL_Rect& r : changed) {
                SDL_Rect from = r, at{to.x + r.x, to.y + r.y, r.w, r.h};
                SDL_BlitSurface(picture, &from, surface, &at);
                out.push_back(at);
            }
            if (whole) out.assign(1, SDL_Rect{0, 0, surface->w, surface->h});
        } else {
            if (whole && (to.w != surface->w || to.h != surface->h)) SDL_FillRect(surface, nullptr, 0);
            SDL_Rect at = to;
            const bool multiple = to.w % width == 0 && to.h % height == 0 && to.w / width == to.h / height;
            if (surface->format->format != SDL_PIXELFORMAT_RGB888) SDL_BlitScaled(picture, nullptr, surface, &at);
            else if (multiple) SDL_SoftStretch(picture, nullptr, surface, &at);
            else SDL_SoftStretchLinear(picture, nullptr, surface, &at);
            if (whole) out.push_back(SDL_Rect{0, 0, surface->w, surface->h});
            else
                for (const SDL_Rect& r : changed) out.push_back(scaled_part(r, width, height, to));
        }
        SDL_FreeSurface(picture);
        return out;
    }

    // Where a part of the picture (of width x height pixels) lies in the surface, with the
    // picture scaled to `to`: the part's place there, grown on every side by more than the
    // filter reaches (two pixels, and one more for each pixel of the surface that a pixel
    // of the picture spans, rounded up), within `to`. Only there can a pixel drawn differ
    // from what it was.
    static SDL_Rect scaled_part(const SDL_Rect& r, int width, int height, const SDL_Rect& to) {
        const auto span = [](int start, int end, int size, int onto, int at) {
            const int margin = 2 + (onto + size - 1) / size;
            const int64_t first = static_cast<int64_t>(start) * onto / size - margin;
            const int64_t last = (static_cast<int64_t>(end) * onto + size - 1) / size + margin;
            return std::pair<int, int>{at + static_cast<int>(std::max<int64_t>(first, 0)),
                                       at + static_cast<int>(std::min<int64_t>(last, onto))};
        };
        const auto [left, right] = span(r.x, r.x + r.w, width, to.w, to.x);
        const auto [top, bottom] = span(r.y, r.y + r.h, height, to.h, to.y);
        return SDL_Rect{left, top, right - left, bottom - top};
    }

    // A point of the window (its surface) on the virtual screen: through the picture's
    // scale and back to the area it shows.
    POINT to_screen(int x, int y) const {
        const int width = area_.right - area_.left, height = area_.bottom - area_.top;
        if (dest_.w <= 0 || dest_.h <= 0 || width <= 0 || height <= 0) return POINT{area_.left + x, area_.top + y};
        auto map = [](int v, int from, int size, int onto) {
            const int64_t d = static_cast<int64_t>(v - from) * onto;
            return static_cast<int>(d >= 0 ? d / size : -((-d + size - 1) / size));
        };
        return POINT{area_.left + map(x, dest_.x, dest_.w, width), area_.top + map(y, dest_.y, dest_.h, height)};
    }

    // The desktop's cursor becomes the cursor the program shows: a colour cursor made from
    // its planes and hot spot, or none while it is hidden.
    void update_cursor() {
        cursor_serial_ = screen().cursor_serial;
        wm::ShownCursor c;
        const bool on = wm::shown_cursor(&c);
        if (on != cursor_on_) {
            window_system_call([on] { SDL_ShowCursor(on ? SDL_ENABLE : SDL_DISABLE); });
            cursor_on_ = on;
        }
        if (!on) return;
        if (c.handle == cursor_handle_ && *c.and_bits == cursor_and_ && *c.xor_bits == cursor_xor_) return;
        cursor_handle_ = c.handle;
        cursor_and_ = *c.and_bits;
        cursor_xor_ = *c.xor_bits;
        std::vector<uint32_t> pixels(static_cast<size_t>(c.width) * static_cast<size_t>(c.height));
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = cursor_pixel(cursor_and_[i] != 0, cursor_xor_[i] != 0);
        SDL_Surface* image = SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), c.width, c.height, 32, c.width * 4,
                                                                SDL_PIXELFORMAT_ARGB8888);
        SDL_Cursor* made = nullptr;
        if (image) window_system_call([&] { made = SDL_CreateColorCursor(image, c.hotspot.x, c.hotspot.y); });
        if (image) SDL_FreeSurface(image);
        if (!made) return;
        window_system_call([&] {
            SDL_SetCursor(made);
            if (cursor_) SDL_FreeCursor(cursor_);
        });
        cursor_ = made;
        called_window_system_ = true;
        platform_trace("cursor %dx%d hot spot %ld,%ld", c.width, c.height, static_cast<long>(c.hotspot.x),
                       static_cast<long>(c.hotspot.y));
    }

    // Sleeps until the window system's connection has more, a signalled end of the
    // session writes to its pipe, or the time is up, and then gathers the window system's
    // events. True when an event was handled. (A signalled end of the session is seen
    // when the sleep ends.) Events that calls to the window system read off the
    // connection since the last gathering would not wake the sleep, so they are gathered
    // first; nothing but drawing, the host window's title, frame, size and place, the
    // cursor and the clipboard calls the window system. A sleep that nothing on the
    // connection ended counts as a gathering: there was nothing to gather.
    bool sleep_on_connection(int timeout) {
        // After pixels sent alone, what came on the connection is all there is to gather,
        // and it is seldom anything but the notice that they were taken in.
        if (called_window_system_ || (sent_ && sender_->events_held())) pump();
        sent_ = false;
        if (take_queued()) return true;
        pollfd fds[2] = {{connection_, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
        if (::poll(fds, wake_pipe_[0] >= 0 ? 2 : 1, timeout) > 0) {
            if (fds[1].revents & POLLIN) drain_wake_pipe();
            // A wake-up by such a notice alone needs no gathering.
            if (fds[0].revents && ((fds[0].revents & ~POLLIN) || !sender_ || !sender_->only_notices())) pump();
        }
        pumped_at_ = now();
        return take_queued();
    }

    void drain_wake_pipe() {
        // A read that gets less than it asks for has emptied the pipe.
        char bytes[64];
        while (read(wake_pipe_[0], bytes, sizeof bytes) == static_cast<ssize_t>(sizeof bytes)) {
        }
    }

    // True once the window system's connection broke. The first time, the player says so
    // and the session ends in order, as when the desktop shuts down: the piece closes and
    // keeps its user records, and the program ends with exit code 2.
    bool lost() {
        if (!connection_broken()) return false;
        if (!told_lost_) {
            told_lost_ = true;
            std::fprintf(stderr, "quillora-player: %s\n", lost_display().c_str());
            input::end_session();
        }
        return true;
    }

    void pump() {
        window_system_call([] { SDL_PumpEvents(); });
        pumped_at_ = now();
        called_window_system_ = false;
        sent_ = false;
    }

    // Handles the events SDL holds already, without asking the window system.
    bool take_queued() {
        SDL_Event ev;
        bool any = false;
        while (SDL_PeepEvents(&ev, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
            handle(ev);
            any = true;
        }
        return any;
    }

    // The queue looks at the end-of-session flag itself; a wake-up is all it takes.
    static bool session_check() { return queue::end_session_pending(); }

    // A key of the desktop: Alt+Enter switches full screen; other keys go to the program
    // by the virtual key of their symbol or place. A key that types a character types
    // what the desktop's layout gives it (the text that follows its key event), once:
    // nothing for a dead key, which the desktop composes with the next key. Right Alt
    // with a key whose text is not the key's own is AltGr, which the program knows as
    // Ctrl+Alt. Where the program's own layout composes dead keys (us-intl), the program
    // translates the key, and the character it types is remembered, so the desktop's
    // text for it is not typed twice.
    void key(const SDL_KeyboardEvent& k, bool down) {
        const SDL_Scancode sc = k.keysym.scancode;
        const bool ctrl = (k.keysym.mod & KMOD_CTRL) != 0;
        if (down && (sc == SDL_SCANCODE_RETURN || sc == SDL_SCANCODE_KP_ENTER) && (k.keysym.mod & KMOD_ALT) && !ctrl) {
            if (!k.repeat) set_fullscreen(!fullscreen_on_);
            held_[sc] = -1;
            return;
        }
        int vk = 0;
        if (!down && sc != SDL_SCANCODE_UNKNOWN && held_[sc]) {
            vk = held_[sc];
            held_[sc] = 0;
            if (vk > 0) input::key(vk, false);
            return;
        }
        vk = ctrl ? 0 : vk_from_symbol(k.keysym.sym);
        const bool composes = input::layout_composes();
        if (!vk) {
            vk = vk_from_scancode(sc, ctrl);
            if (types_character(vk) && !ctrl && composes) vk = 0;  // a symbol the US layout has no key for
        }
        if (!vk) return;
        if (down && !composes && !ctrl && types_character(vk)) {
            if (sc != SDL_SCANCODE_UNKNOWN) held_[sc] = vk;
            const std::string typed = text_of_key();
            const bool altgr = (k.keysym.mod & (KMOD_RALT | KMOD_MODE)) && !typed.empty() &&
                               typed != us_character(vk, (k.keysym.mod & KMOD_SHIFT) != 0, (k.keysym.mod & KMOD_CAPS) != 0);
            if (altgr) input::key(VK_CONTROL, true);
            input::typed_key(vk, typed);
            if (altgr) input::key(VK_CONTROL, false);
            return;
        }
        if (down) {
            if (sc != SDL_SCANCODE_UNKNOWN) held_[sc] = vk;
            BYTE state[256] = {};
            if (k.keysym.mod & KMOD_SHIFT) state[VK_SHIFT] = 0x80;
            if (ctrl) state[VK_CONTROL] = 0x80;
            if (k.keysym.mod & KMOD_CAPS) state[VK_CAPITAL] = 1;
            WORD ch = 0;
            expected_ = ToAscii(static_cast<UINT>(vk), 0, state, &ch, 0) != 0 ? static_cast<int>(ch) : 0;
        }
        input::key(vk, down);
    }

    // The text that the desktop typed for the key event just taken, in Windows-1252: the
    // text event that follows it in SDL's queue, which is taken as well. Empty when none
    // follows (a dead key).
    static std::string text_of_key() {
        SDL_Event next{};
        if (SDL_PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) <= 0 || next.type != SDL_TEXTINPUT)
            return std::string();
        SDL_PeepEvents(&next, 1, SDL_GETEVENT, SDL_TEXTINPUT, SDL_TEXTINPUT);
        return ansi_from_utf8(next.text.text);
    }

    // What the key types on the program's US layout with the Shift and Caps Lock state.
    static std::string us_character(int vk, bool shift, bool caps) {
        const int ch = input::layout_character(vk, shift, caps);
        return ch ? std::string(1, static_cast<char>(ch)) : std::string();
    }

    // Text from the desktop (its layout, input methods, compose keys) as Windows-1252
    // characters, less the one the last key typed already.
    void text(const char* utf8) {
        const std::string ansi = ansi_from_utf8(utf8);
        if (ansi.size() == 1 && expected_ && static_cast<unsigned char>(ansi[0]) == expected_) {
            expected_ = 0;
            return;
        }
        expected_ = 0;
        for (unsigned char ch : ansi) input::character(ch);
    }

    void handle(const SDL_Event& ev) {
        switch (ev.type) {
        case SDL_QUIT: close_window(); break;
        case SDL_MOUSEMOTION: {
            const POINT p = to_screen(ev.motion.x, ev.motion.y);
            input::mouse_move(p.x, p.y);
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            int button = ev.button.button == SDL_BUTTON_LEFT ? 0 : ev.button.button == SDL_BUTTON_RIGHT ? 1 : 2;
            const POINT p = to_screen(ev.button.x, ev.button.y);
            input::mouse_move(p.x, p.y);
            input::mouse_button(button, ev.type == SDL_MOUSEBUTTONDOWN);
            break;
        }
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            if (ev.type == SDL_KEYDOWN) keyboard_is_ours();
            key(ev.key, ev.type == SDL_KEYDOWN);
            break;
        case SDL_TEXTINPUT:
            keyboard_is_ours();
            text(ev.text.text);
            break;
        case SDL_WINDOWEVENT:
            if (ev.window.event == SDL_WINDOWEVENT_EXPOSED || ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                exposed_ = true;
                present();
            } else if (ev.window.event == SDL_WINDOWEVENT_FOCUS_LOST || ev.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
                focus_lost_ = ev.window.event == SDL_WINDOWEVENT_FOCUS_LOST;
                platform_trace("focus %s", focus_lost_ ? "lost" : "gained");
                input::focus(!focus_lost_);
            }
            break;
        default: break;
        }
    }

    // A key pressed or text typed in the window proves that the window has the keyboard,
    // whatever the desktop's last notice said: a focus-lost notice may come late (a window
    // manager under load, a toolkit that holds focus changes back for a moment) while the
    // keys still come here. After such a notice the program gets the focus back as a
    // focus-gained notice would give it, before the key is routed, so that the key is not
    // lost for want of an active window.
    void keyboard_is_ours() {
        if (!focus_lost_) return;
        focus_lost_ = false;
        platform_trace("focus gained by a key");
        input::focus(true);
    }

    // The desktop closes the window: the main window's close, or while only another
    // top-level window shows (a message box before the piece is laid out), that window's.
    void close_window() {
        wm::HostView view;
        if (wm::host_view(&view) && !view.main) {
            if (HWND active = GetActiveWindow()) {
                PostMessageA(active, WM_CLOSE, 0, 0);
                return;
            }
        }
        input::close_main();
    }

    SDL_Window* window_ = nullptr;
    SDL_Cursor* cursor_ = nullptr;
    uint64_t start_ = 0;
    uint64_t shown_serial_ = 0;
    uint64_t shown_overlay_ = 0;
    uint64_t cursor_serial_ = static_cast<uint64_t>(-1);
    // The screen area shown, where its picture lies in the window's surface, and the
    // surface's size and pixel format.
    RECT area_{};
    SDL_Rect dest_{};
    int surface_w_ = 0, surface_h_ = 0;
    Uint32 surface_format_ = 0;
    std::string title_ = "Quillora";
    bool decorated_ = true;
    bool visible_ = false;
    bool placed_ = false;         // the main window was placed
    bool fullscreen_ = false;     // asked for on the command line
    bool fullscreen_on_ = false;  // the window is full screen now
    bool stage_full_ = false;     // the main window's stage covers the screen
    // The window shown, whether it is centred across and down, and the frame the window
    // manager drew (left, right, top, bottom) once it told it.
    HWND shown_window_ = nullptr;
    bool centred_[2] = {false, false};
    int frame_[4] = {0, 0, 0, 0};
    bool frame_known_ = false;
    // The desktop's last focus notice said that the program lost the focus.
    bool focus_lost_ = false;
    // The frame shown, as 0x00RRGGBB rows of the area (kept only while the picture is
    // scaled or the surface's pixels are of another layout), and its size; the area's part
    // on the screen then, with the screen's depth and palette. The changed columns of the
    // rows of a part converted last.
    std::vector<uint32_t> shown_;
    int shown_w_ = 0, shown_h_ = 0;
    std::vector<std::pair<int, int>> changed_columns_;
    RECT shown_clip_{};
    int shown_depth_ = 0;
    COLORREF shown_palette_[256] = {};
    // The window must be drawn whole at the next present.
    bool exposed_ = true;
    // The cursor given to the desktop, and whether one shows.
    HCURSOR cursor_handle_ = nullptr;
    std::vector<uint8_t> cursor_and_, cursor_xor_;
    bool cursor_on_ = true;
    // The virtual key each key held down was given (-1: taken by the backend).
    std::array<int, SDL_NUM_SCANCODES> held_{};
    int expected_ = 0;  // the character the last key typed through the program's layout
    uint32_t pumped_at_ = 0;  // when SDL last gathered the window system's events
    uint32_t presented_at_ = 0;  // when the screen was last shown
    // Something called the window system since SDL last gathered its events; or, sent_,
    // only copies of pixels went to it, which ask it nothing, with at most a wait for it
    // to take the last ones in.
    bool called_window_system_ = true;
    bool sent_ = false;
    int connection_ = -1;  // the window system's descriptor, -1 when there is none
    std::unique_ptr<SurfaceSender> sender_;
    // SDL's view of the sender's segment, and whether the picture shown was drawn there.
    SDL_Surface* segment_ = nullptr;
    bool in_segment_ = false;
    // The picture shown was sent from the screen's own pixels, and the area it showed.
    bool from_screen_ = false;
    RECT shown_area_{};
    Uint32 wake_event_ = 0;
    int wake_pipe_[2] = {-1, -1};
    std::thread waker_;
};

} // namespace

std::unique_ptr<backend::Backend> make_backend(const WindowOptions& options, std::string* error) {
    if (!sdl_library.open(error)) {
        *error = "cannot open a window: " + *error;
        return nullptr;
    }
    auto b = std::make_unique<SdlBackend>();
    if (!b->start(options, error)) return nullptr;
    return b;
}

} // namespace win::sdl
