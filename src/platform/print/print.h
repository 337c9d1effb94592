// Printing: the printers of the platform, their settings records, the properties dialog and
// print jobs. A printer is a file printer named in WIN.INI's [windows] device as
// "NAME,PDF,PATH" (PATH, a Windows path, is written at EndDoc), or a CUPS destination,
// "NAME,CUPS,CUPS:", whose job is submitted at EndDoc. The page is a 24-bit surface of the
// printable area; every ended page becomes one PDF page. A document that is never ended
// writes and sends nothing.
#pragma once

#include "platform/types.h"

#include <string>
#include <vector>

namespace win {

// --- settings records ---------------------------------------------------------------------
constexpr DWORD DM_ORIENTATION = 0x00000001, DM_PAPERSIZE = 0x00000002, DM_COPIES = 0x00000100,
                DM_PRINTQUALITY = 0x00000400, DM_COLOR = 0x00000800, DM_YRESOLUTION = 0x00002000;
constexpr short DMORIENT_PORTRAIT = 1, DMORIENT_LANDSCAPE = 2;
constexpr short DMPAPER_LETTER = 1, DMPAPER_A4 = 9;
constexpr short DMCOLOR_MONOCHROME = 1, DMCOLOR_COLOR = 2;
constexpr DWORD DM_OUT_BUFFER = 2, DM_IN_PROMPT = 4, DM_IN_BUFFER = 8;
constexpr int CCHDEVICENAME = 32, CCHFORMNAME = 32;

// The public part of a printer's settings; the printer's own bytes (dmDriverExtra of them)
// follow it.
struct DEVMODEA {
    char dmDeviceName[CCHDEVICENAME];
    WORD dmSpecVersion;
    WORD dmDriverVersion;
    WORD dmSize;
    WORD dmDriverExtra;
    DWORD dmFields;
    short dmOrientation;
    short dmPaperSize;
    short dmPaperLength;
    short dmPaperWidth;
    short dmScale;
    short dmCopies;
    short dmDefaultSource;
    short dmPrintQuality;
    short dmColor;
    short dmDuplex;
    short dmYResolution;
    short dmTTOption;
    short dmCollate;
    char dmFormName[CCHFORMNAME];
    WORD dmLogPixels;
    DWORD dmBitsPerPel;
    DWORD dmPelsWidth;
    DWORD dmPelsHeight;
    DWORD dmDisplayFlags;
    DWORD dmDisplayFrequency;
};

// --- the spooler ----------------------------------------------------------------------------
struct PRINTER_INFO_2A {
    LPSTR pServerName;
    LPSTR pPrinterName;
    LPSTR pShareName;
    LPSTR pPortName;
    LPSTR pDriverName;
    LPSTR pComment;
    LPSTR pLocation;
    DEVMODEA* pDevMode;
    LPSTR pSepFile;
    LPSTR pPrintProcessor;
    LPSTR pDatatype;
    LPSTR pParameters;
    void* pSecurityDescriptor;
    DWORD Attributes;
    DWORD Priority;
    DWORD DefaultPriority;
    DWORD StartTime;
    DWORD UntilTime;
    DWORD Status;
    DWORD cJobs;
    DWORD AveragePPM;
};

// Opens a printer by its device name; `defaults` must be null.
BOOL OpenPrinterA(LPCSTR name, HANDLE* printer, const void* defaults);
BOOL ClosePrinter(HANDLE printer);
// Level 2 only. A buffer smaller than the record with its strings fails with
// ERROR_INSUFFICIENT_BUFFER and *needed says how much is needed.
BOOL GetPrinterA(HANDLE printer, DWORD level, BYTE* buffer, DWORD size, DWORD* needed);
// Mode 0: the size of the printer's settings record. DM_OUT_BUFFER fills `out` with the
// settings (those of `in` with DM_IN_BUFFER); DM_IN_PROMPT first lets the user edit them in
// the printer's properties dialog, modal over `owner`. Answers IDOK or IDCANCEL for a
// prompt, IDOK otherwise, and a negative value on failure.
LONG DocumentPropertiesA(HWND owner, HANDLE printer, LPCSTR device, DEVMODEA* out, const DEVMODEA* in, DWORD mode);

// --- printer device contexts (CreateDCA and CreateICA name a printer by its driver) -------
constexpr int PHYSICALWIDTH = 110, PHYSICALHEIGHT = 111, PHYSICALOFFSETX = 112, PHYSICALOFFSETY = 113;
constexpr int DT_RASPRINTER = 2;
constexpr int SP_ERROR = -1;

using ABORTPROC = BOOL (*)(HDC dc, int error);
struct DOCINFOA {
    int cbSize;
    LPCSTR lpszDocName;
    LPCSTR lpszOutput;
    LPCSTR lpszDatatype;
    DWORD fwType;
};

int SetAbortProc(HDC dc, ABORTPROC proc);
int StartDocA(HDC dc, const DOCINFOA* info);
int StartPage(HDC dc);
// The page becomes a PDF page of the document; the abort procedure is called once.
int EndPage(HDC dc);
// Writes the file or submits the job, calling the abort procedure between the chunks it
// spools; a procedure that answers FALSE stops the job and nothing is left behind.
int EndDoc(HDC dc);
int AbortDoc(HDC dc);

namespace print {

// What a job asks of the destination: the paper, orientation and resolution the player laid
// the pages out for, so that the destination neither scales nor crops them.
struct JobOptions {
    short paper = DMPAPER_LETTER;
    short orientation = DMORIENT_PORTRAIT;
    int dpi = 300;
};

// Where CUPS is reached: its destinations, its default one, a destination's own default
// paper and the submission of a PDF. The headless backend has none (its runs never reach a
// real printer); tests install a recording one.
struct CupsSeam {
    std::vector<std::string> (*destinations)();
    std::string (*default_destination)();
    // DMPAPER_LETTER or DMPAPER_A4 when the destination's default paper is one of them, else 0.
    short (*default_paper)(const std::string& destination);
    // True when the job was accepted.
    bool (*submit)(const std::string& destination, const std::string& pdf_path, const std::string& title,
                   const JobOptions& options);
};
// Null: no CUPS at all.
void set_cups_seam(const CupsSeam* seam);
// The seam over the host's libcups.
const CupsSeam* host_cups();
// WIN.INI's [windows] device when WIN.INI names none: "NAME,CUPS,CUPS:" of the default
// destination, or empty.
std::string default_device();

} // namespace print

} // namespace win
