// Message templates and the message dialog 229.
#include "present/msg.h"

#include "base/app.h"
#include "base/syserr.h"
#include "base/trace.h"
#include "base/util.h"
#include "platform/platform.h"
#include "present/dlg.h"
#include "present/wnd.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>
#include <vector>

using namespace win;

namespace {

// What the message dialog shows.
struct MsgBoxData {
    const MsgTemplate* tmpl;
    const char* text;
    bool shown;  // the dialog was made
};

// Each icon kind's system icon and beep; another kind shows none and beeps with 0.
struct IconKind {
    int icon;
    UINT beep;
};
constexpr IconKind icon_kinds[] = {
    {IDI_ASTERISK, MB_ICONASTERISK},
    {IDI_EXCLAMATION, MB_ICONEXCLAMATION},
    {IDI_HAND, MB_ICONHAND},
    {IDI_QUESTION, MB_ICONQUESTION},
};

const IconKind* icon_kind_of(int kind) {
    return kind >= 0 && kind < static_cast<int>(std::size(icon_kinds)) ? &icon_kinds[kind] : nullptr;
}

// A string that ends inside [p, end): its end, or null.
const char* string_end(const char* p, const char* end) {
    if (!p || p >= end) return nullptr;
    const void* zero = std::memchr(p, 0, static_cast<size_t>(end - p));
    return static_cast<const char*>(zero);
}

int next_number(MsgArgCursor* cursor) {
    if (!cursor || cursor->next >= cursor->count) return 0;
    const AprintfArg& a = cursor->args[cursor->next++];
    return a.kind == AprintfArg::Kind::integer ? static_cast<int>(a.number) : 0;
}

struct Expander {
    char* out;
    int budget;
    int used = 0;
    bool full() const { return used >= budget - 1; }
    void expand(const char* text, MsgArgCursor* cursor, const char* substrings, const char* end) {
        for (const char* p = text; *p && !full(); ++p) {
            if (p[0] == '%' && p[1] == 'm') {
                ++p;
                int n = next_number(cursor);
                // Each "%m" consumes an argument, so nesting ends with the arguments.
                if (const char* sub = n >= 1 ? msg_nth_string(substrings, end, n) : nullptr)
                    expand(sub, cursor, substrings, end);
                continue;
            }
            out[used++] = *p;
        }
    }
};

// The width of a button label as drawn: a mnemonic "&" takes no room, "&&" shows one.
int label_width(HDC dc, const char* label) {
    std::string shown;
    for (const char* p = label; *p; ++p) {
        if (*p == '&') {
            if (p[1] != '&') continue;
            ++p;
        }
        shown += *p;
    }
    if (shown.empty()) return 0;
    SIZE s{0, 0};
    GetTextExtentPoint32A(dc, shown.c_str(), static_cast<int>(shown.size()), &s);
    return s.cx;
}

void apply_button_layout(HWND dialog, const MsgTemplate& t) {
    MsgButtonLayoutInput in;
    RECT unit{0, 0, 4, 0};
    MapDialogRect(dialog, &unit);
    in.base_unit = unit.right;
    RECT client;
    GetClientRect(dialog, &client);
    in.client_width = client.right;
    HDC dc = GetDC(dialog);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageA(dialog, WM_GETFONT, 0, 0)));
    for (int i = 0; i < 3; ++i) {
        HWND b = GetDlgItem(dialog, i + 1);
        RECT r{};
        if (b) {
            GetWindowRect(b, &r);
            POINT tl{r.left, r.top}, br{r.right, r.bottom};
            ScreenToClient(dialog, &tl);
            ScreenToClient(dialog, &br);
            r = {tl.x, tl.y, br.x, br.y};
        }
        in.rects[i] = r;
        in.labels[i] = t.labels[i];
        in.label_widths[i] = label_width(dc, msg_button_text(t.labels[i]));
    }
    SelectObject(dc, old);
    ReleaseDC(dialog, dc);

    MsgButtonLayout out = msg_layout_buttons(in);
    if (out.grow > 0) {
        RECT w;
        GetWindowRect(dialog, &w);
        SetWindowPos(dialog, nullptr, w.left - out.grow, w.top, w.right - w.left + 2 * out.grow, w.bottom - w.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
    for (int i = 0; i < 3; ++i) {
        HWND b = GetDlgItem(dialog, i + 1);
        if (!b || !out.visible[i]) continue;
        const RECT& r = out.rects[i];
        SetWindowPos(b, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // The tab order runs from the bottom of the children to the top: brought to the top
    // in position order, the buttons are tabbed through in that order.
    for (int k = 0; k < out.order_count; ++k)
        SetWindowPos(GetDlgItem(dialog, out.order[k] + 1), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

INT_PTR message_dialog_proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    dlg_modal_common_proc(dialog, message, wParam, lParam);
    switch (message) {
    case WM_INITDIALOG: {
        auto* data = reinterpret_cast<MsgBoxData*>(lParam);
        data->shown = true;
        const MsgTemplate& t = *data->tmpl;
        if (const IconKind* k = icon_kind_of(t.icon_kind))
            SendDlgItemMessageA(dialog, MSG_ICON_ID, STM_SETICON,
                                reinterpret_cast<WPARAM>(LoadIconA(nullptr, MAKEINTRESOURCEA(k->icon))), 0);
        SetDlgItemTextA(dialog, MSG_TEXT_ID, data->text);
        for (int i = 0; i < 3; ++i) {
            HWND b = GetDlgItem(dialog, i + 1);
            if (!b) continue;
            const char* shown = msg_button_text(t.labels[i]);
            if (*shown) SetWindowTextA(b, shown);
            else ShowWindow(b, SW_HIDE);
        }
        apply_button_layout(dialog, t);
        DeleteMenu(GetSystemMenu(dialog, FALSE), SC_CLOSE, MF_BYCOMMAND);
        wnd_centre_on_screen(dialog);
        return TRUE;
    }
    case WM_COMMAND: {
        int id = LOWORD(wParam);
        if (id == 1 || id == 3) {
            EndDialog(dialog, id);
        } else if (id == 2) {
            // Esc arrives as button 2: it counts only while that button is shown.
            HWND b = GetDlgItem(dialog, 2);
            if (b && IsWindowVisible(b)) EndDialog(dialog, 2);
        }
        return TRUE;
    }
    default: return FALSE;
    }
}

// The template's resource, locked; false when it cannot be found or read.
bool load_template(int id, MsgTemplate* out) {
    HINSTANCE instance = app_instance();
    HRSRC res = FindResourceA(instance, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(MSG_TEMPLATE_TYPE));
    if (!res) return false;
    HGLOBAL data = LoadResource(instance, res);
    const auto* bytes = static_cast<const uint8_t*>(LockResource(data));
    return bytes && msg_parse_template(bytes, SizeofResource(instance, res), out);
}

} // namespace

bool msg_parse_template(const uint8_t* bytes, uint32_t size, MsgTemplate* out) {
    *out = MsgTemplate{};
    if (!bytes || size < 2) return false;
    out->icon_kind = bytes[0] | (bytes[1] << 8);
    const char* p = reinterpret_cast<const char*>(bytes) + 2;
    const char* end = reinterpret_cast<const char*>(bytes) + size;
    for (int i = 0; i < 4; ++i) {
        const char* e = string_end(p, end);
        if (!e) return false;
        if (i < 3) out->labels[i] = p;
        else out->text = p;
        p = e + 1;
    }
    out->substrings = p;
    out->end = end;
    return true;
}

const char* msg_nth_string(const char* strings, const char* end, int n) {
    if (n < 1) return nullptr;
    const char* p = strings;
    for (int i = 1;; ++i) {
        const char* e = string_end(p, end);
        if (!e) return nullptr;
        if (i == n) return p;
        p = e + 1;
    }
}

int msg_expand_substrings(char* out, int budget, const char* text, MsgArgCursor* cursor, const char* substrings,
                          const char* end) {
    if (!out || budget < 1) return 0;
    Expander x{out, budget};
    if (text) x.expand(text, cursor, substrings, end);
    out[x.used] = 0;
    return x.used;
}

std::string msg_format_text(const MsgTemplate& t, const AprintfArg* args, int count) {
    char expanded[MSG_TEXT_SIZE];
    MsgArgCursor cursor{args, count, 0};
    msg_expand_substrings(expanded, sizeof expanded, t.text, &cursor, t.substrings, t.end);
    char text[MSG_TEXT_SIZE];
    aprintf_v(text, sizeof text, expanded, args + cursor.next, count - cursor.next);
    return text;
}

std::string msg_format_host_text(const MsgTemplate& t, const AprintfArg* args, int count) {
    char expanded[MSG_TEXT_SIZE];
    MsgArgCursor cursor{args, count, 0};
    msg_expand_substrings(expanded, sizeof expanded, t.text, &cursor, t.substrings, t.end);
    // The texts in UTF-8 first, then the arguments that refer to them.
    std::vector<std::string> texts;
    for (int i = cursor.next; i < count; ++i)
        if (args[i].kind == AprintfArg::Kind::text)
            texts.push_back(args[i].host ? std::string(args[i].host) : utf8_from_ansi(args[i].text ? args[i].text : ""));
    std::vector<AprintfArg> host;
    size_t next_text = 0;
    for (int i = cursor.next; i < count; ++i)
        host.push_back(args[i].kind == AprintfArg::Kind::text ? AprintfArg(texts[next_text++]) : args[i]);
    // A character of Windows-1252 takes at most three bytes of UTF-8.
    std::string text(3 * MSG_TEXT_SIZE, '\0');
    const int n = aprintf_v(text.data(), static_cast<int>(text.size()), utf8_from_ansi(expanded).c_str(), host.data(),
                            static_cast<int>(host.size()));
    text.resize(static_cast<size_t>(n));
    return text;
}

int msg_show_v(int template_id, const AprintfArg* args, int count) {
    MsgTemplate t;
    if (load_template(template_id, &t)) {
        std::string text = msg_format_text(t, args, count);
        trace(TraceChannel::shell, "message %d: %s", template_id, text.c_str());
        // Without a display nobody reads the box: what it says goes to stderr too, in the
        // host's UTF-8, host files by their host names.
        if (platform_headless()) std::fprintf(stderr, "quillora-player: %s\n", msg_format_host_text(t, args, count).c_str());
        if (const IconKind* k = icon_kind_of(t.icon_kind)) util_beep(k->beep);
        else util_beep(0);
        MsgBoxData data{&t, text.c_str(), false};
        INT_PTR r = dlg_run_modal(MSG_DIALOG_ID, nullptr, message_dialog_proc, reinterpret_cast<LPARAM>(&data));
        if (r >= 1 && r <= 3) return static_cast<int>(r);
        // The dialog ran but ended without a button, as when the program quits meanwhile
        // and its owner goes: it counts as its first button.
        if (data.shown) return 1;
    }
    // The template (or the dialog) is missing: say so, and let the user go on or quit.
    if (template_id != MSG_MISSING_TEMPLATE && msg_show(MSG_MISSING_TEMPLATE, template_id) != 2) return 1;
    syserr_fatal("%s, %d", "message", 272);
}

int msg_button_position(const char* label, int index) {
    if (label && label[0] >= '1' && label[0] <= '3') return label[0] - '1';
    return index;
}

const char* msg_button_text(const char* label) {
    if (!label) return "";
    return label[0] >= '1' && label[0] <= '3' ? label + 1 : label;
}

MsgButtonLayout msg_layout_buttons(const MsgButtonLayoutInput& in) {
    MsgButtonLayout out;
    const int b = in.base_unit, g = 3 * b, h = 3 * b / 2, m = 9 * b, W = in.client_width;
    int position[3];
    int n = 0, count = 4, label_sum = 0;
    for (int i = 0; i < 3; ++i) {
        position[i] = msg_button_position(in.labels[i], i);
        out.visible[i] = *msg_button_text(in.labels[i]) != 0;
        if (out.visible[i]) {
            ++n;
            label_sum += in.label_widths[i];
        } else {
            --count;
        }
    }
    // The rectangles of the positions, from the template's rectangles of buttons 1-3.
    RECT place[3] = {in.rects[0], in.rects[1], in.rects[2]};
    auto width = [](const RECT& r) { return r.right - r.left; };
    auto move_to = [&](RECT& r, int left) {
        int w = width(r);
        r.left = left;
        r.right = left + w;
    };
    if (n == 1) {
        move_to(place[0], (W - width(place[0])) / 2);
    } else if (n == 2) {
        int e = W / 3, w0 = width(place[0]), w1 = width(place[1]);
        if ((2 * e - w1 / 2) - (e + w0 / 2) >= h) {
            move_to(place[0], e - w0 / 2);
            move_to(place[1], 2 * e - w1 / 2);
        } else {
            move_to(place[0], (W - h) / 2 - w0);
            move_to(place[1], (W + h) / 2);
        }
    }
    for (int p = 0; p < 3; ++p)
        for (int i = 0; i < 3; ++i)
            if (out.visible[i] && position[i] == p) out.order[out.order_count++] = i;
    bool fits = true;
    for (int i = 0; i < 3; ++i) {
        if (!out.visible[i]) continue;
        out.rects[i] = place[position[i]];
        if (in.label_widths[i] + g > width(out.rects[i])) fits = false;
    }
    if (fits) return out;

    // Too narrow: widen every button to its label and spread them over the dialog,
    // growing it on both sides when they do not fit.
    int spare = (W - count * h - 3 * g - label_sum) / 2;
    int x = h;
    if (spare < 0) out.grow = -spare;
    else x = spare + h;
    for (int k = 0; k < out.order_count; ++k) {
        int i = out.order[k];
        int w = std::max(m, in.label_widths[i] + g);
        RECT& r = out.rects[i];
        r = {x, in.rects[i].top, x + w, in.rects[i].bottom};
        x += w + h;
    }
    return out;
}

// --- texts of result codes ------------------------------------------------------------------

namespace {

// Windows codes and the offset of their text from string 7052.
struct OsErrorText {
    int code;
    int offset;
};
constexpr int kOsErrorStringBase = 7052;
constexpr OsErrorText os_error_texts[] = {
    {2, 0},   {3, 1},   {4, 2},   {5, 3},   {6, 4},   {30, 4},    {8, 5},     {14, 5},
    {1130, 5}, {19, 6}, {33, 6},  {108, 6}, {32, 7},  {80, 8},    {112, 9},   {160, 10},
    {193, 11}, {1117, 12}, {1118, 13},
};

struct ErrorText {
    int code;
    const char* text;
};
constexpr ErrorText program_error_texts[] = {
    {0, "no error"},
    {4, "too many open files"},
    {5000, "file is damaged or not a Quillora file"},
    {5001, "file format is too old"},
    {5002, "missing record"},
    {5003, "too many records"},
    {5004, "file has bad or wrong type"},
    {5005, "QKD file format too old (or new)"},
    {5007, "QKD file format too old (or new)"},
    {5008, "too many icons or variables"},
    {5009, "file format is newer than this program version"},
    {5011, "internal error (ERR_REC_TOO_BIG)"},
    {5012, "internal error (ERR_REC_NEVER_CHANGED)"},
    {5013, "QKD file version is too old to move cross-platform. Convert the file on Macintosh first"},
    {6000, "import data format is unknown or invalid"},
    {7003, "cannot use same file"},
    {7004, "resource error"},
};

std::string formatted(const char* format, int code) {
    char text[MSG_TEXT_SIZE];
    aprintf(text, sizeof text, format, code);
    return text;
}

const char* program_text(int code) {
    for (const ErrorText& e : program_error_texts)
        if (e.code == code) return e.text;
    return nullptr;
}

// The system's own description of a system error code, without its line end and full
// stop (the messages that show it add their own); empty when the system has none.
std::string system_text(int code) {
    char text[MSG_TEXT_SIZE] = "";
    if (code <= 0 || FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                    static_cast<DWORD>(code), 0, text, sizeof text, nullptr) == 0)
        return "";
    std::string s = text;
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '.')) s.pop_back();
    return s;
}

} // namespace

std::string oserr_error_text(int code) {
    if (const char* text = program_text(code)) return text;
    return formatted("unknown error (%d)", code);
}

std::string oserr_os_error_text(int code) {
    for (const OsErrorText& e : os_error_texts) {
        if (e.code != code) continue;
        char format[MSG_TEXT_SIZE];
        if (LoadStringA(app_instance(), static_cast<UINT>(kOsErrorStringBase + e.offset), format, sizeof format) > 0)
            return formatted(format, code);
        break;
    }
    if (const char* text = program_text(code)) return text;
    const std::string system = system_text(code);
    return system.empty() ? oserr_error_text(code) : system;
}
