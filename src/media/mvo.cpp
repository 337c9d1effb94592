/*
 * Steps, draws and closes movies shown by display objects. Open movies live in a table here, and
 * an object's record holds just a number into it. A step message picks the next frame from the
 * timer and the range, stores it and marks the changed area; the picture itself is rendered when a
 * draw message arrives. Each function works on a decoded copy of the fields, so a change counts
 * once it is written back.
 */
#include "media/mvo.h"

#include "base/bytes.h"
#include "platform/platform.h"
#include "present/scr.h"

#include <cstdlib>
#include <map>
#include <memory>

namespace {

using win::RECT;

struct MovieState {
    FrameMovie movie;
    bool reported = false;  // a failed render was reported
};

// The open movies by state number; numbers are never handed out twice in a run.
std::map<int32_t, std::unique_ptr<MovieState>> states;
int32_t next_state = 1;

namespace {
void reset_process_state() {
    states.clear();
    next_state = 1;
}
const win::ResetAtStart reset_at_start(reset_process_state);
} // namespace
void (*error_report)(NodeId icon, int code) = nullptr;

uint8_t* fields_of(uint8_t* object) { return dob_class_data(object); }
const uint8_t* fields_of(const uint8_t* object) { return object + DOB_CLASS_DATA_AT; }

// Null for a number that is not open. Zero is among these, since numbers start at 1.
MovieState* state_of(int32_t state) {
    auto it = states.find(state);
    return it == states.end() ? nullptr : it->second.get();
}

int32_t draw(uint8_t* object, DisplayMessage* block) {
    RECT bounds = dob_bounds(object);
    const RectList redraw = dob_list(object, DOB_REDRAW_AT);
    if (!rlist_select_clip(redraw, &bounds, block->dc)) return 0;
    MovieFields f;
    mvo_read(object, &f);
    MovieState* s = f.kind == MVO_FRAME_MOVIE ? state_of(f.state) : nullptr;
    // A current frame of -1 draws nothing, yet the redraw list is still cleared below.
    if (s && f.current >= 0) {
        if (fm_draw_frame(&s->movie, f.current, block->dc, &bounds, redraw, 0)) {
            fm_preload_next(&s->movie, f.current);
        } else if (!s->reported) {
            // Told once per movie: the next draw tries again without another message.
            s->reported = true;
            if (error_report) error_report(s->movie.icon, 8);
        }
    }
    // A null region removes the clip, so later drawing in this DC is not cut to the redraw list.
    win::SelectClipRgn(block->dc, nullptr);
    dob_set_list(object, DOB_REDRAW_AT, 0);
    return 0;
}

void advance(uint8_t* object) {
    MovieFields f;
    mvo_read(object, &f);
    if (f.held || f.done) return;
    int done = 0;
    const int32_t next = mvo_next_frame(&f, &done);
    f.done = done;
    // Must come before mvo_set_frame, which reads the record afresh: otherwise the timer, loop
    // count and done flag updated by mvo_next_frame would be lost.
    mvo_write(object, f);
    if (next != f.current && next <= f.last_frame) mvo_set_frame(object, next);
}

} // namespace

void mvo_read(const uint8_t* object, MovieFields* out) { MVO_FIELDS_LAYOUT.decode(fields_of(object), *out); }

void mvo_write(uint8_t* object, const MovieFields& f) { MVO_FIELDS_LAYOUT.encode(f, fields_of(object)); }

int32_t mvo_open_frame_movie(NodeId icon, const uint8_t* movie_block, uint32_t length, win::HDC screen) {
    FmMovieBlock block;
    if (!fm_read_movie_block(movie_block, length, &block)) return 0;
    auto s = std::make_unique<MovieState>();
    // On failure the unfinished state is freed here and no number is used up.
    if (!fm_open_movie(icon, block, &s->movie, screen)) return 0;
    const int32_t number = next_state++;
    states[number] = std::move(s);
    return number;
}

FrameMovie* mvo_frame_movie(int32_t state) {
    MovieState* s = state_of(state);
    return s ? &s->movie : nullptr;
}

void mvo_release(int32_t state) {
    auto it = states.find(state);
    if (it == states.end()) return;
    fm_close_movie(&it->second->movie);
    states.erase(it);
}

int32_t mvo_handle_message(uint8_t* object, int16_t message, DisplayMessage* block) {
    switch (message) {
    case DOB_MSG_DRAW: return draw(object, block);
    case DOB_MSG_HIT: {
        const RECT bounds = dob_bounds(object);
        // PtInRect leaves out the right and bottom edges; a miss leaves the block untouched.
        if (!win::PtInRect(&bounds, block->point)) return 0;
        block->data = object;
        return -1;
    }
    case DOB_MSG_DESTROY: {
        MovieFields f;
        mvo_read(object, &f);
        mvo_release(f.state);
        // With the number zeroed, a repeated release finds nothing to close.
        f.state = 0;
        mvo_write(object, f);
        return dob_default_handler(object, message, block);
    }
    case DOB_MSG_STEP: {
        if (!scr_get_window()) return 1;
        advance(object);
        MovieFields f;
        mvo_read(object, &f);
        return f.done;
    }
    default: return dob_default_handler(object, message, block);
    }
}

int32_t mvo_next_frame(MovieFields* f, int* done) {
    *done = f->done;
    // A one-frame range touches neither timer nor loop count, so done keeps its stored value.
    if (f->first == f->last) return f->first;
    if (f->timed) {
        if (f->kind == MVO_FRAME_MOVIE) {
            if (f->flags & MVO_HOLD) return f->current;
            // A movie of one frame has no interval to step by.
            if (f->last_frame <= 0) return f->current;
            const uint32_t elapsed = clk_timer_elapsed(&f->timer);
            // With timing 1000 and last_frame 10 the interval is 100: after a step at 250 the next
            // comes once elapsed reaches 350. A late step moves just one frame, and the next
            // interval counts from it.
            if (f->last_step + f->timing / static_cast<uint32_t>(f->last_frame) > elapsed) return f->current;
            f->last_step = elapsed;
        }
        const bool forwards = f->first < f->last;
        const int32_t next = f->current + (forwards ? 1 : -1);
        if (forwards ? next <= f->last : next >= f->last) return next;
        ++f->loops_done;
        // For range 5 to 3 with limit 2, the frames run 5, 4, 3, 5, 4, 3; the second overrun makes
        // loops_done 2 and ends on 3.
        if (f->loop_limit == 0 || f->loop_limit > f->loops_done) return f->first;
        *done = 1;
        return f->last;
    }
    if (f->timing == 0) return f->current;
    // The span is counted in frames whichever way the range runs.
    const int32_t span = std::abs(f->last - f->first) + 1;
    int32_t offset = 0;
    if (clk_timer_cycles(&f->timer, static_cast<int32_t>(f->timing), span, f->loop_limit, &offset)) {
        *done = 1;
        return f->last;
    }
    // Range 9 to 0 has a span of 10, and offset 3 gives frame 6.
    return f->first < f->last ? f->first + offset : f->first - offset;
}

void mvo_set_frame(uint8_t* object, int32_t frame) {
    MovieFields f;
    mvo_read(object, &f);
    f.current = frame;
    mvo_write(object, f);
    if (f.kind != MVO_FRAME_MOVIE) return;
    MovieState* s = state_of(f.state);
    if (!s) return;
    // Starts as the whole movie area, narrowed to the frame's own bounds when an image is present,
    // then moved from movie to object position.
    RECT changed{0, 0, s->movie.block.width, s->movie.block.height};
    if (s->movie.image) fm_frame_bounds(&s->movie, frame, &changed);
    const RECT bounds = dob_bounds(object);
    win::OffsetRect(&changed, bounds.left, bounds.top);
    if (s->movie.draw_mode == FM_COPY) dob_add_redraw_rect(object, &changed);
    else dob_add_erase_rect(object, &changed);
    scr_set_redraw_pending();
}

void mvo_set_error_report(void (*report)(NodeId icon, int code)) { error_report = report; }
