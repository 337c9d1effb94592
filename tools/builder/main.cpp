// quillora-build DESCRIPTION -o FILE: writes the piece or library that a piece
// description describes.
#include "builder/piece.h"
#include "builder/world.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace {

int usage() {
    std::fprintf(stderr, "usage: quillora-build DESCRIPTION -o FILE\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::string input, output;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-o" && i + 1 < argc) output = argv[++i];
        else if (input.empty() && !arg.empty() && arg[0] != '-') input = arg;
        else return usage();
    }
    if (input.empty() || output.empty()) return usage();

    std::ifstream in(input, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "quillora-build: cannot read %s\n", input.c_str());
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();

    builder::PieceDescription description;
    std::string error;
    std::vector<uint8_t> file;
    const size_t slash = input.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "" : input.substr(0, slash == 0 ? 1 : slash);
    if (!builder::parse_description(text.str(), &description, &error, folder) ||
        !builder::build_world_file(description, &file, &error)) {
        std::fprintf(stderr, "quillora-build: %s: %s\n", input.c_str(), error.c_str());
        return 1;
    }
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "quillora-build: cannot write %s\n", output.c_str());
        return 1;
    }
    return 0;
}
