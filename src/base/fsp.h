// File specifications: path-name objects (drive, directory, name, extension) with
// virtual operations, pooled by the FileSpecManager, and the flat fsp_ functions through
// which the rest of the program names files.
#pragma once

#include "base/mem.h"

#include <cstdint>
#include <string>

// A string in a movable block; the storable interface (slots 0-5) is shared with the
// stored file references.
class MovableString {
  public:
    MovableString() = default;
    MovableString(const MovableString&) = delete;
    MovableString& operator=(const MovableString&) = delete;
    virtual ~MovableString();

    virtual MovableString* clone() const { return nullptr; }
    virtual int reserved() { return 0; }
    // Sets the text from `length` bytes of which the text and its zero must fit; 8004 when
    // the text is longer than `length`, 8 out of memory.
    virtual int read(const char* text, int32_t length);
    virtual int32_t stored_size() const { return length_; }
    // Copies the text and its zero into `buffer` (stored_size bytes).
    virtual int write(char* buffer) const;
    virtual int read_old(const char* text, int32_t length) { return read(text, length); }

    // Sets the text (a null text empties it); 0 or 8.
    int set(const char* text);
    int set(const std::string& text);
    // Duplicates another string's block; 0 or 8.
    int copy_from(const MovableString& other);
    // Appends at most `count` characters of `text`; 0 or 8.
    int append(const char* text, int32_t count);
    // Keeps the first `keep` characters, inserts `text`, then keeps the rest after
    // `old_length` replaced characters; 0, 8 or 8004 for a range outside the text.
    int replace(int32_t keep, const char* text, int32_t old_length);
    // Grows the block by n bytes; 8 while locked or out of memory.
    int grow(int32_t n);
    // Length without the zero.
    int32_t length() const { return length_ > 0 ? length_ - 1 : 0; }
    // Locks the block (an empty text gets a one-byte block) and answers the text,
    // terminated at length - 1; null when out of memory.
    char* lock();
    void unlock();
    // The text as a copy.
    std::string str() const;
    // Equality ignoring case; empty and null strings are equal.
    bool equal_nocase(const MovableString& other) const;
    void clear();

  private:
    MemHandle text_ = nullptr;
    char* locked_ = nullptr;
    int32_t length_ = 0;  // with the zero; 0 when there is no text
};

// Root of the spec classes: slots 0-2.
class SpecBase {
  public:
    virtual ~SpecBase() = default;
    virtual int reset() = 0;
    // 5 a Windows file spec, 1 the abstract path spec, 2 a memory spec.
    virtual int kind() const = 0;
    // Display text of modes 0-4 into a buffer of `size`; answers 0 or an error code.
    virtual int display_text(char* buffer, int size, int mode) const = 0;
};

constexpr int SPEC_KIND_PATH = 1;
constexpr int SPEC_KIND_MEMORY = 2;
constexpr int SPEC_KIND_FILE = 5;

// A file held in a movable block.
class MemoryFileSpec : public SpecBase {
  public:
    ~MemoryFileSpec() override;
    int reset() override;
    int kind() const override { return SPEC_KIND_MEMORY; }
    int display_text(char* buffer, int size, int mode) const override;

    MemHandle data = nullptr;
    int32_t data_size = 0;
    int32_t capacity = 0;
};

// Part flags of a path spec.
constexpr uint8_t FSP_HAS_DRIVE = 1;
constexpr uint8_t FSP_HAS_DIR = 2;
constexpr uint8_t FSP_HAS_NAME = 4;
constexpr uint8_t FSP_HAS_EXT = 8;

class FileSpec;
class FileRefList;
class XfspRef;

// A path spec: the path text and where its parts lie; slots 3-23.
class PathSpec : public SpecBase {
  public:
    int kind() const override { return SPEC_KIND_PATH; }
    virtual int make_temp_name() = 0;
    virtual MovableString& path_text() { return path; }
    // Sets the path from the best reference of a stored list (xfsp.cpp); 2 when the list
    // yields no spec, which leaves this spec as it was.
    virtual int set_from_refs(FileRefList* list, int* converted) = 0;
    virtual int set_dir_from_block(MemHandle block);
    virtual int set_dir(const char* text) = 0;
    virtual int dir_as_block(MemHandle* block, int32_t* size);
    virtual int get_dir(char* buffer, int size) const = 0;
    virtual int get_root(char* buffer, int size) const = 0;
    virtual int set_name(const char* text) = 0;
    virtual int get_name(char* buffer, int size) const = 0;
    virtual int get_base_name(char* buffer, int size) const;
    virtual int set_ext(const char* text);
    virtual int get_ext(char* buffer, int size) const;
    virtual int equals(const PathSpec* other) const = 0;
    virtual int same_dir(const PathSpec* other) const = 0;
    virtual int same_name(const PathSpec* other) const = 0;
    virtual int same_ext(const PathSpec* other) const = 0;
    virtual int reserved(int) { return 0; }
    virtual int make_absolute(const PathSpec* other) = 0;
    virtual int disk_free(uint32_t* free_clusters, uint32_t* sectors_per_cluster, uint32_t* bytes_per_sector) = 0;
    // A new stored reference holding the path and the canonical path (xfsp.cpp); null
    // when out of memory.
    virtual XfspRef* new_file_ref() = 0;

    MovableString path;
    uint8_t flags = 0;
    int16_t drive_length = 0;
    int16_t dir_end = 0;
    int16_t name_offset = 0;
    int16_t name_length = 0;
    int32_t resolve_network = 1;
    int32_t long_names = 1;
};

// The Windows file spec.
class FileSpec : public PathSpec {
  public:
    FileSpec() { reset(); }
    int reset() override;
    int kind() const override { return SPEC_KIND_FILE; }
    int display_text(char* buffer, int size, int mode) const override;
    int make_temp_name() override;
    int set_dir(const char* text) override;
    int get_dir(char* buffer, int size) const override;
    int get_root(char* buffer, int size) const override;
    int set_name(const char* text) override;
    int get_name(char* buffer, int size) const override;
    int equals(const PathSpec* other) const override;
    int same_dir(const PathSpec* other) const override;
    int same_name(const PathSpec* other) const override;
    int same_ext(const PathSpec* other) const override;
    int make_absolute(const PathSpec* other) override;
    int disk_free(uint32_t* free_clusters, uint32_t* sectors_per_cluster, uint32_t* bytes_per_sector) override;
    int set_from_refs(FileRefList* list, int* converted) override;
    XfspRef* new_file_ref() override;

    // Parses a path text into the spec (the path grammar); 0 or 8.
    int parse(const std::string& text);
    std::string text() const { return path.str(); }
    std::string dir_text() const;
    std::string name_text() const;
};

// The spec handle of the flat functions: a FileSpec or a MemoryFileSpec.
using Fsp = SpecBase*;

// --- the manager ----------------------------------------------------------------------
constexpr int FSP_POOL_SIZE = 30;
[[nodiscard]] int fsp_manager_create();   // 0 when the pool could not be made
void fsp_manager_destroy();
[[nodiscard]] FileSpec* fsp_pool_take();  // a free pooled spec, else a new one; null when out of memory
void fsp_pool_give(SpecBase* spec);
// Marks the network-connection list for reading again.
void fsp_net_list_stale();

// Parses, rewrites a network drive to UNC form and takes long names (path setter).
[[nodiscard]] int fsp_set_path(FileSpec* spec, const char* text);
void fsp_drive_to_unc(FileSpec* spec);
void fsp_unc_to_drive(FileSpec* spec);
void fsp_to_long_names(FileSpec* spec, bool take_case);
void fsp_to_short_names(FileSpec* spec);

// --- flat functions ---------------------------------------------------------------------
Fsp fsp_new();
Fsp fsp_new_memory();
[[nodiscard]] int fsp_new_from_path(const char* path, Fsp* out);
[[nodiscard]] int fsp_new_from_dir(const char* dir, Fsp* out);
Fsp fsp_copy(Fsp spec);
void fsp_assign(Fsp destination, Fsp source);
void fsp_free(Fsp spec);
[[nodiscard]] int fsp_set_raw_text(Fsp spec, const char* text);
int fsp_set_dir(Fsp spec, const char* text);
[[nodiscard]] int fsp_set_dir_from_block(Fsp spec, MemHandle block);
int fsp_get_dir(Fsp spec, char* buffer, int size);
[[nodiscard]] int fsp_get_dir_block(Fsp spec, MemHandle* block, int32_t* size);
[[nodiscard]] int fsp_get_root(Fsp spec, char* buffer, int size);
int fsp_set_name(Fsp spec, const char* text);
int fsp_get_name(Fsp spec, char* buffer, int size);
int fsp_get_base_name(Fsp spec, char* buffer, int size);
int fsp_get_full_path(Fsp spec, char* buffer, int size);
[[nodiscard]] int fsp_get_canonical_path(Fsp spec, char* buffer, int size);
int fsp_set_ext_code(Fsp spec, uint32_t code);
int fsp_get_ext(Fsp spec, char* buffer4);
uint32_t fsp_pack_ext_code(uint32_t* out, const char* text);
[[nodiscard]] int fsp_set_file_type(Fsp spec, uint32_t type);
int fsp_get_display(Fsp spec, char* buffer, int size, int mode);
[[nodiscard]] int fsp_has_drive(Fsp spec);
int fsp_unc_root_length(Fsp spec);
[[nodiscard]] int32_t fsp_disk_free_bytes(Fsp spec);
[[nodiscard]] int32_t fsp_cluster_size(Fsp spec);
[[nodiscard]] int fsp_name_fits_volume(Fsp spec);
void fsp_fix_long_names(Fsp spec);
int fsp_memory_set(Fsp spec, MemHandle block, int32_t size, int32_t capacity);
int fsp_memory_get(Fsp spec, MemHandle* block, int32_t* size, int32_t* capacity);
[[nodiscard]] int fsp_is_memory(Fsp spec);
[[nodiscard]] int fsp_equal(Fsp spec, Fsp other);
[[nodiscard]] int fsp_same_dir(Fsp spec, Fsp other);
[[nodiscard]] int fsp_same_name(Fsp spec, Fsp other);
[[nodiscard]] int fsp_same_ext(Fsp spec, Fsp other);
// The path spec behind a handle, or null for a null handle or a memory spec.
[[nodiscard]] FileSpec* fsp_file(Fsp spec);
