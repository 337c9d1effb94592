/*
 * Keeps one settings file spec for the program and reads and writes private profile entries
 * through it. ini_open keeps the spec only when the file already opens; otherwise reads go on with
 * their defaults until a write makes the file. Each access builds the path afresh from the shared
 * spec, and ini_close drops that spec together with the record of a failed creation.
 */
#include "base/ini.h"

#include "base/aprintf.h"
#include "base/fs.h"
#include "platform/win.h"

#include <string>

namespace {

Fsp settings = nullptr;  // the settings file, or none
bool creation_tried = false;

// A spec of the Windows folder + the file name of string 1504; null when none can be had.
Fsp settings_spec() {
    char folder[win::MAX_PATH];
    char name[64];
    if (win::GetWindowsDirectoryA(folder, sizeof folder) == 0) return nullptr;
    if (win::LoadStringA(win::GetModuleHandleA(nullptr), 1504, name, sizeof name) == 0) return nullptr;
    Fsp spec = nullptr;
    if (fsp_new_from_dir(folder, &spec) != 0 || fsp_set_name(spec, name) != 0) {
        fsp_free(spec);
        return nullptr;
    }
    return spec;
}

bool file_opens(Fsp spec) {
    FileRef ref = fs_open(spec, FS_MODE_READ_ONLY);
    if (!fs_is_open(ref)) return false;
    fs_close(ref);
    return true;
}

std::string settings_path() {
    char path[win::MAX_PATH + 1] = "";
    fsp_get_full_path(settings, path, sizeof path);
    return path;
}

} // namespace

int ini_open() {
    ini_close();
    Fsp spec = settings_spec();
    if (!spec) return 0;
    // A missing file still answers 1 and leaves settings null, the state in which ini_write_string
    // may create the file.
    if (file_opens(spec)) settings = spec;
    else fsp_free(spec);
    return 1;
}

void ini_close() {
    fsp_free(settings);
    settings = nullptr;
    creation_tried = false;
}

int ini_read_string(char* out, int size, const char* section, const char* key, const char* default_value) {
    if (!out || size < 1) return 0;
    // The default goes through "%s", so a percent sign in it is copied as text.
    if (!settings) return aprintf(out, size, "%s", default_value);
    return static_cast<int>(win::GetPrivateProfileStringA(section, key, default_value ? default_value : "", out,
                                                          static_cast<win::DWORD>(size), settings_path().c_str()));
}

int32_t ini_read_int(const char* section, const char* key, int32_t default_value) {
    if (!settings) return default_value;
    return static_cast<int32_t>(win::GetPrivateProfileIntA(section, key, default_value, settings_path().c_str()));
}

int ini_write_string(const char* section, const char* key, const char* value) {
    if (!settings && !creation_tried) {
        // Set before the attempt, so a folder that refuses the file is tried once and not again at
        // every write, until ini_close clears the flag.
        creation_tried = true;
        Fsp spec = settings_spec();
        // Created only when missing: an existing settings file is never truncated.
        if (spec && (file_opens(spec) || fs_create_new_file(spec) == 0)) settings = spec;
        else fsp_free(spec);
    }
    if (!settings) return 0;
    return win::WritePrivateProfileStringA(section, key, value, settings_path().c_str()) ? 1 : 0;
}
