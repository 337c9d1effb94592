// Piece descriptions: what the builder is told to make, read from the JSON text format of
// docs/piece-description.md. A description holds the icon tree with each icon's raw
// parts, property groups, libraries and linked icons, and raw records for whatever the
// format does not describe yet.
#pragma once

#include "builder/functions.h"
#include "builder/pig.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace builder {

// One item of an icon's tagged property group.
struct GroupItem {
    uint16_t tag = 0;
    std::vector<uint8_t> data;
};

// A link from an icon to an icon of a library.
struct IconLink {
    std::string library;   // the name of a library of the description
    uint16_t node = 0;     // the icon's node number in the library
    int type = -1;         // the expected icon type; -1: the linking icon's own type
    std::string name;      // the name the link looks for
};

// A selector and the value to store through it.
struct SelectorValue {
    uint32_t selector = 0;
    uint32_t value = 0;
};

// A bitmap of a display kept in a record of its own (element 96): the record's bytes and
// where its element lies in the stream, so that the record number can be filled in.
struct GraphicsBitmapRecord {
    uint16_t number = 0;          // 0: the builder numbers it
    size_t element_offset = 0;    // of the element 96 in PigWriter::body
    std::vector<uint8_t> data;
};

struct IconExpression;

// A Display or Interaction icon's display-list graphics, written into a record that the
// icon names at variable offset 4.
struct Graphics {
    uint16_t record = 0;          // 0: the builder numbers it
    PigWriter stream;             // the elements; the header is written with the record
    std::vector<GraphicsBitmapRecord> bitmaps;
    std::vector<IconExpression> expressions;  // of the values embedded in its texts
};

// An event that a setting depends on besides what its code reads: the event kind (0-31)
// and its id (0: any).
struct Dependency {
    int16_t kind = 0;
    int32_t id = 0;
};

// Source text of one of an icon's expressions: compiled when the piece is written, with
// the player's own compiler, into the item of its expression slot. A setting also gets
// its dependency list (item slot + 2000): the variables it reads, the functions it
// calls, the events given here and its period.
struct IconExpression {
    uint16_t slot = 0;       // 1001 the attached calculation, 1002 and up settings
    std::string source;      // in Windows-1252
    std::string where;       // the place in the description, for compile errors
    std::vector<Dependency> depends;
    int32_t period = 0;      // ms between re-evaluations, 0 none
};

// A user variable of the piece and its initial value.
struct Variable {
    std::string name;
    int type = 1;            // 0 text, 1 integer, 2 real
    std::string text;
    int32_t integer = 0;
    double real = 0;
};

// An entry of an Erase icon's list of icons to erase (item 11).
struct EraseEntry {
    std::string title;       // the icon by its title, or
    uint16_t number = 0;     // by its node number
    uint16_t kind = 0;       // the engine object kind to erase (7: a pull-down menu)
    std::string where;       // the place in the description
    uint16_t item = 11;      // the group item the list is stored in (30, 39: objects of responses)
};

// The target of a Motion icon (item 12): the moved icon by its title or node number, the
// kind of its engine object and the offset of an offset motion.
struct MotionTarget {
    bool set = false;
    std::string title;
    uint16_t number = 0;
    uint16_t kind = 0;
    int16_t dx = 0;
    int16_t dy = 0;
    std::string where;
};

// The page a Navigate icon goes to (variable bytes 0-1), by its title or node number.
struct PageTarget {
    bool set = false;
    std::string title;
    uint16_t number = 0;
    std::string where;
};

struct Icon {
    uint16_t number = 0;      // 0: the builder numbers it
    int type = 0;             // 1-13
    int layout = 0;           // layout kind (a response icon's response kind), 0-15
    int word_flags = 0;       // bits 20 and 21 of the node word, as 0-3
    std::string title;
    std::vector<uint8_t> fixed;     // padded with zeros to the layout kind's size
    std::vector<uint8_t> variable;
    std::vector<SelectorValue> options;  // stored through selectors after the raw parts
    std::vector<GroupItem> group;
    std::string library_name;  // the name this icon is known by as a library icon
    bool library_flag = false; // bit 0 of its per-node library-link entry
    bool has_link = false;
    IconLink link;
    bool has_graphics = false;
    Graphics graphics;
    // The attached calculation (statement mode) and settings (expression mode). An
    // attached calculation also sets bit 20 of the node word (word_flags 1).
    std::vector<IconExpression> expressions;
    std::vector<std::string> keywords;   // in Windows-1252, kept beside the icon records
    std::vector<EraseEntry> erase_list;  // Erase icons: item 11
    // Records the icon's chunk list (item 35) names, in its order: a Movie icon's movie
    // data and the bits of its frames.
    std::vector<std::vector<uint8_t>> chunk_records;
    MotionTarget motion_target;          // Motion icons: item 12
    PageTarget page_target;              // Navigate icons: variable bytes 0-1
    std::vector<std::unique_ptr<Icon>> children;  // list 2
    std::vector<std::unique_ptr<Icon>> list3;     // Framework icons only
    std::vector<std::unique_ptr<Icon>> list4;
};

struct Library {
    std::string name;
    std::string file;          // the library file's path, stored as its file reference
    bool internal = false;
    int16_t flags = 0;         // further flags of its library record (bits 0x001C and such)
    int32_t values[3] = {0, 0, 0};
};

struct RawRecord {
    uint16_t number = 0;
    std::vector<uint8_t> data;
};

// A font of the style table's font block: a face at a size and the description that the
// authoring system stored for it.
struct StyleFont {
    std::string name;               // the name on this system
    std::string authored;           // the name it was authored with
    int32_t size = 0;               // points
    std::vector<uint8_t> stored;    // the 60-byte description; empty: measured here
};

// A text style of the table, with the attributes it sets in its mask.
struct StyleEntry {
    int16_t number = 0;
    uint32_t mask = 0;
    int32_t color = 0;              // a colour reference: red in the low byte
    int32_t number_format = 0;
    int16_t flags = 1;              // in use
    int16_t kind = 0;
    uint8_t hot_action = 0;
    int16_t face = 0;
    uint16_t justification = 0;
    int16_t indent = 0, left_margin = 0, right_margin = 0, hot_cursor = 0;
    uint16_t link = 0;              // a node number, or
    std::string link_title;         // the title of the icon linked to
    std::string font;               // with mask 0x100
    int32_t size = 0;               // with mask 0x200
    std::vector<int16_t> tabs;      // with mask 0x800000; negative = decimal tab
    std::string where;              // the place in the description
};

// The style table (record type 19, header word 25).
struct StyleTable {
    bool written = true;            // false: the header names no table
    int16_t flags = 0;
    int16_t default_style = 2;
    std::vector<StyleEntry> styles; // in ascending number
    std::vector<StyleFont> fonts;   // descriptions given for fixtures, by name and size
};

// The table every piece and library gets unless its description gives one: styles 1 and
// 2 in Arial 12 point, the default 2.
StyleTable default_style_table();

// One state of a button definition, as stored: flags (0x02 own graphic, 0x01 graphic
// "same as", 0x20 own label, 0x10 label "same as", 0x08 own sound, 0x04 sound "same
// as"), graphic index, label alignment, label rect, graphic position and label style.
struct ButtonStateDescription {
    uint8_t flags = 0;
    uint8_t graphic = 0;
    uint8_t align = 0;
    int16_t label[4] = {0, 0, 0, 0};
    int16_t position[2] = {0, 0};
    int16_t style = 0;
};

// A button of the piece's button group (block `number`, at least 39). Its graphic is a
// native kind (1-5), a strip bitmap's id, or the record of `graphics`: a display list
// whose frames stand one below the other, frame k at k x (height + 1).
struct ButtonDescription {
    uint16_t number = 0;
    uint8_t flags = 0;
    uint8_t authoring = 0;
    int16_t width = 0, height = 0;
    uint16_t graphic = 0;
    bool has_graphics = false;
    Graphics graphics;
    std::vector<std::pair<int, std::vector<uint8_t>>> sounds;  // state, raw sound block
    ButtonStateDescription states[8];
};

// The button group (world header word 31): the version block (block 1, written when not
// empty) and the buttons.
struct ButtonGroupDescription {
    bool present = false;
    std::vector<uint8_t> version;
    std::vector<ButtonDescription> buttons;
};

struct PieceDescription {
    bool library = false;         // a library ("WPLI") rather than a piece ("WPCR")
    int32_t version_code = 22;
    bool title_hashes = true;     // write the title-hash record
    bool direct = false;          // a directly indexed directory, as packaged pieces have
    std::unique_ptr<Icon> root;   // node 1
    std::vector<std::unique_ptr<Icon>> library_icons;  // under node 2, for libraries
    std::vector<std::unique_ptr<Icon>> link_icons;     // under node 3: the Navigate icons of text styles' links
    std::vector<Library> libraries;
    std::vector<Variable> variables;  // user variables 1, 2, 3 ... in order
    std::vector<UserFunction> functions;  // user-code functions 1, 2, 3 ... in order
    std::vector<RawRecord> records;
    std::map<int, uint16_t> header_words;  // raw words of the world header
    StyleTable styles = default_style_table();
    ButtonGroupDescription buttons;
    bool has_default_button = false;       // root item 59: {i16 number, i16 world 0}
    uint16_t default_button = 0;
};

// Reads a description from JSON text. On failure answers false with a message naming
// the place of the fault. Files the description names by a relative path (pictures) are
// looked for in `folder` (the description's own folder; empty: the working folder).
bool parse_description(const std::string& text, PieceDescription* out, std::string* error,
                       const std::string& folder = "");

// Icon types by name ("display" ... "navigate"); 0 for an unknown name.
int icon_type_by_name(const std::string& name);

} // namespace builder
