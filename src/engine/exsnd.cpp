#include "engine/exsnd.h"

#include "base/bytes.h"
#include "base/clk.h"
#include "base/task.h"
#include "base/trace.h"
#include "engine/exerase.h"
#include "engine/exeval.h"
#include "engine/experm.h"
#include "engine/extrig.h"
#include "engine/exvdo.h"
#include "expr/ev_value.h"
#include "expr/sv.h"
#include "media/snd.h"
#include "platform/platform.h"
#include "present/btn.h"
#include "present/dob.h"
#include "present/msg.h"
#include "store/lib.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

constexpr uint16_t SV_SOUND_PLAYING = sysvar::SoundPlaying;
constexpr int32_t POLL_MS = 100;
constexpr uint16_t POLL_MASK = 4;

struct SoundState {
    bool playing = false;
    NodeId playing_icon = 0;
    bool wait = false;
    NodeId waiting_icon = 0;
    NodeId queued_icon = 0;
    bool queued = false;
    int32_t times = 0;
    bool perpetual = false;
    int32_t data_length = 0;
    int32_t segment = 0;
    uint8_t format = 0;
    ChunkList list = nullptr;
    // A sound held in one block instead of data records: the block and where its sample
    // bytes begin.
    MemHandle block = nullptr;
    int32_t block_data_at = 0;
    bool servicing = false;
    bool finish_deferred = false;
    bool errors_suppressed = false;
    int32_t poll_task = 0;
};

SoundState st;

namespace {
void reset_process_state() {
    st = {};
}
const win::ResetAtStart reset_at_start(reset_process_state);
} // namespace

void mark_playing_changed() { exk_services().mark_event(EXTRIG_EV_VARIABLE, static_cast<NodeId>(SV_SOUND_PLAYING)); }

void free_list() {
    if (st.list) nd_chunk_list_free(st.list);
    st.list = nullptr;
    mem_free(st.block);
    st.block = nullptr;
}

// The rate setting as 16.16 fixed point: percent x 655.36, at least 1.
uint32_t rate_of(NodeId icon) {
    const double percent = exeval_get_real(icon, EXSND_RATE, 100.0);
    const double rate = percent * 655.36;
    if (!(rate >= 1)) return 1;
    return rate >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(rate);
}

bool value_true(Value* value) {
    Value copy{};
    ev_copy_value(&copy, value);
    const bool t = ev_get_truth(&copy) != 0;
    ev_free_value(&copy);
    return t;
}

double value_number(const Value* value) {
    Value n{};
    ev_number_of(value, &n);
    const double d = n.type == VT_REAL ? n.u.real : static_cast<double>(n.u.integer);
    ev_free_value(&n);
    return d;
}

// The bookkeeping of a sound that starts: false when there is nothing to play.
bool start_bookkeeping(NodeId icon, int wait, int concurrency) {
    if (st.data_length <= 0) return false;
    st.playing_icon = icon;
    st.wait = wait != 0;
    st.playing = true;
    if (wait && concurrency == EXSND_WAIT) {
        exk_set_state(EXK_WAIT);
        st.waiting_icon = exk_sv_icon();
    }
    if (icon) {
        experm_notify_event(1, ND_SOUND, static_cast<int32_t>(icon));
        exk_services().mark_event(EXTRIG_EV_MEDIA, icon);
    }
    mark_playing_changed();
    return true;
}

int poll_task(TaskRecord*);

// Hands the header to the sound output and starts the refill task.
void start_output(NodeId icon, MemHandle header, int32_t size, uint32_t rate) {
    if (const int e = snd_play_block(header, size, st.times, rate)) {
        exsnd_report_error(icon, e);
        exsnd_finish();
        return;
    }
    if (st.poll_task) {
        // The task runs on its own time again until it sees how this sound's device wakes.
        task_set_at_every_run(st.poll_task, false);
        return;
    }
    TaskRecord record{};
    st.poll_task = task_add_with_id(0, &record, sizeof record, poll_task, POLL_MS, POLL_MASK);
    if (!st.poll_task) snd_stop_output(0);
}

int poll_task(TaskRecord*) {
    if (st.finish_deferred) {
        st.finish_deferred = false;
        exsnd_finish();
        st.poll_task = 0;
        return 1;
    }
    if (snd_service_buffers() && snd_is_playing()) {
        // A device that wakes the loop whenever a buffer has played (it posts a message)
        // leaves nothing for runs on the task's own timer: the task then runs whenever
        // the loop runs the tasks, and wakes nothing itself.
        task_set_at_every_run(st.poll_task, snd_wakes_when_done());
        return 0;
    }
    st.poll_task = 0;
    return 1;
}

void get_sound_playing(uint32_t, Value* out) { ev_make_int_value(st.playing ? 1 : 0, out); }

const SvProcs SOUND_VARIABLES[] = {
    {SV_SOUND_PLAYING, get_sound_playing, nullptr},
};

void stop_for_erase() { exsnd_stop(0); }
// The current video stops at an erase when its icon asks for it.
void stop_video_for_erase() {
    if (exvdo_stops_when_erased(exvdo_current_icon())) exvdo_stop();
}
const ExeraseMedia ERASE_MEDIA = {exsnd_get_playing_icon, stop_for_erase, exvdo_current_icon, stop_video_for_erase};

} // namespace

int exsnd_init() {
    st = SoundState{};
    sv_register_procs(SOUND_VARIABLES, static_cast<int>(std::size(SOUND_VARIABLES)));
    exerase_set_media(&ERASE_MEDIA);
    snd_set_reader(exsnd_read_samples);
    extrig_set_handler(EXTRIG_SOUND, exsnd_on_trigger);
    dob_set_service_routine(exsnd_service_output);
    btn_set_sound_player(exsnd_play_block);
    return snd_init_output() == 0 ? 1 : 0;
}

void exsnd_shutdown() {
    snd_shutdown_output();
    snd_set_reader(nullptr);
    dob_set_service_routine(nullptr);
    btn_set_sound_player(nullptr);
    extrig_set_handler(EXTRIG_SOUND, nullptr);
    exerase_set_media(nullptr);
    if (st.poll_task) task_remove(st.poll_task);
    free_list();
    st = SoundState{};
}

int exsnd_executor(IconMessage* m) {
    const NodeId icon = static_cast<NodeId>(m->icon);
    switch (m->message) {
    case EXK_MSG_ENTER: exsnd_play_icon(icon, 1); return 0;
    case EXK_MSG_LEFT_BY_JUMP:
        // A jump leaves a Sound icon that waited for the sound before it.
        if (st.queued && st.queued_icon == icon) {
            st.queued = false;
            st.queued_icon = 0;
        }
        return 0;
    default: return 0;
    }
}

void exsnd_play_icon(NodeId icon, int from_executor) {
    const NodeId source = lib_resolve_icon_or_self(icon);
    ChunkList list = source ? nd_chunk_list_get(source) : nullptr;
    const bool play_now = from_executor == 0 || exeval_get_bool(icon, EXSND_CONDITION, true);
    exsnd_play_data(icon, list, 1, play_now ? 1 : 0, nd_property(icon, EXSND_CONCURRENCY),
                    nd_property(icon, EXSND_PLAY_MODE));
}

void exsnd_play_data(NodeId icon, ChunkList list, int wait, int play_now, int concurrency, int play_mode) {
    exsnd_stop_current();
    st.perpetual = concurrency == EXSND_PERPETUAL;
    if (!play_now && !st.perpetual) {
        nd_chunk_list_free(list);
        exsnd_finish();
        return;
    }
    if (!list || nd_chunk_list_count(list) < 1) {
        nd_chunk_list_free(list);
        exsnd_finish();
        return;
    }
    st.list = list;
    int32_t size = 0;
    MemHandle header = nullptr;
    if (MemHandle stored = nd_chunk_list_load(list, 1)) {
        size = std::min<int32_t>(nd_chunk_list_item_size(list, 1), static_cast<int32_t>(mem_size(stored)));
        const auto* bytes = static_cast<const uint8_t*>(win::GlobalLock(stored));
        if (bytes && size > 0) header = mem_alloc_copy(bytes, static_cast<uint32_t>(size));
        if (bytes) win::GlobalUnlock(stored);
        nd_chunk_list_release(list, 1);
    }
    const uint8_t* h = header ? static_cast<const uint8_t*>(win::GlobalLock(header)) : nullptr;
    if (!h || size < SND_HEADER_SIZE || get_le16(h + SND_HDR_VERSION) != 3) {
        if (h) win::GlobalUnlock(header);
        mem_free(header);
        exsnd_report_error(icon, SND_ERR_BAD_VERSION);
        exsnd_finish();
        return;
    }
    st.format = h[SND_HDR_BITS];
    st.data_length = static_cast<int32_t>(get_le32(h + SND_HDR_TOTAL));
    st.segment = static_cast<int32_t>(get_le32(h + SND_HDR_SEGMENT));
    win::GlobalUnlock(header);
    auto give_up = [&] {
        mem_free(header);
        exsnd_finish();
    };
    if (st.data_length <= 0 || st.segment <= 0) {
        exsnd_report_error(icon, SND_ERR_FORMAT);
        give_up();
        return;
    }
    switch (play_mode) {
    case EXSND_TIMES_MODE:
        st.times = exeval_get_int(icon, EXSND_TIMES, 1);
        if (st.times < 1) return give_up();
        break;
    case EXSND_UNTIL_MODE:
        if (exeval_get_bool(icon, EXSND_UNTIL, false) && !st.perpetual) return give_up();
        extrig_add(EXTRIG_SOUND, icon, static_cast<int16_t>(EXSND_UNTIL), EXTRIG_TRUTH);
        st.times = -1;
        break;
    default: st.times = 1; break;
    }
    if (!start_bookkeeping(icon, wait, concurrency)) return give_up();
    if (st.perpetual && icon) {
        extrig_add(EXTRIG_SOUND, icon, static_cast<int16_t>(EXSND_CONDITION), EXTRIG_TRUTH);
        extrig_add(EXTRIG_SOUND, icon, static_cast<int16_t>(EXSND_RATE), 0);
    }
    if (!play_now) return give_up();
    start_output(icon, header, size, icon ? rate_of(icon) : 0x10000);
}

void exsnd_play_block(MemHandle block) {
    exsnd_stop_current();
    st.perpetual = false;
    const auto* p = block ? static_cast<const uint8_t*>(win::GlobalLock(block)) : nullptr;
    const int32_t size = p ? static_cast<int32_t>(mem_size(block)) : 0;
    if (!p || size < SND_HEADER_SIZE || get_le16(p + SND_HDR_VERSION) != 3) {
        if (p) win::GlobalUnlock(block);
        mem_free(block);
        exsnd_report_error(0, SND_ERR_BAD_VERSION);
        return;
    }
    // The samples follow the extra format bytes; a sound says no more than the block holds.
    const int32_t extra = std::clamp<int32_t>(static_cast<int16_t>(get_le16(p + SND_HDR_EXTRA)), 0, size - SND_HEADER_SIZE);
    const int32_t header_size = SND_HEADER_SIZE + extra;
    MemHandle header = mem_alloc_copy(p, static_cast<uint32_t>(header_size));
    st.format = p[SND_HDR_BITS];
    st.data_length = std::min(static_cast<int32_t>(get_le32(p + SND_HDR_TOTAL)), size - header_size);
    win::GlobalUnlock(block);
    st.block = block;
    st.block_data_at = header_size;
    st.times = 1;
    if (!header || st.data_length <= 0) {
        mem_free(header);
        exsnd_report_error(0, header ? SND_ERR_FORMAT : SND_ERR_MEMORY);
        free_list();
        return;
    }
    // The header says how many sample bytes there are: no more than the block holds.
    if (uint8_t* h = static_cast<uint8_t*>(win::GlobalLock(header))) {
        put_le32(h + SND_HDR_TOTAL, static_cast<uint32_t>(st.data_length));
        win::GlobalUnlock(header);
    }
    start_bookkeeping(0, 0, EXSND_CONCURRENT);
    start_output(0, header, header_size, 0x10000);
}

int exsnd_stop(int force) {
    if (st.playing || force) {
        if (const int e = snd_stop_output(0)) return e;
    }
    if (st.playing) {
        st.servicing = false;
        st.finish_deferred = false;
        free_list();
        exsnd_finish();
    }
    return 0;
}

void exsnd_stop_current() {
    if (st.playing) {
        st.perpetual = false;
        snd_stop_output(0);
    }
    free_list();
}

void exsnd_finish() {
    if (st.servicing) {
        // The poll task carries the finish out at its next run, on its own time: no device
        // wakes the loop for a sound that ended.
        st.finish_deferred = true;
        if (st.poll_task) task_set_at_every_run(st.poll_task, false);
        return;
    }
    const NodeId playing_icon = st.playing_icon;
    if (st.playing) {
        experm_notify_event(2, ND_SOUND, static_cast<int32_t>(playing_icon));
        st.playing = false;
    }
    if (st.wait) {
        st.wait = false;
        if (playing_icon && playing_icon == st.waiting_icon) {
            exk_resume_waiting(st.waiting_icon);
        } else if (st.queued) {
            const NodeId queued = st.queued_icon;
            st.queued = false;
            st.queued_icon = 0;
            // The queued icon's calculation runs only while the kernel still waits at it.
            if (exk_end_media_wait()) exk_services().run_calc(queued);
        } else if (playing_icon) {
            exk_resume_waiting(st.waiting_icon);
        }
    }
    if (playing_icon) exk_services().mark_event(EXTRIG_EV_MEDIA, playing_icon);
    st.playing_icon = 0;
    st.waiting_icon = 0;
    mark_playing_changed();
}

void exsnd_fail(NodeId icon) {
    SessionStats stats{};
    experm_get_stats(&stats);
    if (stats.sync_kind == 1 || stats.sync_kind == 2) experm_notify_event(stats.sync_kind, ND_SOUND, static_cast<int32_t>(icon));
    st.servicing = false;
    st.finish_deferred = false;
    free_list();
    exsnd_finish();
}

int exsnd_is_playing() { return st.playing ? 1 : 0; }
NodeId exsnd_get_playing_icon() { return st.playing_icon; }

void exsnd_queue_icon(NodeId icon) {
    st.queued_icon = icon;
    st.queued = true;
}

void exsnd_service_output() {
    if (!st.playing) return;
    // Near the wrap of the millisecond clock the output waits for the next pass.
    if (clk_now_ms() > 0xFFFFFF9Cu) return;
    st.servicing = true;
    snd_service_buffers();
    st.servicing = false;
}

int exsnd_read_samples(int32_t offset, int32_t count, uint8_t* destination) {
    if (count < 1) {
        exsnd_finish();
        return 1;
    }
    if (st.block) {
        if (offset < 0 || count > st.data_length - offset) return 0;
        const auto* bytes = static_cast<const uint8_t*>(win::GlobalLock(st.block));
        if (!bytes) return 0;
        std::memcpy(destination, bytes + st.block_data_at + offset, static_cast<size_t>(count));
        win::GlobalUnlock(st.block);
        return 1;
    }
    if (!st.list || st.segment <= 0 || offset < 0) return 0;
    // The bytes go from each data record straight into the destination, without loading
    // the record into a block of its own: a long sound would otherwise make a block for
    // every buffer it fills and push the piece's other records out of the record cache.
    int32_t copied = 0;
    while (copied < count) {
        const int32_t at = offset + copied;
        const int32_t entry = at / st.segment + 2;
        const int32_t within = at % st.segment;
        const int32_t size = nd_chunk_list_item_size(st.list, entry);
        // A record that holds nothing beyond the place asked for has no bytes to give.
        if (size <= within) return 0;
        const int32_t n = std::min(size - within, count - copied);
        if (!nd_chunk_list_read(st.list, entry, within, destination + copied, n)) return 0;
        copied += n;
    }
    return 1;
}

void exsnd_on_trigger(NodeId icon, int16_t property, Value* value) {
    const bool plays = st.playing && st.playing_icon == icon;
    switch (property) {
    case EXSND_RATE:
        if (plays) {
            const double rate = value_number(value) * 655.36;
            snd_set_playback_rate(rate >= 1 ? static_cast<uint32_t>(std::min(rate, 4294967295.0)) : 1);
        }
        break;
    case EXSND_CONDITION:
        if (!plays && value_true(value)) exsnd_play_icon(icon, 0);
        break;
    case EXSND_UNTIL:
        if (plays) {
            if (value_true(value)) {
                snd_stop_output(0);
                extrig_remove_property(icon, static_cast<int16_t>(EXSND_UNTIL));
            }
        } else if (!st.perpetual) {
            extrig_remove_property(icon, static_cast<int16_t>(EXSND_UNTIL));
        }
        break;
    default: break;
    }
}

void exsnd_report_error(NodeId icon, int code) {
    if (st.errors_suppressed) return;
    char title[256] = "";
    if (icon) nd_title(icon, title, sizeof title);
    char text[256] = "";
    snd_get_error_text(text, sizeof text, code);
    trace(TraceChannel::kernel, "icon %u: sound error %d", nd_number_of(icon), code);
    if (msg_show(MSG_SOUND_ERROR, 2, static_cast<const char*>(title), static_cast<const char*>(text)) == 2)
        st.errors_suppressed = true;
}

int exsnd_module_proc(ModuleMessage* m) {
    switch (m->message) {
    case EX_MSG_BEGIN: m->block_size = 0; return 0;
    case EX_MSG_SAVE:
    case EX_MSG_PAUSE:
        // Saving the records (also the periodic save) pauses the run for a moment: the
        // sound plays on through it.
        if (!ex_saving_records()) exsnd_stop_current();
        return 0;
    case EX_MSG_END:
    case EX_MSG_DISCARD:
    case EX_MSG_QUIT: exsnd_stop_current(); return 0;
    default: return 0;
    }
}
