// The builder's record-file writer: makes pieces, libraries and user records files from
// records given as bytes. It is written apart from the player's own writer so that the
// two check each other.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace builder {

struct Record {
    uint16_t number;  // as a signed 16-bit value in the directory order
    std::vector<uint8_t> data;
};

struct RecordFileOptions {
    std::string magic = "WPCR";  // "WPCR", "WPLI" or "WSTU"
    int32_t version_code = 22;
    int32_t header_version = 4;  // 2, 3 or 4
    bool direct = false;         // a directly indexed directory (records 1..n in order)
    bool reserved_ff = true;     // the 16 bytes after the signature: 0xFF, else 0
    int32_t spare_directory = 0; // extra directory bytes after the entries
    bool directory_last = false; // version 4: the directory after the data, not before
};

// The format code that belongs with a magic: -4 for "WSTU", else -5.
int32_t format_code_for(const std::string& magic);

// The bytes of a record file that begins at `base` in its containing file (the offsets
// it stores are absolute). Records are sorted by signed number unless the directory is
// directly indexed, when record k + 1 must be the k-th given; answers an empty vector
// when the request cannot be written (bad magic or version, a direct directory whose
// records are not 1..n, duplicate numbers).
std::vector<uint8_t> write_record_file(std::vector<Record> records, const RecordFileOptions& options,
                                       int32_t base = 0);

// A stand-in executable with the record file appended: a 64-byte DOS-style header
// ("MZ", the base offset at 0x20) followed by `body` and then the record file.
std::vector<uint8_t> package_mz(const std::vector<uint8_t>& body, std::vector<Record> records,
                                RecordFileOptions options);

// The player's executable with a piece appended: the executable's bytes, the record
// file, and the trailer {"QLPIECE1", i32 base offset}.
std::vector<uint8_t> package_trailer(const std::vector<uint8_t>& executable, std::vector<Record> records,
                                     RecordFileOptions options);

} // namespace builder
