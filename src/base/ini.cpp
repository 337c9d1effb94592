#include "base/ini.h"

#include "base/aprintf.h"
#include "platform/win.h"

#include <string>

namespace {

std::string settings_path;  // empty while there is no settings file
bool creation_tried = false;

// Windows folder + the file name of string 1504.
std::string settings_name() {
    char folder[win::MAX_PATH];
    char name[64];
    if (win::GetWindowsDirectoryA(folder, sizeof folder) == 0) return std::string();
    if (win::LoadStringA(win::GetModuleHandleA(nullptr), 1504, name, sizeof name) == 0) return std::string();
    std::string path = folder;
    if (path.empty() || path.back() != '\\') path += '\\';
    return path + name;
}

bool file_opens(const std::string& path) {
    win::HANDLE h = win::CreateFileA(path.c_str(), win::GENERIC_READ, win::FILE_SHARE_READ | win::FILE_SHARE_WRITE,
                                     nullptr, win::OPEN_EXISTING, win::FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == win::INVALID_HANDLE_VALUE) return false;
    win::CloseHandle(h);
    return true;
}

} // namespace

int ini_open() {
    settings_path.clear();
    creation_tried = false;
    std::string path = settings_name();
    if (path.empty()) return 0;
    if (file_opens(path)) settings_path = path;
    return 1;
}

void ini_close() {
    settings_path.clear();
    creation_tried = false;
}

int ini_read_string(char* out, int size, const char* section, const char* key, const char* default_value) {
    if (!out || size < 1) return 0;
    if (settings_path.empty()) return aprintf(out, size, "%s", default_value);
    return static_cast<int>(win::GetPrivateProfileStringA(section, key, default_value ? default_value : "", out,
                                                          static_cast<win::DWORD>(size), settings_path.c_str()));
}

int32_t ini_read_int(const char* section, const char* key, int32_t default_value) {
    if (settings_path.empty()) return default_value;
    return static_cast<int32_t>(win::GetPrivateProfileIntA(section, key, default_value, settings_path.c_str()));
}

int ini_write_string(const char* section, const char* key, const char* value) {
    if (settings_path.empty() && !creation_tried) {
        creation_tried = true;
        std::string path = settings_name();
        if (!path.empty()) {
            if (file_opens(path)) {
                settings_path = path;
            } else {
                // Create only when missing: an existing file is never truncated.
                win::HANDLE h = win::CreateFileA(path.c_str(), win::GENERIC_WRITE, win::FILE_SHARE_READ, nullptr,
                                                 win::CREATE_NEW, win::FILE_ATTRIBUTE_NORMAL, nullptr);
                if (h != win::INVALID_HANDLE_VALUE) {
                    win::CloseHandle(h);
                    settings_path = path;
                }
            }
        }
    }
    if (settings_path.empty()) return 0;
    return win::WritePrivateProfileStringA(section, key, value, settings_path.c_str()) ? 1 : 0;
}
