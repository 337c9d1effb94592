// Display icons: a Display icon's picture, stored in the piece as display-list graphics,
// shown as the icon's engine object of kind 0 (ObjectClassTable index 1), placed at the
// icon's stored offset, layered, numbered with its entry serial and shown under the
// icon's transition. Also the picture group of an icon (kind 10, table index 6) into
// which calculations draw, and the clamp of layer values.
//
// The display record (118 bytes; class data after the display-object header, little
// endian): +0 the nested list of its text objects (a RecordList header, at the offset
// of a group's nested list); +24 u16 option word (variable part byte 3, bit 3); +26 u32
// graphics record id; +30 the display's own bounds where it was made (4 x i32), the
// coordinates of its graphics stream; +46 the graphics' bounds (4 x i32); +62 2 bytes
// reserved, 0.
#pragma once

#include "present/dob.h"
#include "store/nd.h"

#include <cstdint>

struct Value;

// Flags of exdisp_show.
constexpr int EXDISP_KEEP_SERIAL = 1;   // keep the icon's live serial
constexpr int EXDISP_REDRAW = 2;        // erase and show again when shown (only with a transition)
constexpr int EXDISP_APPLY_LAYER = 4;   // re-apply the layer when shown

// Item 5 of a Display icon: its offset (two i16).
constexpr uint16_t EXDISP_OFFSET_ITEM = 5;
// Expression slot of the layer.
constexpr uint16_t EXDISP_LAYER_SLOT = 1044;

constexpr uint32_t EXDISP_CLASS_DATA_SIZE = 64;
constexpr uint32_t EXDISP_RECORD_SIZE = DOB_CLASS_DATA_AT + EXDISP_CLASS_DATA_SIZE;
constexpr uint32_t EXDISP_OPTION_AT = DOB_CLASS_DATA_AT + 24;

// Registers the display and picture-group classes with the engine objects (start-up).
[[nodiscard]] int exdisp_init();

// Shows or updates the icon's display; answers the entry serial given to it (0 when
// nothing was shown, and for icons of a library).
int exdisp_show(NodeId icon, int flags);
// Creates the icon's display object of the kind from its graphics at its layer: the
// object's display-list id, 0 when nothing was made.
[[nodiscard]] int32_t exdisp_create(NodeId icon, int16_t kind);
// The class procedure of displays.
[[nodiscard]] int32_t exdisp_class(uint8_t* object, int16_t message, DisplayMessage* block);
// Shows the icon's display unless it is shown already.
void exdisp_update_icon(NodeId icon);
// LayerDisplay for the executing icon: its next show takes this layer instead of its own.
void exdisp_set_pending_layer(NodeId icon, int32_t layer);
// Layers lie in -32768..32767; a Movie icon's layer is at least 1.
[[nodiscard]] int32_t exdisp_clamp_layer(NodeId icon, int32_t value);
// The layer that the icon's expression slot gives, clamped (0 without one).
[[nodiscard]] int32_t exdisp_get_layer(NodeId icon, uint16_t slot);
// A trigger of the icon's display (trigger kind 3): message 21 with the property and the
// value to the icon's display object.
void exdisp_on_trigger(NodeId icon, int16_t property, Value* value);

// The icon's picture group, created at the layer when missing: its display-list id, 0
// when it cannot be made.
[[nodiscard]] int32_t exfpic_get_group(NodeId icon, int32_t layer);
[[nodiscard]] int32_t exfpic_class(uint8_t* object, int16_t message, DisplayMessage* block);
