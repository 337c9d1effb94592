#include "media/mace.h"

#include "base/app.h"
#include "platform/win.h"

#include <cstring>

namespace {

// Resource ids and sizes: id 1 is kept loaded and never read; 2 and 3 are the 2-bit
// code's step and level tables, 4 and 5 the 3-bit code's.
constexpr int TABLE_COUNT = 5;
constexpr uint32_t TABLE_BYTES[TABLE_COUNT] = {256, 8, 1024, 16, 2048};

struct Tables {
    const int16_t* step2 = nullptr;   // 4 entries
    const int16_t* level2 = nullptr;  // 128 rows x 4
    const int16_t* step3 = nullptr;   // 8 entries
    const int16_t* level3 = nullptr;  // 128 rows x 8
};

Tables tables;
bool loaded = false;
// Copies of the resources in host order (the stored entries are little-endian).
int16_t copies[TABLE_COUNT][1024];

const uint8_t* program_table(int id, uint32_t* size) {
    *size = 0;
    win::HMODULE module = app_instance();
    win::HRSRC found = win::FindResourceA(module, win::MAKEINTRESOURCEA(id), win::MAKEINTRESOURCEA(MACE_RESOURCE_TYPE));
    if (!found) return nullptr;
    win::HGLOBAL data = win::LoadResource(module, found);
    const auto* bytes = data ? static_cast<const uint8_t*>(win::LockResource(data)) : nullptr;
    if (bytes) *size = win::SizeofResource(module, found);
    return bytes;
}

MaceTableFinder finder = program_table;

int32_t saturate(int32_t v) {
    if (v > 32767) return 32767;
    if (v < -32768) return -32767;
    return v;
}

// The level of a code from its table row, and the step index moved on by the code.
struct Quantiser {
    const int16_t* levels;
    const int16_t* steps;
    int width;  // codes per row
};

inline int32_t look_up(const Quantiser& q, int code, int32_t* index) {
    const int32_t level = q.levels[((*index >> 4) & 0x7F) * q.width + code];
    int32_t next = *index + q.steps[code] - (*index >> 5);
    *index = next < 0 ? 0 : static_cast<int16_t>(next);
    return level;
}

inline uint8_t to_byte(int32_t s) { return static_cast<uint8_t>((s >> 8) + 128); }

void silence(uint8_t* destination, int32_t samples, int channels, int channel) {
    for (int32_t j = 0; j < samples; ++j) destination[(channel - 1) + static_cast<int64_t>(j) * channels] = 128;
}

} // namespace

namespace {

// One 3:1 code on the state in locals: the sample as a byte.
inline uint8_t step3(const Quantiser& q, int code, int32_t* index, int32_t* level) {
    const int32_t value = saturate(*level + look_up(q, code, index));
    *level = value - (value >> 3);
    return to_byte(value);
}

// One 6:1 code on the state in locals: two samples as bytes.
inline void step6(const Quantiser& q, int code, int32_t* previous, int32_t* before, int32_t* index, int32_t* level,
                  int32_t* factor, uint8_t* first, uint8_t* second) {
    const int32_t table = look_up(q, code, index);
    if ((table < 0) == (*previous < 0)) *factor = *factor + 506 > 32767 ? 32767 : *factor + 506;
    else *factor = *factor - 314 < -32768 ? -32767 : *factor - 314;
    const int32_t value = saturate(table + *level);
    *level = (value * *factor) >> 15;
    const int32_t half = value >> 1;
    *first = to_byte(*previous + *before - ((*before - half) >> 2));
    *second = to_byte(*previous + half + ((*before - half) >> 2));
    *before = *previous;
    *previous = half;
}

Quantiser q3() { return {tables.level3, tables.step3, 8}; }
Quantiser q2() { return {tables.level2, tables.step2, 4}; }

} // namespace

namespace {

// The decoders' loops. They compute what step3 and step6 compute, with the rarely taken
// corrections (a saturated sum, a step index leaving 0-32767) on branches of their own,
// so that the common path is a few additions and shifts. The level rows of both codes
// sit at a stride of eight entries: a row starts (index & 0x7F0) bytes into its table.
constexpr int ROW_STRIDE = 8;
alignas(64) int16_t rows2[128 * ROW_STRIDE];
alignas(64) int16_t rows3[128 * ROW_STRIDE];
int16_t steps2[4], steps3[8];

inline const int16_t* row_of(const int16_t* rows, int32_t index) {
    return reinterpret_cast<const int16_t*>(reinterpret_cast<const uint8_t*>(rows) + (index & 0x7F0));
}

inline int32_t next_index(int32_t index, int32_t step) {
    const int32_t next = index + step - (index >> 5);
    if (__builtin_expect(static_cast<uint32_t>(next) > 32767, 0)) return next < 0 ? 0 : static_cast<int16_t>(next);
    return next;
}

inline uint8_t sample_byte(int32_t s) { return static_cast<uint8_t>((s >> 8) + 128); }

// A sum out of range saturates to 32767 or -32767; rare, so on a branch of its own.
inline void clamp_sum(int32_t& sum) {
    if (__builtin_expect(static_cast<uint32_t>(sum + 32768) > 65535, 0)) sum = sum > 0 ? 32767 : -32767;
}

// One 3:1 code. `sum` comes in as the previous sample's saturated sum, whose level is
// not yet taken, and leaves as this one's; answers the sample as a byte. The chain from
// sample to sample is (sum + level) - (sum >> 3): the table's level is added while the
// shift runs, so a sample costs two dependent operations.

inline uint8_t fast3(const int16_t* rows, const int16_t* steps, int code, int32_t& index, int32_t& sum) {
    sum = (sum + row_of(rows, index)[code]) - (sum >> 3);
    clamp_sum(sum);
    index = next_index(index, steps[code]);
    return static_cast<uint8_t>(static_cast<uint32_t>(sum + 32768) >> 8);
}

// One 6:1 code: two samples as bytes. The chain from code to code is the sum, its
// product with the factor and the next table level. The factor follows the signs of the samples, so its clamps are
// arithmetic rather than branches that the samples would keep mispredicting.
inline void fast6(const int16_t* rows, const int16_t* steps, int code, int32_t& previous, int32_t& before,
                  int32_t& index, int32_t& level, int32_t& factor, uint8_t* first, uint8_t* second) {
    const int32_t table = row_of(rows, index)[code];
    index = next_index(index, steps[code]);
    const int32_t over = factor + 506 - 32767;
    const int32_t raised = 32767 + (over & (over >> 31));
    const int32_t lowered = factor - 314 < -32768 ? -32767 : factor - 314;
    factor = (table ^ previous) >= 0 ? raised : lowered;
    int32_t value = table + level;
    clamp_sum(value);
    level = (value * factor) >> 15;
    const int32_t half = value >> 1;
    const int32_t blend = (before - half) >> 2;
    *first = sample_byte(previous + before - blend);
    *second = sample_byte(previous + half + blend);
    before = previous;
    previous = half;
}

void build_rows() {
    for (int r = 0; r < 128; ++r) {
        for (int c = 0; c < 4; ++c) rows2[r * ROW_STRIDE + c] = tables.level2[r * 4 + c];
        for (int c = 0; c < 8; ++c) rows3[r * ROW_STRIDE + c] = tables.level3[r * 8 + c];
    }
    std::memcpy(steps2, tables.step2, sizeof steps2);
    std::memcpy(steps3, tables.step3, sizeof steps3);
}

} // namespace

void mace_decode_3to1(const uint8_t* source, uint8_t* destination, int32_t packets, const Mace3State* state_in,
                      Mace3State* state_out, int channels, int channel) {
    if (packets <= 0 || channels < 1 || channel < 1 || channel > channels) return;
    if (!loaded) {
        silence(destination, packets * 6, channels, channel);
        return;
    }
    int32_t index = state_in ? state_in->index : 0;
    const int32_t level = state_in ? state_in->level : 0;
    const uint8_t* in = source + (channel - 1) * 2;
    uint8_t* out = destination + (channel - 1);
    const ptrdiff_t stride = channels;
    // A sum whose level is the state's: s - (s >> 3) == level for s = level + floor(level / 7).
    int32_t sum = level + (level >= 0 ? level : level - 6) / 7;
    for (int32_t k = 0; k < packets; ++k, in += 2 * stride) {
        for (int b = 0; b < 2; ++b) {
            const unsigned byte = in[b];
            out[0] = fast3(rows3, steps3, byte & 7, index, sum);
            out[stride] = fast3(rows2, steps2, (byte >> 3) & 3, index, sum);
            out[2 * stride] = fast3(rows3, steps3, byte >> 5, index, sum);
            out += 3 * stride;
        }
    }
    if (state_out) *state_out = {static_cast<int16_t>(index), static_cast<int16_t>(sum - (sum >> 3))};
}

void mace_decode_6to1(const uint8_t* source, uint8_t* destination, int32_t count, const Mace6State* state_in,
                      Mace6State* state_out, int channels, int channel) {
    if (count <= 0 || channels < 1 || channel < 1 || channel > channels) return;
    if (!loaded) {
        silence(destination, count * 6, channels, channel);
        return;
    }
    const Mace6State zero{};
    const Mace6State& s = state_in ? *state_in : zero;
    int32_t previous = s.previous, before = s.before, index = s.index, level = s.level, factor = s.factor;
    const uint8_t* in = source + (channel - 1);
    uint8_t* out = destination + (channel - 1);
    const ptrdiff_t stride = channels;
    for (int32_t k = 0; k < count; ++k, in += stride) {
        const unsigned byte = *in;
        fast6(rows3, steps3, byte & 7, previous, before, index, level, factor, out, out + stride);
        fast6(rows2, steps2, (byte >> 3) & 3, previous, before, index, level, factor, out + 2 * stride, out + 3 * stride);
        fast6(rows3, steps3, byte >> 5, previous, before, index, level, factor, out + 4 * stride, out + 5 * stride);
        out += 6 * stride;
    }
    if (state_out)
        *state_out = {static_cast<int16_t>(previous), static_cast<int16_t>(before), static_cast<int16_t>(index),
                      static_cast<int16_t>(level),    static_cast<int16_t>(factor),
                      static_cast<int16_t>(previous & 0xFF00)};
}

uint8_t mace_step_3to1(Mace3State* state, int code, bool two_bit) {
    if (!loaded) return 128;
    int32_t index = state->index, level = state->level;
    const uint8_t out = step3(two_bit ? q2() : q3(), code, &index, &level);
    *state = {static_cast<int16_t>(index), static_cast<int16_t>(level)};
    return out;
}

void mace_step_6to1(Mace6State* state, int code, bool two_bit, uint8_t out[2]) {
    if (!loaded) {
        out[0] = out[1] = 128;
        return;
    }
    int32_t previous = state->previous, before = state->before, index = state->index, level = state->level,
            factor = state->factor;
    step6(two_bit ? q2() : q3(), code, &previous, &before, &index, &level, &factor, &out[0], &out[1]);
    *state = {static_cast<int16_t>(previous), static_cast<int16_t>(before), static_cast<int16_t>(index),
              static_cast<int16_t>(level),    static_cast<int16_t>(factor),
              static_cast<int16_t>(previous & 0xFF00)};
}

int mace_load_tables() {
    if (loaded) return 0;
    for (int id = 1; id <= TABLE_COUNT; ++id) {
        uint32_t size = 0;
        const uint8_t* bytes = finder(id, &size);
        if (!bytes || size < TABLE_BYTES[id - 1]) {
            mace_release_tables();
            return MACE_ERR_MISSING;
        }
        for (uint32_t i = 0; i < TABLE_BYTES[id - 1] / 2; ++i)
            copies[id - 1][i] = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    }
    tables = {copies[1], copies[2], copies[3], copies[4]};
    build_rows();
    loaded = true;
    return 0;
}

void mace_release_tables() {
    tables = {};
    loaded = false;
}

bool mace_tables_loaded() { return loaded; }

void mace_set_table_finder(MaceTableFinder f) { finder = f ? f : program_table; }
