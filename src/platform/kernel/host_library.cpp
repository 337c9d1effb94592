#include "platform/kernel/host_library.h"

#include <cstdio>
#include <dlfcn.h>

namespace win {

bool HostLibrary::open(std::string* error) {
    if (state_ == State::closed) {
        state_ = State::failed;
        // The library stays loaded for the rest of the process: the pointers it filled are
        // called until the end. Its calls are bound as they are first made, as a linked
        // library's are.
        if (void* handle = dlopen(soname_, RTLD_LAZY | RTLD_LOCAL); !handle) {
            // The loader's message names the library ("libx.so.1: cannot open shared object
            // file: No such file or directory").
            const char* why = dlerror();
            error_ = why ? why : std::string(soname_) + ": cannot be loaded";
        } else {
            state_ = State::open;
            for (size_t i = 0; i < count_ && state_ == State::open; ++i) {
                void* address = dlsym(handle, functions_[i].name);
                if (!address) {
                    error_ = std::string(soname_) + " has no function " + functions_[i].name;
                    state_ = State::failed;
                } else {
                    functions_[i].assign(address);
                }
            }
        }
    }
    if (state_ == State::failed && error) *error = error_;
    return state_ == State::open;
}

bool HostLibrary::open_or_tell(const char* without) {
    if (open(nullptr)) return true;
    if (!told_) std::fprintf(stderr, "quillora-player: %s: %s\n", without, error_.c_str());
    told_ = true;
    return false;
}

} // namespace win
