// The stepping of movie objects and the render ranges of frame movies, as tables.
#include "base/bytes.h"
#include "media/fm.h"
#include "media/mvo.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Fields of a movie stepping frame by frame at every call (timing 0), its timer stopped.
MovieFields stepping(int32_t first, int32_t last, int16_t limit, int32_t last_frame = 20) {
    // A backwards range is one whose `first` is above its `last`, such as 10 to 2. `current`
    // starts on `first`, so the first step already answers the frame after it.
    MovieFields f;
    f.first = first;
    f.last = last;
    f.current = first;
    f.loop_limit = limit;
    f.last_frame = last_frame;
    f.timed = 1;
    f.kind = MVO_EXTERNAL;
    return f;
}

TEST(MovieStepping, RangesLoopsAndDirections) {
    // A loop limit of 0 goes round without end. Otherwise the steps end when the last frame has
    // been passed that many times: 0 to 2 with limit 2 answers 1, 2, 0, 1, 2, then 2 again with
    // `done` set. A range of one frame keeps its frame and is not done, even with limit 1.
    struct Case {
        MovieFields fields;
        int steps;
        std::vector<int32_t> frames;
        bool done;
    } cases[] = {
        {stepping(3, 3, 1), 4, {3, 3, 3, 3}, false},
        {stepping(10, 2, 1), 12, {9, 8, 7, 6, 5, 4, 3, 2, 2}, true},
        {stepping(0, 2, 0), 7, {1, 2, 0, 1, 2, 0, 1}, false},
        {stepping(0, 2, 2), 8, {1, 2, 0, 1, 2, 2}, true},
    };
    for (const Case& c : cases) {
        MovieFields f = c.fields;
        std::vector<int32_t> got;
        // `steps` is only an upper bound: the row 10 to 2 allows twelve, but `done` ends it after
        // nine, the ninth repeating frame 2.
        for (int i = 0; i < c.steps && !f.done; ++i) {
            int done = 0;
            // The answer has to be stored back by the caller, since the next step goes on from
            // `current`.
            f.current = mvo_next_frame(&f, &done);
            f.done = done;
            got.push_back(f.current);
        }
        EXPECT_EQ(got, c.frames) << c.fields.first << " to " << c.fields.last;
        EXPECT_EQ(f.done != 0, c.done) << c.fields.first << " to " << c.fields.last;
    }
}

TEST(MovieStepping, WithoutAPresentationWindowAStepAnswersOneAndDoesNotAdvance) {
    // The record starts with its own size in 16 bits, and the movie's fields lie behind the part
    // common to display objects.
    std::vector<uint8_t> record(DOB_CLASS_DATA_AT + MVO_FIELDS_SIZE, 0);
    put_le16(record.data(), static_cast<uint16_t>(record.size()));
    MovieFields f = stepping(0, 9, 0);
    mvo_write(record.data(), f);
    DisplayMessage block{};
    EXPECT_EQ(mvo_handle_message(record.data(), DOB_MSG_STEP, &block), 1);
    MovieFields after;
    mvo_read(record.data(), &after);
    EXPECT_EQ(after.current, 0);
    EXPECT_EQ(after.done, 0);
}

TEST(MovieStepping, TimedFramesComeAtTheirIntervalOfTheMoviesClock) {
    // 1000 ms over the last frame index 9: a frame every 111 ms.
    MovieFields f = stepping(0, 9, 0, 9);
    f.kind = MVO_FRAME_MOVIE;
    f.timing = 1000;
    // Started and then paused, the timer holds still, so each step sees exactly the elapsed time
    // set for it.
    clk_timer_control(&f.timer, CLK_START);
    clk_timer_control(&f.timer, CLK_PAUSE);
    struct Step {
        uint32_t at;
        int32_t frame;
    } steps[] = {{0, 0}, {110, 0}, {111, 1}, {200, 1}, {222, 2}, {340, 3}, {1000, 4}};
    // One call advances one frame at most: at 1000 ms nine intervals have passed, yet the frame
    // goes from 3 to 4 only.
    for (const Step& s : steps) {
        clk_timer_set_elapsed(&f.timer, s.at);
        int done = 0;
        f.current = mvo_next_frame(&f, &done);
        EXPECT_EQ(f.current, s.frame) << "at " << s.at;
    }
    // A movie of one frame has no interval: it never steps.
    MovieFields one = stepping(0, 0, 0, 0);
    one.kind = MVO_FRAME_MOVIE;
    one.timing = 1000;
    // The range is set to 0 to 1 so that the frame stays because `last_frame` is 0, not because
    // the range holds a single frame.
    one.first = 0;
    one.last = 1;
    int done = 0;
    EXPECT_EQ(mvo_next_frame(&one, &done), 0);
    // The hold flag keeps the frame.
    MovieFields held = f;
    held.flags = MVO_HOLD;
    clk_timer_set_elapsed(&held.timer, 5000);
    EXPECT_EQ(mvo_next_frame(&held, &done), held.current);
}

TEST(MovieStepping, UntimedFramesFollowTheTimerEitherWay) {
    // Here `timing` is the time of the whole range. At 450 of 1000 ms, ten frames give 450 * 10 /
    // 1000 = 4, counted from `first`: frame 4 forwards, 9 - 4 = 5 backwards. From 1000 ms on the
    // last frame stays and `done` is set.
    struct Case {
        int32_t first, last;
        uint32_t at;
        int32_t frame;
        bool done;
    } cases[] = {
        {0, 9, 0, 0, false},   {0, 9, 450, 4, false}, {0, 9, 999, 9, false}, {0, 9, 1000, 9, true},
        {9, 0, 0, 9, false},   {9, 0, 450, 5, false}, {9, 0, 999, 0, false}, {9, 0, 1500, 0, true},
    };
    for (const Case& c : cases) {
        MovieFields f = stepping(c.first, c.last, 1);
        f.timed = 0;
        f.timing = 1000;
        clk_timer_control(&f.timer, CLK_START);
        clk_timer_control(&f.timer, CLK_PAUSE);
        clk_timer_set_elapsed(&f.timer, c.at);
        int done = 0;
        EXPECT_EQ(mvo_next_frame(&f, &done), c.frame) << c.first << " to " << c.last << " at " << c.at;
        EXPECT_EQ(done != 0, c.done) << c.first << " to " << c.last << " at " << c.at;
    }
    // Without a timing value the frame stays.
    MovieFields still = stepping(0, 9, 1);
    still.timed = 0;
    // A frame other than `first` tells staying apart from starting again.
    still.current = 4;
    int done = 0;
    EXPECT_EQ(mvo_next_frame(&still, &done), 4);
}

// Movie data of `count` frames (and the wrap frame) whose key frames are those listed.
std::vector<uint8_t> movie_data(int32_t count, bool wrap, const std::vector<int32_t>& keys) {
    // The wrap frame has the record behind the last frame, so with ten frames its index is 10.
    const int32_t records = count + (wrap ? 1 : 0);
    std::vector<uint8_t> d(FM_DATA_HEAD + FM_INFO_SIZE + 4 + FM_FRAME_RECORD_SIZE * records, 0);
    put_le16(d.data() + 4, 1);
    put_le16(d.data() + 6, 4);
    put_le32(d.data() + 16, FM_DATA_HEAD);
    put_le32(d.data() + 20, FM_DATA_HEAD + FM_INFO_SIZE);
    put_le32(d.data() + 8, FM_DATA_HEAD + FM_INFO_SIZE + 4);
    put_le32(d.data() + FM_DATA_HEAD, FM_INFO_SIZE);
    put_le32(d.data() + FM_DATA_HEAD + 4, 8);
    put_le32(d.data() + FM_DATA_HEAD + 8, 8);
    // The records begin four bytes behind the picture header, the same place the field at 8 names;
    // each starts with its 16-bit flags.
    for (int32_t k : keys) put_le16(d.data() + FM_DATA_HEAD + FM_INFO_SIZE + 4 + FM_FRAME_RECORD_SIZE * k, FM_KEY_FRAME);
    return d;
}

TEST(FrameMovieRanges, TheRenderComposesFromTheNearestKeyOrTheFrameRendered) {
    // Frames 0 and 7 are keys. From 2 to 9 the render starts at key 7 and leaves out 3 to 6; from
    // 5 to 6 it goes on from 5. With a wrap frame, 10 takes the place of 0 after 9, so 9 to 2
    // gives 10, 1, 2, and 0 is already shown once 10 was rendered.
    struct Case {
        bool wrap;
        int32_t last_rendered, current;
        std::vector<int32_t> frames;
    } cases[] = {
        {false, 5, 6, {6}},
        {false, 2, 9, {7, 8, 9}},
        {false, -1, 3, {0, 1, 2, 3}},
        {false, 7, 7, {}},
        {false, 9, 0, {0}},
        {true, 9, 0, {10}},
        {true, 7, 0, {8, 9, 10}},
        {true, 9, 2, {10, 1, 2}},
        {true, 10, 1, {1}},
        {true, 10, 0, {}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> data = movie_data(10, c.wrap, {0, 7});
        FrameMovie m;
        m.block.frames = 10;
        m.block.wrap = c.wrap;
        // The movie only points into `data`, which therefore has to live as long as `m` is used.
        m.bytes = data.data();
        m.size = static_cast<uint32_t>(data.size());
        m.frames_at = get_le32(data.data() + 8);
        m.last_rendered = c.last_rendered;
        EXPECT_EQ(fm_render_frames(&m, c.current), c.frames)
            << (c.wrap ? "wrap " : "") << c.last_rendered << " to " << c.current;
    }
}

TEST(FrameMovieRanges, MovieBlocksAreChecked) {
    uint8_t block[FM_MOVIE_BLOCK_SIZE] = {};
    put_le16(block, FM_KIND);
    put_le32(block + 2, 3);
    put_le16(block + 16, 40);
    put_le16(block + 18, 30);
    FmMovieBlock b;
    ASSERT_TRUE(fm_read_movie_block(block, sizeof block, &b));
    EXPECT_EQ(b.frames, 3);
    EXPECT_FALSE(fm_read_movie_block(block, sizeof block - 1, &b)) << "short";
    // Each wrong value is put right again before the next one, so that every refusal has a single
    // cause.
    put_le16(block + 16, 0);
    EXPECT_FALSE(fm_read_movie_block(block, sizeof block, &b)) << "no width";
    put_le16(block + 16, 40);
    put_le32(block + 2, 0);
    EXPECT_FALSE(fm_read_movie_block(block, sizeof block, &b)) << "no frames";
    put_le32(block + 2, 3);
    put_le16(block, 8192);
    EXPECT_FALSE(fm_read_movie_block(block, sizeof block, &b)) << "an external movie";
}

} // namespace
