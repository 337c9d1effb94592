// quillora-build DESCRIPTION -o FILE [--player PROGRAM]: writes the piece or library that a
// piece description describes; with --player, a copy of the player program with the piece
// appended, which runs the piece when started without an argument.
#include "builder/piece.h"
#include "builder/world.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/stat.h>

namespace {

int usage() {
    // A wrong command line exits with 2, while a failed read, build or write exits with 1.
    std::fprintf(stderr, "usage: quillora-build DESCRIPTION -o FILE [--player PROGRAM]\n");
    return 2;
}

bool read_all(const std::string& path, std::string* text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::stringstream bytes;
    // For an empty file this sets the fail state of `bytes`, not of `in`, so an empty file counts
    // as read and gives an empty text.
    bytes << in.rdbuf();
    *text = bytes.str();
    return !in.bad();
}

} // namespace

int main(int argc, char** argv) {
    std::string input, output, player;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option in last place has no value, fails this test and ends in usage(), as does a
        // second description. A repeated option takes its last value.
        if (arg == "-o" && i + 1 < argc) output = argv[++i];
        else if (arg == "--player" && i + 1 < argc) player = argv[++i];
        else if (input.empty() && !arg.empty() && arg[0] != '-') input = arg;
        else return usage();
    }
    if (input.empty() || output.empty()) return usage();

    std::string text;
    if (!read_all(input, &text)) {
        std::fprintf(stderr, "quillora-build: cannot read %s\n", input.c_str());
        return 1;
    }
    std::string program;
    if (!player.empty() && !read_all(player, &program)) {
        std::fprintf(stderr, "quillora-build: cannot read the player %s\n", player.c_str());
        return 1;
    }

    builder::PieceDescription description;
    std::string error;
    std::vector<uint8_t> file;
    const size_t slash = input.find_last_of('/');
    // The folder is handed to the parser along with the text: "a/b.json" gives "a", "/b.json"
    // gives "/" and "b.json" gives "".
    const std::string folder = slash == std::string::npos ? "" : input.substr(0, slash == 0 ? 1 : slash);
    bool built = builder::parse_description(text, &description, &error, folder);
    // If parsing failed, neither builder runs and `error` keeps the parser's message.
    if (built && player.empty()) built = builder::build_world_file(description, &file, &error);
    else if (built) built = builder::build_appended_player(description, std::vector<uint8_t>(program.begin(), program.end()), &file, &error);
    if (!built) {
        std::fprintf(stderr, "quillora-build: %s: %s\n", input.c_str(), error.c_str());
        return 1;
    }
    // Opened only after the build succeeded, because truncating earlier would destroy an existing
    // output when the description has an error.
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    // Closing flushes the buffer, so a full disk shows up in the test below. The mode is changed
    // only after a good write, and only for a player.
    out.close();
    if (!out || (!player.empty() && chmod(output.c_str(), 0755) != 0)) {
        std::fprintf(stderr, "quillora-build: cannot write %s\n", output.c_str());
        return 1;
    }
    return 0;
}
