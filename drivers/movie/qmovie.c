/* The player's own movie driver: AVI, MOV and MPEG files decoded by libavformat and
 * libavcodec, converted by libswscale and shown in a child window of the presentation
 * window. A timer advances the picture to the frame due at timeGetTime(), so a headless
 * run on the virtual clock shows the same frames every time; with the sound on, the sound
 * of the frames played is resampled to 16-bit stereo and written to a wave-output device
 * of the player from the time of the first. The file is read through the player's own
 * file calls, so it is named as the player names it. */
#include <quillora/xmo.h>

#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { kTimerId = 1, kTimerMs = 10, kIoBuffer = 32768 };
/* The sound: blocks of 100 ms at the player's mixing rate, four written ahead. */
enum { kSoundRate = 44100, kSoundBlocks = 4, kBlockFrames = kSoundRate / 10 };
static const char kClass[] = "QuilloraMovie";

/* One stream of the file, read through a file handle of its own. */
typedef struct Source {
    HANDLE file;
    AVIOContext* io;
    AVFormatContext* format;
    AVCodecContext* codec;
    AVFrame* frame;
    AVPacket* packet;
    int stream;
} Source;

typedef struct Sound {
    Source source;
    SwrContext* resample;
    HWAVEOUT device;
    WAVEHDR blocks[kSoundBlocks];
    int16_t* data[kSoundBlocks];
    int16_t* pending; /* converted frames not yet written */
    int pending_count, pending_at, pending_room;
    int64_t skip;     /* frames of the decoded sound before the time played */
    int on;           /* command 13 */
    int opened;       /* the sound was looked for: it is opened when first turned on */
    int running;
} Sound;

typedef struct Movie {
    HINSTANCE program;
    HWND window;        /* the child window, once placed */
    Source video;
    Sound sound;
    struct SwsContext* scale;
    int width, height;
    int32_t frames;
    double rate;
    int64_t first_pts;  /* the stream's first time stamp */
    uint8_t* bits;      /* the frame shown, 32-bit rows top-down */
    BITMAPINFO info;
    int32_t current;    /* the frame in bits, -1 none */
    int32_t decoded;    /* the last frame the decoder gave, -1 none */
    /* Playing: from `from` at timeGetTime() `since`, toward `last`. */
    int playing;
    int paused;
    int forwards;
    double play_rate;
    int32_t from;
    int32_t last;
    DWORD since;
    int shown;
    char path[261];
} Movie;

static int read_file(void* opaque, uint8_t* buffer, int size) {
    Source* s = (Source*)opaque;
    DWORD done = 0;
    if (!ReadFile(s->file, buffer, (DWORD)size, &done, NULL)) return AVERROR(EIO);
    return done ? (int)done : AVERROR_EOF;
}

static int64_t seek_file(void* opaque, int64_t offset, int whence) {
    Source* s = (Source*)opaque;
    if (whence == AVSEEK_SIZE) return GetFileSize(s->file, NULL);
    DWORD method = (whence & 3) == SEEK_CUR ? FILE_CURRENT : (whence & 3) == SEEK_END ? FILE_END : FILE_BEGIN;
    DWORD at = SetFilePointer(s->file, (LONG)offset, NULL, method);
    return at == (DWORD)-1 ? -1 : (int64_t)at;
}

static void close_source(Source* s) {
    av_frame_free(&s->frame);
    av_packet_free(&s->packet);
    avcodec_free_context(&s->codec);
    avformat_close_input(&s->format);
    if (s->io) {
        av_freep(&s->io->buffer);
        avio_context_free(&s->io);
    }
    if (s->file && s->file != INVALID_HANDLE_VALUE) CloseHandle(s->file);
    s->file = NULL;
}

/* Opens the file's best stream of the kind with its decoder: 1, or 0 (what was opened
 * is closed by close_source). */
static int open_source(Source* s, const char* path, enum AVMediaType kind) {
    s->file = CreateFileA(path, (DWORD)GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    if (s->file == INVALID_HANDLE_VALUE) return 0;
    uint8_t* buffer = av_malloc(kIoBuffer);
    s->io = buffer ? avio_alloc_context(buffer, kIoBuffer, 0, s, read_file, NULL, seek_file) : NULL;
    if (!s->io) {
        av_free(buffer);
        return 0;
    }
    s->format = avformat_alloc_context();
    if (!s->format) return 0;
    s->format->pb = s->io;
    if (avformat_open_input(&s->format, NULL, NULL, NULL) < 0) return 0;
    if (avformat_find_stream_info(s->format, NULL) < 0) return 0;
    const AVCodec* decoder = NULL;
    s->stream = av_find_best_stream(s->format, kind, -1, -1, &decoder, 0);
    if (s->stream < 0 || !decoder) return 0;
    s->codec = avcodec_alloc_context3(decoder);
    if (!s->codec || avcodec_parameters_to_context(s->codec, s->format->streams[s->stream]->codecpar) < 0) return 0;
    /* One thread: every frame is decoded where it is asked for. */
    s->codec->thread_count = 1;
    if (avcodec_open2(s->codec, decoder, NULL) < 0) return 0;
    s->frame = av_frame_alloc();
    s->packet = av_packet_alloc();
    return s->frame && s->packet;
}

/* The next decoded frame of the source: 1, or 0 at the end of the stream. */
static int decode_source(Source* s) {
    for (;;) {
        int r = avcodec_receive_frame(s->codec, s->frame);
        if (r == 0) return 1;
        if (r == AVERROR_EOF || r != AVERROR(EAGAIN)) return 0;
        if (av_read_frame(s->format, s->packet) < 0) {
            avcodec_send_packet(s->codec, NULL);
            continue;
        }
        if (s->packet->stream_index == s->stream) avcodec_send_packet(s->codec, s->packet);
        av_packet_unref(s->packet);
    }
}

static int32_t frame_of(const Movie* m, int64_t pts) {
    const AVStream* s = m->video.format->streams[m->video.stream];
    if (pts == AV_NOPTS_VALUE) return -1;
    return (int32_t)llround((double)(pts - m->first_pts) * av_q2d(s->time_base) * m->rate);
}

static int64_t pts_of(const Movie* m, int32_t frame) {
    const AVStream* s = m->video.format->streams[m->video.stream];
    return m->first_pts + (int64_t)llround(frame / m->rate / av_q2d(s->time_base));
}

/* The next decoded picture: 1, or 0 at the end of the stream. */
static int decode_next(Movie* m) {
    if (!decode_source(&m->video)) return 0;
    int32_t n = frame_of(m, m->video.frame->best_effort_timestamp);
    m->decoded = n >= 0 ? n : m->decoded + 1;
    return 1;
}

static void convert(Movie* m) {
    const AVFrame* f = m->video.frame;
    uint8_t* rows[1] = {m->bits};
    int pitch[1] = {m->width * 4};
    m->scale = sws_getCachedContext(m->scale, f->width, f->height, (enum AVPixelFormat)f->format, m->width, m->height,
                                    AV_PIX_FMT_BGRA, SWS_BILINEAR, NULL, NULL, NULL);
    if (m->scale) sws_scale(m->scale, (const uint8_t* const*)f->data, f->linesize, 0, f->height, rows, pitch);
}

/* Decodes up to the frame (from a key frame before it when it lies behind, or far ahead)
 * and keeps its picture. */
static void show_frame(Movie* m, int32_t frame) {
    if (frame < 0) frame = 0;
    if (frame >= m->frames) frame = m->frames - 1;
    if (frame == m->current) return;
    if (m->decoded < 0 || frame <= m->decoded - 1 || frame > m->decoded + 12) {
        av_seek_frame(m->video.format, m->video.stream, pts_of(m, frame), AVSEEK_FLAG_BACKWARD);
        avcodec_flush_buffers(m->video.codec);
        m->decoded = -1;
    }
    int got = 0;
    while ((m->decoded < frame || !got) && decode_next(m)) got = 1;
    if (got) convert(m);
    m->current = frame;
    if (m->window) InvalidateRect(m->window, NULL, 0);
}

/* --- the sound --------------------------------------------------------------------------- */

static int open_sound(Movie* m, const char* path) {
    Sound* s = &m->sound;
    if (!open_source(&s->source, path, AVMEDIA_TYPE_AUDIO)) {
        close_source(&s->source);
        return 0;
    }
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    AVCodecContext* c = s->source.codec;
    if (swr_alloc_set_opts2(&s->resample, &stereo, AV_SAMPLE_FMT_S16, kSoundRate, &c->ch_layout, c->sample_fmt,
                            c->sample_rate, 0, NULL) < 0 ||
        swr_init(s->resample) < 0)
        return 0;
    WAVEFORMATEX format = {WAVE_FORMAT_PCM, 2, kSoundRate, kSoundRate * 4, 4, 16, 0};
    if (waveOutOpen(&s->device, (UINT)WAVE_MAPPER, &format, 0, 0, 0) != MMSYSERR_NOERROR) {
        s->device = NULL;
        return 0;
    }
    for (int i = 0; i < kSoundBlocks; ++i) {
        s->data[i] = calloc(kBlockFrames, 4);
        if (!s->data[i]) return 0;
        s->blocks[i].lpData = (LPSTR)s->data[i];
        s->blocks[i].dwBufferLength = kBlockFrames * 4;
        waveOutPrepareHeader(s->device, &s->blocks[i], sizeof s->blocks[i]);
        s->blocks[i].dwFlags |= WHDR_DONE;
    }
    return 1;
}

static void close_sound(Movie* m) {
    Sound* s = &m->sound;
    if (s->device) {
        waveOutReset(s->device);
        for (int i = 0; i < kSoundBlocks; ++i)
            if (s->data[i]) waveOutUnprepareHeader(s->device, &s->blocks[i], sizeof s->blocks[i]);
        waveOutClose(s->device);
        s->device = NULL;
    }
    for (int i = 0; i < kSoundBlocks; ++i) {
        free(s->data[i]);
        s->data[i] = NULL;
    }
    free(s->pending);
    s->pending = NULL;
    swr_free(&s->resample);
    close_source(&s->source);
}

/* Converts the next decoded sound into the pending frames: 0 at the end. */
static int decode_sound(Sound* s) {
    if (!decode_source(&s->source)) return 0;
    const AVFrame* f = s->source.frame;
    int room = swr_get_out_samples(s->resample, f->nb_samples);
    if (room > s->pending_room) {
        int16_t* grown = realloc(s->pending, (size_t)room * 4);
        if (!grown) return 0;
        s->pending = grown;
        s->pending_room = room;
    }
    uint8_t* out = (uint8_t*)s->pending;
    int n = swr_convert(s->resample, &out, room, (const uint8_t**)f->extended_data, f->nb_samples);
    s->pending_count = n > 0 ? n : 0;
    s->pending_at = 0;
    return 1;
}

/* Fills the block with the sound that follows: the frames filled. */
static int fill_block(Sound* s, int16_t* out) {
    int filled = 0;
    while (filled < kBlockFrames) {
        if (s->pending_at >= s->pending_count && !decode_sound(s)) break;
        int64_t take = s->pending_count - s->pending_at;
        if (s->skip > 0) {
            int64_t skipped = take < s->skip ? take : s->skip;
            s->pending_at += (int)skipped;
            s->skip -= skipped;
            continue;
        }
        if (take > kBlockFrames - filled) take = kBlockFrames - filled;
        memcpy(out + filled * 2, s->pending + s->pending_at * 2, (size_t)take * 4);
        s->pending_at += (int)take;
        filled += (int)take;
    }
    return filled;
}

/* Writes the blocks that have played again, while the movie plays. */
static void service_sound(Movie* m) {
    Sound* s = &m->sound;
    if (!s->running) return;
    for (int i = 0; i < kSoundBlocks; ++i) {
        WAVEHDR* b = &s->blocks[i];
        if (!(b->dwFlags & WHDR_DONE)) continue;
        int n = fill_block(s, s->data[i]);
        if (n == 0) {
            s->running = 0;
            return;
        }
        b->dwBufferLength = (DWORD)n * 4;
        b->dwFlags &= ~(DWORD)WHDR_DONE;
        waveOutWrite(s->device, b, sizeof *b);
    }
}

static void stop_sound(Movie* m) {
    Sound* s = &m->sound;
    if (!s->device) return;
    waveOutReset(s->device);
    s->running = 0;
}

/* Starts the sound at the time of the frame played from, when it is on and the movie
 * plays forwards at its own rate. */
static void start_sound(Movie* m) {
    Sound* s = &m->sound;
    stop_sound(m);
    if (!s->device || !s->on || !m->playing || m->paused || !m->forwards || fabs(m->play_rate - m->rate) > 1e-6) return;
    const AVStream* st = s->source.format->streams[s->source.stream];
    const double at = m->from / m->rate;
    const int64_t start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
    av_seek_frame(s->source.format, s->source.stream, start + (int64_t)(at / av_q2d(st->time_base)), AVSEEK_FLAG_BACKWARD);
    avcodec_flush_buffers(s->source.codec);
    swr_init(s->resample);
    s->pending_count = s->pending_at = 0;
    s->skip = 0;
    if (decode_sound(s)) {
        const int64_t pts = s->source.frame->best_effort_timestamp;
        const double first = pts == AV_NOPTS_VALUE ? at : (double)(pts - start) * av_q2d(st->time_base);
        s->skip = at > first ? (int64_t)llround((at - first) * kSoundRate) : 0;
    }
    s->running = 1;
    service_sound(m);
}

/* --- the picture ------------------------------------------------------------------------- */

static int32_t due_frame(const Movie* m) {
    double elapsed = (double)(DWORD)(timeGetTime() - m->since) / 1000.0;
    double step = elapsed * fabs(m->play_rate);
    int32_t n = (int32_t)floor(step + 1e-9);
    return m->forwards ? m->from + n : m->from - n;
}

static void advance(Movie* m) {
    if (!m->playing || m->paused) return;
    int32_t due = due_frame(m);
    if (m->forwards ? due >= m->last : due <= m->last) {
        due = m->last;
        m->playing = 0;
    }
    show_frame(m, due);
    if (m->playing) service_sound(m);
}

/* The movies with a window, to find a window's movie. */
static Movie* placed[64];

static Movie* movie_of(HWND window) {
    for (int i = 0; i < 64; ++i)
        if (placed[i] && placed[i]->window == window) return placed[i];
    return NULL;
}

static void on_timer(HWND window, UINT message, UINT_PTR id, DWORD time) {
    (void)message;
    (void)id;
    (void)time;
    Movie* m = movie_of(window);
    if (m) advance(m);
}

static void draw(Movie* m, HDC dc, int left, int top, int right, int bottom) {
    if (!m->bits || m->current < 0) return;
    StretchDIBits(dc, left, top, right - left, bottom - top, 0, 0, m->width, m->height, m->bits, &m->info,
                  DIB_RGB_COLORS, SRCCOPY);
}

static LRESULT movie_window(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        Movie* m = movie_of(window);
        RECT r;
        GetClientRect(window, &r);
        if (m) draw(m, dc, r.left, r.top, r.right, r.bottom);
        EndPaint(window, &ps);
        return 0;
    }
    return DefWindowProcA(window, message, w, l);
}

static void place(Movie* m, const QuilloraXmoPlace* p) {
    if (!p->window) {
        if (m->window) ShowWindow(m->window, SW_HIDE);
        return;
    }
    if (!m->window) {
        WNDCLASSA wc;
        memset(&wc, 0, sizeof wc);
        wc.lpfnWndProc = movie_window;
        wc.hInstance = m->program;
        wc.lpszClassName = kClass;
        RegisterClassA(&wc);
        m->window = CreateWindowExA(0, kClass, "", WS_CHILD, p->left, p->top, p->right - p->left, p->bottom - p->top,
                                    p->window, NULL, m->program, NULL);
        if (!m->window) return;
        for (int i = 0; i < 64; ++i)
            if (!placed[i]) {
                placed[i] = m;
                break;
            }
        SetTimer(m->window, kTimerId, kTimerMs, on_timer);
    }
    MoveWindow(m->window, p->left, p->top, p->right - p->left, p->bottom - p->top, 1);
    if (m->shown) ShowWindow(m->window, SW_SHOW);
}

static void close_movie(Movie* m) {
    if (m->window) {
        KillTimer(m->window, kTimerId);
        for (int i = 0; i < 64; ++i)
            if (placed[i] == m) placed[i] = NULL;
        DestroyWindow(m->window);
        m->window = NULL;
    }
    sws_freeContext(m->scale);
    m->scale = NULL;
    close_sound(m);
    close_source(&m->video);
    free(m->bits);
    m->bits = NULL;
}

/* Counts the video stream's packets when the container does not say how many frames. */
static int32_t count_frames(Movie* m) {
    Source* s = &m->video;
    int32_t n = 0;
    while (av_read_frame(s->format, s->packet) >= 0) {
        if (s->packet->stream_index == s->stream) ++n;
        av_packet_unref(s->packet);
    }
    av_seek_frame(s->format, s->stream, m->first_pts, AVSEEK_FLAG_BACKWARD);
    return n;
}

static int open_file(Movie* m, const char* path) {
    av_log_set_level(AV_LOG_FATAL);
    m->sound.opened = 0;
    if (!open_source(&m->video, path, AVMEDIA_TYPE_VIDEO)) return 0;
    AVStream* s = m->video.format->streams[m->video.stream];
    m->width = m->video.codec->width;
    m->height = m->video.codec->height;
    if (m->width <= 0 || m->height <= 0 || m->width > 8192 || m->height > 8192) return 0;
    AVRational r = s->avg_frame_rate.num ? s->avg_frame_rate : s->r_frame_rate;
    m->rate = r.num && r.den ? av_q2d(r) : 0;
    if (!(m->rate > 0 && m->rate < 1000)) m->rate = 25;
    m->first_pts = s->start_time != AV_NOPTS_VALUE ? s->start_time : 0;
    m->frames = s->nb_frames > 0 && s->nb_frames < INT32_MAX ? (int32_t)s->nb_frames : count_frames(m);
    if (m->frames <= 0) return 0;
    m->bits = calloc((size_t)m->width * (size_t)m->height, 4);
    if (!m->bits) return 0;
    memset(&m->info, 0, sizeof m->info);
    m->info.bmiHeader.biSize = sizeof m->info.bmiHeader;
    m->info.bmiHeader.biWidth = m->width;
    m->info.bmiHeader.biHeight = -m->height;
    m->info.bmiHeader.biPlanes = 1;
    m->info.bmiHeader.biBitCount = 32;
    m->info.bmiHeader.biCompression = BI_RGB;
    m->current = -1;
    m->decoded = -1;
    show_frame(m, 0);
    snprintf(m->path, sizeof m->path, "%s", path);
    return 1;
}

static const struct {
    const char* description;
    const char* extension;
} kTypes[] = {
    {"Video for Windows movie", "AVI"},
    {"QuickTime movie", "MOV"},
    {"MPEG movie", "MPG"},
    {"MPEG movie", "MPEG"},
};
enum { kTypeCount = sizeof kTypes / sizeof kTypes[0] };
static int last_type;

static void start(Movie* m, int32_t last, int forwards) {
    m->playing = 1;
    m->from = m->current < 0 ? 0 : m->current;
    m->last = last;
    m->forwards = forwards;
    m->since = timeGetTime();
    start_sound(m);
}

QUILLORA_EXPORT int16_t xmo_entry(void* instance, uint16_t command, intptr_t argument) {
    QuilloraXmoInstance* in = (QuilloraXmoInstance*)instance;
    Movie* m = in ? (Movie*)in->data : NULL;
    switch (command) {
    case 1: {
        QuilloraXmoInfo* info = (QuilloraXmoInfo*)argument;
        info->version = QUILLORA_XMO_VERSION;
        info->type_count = kTypeCount;
        return 0;
    }
    case 2: {
        QuilloraXmoType* t = (QuilloraXmoType*)argument;
        last_type = t->type - 1;
        memset(t->key, 0, sizeof t->key);
        memcpy(t->key, "qmovie", 6);
        return 0;
    }
    case 3: {
        QuilloraXmoTypeText* t = (QuilloraXmoTypeText*)argument;
        if (last_type < 0 || last_type >= kTypeCount) return 1;
        memset(t, 0, sizeof *t);
        memcpy(t->description, kTypes[last_type].description, strlen(kTypes[last_type].description));
        memcpy(t->extension, kTypes[last_type].extension, strlen(kTypes[last_type].extension));
        return 0;
    }
    case 4: {
        const QuilloraXmoOpen* open = (const QuilloraXmoOpen*)argument;
        m = calloc(1, sizeof *m);
        if (!m) return 1;
        m->program = open->program;
        m->current = -1;
        in->data = m;
        return 0;
    }
    default: break;
    }
    if (!m) return 1;
    switch (command) {
    case 5: close_movie(m); return 0;
    case 6:
        close_movie(m);
        free(m);
        in->data = NULL;
        return 0;
    case 7: {
        QuilloraXmoDescription* d = (QuilloraXmoDescription*)argument;
        d->frames = m->frames;
        d->width = m->width;
        d->height = m->height;
        d->rate = m->rate;
        return 0;
    }
    case 10: {
        const QuilloraXmoFile* f = (const QuilloraXmoFile*)argument;
        if (open_file(m, f->path)) return 0;
        close_movie(m);
        return 1;
    }
    case 11: {
        QuilloraXmoState* s = (QuilloraXmoState*)argument;
        memset(s, 0, sizeof *s);
        return 0;
    }
    case 12:
        m->shown = argument != 0;
        if (m->window) ShowWindow(m->window, m->shown ? SW_SHOW : SW_HIDE);
        return 0;
    case 13:
        m->sound.on = argument == 3;
        /* A movie without sound, or whose sound cannot be played, plays its picture. */
        if (m->sound.on && !m->sound.opened) {
            m->sound.opened = 1;
            if (!open_sound(m, m->path)) close_sound(m);
        }
        if (m->sound.on) start_sound(m);
        else stop_sound(m);
        return 0;
    case 14: *(int32_t*)argument = m->current < 0 ? 0 : m->current; return 0;
    case 15: {
        double rate = *(const double*)argument;
        m->play_rate = rate != 0 && isfinite(rate) ? rate : m->rate;
        start(m, m->play_rate > 0 ? m->frames - 1 : 0, m->play_rate > 0);
        return 0;
    }
    case 16: {
        const QuilloraXmoRange* r = (const QuilloraXmoRange*)argument;
        if (m->play_rate == 0) m->play_rate = m->rate;
        start(m, r->last, r->forwards);
        return 0;
    }
    case 17:
        if (argument < 0 || argument >= m->frames) return 1;
        show_frame(m, (int32_t)argument);
        if (m->playing) {
            m->from = m->current;
            m->since = timeGetTime();
            start_sound(m);
        }
        return 0;
    case 19:
    case 42: {
        int pause = argument != 0;
        if (pause == m->paused) return 0;
        if (pause) {
            advance(m);
            stop_sound(m);
        } else {
            m->from = m->current;
            m->since = timeGetTime();
        }
        m->paused = pause;
        if (!pause) start_sound(m);
        return 0;
    }
    case 20: return m->playing ? 0 : 1;
    case 22: place(m, (const QuilloraXmoPlace*)argument); return 0;
    case 23: {
        const QuilloraXmoDraw* d = (const QuilloraXmoDraw*)argument;
        draw(m, d->dc, d->left, d->top, d->right, d->bottom);
        return 0;
    }
    default: return 0;
    }
}
