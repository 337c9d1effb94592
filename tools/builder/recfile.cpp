/*
 * Lays out a record file as one block of bytes and, if wanted, attaches it to an executable.
 * write_record_file checks the request, orders the records, computes the place of directory and
 * data, and then fills both in one pass. The two packaging functions first settle the base, where
 * the record file will begin, because stored offsets depend on it, and then append the result. A
 * refused request comes back as an empty vector and is passed on as such; a written file is at
 * least 106 bytes, so the two cannot be confused.
 */
#include "builder/recfile.h"

#include "base/bytes.h"

#include <algorithm>

namespace builder {

int32_t format_code_for(const std::string& magic) { return magic == "WSTU" ? -4 : -5; }

std::vector<uint8_t> write_record_file(std::vector<Record> records, const RecordFileOptions& o, int32_t base) {
    if (o.magic.size() != 4 || o.header_version < 2 || o.header_version > 4 || base < 0) return {};
    // Direct directories need the 16-byte entries of versions 3 and 4.
    if (o.direct && o.header_version < 3) return {};
    if (o.direct) {
        // A direct directory stores no numbers, so a record's position must be its number; a gap
        // or a wrong order would make it answer to another number.
        for (size_t i = 0; i < records.size(); ++i)
            if (records[i].number != i + 1) return {};
    } else {
        // The order is by signed value, so 0xFFFF, as -1, comes before 1.
        std::stable_sort(records.begin(), records.end(), [](const Record& a, const Record& b) {
            return static_cast<int16_t>(a.number) < static_cast<int16_t>(b.number);
        });
        // After sorting, equal numbers are neighbours, so comparing each with the one before finds
        // every duplicate. Number 0 is refused.
        for (size_t i = 0; i < records.size(); ++i)
            if (records[i].number == 0 || (i > 0 && records[i].number == records[i - 1].number)) return {};
    }
    const uint32_t entry = o.header_version == 2 ? 10 : 16;
    const uint32_t count = static_cast<uint32_t>(records.size());
    // A direct directory has one closing entry more: three records in version 4 take 16 * 4 = 64
    // bytes, plus the spare ones, which stay zero.
    const uint32_t dir_size = entry * (count + (o.direct ? 1 : 0)) + static_cast<uint32_t>(o.spare_directory);
    size_t data = 0;
    for (const Record& r : records) data += r.data.size();

    // Layout: signature, reserved, header; then for version 4 the directory and the
    // data (as the packaging tool lays out pieces) unless the directory goes last, for 2
    // and 3 the data and then the directory.
    std::vector<uint8_t> out(106 + dir_size + data, 0);
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(o.magic[i]);
    const uint32_t magic = get_le32(out.data());
    // The second word is the bitwise complement of the signature.
    put_le32(out.data() + 4, ~magic);
    put_le32(out.data() + 8, static_cast<uint32_t>(o.version_code));
    put_le32(out.data() + 12, static_cast<uint32_t>(format_code_for(o.magic)));
    std::fill(out.begin() + 16, out.begin() + 32, o.reserved_ff ? 0xFF : 0x00);

    // The absolute end of the record file. A trailer added by package_trailer lies beyond it.
    const uint32_t end = static_cast<uint32_t>(base) + static_cast<uint32_t>(out.size());
    const bool dir_first = o.header_version == 4 && !o.directory_last;
    const uint32_t dir_local = dir_first ? 106 : 106 + static_cast<uint32_t>(data);
    uint32_t data_local = dir_first ? 106 + dir_size : 106;

    put_le32(out.data() + 32 + 0, static_cast<uint32_t>(o.header_version));
    put_le32(out.data() + 32 + 4, end);
    put_le32(out.data() + 32 + 8, static_cast<uint32_t>(data));
    put_le32(out.data() + 32 + 12, dir_size);
    put_le32(out.data() + 32 + 16, count);
    // Only version 4 records where the directory is. In versions 2 and 3 it closes the file, so it
    // starts at the end less the directory size.
    put_le32(out.data() + 32 + 20, o.header_version == 4 ? static_cast<uint32_t>(base) + dir_local : 0);
    put_le32(out.data() + 32 + 24, 0);
    put_le32(out.data() + 32 + 28, static_cast<uint32_t>(data));
    put_le16(out.data() + 32 + 54, o.direct ? 1 : 0);

    for (uint32_t i = 0; i < count; ++i) {
        const Record& r = records[i];
        const size_t at = dir_local + entry * i;
        // Empty records get offset 0, since they have no bytes to point to.
        const uint32_t offset = r.data.empty() ? 0 : static_cast<uint32_t>(base) + data_local;
        if (entry == 10) {
            put_le16(out.data() + at, r.number);
            // Version 2 stores offsets from the start of the record file, the others absolute
            // ones. With base 1000, the first data byte is 106 here and 1106 in version 3.
            put_le32(out.data() + at + 2, offset == 0 ? 0 : offset - static_cast<uint32_t>(base));
            put_le32(out.data() + at + 6, static_cast<uint32_t>(r.data.size()));
        } else {
            put_le16(out.data() + at, o.direct ? 0 : r.number);
            put_le32(out.data() + at + 8, offset);
            put_le32(out.data() + at + 12, static_cast<uint32_t>(r.data.size()));
        }
        std::copy(r.data.begin(), r.data.end(), out.begin() + data_local);
        data_local += static_cast<uint32_t>(r.data.size());
    }
    // The closing entry holds the end of the file as its offset, with size 0.
    if (o.direct) {
        const size_t at = dir_local + entry * count;
        put_le32(out.data() + at + 8, end);
    }
    return out;
}

std::vector<uint8_t> package_mz(const std::vector<uint8_t>& body, std::vector<Record> records,
                                RecordFileOptions options) {
    std::vector<uint8_t> exe(64, 0);
    exe[0] = 'M';
    exe[1] = 'Z';
    exe.insert(exe.end(), body.begin(), body.end());
    // Fixed before the records are written, as their offsets need it: a body of 100 bytes gives
    // 164.
    const int32_t base = static_cast<int32_t>(exe.size());
    put_le32(exe.data() + 0x20, static_cast<uint32_t>(base));
    std::vector<uint8_t> file = write_record_file(std::move(records), options, base);
    if (file.empty()) return {};
    exe.insert(exe.end(), file.begin(), file.end());
    return exe;
}

std::vector<uint8_t> package_trailer(const std::vector<uint8_t>& executable, std::vector<Record> records,
                                     RecordFileOptions options) {
    const int32_t base = static_cast<int32_t>(executable.size());
    std::vector<uint8_t> file = write_record_file(std::move(records), options, base);
    if (file.empty()) return {};
    std::vector<uint8_t> out = executable;
    out.insert(out.end(), file.begin(), file.end());
    const char text[] = "QLPIECE1";
    // Copies 8 characters, leaving out the literal's closing zero. With the base behind them the
    // trailer is 12 bytes, and the base can be read from the last four.
    out.insert(out.end(), text, text + 8);
    out.resize(out.size() + 4);
    put_le32(out.data() + out.size() - 4, static_cast<uint32_t>(base));
    return out;
}

} // namespace builder
