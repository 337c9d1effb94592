// Arbitrary bytes as the disc of the player's own video driver (qvideo.vdr): the file
// [Video] PlayerFile names is opened, measured, sought to its first, middle and last
// frames, played, asked a raw command made of its last bytes, shown through the overlay
// and closed.
#include "platform/kernel/drives.h"
#include "platform/win.h"
#include "support/test_paths.h"

#include <quillora/vdo.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

QuilloraVdoEntry entry = nullptr;
std::string file;
win::HWND window = nullptr;

// Loads the driver once, with drive C in a folder of this run that holds the disc and
// the settings file naming it.
bool prepare() {
    if (entry) return true;
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("quillora-fuzz-qvideo-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir / "WINDOWS");
    setenv("QUILLORA_DRIVE_C", dir.c_str(), 1);
    win::drives_reset();
    file = (dir / "disc.avi").string();
    std::ofstream((dir / "WINDOWS" / "Q35W.INI").string()) << "[Video]\r\nPlayerFile=C:\\disc.avi\r\n";
    win::HMODULE module = win::LoadLibraryA(QUILLORA_VIDEO_DRIVER);
    if (!module) std::abort();
    entry = reinterpret_cast<QuilloraVdoEntry>(win::GetProcAddress(module, "vdo_entry"));
    if (!entry) std::abort();
    window = win::CreateWindowExA(0, "STATIC", "", win::WS_POPUP | win::WS_VISIBLE, 0, 0, 64, 64, nullptr, nullptr,
                                  nullptr, nullptr);
    std::atexit([] { std::filesystem::remove_all(std::filesystem::path(file).parent_path()); });
    return true;
}

int16_t call(QuilloraVdoDevice* device, uint16_t command, const void* block) {
    return entry(device, command, reinterpret_cast<intptr_t>(block));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x40000 || !prepare()) return 0;
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    QuilloraVdoDevice player{0, 1, 0, nullptr};
    QuilloraVdoDevice overlay{0, 1, 0, nullptr};
    entry(&overlay, 25, 0);
    const QuilloraVdoPlace place{0, 0, 64, 64, reinterpret_cast<HWND>(window), nullptr};
    call(&overlay, 29, &place);
    if (call(&player, 1, "Com1") == 0) {
        int32_t length = 0;
        if (call(&player, 16, &length) != 0 || length < 1) std::abort();
        for (int32_t frame : {1, (length + 1) / 2, length}) {
            entry(&player, 5, frame);
            int32_t current = 0;
            if (call(&player, 14, &current) != 0 || current < 1 || current > length) std::abort();
        }
        const QuilloraVdoPlay play{length, 1, 1};
        call(&player, 4, &play);
        const std::string command(reinterpret_cast<const char*>(data) + (size > 8 ? size - 8 : 0), size > 8 ? 8 : size);
        char reply[QUILLORA_VDO_REPLY] = "";
        QuilloraVdoRaw raw{reply, command.c_str(), 7};
        call(&player, 20, &raw);
        const QuilloraVdoText text{command.c_str(), 0, 0};
        call(&player, 18, &text);
        entry(&player, 8, 0);
    }
    entry(&player, 2, 0);
    entry(&overlay, 26, 0);
    return 0;
}
