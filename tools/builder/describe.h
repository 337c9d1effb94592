// Reading the JSON of piece descriptions: the value readers that every part of a
// description shares. A fault is thrown as a DescriptionFault whose message begins with
// the place of the fault (such as "root.children[2].fixed"); parse_description catches it.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace builder {

struct DescriptionFault {
    std::string message;
};

[[noreturn]] void describe_fail(const std::string& where, const std::string& what);

// A JSON integer or a string in C notation ("0x1F"), within low ... high.
uint32_t describe_number(const nlohmann::json& v, const std::string& where, int64_t low, int64_t high);
// Bytes: a string of hexadecimal digits (blanks between bytes allowed) or an array of
// byte values.
std::vector<uint8_t> describe_bytes(const nlohmann::json& v, const std::string& where);
// A UTF-8 text, answered in Windows-1252.
std::string describe_text(const nlohmann::json& v, const std::string& where);
bool describe_bool(const nlohmann::json& v, const std::string& where);
// A colour: "#RRGGBB" or [red, green, blue]; answered as 0x00RRGGBB.
uint32_t describe_color(const nlohmann::json& v, const std::string& where);
// A file named by a description: relative names are taken in the description's folder.
std::string describe_path(const std::string& folder, const std::string& path);
// Refuses keys other than those given.
void describe_keys(const nlohmann::json& v, const std::string& where, std::initializer_list<const char*> keys);

} // namespace builder

namespace builder {

struct Graphics;
// The `graphics` key of an icon: its elements written into out->stream, its bitmaps read
// (PNG files relative to `folder`) and encoded.
void describe_graphics(const nlohmann::json& v, const std::string& where, const std::string& folder, Graphics* out);

} // namespace builder

namespace builder {

struct Icon;
struct IconExpression;
// A setting of an icon: an expression text or lines, a number where `numbers` allows it,
// or {"expression": ..., "depends": [...], "period": MS}.
IconExpression describe_setting(uint16_t slot, const nlohmann::json& v, const std::string& where, bool numbers);
// The options of Motion icons and the position options of Display icons (target, motion,
// path, line, area, the value settings, rate and the run options); false for an option
// that is not one of them.
bool describe_motion_option(Icon* icon, const std::string& name, const nlohmann::json& v, const std::string& where);
// The transition options of Display, Erase, Interaction and Framework icons (transition,
// transition_area, transition_duration, transition_smoothness); false for another option.
bool describe_transition_option(Icon* icon, const std::string& name, const nlohmann::json& v, const std::string& where);
// The options of Navigate icons (kind, target, call, page, search and the Find options);
// false for another option.
bool describe_navigate_option(Icon* icon, const std::string& name, const nlohmann::json& v, const std::string& where);
// The root icon's settings of the Find and Recent Pages windows (find_texts, the window
// rectangles, recent_pages_count, find_highlight, close_after_move, highlight_color);
// false for another option.
bool describe_find_window_option(Icon* icon, const std::string& name, const nlohmann::json& v, const std::string& where);

} // namespace builder

namespace builder {

struct ButtonGroupDescription;
// The `buttons` key of a description: the button group.
void describe_buttons(const nlohmann::json& v, const std::string& where, const std::string& folder,
                      ButtonGroupDescription* out);

} // namespace builder

namespace builder {

struct Icon;
struct IconExpression;
struct EraseEntry;
// A setting: an expression text, lines, a number (where numbers is set) or an object
// with its expression, dependencies and period.
IconExpression describe_setting(uint16_t slot, const nlohmann::json& v, const std::string& where, bool numbers);
// An icon named by its title, its node number or {"icon": ..., "kind": N}.
EraseEntry describe_icon_entry(const nlohmann::json& v, const std::string& where);
// The named options of Interactions' responses, by the icon's response kind: false for a
// name that is not one of them.
bool describe_response_option(Icon* icon, const std::string& name, const nlohmann::json& v, const std::string& where);
// The text-entry options of Interaction icons (their entry field) and of text-entry
// responses (kind 2); false for another option.
bool describe_entry_option(Icon* icon, const std::string& name, const nlohmann::json& v, const std::string& where);
// The `movie` key of a Movie icon: its frames written as a frame movie, the movie block
// added to its group and its records to its chunk list. Reads the icon's options, so it
// comes after them.
void describe_movie(const nlohmann::json& v, const std::string& where, const std::string& folder, Icon* icon);
// The `sound` key of a Sound icon: its header and data records (a WAV file relative to
// `folder`, or a tone), PCM or MACE encoded.
void describe_sound(const nlohmann::json& v, const std::string& where, const std::string& folder, Icon* icon);
// The `external_movie` key of a Movie icon: the movie block of a movie kept in a file
// (item 33) and the file's reference (item 54).
void describe_external_movie(const nlohmann::json& v, const std::string& where, Icon* icon);

} // namespace builder
