#include "media/vdo.h"

#include "base/fs.h"
#include "base/fsp.h"

#include <algorithm>
#include <string>
#include <vector>

int vdo_enum_driver_files(const char* pattern, VdoDriverFileProc callback, const char* entry_name, void* data) {
    Fsp folder = nullptr;
    if (fs_module_folder(&folder) != 0 || !folder) return VDO_NO_SPEC;
    // The names are taken first (a driver's callback may list files of its own), in
    // order, so that the drivers are asked in the same order on every system.
    std::vector<std::string> names;
    if (fs_find_first(folder, pattern) == 0) {
        Fsp entry = fsp_new();
        int is_folder = 0;
        char name[261];
        while (entry && fs_find_next(entry, &is_folder))
            if (!is_folder && fsp_get_name(entry, name, sizeof name) == 0) names.emplace_back(name);
        fsp_free(entry);
    }
    std::sort(names.begin(), names.end());
    int answer = 0;
    for (const std::string& name : names) {
        fsp_set_name(folder, name.c_str());
        DllModule* module = dll_module_new();
        DllProc* proc = dll_module_load(module, folder) == 0 ? dll_module_get_proc(module, entry_name) : nullptr;
        if (!proc) {
            dll_module_free(module);
            delete module;
            continue;
        }
        answer = callback(name.c_str(), proc, data);
        dll_proc_release(proc);
        if (answer) break;
    }
    fsp_free(folder);
    return answer;
}
