// Transitions: the last copy of a screen update, from the composed picture to the
// screen, made as an effect that reveals the new picture step by step over a duration:
// spiral tiles (6), strips (8-11), irises (12, 13), blinds (14, 15), doors (16, 17),
// random tiles (18, 19) and a dissolve (20). Numbers 0-2 and the other numbers below 255
// copy plainly; 255 + k is the k-th transition plug-in, reached through a hook that the
// plug-in host fills (a plain copy until then). Steps are paced against the clock, and
// Esc shows the rest at once.
#pragma once

#include "platform/win.h"
#include "store/nd.h"

#include <cstdint>
#include <vector>

constexpr int32_t FX_PLUGIN_BASE = 255;
constexpr int32_t FX_MAX_DURATION = 30000;
constexpr int32_t FX_MAX_SMOOTHNESS = 128;
// Expression slots of an icon's transition duration (seconds) and smoothness; an
// Interaction's erase transition (layer set 67) has the next two.
constexpr uint16_t FX_DURATION_SLOT = 1047;
constexpr uint16_t FX_SMOOTHNESS_SLOT = 1048;
constexpr uint16_t FX_ERASE_DURATION_SLOT = 1049;
constexpr uint16_t FX_ERASE_SMOOTHNESS_SLOT = 1050;
constexpr int32_t FX_LAYERS_ERASE = 67;

struct TransitionOptions {
    int32_t smoothness = 0;  // 0-128
    int32_t duration = 0;    // ms, 0-30000
    int32_t set = 0;
    int32_t elapsed = 0;     // ms, given to plug-ins while they run
    int32_t reserved = 0;
};

// Reads an icon's expression-valued setting as a real, the fallback when it has none.
// The engine installs it at program start; unset, every setting is its fallback.
using FxSettingReader = double (*)(NodeId icon, uint16_t slot, double fallback);
void fx_set_setting_reader(FxSettingReader reader);

// The transition plug-ins, which the plug-in host fills: the 1-based index of a plug-in
// by its name (0 when there is none), and running plug-in k (0: not run, a plain copy).
struct FxPluginHooks {
    int32_t (*find)(const char* name);
    int (*run)(win::HDC target, win::HDC source, const win::RECT* rect, int32_t k, NodeId icon, int32_t kind,
               const TransitionOptions* options);
};
// Installs the hooks (null: none); answers the table in use before.
const FxPluginHooks* fx_set_plugin_hooks(const FxPluginHooks* hooks);
// The index of the transition plug-in of that name; 0 without plug-ins.
int32_t fx_find_plugin(const char* name);

// The transition of a screen update that no icon asks for (the change of pieces when a
// jump returns to its caller): its smoothness and duration, taken as they are, and for
// a plug-in (255) its name, the name it is reported by when missing, and the options
// handed to it. There is one; the next run without an icon uses it up.
struct FxCurrent {
    int32_t smoothness = 0;
    int32_t duration = 0;
    char name[33] = {};
    char display_name[65] = {};
    std::vector<uint8_t> options;
};
void fx_set_current(const FxCurrent& current);
// The transition set for the next run without an icon; null when none is.
const FxCurrent* fx_current();
void fx_clear_current();

// Runs transition `number` from the source dc to the target dc over the changed rect, or
// over the window rect when the icon's options ask for the whole window. Without an icon
// the transition set by fx_set_current runs (255 finds its plug-in by the set name), and
// without one the copy is plain. Answers the effect's result (0: cut short or plain, the
// rect was copied at once).
int fx_run(win::HDC target, win::HDC source, const win::RECT* changed, const win::RECT* window, int32_t number,
           NodeId icon, int32_t kind);
// The icon's duration and smoothness, defaults filled in; answers the area flag (1: the
// whole window rect, 0: only the changed rect).
int fx_get_options(NodeId icon, int32_t kind, TransitionOptions* out);
// The default smoothness and duration of a built-in number; answers its capability bits
// (bit 0: the default area flag), 0 for numbers without defaults.
uint32_t fx_get_defaults(int32_t number, TransitionOptions* out);
// The next value of the shift register of 2s bits (s = 2 ... 7) that orders random
// tiles: from any value but 0 it passes through every other value but 0 before it comes
// back.
uint32_t fx_register_step(uint32_t v, int32_t s);
// Paces step `step` of `steps` over `duration` ms from `start`: drops the pending key
// messages (answering 0 when Esc was among them), feeds the sound output (dob_service_output)
// and waits for the step's time.
int fx_wait_frame(uint32_t start, int32_t duration, int32_t steps, int32_t step);
