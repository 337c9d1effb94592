// Arbitrary display-list streams drawn (directly, clipped, scaled and as an inverting
// mask), drawn through the cache from a record whose bitmap records are arbitrary too,
// and hit-tested.
#include "present/pig_draw.h"
#include "present/pig_hit.h"

#include "base/bytes.h"
#include "base/fs.h"

#include <cstring>
#include <vector>

using namespace win;

namespace {

// A valid stream header over the input's elements half of the time.
std::vector<uint8_t> stream_of(const uint8_t* data, size_t size) {
    std::vector<uint8_t> out(data, data + size);
    if (size < 2 || !(data[0] & 1)) return out;
    std::vector<uint8_t> s(42, 0);
    s[2] = 'P', s[3] = 'I', s[4] = 'G', s[6] = 'W', s[7] = 'I', s[8] = 'N', s[10] = '0', s[11] = '0', s[12] = '1';
    s.insert(s.end(), data + 1, data + size);
    put_le32(&s[14], 1 + data[1] % 40);
    put_le32(&s[18], static_cast<uint32_t>(s.size()));
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static HDC dc = nullptr;
    if (!dc) {
        dc = CreateCompatibleDC(nullptr);
        SelectObject(dc, CreateBitmap(64, 48, 1, 32, nullptr));
        cache_init(CACHE_START_ENTRIES);
        pig_init();
    }
    std::vector<uint8_t> bytes = stream_of(data, size);
    MemHandle stream = mem_alloc_copy(bytes.data(), static_cast<uint32_t>(bytes.size()));
    PigDrawRequest q{};
    q.dc = dc;
    q.stream = stream;
    pig_draw(&q);
    q.plain = 1;
    pig_draw(&q);
    RECT clip{5, 5, 40, 30};
    pig_draw_clipped_at(dc, stream, 0, &clip, POINT{size > 2 ? data[2] % 64 : 0, 3}, nullptr);
    pig_draw_mask(dc, stream, 0, size > 3 ? static_cast<int8_t>(data[3]) : 0, 2);
    // The offscreen bitmap reaches the stream's bounds: keep it small.
    RECT bounds;
    if (pig_get_bounds(stream, 0, &bounds) == 0 && bounds.right <= 256 && bounds.bottom <= 256) {
        RECT source{0, 0, 20, 20}, destination{-3, 4, 50, 40};
        pig_draw_scaled(dc, stream, 0, &source, &destination);
    }
    RECT hit{10, 10, 17, 17};
    pig_hit_test(stream, 0, 13, 13, &hit, size & 1);
    mem_free(stream);
    cache_clear();
    return 0;
}
