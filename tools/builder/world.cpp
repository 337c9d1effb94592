/*
 * Turns the description of a piece or library into the numbered records of a world, and those into
 * a record file or a player program with the piece appended. A Writer first gives each icon a node
 * number and links the nodes, then fills in their bytes, and last writes the tables and the header
 * that names them. When the description has expressions this happens twice: they are compiled
 * against the first result, and a second Writer stores them. Errors are thrown as a Fault and
 * reach the caller as a message with false.
 */
#include "builder/world.h"

#include "base/bytes.h"
#include "builder/append.h"
#include "builder/describe.h"
#include "builder/expressions.h"
#include "builder/fileref.h"
#include "builder/functions.h"
#include "builder/styles.h"
#include "builder/wordindex.h"

#include "platform/win.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

namespace builder {

namespace {

// The size in bytes of a node's fixed part, indexed by the icon's layout kind. fill_parts pads
// shorter data with zeros up to this size and refuses longer data.
constexpr uint8_t fixed_sizes[16] = {0, 1, 2, 12, 10, 1, 1, 14, 2, 2, 1, 12, 0, 0, 0, 0};
constexpr int chunk_nodes = 256;
// Automatic numbering stops at 128 * 256 = 32768 nodes. The header has room for just these chunks:
// the four words of chunk 127 are 602 to 605, and 1212 bytes hold words 0 to 605.
constexpr int max_chunks = 128;

// The stored 22-byte value of a variable: i16 type, 6 bytes 0, then the payload. A text
// of up to 7 characters is inline (kind 0); a longer one names the record of this world
// that holds it (kind 2, the file slot left 0 for the player to fill in).
std::vector<uint8_t> stored_value(const Variable& v, uint16_t text_record) {
    std::vector<uint8_t> out;
    append_le16(out, static_cast<uint16_t>(v.type));
    out.resize(8, 0);
    if (v.type == 1) {
        append_le32(out, static_cast<uint32_t>(v.integer));
    } else if (v.type == 2) {
        uint64_t bits;
        // The bits of the double are copied as they are and stored as two 32-bit halves, the low
        // half first.
        std::memcpy(&bits, &v.real, sizeof bits);
        append_le32(out, static_cast<uint32_t>(bits));
        append_le32(out, static_cast<uint32_t>(bits >> 32));
    } else if (!v.text.empty()) {
        // Kind and length end at byte 14, which leaves 8 of the 22 bytes: seven characters and the
        // NUL that the final resize supplies. The stored length counts that NUL, so "abc" has
        // length 4.
        append_le16(out, text_record ? 2 : 0);
        append_le32(out, static_cast<uint32_t>(v.text.size() + 1));
        if (text_record) append_le16(out, text_record);
        else out.insert(out.end(), v.text.begin(), v.text.end());
    }
    out.resize(22, 0);
    return out;
}

// Thrown by fail from any depth of the Writer and caught in build_world_records, which is the way
// a problem in the description gets out as an error text.
struct Fault {
    std::string message;
};
[[noreturn]] void fail(const std::string& message) { throw Fault{message}; }

// One node as it will be stored.
struct NodeOut {
    const Icon* icon = nullptr;
    // Node numbers, with 0 for none. The children of a node form a chain: first names the first
    // child and next leads from one to its sibling. first3 and first4 start two further chains
    // that type 12 icons have.
    uint16_t parent = 0, next = 0, first = 0, first3 = 0, first4 = 0;
    std::vector<uint8_t> fixed, variable;
    uint32_t title_offset = 0;
    uint16_t link = 0;
    // Items 11, 30 and 39: lists of icons, {u16 icon number, u16 object kind} entries.
    std::map<uint16_t, std::vector<uint8_t>> icon_lists;
    std::vector<uint8_t> chunk_list;  // item 35: a 32-bit key set, item 1 left 0 for the owner
    std::vector<uint8_t> motion_target;  // item 12: {u16 icon number, u16 kind, i16 dx, i16 dy}
};

// A string pool: an 8-byte header whose i32 at byte 4 is the used length, then
// NUL-terminated strings.
struct Pool {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(8, 0);
    std::map<std::string, uint32_t> offsets;
    // Equal strings share one offset. The first string lands at 8, after the header, so an offset
    // of 0 is free to mean that there is no string.
    uint32_t add(const std::string& text) {
        auto it = offsets.find(text);
        if (it != offsets.end()) return it->second;
        const uint32_t at = static_cast<uint32_t>(bytes.size());
        bytes.insert(bytes.end(), text.begin(), text.end());
        bytes.push_back(0);
        offsets[text] = at;
        return at;
    }
    // The used length counts the header too and is set only here, so this must come after the last
    // add.
    std::vector<uint8_t> finish() {
        put_le32(bytes.data() + 4, static_cast<uint32_t>(bytes.size()));
        return bytes;
    }
};

// The file reference stored for a library file: the player's own form, with a POSIX
// path given as the Windows path of the drive that holds it.
std::vector<uint8_t> library_reference(const std::string& path) {
    return fileref_list_for_path(!path.empty() && path[0] == '/' ? win::windows_from_posix(path) : path);
}

// Compiled expressions to store, as group items by node number.
using CompiledItems = std::map<uint16_t, std::vector<GroupItem>>;

// Builds the records of one world. It keeps references to the description and the compiled items,
// so both must outlive it. The numbers, titles, links and own records pile up in its fields during
// run, so a Writer serves for a single run.
class Writer {
  public:
    Writer(const PieceDescription& d, const CompiledItems* compiled) : d_(d), compiled_(compiled) {}

    // The expressions of the description with the node numbers of their icons, once run.
    const std::vector<NodeExpression>& expressions() const { return expressions_; }

    std::vector<Record> run() {
        // Record 1 is taken from the start for the header, so a raw record with that number is
        // refused like any other duplicate.
        for (const RawRecord& r : d_.records) {
            if (!taken_.insert(r.number).second) fail("record " + std::to_string(r.number) + " is given twice");
        }
        nodes_.resize(3);
        // Node numbers given in the description are collected before place hands out the first
        // automatic one. Otherwise an icon without a number could take one that a later icon
        // claims for itself.
        reserve_numbers(d_.root.get());
        for (const auto& icon : d_.library_icons) reserve_records(icon.get());
        reserve_records(d_.root.get());
        for (const auto& icon : d_.library_icons) reserve_numbers(icon.get());
        for (const auto& icon : d_.link_icons) reserve_numbers(icon.get());
        place(d_.root.get(), 1);
        // The icon behind the heads of the library and link lists at nodes 2 and 3. It is static
        // because the nodes keep only a pointer to it.
        static const Icon head = [] {
            Icon i;
            i.type = 6;
            return i;
        }();
        if (d_.library) {
            place(&head, 2);
            link_list(2, d_.library_icons, &NodeOut::first);
        }
        if (!d_.link_icons.empty()) {
            place(&head, 3);
            link_list(3, d_.link_icons, &NodeOut::first);
        }
        // Parts are filled only after the whole tree is placed: erase lists, motion targets and
        // page targets may name an icon by title that comes later in the tree, and a type 12 icon
        // stores the starts of its two extra chains.
        for (uint16_t n = 1; n < nodes_.size(); ++n)
            if (nodes_[n].icon) fill_parts(n);
        std::vector<Record> out;
        // This comes last because the title pool, the link table and the graphics records are
        // collected while the parts are filled.
        write_records(&out);
        return out;
    }

  private:
    void reserve_numbers(const Icon* icon) {
        // A number of 0 leaves the choice to next_number.
        if (icon->number) {
            if (!explicit_.insert(icon->number).second) fail("node " + std::to_string(icon->number) + " is numbered twice");
        }
        for (const auto* list : {&icon->children, &icon->list3, &icon->list4})
            for (const auto& c : *list) reserve_numbers(c.get());
    }

    void reserve_record(uint16_t number) {
        // A number of 0 leaves the choice to record_number, so it is not reserved and cannot
        // clash.
        if (number && !taken_.insert(number).second) fail("record " + std::to_string(number) + " is given twice");
    }

    // Records that the description numbers itself: graphics and their bitmaps.
    void reserve_records(const Icon* icon) {
        if (icon->has_graphics) {
            reserve_record(icon->graphics.record);
            for (const GraphicsBitmapRecord& b : icon->graphics.bitmaps) reserve_record(b.number);
        }
        for (const auto* list : {&icon->children, &icon->list3, &icon->list4})
            for (const auto& c : *list) reserve_records(c.get());
    }

    // The icon's graphics record and the records of its bitmaps; answers the graphics
    // record's number.
    uint16_t write_graphics(const Graphics& g) {
        // The stream is copied because the record numbers of the bitmaps are patched into it,
        // while the description stays unchanged and may be written a second time.
        PigWriter stream = g.stream;
        for (const GraphicsBitmapRecord& b : g.bitmaps) {
            const uint16_t number = b.number ? b.number : record_number();
            // Each bitmap element names its record in the 16 bits at byte 10 of the element. This
            // has to be set before pig_finish turns the stream into the record.
            put_le16(stream.body.data() + b.element_offset + 10, number);
            own_.push_back({number, b.data});
        }
        const uint16_t number = g.record ? g.record : record_number();
        own_.push_back({number, pig_finish(stream)});
        return number;
    }

    // Gives the lowest node number from 7 up that no icon claims or holds. With 7 and 9 claimed in
    // the description, the first two calls give 8 and 10.
    uint16_t next_number() {
        while (explicit_.count(next_free_) || (next_free_ < nodes_.size() && nodes_[next_free_].icon)) ++next_free_;
        if (next_free_ >= max_chunks * chunk_nodes) fail("more icons than a world holds");
        return next_free_++;
    }

    // Puts an icon at its node and, through link_list, everything below it. The two call each
    // other, so numbers run depth first: for children A and B of the root, where A has a child C,
    // A gets 7, C gets 8 and B gets 9.
    void place(const Icon* icon, uint16_t number) {
        if (icon->type < 1 || icon->type > 13) fail("an icon without a type");
        if (nodes_.size() <= number) nodes_.resize(number + 1);
        nodes_[number].icon = icon;
        link_list(number, icon->children, &NodeOut::first);
        if (icon->type == 12) {
            link_list(number, icon->list3, &NodeOut::first3);
            link_list(number, icon->list4, &NodeOut::first4);
        }
    }

    // Chains the icons of a list under one parent. The member pointer tells which start of the
    // parent receives the first node; the later ones hang on the next of the node before. An empty
    // list leaves that start at 0.
    void link_list(uint16_t parent, const std::vector<std::unique_ptr<Icon>>& list, uint16_t NodeOut::*first) {
        uint16_t previous = 0;
        for (const auto& child : list) {
            const uint16_t n = child->number ? child->number : next_number();
            // Placing a child may enlarge nodes_ and move its entries, so the lines after it index
            // the vector again and keep no reference across the call.
            place(child.get(), n);
            nodes_[n].parent = parent;
            if (previous) nodes_[previous].next = n;
            else nodes_[parent].*first = n;
            previous = n;
        }
    }

    // Writes one value at the place its selector encodes: class, byte offset, shift and mask, one
    // byte each from the top. Classes below 3 set a bit field within a byte. Classes from 3 up set
    // a whole number, and the mask byte is then its width, 1 or 2. For 0x02060308 the value 1 sets
    // bit 0x08 of byte 6.
    static void store(std::vector<uint8_t>& part, bool fixed, const SelectorValue& o, uint16_t number) {
        const uint32_t cls = o.selector >> 24, offset = (o.selector >> 16) & 0xFF;
        const uint32_t shift = (o.selector >> 8) & 0xFF, mask = o.selector & 0xFF;
        const uint32_t width = cls >= 3 ? mask : 1;
        if ((cls >= 3 && width != 1 && width != 2) || (cls < 3 && shift > 7))
            fail("node " + std::to_string(number) + ": a selector that cannot be stored");
        if (part.size() < offset + width) {
            // The layout kind settles the length of the fixed part, so it cannot grow. The
            // variable part is extended with zeros up to the field.
            if (fixed) fail("node " + std::to_string(number) + ": a selector beyond the fixed part");
            part.resize(offset + width, 0);
        }
        if (cls < 3) {
            // Bits outside the mask would spill into neighbouring fields. With shift 3 and mask
            // 0x08 the value 1 fits, while 2 becomes 0x10 and is refused.
            if ((o.value << shift) & ~mask) fail("node " + std::to_string(number) + ": a value wider than its field");
            part[offset] = static_cast<uint8_t>((part[offset] & ~mask) | (o.value << shift));
        } else if (width == 1) {
            part[offset] = static_cast<uint8_t>(o.value);
        } else {
            put_le16(part.data() + offset, o.value);
        }
    }

    // Builds the bytes of one node from the raw bytes of the description, then lays the computed
    // fields over them. Later steps win where two touch the same byte: options override raw bytes
    // and the graphics number, and a page target is written after the options.
    void fill_parts(uint16_t n) {
        NodeOut& node = nodes_[n];
        const Icon& icon = *node.icon;
        const std::string at = "node " + std::to_string(n);
        const size_t fixed_size = fixed_sizes[icon.layout];
        if (icon.fixed.size() > fixed_size)
            fail(at + ": layout kind " + std::to_string(icon.layout) + " has " + std::to_string(fixed_size) +
                 " fixed bytes");
        node.fixed = icon.fixed;
        node.fixed.resize(fixed_size, 0);
        node.variable = icon.variable;
        // The variable part of these icons starts with the first nodes of their two extra chains,
        // which place has already set.
        if (icon.type == 12) {
            if (node.variable.size() < 4) node.variable.resize(4, 0);
            put_le16(node.variable.data(), node.first3);
            put_le16(node.variable.data() + 2, node.first4);
        }
        if (icon.has_graphics) {
            // Display and Interaction icons name their graphics record at variable offset 4.
            if (node.variable.size() < 6) node.variable.resize(6, 0);
            put_le16(node.variable.data() + 4, write_graphics(icon.graphics));
        }
        if (icon.has_link) {
            static const std::set<int> linkable = {1, 4, 8, 9, 10};
            if (!linkable.count(icon.type)) fail(at + ": only Display, Interaction, Calc, Movie and Sound icons link");
            // The first link is number 2 and its entry is at byte 16 of the link table, after the
            // header entry. write_links goes through links_ in this same order, so the number and
            // the entry stay together.
            node.link = static_cast<uint16_t>(links_.size() + 2);
            links_.push_back(n);
            if (node.variable.size() < 2) node.variable.resize(2, 0);
            put_le16(node.variable.data(), node.link);
        }
        for (const SelectorValue& o : icon.options) {
            const uint32_t cls = o.selector >> 24;
            if (cls < 1 || cls > 4) fail(at + ": options are stored through selectors of classes 1-4");
            // Classes 1 and 3 address the fixed part, 2 and 4 the variable part.
            store(cls == 1 || cls == 3 ? node.fixed : node.variable, cls == 1 || cls == 3, o, n);
        }
        // Only the address of the expression is kept, next to the node number under which its
        // compiled items come back for the second run.
        for (const IconExpression& e : icon.expressions) expressions_.push_back({n, &e});
        if (!icon.chunk_records.empty()) {
            // The count includes the owner's item, which stays 0: two records numbered 20 and 21
            // are stored as count 3, a zero word, then 0, 20 and 21 as 32-bit values.
            append_le16(node.chunk_list, static_cast<uint16_t>(icon.chunk_records.size() + 1));
            append_le16(node.chunk_list, 0);
            append_le32(node.chunk_list, 0);
            for (const std::vector<uint8_t>& r : icon.chunk_records) {
                const uint16_t number = record_number();
                append_le32(node.chunk_list, number);
                own_.push_back({number, r});
            }
        }
        for (const EraseEntry& e : icon.erase_list) {
            // Entries are sorted into lists by their item number and keep the order of the
            // description within each list.
            std::vector<uint8_t>& list = node.icon_lists[e.item];
            append_le16(list, e.title.empty() ? e.number : node_titled(e.title, e.where));
            append_le16(list, e.kind);
        }
        if (const MotionTarget& t = icon.motion_target; t.set) {
            append_le16(node.motion_target, t.title.empty() ? t.number : node_titled(t.title, t.where));
            append_le16(node.motion_target, t.kind);
            append_le16(node.motion_target, static_cast<uint16_t>(t.dx));
            append_le16(node.motion_target, static_cast<uint16_t>(t.dy));
        }
        if (const PageTarget& t = icon.page_target; t.set) {
            if (node.variable.size() < 2) node.variable.resize(2, 0);
            put_le16(node.variable.data(), t.title.empty() ? t.number : node_titled(t.title, t.where));
        }
        if (!icon.title.empty()) node.title_offset = titles_.add(icon.title);
        // The node word has 22 bits for the title offset, so a larger one could not be stored
        // there.
        if (node.title_offset >= (1u << 22)) fail("the titles do not fit a title pool");
    }

    // The node of the one icon with that title (ignoring case).
    uint16_t node_titled(const std::string& title, const std::string& where) {
        // Both titles are folded to upper case in copies. The search goes on after a match, since
        // a second icon with the title makes the name ambiguous and is an error. A result of 0 is
        // free to mean not found because no icon sits at node 0.
        std::string wanted = title;
        win::CharUpperA(wanted.data());
        uint16_t found = 0;
        for (size_t n = 1; n < nodes_.size(); ++n) {
            if (!nodes_[n].icon) continue;
            std::string t = nodes_[n].icon->title;
            win::CharUpperA(t.data());
            if (t != wanted) continue;
            if (found) fail(where + ": more than one icon is titled \"" + title + "\"");
            found = static_cast<uint16_t>(n);
        }
        if (!found) fail(where + ": no icon is titled \"" + title + "\"");
        return found;
    }

    // Gives the lowest free record number from 2 up and marks it taken. Numbers reserved at the
    // start of run are passed over.
    uint16_t record_number() {
        while (taken_.count(next_record_)) ++next_record_;
        taken_.insert(next_record_);
        return next_record_++;
    }

    // Stores a table as a record and notes its number in the given header word, which is how the
    // table is found from record 1.
    void add(std::vector<Record>* out, int word, std::vector<uint8_t> data) {
        const uint16_t number = record_number();
        header_[word] = number;
        out->push_back({number, std::move(data)});
    }

    std::vector<uint8_t> node_chunk(int b) {
        // 257 offsets of 16 bits come first, 514 bytes in all, then the nodes. Each offset is the
        // size reached so far, so an empty slot has the offset of the slot after it, and the last
        // offset marks the end.
        std::vector<uint8_t> c((chunk_nodes + 1) * 2, 0);
        for (int s = 0; s <= chunk_nodes; ++s) {
            put_le16(c.data() + 2 * s, static_cast<uint16_t>(c.size()));
            const size_t n = static_cast<size_t>(b) * chunk_nodes + s;
            if (s == chunk_nodes || n >= nodes_.size() || !nodes_[n].icon) continue;
            const NodeOut& node = nodes_[n];
            const Icon& icon = *node.icon;
            // From the top: type and layout in 4 bits each, then the title offset split around the
            // flags. Its low 20 bits stay in place and its bits 20 and 21 move up to 22 and 23, so
            // offset 0x123456 contributes 0x423456.
            const uint32_t word = (static_cast<uint32_t>(icon.type) << 28) | (static_cast<uint32_t>(icon.layout) << 24) |
                                  (static_cast<uint32_t>(icon.word_flags) << 20) | (node.title_offset & 0xFFFFF) |
                                  ((node.title_offset & 0x300000) << 2);
            const size_t at = c.size();
            c.resize(at + 10);
            put_le32(c.data() + at, word);
            put_le16(c.data() + at + 4, node.parent);
            put_le16(c.data() + at + 6, node.next);
            put_le16(c.data() + at + 8, node.first);
            c.insert(c.end(), node.fixed.begin(), node.fixed.end());
            c.insert(c.end(), node.variable.begin(), node.variable.end());
            // The offsets have 16 bits, so a larger chunk could not be addressed.
            if (c.size() > 0xFFFF) fail("the nodes of chunk " + std::to_string(b) + " exceed 65535 bytes");
        }
        return c;
    }

    std::vector<uint8_t> group_chunk(int b) {
        // The same slot table as in node_chunk, but with 32-bit offsets, so the items of a chunk
        // may pass 65535 bytes.
        std::vector<uint8_t> c((chunk_nodes + 1) * 4, 0);
        for (int s = 0; s <= chunk_nodes; ++s) {
            put_le32(c.data() + 4 * s, static_cast<uint32_t>(c.size()));
            const size_t n = static_cast<size_t>(b) * chunk_nodes + s;
            if (s == chunk_nodes || n >= nodes_.size() || !nodes_[n].icon) continue;
            std::vector<GroupItem> items = nodes_[n].icon->group;
            for (const auto& [tag, list] : nodes_[n].icon_lists) items.push_back({tag, list});
            if (!nodes_[n].chunk_list.empty()) items.push_back({35, nodes_[n].chunk_list});
            if (!nodes_[n].motion_target.empty()) items.push_back({12, nodes_[n].motion_target});
            // Node 1 is the root, which carries the default button as a 32-bit value with its low
            // byte first.
            if (n == 1 && d_.has_default_button)
                items.push_back({59, {static_cast<uint8_t>(d_.default_button), static_cast<uint8_t>(d_.default_button >> 8), 0, 0}});
            // The first run has no compiled items. In the second they are the only addition, and
            // they need no records of their own, so node and record numbers stay the same as in
            // the first.
            if (compiled_ && compiled_->count(static_cast<uint16_t>(n))) {
                const std::vector<GroupItem>& more = compiled_->at(static_cast<uint16_t>(n));
                items.insert(items.end(), more.begin(), more.end());
            }
            // A node without items gets an empty range, without even the closing zero.
            if (items.empty()) continue;
            // The items come from several sources, so a raw group item may meet a computed one
            // with the same tag, such as 35. That stops the build.
            std::set<uint16_t> tags;
            for (const GroupItem& item : items) {
                if (!tags.insert(item.tag).second)
                    fail("node " + std::to_string(n) + ": tag " + std::to_string(item.tag) + " is given twice");
                append_item(c, item.tag, item.data);
            }
            append_le16(c, 0);
        }
        return c;
    }

    // The user variables: the name group (word 10), the value group (word 11) and the
    // initial values back to back (word 30), with a record for each long text.
    void write_variables(std::vector<Record>* out) {
        std::vector<uint8_t> names, values, initial;
        for (size_t i = 0; i < d_.variables.size(); ++i) {
            const Variable& v = d_.variables[i];
            // Variables are numbered from 1 because a tag of 0 ends the group. The same number
            // serves for the name and the value.
            const uint16_t id = static_cast<uint16_t>(i + 1);
            uint16_t text_record = 0;
            if (v.type == 0 && v.text.size() > 7) {
                text_record = record_number();
                std::vector<uint8_t> text(v.text.begin(), v.text.end());
                text.push_back(0);
                out->push_back({text_record, text});
            }
            std::vector<uint8_t> name(v.name.begin(), v.name.end());
            name.push_back(0);
            append_item(names, id, name);
            const std::vector<uint8_t> value = stored_value(v, text_record);
            append_item(values, id, value);
            // Each value takes 22 bytes and carries no tag, so variable 1 is at byte 0 and
            // variable 2 at byte 22. The order must match the numbers in the two groups.
            initial.insert(initial.end(), value.begin(), value.end());
        }
        append_le16(names, 0);
        append_le16(values, 0);
        add(out, 10, names);
        add(out, 11, values);
        add(out, 30, initial);
    }

    // The user-code functions: names, entries, signatures and library references.
    void write_functions(std::vector<Record>* out) {
        const FunctionGroups groups = function_groups(d_.functions);
        add(out, 13, groups.names);
        add(out, 15, groups.entries);
        add(out, 16, groups.signatures);
        add(out, 17, groups.files);
    }

    // The style table (word 25), its links by title resolved to the icons' nodes.
    void write_styles(std::vector<Record>* out) {
        // Works on a copy, since resolving a title overwrites the link of the style. This needs
        // every icon placed, which run has done by now.
        StyleTable table = d_.styles;
        for (StyleEntry& e : table.styles)
            if (!e.link_title.empty()) e.link = node_titled(e.link_title, e.where + ".link");
        try {
            add(out, 25, style_table_record(table));
        } catch (const DescriptionFault& f) {
            // build_world_records catches only Fault, so the fault of the style writer is turned
            // into one here.
            fail(f.message);
        }
    }

    // The button group (word 31): block 1 the version, block n the 154-byte record of
    // button n: flags, authoring byte, i16 width and height, u16 graphic and sound group,
    // then eight 18-byte states (flags, graphic index, alignment, a spare byte, the label
    // rect, the graphic position and the label style). Each button's state sounds are a
    // group record of their own, block s + 1 holding the sound of state s.
    void write_buttons(std::vector<Record>* out) {
        std::vector<uint8_t> group;
        if (!d_.buttons.version.empty()) append_item(group, 1, d_.buttons.version);
        for (const ButtonDescription& b : d_.buttons.buttons) {
            uint16_t graphic = b.graphic, sounds = 0;
            // Graphics described in place take precedence over a graphic number given directly.
            if (b.has_graphics) graphic = write_graphics(b.graphics);
            if (!b.sounds.empty()) {
                std::vector<uint8_t> blocks;
                std::set<int> states;
                for (const auto& [state, data] : b.sounds) {
                    // Two sounds for one state would give the group the same tag twice.
                    if (!states.insert(state).second)
                        fail("button " + std::to_string(b.number) + ": two sounds for state " + std::to_string(state));
                    // States count from 0 while a tag of 0 ends the group, hence the shift by one.
                    append_item(blocks, static_cast<uint16_t>(state + 1), data);
                }
                append_le16(blocks, 0);
                sounds = record_number();
                own_.push_back({sounds, blocks});
            }
            std::vector<uint8_t> r;
            r.push_back(b.flags);
            r.push_back(b.authoring);
            append_le16(r, static_cast<uint16_t>(b.width));
            append_le16(r, static_cast<uint16_t>(b.height));
            append_le16(r, graphic);
            append_le16(r, sounds);
            for (const ButtonStateDescription& st : b.states) {
                r.push_back(st.flags);
                r.push_back(st.graphic);
                r.push_back(st.align);
                r.push_back(0);
                for (int16_t v : st.label) append_le16(r, static_cast<uint16_t>(v));
                for (int16_t v : st.position) append_le16(r, static_cast<uint16_t>(v));
                append_le16(r, static_cast<uint16_t>(st.style));
            }
            append_item(group, b.number, r);
        }
        append_le16(group, 0);
        add(out, 31, group);
    }

    const Library& library_named(const std::string& name, uint16_t n) {
        for (const Library& l : d_.libraries)
            if (l.name == name) return l;
        fail("node " + std::to_string(n) + ": no library named \"" + name + "\"");
    }

    // Numbers start at 2 for the first library. The 0 for an unknown name is not reached from
    // write_links, where library_named has already failed.
    int library_number(const std::string& name) {
        for (size_t i = 0; i < d_.libraries.size(); ++i)
            if (d_.libraries[i].name == name) return static_cast<int>(i) + 2;
        return 0;
    }

    void write_library_records(std::vector<Record>* out) {
        // Entries of 512 bytes, the first being the table's own header. Two libraries give 1536
        // bytes, a stored count of 3, and entries for numbers 2 and 3 at bytes 512 and 1024.
        std::vector<uint8_t> libs(512 * (d_.libraries.size() + 1), 0);
        put_le16(libs.data(), 0x8000);
        put_le32(libs.data() + 2, static_cast<uint32_t>(d_.libraries.size() + 1));
        for (size_t i = 0; i < d_.libraries.size(); ++i) {
            const Library& l = d_.libraries[i];
            const size_t at = 512 * (i + 1);
            put_le16(libs.data() + at, static_cast<uint16_t>(0x0001 | 0x0002 | 0x0040 | (l.internal ? 0x0100 : 0) | l.flags));
            put_le16(libs.data() + at + 2, static_cast<uint16_t>(i + 2));
            for (int k = 0; k < 3; ++k) put_le32(libs.data() + at + 6 + 4 * k, static_cast<uint32_t>(l.values[k]));
        }
        add(out, 7, libs);
        // The stored file references: a tagged group whose item n is library n's.
        std::vector<uint8_t> refs;
        for (size_t i = 0; i < d_.libraries.size(); ++i) {
            // An internal library has no file reference. The tag carries the library's number, so
            // leaving one out does not shift the others, and without any reference the record is
            // not written at all.
            if (d_.libraries[i].internal) continue;
            const std::vector<uint8_t> blob = library_reference(d_.libraries[i].file);
            if (blob.empty()) continue;
            append_item(refs, static_cast<uint16_t>(i + 2), blob);
        }
        if (!refs.empty()) {
            append_le16(refs, 0);
            add(out, 36, refs);
        }
    }

    void write_links(std::vector<Record>* out) {
        // Entries of 16 bytes after a header entry that holds the number of links. Each names its
        // library, the node in it, an icon type and a name in the pool.
        std::vector<uint8_t> table(16 * (links_.size() + 1), 0);
        put_le16(table.data(), 0x8000);
        put_le32(table.data() + 6, static_cast<uint32_t>(links_.size()));
        Pool names;
        for (size_t i = 0; i < links_.size(); ++i) {
            const uint16_t n = links_[i];
            const Icon& icon = *nodes_[n].icon;
            const Library& lib = library_named(icon.link.library, n);
            const size_t at = 16 * (i + 1);
            put_le16(table.data() + at + 4, static_cast<uint16_t>(library_number(lib.name)));
            put_le16(table.data() + at + 6, icon.link.node);
            // A negative type means that none was given, and the type of the linking icon is used.
            put_le16(table.data() + at + 8, static_cast<uint16_t>(icon.link.type >= 0 ? icon.link.type : icon.type));
            put_le32(table.data() + at + 10, icon.link.name.empty() ? 0 : names.add(icon.link.name));
        }
        add(out, 5, table);
        add(out, 6, names.finish());
    }

    void write_records(std::vector<Record>* out) {
        const size_t highest = nodes_.size() - 1;
        // The node count is rounded up to whole chunks: a highest node of 300 gives 2 chunks and
        // 512 slots.
        const int chunks = static_cast<int>(highest / chunk_nodes) + 1;
        const uint32_t bound = static_cast<uint32_t>(chunks) * chunk_nodes;
        header_[0] = static_cast<uint16_t>(std::min<uint32_t>(bound, 0xFFFF));
        // From here on each slot of the last chunk exists, so the loops below can index up to the
        // bound. Unused slots have no icon.
        nodes_.resize(bound);

        add(out, 2, titles_.finish());
        if (d_.title_hashes) {
            std::vector<uint8_t> hashes(2 * bound, 0);
            // Untitled nodes keep 0, a value that stored_title_hash does not give for any title.
            for (uint32_t n = 1; n < bound; ++n)
                if (nodes_[n].icon && !nodes_[n].icon->title.empty()) put_le16(hashes.data() + 2 * n, stored_title_hash(nodes_[n].icon->title));
            add(out, 28, hashes);
        }
        bool library_names = false;
        // One icon with a library name or flag is enough to write both tables, with an entry for
        // each slot.
        for (const NodeOut& n : nodes_)
            library_names = library_names || (n.icon && (n.icon->library_flag || !n.icon->library_name.empty()));
        if (library_names) {
            Pool pool;
            std::vector<uint8_t> entries(4 * bound, 0);
            for (uint32_t n = 7; n < bound; ++n) {
                if (!nodes_[n].icon) continue;
                const Icon& icon = *nodes_[n].icon;
                const uint32_t name = icon.library_name.empty() ? 0 : pool.add(icon.library_name);
                // The name's pool offset sits above a low byte that holds the flag: the first
                // name, at offset 8, with the flag set gives 0x801. The entries of nodes 1 to 6
                // stay 0.
                put_le32(entries.data() + 4 * n, (name << 8) | (icon.library_flag ? 1 : 0));
            }
            add(out, 4, entries);
            add(out, 9, pool.finish());
        }
        if (!links_.empty()) write_links(out);
        if (!d_.libraries.empty()) write_library_records(out);
        if (!d_.variables.empty()) write_variables(out);
        if (!d_.functions.empty()) write_functions(out);
        if (d_.styles.written) write_styles(out);
        if (d_.buttons.present) write_buttons(out);
        for (int b = 0; b < chunks; ++b) {
            // Each chunk has four header words from 94 on: nodes, groups, signatures and keywords.
            // Chunk 1 uses 98 to 101. The last two stay 0 when no icon of the chunk has such an
            // item.
            add(out, 94 + 4 * b, node_chunk(b));
            add(out, 95 + 4 * b, group_chunk(b));
            std::vector<const Icon*> slots(chunk_nodes);
            for (int s = 0; s < chunk_nodes; ++s) slots[s] = nodes_[static_cast<size_t>(b) * chunk_nodes + s].icon;
            for (int selector = 0; selector < 2; ++selector) {
                std::vector<uint8_t> items = text_item_chunk(slots, selector);
                if (!items.empty()) add(out, 96 + 4 * b + selector, std::move(items));
            }
        }
        // Words given in the description are applied after all tables are written, so they replace
        // the computed ones. The header can be built only now, when its words are complete.
        for (const auto& [word, value] : d_.header_words) header_[word] = value;
        std::vector<uint8_t> header(1212, 0);
        for (const auto& [word, value] : header_) put_le16(header.data() + 2 * word, value);
        out->push_back({1, header});
        for (const RawRecord& r : d_.records) out->push_back({r.number, r.data});
        // The records are moved out, so this must follow the last write_graphics and the button
        // sounds, which also add to own_.
        for (Record& r : own_) out->push_back(std::move(r));
    }

    const PieceDescription& d_;
    const CompiledItems* compiled_;
    std::vector<NodeExpression> expressions_;
    std::vector<NodeOut> nodes_;
    std::set<uint16_t> explicit_;
    // Automatic node numbers start at 7. The ones below are used for the root and the two list
    // heads, or by icons that ask for them.
    uint16_t next_free_ = 7;
    std::set<uint16_t> taken_ = {1};
    uint16_t next_record_ = 2;
    // Header word to value. Most values are the record numbers noted by add; word 0 holds the
    // number of node slots.
    std::map<int, uint16_t> header_;
    Pool titles_;
    std::vector<uint16_t> links_;
    std::vector<Record> own_;  // graphics and bitmap records
};

} // namespace

// Hashes the lower-case form of at most the first 409 characters, so titles that differ only in
// case or after that point have the same hash.
uint16_t stored_title_hash(const std::string& title) {
    std::string folded = title.substr(0, 409);
    win::CharLowerA(folded.data());
    uint16_t h = 0;
    for (char ch : folded) {
        const int c = static_cast<signed char>(ch);
        // The sum is cut to 16 bits at each step. The shift keeps the sign, so the top two bits of
        // the previous hash add 0, 1, -2 or -1. For "ab" the steps give 97, then 98 + 4 * 97 =
        // 486.
        h = static_cast<uint16_t>(c + 4 * h + (static_cast<int16_t>(h) >> 14));
    }
    // 0 is left to mark a node without a title, so a hash that comes out as 0 is stored as 1.
    return h ? h : 1;
}

// On success the records are complete but in the order they were written, not sorted by number. On
// failure they are empty and the error text is set.
bool build_world_records(const PieceDescription& description, std::vector<Record>* records, std::string* error) {
    records->clear();
    if (!description.root) {
        *error = "a description without a root icon";
        return false;
    }
    try {
        Writer first(description, nullptr);
        *records = first.run();
        if (first.expressions().empty()) return true;
        // The expressions are compiled against the world written without them, where
        // their names and titles resolve; then the world is written with them.
        CompiledItems compiled;
        // The compiled items are keyed by the node numbers of the first run. They fit the second
        // because both runs number the same description in the same way.
        if (!compile_expressions(*records, description.library, first.expressions(), &compiled, error)) {
            records->clear();
            return false;
        }
        *records = Writer(description, &compiled).run();
        return true;
    } catch (const Fault& f) {
        *error = f.message;
        records->clear();
        return false;
    }
}

namespace {

// The records of the description and the options of its record file.
bool world_file_parts(const PieceDescription& description, std::vector<Record>* records, RecordFileOptions* options,
                      std::string* error) {
    if (!build_world_records(description, records, error)) return false;
    options->magic = description.library ? "WPLI" : "WPCR";
    options->version_code = description.version_code;
    options->direct = description.direct;
    if (options->direct) {
        // A directly indexed directory holds records 1 ... n without gaps.
        std::sort(records->begin(), records->end(), [](const Record& a, const Record& b) { return a.number < b.number; });
        // After sorting, record i + 1 must be at index i, which catches gaps and duplicates alike:
        // numbers 1, 2, 4 fail at index 2. A high number given in the description is enough to
        // leave a gap.
        for (size_t i = 0; i < records->size(); ++i) {
            if ((*records)[i].number != i + 1) {
                *error = "a directly indexed file needs records 1 ... n without gaps";
                return false;
            }
        }
    }
    return true;
}

// A record file's writer gives nothing for records it cannot write.
bool written_whole(const std::vector<uint8_t>& file, std::string* error) {
    if (!file.empty()) return true;
    *error = "the records cannot be written as a record file";
    return false;
}

} // namespace

bool build_world_file(const PieceDescription& description, std::vector<uint8_t>* file, std::string* error) {
    std::vector<Record> records;
    RecordFileOptions options;
    if (!world_file_parts(description, &records, &options, error)) return false;
    *file = write_record_file(std::move(records), options);
    return written_whole(*file, error);
}

bool build_appended_player(const PieceDescription& description, const std::vector<uint8_t>& player,
                           std::vector<uint8_t>* file, std::string* error) {
    if (description.library) {
        *error = "a library cannot be appended to the player: only a piece runs from it";
        return false;
    }
    // The lower bound also keeps the position of the 12-byte trailer below from going under zero.
    if (player.size() < 64 || player.size() > static_cast<size_t>(INT32_MAX / 2)) {
        *error = "the player program is not an executable the piece can be appended to";
        return false;
    }
    // A player that already carries a piece gives its program without that piece.
    std::vector<uint8_t> program = player;
    const size_t trailer_at = program.size() - 12;
    if (std::equal(program.begin() + static_cast<std::ptrdiff_t>(trailer_at),
                   program.begin() + static_cast<std::ptrdiff_t>(trailer_at) + 8, "QLPIECE1")) {
        // The trailer is an 8-byte mark followed by the 32-bit offset where the piece begins. With
        // 1000 bytes and an offset of 600, the first 600 are kept. An offset below 64 or not
        // before the trailer is ignored and the program stays whole.
        const uint32_t base = get_le32(program.data() + trailer_at + 8);
        if (base >= 64 && base < trailer_at) program.resize(base);
    }
    std::vector<Record> records;
    RecordFileOptions options;
    if (!world_file_parts(description, &records, &options, error)) return false;
    *file = package_trailer(program, std::move(records), options);
    return written_whole(*file, error);
}

} // namespace builder
