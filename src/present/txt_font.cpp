// The font tables that all worlds' styles share: font names and font records.
#include "base/ht.h"
#include "base/wbs.h"
#include "present/txt_style.h"

#include <algorithm>
#include <cstring>

using namespace win;

namespace {

// Keeps two shared tables, one of font names and one of font records that refer to a name by
// index. Indexes are 1-based and 0 means not found or not added, so callers can test an index
// directly. A stored font is read by adding its name first, then looking for a record with the
// same name and point size, and decoding a new one if there is none. Both tables come into being
// on the first add and stay until they are freed together, at which point indexes handed out
// earlier stop being valid.
struct FontName {
    char authored[TXT_NAME_SIZE + 1];
    uint32_t authored_hash;
    char local[TXT_NAME_SIZE + 1];
    uint32_t local_hash;
};

struct FontRecord {
    FontDescriptor descriptor;
    uint16_t key;  // the font-name index
};

// Zeroed until the first add, so count is 0 and the searches find nothing before then.
RecordArray names{};
RecordArray fonts{};

bool ready(RecordArray* a, uint32_t size) { return wbs_is_valid(a) || wbs_init(a, size, nullptr); }

// Cuts the name to TXT_NAME_SIZE characters and hashes the cut text. The zero fill guarantees the
// end mark that strncpy leaves out for a long name. A null name is stored as an empty one.
void put_name(char* to, uint32_t* hash, const char* name) {
    std::memset(to, 0, TXT_NAME_SIZE + 1);
    std::strncpy(to, name ? name : "", TXT_NAME_SIZE);
    *hash = ht_hash_nocase(to);
}

// The hash ignores case like the comparison does, so names differing just in case still match; the
// hash test spares most string comparisons.
bool same_name(const char* stored, uint32_t stored_hash, const char* name, uint32_t hash) {
    return stored_hash == hash && lstrcmpiA(stored, name) == 0;
}

FontName* name_at(int16_t index) {
    return index >= 1 ? static_cast<FontName*>(wbs_item_ptr(&names, static_cast<uint32_t>(index))) : nullptr;
}

// The stored description's point size: the stored one when its flags select the stored
// metrics, else its measured height less internal leading, in points.
bool stored_metrics_selected(const uint8_t* stored, int32_t* points) {
    const FontStoredHead head = FONT_STORED_HEAD_LAYOUT.read(stored);
    int16_t flags = head.flags;
    // With neither metrics flag set, the preference flag decides which kind counts as selected.
    if (!(flags & (FONT_STORED_METRICS | FONT_MEASURED_METRICS)))
        flags = static_cast<int16_t>(flags | ((flags & FONT_PREFER_STORED) ? FONT_STORED_METRICS : FONT_MEASURED_METRICS));
    if (flags & FONT_STORED_METRICS) {
        *points = head.metrics.point_size;
        return true;
    }
    FontDescriptor measured{};
    FONT_MEASURED_LAYOUT.decode(stored + font_measured_at(head.form), measured);
    *points = font_pixels_to_points(measured.cell_height - measured.internal_leading);
    return false;
}

// Returns the lowest matching record number; the lock is held while record pointers are in use, so
// match must not add fonts.
template <class Match> int16_t find_font(int16_t name_index, Match match) {
    wbs_lock(&fonts);
    int16_t found = 0;
    for (uint32_t n = 1; n <= fonts.count && !found; ++n) {
        const auto* r = static_cast<const FontRecord*>(wbs_item_ptr(&fonts, n));
        if (r->key == static_cast<uint16_t>(name_index) && match(r->descriptor)) found = static_cast<int16_t>(n);
    }
    wbs_unlock(&fonts);
    return found;
}

} // namespace

// Entries are shared by local name alone: a second authored name with the same local name gets the
// existing index, and the authored name stored first stays.
int16_t txt_fontname_add(const char* authored, const char* local) {
    if (int16_t existing = txt_fontname_find(1, local)) return existing;
    // Indexes travel as int16_t, so 0x7FFF entries is the limit.
    if (!ready(&names, sizeof(FontName)) || names.count >= 0x7FFF) return 0;
    FontName n{};
    put_name(n.authored, &n.authored_hash, authored);
    put_name(n.local, &n.local_hash, local);
    return static_cast<int16_t>(wbs_append(&names, &n));
}

int txt_fontname_set(int16_t index, int which, const char* name) {
    wbs_lock(&names);
    FontName* n = name_at(index);
    if (n) {
        if (which == 0) put_name(n->authored, &n->authored_hash, name);
        else put_name(n->local, &n->local_hash, name);
    }
    wbs_unlock(&names);
    return n ? 1 : 0;
}

void txt_fontname_get(int16_t index, int which, char* buffer, int size) {
    if (!buffer || size <= 0) return;
    buffer[0] = 0;
    wbs_lock(&names);
    if (const FontName* n = name_at(index)) {
        const char* name = which == 0 ? n->authored : n->local;
        // Cuts to fit with the end mark: "Courier" in a buffer of 5 becomes "Cour".
        const size_t length = std::min<size_t>(std::strlen(name), static_cast<size_t>(size - 1));
        std::memcpy(buffer, name, length);
        buffer[length] = 0;
    }
    wbs_unlock(&names);
}

int16_t txt_fontname_find(int which, const char* name) {
    char key[TXT_NAME_SIZE + 1];
    uint32_t hash;
    // The key is cut and hashed as stored names are, so an overlong name still finds its entry.
    put_name(key, &hash, name);
    wbs_lock(&names);
    int16_t found = 0;
    for (uint32_t i = 1; i <= names.count && !found; ++i) {
        const auto* n = static_cast<const FontName*>(wbs_item_ptr(&names, i));
        const bool same = which == 0 ? same_name(n->authored, n->authored_hash, key, hash)
                                     : same_name(n->local, n->local_hash, key, hash);
        if (same) found = static_cast<int16_t>(i);
    }
    wbs_unlock(&names);
    return found;
}

int16_t txt_fontname_read(const char* authored, const char* local) { return txt_fontname_add(authored, local); }

int32_t txt_fontname_count() { return static_cast<int32_t>(names.count); }

int16_t txt_font_add(const FontDescriptor* d, int16_t name_index) {
    if (!ready(&fonts, sizeof(FontRecord)) || fonts.count >= 0x7FFF) return 0;
    FontRecord r{*d, static_cast<uint16_t>(name_index)};
    return static_cast<int16_t>(wbs_append(&fonts, &r));
}

int16_t txt_font_read(const uint8_t* stored, int16_t name_index) {
    int32_t points = 0;
    // The search has to compare the same kind of size the record selects, since stored and
    // measured points of one font may differ.
    const bool stored_selected = stored_metrics_selected(stored, &points);
    if (int16_t existing = stored_selected ? txt_font_find_stored(name_index, points) : txt_font_find_measured(name_index, points))
        return existing;
    char face[TXT_NAME_SIZE + 1];
    txt_fontname_get(name_index, 1, face, sizeof face);
    FontDescriptor d;
    font_from_stored(stored, face, &d);
    return txt_font_add(&d, name_index);
}

int txt_font_get(int16_t index, FontDescriptor* out) {
    if (index < 1) return 0;
    FontRecord r;
    // On failure out is left untouched, so callers must test the result.
    if (!wbs_get(&fonts, static_cast<uint32_t>(index), &r)) return 0;
    *out = r.descriptor;
    return 1;
}

int16_t txt_font_find_measured(int16_t name_index, int32_t points) {
    return find_font(name_index, [points](const FontDescriptor& d) { return font_point_size(&d) == points; });
}

int16_t txt_font_find_stored(int16_t name_index, int32_t points) {
    return find_font(name_index, [points](const FontDescriptor& d) { return d.stored.point_size == points; });
}

int32_t txt_font_count() { return static_cast<int32_t>(fonts.count); }

void txt_font_tables_free() {
    if (wbs_is_valid(&names)) wbs_free(&names);
    if (wbs_is_valid(&fonts)) wbs_free(&fonts);
    // Zeroing lets the next add set the tables up afresh.
    wbs_zero(&names);
    wbs_zero(&fonts);
}
