#include "engine/exw.h"

#include "base/ini.h"
#include "base/trace.h"
#include "engine/ex.h"
#include "engine/exrec.h"
#include "shell/open.h"

#include <cstring>
#include <string>

namespace {

std::string records_folder;

std::string load_string(unsigned id) {
    char text[261];
    win::LoadStringA(nullptr, id, text, sizeof text);
    return text;
}

std::string with_backslash(std::string dir) {
    if (!dir.empty() && dir.back() != '\\' && dir.back() != '/') dir += '\\';
    return dir;
}

} // namespace

void exw_init_records_location(Fsp piece) {
    const std::string key = load_string(736);
    char value[261] = "";
    if (piece) {
        char base[261] = "";
        if (fsp_get_base_name(piece, base, sizeof base) == 0 && base[0])
            ini_read_string(value, sizeof value, base, key.c_str(), "");
    }
    if (!value[0]) ini_read_string(value, sizeof value, load_string(6796).c_str(), key.c_str(), "");
    if (value[0]) {
        records_folder = with_backslash(value);
    } else {
        char windows[261] = "";
        win::GetWindowsDirectoryA(windows, sizeof windows);
        std::string dir = with_backslash(windows);
        std::string data = load_string(1507);
        if (dir.size() + data.size() < 261) dir += data;
        records_folder = dir;
    }
    trace(TraceChannel::engine, "records folder %s", records_folder.c_str());
}

const char* exw_records_folder() { return records_folder.c_str(); }

int exw_records_spec(Fsp piece, Fsp* out) {
    *out = nullptr;
    char base[261] = "";
    if (!piece || fsp_get_base_name(piece, base, sizeof base) != 0 || !base[0]) return 8004;
    Fsp spec = nullptr;
    int rc = fsp_new_from_dir(records_folder.c_str(), &spec);
    if (rc == 0) rc = fsp_set_name(spec, base);
    if (rc == 0) rc = exrec_set_file_type(spec);
    if (rc != 0) {
        fsp_free(spec);
        return rc;
    }
    *out = spec;
    return 0;
}

void exw_destroy_window(win::HWND window) {
    ex_save_state(0);
    ex_broadcast(EX_MSG_QUIT);
    ex_stop_modules();
    shell_close_piece();
    if (window) win::DestroyWindow(window);
}
