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

struct ButtonGroupDescription;
// The `buttons` key of a description: the button group.
void describe_buttons(const nlohmann::json& v, const std::string& where, const std::string& folder,
                      ButtonGroupDescription* out);

} // namespace builder

namespace builder {

struct Icon;
// The `sound` key of a Sound icon: its header and data records (a WAV file relative to
// `folder`, or a tone), PCM or MACE encoded.
void describe_sound(const nlohmann::json& v, const std::string& where, const std::string& folder, Icon* icon);

} // namespace builder
