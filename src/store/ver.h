// The record-file container: signature block, header, directory and free-space list.
// Pieces ("WPCR"), libraries ("WPLI") and user records files ("WSTU") share it. Stored
// fields are little-endian and read and written one by one; offsets in the header and
// the directory are absolute offsets in the containing file.
#pragma once

#include "base/fs.h"
#include "base/layout.h"
#include "base/mem.h"

#include <cstdint>
#include <vector>

// Result codes of the format.
constexpr int32_t VER_DAMAGED = 5000;
constexpr int32_t VER_TOO_OLD = 5001;
constexpr int32_t VER_MISSING_RECORD = 5002;
constexpr int32_t VER_WRONG_KIND = 5004;
constexpr int32_t VER_READ_FAILED = 5006;
constexpr int32_t VER_TOO_NEW = 5009;
constexpr int32_t VER_OTHER_PLATFORM = 5013;
constexpr int32_t VER_FIXED_DIRECTORY = 5014;
constexpr int32_t VER_DISK_FULL = 112;

constexpr int32_t VER_SIGNATURE_SIZE = 16;
constexpr int32_t VER_HEADER_SIZE = 74;
constexpr int32_t VER_ENTRY_SIZE = 16;
constexpr int32_t VER_V2_ENTRY_SIZE = 10;
// The header starts after the signature block and 16 reserved bytes.
constexpr int32_t VER_HEADER_AT = 32;

// The signature before a file's header: its kind (magic), the kind's complement, the
// version and the format code.
struct VerSignature {
    uint32_t magic;
    uint32_t check;
    int32_t version;
    int32_t format;
};
inline constexpr auto VER_SIGNATURE_LAYOUT = layout::table<VerSignature, VER_SIGNATURE_SIZE>(
    layout::u32("magic", 0, &VerSignature::magic), layout::u32("check", 4, &VerSignature::check),
    layout::s32("version", 8, &VerSignature::version), layout::s32("format", 12, &VerSignature::format));

constexpr uint16_t VER_FLAG_DIRECT = 0x0001;
constexpr uint8_t VER_ENTRY_PLACED = 0x01;

// A magic as the u32 of its four bytes.
constexpr uint32_t ver_magic(const char (&text)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(text[0])) |
           (static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 8) |
           (static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(text[3])) << 24);
}
constexpr uint32_t VER_MAGIC_PIECE = ver_magic("WPCR");
constexpr uint32_t VER_MAGIC_LIBRARY = ver_magic("WPLI");
constexpr uint32_t VER_MAGIC_RECORDS = ver_magic("WSTU");
// Four blanks: write nothing, accept any magic.
constexpr uint32_t VER_MAGIC_ANY = 0x20202020;
constexpr int32_t VER_FORMAT_RECORDS = -4;
constexpr int32_t VER_FORMAT_OTHERS = -5;

// The open file under a container: a table of procedures over a file or a memory image.
// Every procedure answers 0 or a system error code.
struct VerFileOps {
    int32_t (*read_at)(void* file, int64_t offset, void* buffer, int32_t count, int32_t* done);
    int32_t (*write_at)(void* file, int64_t offset, const void* buffer, int32_t count, int32_t* done);
    int64_t (*size)(void* file);
    int32_t (*set_size)(void* file, int64_t size);
    int32_t (*flush)(void* file);
    // The last-write time, kept across an open that changed nothing.
    int32_t (*get_time)(void* file, uint64_t* time);
    int32_t (*set_time)(void* file, uint64_t time);
    void (*close)(void* file);
};
struct VerFile {
    const VerFileOps* ops;
    void* file;
    // 1 for a memory image (allocation unit 4096), 0 for a disk file.
    int memory;
};

// A file open in the file layer; closing the VerFile closes it.
VerFile ver_fs_file(FileRef ref);
// A memory image as a file; the bytes are owned by the caller and outlive the VerFile.
VerFile ver_memory_file(std::vector<uint8_t>* bytes);

// Reads exactly count bytes: 0, the system code, or VER_READ_FAILED for a short read.
[[nodiscard]] int32_t ver_read_exact(const VerFile& file, int64_t offset, void* buffer, int32_t count);
// Writes all count bytes: 0, the system code, or VER_DISK_FULL for a short write.
[[nodiscard]] int32_t ver_write_all(const VerFile& file, int64_t offset, const void* buffer, int32_t count);

// The 74-byte header; reserved bytes are written as 0 and not kept.
struct VerHeader {
    int32_t version;
    int32_t end_offset;
    int32_t data_size;
    int32_t dir_size;
    int32_t dir_count;
    int32_t dir_offset;
    int32_t free_bytes;
    int32_t live_bytes;
    uint16_t must_be_zero;
    uint16_t flags;
};
inline constexpr auto VER_HEADER_LAYOUT = layout::table<VerHeader, VER_HEADER_SIZE>(
    layout::s32("version", 0, &VerHeader::version), layout::s32("end_offset", 4, &VerHeader::end_offset),
    layout::s32("data_size", 8, &VerHeader::data_size), layout::s32("dir_size", 12, &VerHeader::dir_size),
    layout::s32("dir_count", 16, &VerHeader::dir_count), layout::s32("dir_offset", 20, &VerHeader::dir_offset),
    layout::s32("free_bytes", 24, &VerHeader::free_bytes), layout::s32("live_bytes", 28, &VerHeader::live_bytes),
    layout::u16("must_be_zero", 32, &VerHeader::must_be_zero), layout::u16("flags", 54, &VerHeader::flags));
void ver_header_decode(const uint8_t* bytes, VerHeader* header);
void ver_header_encode(const VerHeader& header, uint8_t* bytes);

// One directory entry in memory (the stored form has 8 more reserved bytes).
struct VerEntry {
    uint16_t number;
    uint8_t flags;
    int32_t offset;
    int32_t size;
};
// The flags byte is read as stored and written as 0: the placed flag lives in memory only.
inline constexpr auto VER_ENTRY_LAYOUT = layout::table<VerEntry, VER_ENTRY_SIZE>(
    layout::u16("number", 0, &VerEntry::number), layout::u8("flags", 2, &VerEntry::flags),
    layout::s32("offset", 8, &VerEntry::offset), layout::s32("size", 12, &VerEntry::size));
// An entry of a version 2 directory, read only; its offset counts from the directory's base.
inline constexpr auto VER_V2_ENTRY_LAYOUT = layout::table<VerEntry, VER_V2_ENTRY_SIZE>(
    layout::u16("number", 0, &VerEntry::number), layout::s32("offset", 2, &VerEntry::offset),
    layout::s32("size", 6, &VerEntry::size));
void ver_entry_decode(const uint8_t* bytes, VerEntry* entry);
void ver_entry_encode(const VerEntry& entry, uint8_t* bytes);

// A hole of the free-space list.
struct VerHole {
    int32_t offset;
    int32_t size;
};

// The directory, the header and the free-space list of one container.
struct VerDirectory {
    VerHeader header;
    int32_t base;        // B
    int32_t length;      // the container's length (the end offset when read)
    std::vector<VerEntry> entries;  // a directly indexed directory holds entry n at n - 1
    int32_t capacity;    // bytes of room in the directory's place
    int32_t place;       // the directory's place in the file, 0 when it has none
    int32_t place_size;  // bytes of that place
    int32_t last_index;  // -1 when nothing is remembered
    // What is known of the free numbers from free_from (positive; 0 when nothing is
    // remembered): every number from there up to free_number is taken, except
    // free_number itself when free_known (then the answer of ver_free_number). Entries
    // are added and removed through ver_store_entry_at and ver_remove_entry_at, which
    // keep it right.
    uint16_t free_from = 0;
    uint16_t free_number = 0;
    uint8_t free_known = 0;
    std::vector<VerHole> holes;  // ascending size, newer first on ties
};

// The program's version code: custom resource type 260, id 1, read once.
[[nodiscard]] int32_t ver_format_version();
// The player's own executable (an ELF file) carries its piece after its end, followed by
// a trailer: the 8 letters "QLPIECE1" and the i32 base offset of the record file.
constexpr int32_t VER_TRAILER_SIZE = 12;
constexpr char VER_TRAILER_TEXT[] = "QLPIECE1";
struct VerTrailer {
    uint32_t base;
};
// The trailer's number after its 8 letters, read only.
inline constexpr auto VER_TRAILER_LAYOUT =
    layout::table<VerTrailer, VER_TRAILER_SIZE>(layout::u32("base", 8, &VerTrailer::base));

// The first 64 bytes of a program that begins with "MZ", read only: the i32 at 0x20 is
// where the record file appended to it begins.
constexpr int32_t VER_PROGRAM_HEAD_SIZE = 64;
struct VerProgramHead {
    int32_t overlay;
};
inline constexpr auto VER_PROGRAM_HEAD_LAYOUT =
    layout::table<VerProgramHead, VER_PROGRAM_HEAD_SIZE>(layout::s32("overlay", 0x20, &VerProgramHead::overlay));

// The base offset of a record file appended to an executable: the i32 at 0x20 when the
// file begins with "MZ"; the trailer's offset for an ELF file that ends with one (-1 when
// that offset leaves no room for a piece between the program's headers and the trailer,
// which the signature check then refuses as damaged); else 0.
[[nodiscard]] int32_t ver_exe_overlay_offset(const VerFile& file);
// ver_exe_overlay_offset of the file a spec names, opened read-only for the purpose.
[[nodiscard]] int32_t ver_exe_overlay_offset_of(Fsp spec);

// 0, 5001 or 5009.
[[nodiscard]] int32_t ver_check_format_code(int32_t stored, int32_t expected);
// Mode 0 reads and checks the signature block at base; other modes write it.
[[nodiscard]] int32_t ver_header_io(int mode, const VerFile* file, int32_t base, uint32_t* magic, int32_t* version,
                      int32_t expected_format, int32_t* format);
// The signature callback of the record manager. Mode 0 reads at the container's base,
// mode 1 writes there, mode 2 writes a new container at the end of the file.
[[nodiscard]] int32_t ver_header_callback(int mode, const VerFile* file, int32_t* header_offset, uint32_t* magic,
                            int32_t* format);
using VerHeaderCallback = int32_t (*)(int mode, const VerFile* file, int32_t* header_offset, uint32_t* magic,
                                      int32_t* format);

// Reads and checks the header and the directory of a container whose header is at
// header_offset, in a file of file_size bytes. Version 2 and 3 come back as version 4.
[[nodiscard]] int32_t ver_read_directory(const VerFile& file, int32_t header_offset, int64_t file_size, VerDirectory* dir);
// An empty directory for a new container.
void ver_new_directory(int32_t header_offset, VerDirectory* dir);
// The stored directory: entry_count entries plus, for a directly indexed directory, its
// sentinel; padded with zeros to `bytes` when that is larger.
std::vector<uint8_t> ver_encode_directory(const VerDirectory& dir, int32_t bytes);

// Directory search: the index, or the complement of the insertion point.
[[nodiscard]] int32_t ver_find(VerDirectory* dir, uint16_t number);
// The entry of a record, none when the record does not exist.
[[nodiscard]] VerEntry* ver_entry_of(VerDirectory* dir, uint16_t number);
// The first number without an entry from `number` on (a number of 0 starts at 1), walking
// up from a positive and down from a negative one without leaving the 16-bit range; 0
// when every number on the way has an entry. For a directory that is not directly indexed.
uint16_t ver_free_number(VerDirectory* dir, uint16_t number);
// Inserts or replaces the entry of entry.number: 0 or 5014. The _at form takes what
// ver_find answered for the number, with the entries unchanged since.
[[nodiscard]] int32_t ver_store_entry(VerDirectory* dir, const VerEntry& entry, int* directory_grew);
[[nodiscard]] int32_t ver_store_entry_at(VerDirectory* dir, int32_t found, const VerEntry& entry, int* directory_grew);
// Removes a record's entry: 0, or 5014 for a directly indexed directory. The _at form
// removes the entry at an index ver_find answered.
int32_t ver_remove_entry(VerDirectory* dir, uint16_t number);
void ver_remove_entry_at(VerDirectory* dir, int32_t index);

// Free space: rebuilt from the directory (plus an extra extent when its size is not 0),
// taken best fit (-1 when no hole fits), and given back with merging.
void ver_rebuild_holes(VerDirectory* dir, VerHole extra);
[[nodiscard]] int32_t ver_take_hole(VerDirectory* dir, int32_t size);
void ver_give_back(VerDirectory* dir, VerHole extent);

// The bytes between the n-th and the n+1-th i32 offset of a block that begins with a
// table of offsets; none when they are equal or do not lie inside the block.
MemHandle ver_copy_table_block(MemHandle block, int32_t n);
