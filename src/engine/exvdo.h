// Video icons (execution module 14): playing an icon's segment on the video player, the
// engine task that waits for its end, the triggers of its display-off and stop
// conditions, the overlay placed over the icon's object, the video functions and
// variables, and the module's answers to the engine's messages. The devices themselves
// are media/vdo.
#pragma once

#include "engine/ex.h"
#include "store/nd.h"

#include <cstdint>

struct Value;

// The stored expressions of a Video icon.
constexpr uint16_t EXVDO_OFF_SLOT = 1031;
constexpr uint16_t EXVDO_STOP_SLOT = 1032;
constexpr uint16_t EXVDO_START_SLOT = 1033;
constexpr uint16_t EXVDO_END_SLOT = 1034;
// The engine task polls the player this often while an icon waits.
constexpr int32_t EXVDO_POLL_MS = 300;

// Plays the icon's segment: clears and places the overlay, sets the key colour, speed,
// audio, option and display, seeks to the start unless resuming, plays to the end and,
// unless resuming, registers the triggers of the conditions.
void exvdo_play_icon(NodeId icon, int resume);
// Engine task kind 1: 1 while the icon still waits for the end of play.
[[nodiscard]] int exvdo_check_playing(int32_t icon, int32_t value);
// Trigger kind 7: the display-off (1031) and stop (1032) conditions of the current video.
void exvdo_on_trigger(NodeId icon, int16_t property, Value* value);
// Closes the Controller, stops and blanks the video when the devices are usable, removes
// the triggers and forgets the current video.
void exvdo_forget_icon();
// The engine object moved: an overlay placed over it follows.
void exvdo_track_overlay_object(NodeId icon, int16_t kind);
// The icon is concurrent (the engine goes on while it plays), asks for the Controller,
// stops on an erase, a click or a key.
[[nodiscard]] bool exvdo_concurrent(NodeId icon);
[[nodiscard]] bool exvdo_wants_controller(NodeId icon);
[[nodiscard]] bool exvdo_stops_when_erased(NodeId icon);
[[nodiscard]] bool exvdo_stops_on_condition(NodeId icon);
// Stops the current video and closes the Controller (an erase or an input that stops it).
void exvdo_stop();
// The Video icon of the video playing, 0 none.
NodeId exvdo_current_icon();

// The media variables and functions for a Video icon: its player's frame, whether it
// plays, its length (at most the end frame; 0xFFFF without a current video).
[[nodiscard]] int32_t exvdo_media_position(NodeId icon);
[[nodiscard]] int32_t exvdo_media_playing(NodeId icon);
[[nodiscard]] int32_t exvdo_media_length(NodeId icon);
void exvdo_media_play(NodeId icon);
void exvdo_media_pause(NodeId icon, int pause);
void exvdo_media_seek(NodeId icon, int32_t frame);

int exvdo_module_proc(ModuleMessage* message);
