// The host's libraries that only some runs use (the display's and the sound's, the PDF
// writer's, the print system's) are not linked with the player but opened by their sonames
// when first needed: a start maps only the libraries that every run needs, and a headless
// run never maps those of the display. The module that uses such a library declares, in its
// own namespace, a pointer named after each function it calls (HOST_FUNCTION_POINTER), which
// its unqualified calls then reach instead of the library's declaration, and lists them for
// the library (HOST_FUNCTION_ENTRY).
#pragma once

#include <cstddef>
#include <string>

namespace win {

struct HostFunction {
    const char* name;
    void (*assign)(void* address);
};

#define HOST_FUNCTION_POINTER(name) decltype(&::name) name = nullptr;
#define HOST_FUNCTION_ENTRY(name) \
    ::win::HostFunction{#name, [](void* address) { name = reinterpret_cast<decltype(name)>(address); }},

class HostLibrary {
  public:
    template <size_t N>
    constexpr HostLibrary(const char* soname, const HostFunction (&functions)[N])
        : soname_(soname), functions_(functions), count_(N) {}

    // Opens the library and fills every pointer of its list the first time; later calls
    // answer as the first did. False, with *error naming the library and what failed, when
    // it cannot be opened or lacks one of the functions. Called on the main thread only.
    bool open(std::string* error);
    // The same; the first failure is told on the standard error, after what the program
    // then does without the library ("documents cannot be printed").
    bool open_or_tell(const char* without);

  private:
    enum class State { closed, open, failed };
    const char* soname_;
    const HostFunction* functions_;
    size_t count_;
    State state_ = State::closed;
    std::string error_;
    bool told_ = false;
};

} // namespace win
