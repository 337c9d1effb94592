/*
 * Keeps a file name as one text plus flags and offsets that mark where its drive, folder and name
 * lie. FileSpec::parse lays these out from scratch, while set_dir and set_name splice the text and
 * shift the offsets to match. fsp_set_path runs parse and then rewrites the result, first from a
 * connected drive to its network share, then to the long names found on disk. The rewriting shares
 * one list of network connections, read again after fsp_net_list_stale marks it stale. Specs come
 * from a fixed pool while the manager exists and from the heap otherwise, and fsp_free takes back
 * either kind. The flat functions turn a general spec into a FileSpec or MemoryFileSpec before
 * they use it.
 */
#include "base/fsp.h"

#include "platform/win.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace {

// Buffers are declared one byte larger than this, so a text of 260 characters still fits with its
// closing zero.
constexpr int kMaxPath = 260;

bool is_sep(char ch) { return ch == '\\' || ch == '/'; }

// A text that is too long is cut without an error: "abcdef" into a buffer of 4 gives "abc" and the
// result 0. Callers that need the whole text must size the buffer for it.
int copy_out(const std::string& text, char* buffer, int size) {
    if (!buffer || size < 1) return 8004;
    size_t len = std::min(text.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, text.data(), len);
    buffer[len] = 0;
    return 0;
}

bool equal_nocase(const std::string& a, const std::string& b) { return win::ansi_equal_nocase(a, b); }

// Length of the UNC root "\\server\share\" at the start of a text (0 when none).
size_t unc_root_length(const std::string& t) {
    // For "\\srv\share\a.txt" the server ends at index 5 and the share at index 11, so the result
    // is 12, which includes the separator. With nothing after the share, "\\srv\share" gives its
    // full length of 11 and no separator is counted, so callers check the last character.
    if (t.size() < 2 || !is_sep(t[0]) || !is_sep(t[1])) return 0;
    size_t server_end = t.find_first_of("\\/", 2);
    if (server_end == std::string::npos || server_end == 2) return 0;
    size_t share_end = t.find_first_of("\\/", server_end + 1);
    if (share_end == server_end + 1) return 0;
    if (share_end == std::string::npos) return t.size();
    return share_end + 1;
}

// --- manager state ---------------------------------------------------------------------

struct PoolEntry {
    bool in_use = false;
    FileSpec* spec = nullptr;
};

// While this is false, fsp_pool_take goes straight to the heap, so specs can be made before the
// manager exists.
bool manager_exists = false;
PoolEntry pool[FSP_POOL_SIZE];

// Here local is the connected drive, such as "X:", and is empty for a connection that has no drive
// letter; remote is the share it leads to, such as "\\srv\share".
struct Connection {
    std::string local, remote;
};
std::vector<Connection> connections;
// True means the list must be read before its next use. It stays true after a read that did not
// reach the end, so the next lookup tries again.
bool net_stale = true;

// Reads the connected network drives when the list is stale.
void read_connections() {
    if (!net_stale) return;
    connections.clear();
    win::HANDLE e = nullptr;
    // When the enumeration cannot be opened the list is left empty but still stale.
    if (win::WNetOpenEnumA(win::RESOURCE_CONNECTED, win::RESOURCETYPE_DISK, 0, nullptr, &e) != 0) return;
    std::vector<uint8_t> buffer(1600);
    win::DWORD result;
    for (;;) {
        // Both values are overwritten by the call, so they are set again on each round; this count
        // asks for as many entries as the buffer can hold.
        win::DWORD count = 0xFFFFFFFF;
        win::DWORD size = static_cast<win::DWORD>(buffer.size());
        result = win::WNetEnumResourceA(e, &count, buffer.data(), &size);
        if (result == win::ERROR_MORE_DATA) {
            // Doubling makes sure the buffer grows even if the size reported is no larger than
            // before: 1600 bytes become at least 3200, and the same entries are asked for again.
            buffer.resize(std::max<size_t>(size, buffer.size() * 2));
            continue;
        }
        if (result != 0) break;
        // Entries are NETRESOURCEA records at the start of the buffer; the texts they point
        // to live further on in the same buffer.
        for (win::DWORD i = 0; i < count && (i + 1) * sizeof(win::NETRESOURCEA) <= buffer.size(); ++i) {
            win::NETRESOURCEA r;
            std::memcpy(&r, buffer.data() + i * sizeof r, sizeof r);
            // The texts are copied into strings because the next round overwrites the buffer they
            // point into.
            connections.push_back({r.lpLocalName ? r.lpLocalName : "", r.lpRemoteName ? r.lpRemoteName : ""});
        }
    }
    win::WNetCloseEnum(e);
    // A list cut short by another error can be used for this lookup but is not kept as complete.
    if (result == win::ERROR_NO_MORE_ITEMS) net_stale = false;
}

} // namespace

// --- MovableString -----------------------------------------------------------------------

MovableString::~MovableString() { clear(); }

// Unlocks before freeing, so a pointer obtained from lock() must not be used after this or after a
// successful set().
void MovableString::clear() {
    unlock();
    mem_free(text_);
    text_ = nullptr;
    length_ = 0;
}

// The new block is made before the old one is released, so when memory runs out the result is 8
// and the old text is still there. length_ counts the closing zero: "abc" is stored with 4, while
// an empty text has no block and length 0.
int MovableString::set(const std::string& text) {
    if (text.empty()) {
        clear();
        return 0;
    }
    MemHandle block = mem_alloc_copy(text.c_str(), static_cast<uint32_t>(text.size() + 1));
    if (!block) return 8;
    clear();
    text_ = block;
    length_ = static_cast<int32_t>(text.size() + 1);
    return 0;
}

int MovableString::set(const char* text) { return set(std::string(text ? text : "")); }

// Takes a text from a buffer of the given length. A buffer with no zero inside that length is
// refused with 8004 and the old text stays; a null text empties the string.
int MovableString::read(const char* text, int32_t length) {
    if (!text) return set(nullptr);
    if (length <= 0) return 8004;
    // The text and its zero must lie within the given length.
    size_t len = strnlen(text, static_cast<size_t>(length));
    if (len == static_cast<size_t>(length)) return 8004;
    return set(std::string(text, len));
}

// No size is passed, so the caller's buffer must have room for the whole text and its zero.
int MovableString::write(char* buffer) const {
    if (!buffer) return 8004;
    std::string t = str();
    std::memcpy(buffer, t.c_str(), t.size() + 1);
    return 0;
}

int MovableString::copy_from(const MovableString& other) {
    if (&other == this) return 0;
    return set(other.str());
}

// Adds at most count characters and stops earlier at a zero. A null text or a count of zero or
// less changes nothing and still answers 0.
int MovableString::append(const char* text, int32_t count) {
    if (!text || count <= 0) return 0;
    return set(str() + std::string(text, strnlen(text, static_cast<size_t>(count))));
}

// Keeps the first part, puts text in place of the next old_length characters, and keeps the tail.
// With "abcdefg", keep 3, text "D" and old_length 2, the result is "abcDfg". A range that runs
// past the end is refused with 8004 before anything changes.
int MovableString::replace(int32_t keep, const char* text, int32_t old_length) {
    std::string t = str();
    // The sum is taken in size_t because two large int32_t values could overflow before the
    // comparison.
    if (keep < 0 || old_length < 0 || static_cast<size_t>(keep) + static_cast<size_t>(old_length) > t.size())
        return 8004;
    return set(t.substr(0, static_cast<size_t>(keep)) + (text ? text : "") +
               t.substr(static_cast<size_t>(keep + old_length)));
}

// Moves the text to a block with n spare bytes. It is refused while the text is locked, because
// the old block is freed and the pointer given out by lock() would be left hanging. length_ does
// not count the spare bytes.
int MovableString::grow(int32_t n) {
    if (locked_ || n < 0) return 8;
    std::string t = str();
    MemHandle block = mem_alloc_copy(nullptr, static_cast<uint32_t>(t.size() + 1 + static_cast<size_t>(n)));
    if (!block) return 8;
    char* p = static_cast<char*>(win::GlobalLock(block));
    std::memcpy(p, t.c_str(), t.size() + 1);
    win::GlobalUnlock(block);
    mem_free(text_);
    text_ = block;
    length_ = static_cast<int32_t>(t.size() + 1);
    return 0;
}

// Locks are not counted: a second call returns the same pointer, and a single unlock() ends the
// lock for every holder.
char* MovableString::lock() {
    if (locked_) return locked_;
    // An empty string has no block, so it gets one of a single zero byte to give the caller
    // something valid to point at.
    if (!text_) {
        text_ = mem_alloc_copy("", 1);
        if (!text_) return nullptr;
        length_ = 1;
    }
    locked_ = static_cast<char*>(win::GlobalLock(text_));
    if (locked_) locked_[length_ - 1] = 0;
    return locked_;
}

void MovableString::unlock() {
    if (locked_ && text_) win::GlobalUnlock(text_);
    locked_ = nullptr;
}

// Works whether or not the text is locked, and leaves that state as it was. The text ends at the
// first zero, so one that was shortened through the pointer from lock() reads back shorter
// although length_ has not changed.
std::string MovableString::str() const {
    if (!text_ || length_ <= 1) return std::string();
    const char* p = locked_ ? locked_ : static_cast<const char*>(win::GlobalLock(text_));
    if (!p) return std::string();
    std::string t(p, strnlen(p, static_cast<size_t>(length_ - 1)));
    if (!locked_) win::GlobalUnlock(text_);
    return t;
}

bool MovableString::equal_nocase(const MovableString& other) const { return win::ansi_equal_nocase(str(), other.str()); }

// --- MemoryFileSpec ----------------------------------------------------------------------

MemoryFileSpec::~MemoryFileSpec() = default;

// Sets the handle to null without a call to mem_free, so the block itself is not released here.
int MemoryFileSpec::reset() {
    data = nullptr;
    data_size = 0;
    capacity = 0;
    return 1;
}

int MemoryFileSpec::display_text(char* buffer, int size, int) const { return copy_out("Memory Based File", buffer, size); }

// --- PathSpec: the operations built on the others ---------------------------------------------

int PathSpec::set_dir_from_block(MemHandle block) {
    if (!block) return 0;
    const char* p = static_cast<const char*>(win::GlobalLock(block));
    if (!p) return 8004;
    // The search for the zero is limited to the size of the block, so a block without a closing
    // zero is not read past its end.
    std::string t(p, strnlen(p, mem_size(block)));
    win::GlobalUnlock(block);
    return set_dir(t.c_str());
}

// Hands out a new block that the spec does not keep, so the caller has to free it. Its size is
// fixed at 261 bytes, and that is the number reported, not the length of the folder text.
int PathSpec::dir_as_block(MemHandle* block, int32_t* size) {
    if (!block) return 8004;
    // It starts out empty because get_dir writes nothing when the spec has no folder; the block
    // then holds an empty text.
    char dir[kMaxPath + 1] = "";
    get_dir(dir, sizeof dir);
    MemHandle b = mem_alloc_copy(dir, kMaxPath + 1);
    if (!b) return 8;
    *block = b;
    if (size) *size = kMaxPath + 1;
    return 0;
}

// Cuts at the last dot, so "a.tar.gz" gives "a.tar".
int PathSpec::get_base_name(char* buffer, int size) const {
    char name[kMaxPath + 1];
    int r = get_name(name, sizeof name);
    if (r) return r;
    if (char* dot = std::strrchr(name, '.')) *dot = 0;
    return copy_out(name, buffer, size);
}

// Builds the complete new name and passes it to set_name, which sets the final FSP_HAS_EXT flag
// from that name. The text is given without its dot; an empty or null one removes the present
// extension.
int PathSpec::set_ext(const char* text) {
    std::string ext = text ? text : "";
    if (ext.empty()) flags = static_cast<uint8_t>(flags & ~FSP_HAS_EXT);
    else flags |= FSP_HAS_EXT;
    char name[kMaxPath + 1];
    std::string result;
    if (get_name(name, sizeof name) != 0) {
        if (ext.empty()) return 0;
        result = "." + ext;
    } else {
        std::string base = name;
        size_t dot = base.rfind('.');
        if (dot != std::string::npos) base.erase(dot);
        if (ext.size() + 1 < kMaxPath) {
            // The base gives way to the extension: with "txt" it may keep 256 characters, and 256
            // + 1 + 3 makes 260, the most a name buffer here can hold.
            size_t room = static_cast<size_t>(kMaxPath - 1) - ext.size();
            if (base.size() > room) base.resize(room);
            if (!ext.empty()) base += "." + ext;
        }
        result = base;
    }
    return set_name(result.c_str());
}

int PathSpec::get_ext(char* buffer, int size) const {
    char name[kMaxPath + 1];
    if (get_name(name, sizeof name) != 0) return copy_out("", buffer, size);
    const char* dot = std::strrchr(name, '.');
    return copy_out(dot ? dot + 1 : "", buffer, size);
}

// --- FileSpec ------------------------------------------------------------------------------

int FileSpec::reset() {
    path.clear();
    flags = 0;
    drive_length = 0;
    dir_end = 0;
    name_offset = 0;
    name_length = 0;
    resolve_network = 1;
    long_names = 1;
    return 1;
}

// Splits after the last separator. "C:\dir\a.txt" gives drive_length 2, dir_end 7, name_offset 7
// and name_length 5, and the folder text keeps its closing separator. "C:a.txt" has a drive and a
// name but no folder, with the name at offset 2. When the text cannot be stored the spec ends up
// empty and the result is 8.
int FileSpec::parse(const std::string& text_in) {
    reset();
    std::string text = text_in;
    std::string kept;
    std::string name;
    size_t last_sep = text.find_last_of("\\/");
    size_t colon = text.find(':');
    if (last_sep != std::string::npos) {
        kept = text.substr(0, last_sep + 1);
        name = text.substr(last_sep + 1);
        flags |= FSP_HAS_DIR;
        dir_end = static_cast<int16_t>(kept.size());
        if (colon == 1) {
            flags |= FSP_HAS_DRIVE;
            drive_length = 2;
        }
    } else {
        if (colon != std::string::npos) {
            if (colon == 1) {
                flags |= FSP_HAS_DRIVE;
                drive_length = 2;
                kept = text.substr(0, 2);
            }
            // Without a separator, a colon at another position than the second character drops
            // everything up to and including it: "ab:c" becomes the name "c".
            name = text.substr(colon + 1);
        } else {
            name = text;
        }
    }
    if (!name.empty()) {
        name_offset = static_cast<int16_t>(kept.size());
        name_length = static_cast<int16_t>(name.size());
        flags |= FSP_HAS_NAME;
        // The dot is looked for in the name alone, so "C:\a.b\c" has no extension.
        if (name.find('.') != std::string::npos) flags |= FSP_HAS_EXT;
    }
    if (path.set(kept + name) != 0) {
        reset();
        return 8;
    }
    return 0;
}

std::string FileSpec::dir_text() const { return (flags & FSP_HAS_DIR) ? text().substr(0, static_cast<size_t>(dir_end)) : std::string(); }

std::string FileSpec::name_text() const {
    if (!(flags & FSP_HAS_NAME)) return std::string();
    std::string t = text();
    return t.substr(std::min(t.size(), static_cast<size_t>(name_offset)), static_cast<size_t>(name_length));
}

// Mode 0 shows the name, mode 1 a shortened path, and modes 2 to 4 the whole text. For other modes
// the result is 0 and the buffer is not written.
int FileSpec::display_text(char* buffer, int size, int mode) const {
    if (mode > 4 || mode < 0) return 0;
    if (!buffer || size < 1) return 8004;
    std::string t = text();
    if (t.empty()) return copy_out(mode <= 1 ? "Unknown" : "", buffer, size);
    if (mode == 0) return copy_out(name_text(), buffer, size);
    if (mode >= 2) return copy_out(t, buffer, size);
    // Mode 1: the path shortened with an ellipsis, "&" doubled for menus and dialogs.
    size_t budget = static_cast<size_t>(size - 1);
    std::string shown = t;
    if (t.size() > budget) {
        std::vector<std::string> parts;
        size_t start = 0;
        size_t root = unc_root_length(t);
        if (root) {
            // The server and share form one part, without the closing separator, because the
            // separators are added again when the parts are joined.
            size_t end = is_sep(t[root - 1]) ? root - 1 : root;
            parts.push_back(t.substr(0, end));
            start = root;
        } else if (t.size() >= 2 && t[1] == ':') {
            parts.push_back(t.substr(0, 2));
            start = t.size() > 2 && is_sep(t[2]) ? 3 : 2;
        }
        while (start <= t.size()) {
            size_t end = t.find_first_of("\\/", start);
            if (end == std::string::npos) {
                parts.push_back(t.substr(start));
                break;
            }
            parts.push_back(t.substr(start, end - start));
            start = end + 1;
        }
        // Parts are picked in turn from the end and from the start, so the name goes in first and
        // then the root. For "C:\aaa\bbb\c.txt" with a budget of 15, "c.txt" costs 5 and "C:"
        // costs 7, which makes 12; "bbb" would bring it to 16 and ends the loop. The result is
        // "C:\...\c.txt", 12 characters long.
        size_t lo = 0, hi = parts.size();  // parts[0, lo) and parts[hi, n) are picked
        size_t used = 0;
        int picks = 0;
        bool from_end = true;
        while (lo < hi) {
            const std::string& c = from_end ? parts[hi - 1] : parts[lo];
            // The second pick also pays 5 characters for the ellipsis and the separators on both
            // sides of it; each later pick pays 1 for its own separator.
            size_t cost = c.size() + (picks == 0 ? 0 : picks == 1 ? 5 : 1);
            if (used + cost > budget) break;
            used += cost;
            ++picks;
            if (from_end) --hi;
            else ++lo;
            from_end = !from_end;
        }
        if (picks >= 2) {
            shown.clear();
            for (size_t i = 0; i < lo; ++i) shown += parts[i] + "\\";
            shown += "...\\";
            for (size_t i = hi; i < parts.size(); ++i) shown += parts[i] + (i + 1 < parts.size() ? "\\" : "");
        } else {
            // With fewer than two parts picked there is nothing to put an ellipsis between, so the
            // last part is shown, cut to the budget.
            shown = parts.back().substr(0, budget);
        }
    }
    std::string doubled;
    for (char ch : shown) {
        doubled += ch;
        if (ch == '&') doubled += '&';
    }
    return copy_out(doubled, buffer, size);
}

int FileSpec::make_temp_name() {
    reset();
    char folder[kMaxPath + 1];
    win::DWORD n = win::GetTempPathA(sizeof folder, folder);
    // An unknown temporary folder is an error, not a success with an empty spec.
    if (n == 0 || n > kMaxPath) return 2;
    char name[kMaxPath + 1];
    // With 0 as its number argument, Windows picks an unused name and also creates the empty file,
    // so the file is on disk once this succeeds.
    if (win::GetTempFileNameA(folder, "untit", 0, name) == 0) {
        win::DWORD e = win::GetLastError();
        return e ? static_cast<int>(e) : 2;
    }
    return parse(name);
}

// Replaces the first dir_end characters and moves the name along. For "C:\a\x.txt" and the new
// folder "D:\docs", dir_end goes from 5 to 8 and name_offset moves by the same 3 characters.
int FileSpec::set_dir(const char* text_in) {
    std::string dir = text_in ? text_in : "";
    if (dir.size() > kMaxPath) dir.resize(kMaxPath);
    // Without a closing separator parse would take the last folder for a file name.
    if (dir.empty() || !is_sep(dir.back())) dir += "\\";
    FileSpec temp;
    if (temp.parse(dir) != 0) return 8;
    std::string new_dir = temp.dir_text();
    if (temp.flags & FSP_HAS_DRIVE) {
        flags |= FSP_HAS_DRIVE;
        drive_length = 2;
    } else {
        flags = static_cast<uint8_t>(flags & ~FSP_HAS_DRIVE);
        drive_length = 0;
    }
    if (!(flags & FSP_HAS_DIR)) flags |= FSP_HAS_DIR;
    else if (new_dir.empty()) flags = static_cast<uint8_t>(flags & ~FSP_HAS_DIR);
    std::string t = text();
    size_t old_end = std::min(t.size(), static_cast<size_t>(dir_end));
    if (path.set(new_dir + t.substr(old_end)) != 0) return 8;
    int diff = static_cast<int>(new_dir.size()) - static_cast<int>(old_end);
    dir_end = static_cast<int16_t>(new_dir.size());
    if (flags & FSP_HAS_NAME) name_offset = static_cast<int16_t>(name_offset + diff);
    else name_offset = dir_end;
    // This comes last because it parses the whole text again and needs the new folder in place.
    // fsp_unc_to_drive sets resolve_network to 0 first, otherwise the drive it puts in would be
    // turned back into the share here.
    if (resolve_network && (flags & FSP_HAS_DRIVE) && (flags & FSP_HAS_DIR)) fsp_drive_to_unc(this);
    return 0;
}

// Without a folder the result is 2 and the buffer is not touched, so callers that ignore the
// result must clear the buffer first.
int FileSpec::get_dir(char* buffer, int size) const {
    if (!(flags & FSP_HAS_DIR)) return 2;
    return copy_out(dir_text(), buffer, size);
}

// Gives "C:\" for a drive and "\\srv\share\" for a share, with the closing separator added when it
// is absent. A folder with neither, such as "docs\", gives an empty text and the result 0;
// disk_free and fsp_name_fits_volume then pass null to Windows.
int FileSpec::get_root(char* buffer, int size) const {
    std::string t = text();
    if (flags & FSP_HAS_DRIVE) return copy_out(t.substr(0, 2) + "\\", buffer, size);
    if (!(flags & FSP_HAS_DIR)) return 2;
    std::string dir = dir_text();
    size_t root = unc_root_length(dir);
    std::string r = dir.substr(0, root);
    if (root && !is_sep(r.back())) r += "\\";
    return copy_out(r, buffer, size);
}

// The text goes through parse first, so a drive or folder in it is ignored: "C:\x\b.txt" sets the
// name "b.txt" and leaves this spec's folder alone.
int FileSpec::set_name(const char* text_in) {
    FileSpec temp;
    if (temp.parse(text_in ? text_in : "") != 0) return 8;
    std::string name = temp.name_text();
    if (flags & FSP_HAS_NAME) {
        if (name.empty()) flags = static_cast<uint8_t>(flags & ~FSP_HAS_NAME);
    } else {
        // A spec without a name gets one after its folder, or else after its drive, or else at the
        // start.
        name_offset = (flags & FSP_HAS_DIR) ? dir_end : (flags & FSP_HAS_DRIVE) ? drive_length : 0;
        name_length = 0;
        flags |= FSP_HAS_NAME;
    }
    std::string t = text();
    size_t at = std::min(t.size(), static_cast<size_t>(name_offset));
    size_t old = std::min(t.size() - at, static_cast<size_t>(name_length));
    if (path.set(t.substr(0, at) + name + t.substr(at + old)) != 0) return 8;
    name_length = static_cast<int16_t>(name.size());
    // The extension flag follows the new name.
    if (name.find('.') != std::string::npos) flags |= FSP_HAS_EXT;
    else flags = static_cast<uint8_t>(flags & ~FSP_HAS_EXT);
    return 0;
}

int FileSpec::get_name(char* buffer, int size) const {
    if (!(flags & FSP_HAS_NAME)) return 2;
    return copy_out(name_text(), buffer, size);
}

int FileSpec::equals(const PathSpec* other) const {
    if (other == this) return 1;
    // A null spec equals one that has no drive, folder, name or extension.
    if (!other) return flags == 0 ? 1 : 0;
    if (flags == other->flags && drive_length == other->drive_length && dir_end == other->dir_end &&
        name_offset == other->name_offset && name_length == other->name_length &&
        path.equal_nocase(other->path))
        return 1;
    // Two spellings of one existing file are equal: compare the file system's names.
    char a[kMaxPath + 1], b[kMaxPath + 1];
    std::string ta = text(), tb = other->path.str();
    if (ta.empty() || tb.empty()) return 0;
    // Windows gives a short path for files that exist, so two different spellings of a missing
    // file count as different.
    if (win::GetShortPathNameA(ta.c_str(), a, sizeof a) == 0 || win::GetShortPathNameA(tb.c_str(), b, sizeof b) == 0)
        return 0;
    return std::strcmp(a, b) == 0 ? 1 : 0;
}

// Compares the first dir_end characters exactly, so case matters here, while same_name and
// same_ext ignore it. A null spec matches one without a folder.
int FileSpec::same_dir(const PathSpec* other) const {
    if (other == this) return 1;
    if (!other) return (flags & FSP_HAS_DIR) ? 0 : 1;
    if (((flags ^ other->flags) & FSP_HAS_DIR) != 0) return 0;
    if (drive_length != other->drive_length || dir_end != other->dir_end) return 0;
    std::string a = text(), b = other->path.str();
    size_t n = static_cast<size_t>(dir_end);
    return a.compare(0, n, b, 0, n) == 0 ? 1 : 0;
}

int FileSpec::same_name(const PathSpec* other) const {
    if (!other) return (flags & FSP_HAS_NAME) ? 0 : 1;
    if (((flags ^ other->flags) & FSP_HAS_NAME) != 0) return 0;
    if (name_length != other->name_length) return 0;
    char a[kMaxPath + 1] = "", b[kMaxPath + 1] = "";
    get_name(a, sizeof a);
    other->get_name(b, sizeof b);
    return equal_nocase(a, b) ? 1 : 0;
}

int FileSpec::same_ext(const PathSpec* other) const {
    if (!other) return (flags & FSP_HAS_EXT) ? 0 : 1;
    if (((flags ^ other->flags) & FSP_HAS_EXT) != 0) return 0;
    char a[kMaxPath + 1] = "", b[kMaxPath + 1] = "";
    get_ext(a, sizeof a);
    other->get_ext(b, sizeof b);
    return equal_nocase(a, b) ? 1 : 0;
}

// Completes a folder from the folder of the other spec. With the base "C:\base\", "docs\" becomes
// "C:\base\docs\", and "\docs\" takes only the drive and becomes "C:\docs\". A folder that starts
// with a drive or with two separators is left alone, and so is "\docs\" when the base has no
// drive.
int FileSpec::make_absolute(const PathSpec* other) {
    if (!(flags & FSP_HAS_DIR)) return 0;
    std::string dir = dir_text();
    auto sepish = [](char c) { return c == '\\' || c == '/' || c == ':'; };
    if ((dir.size() >= 2 && sepish(dir[0]) && sepish(dir[1])) || (dir.size() >= 2 && dir[1] == ':')) return 0;
    if (!other) return 8004;
    char base[kMaxPath + 1];
    int r = other->get_dir(base, sizeof base);
    if (r) return r;
    std::string b = base;
    if (!is_sep(dir[0])) return set_dir((b + dir).c_str());
    if (b.size() >= 2 && b[1] == ':') return set_dir((b.substr(0, 2) + dir).c_str());
    return 0;
}

int FileSpec::disk_free(uint32_t* free_clusters, uint32_t* sectors_per_cluster, uint32_t* bytes_per_sector) {
    std::string root;
    if (!(flags & FSP_HAS_DIR) && !(flags & FSP_HAS_DRIVE)) {
        // A spec with neither folder nor drive is measured on the drive that holds the Windows
        // system folder.
        char system[kMaxPath + 1];
        win::GetSystemDirectoryA(system, sizeof system);
        root = std::string(system).substr(0, 2) + "\\";
    } else {
        char r[kMaxPath + 1] = "";
        get_root(r, sizeof r);
        root = r;
    }
    win::DWORD spc = 0, bps = 0, free_count = 0, total = 0;
    if (win::GetDiskFreeSpaceA(root.empty() ? nullptr : root.c_str(), &spc, &bps, &free_count, &total)) {
        if (free_clusters) *free_clusters = free_count;
        if (sectors_per_cluster) *sectors_per_cluster = spc;
        if (bytes_per_sector) *bytes_per_sector = bps;
        return 0;
    }
    if (win::GetLastError() == win::ERROR_NOT_SUPPORTED &&
        win::GetDriveTypeA(root.empty() ? nullptr : root.c_str()) == win::DRIVE_REMOTE) {
        // A network drive that does not support the question gets fixed figures: 262144 clusters
        // of 64 sectors of 64 bytes, which is 1073741824 bytes.
        if (free_clusters) *free_clusters = 0x40000;
        if (sectors_per_cluster) *sectors_per_cluster = 64;
        if (bytes_per_sector) *bytes_per_sector = 64;
        return 0;
    }
    return 2;
}

// --- path rewriting ----------------------------------------------------------------------

int fsp_set_path(FileSpec* spec, const char* text) {
    if (!spec) return 8004;
    int r = spec->parse(text ? text : "");
    // parse has just set resolve_network and long_names to 1, so values the spec held before the
    // call do not prevent the rewriting. The share comes first because the long names are then
    // looked up along the final path. A rewrite that finds nothing leaves the parsed path, and r
    // stays 0.
    if (r == 0 && spec->resolve_network && (spec->flags & FSP_HAS_DRIVE) && (spec->flags & FSP_HAS_DIR))
        fsp_drive_to_unc(spec);
    if (r == 0 && spec->long_names && (spec->flags & FSP_HAS_NAME)) fsp_to_long_names(spec, false);
    return r;
}

// With "X:" connected to "\\srv\share", "X:\docs\a.txt" becomes "\\srv\share\docs\a.txt". The
// first character is compared with the drive letters without a check of FSP_HAS_DRIVE, so callers
// check that flag. Connections without a drive letter are passed over.
void fsp_drive_to_unc(FileSpec* spec) {
    read_connections();
    std::string t = spec->text();
    if (t.size() < 2) return;
    char letter = win::ansi_upper(t[0]);
    for (const Connection& c : connections) {
        if (c.local.empty() || win::ansi_upper(c.local[0]) != letter) continue;
        size_t sep = t.find_first_of("\\/");
        std::string rest = sep == std::string::npos ? std::string() : t.substr(sep + 1);
        spec->parse(c.remote + "\\" + rest);
        return;
    }
}

void fsp_unc_to_drive(FileSpec* spec) {
    if (spec->flags & FSP_HAS_DRIVE) return;
    // Set before the search and left at 0 even when no connection matches; set_dir below depends
    // on it.
    spec->resolve_network = 0;
    read_connections();
    std::string dir = spec->dir_text();
    for (const Connection& c : connections) {
        size_t n = std::min<size_t>(c.remote.size(), kMaxPath);
        if (c.local.empty() || n == 0 || dir.size() < n || !equal_nocase(dir.substr(0, n), c.remote.substr(0, n)))
            continue;
        // For "\\srv\share\docs\" and the remote name "\\srv\share", n is 11 and the separator
        // there is skipped, so the text from 12 on, "docs\", goes behind the drive.
        size_t after = n < dir.size() && is_sep(dir[n]) ? n + 1 : n;
        // The directory below the share is kept.
        spec->set_dir((std::string(1, c.local[0]) + ":\\" + dir.substr(after)).c_str());
        return;
    }
}

void fsp_to_long_names(FileSpec* spec, bool take_case) {
    std::string t = spec->text();
    // A pattern would make the search return the first file that matches it, and that name would
    // replace the pattern.
    if (t.empty() || t.find_first_of("*?") != std::string::npos) return;
    std::string result;
    std::string rest;
    if (!(spec->flags & FSP_HAS_DIR)) {
        rest = t;
    } else {
        size_t root = 0;
        if (t.size() >= 3 && t[1] == ':' && is_sep(t[2])) root = 3;
        else root = unc_root_length(t);
        // A folder without a full root, such as "docs\", is left as it is.
        if (root == 0) return;
        result = t.substr(0, root);
        rest = t.substr(root);
    }
    size_t i = 0;
    while (i < rest.size()) {
        size_t end = rest.find_first_of("\\/", i);
        bool last = end == std::string::npos;
        std::string comp = rest.substr(i, last ? std::string::npos : end - i);
        if (!comp.empty() && comp != "." && comp != "..") {
            win::WIN32_FIND_DATAA fd;
            // Each part is looked up below the parts already found, and the name on disk replaces
            // it. One part that is not found leaves the whole spec unchanged, so the path of a
            // file still to be created stays as given.
            win::HANDLE h = win::FindFirstFileA((result + comp).c_str(), &fd);
            if (h == win::INVALID_HANDLE_VALUE) return;
            win::FindClose(h);
            comp = fd.cFileName;
        }
        result += comp;
        if (!last) result += "\\";
        i = last ? rest.size() : end + 1;
    }
    if (result == t) return;
    // A difference in case alone is taken over only on request: fsp_fix_long_names asks for it,
    // fsp_set_path does not.
    if (!take_case && equal_nocase(result, t)) return;
    // Long names that make the path too long for a Windows path leave it as it is: its
    // short names are what let it fit.
    if (result.size() >= static_cast<size_t>(kMaxPath)) return;
    int32_t keep_net = spec->resolve_network;
    int32_t keep_long = spec->long_names;
    spec->parse(result);
    spec->resolve_network = keep_net;
    spec->long_names = keep_long;
}

// There are no separate short names here; the short form is the file system's own
// spelling of the whole path, which makes two spellings of one file compare equal.
void fsp_to_short_names(FileSpec* spec) {
    std::string t = spec->text();
    char buf[kMaxPath + 1];
    if (t.empty() || win::GetShortPathNameA(t.c_str(), buf, sizeof buf) == 0) return;
    if (std::strlen(buf) > kMaxPath) return;
    // fsp_get_canonical_path arrives here with 0, which parse would turn back into 1.
    int32_t keep = spec->resolve_network;
    spec->parse(buf);
    spec->resolve_network = keep;
}

// --- the manager ------------------------------------------------------------------------

int fsp_manager_create() {
    if (manager_exists) return 1;
    for (PoolEntry& e : pool) {
        e.spec = new (std::nothrow) FileSpec;
        e.in_use = e.spec == nullptr;
    }
    connections.clear();
    net_stale = true;
    manager_exists = true;
    return 1;
}

// Deletes the pooled specs whether or not they are in use, so they must be given back before this
// call. Specs that came from the heap are not affected.
void fsp_manager_destroy() {
    for (PoolEntry& e : pool) {
        delete e.spec;
        e.spec = nullptr;
        e.in_use = false;
    }
    connections.clear();
    net_stale = true;
    manager_exists = false;
}

// Falls back to the heap when the pool is used up. The result is null only when that allocation
// fails too.
FileSpec* fsp_pool_take() {
    if (manager_exists)
        for (PoolEntry& e : pool)
            if (!e.in_use && e.spec) {
                e.in_use = true;
                return e.spec;
            }
    return new (std::nothrow) FileSpec;
}

// Tells a pooled spec from a heap one by comparing pointers. A pooled spec is reset here, so its
// next user finds it empty; others, memory specs among them, are deleted.
void fsp_pool_give(SpecBase* spec) {
    if (!spec) return;
    for (PoolEntry& e : pool)
        if (e.spec == spec) {
            e.spec->reset();
            e.in_use = false;
            return;
        }
    delete spec;
}

void fsp_net_list_stale() { net_stale = true; }

// --- flat functions -------------------------------------------------------------------------

FileSpec* fsp_file(Fsp spec) {
    if (!spec || spec->kind() == SPEC_KIND_MEMORY) return nullptr;
    return static_cast<FileSpec*>(spec);
}

static MemoryFileSpec* memory_of(Fsp spec) {
    if (!spec || spec->kind() != SPEC_KIND_MEMORY) return nullptr;
    return static_cast<MemoryFileSpec*>(spec);
}

Fsp fsp_new() { return fsp_pool_take(); }

Fsp fsp_new_memory() { return new (std::nothrow) MemoryFileSpec; }

// The spec is stored in *out even if setting the path fails, so the caller has to free it on an
// error as well, unless it is null.
int fsp_new_from_path(const char* path, Fsp* out) {
    if (!out) return 8004;
    FileSpec* s = fsp_pool_take();
    *out = s;
    if (!s) return 8;
    return fsp_set_path(s, path);
}

int fsp_new_from_dir(const char* dir, Fsp* out) {
    if (!out) return 8004;
    FileSpec* s = fsp_pool_take();
    *out = s;
    if (!s) return 8;
    return s->set_dir(dir);
}

// A memory spec gets its own duplicate of the data block, so the copy and the original do not
// share bytes.
Fsp fsp_copy(Fsp spec) {
    if (!spec) return nullptr;
    if (MemoryFileSpec* m = memory_of(spec)) {
        auto* c = new (std::nothrow) MemoryFileSpec;
        if (!c) return nullptr;
        c->data = m->data ? mem_duplicate(m->data) : nullptr;
        if (m->data && !c->data) {
            delete c;
            return nullptr;
        }
        c->data_size = m->data_size;
        c->capacity = m->capacity;
        return c;
    }
    FileSpec* f = fsp_file(spec);
    FileSpec* c = fsp_pool_take();
    if (!c) return nullptr;
    fsp_assign(c, f);
    // fsp_assign has no result, so a path that could not be copied is noticed by its length; the
    // half-made copy is then given back.
    if (c->path.length() != f->path.length()) {
        fsp_pool_give(c);
        return nullptr;
    }
    return c;
}

// Copies between two specs of the same kind; with a file spec and a memory spec it does nothing.
void fsp_assign(Fsp destination, Fsp source) {
    if (!destination || !source || destination == source) return;
    MemoryFileSpec* dm = memory_of(destination);
    MemoryFileSpec* sm = memory_of(source);
    if (dm && sm) {
        dm->data = sm->data ? mem_duplicate(sm->data) : nullptr;
        dm->data_size = sm->data_size;
        dm->capacity = sm->capacity;
        return;
    }
    FileSpec* d = fsp_file(destination);
    FileSpec* s = fsp_file(source);
    if (!d || !s) return;
    // The text is copied first, so if that fails the old text still agrees with the old flags and
    // offsets.
    if (d->path.copy_from(s->path) != 0) return;
    d->flags = s->flags;
    d->drive_length = s->drive_length;
    d->dir_end = s->dir_end;
    d->name_offset = s->name_offset;
    d->name_length = s->name_length;
    d->resolve_network = s->resolve_network;
    d->long_names = s->long_names;
}

void fsp_free(Fsp spec) { fsp_pool_give(spec); }

// Replaces the text alone: the flags and offsets still describe the text that was there before.
int fsp_set_raw_text(Fsp spec, const char* text) {
    FileSpec* f = fsp_file(spec);
    if (!f) return 8004;
    return f->path.set(text);
}

int fsp_set_dir(Fsp spec, const char* text) {
    FileSpec* f = fsp_file(spec);
    return f ? f->set_dir(text) : 8004;
}

int fsp_set_dir_from_block(Fsp spec, MemHandle block) {
    FileSpec* f = fsp_file(spec);
    return f ? f->set_dir_from_block(block) : 8004;
}

int fsp_get_dir(Fsp spec, char* buffer, int size) {
    FileSpec* f = fsp_file(spec);
    return f ? f->get_dir(buffer, size) : 8004;
}

int fsp_get_dir_block(Fsp spec, MemHandle* block, int32_t* size) {
    FileSpec* f = fsp_file(spec);
    return f ? f->dir_as_block(block, size) : 8004;
}

int fsp_get_root(Fsp spec, char* buffer, int size) {
    FileSpec* f = fsp_file(spec);
    return f ? f->get_root(buffer, size) : 8004;
}

int fsp_set_name(Fsp spec, const char* text) {
    FileSpec* f = fsp_file(spec);
    return f ? f->set_name(text) : 8004;
}

int fsp_get_name(Fsp spec, char* buffer, int size) {
    FileSpec* f = fsp_file(spec);
    return f ? f->get_name(buffer, size) : 8004;
}

int fsp_get_base_name(Fsp spec, char* buffer, int size) {
    FileSpec* f = fsp_file(spec);
    return f ? f->get_base_name(buffer, size) : 8004;
}

int fsp_get_full_path(Fsp spec, char* buffer, int size) {
    FileSpec* f = fsp_file(spec);
    if (!f) return 2;
    std::string t = f->text();
    if (t.empty()) return 2;
    return copy_out(t, buffer, size);
}

// Works on a copy, so the caller's spec keeps its form. A share is turned into its drive first and
// the short names are taken from that, which brings different spellings of one existing file to
// the same text.
int fsp_get_canonical_path(Fsp spec, char* buffer, int size) {
    FileSpec* f = fsp_file(spec);
    if (!f) return 2;
    FileSpec* c = static_cast<FileSpec*>(fsp_copy(f));
    if (!c) return 8;
    fsp_unc_to_drive(c);
    fsp_to_short_names(c);
    int r = copy_out(c->text(), buffer, size);
    fsp_free(c);
    return r;
}

// The lowest byte is the first character: 0x636F64 gives "doc". The top byte is ignored, a zero
// byte ends the extension early, and code 0 removes it.
int fsp_set_ext_code(Fsp spec, uint32_t code) {
    FileSpec* f = fsp_file(spec);
    if (!f) return 8004;
    char text[5] = {static_cast<char>(code & 0xFF), static_cast<char>((code >> 8) & 0xFF),
                    static_cast<char>((code >> 16) & 0xFF), 0, 0};
    return f->set_ext(text);
}

// The buffer must hold 4 bytes. Three characters and a zero fit, so "html" is returned as "htm".
int fsp_get_ext(Fsp spec, char* buffer4) {
    FileSpec* f = fsp_file(spec);
    return f ? f->get_ext(buffer4, 4) : 8004;
}

uint32_t fsp_pack_ext_code(uint32_t* out, const char* text) {
    uint32_t code = 0;
    // Each character goes through uint8_t first, since a negative char would otherwise fill the
    // higher bytes with ones. Characters after the third are ignored.
    for (int i = 0; i < 3 && text && text[i]; ++i) code |= static_cast<uint32_t>(static_cast<uint8_t>(text[i])) << (8 * i);
    if (out) *out = code;
    return code;
}

int fsp_set_file_type(Fsp spec, uint32_t) { return spec ? 0 : 8004; }

int fsp_get_display(Fsp spec, char* buffer, int size, int mode) {
    if (!spec) return 8004;
    return spec->display_text(buffer, size, mode & 0xFF);
}

int fsp_has_drive(Fsp spec) {
    FileSpec* f = fsp_file(spec);
    return f && (f->flags & FSP_HAS_DRIVE) ? 1 : 0;
}

int fsp_unc_root_length(Fsp spec) {
    FileSpec* f = fsp_file(spec);
    if (!f || (f->flags & FSP_HAS_DRIVE)) return 0;
    return static_cast<int>(unc_root_length(f->text()));
}

int32_t fsp_disk_free_bytes(Fsp spec) {
    FileSpec* f = fsp_file(spec);
    if (!f) return -1;
    uint32_t clusters = 0, spc = 0, bps = 0;
    if (f->disk_free(&clusters, &spc, &bps) != 0) return -1;
    // 96 bits cannot overflow here: the product of three 32-bit values is capped.
    unsigned __int128 bytes = static_cast<unsigned __int128>(clusters) * spc * bps;
    // A volume with 4 GiB free reports 2147483647, and -1 is left to mean that the space could not
    // be read.
    return bytes > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(bytes);
}

int32_t fsp_cluster_size(Fsp spec) {
    FileSpec* f = fsp_file(spec);
    if (!f) return 0;
    uint32_t clusters = 0, spc = 0, bps = 0;
    if (f->disk_free(&clusters, &spc, &bps) != 0) return 0;
    uint64_t size = static_cast<uint64_t>(spc) * bps;
    return size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(size);
}

// A spec without a name fits. A volume whose limit cannot be read gives 0, the same answer as a
// name that is too long.
int fsp_name_fits_volume(Fsp spec) {
    FileSpec* f = fsp_file(spec);
    if (!f) return 0;
    if (!(f->flags & FSP_HAS_NAME)) return 1;
    char root[kMaxPath + 1] = "";
    bool has_root = f->get_root(root, sizeof root) == 0 && root[0];
    win::DWORD max_len = 0;
    if (!win::GetVolumeInformationA(has_root ? root : nullptr, nullptr, 0, nullptr, &max_len, nullptr, nullptr, 0))
        return 0;
    return static_cast<win::DWORD>(f->name_length) <= max_len ? 1 : 0;
}

void fsp_fix_long_names(Fsp spec) {
    FileSpec* f = fsp_file(spec);
    if (f && f->long_names) fsp_to_long_names(f, true);
}

// Stores the handle itself, not a copy, so afterwards the caller and the spec refer to the same
// block.
int fsp_memory_set(Fsp spec, MemHandle block, int32_t size, int32_t capacity) {
    MemoryFileSpec* m = memory_of(spec);
    if (!m) return 8004;
    m->data = block;
    m->data_size = size;
    m->capacity = capacity;
    return 0;
}

int fsp_memory_get(Fsp spec, MemHandle* block, int32_t* size, int32_t* capacity) {
    MemoryFileSpec* m = memory_of(spec);
    if (!m) return 8004;
    if (block) *block = m->data;
    if (size) *size = m->data_size;
    if (capacity) *capacity = m->capacity;
    return 0;
}

int fsp_is_memory(Fsp spec) { return memory_of(spec) ? 1 : 0; }

// Gives 0 when either side is null or a memory spec, even if both are the same one.
int fsp_equal(Fsp spec, Fsp other) {
    FileSpec* a = fsp_file(spec);
    FileSpec* b = fsp_file(other);
    return a && b ? a->equals(b) : 0;
}

int fsp_same_dir(Fsp spec, Fsp other) {
    FileSpec* a = fsp_file(spec);
    // A null other spec is passed on, because same_dir has an answer for it; a memory spec is
    // turned away here, since fsp_file would make it look like null.
    if (!a || (other && !fsp_file(other))) return 0;
    return a->same_dir(fsp_file(other));
}

int fsp_same_name(Fsp spec, Fsp other) {
    FileSpec* a = fsp_file(spec);
    if (!a || (other && !fsp_file(other))) return 0;
    return a->same_name(fsp_file(other));
}

int fsp_same_ext(Fsp spec, Fsp other) {
    FileSpec* a = fsp_file(spec);
    if (!a || (other && !fsp_file(other))) return 0;
    return a->same_ext(fsp_file(other));
}
