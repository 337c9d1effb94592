#include "platform/kernel/shared_object.h"

#include "platform/bytes.h"

#include <elf.h>
#include <unistd.h>

#include <cstddef>
#include <vector>

namespace win {

namespace {

#if defined(__x86_64__)
constexpr uint16_t kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr uint16_t kMachine = EM_AARCH64;
#elif defined(__powerpc64__)
constexpr uint16_t kMachine = EM_PPC64;
#elif defined(__riscv) && __riscv_xlen == 64
constexpr uint16_t kMachine = EM_RISCV;
#else
#error "the ELF machine of this host is not known here"
#endif

// The sizes of the 64-bit records, and the relative relocations' tags, which older
// headers of the system lack.
constexpr uint64_t kHeaderSize = 64, kProgramHeaderSize = 56, kSectionHeaderSize = 64, kDynamicSize = 16,
                   kSymbolSize = 24;
constexpr int64_t kTagRelrSize = 35, kTagRelr = 36;

bool read_at(int fd, uint64_t offset, void* out, size_t n) {
    auto* to = static_cast<uint8_t*>(out);
    while (n > 0) {
        const ssize_t got = pread(fd, to, n, static_cast<off_t>(offset));
        if (got <= 0) return false;
        to += got;
        offset += static_cast<uint64_t>(got);
        n -= static_cast<size_t>(got);
    }
    return true;
}

// Whether the `length` bytes at `at` lie within the first `limit`.
bool fits(uint64_t at, uint64_t length, uint64_t limit) { return at <= limit && length <= limit - at; }

// The part of a loaded segment that the file holds.
struct Segment {
    uint64_t vaddr, offset, filesz;
};

// The file offset of the `length` bytes at address `address`, when one segment holds
// them all in the file.
bool file_offset(const std::vector<Segment>& loads, uint64_t address, uint64_t length, uint64_t* offset) {
    for (const Segment& s : loads)
        if (address >= s.vaddr && fits(address - s.vaddr, length, s.filesz)) {
            *offset = s.offset + (address - s.vaddr);
            return true;
        }
    return false;
}

// The dynamic table's values that the loader reads, by tag; 0 (and `has` false) where
// the table has none.
struct Dynamic {
    std::vector<std::pair<int64_t, uint64_t>> entries;
    bool has(int64_t tag) const {
        for (const auto& e : entries)
            if (e.first == tag) return true;
        return false;
    }
    uint64_t value(int64_t tag) const {
        for (const auto& e : entries)
            if (e.first == tag) return e.second;
        return 0;
    }
};

// Whether every table the dynamic table names lies in the file.
bool dynamic_tables_fit(int fd, const std::vector<Segment>& loads, const Dynamic& d) {
    uint64_t at = 0;
    const auto holds = [&](int64_t tag, uint64_t length) { return !d.has(tag) || file_offset(loads, d.value(tag), length, &at); };
    // Tables with their sizes.
    static constexpr std::pair<int64_t, int64_t> sized[] = {
        {DT_STRTAB, DT_STRSZ},         {DT_RELA, DT_RELASZ},           {DT_REL, DT_RELSZ},
        {DT_JMPREL, DT_PLTRELSZ},      {DT_INIT_ARRAY, DT_INIT_ARRAYSZ}, {DT_FINI_ARRAY, DT_FINI_ARRAYSZ},
        {DT_PREINIT_ARRAY, DT_PREINIT_ARRAYSZ}, {kTagRelr, kTagRelrSize},
    };
    for (const auto& [table, size] : sized)
        if (!holds(table, d.value(size))) return false;
    // Tables the loader reads from their start on.
    for (const int64_t tag : {DT_SYMTAB, DT_INIT, DT_FINI, DT_VERSYM, DT_VERDEF, DT_VERNEED})
        if (!holds(tag, 1)) return false;
    // Names are offsets into the string table.
    const uint64_t strings = d.value(DT_STRSZ);
    for (const auto& [tag, value] : d.entries)
        if ((tag == DT_NEEDED || tag == DT_SONAME || tag == DT_RPATH || tag == DT_RUNPATH) && value >= strings) return false;
    // The hash tables, and the symbols the classic one counts.
    if (d.has(DT_HASH)) {
        uint8_t counts[8];
        if (!file_offset(loads, d.value(DT_HASH), sizeof counts, &at) || !read_at(fd, at, counts, sizeof counts)) return false;
        const uint64_t buckets = get_le32(counts), chains = get_le32(counts + 4);
        if (!holds(DT_HASH, 8 + 4 * (buckets + chains)) || !holds(DT_SYMTAB, kSymbolSize * chains)) return false;
    }
    if (d.has(DT_GNU_HASH)) {
        uint8_t header[16];
        if (!file_offset(loads, d.value(DT_GNU_HASH), sizeof header, &at) || !read_at(fd, at, header, sizeof header))
            return false;
        const uint64_t buckets = get_le32(header), bloom = get_le32(header + 8);
        if (!holds(DT_GNU_HASH, sizeof header + 8 * bloom + 4 * buckets)) return false;
    }
    return true;
}

// Whether the section headers, and every section that occupies the file, lie in it.
bool sections_fit(int fd, uint64_t size, uint64_t offset, uint16_t entry_size, uint64_t count) {
    if (offset == 0 && count == 0) return true;
    if (entry_size != kSectionHeaderSize) return false;
    if (count == 0) {
        // More sections than the header can count: section 0 says how many.
        uint8_t first[kSectionHeaderSize];
        if (!fits(offset, sizeof first, size) || !read_at(fd, offset, first, sizeof first)) return false;
        count = get_le64(first + 32);
    }
    if (count > size / kSectionHeaderSize || !fits(offset, count * kSectionHeaderSize, size)) return false;
    std::vector<uint8_t> table(count * kSectionHeaderSize);
    if (!read_at(fd, offset, table.data(), table.size())) return false;
    for (uint64_t i = 0; i < count; ++i) {
        const uint8_t* s = table.data() + i * kSectionHeaderSize;
        const uint32_t type = get_le32(s + 4);
        if (type != SHT_NULL && type != SHT_NOBITS && !fits(get_le64(s + 24), get_le64(s + 32), size)) return false;
    }
    return true;
}

} // namespace

bool shared_object_is_whole(int fd, uint64_t size) {
    uint8_t h[kHeaderSize];
    if (size < sizeof h || !read_at(fd, 0, h, sizeof h)) return false;
    if (h[EI_MAG0] != ELFMAG0 || h[EI_MAG1] != ELFMAG1 || h[EI_MAG2] != ELFMAG2 || h[EI_MAG3] != ELFMAG3 ||
        h[EI_CLASS] != ELFCLASS64 || h[EI_DATA] != ELFDATA2LSB || h[EI_VERSION] != EV_CURRENT)
        return false;
    if (get_le16(h + 16) != ET_DYN || get_le16(h + 18) != kMachine || get_le32(h + 20) != EV_CURRENT) return false;
    const uint64_t phoff = get_le64(h + 32), shoff = get_le64(h + 40);
    const uint16_t ehsize = get_le16(h + 52), phentsize = get_le16(h + 54), phnum = get_le16(h + 56);
    const uint16_t shentsize = get_le16(h + 58), shnum = get_le16(h + 60);
    if (ehsize < kHeaderSize || phentsize != kProgramHeaderSize || phnum == 0 || phnum == PN_XNUM ||
        !fits(phoff, phnum * kProgramHeaderSize, size))
        return false;
    std::vector<uint8_t> headers(phnum * kProgramHeaderSize);
    if (!read_at(fd, phoff, headers.data(), headers.size())) return false;
    std::vector<Segment> loads;
    uint64_t dynamic_offset = 0, dynamic_size = 0;
    bool has_dynamic = false;
    for (uint16_t i = 0; i < phnum; ++i) {
        const uint8_t* p = headers.data() + i * kProgramHeaderSize;
        const uint32_t type = get_le32(p);
        const uint64_t offset = get_le64(p + 8), vaddr = get_le64(p + 16), filesz = get_le64(p + 32),
                       memsz = get_le64(p + 40);
        if (!fits(offset, filesz, size)) return false;
        if (type == PT_LOAD) {
            if (filesz > memsz) return false;
            loads.push_back({vaddr, offset, filesz});
        } else if (type == PT_DYNAMIC) {
            has_dynamic = true;
            dynamic_offset = offset;
            dynamic_size = filesz;
        }
    }
    if (!sections_fit(fd, size, shoff, shentsize, shnum)) return false;
    if (!has_dynamic) return true;
    std::vector<uint8_t> table(dynamic_size);
    if (!read_at(fd, dynamic_offset, table.data(), table.size())) return false;
    Dynamic d;
    bool ended = false;
    for (uint64_t at = 0; at + kDynamicSize <= table.size() && !ended; at += kDynamicSize) {
        const auto tag = static_cast<int64_t>(get_le64(table.data() + at));
        ended = tag == DT_NULL;
        if (!ended) d.entries.emplace_back(tag, get_le64(table.data() + at + 8));
    }
    return ended && dynamic_tables_fit(fd, loads, d);
}

} // namespace win
