// Internals of printing shared by its source files: the printers known, their settings
// records and page geometry.
#pragma once

#include "platform/print/print.h"

#include <cstdint>
#include <optional>
#include <string>

namespace win::print {

// The drivers of the printers: a file printer, the same without bitmap transfer (for
// tests of printers that cannot take images) and a CUPS destination.
constexpr const char* DRIVER_FILE = "PDF";
constexpr const char* DRIVER_FILE_NO_BITMAP = "PDF-NOBITMAP";
constexpr const char* DRIVER_CUPS = "CUPS";
constexpr const char* PORT_CUPS = "CUPS:";

enum class Kind { file, file_no_bitmap, cups };

struct Printer {
    std::string name;
    Kind kind = Kind::file;
    std::string driver;
    std::string port;  // the Windows path of a file printer; "CUPS:" for CUPS
};

// The printer of a device name: the one WIN.INI's [windows] device names (any driver of
// ours), else a CUPS destination of that name.
std::optional<Printer> printer_by_name(const std::string& name);
// The printer that a driver, device and port name, as CreateDCA is given them.
std::optional<Printer> printer_by_driver(const std::string& driver, const std::string& device,
                                         const std::string& port);

// The printer's own bytes after the public settings: a signature and a version.
struct PrivateSettings {
    uint32_t signature;
    uint32_t version;
};
constexpr uint32_t SETTINGS_SIGNATURE = 0x52504C51;  // "QLPR"
constexpr WORD SETTINGS_SPEC_VERSION = 0x0320;
constexpr WORD SETTINGS_DRIVER_VERSION = 0x0100;

struct Settings {
    DEVMODEA public_part;
    PrivateSettings own;
};
static_assert(sizeof(DEVMODEA) == 124, "the public settings have their documented size");

// The defaults of a printer: portrait, 300 dpi, one copy, colour, on the destination's own
// default paper for CUPS and the locale's paper otherwise.
Settings default_settings(const Printer& printer);
// Settings taken from a record that may be damaged or foreign: every field that is not one
// of ours keeps the default. A null record gives the defaults.
Settings settings_from(const Printer& printer, const void* record);

// The page a setting gives, in printer pixels: the whole sheet, and the printable area
// within the quarter-inch margins.
struct PageGeometry {
    int dpi = 300;
    int physical_width = 0, physical_height = 0;
    int offset = 0;  // the margin on every side
    int width = 0, height = 0;
};
PageGeometry page_geometry(const DEVMODEA& settings);

// The paper of a sheet measured in hundredths of millimetres, either way round, within a
// millimetre: DMPAPER_A4 or DMPAPER_LETTER, 0 for any other.
short paper_of_size(int width, int length);

// The seam installed (null: no CUPS).
const CupsSeam* cups();

} // namespace win::print
