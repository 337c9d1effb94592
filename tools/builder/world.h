// The builder's world writer: turns a piece description into the records of a piece or
// library (world header, node and group chunks, title pool and title hashes, library
// names, link tables, library records and their stored file references) and into the
// record file. It is written apart from the player's readers so that each checks the
// other.
#pragma once

#include "builder/piece.h"
#include "builder/recfile.h"

#include <cstdint>
#include <string>
#include <vector>

namespace builder {

// Record numbers the writer gives its own records when the description does not take
// them first.
bool build_world_records(const PieceDescription& description, std::vector<Record>* records, std::string* error);
bool build_world_file(const PieceDescription& description, std::vector<uint8_t>* file, std::string* error);
// A copy of the player program's bytes with the piece appended, its record file's offsets
// written for its place after the program, and the trailer by which the player finds it:
// the program then runs the piece when started without an argument. Refuses a library.
bool build_appended_player(const PieceDescription& description, const std::vector<uint8_t>& player,
                           std::vector<uint8_t>* file, std::string* error);

// The title hash that pieces store: the title cut to 409 characters and lower-cased in
// Windows-1252, each byte a signed value.
uint16_t stored_title_hash(const std::string& title);

} // namespace builder
