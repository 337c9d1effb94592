#include "media/mace.h"

#include "base/app.h"
#include "platform/win.h"

#include <algorithm>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#define QUILLORA_MACE_WIDE 1
#include <immintrin.h>
#else
#define QUILLORA_MACE_WIDE 0
#endif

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
// product with the factor and the next table level. The factor follows the signs of the
// samples, so its clamps are arithmetic rather than branches that the samples would keep
// mispredicting.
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

// The state a 3:1 channel carries from one code to the next.
struct Chain3 {
    int32_t index;
    int32_t level;
};

// A saturated sum whose level is `level`: s - (s >> 3) == level for s = level + floor(level / 7).
int32_t sum_of_level(int32_t level) { return level + (level >= 0 ? level : level - 6) / 7; }
// The level a saturated sum leaves for the next code.
int32_t level_of_sum(int32_t sum) { return sum - (sum >> 3); }

// 3:1 packets of one channel (`in` and `out` at its first byte and sample, `stride`
// channels apart), one code after the other.
Chain3 decode3(const uint8_t* in, uint8_t* out, int32_t packets, Chain3 chain, ptrdiff_t stride) {
    int32_t index = chain.index;
    int32_t sum = sum_of_level(chain.level);
    for (int32_t k = 0; k < packets; ++k, in += 2 * stride) {
        for (int b = 0; b < 2; ++b) {
            const unsigned byte = in[b];
            out[0] = fast3(rows3, steps3, byte & 7, index, sum);
            out[stride] = fast3(rows2, steps2, (byte >> 3) & 3, index, sum);
            out[2 * stride] = fast3(rows3, steps3, byte >> 5, index, sum);
            out += 3 * stride;
        }
    }
    return {index, level_of_sum(sum)};
}

#if QUILLORA_MACE_WIDE
// GCC takes the vector intrinsics' deliberately undefined operands for uninitialised ones.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
// The parallel 3:1 decoder. A channel's codes form one chain, but the chain forgets
// where it started: two decoders fed the same bytes from different states agree after
// some 100-170 bytes on every sound tried, and from then on stay equal. So sixteen
// lanes of one vector decode sixteen parts of the channel at once, each lane beginning
// `warm_up` bytes before its part from a zero state; its output is kept only when its
// state where its part begins equals the state the lane before it ended in (the first
// lane starts from the true state), and otherwise its part is decoded again one code
// after the other from the true state. Either way the output is exactly the serial one.
constexpr int LANES = 16;
// The channel bytes of one parallel run: fewer are decoded serially, more in several runs.
constexpr int32_t WIDE_MIN_BYTES = 4096;
constexpr int32_t WIDE_MAX_BYTES = 16384;
constexpr int32_t WARM_UP_BYTES = 192;
int32_t warm_up = WARM_UP_BYTES;
// Set when the processor has the vector instructions and no step can move an index
// past 32767 (the vector lanes clamp only at 0).
bool wide3_ready = false;
alignas(64) int32_t wide_rows2[128 * ROW_STRIDE], wide_rows3[128 * ROW_STRIDE];
alignas(64) int32_t wide_steps2[LANES], wide_steps3[LANES];

// One code in every lane: the level from the row of the lane's index, the sum's chain
// and its saturation, the index moved on and clamped at 0, the samples as bytes.
__attribute__((target("avx512f"), always_inline)) inline void step_wide(__m512i code, const int32_t* rows,
                                                                      __m512i steps, __m512i& index, __m512i& sum,
                                                                      uint8_t* samples) {
    const __m512i row = _mm512_srli_epi32(_mm512_and_si512(index, _mm512_set1_epi32(0x7F0)), 1);
    const __m512i level = _mm512_i32gather_epi32(_mm512_or_si512(row, code), rows, 4);
    sum = _mm512_sub_epi32(_mm512_add_epi32(sum, level), _mm512_srai_epi32(sum, 3));
    sum = _mm512_min_epi32(sum, _mm512_set1_epi32(32767));
    sum = _mm512_mask_mov_epi32(sum, _mm512_cmplt_epi32_mask(sum, _mm512_set1_epi32(-32768)),
                                _mm512_set1_epi32(-32767));
    const __m512i moved = _mm512_add_epi32(index, _mm512_permutexvar_epi32(code, steps));
    index = _mm512_max_epi32(_mm512_sub_epi32(moved, _mm512_srai_epi32(index, 5)), _mm512_setzero_si512());
    const __m128i bytes = _mm512_cvtepi32_epi8(_mm512_srai_epi32(sum, 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(samples), _mm_xor_si128(bytes, _mm_set1_epi8(-128)));
}

// level_of_sum in every lane.
__attribute__((target("avx512f"), always_inline)) inline __m512i level_of_sums(__m512i sum) {
    return _mm512_sub_epi32(sum, _mm512_srai_epi32(sum, 3));
}

// Sixteen rows of sixteen bytes (`rows`, row after row) as sixteen columns.
__attribute__((target("avx512f,avx512bw,avx512vl"), always_inline)) inline void transpose16(const uint8_t* rows,
                                                                                          __m128i columns[16]) {
    __m128i r[16], x[16], y[16], z[16];
    for (int i = 0; i < 16; ++i) r[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows + 16 * i));
    for (int k = 0; k < 8; ++k) {
        x[k] = _mm_unpacklo_epi8(r[2 * k], r[2 * k + 1]);
        x[k + 8] = _mm_unpackhi_epi8(r[2 * k], r[2 * k + 1]);
    }
    for (int h = 0; h < 16; h += 8)
        for (int k = 0; k < 4; ++k) {
            y[h + k] = _mm_unpacklo_epi16(x[h + 2 * k], x[h + 2 * k + 1]);
            y[h + 4 + k] = _mm_unpackhi_epi16(x[h + 2 * k], x[h + 2 * k + 1]);
        }
    for (int g = 0; g < 16; g += 4)
        for (int k = 0; k < 2; ++k) {
            z[g + k] = _mm_unpacklo_epi32(y[g + 2 * k], y[g + 2 * k + 1]);
            z[g + 2 + k] = _mm_unpackhi_epi32(y[g + 2 * k], y[g + 2 * k + 1]);
        }
    for (int g = 0; g < 16; g += 2) {
        columns[g] = _mm_unpacklo_epi64(z[g], z[g + 1]);
        columns[g + 1] = _mm_unpackhi_epi64(z[g], z[g + 1]);
    }
}

// 3:1 packets of one channel as decode3 takes them, at least WIDE_MIN_BYTES / 2.
__attribute__((target("avx512f,avx512bw,avx512vl"))) Chain3 decode3_wide(const uint8_t* in, uint8_t* out, int32_t packets,
                                                       Chain3 chain, ptrdiff_t stride) {
    const int32_t bytes = packets * 2;
    const int32_t w = warm_up;
    // Every lane decodes `steps` bytes; lane j starts at byte j * apart, its part at
    // j * apart + w (the first lane's at 0).
    const int32_t steps = ((bytes + (LANES - 1) * w) / LANES) & ~1;
    const int32_t apart = steps - w;
    thread_local std::vector<uint8_t> codes, samples;
    codes.resize(static_cast<size_t>(steps) * LANES);
    samples.resize(static_cast<size_t>(steps) * 3 * LANES);
    for (int j = 0; j < LANES; ++j) {
        const uint8_t* packet = in + static_cast<ptrdiff_t>(j) * apart * stride;
        uint8_t* lane = codes.data() + j;
        for (int32_t t = 0; t < steps; t += 2, packet += 2 * stride, lane += 2 * LANES) {
            lane[0] = packet[0];
            lane[LANES] = packet[1];
        }
    }
    alignas(64) int32_t start_index[LANES] = {}, start_sum[LANES] = {};
    start_index[0] = chain.index;
    start_sum[0] = sum_of_level(chain.level);
    __m512i index = _mm512_load_si512(start_index), sum = _mm512_load_si512(start_sum);
    const __m512i steps3v = _mm512_load_si512(wide_steps3), steps2v = _mm512_load_si512(wide_steps2);
    alignas(64) int32_t part_index[LANES], part_level[LANES];
    const uint8_t* code_rows = codes.data();
    uint8_t* sample_rows = samples.data();
    for (int32_t t = 0; t < steps; ++t) {
        if (t == w) {
            _mm512_store_si512(part_index, index);
            _mm512_store_si512(part_level, level_of_sums(sum));
        }
        const __m512i b = _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(code_rows + t * LANES)));
        uint8_t* o = sample_rows + static_cast<ptrdiff_t>(t) * 3 * LANES;
        step_wide(_mm512_and_si512(b, _mm512_set1_epi32(7)), wide_rows3, steps3v, index, sum, o);
        step_wide(_mm512_and_si512(_mm512_srli_epi32(b, 3), _mm512_set1_epi32(3)), wide_rows2, steps2v, index, sum,
                  o + LANES);
        step_wide(_mm512_srli_epi32(b, 5), wide_rows3, steps3v, index, sum, o + 2 * LANES);
    }
    alignas(64) int32_t end_index[LANES], end_level[LANES];
    _mm512_store_si512(end_index, index);
    _mm512_store_si512(end_level, level_of_sums(sum));
    // Which lanes' parts stand and the first of their samples that does; the others are
    // decoded again now.
    bool kept[LANES] = {true};
    ptrdiff_t first_sample[LANES] = {0};
    Chain3 truth{end_index[0], end_level[0]};
    for (int j = 1; j < LANES; ++j) {
        first_sample[j] = 3 * w;
        kept[j] = part_index[j] == truth.index && part_level[j] == truth.level;
        if (kept[j]) {
            truth = {end_index[j], end_level[j]};
        } else {
            const int32_t first = j * apart + w;
            truth = decode3(in + first * stride, out + 3 * first * stride, (steps - w) / 2, truth, stride);
        }
    }
    const ptrdiff_t samples_per_lane = 3 * static_cast<ptrdiff_t>(steps);
    auto lane_out = [&](int j) { return out + 3 * static_cast<ptrdiff_t>(j) * apart * stride; };
    // Mono and stereo take the samples sixteen of a lane at a time, from blocks of sixteen
    // turned from lanes in rows into lanes in columns; the rest one by one.
    ptrdiff_t blocks_end = 0;
    if (stride <= 2) {
        blocks_end = samples_per_lane & ~static_cast<ptrdiff_t>(15);
        for (ptrdiff_t m = 0; m < blocks_end; m += 16) {
            __m128i lanes[LANES];
            transpose16(samples.data() + m * LANES, lanes);
            for (int j = 0; j < LANES; ++j) {
                if (!kept[j] || m < first_sample[j]) continue;
                uint8_t* o = lane_out(j) + m * stride;
                if (stride == 1) {
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), lanes[j]);
                } else {
                    _mm_mask_storeu_epi8(o, 0x5555, _mm_unpacklo_epi8(lanes[j], _mm_setzero_si128()));
                    _mm_mask_storeu_epi8(o + 16, 0x5555, _mm_unpackhi_epi8(lanes[j], _mm_setzero_si128()));
                }
            }
        }
    }
    for (int j = 0; j < LANES; ++j) {
        if (!kept[j]) continue;
        uint8_t* o = lane_out(j);
        const uint8_t* lane = samples.data() + j;
        const ptrdiff_t head_end = std::min((first_sample[j] + 15) & ~static_cast<ptrdiff_t>(15), blocks_end);
        for (ptrdiff_t m = first_sample[j]; m < head_end; ++m) o[m * stride] = lane[m * LANES];
        for (ptrdiff_t m = std::max(blocks_end, first_sample[j]); m < samples_per_lane; ++m)
            o[m * stride] = lane[m * LANES];
    }
    const int32_t covered = (LANES - 1) * apart + steps;
    return decode3(in + covered * stride, out + 3 * covered * stride, (bytes - covered) / 2, truth, stride);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

void build_rows() {
    for (int r = 0; r < 128; ++r) {
        for (int c = 0; c < 4; ++c) rows2[r * ROW_STRIDE + c] = tables.level2[r * 4 + c];
        for (int c = 0; c < 8; ++c) rows3[r * ROW_STRIDE + c] = tables.level3[r * 8 + c];
    }
    std::memcpy(steps2, tables.step2, sizeof steps2);
    std::memcpy(steps3, tables.step3, sizeof steps3);
#if QUILLORA_MACE_WIDE
    std::copy(std::begin(rows2), std::end(rows2), wide_rows2);
    std::copy(std::begin(rows3), std::end(rows3), wide_rows3);
    std::copy(std::begin(steps2), std::end(steps2), wide_steps2);
    std::copy(std::begin(steps3), std::end(steps3), wide_steps3);
    const int16_t largest = std::max(*std::max_element(steps2, steps2 + 4), *std::max_element(steps3, steps3 + 8));
    wide3_ready = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                  __builtin_cpu_supports("avx512vl") && largest <= 1023;
#endif
}

} // namespace

void mace_decode_3to1(const uint8_t* source, uint8_t* destination, int32_t packets, const Mace3State* state_in,
                      Mace3State* state_out, int channels, int channel) {
    if (packets <= 0 || channels < 1 || channel < 1 || channel > channels) return;
    if (!loaded) {
        silence(destination, packets * 6, channels, channel);
        return;
    }
    Chain3 chain{state_in ? state_in->index : 0, state_in ? state_in->level : 0};
    const uint8_t* in = source + (channel - 1) * 2;
    uint8_t* out = destination + (channel - 1);
#if QUILLORA_MACE_WIDE
    if (wide3_ready) {
        // Runs of the widest size the parallel decoder takes, each from the state the
        // one before left.
        int32_t done = 0;
        while (packets - done >= WIDE_MIN_BYTES / 2) {
            const int32_t run = std::min(packets - done, WIDE_MAX_BYTES / 2);
            chain = decode3_wide(in + static_cast<ptrdiff_t>(done) * 2 * channels,
                                 out + static_cast<ptrdiff_t>(done) * 6 * channels, run, chain, channels);
            done += run;
        }
        in += static_cast<ptrdiff_t>(done) * 2 * channels;
        out += static_cast<ptrdiff_t>(done) * 6 * channels;
        packets -= done;
    }
#endif
    chain = decode3(in, out, packets, chain, channels);
    if (state_out) *state_out = {static_cast<int16_t>(chain.index), static_cast<int16_t>(chain.level)};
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

void mace_set_parallel_warm_up(int32_t bytes) {
#if QUILLORA_MACE_WIDE
    warm_up = std::clamp<int32_t>(bytes, 0, WARM_UP_BYTES) & ~1;
#else
    (void)bytes;
#endif
}

void mace_set_table_finder(MaceTableFinder f) { finder = f ? f : program_table; }
