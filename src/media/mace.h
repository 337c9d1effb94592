// The media of the player: sound output and its decoders (this folder grows to hold
// movies, video devices and the OLE layer).
//
// MACE decoders: sound stored MACE 3:1 or 6:1 compressed is expanded into unsigned 8-bit
// samples. Each compressed byte carries three codes (bits 0-2, 3-4 and 5-7); a code gives
// one sample (3:1) or two (6:1). The quantiser tables are the program's resources of
// type 263, loaded once for the run.
#pragma once

#include <cstdint>

constexpr int MACE_RESOURCE_TYPE = 263;
// mace_load_tables: a table cannot be found or loaded.
constexpr int MACE_ERR_MISSING = 5000;

// Decoder state of one channel; a missing state in is all zeros.
struct Mace3State {
    int16_t index;
    int16_t level;
};
struct Mace6State {
    int16_t previous;   // the previous half-sample
    int16_t before;     // the half-sample before it
    int16_t index;
    int16_t level;
    int16_t factor;
    int16_t sign;       // the high byte is the sign of the previous half-sample
};

// Decodes channel `channel` (1-based) of `channels` interleaved ones. 3:1: `packets`
// packets of 2 bytes per channel, interleaved packet by packet; 6:1: `count` bytes of
// the channel, interleaved byte by byte. Each packet (3:1) or byte (6:1) gives six
// samples, written interleaved sample by sample. A count of 0 or below does nothing.
// Without loaded tables the samples are silent (128).
void mace_decode_3to1(const uint8_t* source, uint8_t* destination, int32_t packets, const Mace3State* state_in,
                      Mace3State* state_out, int channels, int channel);
void mace_decode_6to1(const uint8_t* source, uint8_t* destination, int32_t count, const Mace6State* state_in,
                      Mace6State* state_out, int channels, int channel);

// One code through a decoder, as the decoders step: the code (0-7 for the 3-bit codes,
// 0-3 for the 2-bit one) moves the state on; answers the sample (3:1) or writes the two
// samples (6:1) as unsigned 8-bit values. For encoders that try the codes in turn; the
// tables must be loaded.
uint8_t mace_step_3to1(Mace3State* state, int code, bool two_bit);
void mace_step_6to1(Mace6State* state, int code, bool two_bit, uint8_t out[2]);

// Loads resources 263/1-5 once: 0, or MACE_ERR_MISSING (the tables are then released);
// a table shorter than its size counts as missing. The program's resources stay
// locked in place, so a lock never fails.
int mace_load_tables();
// Forgets the tables; the loaded resources stay for the run.
void mace_release_tables();
bool mace_tables_loaded();

// The bytes each lane of the parallel 3:1 decoder decodes before its own part, 0-192
// (192 unless a test sets less, so that the lanes disagree and their parts are decoded
// again one code after the other).
void mace_set_parallel_warm_up(int32_t bytes);

// Where the tables are looked for: the bytes of resource 263/id and their size, none
// when absent. The program's own resources by default; tests give one that lacks a
// table. Null puts back the default.
using MaceTableFinder = const uint8_t* (*)(int id, uint32_t* size);
void mace_set_table_finder(MaceTableFinder finder);
