// Erasing by entry serial: every engine object carries the entry serial of the icon that
// made it, so the displays of an icon and of everything entered after it form a range of
// serials. When a child of a container finishes, the container notes at which level the
// child's displays must go (its erase option); entering a new path or response erases
// level 1, leaving the container level 2. Every erase of a range also closes it.
#pragma once

#include "store/nd.h"

#include <cstdint>

// The media that erasing stops: the icon of the sound playing and of the current video
// (0 none), and stopping them. The media modules install theirs; until then there is none.
struct ExeraseMedia {
    NodeId (*sound_icon)();
    void (*stop_sound)();
    NodeId (*video_icon)();
    void (*stop_video)();
};
// Installs the media hooks (null: none); answers the hooks in use before.
const ExeraseMedia* exerase_set_media(const ExeraseMedia* media);

// The erase option of an icon (0-3): 1 for a Framework page, 2 for any other child of a
// Framework, otherwise the icon's own option.
[[nodiscard]] int exerase_option(NodeId icon);
// A child of a container finished: its serial is cleared when it shows nothing, else the
// container notes the level of its erase option.
void exerase_child_finished(NodeId container, NodeId child);
// The icon has a live serial below the serial counter.
[[nodiscard]] bool exerase_has_displays(NodeId icon);
void exerase_note_level(NodeId container, int option);
// Erases what the container's finished children and erase list show at level n or below.
void exerase_level(NodeId container, int level);
// Records the icon's displays in the container's erase list.
void exerase_into(NodeId container, NodeId icon);
// Adds {serial, option} to the container's erase list and notes the option's level.
void exerase_add_entry(NodeId container, int serial, int option);
// The nearest Interaction, Decision or Framework enclosing the system-variable icon,
// following the call frames outward; 0 when none.
NodeId exerase_enclosing();
// A response matched again: its earlier displays recorded in the enclosing compound go.
void exerase_rematched(NodeId response);
// The child of the container that contains the icon (or is it); 0 when none.
NodeId exerase_child_toward(NodeId container, NodeId icon);
// Erase mode 1: every engine object not named by the list (4-byte entries {u16 icon
// number, u16 kind} of the Erase icon's world) is erased (erase nonzero) or hidden.
void exerase_all_but(NodeId erase_icon, const uint8_t* list, int count, int erase);
// Stops the sound and the video of an icon or of the icons below it.
void exerase_stop_media_of(NodeId icon);
