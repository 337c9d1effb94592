// Messages to the user: message templates (custom resource type 256) expanded with their
// sub-strings and printf-style arguments and shown in the program's message dialog 229,
// and the texts of result codes.
#pragma once

#include "base/aprintf.h"
#include "platform/win.h"

#include <cstdint>
#include <string>

// Resource type of the message templates; the id is the message number.
constexpr int MSG_TEMPLATE_TYPE = 256;
// The message dialog and its controls.
constexpr int MSG_DIALOG_ID = 229;
constexpr int MSG_TEXT_ID = 100;
constexpr int MSG_ICON_ID = 101;
// Expansion and formatting budget: the text is cut at 299 characters.
constexpr int MSG_TEXT_SIZE = 300;
// Shown when a template cannot be loaded.
constexpr int MSG_MISSING_TEMPLATE = 207;

// Icon kinds of a template.
constexpr int MSG_ICON_INFORMATION = 0;
constexpr int MSG_ICON_EXCLAMATION = 1;
constexpr int MSG_ICON_STOP = 2;
constexpr int MSG_ICON_QUESTION = 3;

// A template as it lies in its resource: u16 icon kind, then NUL-terminated strings back
// to back: the three button labels, the text, then the sub-strings.
struct MsgTemplate {
    int icon_kind = 0;
    const char* labels[3] = {nullptr, nullptr, nullptr};
    const char* text = nullptr;
    const char* substrings = nullptr;  // the first sub-string (sub-string 1)
    const char* end = nullptr;         // one past the resource's last byte
};

// Reads a template out of its resource bytes. False when the bytes are too short or a
// string is not terminated inside them.
bool msg_parse_template(const uint8_t* bytes, uint32_t size, MsgTemplate* out);

// The n-th (1-based) of the NUL-separated strings that begin at `strings` and end before
// `end`; null when there are fewer than n.
const char* msg_nth_string(const char* strings, const char* end, int n);

// The arguments of a message: first the sub-string numbers that the "%m" markers take, in
// the order the expansion meets them, then the printf arguments of the expanded text.
struct MsgArgCursor {
    const AprintfArg* args;
    int count;
    int next;
};

// Expands `text` into `out` (at most budget - 1 characters and a terminating zero):
// "%m" takes the next argument n and stands for sub-string n, expanded the same way.
// A missing argument or sub-string expands to nothing. Answers the characters written.
int msg_expand_substrings(char* out, int budget, const char* text, MsgArgCursor* cursor, const char* substrings,
                          const char* end);

// Expands and formats a template's text with the arguments: what the dialog shows.
std::string msg_format_text(const MsgTemplate& t, const AprintfArg* args, int count);
// The same in the host's UTF-8, with host files by their host names: what goes to stderr.
std::string msg_format_host_text(const MsgTemplate& t, const AprintfArg* args, int count);

// Shows template `template_id` in the message dialog and answers the button pressed (1,
// 2 or 3). A template that cannot be loaded is reported with template 207; when that
// one is missing too, or the user chooses Quit there, the error is fatal.
int msg_show_v(int template_id, const AprintfArg* args, int count);
template <class... A> int msg_show(int template_id, const A&... args) {
    const AprintfArg list[] = {AprintfArg(args)..., AprintfArg(0)};
    return msg_show_v(template_id, list, static_cast<int>(sizeof...(A)));
}

// The position (0-2) at which button `index` (0-2) shows its label: the label's leading
// digit d gives d - 1, else the button's own place. The shown text leaves the digit out.
int msg_button_position(const char* label, int index);
const char* msg_button_text(const char* label);

// The button layout of the message dialog, worked out from measurements alone.
struct MsgButtonLayoutInput {
    int base_unit = 0;                 // horizontal dialog base unit in pixels
    int client_width = 0;              // W
    win::RECT rects[3] = {};           // the template rectangles of buttons 1-3
    const char* labels[3] = {};        // as in the template, position digits included
    int label_widths[3] = {};          // the shown labels' widths in the dialog font
};
struct MsgButtonLayout {
    win::RECT rects[3] = {};           // where each button goes
    bool visible[3] = {};
    int order[3] = {};                 // visible buttons (0-2) in position order
    int order_count = 0;
    int grow = 0;                      // the dialog moves left by this and widens by twice it
};
MsgButtonLayout msg_layout_buttons(const MsgButtonLayoutInput& in);

// --- texts of result codes ----------------------------------------------------------------
// The text of one of the program's own codes; "unknown error (n)" for others.
std::string oserr_error_text(int code);
// The text of a Windows code (from the string table, "%d" replaced by the code), or of
// a program code; a code neither table has gets the system's own description, and only
// one the system does not know either reads "unknown error (n)".
std::string oserr_os_error_text(int code);
