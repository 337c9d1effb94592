/*
 * Turns file references into the byte lists that pieces store. The FileRefItem factories set a
 * kind and the fields that go with it, fileref_item_bytes encodes one item by that kind, and the
 * list functions put a little-endian size before each result. An item's place in a list must agree
 * with its kind. The list functions check this and answer an empty vector on a mismatch, so
 * callers can tell refusal from a list of empty slots.
 */
#include "builder/fileref.h"

#include "builder/append.h"

namespace builder {
namespace {

// Highest byte first, unlike append_le32: 0x01020304 goes out as 01 02 03 04. Only the body of
// kind 2 uses this order; the size words around it stay little-endian.
void add_be32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void add_be16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}
void add_text(std::vector<uint8_t>& out, const std::string& text) {
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}

// A text with its zero, or nothing for the empty text.
uint32_t text_size(const std::string& text) { return text.empty() ? 0 : static_cast<uint32_t>(text.size() + 1); }

// An empty item still writes its size word of 0, which keeps the later items in their places.
void add_item(std::vector<uint8_t>& out, const std::vector<uint8_t>& item) {
    append_le32(out, static_cast<uint32_t>(item.size()));
    out.insert(out.end(), item.begin(), item.end());
}

} // namespace

FileRefItem FileRefItem::path_ref(const std::string& windows_path) {
    FileRefItem item;
    item.kind = 0;
    item.path = windows_path;
    return item;
}

FileRefItem FileRefItem::canonical_ref(const std::string& windows_path, const std::string& canonical) {
    FileRefItem item;
    item.kind = 1;
    item.path = windows_path;
    item.canonical = canonical;
    return item;
}

FileRefItem FileRefItem::foreign_path(const std::string& colon_path, uint32_t carried) {
    FileRefItem item;
    item.kind = 2;
    item.path = colon_path;
    item.carried = carried;
    return item;
}

FileRefItem FileRefItem::foreign_record(uint16_t volume, int32_t folder, const std::string& name, uint32_t carried) {
    FileRefItem item;
    item.kind = 2;
    item.record_form = true;
    item.volume = volume;
    item.folder = folder;
    item.name = name.substr(0, 63);
    item.carried = carried;
    return item;
}

FileRefItem FileRefItem::raw_ref(const std::vector<uint8_t>& bytes) {
    FileRefItem item;
    item.kind = 3;
    item.raw = bytes;
    return item;
}

std::vector<uint8_t> fileref_item_bytes(const FileRefItem& item) {
    std::vector<uint8_t> out;
    switch (item.kind) {
    case 0:
        if (!item.path.empty()) add_text(out, item.path);
        break;
    case 1:
        // Without either text the item has no bytes at all, not two zero size words. With the path
        // "A.B" alone it takes 12: size 4, four bytes of text with the zero, size 0.
        if (item.path.empty() && item.canonical.empty()) break;
        append_le32(out, text_size(item.path));
        if (!item.path.empty()) add_text(out, item.path);
        append_le32(out, text_size(item.canonical));
        if (!item.canonical.empty()) add_text(out, item.canonical);
        break;
    case 2:
        add_be32(out, item.carried);
        add_be16(out, item.record_form ? 0 : 1);
        if (!item.record_form) {
            add_text(out, item.path);
            break;
        }
        add_be16(out, item.volume);
        add_be32(out, static_cast<uint32_t>(item.folder));
        add_text(out, item.name.substr(0, 63));
        // The fields before the name take 4 + 2 + 2 + 4 = 12 bytes and the name at most 63 + 1, so
        // 76 only pads and never cuts the closing zero. The cut is repeated here because name can
        // be set without foreign_record.
        out.resize(76, 0);
        break;
    case 3: out = item.raw; break;
    default: break;
    }
    return out;
}

std::vector<uint8_t> fileref_list(const std::vector<FileRefItem>& slots) {
    std::vector<uint8_t> out;
    append_le32(out, 1);
    append_le32(out, static_cast<uint32_t>(slots.size()));
    for (size_t slot = 0; slot < slots.size(); ++slot) {
        int kind = slots[slot].kind;
        // Slots 0, 1 and 2 take their own kind and slot 5, say, takes kind 3; -1 fits anywhere.
        if (kind != -1 && kind != static_cast<int>(slot < 3 ? slot : 3)) return {};
        add_item(out, fileref_item_bytes(slots[slot]));
    }
    return out;
}

std::vector<uint8_t> fileref_list_for_path(const std::string& windows_path, const std::string& canonical) {
    return fileref_list({FileRefItem::empty(), FileRefItem::canonical_ref(windows_path, canonical)});
}

std::vector<uint8_t> fileref_old_list(const FileRefItem& kind0, const FileRefItem& kind1, const FileRefItem& kind2) {
    if ((kind0.kind != -1 && kind0.kind != 0) || (kind1.kind != -1 && kind1.kind != 1) ||
        (kind2.kind != -1 && kind2.kind != 2))
        return {};
    std::vector<uint8_t> out;
    add_item(out, fileref_item_bytes(kind0));
    // fileref_item_bytes would put inner size words and the canonical form into this part, so the
    // path is written directly.
    std::vector<uint8_t> path1;
    if (kind1.kind == 1 && !kind1.path.empty()) add_text(path1, kind1.path);
    add_item(out, path1);
    add_item(out, fileref_item_bytes(kind2));
    return out;
}

} // namespace builder
