// Copying a text's selection to the clipboard and pasting from it: plain text (CF_TEXT,
// lines ending in CR LF) beside the styled form, the selection packed in clipboard form
// under the registered format of styled text.
#include "present/ted.h"

#include "base/app.h"
#include "present/ted_internal.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

win::UINT styled_format() { return win::RegisterClipboardFormatA(TED_CLIPBOARD_FORMAT); }

// The characters of [start, end) with an LF after every CR that has none; none without
// memory.
MemHandle plain_text(const EditRecord* r, int16_t start, int16_t end) {
    int32_t crs = 0;
    for (int16_t i = start; i < end; ++i)
        if (r->chars[i] == '\r') ++crs;
    MemHandle block = mem_new_block(static_cast<uint32_t>(end - start + crs + 1), win::GMEM_MOVEABLE | win::GMEM_ZEROINIT);
    if (!block) return nullptr;
    auto* out = static_cast<char*>(win::GlobalLock(block));
    int32_t n = 0;
    for (int16_t i = start; i < end; ++i) {
        out[n++] = r->chars[i];
        if (r->chars[i] == '\r' && !(i + 1 < end && r->chars[i + 1] == '\n')) out[n++] = '\n';
    }
    win::GlobalUnlock(block);
    return block;
}

// The clipboard's text with CR LF made CR, cut to what the record can still take.
void paste_plain(TedHandle text, const EditRecord* r, MemHandle block) {
    const auto* in = static_cast<const char*>(win::GlobalLock(block));
    if (!in) return;
    const size_t size = mem_size(block);
    size_t length = strnlen(in, size);
    if (length > static_cast<size_t>(TED_MAX_LENGTH) + 1) length = TED_MAX_LENGTH;
    std::string chars;
    chars.reserve(length);
    for (size_t i = 0; i < length; ++i)
        if (!(in[i] == '\n' && i > 0 && in[i - 1] == '\r')) chars.push_back(in[i]);
    win::GlobalUnlock(block);
    int32_t count = static_cast<int32_t>(chars.size());
    if (r->length + count > TED_MAX_LENGTH + 1) count = TED_MAX_LENGTH - r->length;
    if (count > 0) ted_insert(text, chars.data(), static_cast<int16_t>(count));
}

class WaitCursor {
public:
    WaitCursor() : old_(win::SetCursor(win::LoadCursorA(nullptr, win::MAKEINTRESOURCEA(win::IDC_WAIT)))) {}
    ~WaitCursor() { win::SetCursor(old_); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    win::HCURSOR old_;
};

} // namespace

void ted_copy(TedHandle text) {
    TedLock r(text);
    if (!r || r->sel_start >= r->sel_end) return;
    if (!win::OpenClipboard(app_main_window())) return;
    MemHandle plain = plain_text(r.get(), r->sel_start, r->sel_end);
    int32_t size = 0;
    MemHandle styled = ted_pack(text, r->sel_start, r->sel_end, 1, &size);
    // What could be made replaces everything the clipboard held.
    win::EmptyClipboard();
    if (plain) win::SetClipboardData(win::CF_TEXT, plain);
    if (styled) win::SetClipboardData(styled_format(), styled);
    win::CloseClipboard();
}

int ted_paste(TedHandle text) {
    TedLock r(text);
    if (!r || !win::OpenClipboard(app_main_window())) return 0;
    MemHandle styled = win::IsClipboardFormatAvailable(styled_format())
                           ? static_cast<MemHandle>(win::GetClipboardData(styled_format()))
                           : nullptr;
    MemHandle plain = win::IsClipboardFormatAvailable(win::CF_TEXT)
                          ? static_cast<MemHandle>(win::GetClipboardData(win::CF_TEXT))
                          : nullptr;
    // An empty clipboard keeps the selection.
    if (!styled && !plain) {
        win::CloseClipboard();
        return 0;
    }
    WaitCursor wait;
    TedDc use(r.get(), nullptr);
    ted_delete_selection(text);
    if (!styled || !ted_unpack(styled, &text, r->style_table)) {
        if (plain) paste_plain(text, r.get(), plain);
    }
    win::CloseClipboard();
    return 1;
}
