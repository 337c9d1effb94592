// Arbitrary path texts through the spec parser, the setters and the display texts.
#include "base/fsp.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Parses the input as one path and its second half as another, then puts the pair through the
// texts, comparisons and setters. Results are ignored, so only a crash or hang counts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool made = fsp_manager_create() != 0;
    (void)made;
    std::string text(reinterpret_cast<const char*>(data), size);
    std::string first = text.substr(0, text.find('\0'));
    // For "C:\a.txt", eight characters, split is 4 and the other spec parses ".txt".
    size_t split = first.size() / 2;
    FileSpec* spec = fsp_pool_take();
    FileSpec* other = fsp_pool_take();
    if (!spec || !other) return 0;
    spec->parse(first);
    other->parse(first.substr(split));
    spec->resolve_network = 0;
    char buf[300];
    // Each mode is tried with buffers from one byte up to all of buf, so truncation is exercised
    // too.
    for (int mode = 0; mode <= 5; ++mode)
        for (int size_of : {1, 8, 20, 300}) spec->display_text(buf, size_of, mode);
    spec->get_dir(buf, sizeof buf);
    spec->get_root(buf, sizeof buf);
    spec->get_name(buf, sizeof buf);
    spec->get_base_name(buf, sizeof buf);
    spec->get_ext(buf, sizeof buf);
    spec->equals(other);
    spec->same_dir(other);
    spec->same_name(other);
    spec->same_ext(other);
    // The setters come after the comparisons, which therefore see both specs as parsed.
    spec->set_name(first.substr(split).c_str());
    spec->set_ext(first.substr(0, split).c_str());
    spec->set_dir(first.substr(split).c_str());
    spec->make_absolute(other);
    fsp_unc_root_length(spec);
    fsp_free(spec);
    fsp_free(other);
    return 0;
}
