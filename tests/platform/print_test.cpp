/*
 * Drives the printing calls of the win layer in-process, from opening a printer and reading its
 * settings to the finished PDF. The Printing fixture gives each test its own drive C: with a file
 * printer in WIN.INI and a cleared locale, and puts the environment back afterwards. Tests then
 * open a DC, start a document and a page, draw, end or drop the job, and judge it by the PDF left
 * on the drive. For CUPS, a table of recording functions replaces the server and collects what is
 * submitted. The abort counters and the submissions are globals, so they are reset before each
 * use.
 */
#include "platform/kernel/drives.h"
#include "platform/win.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <utility>
#include <string>
#include <vector>

using namespace win;

namespace {

// The variables that choose the host locale's paper, cleared for each test and restored
// after it, so that a test sees only the locale it sets.
constexpr const char* kLocaleVariables[] = {"LC_ALL", "LC_PAPER", "LANG", "LOCPATH"};

// A drive C: whose WIN.INI names a file printer writing C:\out.pdf.
class Printing : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : kLocaleVariables) {
            const char* value = std::getenv(name);
            // An unset variable is kept as nullopt, apart from one set to an empty string, so that
            // TearDown can unset the first and restore the second as it was.
            saved_locale.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
            unsetenv(name);
        }
        root = test_support::temp_dir("print-c");
        // The folder has to be chosen before set_device, which writes WIN.INI on drive C: and
        // would otherwise reach a drive that is not this test's.
        setenv("QUILLORA_DRIVE_C", root.c_str(), 1);
        drives_reset();
        set_device("Page Writer,PDF,C:\\out.pdf");
    }
    void TearDown() override {
        // A test may end, or fail halfway, with recording_cups still installed. Taking it out here
        // keeps the next test from seeing its destinations.
        print::set_cups_seam(nullptr);
        unsetenv("QUILLORA_DRIVE_C");
        drives_reset();
        for (const auto& [name, value] : saved_locale) {
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
    }
    // A failed assertion returns from this helper alone. When SetUp makes the call, googletest
    // then skips the test body; a test that calls it directly would run on.
    void set_device(const char* value) { ASSERT_TRUE(WriteProfileStringA("windows", "device", value)); }
    std::string output() const { return root + "/out.pdf"; }
    std::string root;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_locale;
};

// The paper a printer's settings start from, as the properties dialog is given them.
short default_paper(const char* printer_name) {
    // The first DocumentPropertiesA call, with no buffers and mode 0, returns the size of the
    // whole record including the driver's extra bytes; the second fills a block of that size. The
    // result is -1 when the printer does not open or the record is not filled, a value no DMPAPER
    // constant has.
    HANDLE printer = nullptr;
    if (!OpenPrinterA(printer_name, &printer, nullptr)) return -1;
    std::vector<uint8_t> block(static_cast<size_t>(DocumentPropertiesA(nullptr, printer, nullptr, nullptr, nullptr, 0)));
    auto* mode = reinterpret_cast<DEVMODEA*>(block.data());
    short paper = DocumentPropertiesA(nullptr, printer, nullptr, mode, nullptr, DM_OUT_BUFFER) == IDOK ? mode->dmPaperSize : -1;
    ClosePrinter(printer);
    return paper;
}

// The pages of a PDF as cairo writes them: one "/Type /Page" object each.
int pdf_pages(const std::string& bytes) {
    // The search text is also the start of "/Type /Pages", the node that holds the page tree, so a
    // match counts only if the next character does not make it that. A document with two pages and
    // one tree node has three matches and gives 2.
    int n = 0;
    for (size_t at = bytes.find("/Type /Page"); at != std::string::npos; at = bytes.find("/Type /Page", at + 1))
        n += bytes.compare(at, 12, "/Type /Pages") != 0;
    return n;
}

// The abort procedure is a plain function pointer without a user argument, so its counter and its
// answer have to be globals.
int abort_calls = 0;
bool abort_answer = true;
BOOL count_abort(HDC, int) {
    ++abort_calls;
    return abort_answer ? TRUE : FALSE;
}

// A printer DC of the file printer with its document and page started.
HDC start_page(const void* settings = nullptr, const char* driver = "PDF") {
    HDC dc = CreateDCA(driver, "Page Writer", "C:\\out.pdf", settings);
    if (!dc) return nullptr;
    DOCINFOA doc{sizeof(DOCINFOA), "Quillora", nullptr, nullptr, 0};
    // Both globals are reset before the procedure is installed, so a count starts at zero for this
    // job and a refusal set by an earlier case does not stop it. A test that wants to refuse must
    // set abort_answer after this function returns.
    abort_calls = 0;
    abort_answer = true;
    // These are EXPECT checks because the ASSERT macros need a function returning void. The caller
    // checks the returned DC for null itself.
    EXPECT_EQ(SetAbortProc(dc, count_abort), 1);
    EXPECT_GT(StartDocA(dc, &doc), 0);
    EXPECT_GT(StartPage(dc), 0);
    return dc;
}

TEST_F(Printing, TheLevelTwoRecordAsksForMoreThanTheSmallFirstTry) {
    HANDLE printer = nullptr;
    // The printer is opened in lower case while the record below gives "Page Writer": the lookup
    // ignores case and the name comes back as WIN.INI spells it.
    ASSERT_TRUE(OpenPrinterA("page writer", &printer, nullptr));
    BYTE small[84] = {};
    DWORD needed = 0;
    // Clears the error code so that the check below cannot pass on one left by an earlier call.
    SetLastError(0);
    EXPECT_FALSE(GetPrinterA(printer, 2, small, sizeof small, &needed));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    ASSERT_GT(needed, 84u);
    // The size reported by the failed call is used as it is: the second call must succeed with
    // exactly that many bytes, strings and settings record included.
    std::vector<BYTE> buffer(needed);
    ASSERT_TRUE(GetPrinterA(printer, 2, buffer.data(), needed, &needed));
    const auto* info = reinterpret_cast<const PRINTER_INFO_2A*>(buffer.data());
    EXPECT_STREQ(info->pPrinterName, "Page Writer");
    EXPECT_STREQ(info->pDriverName, "PDF");
    EXPECT_STREQ(info->pPortName, "C:\\out.pdf");
    ASSERT_NE(info->pDevMode, nullptr);
    EXPECT_EQ(info->pDevMode->dmPaperSize, DMPAPER_LETTER);
    EXPECT_TRUE(ClosePrinter(printer));
    // The handle is spent after the first close, so a second close must report failure.
    EXPECT_FALSE(ClosePrinter(printer));
    EXPECT_FALSE(OpenPrinterA("Nobody", &printer, nullptr));
    // The variable still held the closed handle before the failed open, so null here shows that
    // the call overwrote it.
    EXPECT_EQ(printer, nullptr);
}

TEST_F(Printing, TheSettingsRecordHasTheDocumentedLayoutAndOurBytesAfterIt) {
    EXPECT_EQ(offsetof(DEVMODEA, dmSpecVersion), 32u);
    EXPECT_EQ(offsetof(DEVMODEA, dmSize), 36u);
    EXPECT_EQ(offsetof(DEVMODEA, dmDriverExtra), 38u);
    EXPECT_EQ(offsetof(DEVMODEA, dmOrientation), 44u);
    EXPECT_EQ(offsetof(DEVMODEA, dmPaperSize), 46u);
    EXPECT_EQ(offsetof(DEVMODEA, dmCopies), 54u);
    EXPECT_EQ(offsetof(DEVMODEA, dmPrintQuality), 58u);
    EXPECT_EQ(offsetof(DEVMODEA, dmColor), 60u);
    HANDLE printer = nullptr;
    ASSERT_TRUE(OpenPrinterA("Page Writer", &printer, nullptr));
    const LONG size = DocumentPropertiesA(nullptr, printer, nullptr, nullptr, nullptr, 0);
    ASSERT_GT(size, static_cast<LONG>(sizeof(DEVMODEA)));
    std::vector<uint8_t> block(static_cast<size_t>(size));
    auto* mode = reinterpret_cast<DEVMODEA*>(block.data());
    EXPECT_EQ(DocumentPropertiesA(nullptr, printer, nullptr, mode, nullptr, DM_OUT_BUFFER), IDOK);
    EXPECT_STREQ(mode->dmDeviceName, "Page Writer");
    EXPECT_EQ(mode->dmSize, sizeof(DEVMODEA));
    // The driver's own bytes follow the public record, and the two lengths in the header must add
    // up to the size asked for above. A caller that copies the record by these lengths then loses
    // nothing.
    EXPECT_EQ(mode->dmSize + mode->dmDriverExtra, size);
    EXPECT_EQ(mode->dmOrientation, DMORIENT_PORTRAIT);
    EXPECT_EQ(mode->dmPrintQuality, 300);
    EXPECT_EQ(mode->dmCopies, 1);
    EXPECT_EQ(mode->dmColor, DMCOLOR_COLOR);
    // An edited record passes through; what is not one of our choices keeps the default.
    mode->dmPaperSize = DMPAPER_A4;
    mode->dmPrintQuality = 72;
    // The output block is separate and zeroed, so the values checked below were written by the
    // call and are not left over from the edited record.
    std::vector<uint8_t> copy(block.size());
    auto* out = reinterpret_cast<DEVMODEA*>(copy.data());
    EXPECT_EQ(DocumentPropertiesA(nullptr, printer, nullptr, out, mode, DM_IN_BUFFER | DM_OUT_BUFFER), IDOK);
    EXPECT_EQ(out->dmPaperSize, DMPAPER_A4);
    EXPECT_EQ(out->dmPrintQuality, 300);
    ClosePrinter(printer);
}

TEST_F(Printing, APrinterDcReportsItsPageWithinQuarterInchMargins) {
    DEVMODEA a4{};
    a4.dmSize = sizeof(DEVMODEA);
    a4.dmPaperSize = DMPAPER_A4;
    a4.dmOrientation = DMORIENT_PORTRAIT;
    a4.dmPrintQuality = 600;
    // The printable size is the sheet less a quarter inch on both sides. Letter at 300 dpi is 2550
    // x 3300 with an offset of 75, leaving 2400 x 3150. A4 at 600 dpi is 210 / 25.4 * 600, rounded
    // to 4961, less 2 * 150, which gives 4661.
    struct Case {
        const DEVMODEA* settings;
        const char* driver;
        int horz, vert, physical_width, physical_height, offset, dpi, bitblt;
    } cases[] = {
        {nullptr, "PDF", 2400, 3150, 2550, 3300, 75, 300, RC_BITBLT},
        {&a4, "PDF", 4661, 6716, 4961, 7016, 150, 600, RC_BITBLT},
        {nullptr, "PDF-NOBITMAP", 2400, 3150, 2550, 3300, 75, 300, 0},
    };
    for (const Case& c : cases) {
        HDC dc = CreateICA(c.driver, "Page Writer", "C:\\out.pdf", c.settings);
        ASSERT_NE(dc, nullptr) << c.driver;
        EXPECT_EQ(GetDeviceCaps(dc, HORZRES), c.horz);
        EXPECT_EQ(GetDeviceCaps(dc, VERTRES), c.vert);
        EXPECT_EQ(GetDeviceCaps(dc, PHYSICALWIDTH), c.physical_width);
        EXPECT_EQ(GetDeviceCaps(dc, PHYSICALHEIGHT), c.physical_height);
        EXPECT_EQ(GetDeviceCaps(dc, PHYSICALOFFSETX), c.offset);
        EXPECT_EQ(GetDeviceCaps(dc, PHYSICALOFFSETY), c.offset);
        EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), c.dpi);
        EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), c.dpi);
        EXPECT_EQ(GetDeviceCaps(dc, TECHNOLOGY), DT_RASPRINTER);
        EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 24);
        EXPECT_EQ(GetDeviceCaps(dc, RASTERCAPS), c.bitblt | RC_STRETCHBLT | RC_DI_BITMAP | RC_STRETCHDIB);
        // An information context has nothing to draw on.
        EXPECT_EQ(StartDocA(dc, nullptr), SP_ERROR);
        DeleteDC(dc);
    }
    // An empty printer name and a driver that is not the printer's both give no DC, even though
    // the port is right.
    EXPECT_EQ(CreateDCA("PDF", "", "C:\\out.pdf", nullptr), nullptr);
    EXPECT_EQ(CreateDCA("Plotter", "Page Writer", "C:\\out.pdf", nullptr), nullptr);
}

TEST_F(Printing, AnEndedDocumentWritesOnePdfPageAskingTheAbortProcedureAsItSpools) {
    HDC dc = start_page();
    ASSERT_NE(dc, nullptr);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    RECT r{0, 0, 300, 300};
    EXPECT_TRUE(FillRect(dc, &r, red));
    // The brush goes before the page ends, so the fill must already be in the page's pixels by
    // now.
    DeleteObject(red);
    EXPECT_EQ(GetPixel(dc, 10, 10) & 0xFFFFFF, RGB(255, 0, 0));
    EXPECT_GT(EndPage(dc), 0);
    // Ending the page asks the procedure once and leaves no file yet; the PDF appears with EndDoc,
    // which must ask at least once more. That later count is a lower bound, so the number of calls
    // while spooling may change.
    EXPECT_EQ(abort_calls, 1);
    EXPECT_FALSE(std::filesystem::exists(output()));
    EXPECT_GT(EndDoc(dc), 0);
    EXPECT_GE(abort_calls, 2);
    DeleteDC(dc);
    const std::string pdf = test_support::read_file(output());
    EXPECT_EQ(pdf.rfind("%PDF-", 0), 0u);
    EXPECT_EQ(pdf_pages(pdf), 1);
}

TEST_F(Printing, EachPageOfADocumentShowsWhatWasDrawnOnIt) {
    // The first page is red at its top-left corner, the second blue at its bottom-right,
    // each white elsewhere: a page starts blank and keeps its picture once ended.
    HDC dc = start_page();
    ASSERT_NE(dc, nullptr);
    const int width = GetDeviceCaps(dc, HORZRES), height = GetDeviceCaps(dc, VERTRES);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0)), blue = CreateSolidBrush(RGB(0, 0, 255));
    RECT corner{0, 0, 600, 600};
    EXPECT_TRUE(FillRect(dc, &corner, red));
    EXPECT_GT(EndPage(dc), 0);
    EXPECT_GT(StartPage(dc), 0);
    // This point was red on the first page, so white here proves that StartPage cleared the
    // surface.
    EXPECT_EQ(GetPixel(dc, 10, 10) & 0xFFFFFF, RGB(255, 255, 255));
    RECT other{width - 600, height - 600, width, height};
    EXPECT_TRUE(FillRect(dc, &other, blue));
    EXPECT_GT(EndPage(dc), 0);
    EXPECT_GT(EndDoc(dc), 0);
    DeleteDC(dc);
    DeleteObject(red);
    DeleteObject(blue);
    EXPECT_EQ(pdf_pages(test_support::read_file(output())), 2);

    // Rendered at 30 dpi a page is 255 x 330 pixels, the printable area 7.5 pixels in; the
    // renderer's scaling may move a channel by a step or two.
    auto near = [](uint32_t got, uint32_t want) {
        // Compares the three colour bytes one by one and ignores the top byte.
        for (int shift = 0; shift < 24; shift += 8)
            if (std::abs(static_cast<int>((got >> shift) & 0xFF) - static_cast<int>((want >> shift) & 0xFF)) > 3)
                return false;
        return true;
    };
    const test_support::RunResult rendered =
        test_support::run_program({"/usr/bin/pdftoppm", "-r", "30", "-png", output(), root + "/page"}, {});
    ASSERT_EQ(rendered.exit_code, 0) << rendered.err;
    // The 600-pixel squares are 2 inches, or 60 pixels at 30 dpi. The red one spans 7.5 to 67.5
    // both ways and holds (20, 20). The blue one starts at 1800 / 10 + 7.5 = 187.5 across and 2550
    // / 10 + 7.5 = 262.5 down, so it holds (235, 310). The centre (127, 165) lies in neither.
    const struct {
        const char* file;
        uint32_t top_left, bottom_right;
    } pages[] = {{"/page-1.png", 0xFF0000, 0xFFFFFF}, {"/page-2.png", 0xFFFFFF, 0x0000FF}};
    for (const auto& page : pages) {
        test_support::Image image;
        ASSERT_TRUE(test_support::read_png(root + page.file, &image)) << page.file;
        ASSERT_EQ(image.width, 255);
        EXPECT_TRUE(near(image.at(20, 20), page.top_left)) << page.file << " " << std::hex << image.at(20, 20);
        EXPECT_TRUE(near(image.at(235, 310), page.bottom_right)) << page.file << " " << std::hex << image.at(235, 310);
        EXPECT_TRUE(near(image.at(127, 165), 0xFFFFFF)) << page.file << " " << std::hex << image.at(127, 165);
    }
}

TEST_F(Printing, AJobNotEndedLeavesNothing) {
    // Each finish function returns a positive value when its calls answered as expected. They
    // capture nothing, which lets them be plain function pointers.
    struct Case {
        const char* what;
        int (*finish)(HDC);
    } cases[] = {
        {"deleted with its page open", [](HDC) { return 1; }},
        {"deleted after its page", [](HDC dc) { return EndPage(dc); }},
        {"aborted", [](HDC dc) { return AbortDoc(dc) > 0 && EndDoc(dc) == SP_ERROR ? 1 : 0; }},
        {"stopped by its abort procedure",
         [](HDC dc) {
             // Set after start_page, which puts the answer back to true. The refusal makes EndPage
             // fail, and EndDoc must then fail as well.
             abort_answer = false;
             return EndPage(dc) == SP_ERROR && EndDoc(dc) == SP_ERROR ? 1 : 0;
         }},
    };
    for (const Case& c : cases) {
        HDC dc = start_page();
        ASSERT_NE(dc, nullptr);
        EXPECT_GT(c.finish(dc), 0) << c.what;
        DeleteDC(dc);
        // Checked after DeleteDC, so a file written while the DC is torn down would be caught too.
        // The cases share one path, and a file left by one would also fail those after it.
        EXPECT_FALSE(std::filesystem::exists(output())) << c.what;
    }
}

struct Submission {
    std::string destination, pdf, title;
    print::JobOptions options;
};
std::vector<Submission> submissions;

// Office's own paper is A4; Lab's is one the player does not offer.
const print::CupsSeam recording_cups{
    [] { return std::vector<std::string>{"Office", "Lab"}; },
    [] { return std::string("Lab"); },
    [](const std::string& destination) { return destination == "Office" ? DMPAPER_A4 : short{0}; },
    [](const std::string& destination, const std::string& path, const std::string& title,
       const print::JobOptions& options) {
        // The PDF is read during the call, so the tests can examine its bytes without relying on
        // the file still being there later.
        submissions.push_back({destination, test_support::read_file(path), title, options});
        return true;
    },
};

TEST_F(Printing, CupsDestinationsAreTheDefaultDeviceAndTakeTheFinishedPdf) {
    submissions.clear();
    print::set_cups_seam(&recording_cups);
    // A null value removes the entry that SetUp wrote; with it in place, the file printer would
    // still be the device.
    ASSERT_TRUE(WriteProfileStringA("windows", "device", nullptr));
    char device[80] = {};
    GetProfileStringA("windows", "device", "", device, sizeof device);
    // Lab is the second name in the list, so this shows that the default destination is asked for
    // and not simply the first one taken.
    EXPECT_STREQ(device, "Lab,CUPS,CUPS:");
    HANDLE printer = nullptr;
    EXPECT_TRUE(OpenPrinterA("Office", &printer, nullptr));
    ClosePrinter(printer);

    HDC dc = CreateDCA("CUPS", "Lab", "CUPS:", nullptr);
    ASSERT_NE(dc, nullptr);
    DOCINFOA doc{sizeof(DOCINFOA), "Quillora", nullptr, nullptr, 0};
    ASSERT_GT(StartDocA(dc, &doc), 0);
    ASSERT_GT(StartPage(dc), 0);
    // EndPage is not called: EndDoc has to finish the open page, and the PDF below must still have
    // that one page.
    ASSERT_GT(EndDoc(dc), 0);
    DeleteDC(dc);
    ASSERT_EQ(submissions.size(), 1u);
    EXPECT_EQ(submissions[0].destination, "Lab");
    EXPECT_EQ(submissions[0].title, "Quillora");
    EXPECT_EQ(submissions[0].pdf.rfind("%PDF-", 0), 0u);
    EXPECT_EQ(pdf_pages(submissions[0].pdf), 1);
    // A destination that CUPS does not have is no printer.
    EXPECT_EQ(CreateDCA("CUPS", "Garage", "CUPS:", nullptr), nullptr);
    // Without CUPS, WIN.INI names no printer at all.
    print::set_cups_seam(nullptr);
    // The buffer still holds the Lab entry, so an empty result shows that it was written anew.
    GetProfileStringA("windows", "device", "", device, sizeof device);
    EXPECT_STREQ(device, "");
}

TEST_F(Printing, ACupsDestinationStartsFromItsOwnPaperAndItsJobCarriesWhatWasChosen) {
    submissions.clear();
    print::set_cups_seam(&recording_cups);
    EXPECT_EQ(default_paper("Office"), DMPAPER_A4);
    EXPECT_EQ(default_paper("Lab"), DMPAPER_LETTER);  // not ours: the locale's, here none
    // WIN.INI's paper, 9 being DMPAPER_A4, now decides for Lab, whose own paper is not on offer.
    ASSERT_TRUE(WriteProfileStringA("intl", "iPaperSize", "9"));
    EXPECT_EQ(default_paper("Lab"), DMPAPER_A4);

    // With no settings the job is laid out on the destination's paper and says so.
    HDC dc = CreateDCA("CUPS", "Office", "CUPS:", nullptr);
    ASSERT_NE(dc, nullptr);
    // A4 at 300 dpi is 2480 x 3508; less 75 on each side this leaves 2330 x 3358.
    EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 2330);
    EXPECT_EQ(GetDeviceCaps(dc, VERTRES), 3358);
    DOCINFOA doc{sizeof(DOCINFOA), "Quillora", nullptr, nullptr, 0};
    ASSERT_GT(StartDocA(dc, &doc), 0);
    ASSERT_GT(StartPage(dc), 0);
    ASSERT_GT(EndDoc(dc), 0);
    DeleteDC(dc);
    // The choices of the properties dialog travel with the job.
    DEVMODEA chosen{};
    chosen.dmSize = sizeof(DEVMODEA);
    chosen.dmPaperSize = DMPAPER_LETTER;
    chosen.dmOrientation = DMORIENT_LANDSCAPE;
    chosen.dmPrintQuality = 150;
    dc = CreateDCA("CUPS", "Office", "CUPS:", &chosen);
    ASSERT_NE(dc, nullptr);
    // Landscape puts the 11-inch side across: 11 * 150 = 1650. A quarter inch is 37.5 pixels, cut
    // to 37, so 1650 - 2 * 37 = 1576; rounding the margin up would give 1574.
    EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 1576);
    ASSERT_GT(StartDocA(dc, &doc), 0);
    ASSERT_GT(StartPage(dc), 0);
    ASSERT_GT(EndDoc(dc), 0);
    DeleteDC(dc);
    // This has to stop the test on a wrong count, because the lines below index both entries.
    ASSERT_EQ(submissions.size(), 2u);
    EXPECT_EQ(submissions[0].options.paper, DMPAPER_A4);
    EXPECT_EQ(submissions[0].options.orientation, DMORIENT_PORTRAIT);
    EXPECT_EQ(submissions[0].options.dpi, 300);
    EXPECT_EQ(submissions[1].options.paper, DMPAPER_LETTER);
    EXPECT_EQ(submissions[1].options.orientation, DMORIENT_LANDSCAPE);
    EXPECT_EQ(submissions[1].options.dpi, 150);
}

// Compiled locales of the host's locale sources, in a folder of the test's own (LOCPATH);
// empty when the sources or the compiler are not there.
std::string compiled_locales() {
    // Compiled once per process, on the first call. A failure is kept as well, as the empty
    // string, and is not tried again.
    static const std::string folder = [] {
        std::string dir = test_support::temp_dir("print-locales");
        // Each locale is written under the name that the variables use, such as de_DE.UTF-8, which
        // is how it is found through LOCPATH.
        for (const char* name : {"de_DE", "en_US"}) {
            std::string command = "localedef -i " + std::string(name) + " -f UTF-8 '" + dir + "/" + name +
                                  ".UTF-8' >/dev/null 2>&1";
            if (std::system(command.c_str()) != 0) return std::string();
        }
        return dir;
    }();
    return folder;
}

TEST_F(Printing, AFilePrinterStartsFromTheLocalesPaperWhereWinIniSaysNothing) {
    const std::string locales = compiled_locales();
    if (locales.empty()) GTEST_SKIP() << "localedef or the locale sources (package locales) are not installed";
    // A null field means that the setting is absent. The rows fix the order of precedence:
    // iPaperSize if it is a paper on offer, then LC_ALL, LC_PAPER and LANG. With LC_ALL at C and
    // LC_PAPER at de_DE.UTF-8, for instance, LC_ALL wins and the paper is Letter.
    struct Case {
        const char *ipapersize, *lc_all, *lc_paper, *lang;
        short paper;
    } cases[] = {
        {nullptr, nullptr, nullptr, nullptr, DMPAPER_LETTER},
        {"9", nullptr, nullptr, nullptr, DMPAPER_A4},
        {"1", nullptr, "de_DE.UTF-8", nullptr, DMPAPER_LETTER},
        {"5", nullptr, "de_DE.UTF-8", nullptr, DMPAPER_A4},  // Legal is not ours: the locale's
        {nullptr, nullptr, "de_DE.UTF-8", "en_US.UTF-8", DMPAPER_A4},
        {nullptr, nullptr, nullptr, "de_DE.UTF-8", DMPAPER_A4},
        {nullptr, nullptr, "en_US.UTF-8", "de_DE.UTF-8", DMPAPER_LETTER},
        {nullptr, "C", "de_DE.UTF-8", nullptr, DMPAPER_LETTER},
        {nullptr, "C.UTF-8", nullptr, nullptr, DMPAPER_LETTER},
        {nullptr, nullptr, "xx_YY.UTF-8", nullptr, DMPAPER_LETTER},  // not installed
    };
    setenv("LOCPATH", locales.c_str(), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("iPaperSize ") + (c.ipapersize ? c.ipapersize : "-") + ", LC_ALL " +
                     (c.lc_all ? c.lc_all : "-") + ", LC_PAPER " + (c.lc_paper ? c.lc_paper : "-") + ", LANG " +
                     (c.lang ? c.lang : "-"));
        // A null value deletes the key, so a row without iPaperSize does not inherit the one
        // before it. The variables below are unset for the same reason.
        ASSERT_TRUE(WriteProfileStringA("intl", "iPaperSize", c.ipapersize));
        for (auto [name, value] : {std::pair{"LC_ALL", c.lc_all}, {"LC_PAPER", c.lc_paper}, {"LANG", c.lang}}) {
            if (value) setenv(name, value, 1);
            else unsetenv(name);
        }
        // The printer is opened afresh for each row, and the changed variables must show at once:
        // a paper remembered from an earlier row would fail here.
        EXPECT_EQ(default_paper("Page Writer"), c.paper);
    }
}

} // namespace
