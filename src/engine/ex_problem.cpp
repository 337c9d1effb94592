// The one place where the engine's problem messages reach the screen: a message
// template (resource type 256) expanded with its sub-strings and arguments, in a
// message box whose buttons answer 1 and 2 as the template's buttons do.
#include "base/bytes.h"
#include "base/trace.h"
#include "engine/ex.h"
#include "shell/shell.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int TEXT_BUDGET = 300;

// The NUL-terminated strings that follow the icon kind, read within the resource's size.
std::vector<std::string> template_strings(const uint8_t* data, win::DWORD size) {
    std::vector<std::string> out;
    std::string current;
    for (win::DWORD i = 2; i < size; ++i) {
        if (data[i] == 0) {
            out.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    return out;
}

// Replaces each "%m" by the sub-string that the next argument selects, itself expanded.
void expand(std::string* out, const std::string& text, const std::vector<std::string>& strings, va_list* args,
            int depth) {
    for (size_t i = 0; i < text.size() && out->size() < TEXT_BUDGET - 1; ++i) {
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == 'm') {
            int n = va_arg(*args, int);
            ++i;
            size_t index = static_cast<size_t>(3 + n);
            if (n >= 1 && index < strings.size() && depth < 8) expand(out, strings[index], strings, args, depth + 1);
            continue;
        }
        *out += text[i];
    }
}

} // namespace

int ex_show_template_v(int template_id, va_list args) {
    win::HRSRC res = win::FindResourceA(nullptr, win::MAKEINTRESOURCEA(template_id), win::MAKEINTRESOURCEA(256));
    win::HGLOBAL handle = res ? win::LoadResource(nullptr, res) : nullptr;
    const auto* data = handle ? static_cast<const uint8_t*>(win::LockResource(handle)) : nullptr;
    win::DWORD size = res ? win::SizeofResource(nullptr, res) : 0;
    if (!data || size < 2) {
        trace(TraceChannel::engine, "message template %d is missing", template_id);
        return 1;
    }
    std::vector<std::string> strings = template_strings(data, size);
    if (strings.size() < 4) return 1;
    va_list copy;
    va_copy(copy, args);
    std::string format;
    expand(&format, strings[3], strings, &copy, 0);
    char text[TEXT_BUDGET];
    std::vsnprintf(text, sizeof text, format.c_str(), copy);
    va_end(copy);
    static const win::UINT icons[] = {win::MB_ICONASTERISK, win::MB_ICONEXCLAMATION, win::MB_ICONHAND,
                                      win::MB_ICONQUESTION};
    uint16_t kind = get_le16(data);
    win::UINT type = kind < 4 ? icons[kind] : 0;
    bool two_buttons = !strings[1].empty();
    type |= two_buttons ? win::MB_YESNO : win::MB_OK;
    trace(TraceChannel::engine, "message %d: %s", template_id, text);
    int answer = win::MessageBoxA(shell_main_window(), text, "Quillora", type);
    return two_buttons && answer == win::IDNO ? 2 : 1;
}

const char* ex_error_text(int code) {
    static char text[100];
    std::snprintf(text, sizeof text, "error %d", code);
    return text;
}
