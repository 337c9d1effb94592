// The printers of the platform (the file printer WIN.INI names and the CUPS destinations),
// their settings records and the properties dialog that edits them.
#include "platform/handles.h"
#include "platform/kernel/file.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/profile.h"
#include "platform/print/print_internal.h"
#include "platform/user/dialog.h"
#include "platform/user/template_writer.h"
#include "platform/user/user.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <langinfo.h>
#include <locale.h>
#include <cstring>
#include <memory>

namespace win::print {

namespace {

const CupsSeam* installed_cups = nullptr;

std::string trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return {};
    size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

struct DeviceEntry {
    std::string name, driver, port;
};

// WIN.INI's [windows] device split at its first two commas.
DeviceEntry device_entry() {
    char value[256] = {};
    GetProfileStringA("windows", "device", "", value, sizeof value);
    std::string v = value;
    DeviceEntry e;
    size_t c1 = v.find(',');
    e.name = trim(v.substr(0, c1));
    if (c1 == std::string::npos) return e;
    size_t c2 = v.find(',', c1 + 1);
    e.driver = trim(v.substr(c1 + 1, c2 == std::string::npos ? std::string::npos : c2 - c1 - 1));
    if (c2 != std::string::npos) e.port = trim(v.substr(c2 + 1));
    return e;
}

bool is_cups_destination(const std::string& name) {
    if (!installed_cups || name.empty()) return false;
    for (const std::string& d : installed_cups->destinations())
        if (ansi_equal_nocase(d, name)) return true;
    return false;
}

// The paper of the host locale that LC_PAPER falls under (LC_ALL, then LC_PAPER, then
// LANG), when that is Letter or A4; 0 when none is chosen (C and POSIX have no paper of
// their own to prefer), the one named is not installed, or its paper is another.
short host_locale_paper() {
    const char* name = nullptr;
    for (const char* variable : {"LC_ALL", "LC_PAPER", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value && *value) {
            name = value;
            break;
        }
    }
    if (!name) return 0;
    const std::string n = name;
    if (n == "C" || n == "POSIX" || n.rfind("C.", 0) == 0) return 0;
    locale_t locale = newlocale(LC_PAPER_MASK, name, nullptr);
    if (!locale) return 0;
    // The paper's measures are numbers, which the C library hands out in the place of the
    // text it answers for other items.
    const auto mm = [&](nl_item item) { return static_cast<int>(reinterpret_cast<uintptr_t>(nl_langinfo_l(item, locale))); };
    const int height = mm(_NL_PAPER_HEIGHT), width = mm(_NL_PAPER_WIDTH);
    freelocale(locale);
    return paper_of_size(width * 100, height * 100);
}

// The paper of the user's locale. Windows keeps it among the international settings
// (iPaperSize: 1 Letter, 9 A4); where WIN.INI says nothing, the host locale's; else Letter.
short locale_paper() {
    switch (GetProfileIntA("intl", "iPaperSize", 0)) {
    case DMPAPER_LETTER: return DMPAPER_LETTER;
    case DMPAPER_A4: return DMPAPER_A4;
    default: break;
    }
    const short host = host_locale_paper();
    return host ? host : DMPAPER_LETTER;
}

} // namespace

short paper_of_size(int width, int length) {
    auto near = [](int a, int b) { return std::abs(a - b) <= 100; };
    auto is = [&](int w, int l) { return (near(width, w) && near(length, l)) || (near(width, l) && near(length, w)); };
    if (is(21000, 29700)) return DMPAPER_A4;
    if (is(21590, 27940)) return DMPAPER_LETTER;
    return 0;
}

void set_cups_seam(const CupsSeam* seam) { installed_cups = seam; }
const CupsSeam* cups() { return installed_cups; }

std::string default_device() {
    if (!installed_cups) return {};
    std::string name = installed_cups->default_destination();
    if (name.empty()) return {};
    return name + "," + DRIVER_CUPS + "," + PORT_CUPS;
}

std::optional<Printer> printer_by_driver(const std::string& driver, const std::string& device,
                                         const std::string& port) {
    if (device.empty() || port.empty()) return std::nullopt;
    Printer p;
    p.name = device;
    p.driver = driver;
    p.port = port;
    if (ansi_equal_nocase(driver, DRIVER_FILE)) p.kind = Kind::file;
    else if (ansi_equal_nocase(driver, DRIVER_FILE_NO_BITMAP)) p.kind = Kind::file_no_bitmap;
    else if (ansi_equal_nocase(driver, DRIVER_CUPS) && is_cups_destination(device)) p.kind = Kind::cups;
    else return std::nullopt;
    return p;
}

std::optional<Printer> printer_by_name(const std::string& name) {
    DeviceEntry e = device_entry();
    if (!e.name.empty() && ansi_equal_nocase(e.name, name)) {
        if (std::optional<Printer> p = printer_by_driver(e.driver, e.name, e.port)) return p;
    }
    if (is_cups_destination(name)) return printer_by_driver(DRIVER_CUPS, name, PORT_CUPS);
    return std::nullopt;
}

Settings default_settings(const Printer& printer) {
    Settings s{};
    std::strncpy(s.public_part.dmDeviceName, printer.name.c_str(), CCHDEVICENAME - 1);
    s.public_part.dmSpecVersion = SETTINGS_SPEC_VERSION;
    s.public_part.dmDriverVersion = SETTINGS_DRIVER_VERSION;
    s.public_part.dmSize = sizeof(DEVMODEA);
    s.public_part.dmDriverExtra = sizeof(PrivateSettings);
    s.public_part.dmFields = DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES | DM_PRINTQUALITY | DM_COLOR | DM_YRESOLUTION;
    s.public_part.dmOrientation = DMORIENT_PORTRAIT;
    short paper = 0;
    if (printer.kind == Kind::cups && installed_cups) paper = installed_cups->default_paper(printer.name);
    s.public_part.dmPaperSize = paper ? paper : locale_paper();
    s.public_part.dmCopies = 1;
    s.public_part.dmPrintQuality = 300;
    s.public_part.dmYResolution = 300;
    s.public_part.dmColor = DMCOLOR_COLOR;
    s.own = PrivateSettings{SETTINGS_SIGNATURE, 1};
    return s;
}

Settings settings_from(const Printer& printer, const void* record) {
    Settings s = default_settings(printer);
    if (!record) return s;
    DEVMODEA in;
    std::memcpy(&in, record, sizeof in);
    if (in.dmSize != sizeof(DEVMODEA)) return s;
    DEVMODEA& out = s.public_part;
    if (in.dmOrientation == DMORIENT_PORTRAIT || in.dmOrientation == DMORIENT_LANDSCAPE)
        out.dmOrientation = in.dmOrientation;
    if (in.dmPaperSize == DMPAPER_LETTER || in.dmPaperSize == DMPAPER_A4) out.dmPaperSize = in.dmPaperSize;
    if (in.dmPrintQuality == 150 || in.dmPrintQuality == 300 || in.dmPrintQuality == 600) {
        out.dmPrintQuality = in.dmPrintQuality;
        out.dmYResolution = in.dmPrintQuality;
    }
    if (in.dmCopies >= 1 && in.dmCopies <= 99) out.dmCopies = in.dmCopies;
    if (in.dmColor == DMCOLOR_MONOCHROME || in.dmColor == DMCOLOR_COLOR) out.dmColor = in.dmColor;
    return s;
}

PageGeometry page_geometry(const DEVMODEA& settings) {
    PageGeometry g;
    g.dpi = settings.dmPrintQuality;
    // Letter is 8.5 x 11 inches, A4 210 x 297 millimetres.
    double w = 8.5, h = 11.0;
    if (settings.dmPaperSize == DMPAPER_A4) {
        w = 210.0 / 25.4;
        h = 297.0 / 25.4;
    }
    if (settings.dmOrientation == DMORIENT_LANDSCAPE) std::swap(w, h);
    g.physical_width = static_cast<int>(w * g.dpi + 0.5);
    g.physical_height = static_cast<int>(h * g.dpi + 0.5);
    g.offset = g.dpi / 4;
    g.width = g.physical_width - 2 * g.offset;
    g.height = g.physical_height - 2 * g.offset;
    return g;
}

} // namespace win::print

namespace win {

using namespace print;

namespace {

struct OpenPrinter {
    Printer printer;
};

HandleTable<OpenPrinter>& open_printers() {
    static HandleTable<OpenPrinter> t(HandleKind::printer);
    return t;
}

// --- the properties dialog ------------------------------------------------------------------
constexpr int ID_LETTER = 101, ID_A4 = 102, ID_PORTRAIT = 111, ID_LANDSCAPE = 112, ID_DPI150 = 121,
              ID_DPI300 = 122, ID_DPI600 = 123;

INT_PTR properties_proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG: {
        auto* s = reinterpret_cast<DEVMODEA*>(lParam);
        SetWindowLongPtrA(dialog, DWL_USER, lParam);
        int paper = s->dmPaperSize == DMPAPER_A4 ? ID_A4 : ID_LETTER;
        CheckRadioButton(dialog, ID_LETTER, ID_A4, paper);
        CheckRadioButton(dialog, ID_PORTRAIT, ID_LANDSCAPE,
                         s->dmOrientation == DMORIENT_LANDSCAPE ? ID_LANDSCAPE : ID_PORTRAIT);
        CheckRadioButton(dialog, ID_DPI150, ID_DPI600,
                         s->dmPrintQuality == 150 ? ID_DPI150 : s->dmPrintQuality == 600 ? ID_DPI600 : ID_DPI300);
        SetFocus(GetDlgItem(dialog, paper));
        return FALSE;
    }
    case WM_COMMAND: {
        int id = LOWORD(wParam);
        if (id == IDOK) {
            auto* s = reinterpret_cast<DEVMODEA*>(GetWindowLongPtrA(dialog, DWL_USER));
            s->dmPaperSize = IsDlgButtonChecked(dialog, ID_A4) ? DMPAPER_A4 : DMPAPER_LETTER;
            s->dmOrientation = IsDlgButtonChecked(dialog, ID_LANDSCAPE) ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
            short dpi = IsDlgButtonChecked(dialog, ID_DPI150) ? 150 : IsDlgButtonChecked(dialog, ID_DPI600) ? 600 : 300;
            s->dmPrintQuality = dpi;
            s->dmYResolution = dpi;
            EndDialog(dialog, IDOK);
        } else if (id == IDCANCEL) {
            EndDialog(dialog, IDCANCEL);
        }
        return TRUE;
    }
    default: return FALSE;
    }
}

// Shows the dialog on `settings`; IDOK with the choices written into them, or IDCANCEL.
LONG run_properties(HWND owner, const std::string& name, DEVMODEA* settings) {
    TemplateWriter w;
    const DWORD radio = WS_VISIBLE | BS_AUTORADIOBUTTON;
    const DWORD first = radio | WS_GROUP | WS_TABSTOP;
    const DWORD group = WS_VISIBLE | BS_GROUPBOX | WS_GROUP;
    w.u32(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER);
    w.u32(0);
    w.u16(13);
    for (int v : {0, 0, 196, 96}) w.u16(static_cast<uint32_t>(v));
    w.str("");
    w.str(name + " Properties");
    w.u16(0);
    w.str("");
    w.item(group, 7, 5, 56, 50, -1, "BUTTON", "Paper");
    w.item(first, 13, 18, 46, 10, ID_LETTER, "BUTTON", "&Letter");
    w.item(radio, 13, 32, 46, 10, ID_A4, "BUTTON", "A&4");
    w.item(group, 70, 5, 60, 50, -1, "BUTTON", "Orientation");
    w.item(first, 76, 18, 50, 10, ID_PORTRAIT, "BUTTON", "&Portrait");
    w.item(radio, 76, 32, 50, 10, ID_LANDSCAPE, "BUTTON", "La&ndscape");
    w.item(group, 137, 5, 52, 64, -1, "BUTTON", "Resolution");
    w.item(first, 143, 18, 42, 10, ID_DPI150, "BUTTON", "&150 dpi");
    w.item(radio, 143, 32, 42, 10, ID_DPI300, "BUTTON", "&300 dpi");
    w.item(radio, 143, 46, 42, 10, ID_DPI600, "BUTTON", "&600 dpi");
    w.item(WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON, 85, 76, 50, 14, IDOK, "BUTTON", "OK");
    w.item(WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 139, 76, 50, 14, IDCANCEL, "BUTTON", "Cancel");
    w.item(WS_VISIBLE | SS_LEFT, 7, 60, 120, 8, -1, "STATIC", "Margins: 1/4 inch");
    DEVMODEA edited = *settings;
    INT_PTR r = DialogBoxIndirectParamA(nullptr, w.bytes.data(), static_cast<DWORD>(w.bytes.size()), owner,
                                        properties_proc, reinterpret_cast<LPARAM>(&edited));
    if (r == IDOK) *settings = edited;
    return r == IDOK ? IDOK : r == IDCANCEL ? IDCANCEL : -1;
}

// Copies a string into the tail of a buffer and answers where it went.
LPSTR place_string(BYTE* buffer, DWORD* tail, const std::string& s) {
    *tail -= static_cast<DWORD>(s.size() + 1);
    LPSTR at = reinterpret_cast<LPSTR>(buffer + *tail);
    std::memcpy(at, s.c_str(), s.size() + 1);
    return at;
}

} // namespace

BOOL OpenPrinterA(LPCSTR name, HANDLE* printer, const void* defaults) {
    if (!printer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *printer = nullptr;
    std::optional<Printer> p = name && !defaults ? printer_by_name(name) : std::nullopt;
    if (!p) {
        SetLastError(ERROR_INVALID_PRINTER_NAME);
        return FALSE;
    }
    auto o = std::make_unique<OpenPrinter>();
    o->printer = *p;
    *printer = open_printers().add(std::move(o));
    return TRUE;
}

BOOL ClosePrinter(HANDLE printer) {
    if (!open_printers().remove(printer)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

BOOL GetPrinterA(HANDLE printer, DWORD level, BYTE* buffer, DWORD size, DWORD* needed) {
    OpenPrinter* o = open_printers().get(printer);
    if (!o) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (level != 2) {
        SetLastError(ERROR_INVALID_LEVEL);
        return FALSE;
    }
    const Printer& p = o->printer;
    const std::string comment = p.kind == Kind::cups ? "CUPS destination" : "PDF file";
    const std::string processor = "PDF", datatype = "RAW";
    DWORD strings = 0;
    for (const std::string* s : {&p.name, &p.port, &p.driver, &comment, &processor, &datatype})
        strings += static_cast<DWORD>(s->size() + 1);
    const DWORD total = static_cast<DWORD>(sizeof(PRINTER_INFO_2A) + sizeof(Settings)) + strings;
    if (needed) *needed = total;
    if (!buffer || size < total) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memset(buffer, 0, total);
    auto* info = reinterpret_cast<PRINTER_INFO_2A*>(buffer);
    Settings s = default_settings(p);
    std::memcpy(buffer + sizeof(PRINTER_INFO_2A), &s, sizeof s);
    info->pDevMode = reinterpret_cast<DEVMODEA*>(buffer + sizeof(PRINTER_INFO_2A));
    DWORD tail = total;
    info->pPrinterName = place_string(buffer, &tail, p.name);
    info->pPortName = place_string(buffer, &tail, p.port);
    info->pDriverName = place_string(buffer, &tail, p.driver);
    info->pComment = place_string(buffer, &tail, comment);
    info->pPrintProcessor = place_string(buffer, &tail, processor);
    info->pDatatype = place_string(buffer, &tail, datatype);
    info->Priority = 1;
    info->DefaultPriority = 1;
    return TRUE;
}

LONG DocumentPropertiesA(HWND owner, HANDLE printer, LPCSTR, DEVMODEA* out, const DEVMODEA* in, DWORD mode) {
    OpenPrinter* o = open_printers().get(printer);
    if (!o) {
        SetLastError(ERROR_INVALID_HANDLE);
        return -1;
    }
    if (mode == 0) return static_cast<LONG>(sizeof(Settings));
    Settings s = settings_from(o->printer, (mode & DM_IN_BUFFER) ? in : nullptr);
    LONG result = IDOK;
    if (mode & DM_IN_PROMPT) result = run_properties(owner, o->printer.name, &s.public_part);
    if (result < 0) return result;
    if ((mode & DM_OUT_BUFFER) && out) std::memcpy(out, &s, sizeof s);
    return result;
}

} // namespace win
