// Opens a builder-made piece in memory as the running world, for the benchmarks that run
// the engine over it.
#pragma once

#include "builder/piece.h"
#include "builder/world.h"
#include "expr/var.h"
#include "store/lib.h"
#include "store/nd.h"
#include "store/rm.h"
#include "store/ver.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

// Builds the description into a piece file at path; false (with a message on stderr when
// the description is refused) when anything fails.
inline bool bench_write_piece(const std::string& path, const std::string& description) {
    builder::PieceDescription d;
    std::string error;
    std::vector<uint8_t> file;
    if (!builder::parse_description(description, &d, &error) || !builder::build_world_file(d, &file, &error)) {
        std::fprintf(stderr, "cannot build the piece: %s\n", error.c_str());
        return false;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    return static_cast<bool>(out);
}

// Builds the description into *image and opens it as world 1, the running world; false
// (with a message on stderr when the description is refused) when anything fails.
inline bool bench_open_running_piece(const std::string& description, std::vector<uint8_t>* image) {
    builder::PieceDescription d;
    std::string error;
    if (!builder::parse_description(description, &d, &error) || !builder::build_world_file(d, image, &error)) {
        std::fprintf(stderr, "cannot build the piece: %s\n", error.c_str());
        return false;
    }
    if (!rm_init()) return false;
    rm_set_budget(256 << 20);
    var_install_world_steps();
    if (nd_world_table_create() != 1 || lib_links_create() != 1 || lib_list_create() != 1) return false;
    if (rm_open_memory(image, 1, 2, ver_header_callback, VER_MAGIC_PIECE, 0) != 0) return false;
    if (nd_world_open(1) != 0) return false;
    nd_set_running_world(1);
    return true;
}
