// Arbitrary bytes as a movie file through the player's own movie driver (qmovie.xmo):
// opened, described, sought to its first, middle and last frames, and drawn.
#include "platform/kernel/drives.h"
#include "platform/win.h"
#include "support/test_paths.h"

#include <quillora/xmo.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// Stays null until the driver is loaded, so it also tells prepare() that its work is done.
QuilloraXmoEntry entry = nullptr;
std::string file;

// Loads the driver once, with drive C in a folder of this run that holds the movie file.
bool prepare() {
    if (entry) return true;
    // The process id keeps parallel runs from overwriting each other's movie file.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("quillora-fuzz-qmovie-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    setenv("QUILLORA_DRIVE_C", dir.c_str(), 1);
    win::drives_reset();
    file = (dir / "movie.avi").string();
    win::HMODULE module = win::LoadLibraryA(QUILLORA_MOVIE_DRIVER);
    if (!module) std::abort();
    entry = reinterpret_cast<QuilloraXmoEntry>(win::GetProcAddress(module, "xmo_entry"));
    if (!entry) std::abort();
    // The handler is registered after file was constructed, so it runs before that string is
    // destroyed.
    std::atexit([] { std::filesystem::remove_all(std::filesystem::path(file).parent_path()); });
    return true;
}

// For commands whose parameter is a pointer; those taking a plain number, such as 17, go straight
// to entry.
int16_t call(QuilloraXmoInstance* in, uint16_t command, const void* block) {
    return entry(in, command, reinterpret_cast<intptr_t>(block));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x40000 || !prepare()) return 0;
    {
        // The inner scope closes the stream, so all bytes are written out before the driver opens
        // the file.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    QuilloraXmoInstance in{};
    QuilloraXmoOpen open{};
    if (call(&in, 4, &open) != 0) std::abort();
    const QuilloraXmoFile names{"C:\\movie.avi", "C:\\movie.avi"};
    // A non-zero answer is an ordinary refusal of the input; the closing commands 5 and 6 are
    // still sent.
    if (call(&in, 10, &names) == 0) {
        QuilloraXmoDescription d{};
        if (call(&in, 7, &d) != 0) std::abort();
        // An accepted file must have at least one frame, which keeps the d.frames - 1 below from
        // going negative.
        if (d.frames < 1 || d.width < 1 || d.height < 1 || !(d.rate > 0)) std::abort();
        win::HDC screen = win::GetDC(nullptr);
        win::HDC dc = win::CreateCompatibleDC(screen);
        win::HBITMAP bitmap = win::CreateCompatibleBitmap(screen, 32, 32);
        win::HGDIOBJ old = win::SelectObject(dc, bitmap);
        // Five frames give 0, 2 and 4; a single frame gives 0 three times.
        for (int32_t frame : {0, d.frames / 2, d.frames - 1}) {
            entry(&in, 17, frame);
            // Starting at -1 makes a driver that reports success without writing a position abort
            // too.
            int32_t current = -1;
            if (call(&in, 14, &current) != 0 || current < 0 || current >= d.frames) std::abort();
            const QuilloraXmoDraw draw{reinterpret_cast<HDC>(dc), 0, 0, 32, 32};
            call(&in, 23, &draw);
        }
        // The bitmap must be out of the device context before it can be deleted, so the old one is
        // selected back first.
        win::SelectObject(dc, old);
        win::DeleteObject(bitmap);
        win::DeleteDC(dc);
        win::ReleaseDC(nullptr, screen);
    }
    entry(&in, 5, 0);
    entry(&in, 6, 0);
    return 0;
}
