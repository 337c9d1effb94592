// Printing a 1024 x 768 16-colour screen image at 300 dpi on a file printer (a printer DC,
// the image stretched onto the page, the page and document ended into a PDF file) against
// cairo alone writing the same page image as a PDF file. Target: at most 3 times as slow.
#include "platform/win.h"

#include "ratio.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kScreenWidth = 1024, kScreenHeight = 768;
constexpr int kPageWidth = 2400, kPageHeight = 3150, kImageWidth = 2376, kImageHeight = 1782;

std::string output(const char* name) {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/" + name;
}

// The 4-bit screen image: bands of the 16 standard colours.
struct Screen {
    struct {
        win::BITMAPINFOHEADER header;
        win::RGBQUAD colors[16];
    } info{};
    std::vector<uint8_t> bits;
    Screen() {
        static const uint32_t colors[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                                            0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                                            0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
        for (int i = 0; i < 16; ++i)
            info.colors[i] = win::RGBQUAD{static_cast<uint8_t>(colors[i]), static_cast<uint8_t>(colors[i] >> 8),
                                          static_cast<uint8_t>(colors[i] >> 16), 0};
        info.header.biSize = sizeof(win::BITMAPINFOHEADER);
        info.header.biWidth = kScreenWidth;
        info.header.biHeight = kScreenHeight;
        info.header.biPlanes = 1;
        info.header.biBitCount = 4;
        bits.resize(static_cast<size_t>(kScreenWidth / 2) * kScreenHeight);
        for (int y = 0; y < kScreenHeight; ++y)
            for (int x = 0; x < kScreenWidth / 2; ++x)
                bits[static_cast<size_t>(y) * (kScreenWidth / 2) + x] =
                    static_cast<uint8_t>((((x / 32 + y / 48) & 15) << 4) | ((x / 32 + y / 48 + 1) & 15));
    }
};

void BM_PrintScreen_ours(benchmark::State& state) {
    static const Screen screen;
    const std::string path = "Z:" + output("quillora-bench-print.pdf");
    std::string windows = path;
    for (char& c : windows)
        if (c == '/') c = '\\';
    auto print = [&] {
        win::HDC dc = win::CreateDCA("PDF", "Bench Printer", windows.c_str(), nullptr);
        win::DOCINFOA doc{sizeof(win::DOCINFOA), "Quillora", nullptr, nullptr, 0};
        win::StartDocA(dc, &doc);
        win::StartPage(dc);
        win::StretchDIBits(dc, 0, 0, kImageWidth, kImageHeight, 0, 0, kScreenWidth, kScreenHeight, screen.bits.data(),
                           reinterpret_cast<const win::BITMAPINFO*>(&screen.info), win::DIB_RGB_COLORS, win::SRCCOPY);
        win::EndPage(dc);
        benchmark::DoNotOptimize(win::EndDoc(dc));
        win::DeleteDC(dc);
    };
    // Untimed first, as on the other side: the first PDF a process writes pays for loading
    // and setting up the libraries and for growing the heap, which would otherwise fall on
    // whichever side runs first.
    print();
    for (auto _ : state) print();
}
BENCHMARK(BM_PrintScreen_ours)->Name("print_screen/ours")->Unit(benchmark::kMillisecond);

void BM_PrintScreen_std(benchmark::State& state) {
    // The page as the printer holds it: the stretched screen at the top-left, white around.
    cairo_surface_t* page = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kPageWidth, kPageHeight);
    {
        static const Screen screen;
        auto* data = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(page));
        const int stride = cairo_image_surface_get_stride(page) / 4;
        for (int y = 0; y < kPageHeight; ++y)
            for (int x = 0; x < kPageWidth; ++x) {
                uint32_t c = 0xFFFFFF;
                if (x < kImageWidth && y < kImageHeight) {
                    const int sx = x * kScreenWidth / kImageWidth, sy = kScreenHeight - 1 - y * kScreenHeight / kImageHeight;
                    const uint8_t b = screen.bits[static_cast<size_t>(sy) * (kScreenWidth / 2) + sx / 2];
                    const win::RGBQUAD& q = screen.info.colors[(sx & 1) ? (b & 15) : (b >> 4)];
                    c = (uint32_t{q.rgbRed} << 16) | (uint32_t{q.rgbGreen} << 8) | q.rgbBlue;
                }
                data[y * stride + x] = c;
            }
        cairo_surface_mark_dirty(page);
    }
    const std::string path = output("quillora-bench-cairo.pdf");
    auto write = [&] {
        cairo_surface_t* pdf = cairo_pdf_surface_create(path.c_str(), 612, 792);
        cairo_t* cr = cairo_create(pdf);
        cairo_scale(cr, 72.0 / 300, 72.0 / 300);
        cairo_set_source_surface(cr, page, 75, 75);
        cairo_paint(cr);
        cairo_show_page(cr);
        cairo_destroy(cr);
        cairo_surface_finish(pdf);
        cairo_surface_destroy(pdf);
    };
    write();
    for (auto _ : state) write();
    cairo_surface_destroy(page);
}
BENCHMARK(BM_PrintScreen_std)->Name("print_screen/std")->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) { return bench_ratio::run(argc, argv, 3.0); }
