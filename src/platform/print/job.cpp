// Printer device contexts and print jobs: a true-colour page surface of the printable
// area, each ended page drawn into a PDF document by cairo, and the document written to
// the file printer's file or handed to CUPS when it ends. Until then it lives in memory only,
// so a job that is aborted, or whose DC is deleted first, leaves nothing behind.
#include "platform/backend/backend.h"
#include "platform/gdi/gdi_internal.h"
#include "platform/kernel/drives.h"
#include "platform/kernel/host_library.h"
#include "platform/kernel/kernel.h"
#include "platform/print/print_internal.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

// LeakSanitizer's call to leave one object out of its leak report: null in a program that
// runs without it.
extern "C" void __lsan_ignore_object(const void* object) __attribute__((weak));

namespace win::gdi {

using namespace print;

namespace {

// cairo, opened when the first document starts.
#define CAIRO_FUNCTIONS(F) \
    F(cairo_create) F(cairo_destroy) F(cairo_image_surface_create_for_data) F(cairo_matrix_init_translate) \
    F(cairo_paint) F(cairo_pattern_create_raster_source) F(cairo_pattern_destroy) F(cairo_pattern_set_filter) \
    F(cairo_pattern_set_matrix) F(cairo_pdf_surface_create_for_stream) F(cairo_pdf_surface_set_metadata) \
    F(cairo_pdf_surface_set_size) F(cairo_raster_source_pattern_set_acquire) F(cairo_raster_source_pattern_set_copy) \
    F(cairo_scale) F(cairo_set_source) F(cairo_show_page) F(cairo_status) F(cairo_surface_destroy) \
    F(cairo_surface_finish) F(cairo_surface_status)
CAIRO_FUNCTIONS(HOST_FUNCTION_POINTER)
const HostFunction cairo_functions[] = {CAIRO_FUNCTIONS(HOST_FUNCTION_ENTRY)};
#undef CAIRO_FUNCTIONS
HostLibrary cairo_library("libcairo.so.2", cairo_functions);

} // namespace

enum class JobState { idle, document, page, aborted };

struct FreeBits {
    void operator()(uint8_t* bits) const { std::free(bits); }
};

struct PrinterJob {
    Printer printer;
    Settings settings{};
    PageGeometry page;
    // Printer DCs only: the page's pixels, 0x00RRGGBB words, which cairo's 24-bit images
    // hold as they are, so an ended page goes into the document as it was drawn.
    std::unique_ptr<uint8_t, FreeBits> page_bits;
    Surface surface;
    bool page_blank = false;  // all white, not handed out for drawing since
    ABORTPROC abort_proc = nullptr;
    HDC abort_dc = nullptr;
    JobState state = JobState::idle;
    std::string title;
    std::vector<uint8_t> pdf_bytes;
    cairo_surface_t* pdf = nullptr;

    ~PrinterJob() { drop_document(); }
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

void clear_page(PrinterJob& job) {
    const Surface& s = job.surface;
    for (int y = 0; y < s.height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(s.row(y));
        std::fill(row, row + s.width, uint32_t{0xFFFFFF});
    }
    job.page_blank = true;
}

// The page surface, white when new; false when it cannot be had. A page is large (30 MB
// for Letter at 300 dpi): its memory is whole huge pages, aligned to them and marked for
// them, so that first touching it costs the kernel some 15 faults instead of 7,500.
bool make_page(PrinterJob& job) {
    if (job.page_bits) return true;
    constexpr size_t kHugePage = size_t{2} << 20;
    const size_t pitch = static_cast<size_t>(job.page.width) * 4;
    const size_t size = (pitch * job.page.height + kHugePage - 1) / kHugePage * kHugePage;
    auto* bits = static_cast<uint8_t*>(std::aligned_alloc(kHugePage, size));
    if (!bits) return false;
    madvise(bits, size, MADV_HUGEPAGE);
    job.page_bits.reset(bits);
    job.surface.width = job.page.width;
    job.surface.height = job.page.height;
    job.surface.bpp = 32;
    job.surface.bits = bits;
    job.surface.pitch = static_cast<ptrdiff_t>(pitch);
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

// The page image as cairo asks for it while it writes the page: an image over the page's
// pixels, new each time, so that cairo never takes one page's image for another's.
cairo_surface_t* acquire_page(cairo_pattern_t*, void* data, cairo_surface_t*, const cairo_rectangle_int_t*) {
    const Surface& s = static_cast<PrinterJob*>(data)->surface;
    return cairo_image_surface_create_for_data(s.bits, CAIRO_FORMAT_RGB24, s.width, s.height,
                                               static_cast<int>(s.pitch));
}

void release_page(cairo_pattern_t*, void*, cairo_surface_t* image) { cairo_surface_destroy(image); }

// cairo 1.16 copies the page's pattern when its PDF surface paints it and never frees that
// copy: 192 bytes a page, while every object of ours is destroyed. The library has no
// symbols to name in a leak-report suppression, and its whole module would hide our own
// leaks of cairo objects too, so under LeakSanitizer exactly the copies of the page's
// pattern are left out of the report.
cairo_status_t page_copied(cairo_pattern_t* copy, void*, const cairo_pattern_t*) {
    if (__lsan_ignore_object) __lsan_ignore_object(copy);
    return CAIRO_STATUS_SUCCESS;
}

// The page's pixels as one PDF page: the sheet in points, the image at the margin. The
// image is handed over as a pattern that cairo reads when it writes the page, which it
// does before cairo_show_page returns: painted as an image surface instead, cairo would
// keep a snapshot of it and copy the whole page (30 MB at 300 dpi) when it is next drawn
// on or destroyed.
bool render_page(PrinterJob& job) {
    const PageGeometry& g = job.page;
    const double points = 72.0 / g.dpi;
    cairo_pdf_surface_set_size(job.pdf, g.physical_width * points, g.physical_height * points);
    cairo_pattern_t* page = cairo_pattern_create_raster_source(&job, CAIRO_CONTENT_COLOR, g.width, g.height);
    cairo_raster_source_pattern_set_acquire(page, acquire_page, release_page);
    cairo_raster_source_pattern_set_copy(page, page_copied);
    cairo_matrix_t at;
    cairo_matrix_init_translate(&at, -g.offset, -g.offset);
    cairo_pattern_set_matrix(page, &at);
    cairo_pattern_set_filter(page, CAIRO_FILTER_NEAREST);
    cairo_t* cr = cairo_create(job.pdf);
    cairo_scale(cr, points, points);
    cairo_set_source(cr, page);
    cairo_pattern_destroy(page);
    cairo_paint(cr);
    cairo_show_page(cr);
    bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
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
    const DEVMODEA& chosen = job.settings.public_part;
    JobOptions options;
    options.paper = chosen.dmPaperSize;
    options.orientation = chosen.dmOrientation;
    options.dpi = chosen.dmPrintQuality;
    bool ok = spool_to(job, path) && seam->submit(job.printer.name, path, job.title, options);
    std::remove(path.c_str());
    return ok;
}

} // namespace

std::shared_ptr<PrinterJob> printer_open(LPCSTR driver, LPCSTR device, LPCSTR port, const void* settings) {
    std::optional<Printer> p = printer_by_driver(driver ? driver : "", device ? device : "", port ? port : "");
    if (!p) return nullptr;
    auto job = std::make_shared<PrinterJob>();
    job->printer = *p;
    job->settings = settings_from(*p, settings);
    job->page = page_geometry(job->settings.public_part);
    return job;
}

bool printer_surface(PrinterJob& job, Surface* out) {
    if (!make_page(job)) return false;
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
    if (!cairo_library.open_or_tell("documents cannot be printed") || !make_page(*job)) return SP_ERROR;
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
