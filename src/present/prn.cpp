// Printing the screen on the default printer (see prn.h).
#include "present/prn.h"

#include "base/app.h"
#include "base/mem.h"
#include "base/text.h"
#include "platform/platform.h"
#include "present/dib.h"
#include "present/menu.h"
#include "present/msg.h"

#include <cstring>

using namespace win;

namespace {

// Prints a picture of the screen: prn_print_screen checks the default printer, then print_steps
// captures the screen as a packed bitmap, opens a job with prn_start_doc, computes the scale for
// that printer DC and draws the bitmap. The shared state carries the scale, progress dialog and
// cancel flag between these steps; the dialog sets the flag and abort_proc hands it on to GDI.
// prn_setup keeps the printer handle and its settings there across prints, until prn_release drops
// them.
constexpr int kStringBase = 3350;
constexpr int kDocNameSize = 80;
// The first try at the printer's information, enough for most printers' records.
constexpr DWORD kInfoFirstTry = 84;

struct PrinterState {
    HANDLE printer = nullptr;
    MemHandle settings = nullptr;
    PrnScale scale{1.0, 1.0};
    HWND dialog = nullptr;
    int cancel = 0;
    HDC dc = nullptr;
};
PrinterState state;

namespace {
// Forgets the handles without closing or freeing anything, so it cannot stand in for prn_release.
void reset_process_state() {
    state = {};
}
const win::ResetAtStart reset_at_start(reset_process_state);
} // namespace

struct DefaultPrinter {
    char device[PRN_NAME_SIZE] = {};
    char driver[PRN_NAME_SIZE] = {};
    char port[PRN_NAME_SIZE] = {};
    // A missing comma in the profile value leaves the later names empty, so one empty name means
    // there is no usable default printer.
    bool complete() const { return device[0] && driver[0] && port[0]; }
};

DefaultPrinter default_printer() {
    DefaultPrinter d;
    prn_get_default(d.device, d.driver, d.port);
    return d;
}

void report(int substring) { msg_show(PRN_MESSAGE, substring); }

// The printer's level-2 information in a block of its own: the first try in a small
// buffer, then a zero-filled block of the size asked for. The block and its locked
// record, or none.
MemHandle read_info(HANDLE printer, PRINTER_INFO_2A** out) {
    DWORD needed = 0;
    MemHandle block = mem_new_block(kInfoFirstTry, GMEM_MOVEABLE | GMEM_ZEROINIT);
    if (!block) return nullptr;
    auto* bytes = static_cast<BYTE*>(GlobalLock(block));
    if (!GetPrinterA(printer, 2, bytes, kInfoFirstTry, &needed)) {
        // Read before the unlock and the free, which may change the last error.
        const DWORD error = GetLastError();
        GlobalUnlock(block);
        mem_free(block);
        block = nullptr;
        if (error != ERROR_INSUFFICIENT_BUFFER || needed == 0) return nullptr;
        block = mem_new_block(needed, GMEM_MOVEABLE | GMEM_ZEROINIT);
        if (!block) return nullptr;
        bytes = static_cast<BYTE*>(GlobalLock(block));
        if (!GetPrinterA(printer, 2, bytes, needed, &needed)) {
            GlobalUnlock(block);
            mem_free(block);
            return nullptr;
        }
    }
    *out = reinterpret_cast<PRINTER_INFO_2A*>(bytes);
    return block;
}

void free_info(MemHandle block) {
    if (!block) return;
    GlobalUnlock(block);
    mem_free(block);
}

// A block of the printer's current settings, or none.
MemHandle current_settings(HANDLE printer, LPSTR name) {
    // Asks for the size first: a driver can add private data after the DEVMODE, so sizeof could be
    // too small.
    LONG size = DocumentPropertiesA(nullptr, printer, name, nullptr, nullptr, 0);
    if (size <= 0) return nullptr;
    MemHandle block = mem_new_block(static_cast<uint32_t>(size), GMEM_MOVEABLE | GMEM_ZEROINIT);
    if (!block) return nullptr;
    auto* mode = static_cast<DEVMODEA*>(GlobalLock(block));
    LONG r = DocumentPropertiesA(nullptr, printer, name, mode, nullptr, DM_OUT_BUFFER);
    GlobalUnlock(block);
    if (r < 0) {
        mem_free(block);
        return nullptr;
    }
    return block;
}

bool setup_steps() {
    DefaultPrinter d = default_printer();
    if (!d.complete()) return false;
    if (!state.printer && !OpenPrinterA(d.device, &state.printer, nullptr)) {
        state.printer = nullptr;
        return false;
    }
    PRINTER_INFO_2A* info = nullptr;
    MemHandle info_block = read_info(state.printer, &info);
    if (!info_block) return false;
    bool ok = true;
    // Settings kept from an earlier setup are used again, so the dialog opens with the user's last
    // choices.
    if (!state.settings) state.settings = current_settings(state.printer, info->pPrinterName);
    if (!state.settings) ok = false;
    if (ok) {
        auto* mode = static_cast<DEVMODEA*>(GlobalLock(state.settings));
        LONG r = DocumentPropertiesA(app_main_window(), state.printer, info->pPrinterName, mode, mode,
                                     DM_IN_PROMPT | DM_IN_BUFFER | DM_OUT_BUFFER);
        GlobalUnlock(state.settings);
        // Zero and -1 are failures. Cancel answers IDCANCEL (2) and so counts as success, which
        // keeps prn_setup from showing the no-printer message.
        ok = r != 0 && r != -1;
    }
    free_info(info_block);
    return ok;
}

INT_PTR printing_dialog_proc(HWND, UINT message, WPARAM, LPARAM) {
    switch (message) {
    case WM_INITDIALOG: return 1;
    // Any command from the dialog cancels, whichever control sent it. The flag alone does not stop
    // the job; abort_proc passes it to GDI.
    case WM_COMMAND: state.cancel = 1; return 1;
    default: return 0;
    }
}

// Keeps the program's messages flowing while the spooler works.
BOOL abort_proc(HDC, int) {
    MSG m;
    // PeekMessageA does not wait when the queue is empty, so printing goes on. Without this loop
    // the dialog would not react and could not set the cancel flag.
    while (!state.cancel && PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (state.dialog && IsDialogMessageA(state.dialog, &m)) continue;
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
    return state.cancel ? FALSE : TRUE;
}

// The rect to print: the whole screen, or the topmost window of the player one pixel
// larger on the right and bottom (kept within the screen).
RECT capture_rect(HDC screen, int whole_screen) {
    RECT all{0, 0, GetDeviceCaps(screen, HORZRES), GetDeviceCaps(screen, VERTRES)};
    if (whole_screen || menu_window_covers_screen(true, false)) return all;
    HWND main = app_main_window();
    HWND top = main ? GetWindow(main, GW_CHILD) : nullptr;
    RECT r{};
    if (!GetWindowRect(top ? top : main, &r)) return all;
    r.right += 1;
    r.bottom += 1;
    RECT clipped{};
    // A window wholly off the screen leaves no overlap, and the whole screen is taken instead.
    if (!IntersectRect(&clipped, &r, &all)) return all;
    return clipped;
}

MemHandle capture(const RECT& r, HDC screen) {
    const int w = r.right - r.left, h = r.bottom - r.top;
    HBITMAP bitmap = CreateCompatibleBitmap(screen, w, h);
    if (!bitmap) return nullptr;
    MemHandle packed = nullptr;
    if (HDC memory = CreateCompatibleDC(screen)) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        bool copied = BitBlt(memory, 0, 0, w, h, screen, r.left, r.top, SRCCOPY) != FALSE;
        // GDI wants a bitmap out of any DC before its bits are read, so this comes before
        // dib_from_bitmap.
        SelectObject(memory, old);
        DeleteDC(memory);
        if (copied) packed = dib_from_bitmap(bitmap, 0, 4, nullptr);
    }
    DeleteObject(bitmap);
    return packed;
}

// The screen (or its topmost window) as a 16-colour packed bitmap, or none.
MemHandle prn_capture_rect(int whole_screen) {
    HDC screen = GetDC(nullptr);
    if (!screen) return nullptr;
    MemHandle packed = capture(capture_rect(screen, whole_screen), screen);
    ReleaseDC(nullptr, screen);
    return packed;
}

// A printer DC with its document and page started, or none.
HDC prn_start_doc() {
    DefaultPrinter d = default_printer();
    if (!d.complete()) return nullptr;
    const void* settings = state.settings ? GlobalLock(state.settings) : nullptr;
    HDC dc = CreateDCA(d.driver, d.device, d.port, settings);
    if (state.settings) GlobalUnlock(state.settings);
    if (!dc) return nullptr;
    char name[kDocNameSize] = {};
    LoadStringA(app_instance(), 0, name, sizeof name);
    DOCINFOA doc{};
    doc.cbSize = sizeof doc;
    doc.lpszDocName = name;
    // The order matters: the abort routine has to be set before StartDocA, and the page opens
    // inside the document. Zero or less is a failure for each call.
    if (SetAbortProc(dc, abort_proc) <= 0 || StartDocA(dc, &doc) <= 0 || StartPage(dc) <= 0) {
        DeleteDC(dc);
        return nullptr;
    }
    return dc;
}

bool prn_print_dib(HDC dc, MemHandle packed) {
    const auto* bytes = static_cast<const uint8_t*>(GlobalLock(packed));
    BITMAPINFOHEADER h{};
    int read = bytes ? dib_read_header(bytes, GlobalSize(packed), &h) : 0;
    GlobalUnlock(packed);
    if (!read) return false;
    const int height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    SIZE size = prn_scaled_size(h.biWidth, height, state.scale);
    RECT source{0, 0, h.biWidth, height};
    RECT destination{0, 0, size.cx, size.cy};
    return dib_draw(dc, packed, &source, &destination, SRCCOPY) != 0;
}

// Ends the page and the document unless the print was cancelled; the DC goes either way.
void prn_end_doc(HDC dc) {
    if (!state.cancel && EndPage(dc) > 0) EndDoc(dc);
    DeleteDC(dc);
}

void print_steps(int whole_screen) {
    // Captured before the dialog is shown, which could otherwise be in the picture.
    MemHandle packed = prn_capture_rect(whole_screen);
    if (!packed) {
        report(PRN_NO_CAPTURE);
        return;
    }
    state.dc = prn_start_doc();
    if (!state.dc) {
        report(PRN_NO_PRINTER);
        mem_free(packed);
        return;
    }
    HWND main = app_main_window();
    if (state.dialog) {
        ShowWindow(state.dialog, SW_SHOWNORMAL);
        UpdateWindow(state.dialog);
        // abort_proc dispatches messages during the job, so an enabled main window could start
        // another print over the shared state. prn_print_screen enables it again.
        if (main) EnableWindow(main, FALSE);
        char text[256] = {};
        text_load_string(text, sizeof text, kStringBase, PRN_STRING_PRINTING - kStringBase);
        SetDlgItemTextA(state.dialog, PRN_ITEM_STATE, text);
        SetDlgItemTextA(state.dialog, PRN_ITEM_DETAIL, "");
    }
    // Has to come before prn_print_dib, which reads state.scale, and needs the open DC for its
    // resolution and page size.
    prn_compute_scale(state.dc);
    if (prn_print_dib(state.dc, packed)) {
        prn_end_doc(state.dc);
    } else {
        // A page without its image is no print: the job is dropped and the user told.
        AbortDoc(state.dc);
        DeleteDC(state.dc);
        report(PRN_NO_CAPTURE);
    }
    state.dc = nullptr;
    mem_free(packed);
}

} // namespace

// Splits the profile value at its first two commas and skips spaces after each: "Laser,
// winspool,LPT1:" gives Laser, winspool and LPT1:. Missing parts come out empty. Each output needs
// room for PRN_NAME_SIZE characters.
void prn_get_default(char* device, char* driver, char* port) {
    char value[PRN_NAME_SIZE] = {};
    GetProfileStringA("windows", "device", "", value, sizeof value);
    char* parts[3] = {value, nullptr, nullptr};
    char* p = value;
    for (int i = 1; i < 3; ++i) {
        char* comma = std::strchr(p, ',');
        if (!comma) break;
        *comma = 0;
        p = comma + 1;
        while (*p == ' ') ++p;
        parts[i] = p;
    }
    char* out[3] = {device, driver, port};
    for (int i = 0; i < 3; ++i) text_copy_bounded(out[i], parts[i] ? parts[i] : "", PRN_NAME_SIZE);
}

int prn_setup() {
    if (setup_steps()) return 1;
    report(PRN_NO_PRINTER);
    return 0;
}

void prn_print_screen(int whole_screen) {
    DefaultPrinter d = default_printer();
    HDC ic = d.complete() ? CreateICA(d.driver, d.device, d.port, nullptr) : nullptr;
    if (!ic) {
        report(PRN_NO_PRINTER);
        return;
    }
    const int caps = GetDeviceCaps(ic, RASTERCAPS);
    DeleteDC(ic);
    if (!(caps & RC_BITBLT)) {
        report(PRN_NO_BITMAPS);
        return;
    }
    state.dialog = CreateDialogParamA(app_instance(), MAKEINTRESOURCEA(PRN_DIALOG_ID), app_main_window(),
                                      printing_dialog_proc, 0);
    // A cancel left from the last print would make abort_proc stop this one at once.
    state.cancel = 0;
    print_steps(whole_screen);
    if (state.dialog) {
        // Enabled before the dialog goes, as Windows could otherwise pass activation to another
        // program's window.
        if (HWND main = app_main_window()) EnableWindow(main, TRUE);
        DestroyWindow(state.dialog);
        state.dialog = nullptr;
    }
}

void prn_release() {
    if (state.printer) ClosePrinter(state.printer);
    state.printer = nullptr;
    if (state.settings) mem_free(state.settings);
    state.settings = nullptr;
}

int prn_has_settings() { return state.settings ? 1 : 0; }

void prn_on_ini_change(const char* section) {
    if (!state.settings || (section && lstrcmpiA(section, "windows") != 0)) return;
    // Stays false when a step below fails, so the settings are dropped unless they are shown to
    // fit the current default printer.
    bool same = false;
    DefaultPrinter d = default_printer();
    HANDLE printer = nullptr;
    if (d.complete() && OpenPrinterA(d.device, &printer, nullptr)) {
        PRINTER_INFO_2A* info = nullptr;
        if (MemHandle info_block = read_info(printer, &info)) {
            if (MemHandle now = current_settings(printer, info->pPrinterName)) {
                const auto* a = static_cast<const DEVMODEA*>(GlobalLock(now));
                const auto* b = static_cast<const DEVMODEA*>(GlobalLock(state.settings));
                // Compares the identity of printer and driver, not the user's choices: a changed
                // orientation does not cost the kept settings.
                same = std::strncmp(a->dmDeviceName, b->dmDeviceName, CCHDEVICENAME) == 0 && a->dmSize == b->dmSize &&
                       a->dmDriverExtra == b->dmDriverExtra && a->dmDriverVersion == b->dmDriverVersion;
                GlobalUnlock(state.settings);
                GlobalUnlock(now);
                mem_free(now);
            }
            free_info(info_block);
        }
        ClosePrinter(printer);
    }
    if (!same) prn_release();
}

// At 600 dpi the scale starts at 600 / 96 = 6.25. A 1920 by 1080 screen on a 4800 by 6400 page
// gives fits of 4800 / 12000 = 0.4 and 6400 / 6750 = 0.95; the smaller one rules, so both scales
// become 6.25 * 0.4 * 0.99 = 2.475 and the printed width is 4752.
PrnScale prn_fit_scale(int dpi_x, int dpi_y, int page_width, int page_height, int screen_width, int screen_height) {
    PrnScale s{dpi_x * (1.0 / 96), dpi_y * (1.0 / 96)};
    const double fit_x = page_width / (screen_width * s.x);
    const double fit_y = page_height / (screen_height * s.y);
    const double fit = fit_x < fit_y ? fit_x : fit_y;
    // A picture that fits with more than 1 percent to spare keeps its natural size and is not
    // enlarged; one common factor keeps the proportions.
    if (fit <= 1.01) {
        s.x *= fit * 0.99;
        s.y *= fit * 0.99;
    }
    return s;
}

PrnScale prn_compute_scale(HDC dc) {
    // Measures against the whole screen even when one window was captured, so a window prints at
    // the same scale as a full screen.
    state.scale = prn_fit_scale(GetDeviceCaps(dc, LOGPIXELSX), GetDeviceCaps(dc, LOGPIXELSY),
                                GetDeviceCaps(dc, HORZRES), GetDeviceCaps(dc, VERTRES), GetSystemMetrics(SM_CXSCREEN),
                                GetSystemMetrics(SM_CYSCREEN));
    return state.scale;
}

SIZE prn_scaled_size(int width, int height, PrnScale scale) {
    return SIZE{static_cast<LONG>(width * scale.x), static_cast<LONG>(height * scale.y)};
}
