// The CUPS destinations of the host, reached through libcups, which is opened when the
// destinations are first asked for.
#include "platform/kernel/host_library.h"
#include "platform/print/print_internal.h"

#include <cups/cups.h>
#include <string>

namespace win::print {

namespace {

#define CUPS_FUNCTIONS(F) \
    F(cupsAddOption) F(cupsCopyDestInfo) F(cupsFindDestDefault) F(cupsFreeDestInfo) F(cupsFreeDests) \
    F(cupsFreeOptions) F(cupsGetDests2) F(cupsGetNamedDest) F(cupsGetOption) F(cupsPrintFile2) F(ippFindAttribute) \
    F(ippGetCollection) F(ippGetInteger) F(ippGetString) F(pwgMediaForLegacy) F(pwgMediaForPPD) F(pwgMediaForPWG)
CUPS_FUNCTIONS(HOST_FUNCTION_POINTER)
const HostFunction cups_functions[] = {CUPS_FUNCTIONS(HOST_FUNCTION_ENTRY)};
#undef CUPS_FUNCTIONS
HostLibrary cups_library("libcups.so.2", cups_functions);

// Without libcups there are no destinations, and only the file printers print.
bool cups_ready() { return cups_library.open_or_tell("the print system's destinations cannot be used"); }

std::vector<std::string> host_destinations() {
    if (!cups_ready()) return {};
    cups_dest_t* dests = nullptr;
    int n = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i)
        if (dests[i].name && !dests[i].instance) names.emplace_back(dests[i].name);
    cupsFreeDests(n, dests);
    return names;
}

std::string host_default_destination() {
    if (!cups_ready()) return {};
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr);
    if (!dest) return {};
    std::string name = dest->name ? dest->name : "";
    cupsFreeDests(1, dest);
    return name;
}

// The paper a media name stands for, in any of the ways CUPS spells them ("iso_a4_210x297mm",
// "A4", "na_letter_8.5x11in", "Letter"); a list ("A4,Tray1") is read up to its first comma.
short paper_of_media(const std::string& media) {
    const std::string name = media.substr(0, media.find(','));
    if (name.empty()) return 0;
    pwg_media_t* m = pwgMediaForPWG(name.c_str());
    if (!m) m = pwgMediaForLegacy(name.c_str());
    if (!m) m = pwgMediaForPPD(name.c_str());
    return m ? paper_of_size(m->width, m->length) : 0;
}

// The destination's default paper: the user's own choice for it ("media" among its
// options), else what the destination reports as its default media, by name or by size.
short host_default_paper(const std::string& destination) {
    if (!cups_ready()) return 0;
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, destination.c_str(), nullptr);
    if (!dest) return 0;
    short paper = 0;
    if (const char* media = cupsGetOption("media", dest->num_options, dest->options)) paper = paper_of_media(media);
    cups_dinfo_t* info = paper ? nullptr : cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest);
    if (info) {
        if (ipp_attribute_t* media = cupsFindDestDefault(CUPS_HTTP_DEFAULT, dest, info, "media")) {
            const char* name = ippGetString(media, 0, nullptr);
            if (name) paper = paper_of_media(name);
        }
        ipp_attribute_t* col = paper ? nullptr : cupsFindDestDefault(CUPS_HTTP_DEFAULT, dest, info, "media-col");
        ipp_t* media_col = col ? ippGetCollection(col, 0) : nullptr;
        ipp_attribute_t* size = media_col ? ippFindAttribute(media_col, "media-size", IPP_TAG_BEGIN_COLLECTION) : nullptr;
        ipp_t* dims = size ? ippGetCollection(size, 0) : nullptr;
        ipp_attribute_t* x = dims ? ippFindAttribute(dims, "x-dimension", IPP_TAG_INTEGER) : nullptr;
        ipp_attribute_t* y = dims ? ippFindAttribute(dims, "y-dimension", IPP_TAG_INTEGER) : nullptr;
        if (x && y) paper = paper_of_size(ippGetInteger(x, 0), ippGetInteger(y, 0));
        cupsFreeDestInfo(info);
    }
    cupsFreeDests(1, dest);
    return paper;
}

bool host_submit(const std::string& destination, const std::string& pdf_path, const std::string& title,
                 const JobOptions& options) {
    if (!cups_ready()) return false;
    cups_option_t* list = nullptr;
    int n = 0;
    n = cupsAddOption("media", options.paper == DMPAPER_A4 ? "iso_a4_210x297mm" : "na_letter_8.5x11in", n, &list);
    n = cupsAddOption("orientation-requested", options.orientation == DMORIENT_LANDSCAPE ? "4" : "3", n, &list);
    n = cupsAddOption("printer-resolution", (std::to_string(options.dpi) + "dpi").c_str(), n, &list);
    int job = cupsPrintFile2(CUPS_HTTP_DEFAULT, destination.c_str(), pdf_path.c_str(), title.c_str(), n, list);
    cupsFreeOptions(n, list);
    return job > 0;
}

const CupsSeam host_seam{host_destinations, host_default_destination, host_default_paper, host_submit};

} // namespace

const CupsSeam* host_cups() { return &host_seam; }

} // namespace win::print
