// Printer device contexts and print jobs: a true-colour page surface of the printable
// area, each ended page drawn into a PDF document by cairo, and the document written to
// the file printer's file or handed to CUPS when it ends. Until then it lives in memory only,
// so a job that is aborted, or whose DC is deleted first, leaves nothing behind.
#include "platform/backend/backend.h"
#include "platform/gdi/gdi_internal.h"
#include "platform/kernel/drives.h"
#include "platform/kernel/kernel.h"
#include "platform/print/print_internal.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace win::gdi {

using namespace print;

enum class JobState { idle, document, page, aborted };

struct PrinterJob {
    Printer printer;
    Settings settings{};
    PageGeometry page;
    // Printer DCs only: the page's pixels are a cairo image (0x00RRGGBB words, which a
    // 32-bit surface holds as they are), so an ended page goes into the document as it
    // was drawn. cairo keeps its own copy of an ended page only while it needs one and
    // the page is drawn on again.
    cairo_surface_t* page_image = nullptr;
    Surface surface;
    bool page_shown = false;  // cairo holds the page as it ended
    bool page_blank = false;  // all white, not handed out for drawing since
    ABORTPROC abort_proc = nullptr;
    HDC abort_dc = nullptr;
    JobState state = JobState::idle;
    std::string title;
    std::vector<uint8_t> pdf_bytes;
    cairo_surface_t* pdf = nullptr;

    ~PrinterJob() {
        drop_document();
        if (page_image) cairo_surface_destroy(page_image);
    }
    void drop_document() {
        if (pdf) cairo_surface_destroy(pdf);
        pdf = nullptr;
        pdf_bytes.clear();
    }
};

namespace {

constexpr size_t kSpoolChunk = 64 * 1024;

cairo_status_t collect(void* closure, const unsigned char* data, unsigned int length) {
    auto* bytes = static_cast<std::vector<uint8_t>*>(closure);
    bytes->insert(bytes->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

// Before the page's pixels change: cairo takes what it still needs of the ended page.
void begin_drawing(PrinterJob& job) {
    if (!job.page_shown) return;
    cairo_surface_flush(job.page_image);
    job.page_shown = false;
}

void clear_page(PrinterJob& job) {
    begin_drawing(job);
    const Surface& s = job.surface;
    for (int y = 0; y < s.height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(s.row(y));
        std::fill(row, row + s.width, uint32_t{0xFFFFFF});
    }
    job.page_blank = true;
}

// The page surface, white when new; false when it cannot be had.
bool make_page(PrinterJob& job) {
    if (job.page_image) return true;
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, job.page.width, job.page.height);
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(image);
        return false;
    }
    job.page_image = image;
    job.surface.width = job.page.width;
    job.surface.height = job.page.height;
    job.surface.bpp = 32;
    job.surface.bits = cairo_image_surface_get_data(image);
    job.surface.pitch = cairo_image_surface_get_stride(image);
    clear_page(job);
    return true;
}

PrinterJob* job_of(HDC hdc) {
    DC* dc = dc_get(hdc);
    return dc && dc->kind == DcKind::printer ? dc->printer.get() : nullptr;
}

// The spooler's turn to let the program run: due input is handed on (the headless
// backend's script moves on with the time spent) and the abort procedure is asked.
bool keep_going(PrinterJob& job) {
    backend::current().busy();
    if (!job.abort_proc) return true;
    return job.abort_proc(job.abort_dc, 0) != FALSE;
}

int fail(PrinterJob& job) {
    job.drop_document();
    job.state = JobState::aborted;
    return SP_ERROR;
}

// The page's pixels as one PDF page: the sheet in points, the image at the margin.
bool render_page(PrinterJob& job) {
    const PageGeometry& g = job.page;
    cairo_surface_mark_dirty(job.page_image);
    const double points = 72.0 / g.dpi;
    cairo_pdf_surface_set_size(job.pdf, g.physical_width * points, g.physical_height * points);
    cairo_t* cr = cairo_create(job.pdf);
    cairo_scale(cr, points, points);
    cairo_set_source_surface(cr, job.page_image, g.offset, g.offset);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
    cairo_show_page(cr);
    bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    job.page_shown = true;
    return ok;
}

// Writes the document in chunks, asking the abort procedure between them. False (and no
// file) when a write fails or the job is stopped.
bool spool_to(PrinterJob& job, const std::string& posix) {
    FILE* f = std::fopen(posix.c_str(), "wb");
    if (!f) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    bool ok = true;
    for (size_t at = 0; ok && at < job.pdf_bytes.size(); at += kSpoolChunk) {
        size_t n = std::min(kSpoolChunk, job.pdf_bytes.size() - at);
        ok = std::fwrite(job.pdf_bytes.data() + at, 1, n, f) == n && keep_going(job);
    }
    ok = std::fclose(f) == 0 && ok;
    if (!ok) std::remove(posix.c_str());
    return ok;
}

bool spool(PrinterJob& job) {
    if (job.printer.kind != Kind::cups) {
        ResolvedPath r;
        if (resolve_path(job.printer.port, &r) != 0) {
            SetLastError(ERROR_PATH_NOT_FOUND);
            return false;
        }
        return spool_to(job, r.posix);
    }
    const CupsSeam* seam = cups();
    if (!seam) return false;
    const char* tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/quillora-print-XXXXXX";
    int fd = mkstemp(path.data());
    if (fd < 0) return false;
    close(fd);
    bool ok = spool_to(job, path) && seam->submit(job.printer.name, path, job.title);
    std::remove(path.c_str());
    return ok;
}

} // namespace

std::shared_ptr<PrinterJob> printer_open(LPCSTR driver, LPCSTR device, LPCSTR port, const void* settings) {
    std::optional<Printer> p = printer_by_driver(driver ? driver : "", device ? device : "", port ? port : "");
    if (!p) return nullptr;
    auto job = std::make_shared<PrinterJob>();
    job->printer = *p;
    job->settings = settings_from(p->name, settings);
    job->page = page_geometry(job->settings.public_part);
    return job;
}

bool printer_surface(PrinterJob& job, Surface* out) {
    if (!make_page(job)) return false;
    begin_drawing(job);
    job.page_blank = false;
    *out = job.surface;
    return true;
}

int printer_caps(const PrinterJob& job, int index) {
    const PageGeometry& g = job.page;
    switch (index) {
    case DRIVERVERSION: return SETTINGS_DRIVER_VERSION;
    case TECHNOLOGY: return DT_RASPRINTER;
    case HORZRES: return g.width;
    case VERTRES: return g.height;
    case HORZSIZE: return g.width * 254 / (g.dpi * 10);
    case VERTSIZE: return g.height * 254 / (g.dpi * 10);
    case BITSPIXEL: return 24;
    case PLANES: return 1;
    case NUMCOLORS: return -1;
    case RASTERCAPS:
        return (job.printer.kind == Kind::file_no_bitmap ? 0 : RC_BITBLT) | RC_STRETCHBLT | RC_DI_BITMAP |
               RC_STRETCHDIB;
    case LOGPIXELSX:
    case LOGPIXELSY: return g.dpi;
    case COLORRES: return 24;
    case PHYSICALWIDTH: return g.physical_width;
    case PHYSICALHEIGHT: return g.physical_height;
    case PHYSICALOFFSETX:
    case PHYSICALOFFSETY: return g.offset;
    default: return 0;
    }
}

} // namespace win::gdi

namespace win {

using namespace gdi;

int SetAbortProc(HDC dc, ABORTPROC proc) {
    PrinterJob* job = job_of(dc);
    if (!job) return SP_ERROR;
    job->abort_proc = proc;
    job->abort_dc = dc;
    return 1;
}

int StartDocA(HDC dc, const DOCINFOA* info) {
    PrinterJob* job = job_of(dc);
    if (!job || !info || (job->state != JobState::idle && job->state != JobState::aborted)) return SP_ERROR;
    if (!make_page(*job)) return SP_ERROR;
    job->drop_document();
    job->title = info->lpszDocName ? info->lpszDocName : "";
    const double points = 72.0 / job->page.dpi;
    job->pdf = cairo_pdf_surface_create_for_stream(collect, &job->pdf_bytes, job->page.physical_width * points,
                                                   job->page.physical_height * points);
    if (cairo_surface_status(job->pdf) != CAIRO_STATUS_SUCCESS) return fail(*job);
    cairo_pdf_surface_set_metadata(job->pdf, CAIRO_PDF_METADATA_TITLE, job->title.c_str());
    job->state = JobState::document;
    return 1;
}

int StartPage(HDC dc) {
    PrinterJob* job = job_of(dc);
    if (!job || job->state != JobState::document) return SP_ERROR;
    if (!job->page_blank) clear_page(*job);
    job->state = JobState::page;
    return 1;
}

int EndPage(HDC dc) {
    PrinterJob* job = job_of(dc);
    if (!job || job->state != JobState::page) return SP_ERROR;
    if (!render_page(*job)) return fail(*job);
    job->state = JobState::document;
    if (!keep_going(*job)) return fail(*job);
    return 1;
}

int EndDoc(HDC dc) {
    PrinterJob* job = job_of(dc);
    if (!job) return SP_ERROR;
    if (job->state == JobState::page && EndPage(dc) <= 0) return SP_ERROR;
    if (job->state != JobState::document) return SP_ERROR;
    cairo_surface_finish(job->pdf);
    bool ok = cairo_surface_status(job->pdf) == CAIRO_STATUS_SUCCESS && spool(*job);
    if (!ok) return fail(*job);
    job->drop_document();
    job->state = JobState::idle;
    return 1;
}

int AbortDoc(HDC dc) {
    PrinterJob* job = job_of(dc);
    if (!job) return SP_ERROR;
    job->drop_document();
    job->state = JobState::idle;
    return 1;
}

} // namespace win
