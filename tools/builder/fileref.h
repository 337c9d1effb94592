// The builder's writer of stored file references: the bytes that pieces keep to name a
// library, a user-code file or an external movie. Written apart from the player's own
// reference code so that the two check each other.
//
// A list has slots; slot k holds a reference of kind k (0 a Windows path, 1 a Windows
// path with its canonical form, 2 the other platform's reference), and slots 3 and up
// hold kind-3 references (bytes kept as they are). Typical use for a library record:
//
//     std::vector<uint8_t> blob = builder::fileref_list_for_path("C:\\COURSE\\SHAPES.QPL");
//
// or, with chosen slots:
//
//     builder::fileref_list({builder::FileRefItem::path_ref("shapes.qpl"), {},
//                            builder::FileRefItem::foreign_path("Disk:Course:Shapes")});
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace builder {

struct FileRefItem {
    int kind = -1;                   // -1 an empty slot, else 0-3
    std::string path;                // kinds 0 and 1; kind 2 in path form (":" separators)
    std::string canonical;           // kind 1 (may be empty)
    uint32_t carried = 0;            // kind 2: the word carried through
    bool record_form = false;        // kind 2: volume, folder and name instead of a path
    uint16_t volume = 0;             // kind 2 record form
    int32_t folder = 0;              // kind 2 record form
    std::string name;                // kind 2 record form, at most 63 characters
    std::vector<uint8_t> raw;        // kind 3: the stored bytes themselves

    static FileRefItem empty() { return {}; }
    static FileRefItem path_ref(const std::string& windows_path);
    static FileRefItem canonical_ref(const std::string& windows_path, const std::string& canonical = "");
    static FileRefItem foreign_path(const std::string& colon_path, uint32_t carried = 0);
    static FileRefItem foreign_record(uint16_t volume, int32_t folder, const std::string& name, uint32_t carried = 0);
    static FileRefItem raw_ref(const std::vector<uint8_t>& bytes);
};

// The stored form of one reference (without its size word); empty for an empty slot or
// for a kind-0 or kind-1 reference without texts.
std::vector<uint8_t> fileref_item_bytes(const FileRefItem& item);

// A list in the current form: marker 1, the slot count, then {i32 size, bytes} per slot.
// Answers an empty vector when an item's kind does not belong in its slot.
std::vector<uint8_t> fileref_list(const std::vector<FileRefItem>& slots);

// The list the player itself writes for a file: slot 0 empty, slot 1 the kind-1
// reference of the path (and its canonical form, when given).
std::vector<uint8_t> fileref_list_for_path(const std::string& windows_path, const std::string& canonical = "");

// A list in the older three-part form: {i32 size, bytes} for kinds 0, 1 and 2. The
// kind-1 part is its path text alone. Answers an empty vector for items of other kinds.
std::vector<uint8_t> fileref_old_list(const FileRefItem& kind0, const FileRefItem& kind1, const FileRefItem& kind2);

} // namespace builder
