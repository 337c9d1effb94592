/*
 * Keeps references to files as objects of four kinds: a path, a path with its canonical text, a
 * big-endian foreign path or record, and uninterpreted bytes. A list holds them in numbered slots,
 * and when a blob is read the slot number also picks the kind. Writing takes two steps:
 * stored_size gives the byte count, then write fills a buffer of at least that size, and the two
 * must agree byte for byte. Specs enter a list through slot 1 and leave from slot 1, or from slot
 * 0 or 2 after conversion to kind 1.
 */
#include "base/xfsp.h"

#include "base/bytes.h"
#include "base/text.h"
#include "base/util.h"

#include <cstring>
#include <new>
#include <string>

namespace {

// Longest path text handled here, without its zero: foreign conversion cuts its input to this many
// characters, and new_file_ref adds one for the zero.
constexpr int kMaxPath = 260;

// Kind-2 fields are stored in the other platform's (big-endian) byte order.
uint32_t get_be32(const char* p) { return util_swap32(get_le32(reinterpret_cast<const uint8_t*>(p))); }
uint16_t get_be16(const char* p) { return util_swap16(get_le16(reinterpret_cast<const uint8_t*>(p))); }
void put_be32(char* p, uint32_t v) { put_le32(reinterpret_cast<uint8_t*>(p), util_swap32(v)); }
void put_be16(char* p, uint16_t v) { put_le16(reinterpret_cast<uint8_t*>(p), util_swap16(v)); }

// Answers 0 whenever there is a buffer of at least one byte, so the answer does not tell whether
// the whole text fitted.
int copy_out(const std::string& text, char* buffer, int size) {
    if (!buffer || size < 1) return 8004;
    text_copy_bounded(buffer, text.c_str(), size);
    return 0;
}

// Reads `length` bytes that hold a text and its zero into a string; an empty stretch is
// the empty text.
int read_text(MovableString& string, const char* bytes, int32_t length) {
    if (length == 0) {
        string.clear();
        return 0;
    }
    // The qualified name picks the base class's read. XfspPathRef::read passes itself in here, so
    // a call that dispatched back to it would never end.
    return string.MovableString::read(bytes, length);
}

// A new pooled spec set by the path setter from a text; null for an empty text or when
// the spec cannot be set.
FileSpec* spec_from_text(const std::string& text) {
    if (text.empty()) return nullptr;
    // Starts as null so that the fsp_free on the failing path gets a defined value even if no spec
    // was handed out.
    Fsp spec = nullptr;
    if (fsp_new_from_path(text.c_str(), &spec) != 0) {
        fsp_free(spec);
        return nullptr;
    }
    return fsp_file(spec);
}

// A new reference of kind 0 or 1 whose first text is `text`; null for any other kind
// or when out of memory.
XfspRef* windows_ref(int kind, const std::string& text) {
    // The convert methods lean on this test: a foreign reference asked for kind 2 gets its null
    // from here.
    if (kind != XFSP_KIND_PATH && kind != XFSP_KIND_CANONICAL) return nullptr;
    XfspRef* ref = xfsp_ref_new(kind);
    if (ref && ref->text().set(text) != 0) {
        delete ref;
        return nullptr;
    }
    return ref;
}

// A new kind 2 reference holding the foreign form of a Windows path; null when out of memory or
// when the text cannot be set. The caller owns it.
XfspRef* foreign_ref(const std::string& windows_path) {
    auto* ref = new (std::nothrow) XfspForeignRef;
    if (ref && ref->text().set(xfsp_to_foreign_path(windows_path)) != 0) {
        delete ref;
        return nullptr;
    }
    return ref;
}

// The list's slots hold untyped pointers, and deleting one as void* would run no destructor; the
// cast restores the type first.
void destroy_ref(void* ref) { delete static_cast<XfspRef*>(ref); }

} // namespace

// Drops the drive letter or leading separators and joins the remaining parts with colons. Input
// beyond 260 characters is cut before anything else.
std::string xfsp_to_foreign_path(const std::string& path_in) {
    std::string path = path_in.substr(0, kMaxPath);
    auto sepish = [](char ch) { return ch == '\\' || ch == '/' || ch == ':'; };
    // For C:\dir\a.txt the second character is a colon, so i starts at 1, the loop skips the colon
    // and backslash, and the result is dir:a.txt. For \\srv\share\a it skips both backslashes and
    // gives srv:share:a.
    size_t i = path.size() >= 2 && sepish(path[1]) ? 1 : 0;
    while (i < path.size() && sepish(path[i])) ++i;
    std::string out = path.substr(i);
    for (char& ch : out)
        if (ch == '\\' || ch == '/') ch = ':';
    return out;
}

// The first part becomes the server position of a network path: vol:dir:a.txt gives
// \\vol\dir\a.txt. A text without a colon is a bare name and comes back unchanged.
std::string xfsp_from_foreign_path(const std::string& text) {
    if (text.find(':') == std::string::npos) return text;
    std::string out = "\\\\" + text;
    for (char& ch : out)
        if (ch == ':') ch = '\\';
    return out;
}

// Kinds above the three known ones all become opaque references, so their bytes can be kept and
// written back. Null means either a negative kind or no memory; the caller owns the result.
XfspRef* xfsp_ref_new(int kind) {
    switch (kind) {
    case XFSP_KIND_PATH: return new (std::nothrow) XfspPathRef;
    case XFSP_KIND_CANONICAL: return new (std::nothrow) XfspCanonicalRef;
    case XFSP_KIND_FOREIGN: return new (std::nothrow) XfspForeignRef;
    default: return kind < 0 ? nullptr : new (std::nothrow) XfspOpaqueRef;
    }
}

// --- kind 0 ------------------------------------------------------------------------------

XfspRef* XfspPathRef::clone() const { return windows_ref(XFSP_KIND_PATH, str()); }

int XfspPathRef::read(const char* bytes, int32_t length) { return read_text(*this, bytes, length); }

// The terminating zero is counted, so "abc" takes 4 bytes, but an empty path takes 0 and not 1.
// read_text mirrors this by taking length 0 as the empty text.
int32_t XfspPathRef::stored_size() const { return length() > 0 ? length() + 1 : 0; }

int XfspPathRef::write(char* buffer) const {
    if (!buffer) return 8004;
    if (length() > 0) MovableString::write(buffer);
    return 0;
}

// Asking for the kind the reference already has gives null; clone makes a copy of the same kind.
XfspRef* XfspPathRef::convert(int kind) const {
    if (kind == XFSP_KIND_CANONICAL) return windows_ref(kind, str());
    if (kind == XFSP_KIND_FOREIGN) return foreign_ref(str());
    return nullptr;
}

int XfspPathRef::display_text(char* buffer, int size) const { return copy_out(str(), buffer, size); }

FileSpec* XfspPathRef::make_spec() const { return spec_from_text(str()); }

// --- kind 1 ------------------------------------------------------------------------------

XfspRef* XfspCanonicalRef::clone() const {
    XfspRef* ref = windows_ref(XFSP_KIND_CANONICAL, str());
    // The cast holds because windows_ref was asked for kind 1 and makes that class. It set only
    // the path, so the canonical text is copied separately.
    if (ref && static_cast<XfspCanonicalRef*>(ref)->canonical.copy_from(canonical) != 0) {
        delete ref;
        return nullptr;
    }
    return ref;
}

// Layout: i32 path size, path bytes, i32 canonical size, canonical bytes, where each size counts
// the text's zero. A reference refused for its sizes is left empty.
int XfspCanonicalRef::read(const char* bytes, int32_t length) {
    clear();
    if (!bytes || length < 4) return 5000;
    const auto* p = reinterpret_cast<const uint8_t*>(bytes);
    // The sizes come from the blob and can be close to the 32-bit limit; in 64 bits the sums below
    // cannot overflow and slip past the checks.
    int64_t path_length = static_cast<int32_t>(get_le32(p));
    // Must come before the second size is fetched: it proves that those 4 bytes lie inside the
    // item. With length 13 and a path size of 2, 4 + 2 + 4 = 10 fits, and the canonical text may
    // take the last 3 bytes.
    if (path_length < 0 || 4 + path_length + 4 > length) return 5000;
    int64_t canonical_at = 4 + path_length + 4;
    int64_t canonical_length = static_cast<int32_t>(get_le32(p + 4 + path_length));
    if (canonical_length < 0 || canonical_at + canonical_length > length) return 5000;
    if (int r = read_text(*this, bytes + 4, static_cast<int32_t>(path_length))) return r;
    return read_text(canonical, bytes + canonical_at, static_cast<int32_t>(canonical_length));
}

// In the old form the whole item is the path text with no size fields, and the canonical text
// stays empty.
int XfspCanonicalRef::read_old(const char* bytes, int32_t length) {
    clear();
    return read_text(*this, bytes, length);
}

// An empty reference stores nothing. One with only a canonical text keeps it: it still
// names a file.
int32_t XfspCanonicalRef::stored_size() const {
    int32_t p = length() > 0 ? length() + 1 : 0;
    int32_t q = canonical.length() > 0 ? canonical.length() + 1 : 0;
    // The 8 bytes are the two size fields, present as soon as either text is. Path "ab" without a
    // canonical text takes 3 + 0 + 8 = 11 bytes.
    return p + q == 0 ? 0 : p + q + 8;
}

int XfspCanonicalRef::write(char* buffer) const {
    if (!buffer) return 8004;
    if (stored_size() == 0) return 0;
    auto* p = reinterpret_cast<uint8_t*>(buffer);
    int32_t path_size = length() > 0 ? length() + 1 : 0;
    int32_t canonical_size = canonical.length() > 0 ? canonical.length() + 1 : 0;
    put_le32(p, static_cast<uint32_t>(path_size));
    if (path_size) MovableString::write(buffer + 4);
    put_le32(p + 4 + path_size, static_cast<uint32_t>(canonical_size));
    // Path "ab" has size 3: its bytes fill offsets 4 to 6, the second size offsets 7 to 10, and
    // the canonical text starts at 8 + 3 = 11.
    if (canonical_size) canonical.write(buffer + 8 + path_size);
    return 0;
}

void XfspCanonicalRef::clear() {
    MovableString::clear();
    canonical.clear();
}

// The two targets prefer different texts: a plain path is made from the canonical text, a foreign
// one from the path as given. Each falls back to the other text when its first choice is empty.
XfspRef* XfspCanonicalRef::convert(int kind) const {
    std::string path = str();
    std::string canon = canonical.str();
    if (kind == XFSP_KIND_PATH) return windows_ref(kind, canon.empty() ? path : canon);
    if (kind == XFSP_KIND_FOREIGN) return foreign_ref(path.empty() ? canon : path);
    return nullptr;
}

// Shows both texts, as in a.txt (C:\dir\a.txt). An empty path gives an empty text even when there
// is a canonical one.
int XfspCanonicalRef::display_text(char* buffer, int size) const {
    std::string path = str();
    return copy_out(path.empty() ? std::string() : path + " (" + canonical.str() + ")", buffer, size);
}

FileSpec* XfspCanonicalRef::make_spec() const {
    std::string path = str();
    return spec_from_text(path.empty() ? canonical.str() : path);
}

// --- kind 2 ------------------------------------------------------------------------------

XfspRef* XfspForeignRef::clone() const {
    auto* ref = new (std::nothrow) XfspForeignRef;
    if (!ref) return nullptr;
    // Copies the path text only; the record fields follow one by one, so a field added to the
    // class has to be added here too.
    if (ref->copy_from(*this) != 0) {
        delete ref;
        return nullptr;
    }
    ref->carried = carried;
    ref->path_form = path_form;
    ref->volume = volume;
    ref->folder = folder;
    std::memcpy(ref->name, name, sizeof name);
    return ref;
}

// Six bytes come first: the 32-bit carried value and the 16-bit form. Form 1 is followed by a
// path; any other value is read as a record with volume, folder and name. The reference is cleared
// first, so fields the chosen form lacks keep their empty values.
int XfspForeignRef::read(const char* bytes, int32_t length) {
    clear();
    if (!bytes || length < 6) return 8004;
    carried = get_be32(bytes);
    path_form = get_be16(bytes + 4) == 1;
    // The path must end with its zero inside the item, also when it is empty.
    if (path_form) return MovableString::read(bytes + 6, length - 6);
    if (length < 12) return 8004;
    volume = get_be16(bytes + 6);
    folder = static_cast<int32_t>(get_be32(bytes + 8));
    // At most 63 characters of the name; a shorter field must hold the name's zero.
    int32_t room = length - 12 < XFSP_RECORD_NAME_ROOM ? length - 12 : XFSP_RECORD_NAME_ROOM;
    size_t n = strnlen(bytes + 12, static_cast<size_t>(room));
    // An item of 17 bytes leaves 5 for the name: "abcd" and its zero pass, five non-zero bytes are
    // refused. An item of exactly 12 bytes has no room for the zero and is refused as well.
    if (n == static_cast<size_t>(room) && room < XFSP_RECORD_NAME_ROOM) return 8004;
    if (n >= XFSP_RECORD_NAME_ROOM) n = XFSP_RECORD_NAME_ROOM - 1;
    std::memcpy(name, bytes + 12, n);
    name[n] = 0;
    return 0;
}

// An empty path still takes 7 bytes, the 6 in front and its zero, so unlike kinds 0 and 1 an empty
// reference of this kind never has size 0 and keeps its slot in a list.
int32_t XfspForeignRef::stored_size() const { return path_form ? 6 + length() + 1 : XFSP_RECORD_SIZE; }

int XfspForeignRef::write(char* buffer) const {
    if (!buffer) return 8004;
    put_be32(buffer, carried);
    put_be16(buffer + 4, path_form ? 1 : 0);
    if (path_form) {
        std::string t = str();
        std::memcpy(buffer + 6, t.c_str(), t.size() + 1);
        return 0;
    }
    put_be16(buffer + 6, volume);
    put_be32(buffer + 8, static_cast<uint32_t>(folder));
    // The record has a fixed size, so the whole name field is cleared first; otherwise the bytes
    // behind a short name would be whatever the buffer held.
    std::memset(buffer + 12, 0, XFSP_RECORD_NAME_ROOM);
    std::memcpy(buffer + 12, name, strnlen(name, XFSP_RECORD_NAME_ROOM - 1));
    return 0;
}

void XfspForeignRef::clear() {
    MovableString::clear();
    carried = 0;
    // An empty reference counts as a path, so stored_size and write treat it as an empty path and
    // not as an empty record.
    path_form = true;
    volume = 0;
    folder = 0;
    std::memset(name, 0, sizeof name);
}

XfspRef* XfspForeignRef::convert(int kind) const {
    // A record yields only its name; volume and folder do not go into the converted text.
    if (!path_form) return windows_ref(kind, std::string(name, strnlen(name, sizeof name)));
    return windows_ref(kind, xfsp_from_foreign_path(str()));
}

int XfspForeignRef::display_text(char* buffer, int size) const {
    return copy_out(path_form ? str() : std::string(name, strnlen(name, sizeof name)), buffer, size);
}

// --- kind 3 ------------------------------------------------------------------------------

XfspOpaqueRef::~XfspOpaqueRef() { mem_free(bytes_); }

XfspRef* XfspOpaqueRef::clone() const {
    auto* ref = new (std::nothrow) XfspOpaqueRef;
    // An empty reference has no block to duplicate, so the new object is already the full copy; a
    // failed allocation comes back as null by the same line.
    if (!ref || length_ == 0) return ref;
    ref->bytes_ = mem_duplicate(bytes_);
    if (!ref->bytes_) {
        delete ref;
        return nullptr;
    }
    ref->length_ = length_;
    return ref;
}

// Keeps the bytes exactly as they came, so write can give them back unchanged. No bytes is a
// valid, empty reference, and 8 means the copy could not be allocated.
int XfspOpaqueRef::read(const char* bytes, int32_t length) {
    clear();
    if (!bytes || length <= 0) return 0;
    bytes_ = mem_alloc_copy(bytes, static_cast<uint32_t>(length));
    if (!bytes_) return 8;
    length_ = length;
    return 0;
}

int XfspOpaqueRef::write(char* buffer) const {
    if (!buffer) return 8004;
    if (length_ == 0) return 0;
    const void* p = win::GlobalLock(bytes_);
    if (!p) return 8004;
    std::memcpy(buffer, p, static_cast<size_t>(length_));
    win::GlobalUnlock(bytes_);
    return 0;
}

void XfspOpaqueRef::clear() {
    XfspRef::clear();
    mem_free(bytes_);
    // Without this the destructor or the next clear would free the same block again.
    bytes_ = nullptr;
    length_ = 0;
}

int XfspOpaqueRef::display_text(char* buffer, int size) const { return copy_out("Unknown", buffer, size); }

// --- the list ------------------------------------------------------------------------------

// The slot array is made when the first reference is stored: 10 slots, growing by 10.
FileRefList::FileRefList() { list_init(&refs_, 10, 10, 1); }

FileRefList::~FileRefList() {
    clear();
    list_free(&refs_);
}

XfspRef* FileRefList::get(int32_t slot) const { return static_cast<XfspRef*>(list_get(&refs_, slot)); }

// Takes ownership of the reference whatever the answer: on failure it is deleted here, so callers
// must not touch it afterwards. The slot's former reference goes first and is not restored if
// storing fails; a null reference just empties the slot.
int FileRefList::put(int32_t slot, XfspRef* ref) {
    if (slot < 0) {
        delete ref;
        return 8004;
    }
    if (get(slot)) list_delete(&refs_, slot, destroy_ref);
    if (!ref) return 0;
    if (list_set(&refs_, slot, ref) != 0) {
        delete ref;
        return 8;
    }
    return 0;
}

void FileRefList::clear() {
    // The list owns its references, so they are deleted while the slots can still be read, before
    // the slot array is freed.
    for (int32_t i = 0; i < refs_.count; ++i) delete get(i);
    list_free(&refs_);
}

// Replaces the contents with those of a blob and sets converted to 1 if it was in the old form. No
// bytes at all is a valid empty list; 1 to 3 bytes are refused.
int FileRefList::read(const uint8_t* bytes, int32_t length) {
    clear();
    converted = 0;
    if (!bytes || length <= 0) return 0;
    if (length < 4) return 8004;
    // The current form begins with the marker 1; an old blob whose first size is 1 is told
    // apart by its length, which is then its three sizes plus their 12 bytes.
    bool current = (get_le32(bytes) & 0xFFFF) == 1;
    if (current && length >= 12) {
        uint64_t sum = static_cast<uint64_t>(get_le32(bytes)) + get_le32(bytes + 4) + get_le32(bytes + 8) + 12;
        current = sum != static_cast<uint64_t>(length);
    }
    // A blob that fails anywhere is refused whole: a list that kept the items before the
    // fault would be written back as a different list.
    int r = current ? read_current(bytes, length) : read_old(bytes, length);
    if (r != 0) {
        clear();
        return r;
    }
    if (!current) converted = 1;
    return 0;
}

// Reads the item {i32 size, size bytes} at `at` into a slot and moves `at` past it; the
// size field and the bytes must lie inside the blob. A size of 0 leaves the slot empty,
// and so does an item that reads as a reference storing nothing (an empty path), which
// the list would write as an empty slot.
int FileRefList::read_item(const uint8_t* bytes, int32_t length, int32_t* at, int32_t slot, bool old_form) {
    if (length - *at < 4) return 8004;
    int32_t size = static_cast<int32_t>(get_le32(bytes + *at));
    *at += 4;
    // Compares with the bytes that remain instead of adding size to the position, which could
    // overflow for a huge size. With 20 bytes and the position at 12, a size of 8 passes and 9 is
    // refused.
    if (size < 0 || size > length - *at) return 8004;
    if (size == 0) return 0;
    // Slots 0, 1 and 2 hold the kind of the same number; slot 3 and later ones become opaque.
    XfspRef* ref = xfsp_ref_new(slot < XFSP_KIND_OPAQUE ? slot : XFSP_KIND_OPAQUE);
    if (!ref) return 8;
    const char* item = reinterpret_cast<const char*>(bytes + *at);
    if (int r = old_form ? ref->read_old(item, size) : ref->read(item, size)) {
        delete ref;
        return r;
    }
    *at += size;
    if (ref->stored_size() == 0) {
        delete ref;
        return 0;
    }
    // From here the list owns the reference, also when put fails, so there is no delete on this
    // path.
    return put(slot, ref);
}

// The current form: marker, count, then the items; the count must fit the blob.
// Reading stops at the first item that fails.
int FileRefList::read_current(const uint8_t* bytes, int32_t length) {
    if (length < XFSP_LIST_HEAD_SIZE) return 8004;
    const int32_t count = XFSP_LIST_HEAD_LAYOUT.read(bytes).count;
    // Each item needs at least its 4-byte size field, so 20 bytes behind the head allow at most 5
    // items. A larger count is refused before any item is read.
    if (count < 0 || count > (length - XFSP_LIST_HEAD_SIZE) / 4) return 8004;
    int32_t at = XFSP_LIST_HEAD_SIZE;
    for (int32_t slot = 0; slot < count; ++slot)
        if (int r = read_item(bytes, length, &at, slot, false)) return r;
    return 0;
}

// The old form: three items for kinds 0, 1 and 2.
int FileRefList::read_old(const uint8_t* bytes, int32_t length) {
    int32_t at = 0;
    for (int32_t kind = XFSP_KIND_PATH; kind <= XFSP_KIND_FOREIGN; ++kind)
        if (int r = read_item(bytes, length, &at, kind, true)) return r;
    return 0;
}

// Counts 4 bytes for the size field of each slot, empty ones included, because a reference's place
// in the blob tells its kind.
int32_t FileRefList::stored_size() const {
    int32_t size = XFSP_LIST_HEAD_SIZE;
    for (int32_t slot = 0; slot < refs_.count; ++slot) {
        XfspRef* ref = get(slot);
        size += 4 + (ref ? ref->stored_size() : 0);
    }
    return size;
}

// The buffer must hold stored_size() bytes. Empty slots are written as size 0, which read_item
// turns back into empty slots. If a reference fails to write, the buffer is left partly filled.
int FileRefList::write(uint8_t* buffer) const {
    if (!buffer) return 8004;
    XFSP_LIST_HEAD_LAYOUT.encode({static_cast<uint32_t>(XFSP_LIST_MARKER), refs_.count}, buffer);
    int32_t at = XFSP_LIST_HEAD_SIZE;
    for (int32_t slot = 0; slot < refs_.count; ++slot) {
        XfspRef* ref = get(slot);
        int32_t size = ref ? ref->stored_size() : 0;
        put_le32(buffer + at, static_cast<uint32_t>(size));
        at += 4;
        if (size > 0) {
            if (int r = ref->write(reinterpret_cast<char*>(buffer + at))) return r;
            at += size;
        }
    }
    return 0;
}

// --- lists and specs -------------------------------------------------------------------------

int xfsp_list_add_spec(FileRefList* list, Fsp spec) {
    FileSpec* file = fsp_file(spec);
    if (!list || !file) return 8004;
    XfspRef* ref = file->new_file_ref();
    if (!ref) return 8;
    // put deletes the reference itself when it fails, so nothing is left to free here.
    return list->put(XFSP_KIND_CANONICAL, ref) != 0 ? 8 : 0;
}

// Makes a new spec that the caller must free, or answers null. The list's converted mark is handed
// out once and reset, so a second call reports 0.
FileSpec* xfsp_list_to_spec(FileRefList* list, int* converted) {
    if (converted) *converted = list ? list->converted : 0;
    if (!list) return nullptr;
    list->converted = 0;
    // A reference in slot 1 decides the result alone: if it gives no spec, slots 0 and 2 are not
    // tried.
    if (XfspRef* ref = list->get(XFSP_KIND_CANONICAL)) return ref->make_spec();
    XfspRef* made = nullptr;
    if (XfspRef* ref = list->get(XFSP_KIND_PATH)) made = ref->convert(XFSP_KIND_CANONICAL);
    else if (XfspRef* other = list->get(XFSP_KIND_FOREIGN)) made = other->convert(XFSP_KIND_CANONICAL);
    if (!made) return nullptr;
    FileSpec* spec = made->make_spec();
    // The converted reference was never put into the list, so it has to be deleted here.
    delete made;
    return spec;
}

FileSpec* xfsp_block_to_spec(MemHandle block, int32_t length) {
    FileRefList* list = fsp_list_from_block(block, length);
    if (!list) return nullptr;
    int converted = 0;
    FileSpec* spec = xfsp_list_to_spec(list, &converted);
    fsp_list_free(list);
    return spec;
}

// Answers 8004 without a list and 2 when the list yields no spec; in both cases this spec keeps
// its contents.
int FileSpec::set_from_refs(FileRefList* list, int* converted) {
    if (!list) return 8004;
    FileSpec* found = xfsp_list_to_spec(list, converted);
    if (!found) return 2;
    fsp_assign(this, found);
    // The assignment is judged by its effect: a path whose length differs from the source's counts
    // as a failed copy. The comparison must come before found is freed.
    int r = path.length() == found->path.length() ? 0 : 8;
    fsp_free(found);
    return r;
}

XfspRef* FileSpec::new_file_ref() {
    auto* ref = new (std::nothrow) XfspCanonicalRef;
    if (!ref) return nullptr;
    char canonical[kMaxPath + 1] = "";
    // Only the answer 8 counts as failure. After any other answer the reference takes the text in
    // the buffer, which starts out empty.
    if (ref->copy_from(path) != 0 || fsp_get_canonical_path(this, canonical, sizeof canonical) == 8 ||
        ref->canonical.set(canonical) != 0) {
        delete ref;
        return nullptr;
    }
    return ref;
}

FileRefList* fsp_list_new() { return new (std::nothrow) FileRefList; }

FileRefList* fsp_list_from_block(MemHandle block, int32_t length) {
    // The length is checked against the block's real size before the block is locked, so read
    // cannot run past its end. Length 0 needs no block and gives an empty list.
    if (length < 0 || (length > 0 && (!block || static_cast<uint32_t>(length) > mem_size(block)))) return nullptr;
    FileRefList* list = fsp_list_new();
    if (!list) return nullptr;
    int r = 0;
    if (length > 0) {
        const auto* bytes = static_cast<const uint8_t*>(win::GlobalLock(block));
        r = bytes ? list->read(bytes, length) : 8004;
        if (bytes) win::GlobalUnlock(block);
    }
    if (r != 0) {
        delete list;
        return nullptr;
    }
    return list;
}

void fsp_list_free(FileRefList* list) { delete list; }

int fsp_new_from_list(FileRefList* list, Fsp* out, int* converted) {
    if (!out) return 8004;
    // The spec is handed out before it is filled, so when set_from_refs fails the caller still
    // holds a spec and has to free it.
    FileSpec* spec = fsp_pool_take();
    *out = spec;
    if (!spec) return 8;
    return spec->set_from_refs(list, converted);
}

int fsp_set_from_list(FileRefList* list, Fsp spec, int* converted) {
    FileSpec* file = fsp_file(spec);
    return file ? file->set_from_refs(list, converted) : 8004;
}
