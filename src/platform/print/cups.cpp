// The CUPS destinations of the host, reached through libcups.
#include "platform/print/print.h"

#include <cups/cups.h>

namespace win::print {

namespace {

std::vector<std::string> host_destinations() {
    cups_dest_t* dests = nullptr;
    int n = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i)
        if (dests[i].name && !dests[i].instance) names.emplace_back(dests[i].name);
    cupsFreeDests(n, dests);
    return names;
}

std::string host_default_destination() {
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr);
    if (!dest) return {};
    std::string name = dest->name ? dest->name : "";
    cupsFreeDests(1, dest);
    return name;
}

bool host_submit(const std::string& destination, const std::string& pdf_path, const std::string& title) {
    return cupsPrintFile2(CUPS_HTTP_DEFAULT, destination.c_str(), pdf_path.c_str(), title.c_str(), 0, nullptr) > 0;
}

const CupsSeam host_seam{host_destinations, host_default_destination, host_submit};

} // namespace

const CupsSeam* host_cups() { return &host_seam; }

} // namespace win::print
