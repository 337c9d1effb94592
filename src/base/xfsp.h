// Stored file references: the lists of alternative references to one file that pieces
// keep for libraries, user-code files and external movies, in a form that both
// authoring platforms write and read, and their conversion to and from file specs.
#pragma once

#include "base/fsp.h"
#include "base/layout.h"
#include "base/list.h"

#include <cstdint>
#include <string>

// Reference kinds; a list keeps the reference of kind k in slot k, and kind-3
// references in slots 3 and up.
constexpr int XFSP_KIND_PATH = 0;     // a Windows path
constexpr int XFSP_KIND_CANONICAL = 1; // a Windows path and its canonical form
constexpr int XFSP_KIND_FOREIGN = 2;  // the other platform's path or volume/folder/name record
constexpr int XFSP_KIND_OPAQUE = 3;   // bytes this platform cannot interpret, kept as they are

// Size of a kind-2 reference in record form, and the room of its name (with the zero).
constexpr int32_t XFSP_RECORD_SIZE = 76;
constexpr int32_t XFSP_RECORD_NAME_ROOM = 64;

// A stored reference. Every kind begins with its first text (the MovableString this
// class is); the storable slots 0-5 are the string's, overridden per kind.
class XfspRef : public MovableString {
  public:
    explicit XfspRef(int kind) : kind_(kind) {}
    int kind() const { return kind_; }

    XfspRef* clone() const override = 0;
    // Sets the reference from its stored bytes; 0, 8, 8004 (a text or field running past
    // `length`) or 5000 (a kind-1 length running past the item).
    int read(const char* bytes, int32_t length) override = 0;
    int32_t stored_size() const override = 0;
    int write(char* buffer) const override = 0;
    int read_old(const char* bytes, int32_t length) override { return read(bytes, length); }
    // Empties the reference (hides the string's own clear, which only empties the text).
    virtual void clear() { MovableString::clear(); }
    MovableString& text() { return *this; }
    // A new reference of another kind made from this one; null when there is no such
    // conversion or out of memory.
    virtual XfspRef* convert(int kind) const = 0;
    // A text for people, cut to size - 1 characters; 0 or 8004 for no buffer.
    virtual int display_text(char* buffer, int size) const = 0;
    // A new pooled spec named by the reference; null when it names none.
    virtual FileSpec* make_spec() const { return nullptr; }
    virtual MovableString& second_text() { return *this; }

  private:
    int kind_;
};

// Kind 0: a Windows path.
class XfspPathRef : public XfspRef {
  public:
    XfspPathRef() : XfspRef(XFSP_KIND_PATH) {}
    XfspRef* clone() const override;
    int read(const char* bytes, int32_t length) override;
    int32_t stored_size() const override;
    int write(char* buffer) const override;
    XfspRef* convert(int kind) const override;
    int display_text(char* buffer, int size) const override;
    FileSpec* make_spec() const override;
};

// Kind 1: a Windows path and its canonical form (drive letter, short names).
class XfspCanonicalRef : public XfspRef {
  public:
    XfspCanonicalRef() : XfspRef(XFSP_KIND_CANONICAL) {}
    XfspRef* clone() const override;
    int read(const char* bytes, int32_t length) override;
    int32_t stored_size() const override;
    int write(char* buffer) const override;
    // The old form kept the path text alone.
    int read_old(const char* bytes, int32_t length) override;
    void clear() override;
    XfspRef* convert(int kind) const override;
    int display_text(char* buffer, int size) const override;
    FileSpec* make_spec() const override;
    MovableString& second_text() override { return canonical; }

    MovableString canonical;
};

// Kind 2: the other platform's reference, with big-endian fields. In path form the first
// text holds a path whose components are separated by ":"; in record form the volume,
// folder and name say where the file is.
class XfspForeignRef : public XfspRef {
  public:
    XfspForeignRef() : XfspRef(XFSP_KIND_FOREIGN) {}
    XfspRef* clone() const override;
    int read(const char* bytes, int32_t length) override;
    int32_t stored_size() const override;
    int write(char* buffer) const override;
    void clear() override;
    XfspRef* convert(int kind) const override;
    int display_text(char* buffer, int size) const override;

    uint32_t carried = 0;  // read, kept and written back; 0 in references made here
    bool path_form = true;
    uint16_t volume = 0;
    int32_t folder = 0;
    char name[XFSP_RECORD_NAME_ROOM] = {};
};

// Kind 3: a reference kept byte for byte so that it is written back unchanged.
class XfspOpaqueRef : public XfspRef {
  public:
    XfspOpaqueRef() : XfspRef(XFSP_KIND_OPAQUE) {}
    ~XfspOpaqueRef() override;
    XfspRef* clone() const override;
    int read(const char* bytes, int32_t length) override;
    int32_t stored_size() const override { return length_; }
    int write(char* buffer) const override;
    void clear() override;
    XfspRef* convert(int) const override { return nullptr; }
    int display_text(char* buffer, int size) const override;

  private:
    MemHandle bytes_ = nullptr;
    int32_t length_ = 0;
};

// A new empty reference of a kind (kinds above 3 are kind 3); null when out of memory.
[[nodiscard]] XfspRef* xfsp_ref_new(int kind);

// The other platform's path form of a Windows path: the drive or UNC start dropped,
// separators turned into ":" (C:\dir\file gives dir:file).
std::string xfsp_to_foreign_path(const std::string& path);
// A Windows path from the other platform's path form: a text with ":" gives "\\" and the
// text with every ":" turned into "\"; a text without ":" is taken as it is.
std::string xfsp_from_foreign_path(const std::string& text);

// Form marker of the current stored form.
constexpr int32_t XFSP_LIST_MARKER = 1;

// The fixed head of a list in its current stored form: the marker, then the number of
// items that follow, each an i32 size and that many bytes.
constexpr int32_t XFSP_LIST_HEAD_SIZE = 8;
struct XfspListHead {
    uint32_t marker;
    int32_t count;
};
inline constexpr auto XFSP_LIST_HEAD_LAYOUT = layout::table<XfspListHead, XFSP_LIST_HEAD_SIZE>(
    layout::u32("marker", 0, &XfspListHead::marker), layout::s32("count", 4, &XfspListHead::count));

// A list of alternative references to one file, indexed by kind.
class FileRefList {
  public:
    FileRefList();
    FileRefList(const FileRefList&) = delete;
    FileRefList& operator=(const FileRefList&) = delete;
    ~FileRefList();

    // Empties the list and reads a blob in the current or the old form; a null blob is
    // an empty list. 0, or the code of the first item or field that failed (8, 8004,
    // 5000); the list is then empty. A list read writes back the blob it reads again.
    int read(const uint8_t* bytes, int32_t length);
    // Bytes the current form takes: 8 + the sum over the slots of 4 + item size.
    int32_t stored_size() const;
    // Writes the current form into a buffer of stored_size bytes; 0 or 8004.
    int write(uint8_t* buffer) const;

    // The reference of a slot, or null.
    XfspRef* get(int32_t slot) const;
    // Stores a reference in a slot, destroying the one there; the list owns it from now
    // on, also when storing fails (8). 0, 8 or 8004 for a negative slot.
    int put(int32_t slot, XfspRef* ref);
    // Destroys every reference.
    void clear();
    // Slots written: one more than the highest slot in use.
    int32_t slot_count() const { return refs_.count; }

    int32_t converted = 0;  // set when the list was read from the old form

  private:
    int read_current(const uint8_t* bytes, int32_t length);
    int read_old(const uint8_t* bytes, int32_t length);
    int read_item(const uint8_t* bytes, int32_t length, int32_t* at, int32_t slot, bool old_form);

    PointerList refs_;
};

// Stores in slot 1 the kind-1 reference of the spec (replacing one already there); 8
// when it cannot be made or stored, 8004 for a null list or a spec that is not a file spec.
[[nodiscard]] int xfsp_list_add_spec(FileRefList* list, Fsp spec);
// A new pooled spec named by the list's best reference (kind 1, else kind 0, else kind
// 2 converted), or null. Reports the converted flag and clears it.
[[nodiscard]] FileSpec* xfsp_list_to_spec(FileRefList* list, int* converted);
// The spec named by the list stored in the block's first `length` bytes (read, then
// xfsp_list_to_spec), or null.
[[nodiscard]] FileSpec* xfsp_block_to_spec(MemHandle block, int32_t length);

// The flat list functions of the file specs.
[[nodiscard]] FileRefList* fsp_list_new();
// A new list read from the block's first `length` bytes; null when out of memory, when
// `length` passes the block, or when reading fails.
[[nodiscard]] FileRefList* fsp_list_from_block(MemHandle block, int32_t length);
void fsp_list_free(FileRefList* list);
// A new spec set from the list; it is handed out even when the list names no file (then
// it is empty and 2 is answered). 8 when no spec can be had, 8004 for a null argument.
[[nodiscard]] int fsp_new_from_list(FileRefList* list, Fsp* out, int* converted);
// Sets a file spec from the list; 8004 for a null or memory spec, else set_from_refs.
[[nodiscard]] int fsp_set_from_list(FileRefList* list, Fsp spec, int* converted);
