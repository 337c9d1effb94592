#include "platform/backend/sdl/sdl.h"
#include "platform/backend/sdl/connection.h"

#include "platform/screen.h"
#include "platform/user/input.h"
#include "platform/user/user.h"

#include <SDL2/SDL.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace win::sdl {

namespace {

int vk_from_scancode(SDL_Scancode sc) {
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

// A stream on an SDL audio device of its own; SDL converts the samples to what the
// device plays.
class SdlAudioStream : public backend::AudioStream {
  public:
    SdlAudioStream(SDL_AudioDeviceID device, int frame_bytes) : device_(device), frame_bytes_(frame_bytes) {}
    ~SdlAudioStream() override { SDL_CloseAudioDevice(device_); }

    bool queue(const uint8_t* data, size_t bytes) override {
        if (bytes % static_cast<size_t>(frame_bytes_) != 0 || bytes > UINT32_MAX) return false;
        if (SDL_QueueAudio(device_, data, static_cast<Uint32>(bytes)) != 0) return false;
        queued_ += bytes;
        return true;
    }

    uint64_t played() override {
        uint64_t waiting = std::min<uint64_t>(queued_, SDL_GetQueuedAudioSize(device_));
        return (queued_ - waiting) / static_cast<uint64_t>(frame_bytes_);
    }

    uint64_t clear() override {
        // The audio thread takes frames from the queue under the device's lock: the
        // count and the clearing see the same queue.
        SDL_LockAudioDevice(device_);
        const uint64_t waiting = std::min<uint64_t>(queued_, SDL_GetQueuedAudioSize(device_));
        SDL_ClearQueuedAudio(device_);
        SDL_UnlockAudioDevice(device_);
        const uint64_t frame = static_cast<uint64_t>(frame_bytes_);
        const uint64_t played_frames = (queued_ - waiting) / frame;
        const uint64_t dropped = queued_ / frame - played_frames;
        queued_ = played_frames * frame;
        return dropped;
    }

  private:
    SDL_AudioDeviceID device_;
    int frame_bytes_;
    uint64_t queued_ = 0;  // bytes
};

class SdlBackend : public backend::Backend {
  public:
    bool start(std::string* error) {
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER) != 0) {
            *error = std::string("cannot open a display: ") + SDL_GetError();
            return false;
        }
        // Without a display SDL may fall back to a driver that shows nothing, and the
        // player would run unseen: that is no display.
        const char* driver = SDL_GetCurrentVideoDriver();
        if (driver && (std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0)) {
            *error = std::string("cannot open a display: only SDL's \"") + driver + "\" video driver is available";
            return false;
        }
        const Screen& s = screen();
        window_ = SDL_CreateWindow("Quillora", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, s.width, s.height,
                                   SDL_WINDOW_RESIZABLE);
        if (window_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
        if (renderer_) {
            SDL_RenderSetLogicalSize(renderer_, s.width, s.height);
            texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, s.width,
                                         s.height);
        }
        if (!texture_) {
            *error = std::string("cannot open a window: ") + SDL_GetError();
            return false;
        }
        // The window manager draws the cursor into what is presented.
        SDL_ShowCursor(SDL_DISABLE);
        start_ = SDL_GetTicks64();
        pumped_at_ = now() - kPumpInterval;
        connection_ = window_system_fd(window_);
        // A signalled end of the session reaches the waiting loop as an event: the signal
        // handler writes a byte, and a thread of its own turns it into the event.
        wake_event_ = SDL_RegisterEvents(1);
        if (wake_event_ != static_cast<Uint32>(-1) && pipe2(wake_pipe_, O_CLOEXEC) == 0) {
            queue::set_session_wake_fd(wake_pipe_[1]);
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
        if (waker_.joinable()) {
            queue::set_session_wake_fd(-1);
            const char stop = 0;
            ssize_t written = write(wake_pipe_[1], &stop, 1);
            (void)written;
            waker_.join();
            close(wake_pipe_[0]);
            close(wake_pipe_[1]);
        }
        if (texture_) SDL_DestroyTexture(texture_);
        if (renderer_) SDL_DestroyRenderer(renderer_);
        if (window_) SDL_DestroyWindow(window_);
        SDL_Quit();
    }

    uint32_t now() override { return static_cast<uint32_t>(SDL_GetTicks64() - start_); }

    // Sleeps in SDL until an event comes or the deadline is reached; a signalled end
    // of the session comes as an event of its own. A short sleep (the waits of a
    // playing sound, every 20 ms) is spent on the window system's connection instead:
    // SDL's own wait gathers the window system's events several times over.
    bool wait(std::optional<uint32_t> deadline) override {
        present();
        for (;;) {
            if (session_check()) return true;
            int timeout = -1;
            if (deadline) {
                int32_t left = static_cast<int32_t>(*deadline - now());
                if (left <= 0) return true;
                timeout = left;
            }
            if (connection_ >= 0 && timeout >= 0 && timeout <= kShortWait) {
                if (sleep_on_connection(timeout)) return true;
                continue;
            }
            SDL_Event ev;
            const bool got = SDL_WaitEventTimeout(&ev, timeout);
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
    // ends every 20 ms, each gathering costs several calls to the window system, and the
    // program polls several times after every wait.)
    void poll() override {
        if (static_cast<uint32_t>(now() - pumped_at_) >= kPumpInterval) pump();
        take_queued();
    }

    // Shows what changed: the rows from the first to the last that differ from what
    // was shown go to the texture, the rest stays.
    void present() override {
        const Screen& s = screen();
        if (s.serial == shown_serial_ && s.overlay_serial == shown_overlay_ && !exposed_) return;
        shown_serial_ = s.serial;
        shown_overlay_ = s.overlay_serial;
        const size_t width = static_cast<size_t>(s.width);
        frame_.resize(width * static_cast<size_t>(s.height));
        screen_presented_xrgb(frame_.data(), width);
        int top = 0, bottom = s.height;
        if (!exposed_ && shown_.size() == frame_.size()) {
            auto same = [&](int y) {
                return std::memcmp(&frame_[static_cast<size_t>(y) * width], &shown_[static_cast<size_t>(y) * width],
                                   width * 4) == 0;
            };
            while (top < bottom && same(top)) ++top;
            while (bottom > top && same(bottom - 1)) --bottom;
            if (top == bottom) return;
        }
        exposed_ = false;
        called_window_system_ = true;
        SDL_Rect band{0, top, s.width, bottom - top};
        if (SDL_UpdateTexture(texture_, &band, &frame_[static_cast<size_t>(top) * width], s.width * 4) != 0) return;
        shown_.swap(frame_);
        SDL_RenderClear(renderer_);
        SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
        SDL_RenderPresent(renderer_);
    }

    std::optional<std::string> desktop_clipboard() override {
        called_window_system_ = true;
        if (!SDL_HasClipboardText()) return std::string();
        char* text = SDL_GetClipboardText();
        if (!text) return std::string();
        std::string out = text;
        SDL_free(text);
        return out;
    }

    void set_desktop_clipboard(const std::string& utf8) override {
        called_window_system_ = true;
        SDL_SetClipboardText(utf8.c_str());
    }

    // The audio subsystem starts with the first stream, so a run without sound needs no
    // audio device. What the sound libraries print while they look for a device goes to
    // nowhere: when none opens, the player says so in one line of its own, once a run.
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
        if (!SDL_WasInit(SDL_INIT_AUDIO) && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return nullptr;
        SDL_AudioSpec want{};
        want.freq = format.rate;
        want.format = format.bits == 8 ? AUDIO_U8 : AUDIO_S16LSB;
        want.channels = static_cast<Uint8>(format.channels);
        // Two thousand frames a period (46 ms at 44.1 kHz) keep the device's thread from
        // waking more often than the player feeds the stream, which stays well ahead.
        want.samples = 2048;
        SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
        if (device == 0) return nullptr;
        SDL_PauseAudioDevice(device, 0);
        return std::make_unique<SdlAudioStream>(device, format.frame_bytes());
    }

    bool said_no_sound_device_ = false;
    static constexpr int kShortWait = 20;       // ms
    static constexpr uint32_t kPumpInterval = 5;  // ms

    // Sleeps until the window system's connection has more or the time is up, and then
    // gathers its events. True when an event was handled. (A signalled end of the
    // session is seen when the sleep ends.) Events that calls to the window system read
    // off the connection since the last gathering would not wake the sleep, so they are
    // gathered first; nothing but drawing and the clipboard calls the window system. A
    // sleep that nothing on the connection ended counts as a gathering: there was nothing
    // to gather.
    bool sleep_on_connection(int timeout) {
        if (called_window_system_) pump();
        if (take_queued()) return true;
        pollfd connection{connection_, POLLIN, 0};
        if (::poll(&connection, 1, timeout) > 0) pump();
        pumped_at_ = now();
        return take_queued();
    }

    void pump() {
        SDL_PumpEvents();
        pumped_at_ = now();
        called_window_system_ = false;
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

    void handle(const SDL_Event& ev) {
        switch (ev.type) {
        case SDL_QUIT: input::close_main(); break;
        case SDL_MOUSEMOTION: input::mouse_move(ev.motion.x, ev.motion.y); break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            int button = ev.button.button == SDL_BUTTON_LEFT ? 0 : ev.button.button == SDL_BUTTON_RIGHT ? 1 : 2;
            input::mouse_move(ev.button.x, ev.button.y);
            input::mouse_button(button, ev.type == SDL_MOUSEBUTTONDOWN);
            break;
        }
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            if (int vk = vk_from_scancode(ev.key.keysym.scancode)) input::key(vk, ev.type == SDL_KEYDOWN);
            break;
        case SDL_WINDOWEVENT:
            if (ev.window.event == SDL_WINDOWEVENT_EXPOSED || ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                exposed_ = true;
                present();
            } else if (ev.window.event == SDL_WINDOWEVENT_FOCUS_LOST || ev.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
                input::focus(ev.window.event == SDL_WINDOWEVENT_FOCUS_GAINED);
            }
            break;
        default: break;
        }
    }

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    uint64_t start_ = 0;
    uint64_t shown_serial_ = 0;
    uint64_t shown_overlay_ = 0;
    // The last frame shown and the one being made, as 0x00RRGGBB rows.
    std::vector<uint32_t> shown_, frame_;
    // The window must be drawn whole at the next present.
    bool exposed_ = true;
    uint32_t pumped_at_ = 0;  // when SDL last gathered the window system's events
    // Something called the window system since SDL last gathered its events.
    bool called_window_system_ = true;
    int connection_ = -1;  // the window system's descriptor, -1 when there is none
    Uint32 wake_event_ = 0;
    int wake_pipe_[2] = {-1, -1};
    std::thread waker_;
};

} // namespace

std::unique_ptr<backend::Backend> make_backend(std::string* error) {
    auto b = std::make_unique<SdlBackend>();
    if (!b->start(error)) return nullptr;
    return b;
}

} // namespace win::sdl
