// Find by title over a piece of 10,000 icons: with the stored title-hash record the
// search compares 16-bit hashes before any title; without it, it walks the tree and
// compares every title. Target: the hashed search at least 50 times faster.
#include "base/bytes.h"
#include "base/fs.h"
#include "base/fsp.h"
#include "expr/var.h"
#include "store/lib.h"
#include "store/nd.h"
#include "store/rm.h"
#include "store/ver.h"

#include "ratio.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Builds the same piece twice in memory, with and without the title-hash record, opens the two as
// worlds 1 and 2 and times one title search in both. make_piece writes and closes its image as
// file 1, so both images must be finished before open_world takes that number. The images are
// globals because the opened files are given pointers to them. main sets up the managers first,
// and at the end turns the two times into the exit code.
constexpr int icon_count = 10000;
// Rounds up to whole chunks of 256 numbers; the 7 covers numbers 0 to 6, before the first icon.
// 10,262 / 256 gives 40, room for 10,240 numbers.
constexpr int chunk_count = (icon_count + 7 + 255) / 256;

std::string title_of(int i) { return "Icon number " + std::to_string(i); }

// Writes a piece of icon_count calculation icons under the root into a memory image,
// through the record manager's own writer.
std::vector<uint8_t> make_piece(bool hashes) {
    std::vector<uint8_t> image;
    if (rm_open_memory(&image, 1, RM_MODE_WRITE, ver_header_callback, VER_MAGIC_PIECE, 1) != 0) std::abort();
    auto write = [](uint16_t number, const std::vector<uint8_t>& bytes) {
        MemHandle block = mem_alloc_copy(bytes.data(), static_cast<uint32_t>(bytes.size()));
        if (rm_write_record(rm_id(1, number), block, static_cast<int32_t>(bytes.size())) != 0) std::abort();
    };
    const int bound = chunk_count * 256;
    std::vector<uint8_t> header(ND_HEADER_BYTES, 0), pool(8, 0), hash(2 * bound, 0);
    std::vector<uint32_t> title_at(bound, 0);
    for (int n = 7; n < 7 + icon_count; ++n) {
        // The offset is taken before the title is added. Titles follow an 8-byte prefix, so number
        // 7 starts at 8 and, with its 13 characters and final zero, number 8 starts at 22.
        title_at[n] = static_cast<uint32_t>(pool.size());
        const std::string t = title_of(n);
        pool.insert(pool.end(), t.begin(), t.end());
        pool.push_back(0);
        put_le16(hash.data() + 2 * n, nd_title_hash(t.c_str()));
    }
    put_le32(pool.data() + 4, static_cast<uint32_t>(pool.size()));
    put_le16(header.data() + 2 * NDH_NODE_BOUND, static_cast<uint16_t>(bound));
    put_le16(header.data() + 2 * NDH_TITLE_POOL, 2);
    write(2, pool);
    if (hashes) {
        put_le16(header.data() + 2 * NDH_TITLE_HASHES, 3);
        write(3, hash);
    }
    for (int b = 0; b < chunk_count; ++b) {
        std::vector<uint8_t> chunk(514, 0);
        for (int s = 0; s <= 256; ++s) {
            // Every slot gets an offset before absent numbers are passed over, so a gap shows as
            // equal neighbouring offsets, and entry 256 marks the end. In chunk 0 the root starts
            // at 514, numbers 2 to 7 read 524, and 8 reads 534.
            put_le16(chunk.data() + 2 * s, static_cast<uint16_t>(chunk.size()));
            const int n = b * 256 + s;
            if (s == 256 || n == 0 || (n > 1 && n < 7) || n >= 7 + icon_count) continue;
            std::vector<uint8_t> node(10, 0);
            // The kind takes the top four bits and the title offset the lower 28. The parent, next
            // sibling and first child follow: 7 leads to 8 and so on up to 10006, whose next is 0.
            put_le32(node.data(), (n == 1 ? (ND_MAP << 28) : (ND_CALC << 28)) | title_at[n]);
            put_le16(node.data() + 4, n == 1 ? 0 : 1);
            put_le16(node.data() + 6, n > 1 && n + 1 < 7 + icon_count ? n + 1 : 0);
            put_le16(node.data() + 8, n == 1 ? 7 : 0);
            chunk.insert(chunk.end(), node.begin(), node.end());
        }
        put_le16(header.data() + 2 * ndh_node_chunk(b), static_cast<uint16_t>(100 + b));
        write(static_cast<uint16_t>(100 + b), chunk);
    }
    // Written after the chunks because the loop above fills in their record numbers, 100 to 139.
    write(1, header);
    if (rm_commit_file(1) != 0) std::abort();
    if (rm_close_file(1) != 0) std::abort();
    return image;
}

std::vector<uint8_t> hashed_image, walked_image;

void open_world(int world, std::vector<uint8_t>* image) {
    if (rm_open_memory(image, world, 2, ver_header_callback, VER_MAGIC_PIECE, 0) != 0) std::abort();
    if (nd_world_open(world) != 0) std::fprintf(stderr, "world %d does not open\n", world);
}

void find(benchmark::State& state, int world) {
    // Number 10002 is fifth from the end of the sibling chain, so a walk in that order passes
    // 9,995 icons first.
    const std::string wanted = title_of(7 + icon_count - 5);
    for (auto _ : state) {
        NodeId n = nd_find_by_title(world, wanted.c_str(), 0, nullptr);
        benchmark::DoNotOptimize(n);
        if (nd_number_of(n) != 7 + icon_count - 5) state.SkipWithError("wrong node");
    }
}

void BM_FindHashed(benchmark::State& state) { find(state, 1); }
void BM_FindWalk(benchmark::State& state) { find(state, 2); }
BENCHMARK(BM_FindHashed)->Name("find_by_title/hashed");
BENCHMARK(BM_FindWalk)->Name("find_by_title/walk");

} // namespace

int main(int argc, char** argv) {
    if (!fsp_manager_create()) std::abort();
    if (!fs_init()) std::abort();
    if (!rm_init()) std::abort();
    rm_set_budget(256 << 20);
    var_install_world_steps();
    if (!nd_world_table_create()) std::abort();
    if (!lib_links_create()) std::abort();
    if (!lib_list_create()) std::abort();
    hashed_image = make_piece(true);
    walked_image = make_piece(false);
    open_world(1, &hashed_image);
    open_world(2, &walked_image);

    bench_ratio::initialize(&argc, argv);
    bench_ratio::Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const double hashed = reporter.times["find_by_title/hashed"], walked = reporter.times["find_by_title/walk"];
    // Walk time over hashed time, so larger is better: 500 against 10 gives 50 and passes. A
    // hashed time of zero gives 0, which fails.
    const double ratio = hashed > 0 ? walked / hashed : 0;
    const double target = 50;
    std::printf("find_by_title over %d icons: the hashed search is %.1f times faster than the walk (target %.0f) %s\n",
                icon_count, ratio, target, ratio >= target ? "ok" : "SLOWER THAN TARGET");
    return ratio >= target ? 0 : 1;
}
