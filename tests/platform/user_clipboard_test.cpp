// The clipboard: opening rules, formats by name, and blocks owned once handed over.
#include "platform/win.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace win;

namespace {

// Allocates strlen + 1 bytes so that the terminator travels with the text; clipboard_data_text
// relies on that zero to find the end. The caller owns the block until SetClipboardData accepts
// it.
HGLOBAL text_block(const char* s) {
    HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, std::strlen(s) + 1);
    std::memcpy(GlobalLock(g), s, std::strlen(s) + 1);
    GlobalUnlock(g);
    return g;
}

std::string clipboard_data_text(UINT format) {
    HGLOBAL g = static_cast<HGLOBAL>(GetClipboardData(format));
    if (!g) return "<none>";
    std::string s(static_cast<const char*>(GlobalLock(g)));
    GlobalUnlock(g);
    return s;
}

TEST(Clipboard, HoldsTextAndPrivateFormatsWhileOpenedInTurn) {
    UINT private_format = RegisterClipboardFormatA("Quillora Hotspot");
    EXPECT_GE(private_format, 0xC000u);
    EXPECT_EQ(RegisterClipboardFormatA("quillora hotspot"), private_format);  // names ignore case
    EXPECT_NE(RegisterClipboardFormatA("Another"), private_format);
    EXPECT_EQ(RegisterClipboardFormatA(""), 0u);

    HGLOBAL loose = text_block("x");
    EXPECT_EQ(SetClipboardData(CF_TEXT, loose), nullptr);  // not open
    // A refused block stays with the caller, so it is freed here; the blocks accepted below are
    // not.
    GlobalFree(loose);

    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_FALSE(OpenClipboard(nullptr));  // one opener at a time
    EXPECT_TRUE(EmptyClipboard());
    EXPECT_NE(SetClipboardData(CF_TEXT, text_block("first")), nullptr);
    EXPECT_NE(SetClipboardData(CF_TEXT, text_block("second")), nullptr);  // replaces and frees the first
    EXPECT_NE(SetClipboardData(private_format, text_block("hotspot 7")), nullptr);
    EXPECT_TRUE(CloseClipboard());

    EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
    EXPECT_TRUE(IsClipboardFormatAvailable(private_format));
    EXPECT_EQ(GetClipboardData(CF_TEXT), nullptr);  // reading needs it open too
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_EQ(clipboard_data_text(CF_TEXT), "second");
    EXPECT_EQ(clipboard_data_text(private_format), "hotspot 7");
    // Emptying drops the registered format as well as CF_TEXT, which the check after closing
    // shows.
    EXPECT_TRUE(EmptyClipboard());
    EXPECT_EQ(clipboard_data_text(CF_TEXT), "<none>");
    EXPECT_TRUE(CloseClipboard());
    EXPECT_FALSE(IsClipboardFormatAvailable(private_format));
}

} // namespace
