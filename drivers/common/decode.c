#include "decode.h"

#include <libavutil/imgutils.h>
#include <libavutil/time.h>

#include <limits.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

enum { kIoBuffer = 32768 };

/* The scaler's fast conversions write a row in blocks of pixels, whole blocks even past
 * the row's end (blocks of 16 in the libraries' builds met here, up to 60 bytes past the
 * last row): a width that is a multiple of this many pixels is a whole number of them. */
enum { kScalerBlock = 64 };

/* What a call of the driver may take. A damaged file can lead a demuxer to read the same
 * bytes over and over, to seek back and forth for ever, or to hand out packets from the
 * bytes it holds without reading on. So each read and each seek costs kCallCost beside
 * the bytes it asks for, and each packet kPacketCost: opening may cost twice the file and
 * kOpenSlack more (a sound file opens well within its length and the probe), any later
 * call twice the file and kCallSlack more; kStallPackets packets in a row that take the
 * reading no further into the file than it was since the driver last sought end the
 * call as well. The libraries' open stops once kOpenMicroseconds of real time have
 * passed, and every later call once kCallMicroseconds have, so that the player takes its
 * input again soon whatever the file; and the end of the session ends any call at once.
 * The libraries probe at most kProbeBytes of the file and analyse at most
 * kAnalyzeMicroseconds of its streams. */
enum { kCallCost = 4096, kPacketCost = 256, kStallPackets = 4096, kProbeBytes = 4 << 20 };
static const int64_t kOpenSlack = (int64_t)64 << 20;
static const int64_t kCallSlack = (int64_t)16 << 20;
static const int64_t kOpenMicroseconds = 10 * 1000000;
static const int64_t kCallMicroseconds = 500 * 1000;
static const int64_t kAnalyzeMicroseconds = 5 * 1000000;

/* Nonzero when the reading must stop: the session ends, or the call took what it may. */
static int interrupted(void* opaque) {
    const QmSource* s = (const QmSource*)opaque;
    if (IsSessionEnding()) return 1;
    return s->budget < 0 || av_gettime_relative() > s->deadline;
}

/* Begins the bounds of a call's reading: `slack` beyond twice the file, for `microseconds`. */
static void begin_reading(QmSource* s, int64_t slack, int64_t microseconds) {
    s->budget = 2 * s->size + slack;
    s->deadline = av_gettime_relative() + microseconds;
    s->furthest = -1;
    s->stalled = 0;
}

/* Begins a call after the open. */
static void begin_call(QmSource* s) {
    if (s->format) begin_reading(s, kCallSlack, kCallMicroseconds);
}

/* Counts a call of the reading: 0 when it may go on. */
static int charge(QmSource* s, int64_t cost) {
    s->budget -= cost;
    return interrupted(s);
}

static int read_file(void* opaque, uint8_t* buffer, int size) {
    QmSource* s = (QmSource*)opaque;
    if (charge(s, kCallCost + (int64_t)size)) return AVERROR_EXIT;
    DWORD done = 0;
    if (!ReadFile(s->file, buffer, (DWORD)size, &done, NULL)) return AVERROR(EIO);
    return done ? (int)done : AVERROR_EOF;
}

/* Seeks in the whole 64-bit range of the file's offsets. */
static int64_t seek_file(void* opaque, int64_t offset, int whence) {
    QmSource* s = (QmSource*)opaque;
    if (whence & AVSEEK_SIZE) return s->size;
    if (charge(s, kCallCost)) return AVERROR_EXIT;
    DWORD method = (whence & 3) == SEEK_CUR ? FILE_CURRENT : (whence & 3) == SEEK_END ? FILE_END : FILE_BEGIN;
    LONG high = (LONG)(offset >> 32);
    DWORD low = SetFilePointer(s->file, (LONG)(uint32_t)offset, &high, method);
    if (low == (DWORD)-1 && GetLastError() != 0) return AVERROR(EINVAL);
    return ((int64_t)high << 32) | low;
}

static void close_source(QmSource* s) {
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

/* The time stamp of the frame decoded last: the one its packet gave, else the decoder's
 * guess. */
static int64_t time_of(const AVFrame* f) { return f->pts != AV_NOPTS_VALUE ? f->pts : f->best_effort_timestamp; }

static int decode_source(QmSource* s);

/* Opens the file's best stream of the kind with its decoder: 1, or 0 (what was opened is
 * closed by close_source). What its opener reads next counts toward the bounds of the
 * open, which within_bounds tells at its end. */
static int open_source(QmSource* s, const char* path, enum AVMediaType kind) {
    s->file = CreateFileA(path, (DWORD)GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    if (s->file == INVALID_HANDLE_VALUE) return 0;
    DWORD high = 0;
    const DWORD low = GetFileSize(s->file, &high);
    if (low == (DWORD)-1 && GetLastError() != 0) return 0;
    s->size = ((int64_t)high << 32) | low;
    uint8_t* buffer = av_malloc(kIoBuffer);
    s->io = buffer ? avio_alloc_context(buffer, kIoBuffer, 0, s, read_file, NULL, seek_file) : NULL;
    if (!s->io) {
        av_free(buffer);
        return 0;
    }
    s->format = avformat_alloc_context();
    if (!s->format) return 0;
    s->format->pb = s->io;
    s->format->interrupt_callback.callback = interrupted;
    s->format->interrupt_callback.opaque = s;
    s->format->probesize = kProbeBytes;
    s->format->max_analyze_duration = kAnalyzeMicroseconds;
    begin_reading(s, kOpenSlack, kOpenMicroseconds);
    if (avformat_open_input(&s->format, NULL, NULL, NULL) < 0) return 0;
    if (avformat_find_stream_info(s->format, NULL) < 0 || interrupted(s)) return 0;
    /* What the opener reads next (every packet, to count them, where the file does not
     * say how many there are) takes as long as the file is long. */
    s->deadline = INT64_MAX;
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

/* 1 when the reading of the call is within its bounds, 0 when it took longer or read more
 * than it may. */
static int within_bounds(QmSource* s) { return !interrupted(s); }

/* Decodes the source's first frame and keeps its time stamp: 1, or 0 when there is none. */
static int decode_first(QmSource* s) {
    if (!decode_source(s)) return 0;
    s->first_time = time_of(s->frame);
    return 1;
}

/* Seeks the source back to the first byte of the file, or else to the stream's first
 * time stamp `start`. A Matroska (and WebM) file is read from its first byte only once:
 * its header is not packets, so it goes back by the time stamp. */
static void rewind_source(QmSource* s, int64_t start) {
    const int by_byte = strncmp(s->format->iformat->name, "matroska", 8) != 0;
    if (!by_byte || av_seek_frame(s->format, -1, 0, AVSEEK_FLAG_BYTE) < 0)
        av_seek_frame(s->format, s->stream, start, AVSEEK_FLAG_BACKWARD);
    s->furthest = -1;
    s->stalled = 0;
}

/* Seeks the stream to the key frame at or before the time stamp. */
static void seek_stream(QmSource* s, int64_t at) {
    av_seek_frame(s->format, s->stream, at, AVSEEK_FLAG_BACKWARD);
    s->furthest = -1;
    s->stalled = 0;
}

/* Reads the file's next packet into s->packet: av_read_frame's answer, or AVERROR_EXIT
 * (no packet) once the call's reading must stop. */
static int read_packet(QmSource* s) {
    if (charge(s, kPacketCost)) return AVERROR_EXIT;
    const int r = av_read_frame(s->format, s->packet);
    if (r < 0) return r;
    const int64_t at = avio_tell(s->format->pb);
    if (at > s->furthest) {
        s->furthest = at;
        s->stalled = 0;
    } else if (++s->stalled >= kStallPackets) {
        av_packet_unref(s->packet);
        return AVERROR_EXIT;
    }
    return 0;
}

/* The next decoded frame of the source: 1, or 0 at the end of the stream or of what the
 * call may read. The decoder gets only the stream's packets, each once, as the demuxer
 * made them (their buffers padded with AV_INPUT_BUFFER_PADDING_SIZE zero bytes); at the
 * end of the file it is drained once, and gives what it holds. */
static int decode_source(QmSource* s) {
    int drained = 0;
    for (;;) {
        const int r = avcodec_receive_frame(s->codec, s->frame);
        if (r == 0) return 1;
        if (r != AVERROR(EAGAIN) || drained) return 0;
        const int read = read_packet(s);
        if (read == AVERROR_EXIT) return 0;
        if (read < 0) {
            avcodec_send_packet(s->codec, NULL);
            drained = 1;
            continue;
        }
        if (s->packet->stream_index == s->stream) avcodec_send_packet(s->codec, s->packet);
        av_packet_unref(s->packet);
    }
}

/* Seeks the source so that the frame it decodes next begins at or before the time stamp
 * `at` (in the stream's time base; `start` is the stream's first) and decodes that frame:
 * 1, or 0 when nothing could be decoded. The backward seek of some containers lands on a
 * later key frame than asked for: it is tried again from further back, and at last from
 * the first byte of the file. */
static int seek_source(QmSource* s, int64_t at, int64_t start) {
    /* Frames before the first one are none: a frame up to the first one will do. */
    const int64_t late = s->first_time != AV_NOPTS_VALUE && s->first_time > at ? s->first_time : at;
    /* A second in the stream's time base, at least one step of it (a time base of more
     * than a second would make it 0, and the seek would never go further back). */
    const AVRational base = s->format->streams[s->stream]->time_base;
    const int64_t second = base.num > 0 && base.den / base.num > 0 ? base.den / base.num : 1;
    for (int64_t back = 0;; back = back == 0 ? second : back > INT64_MAX / 4 ? INT64_MAX : back * 4) {
        if (interrupted(s)) return 0;
        int64_t target = 0;
        const int from_start = back == INT64_MAX || __builtin_sub_overflow(at, back, &target) || target < start;
        if (from_start) rewind_source(s, start);
        else seek_stream(s, target);
        avcodec_flush_buffers(s->codec);
        if (!decode_source(s)) {
            if (from_start) return 0;
            continue;
        }
        const int64_t t = time_of(s->frame);
        if (from_start || t == AV_NOPTS_VALUE || t <= late) return 1;
    }
}

/* --- the picture ------------------------------------------------------------------------- */

static int32_t frame_of(const QmPicture* p, int64_t pts) {
    const AVStream* s = p->video.format->streams[p->video.stream];
    if (pts == AV_NOPTS_VALUE) return -1;
    return (int32_t)llround((double)(pts - p->first_pts) * av_q2d(s->time_base) * p->rate);
}

static int64_t pts_of(const QmPicture* p, int32_t frame) {
    const AVStream* s = p->video.format->streams[p->video.stream];
    return p->first_pts + (int64_t)llround(frame / p->rate / av_q2d(s->time_base));
}

/* Keeps the picture just decoded as the one shown. Its number comes from the time stamp
 * of its packet; a picture whose packet had none follows the one before it. */
static void keep_decoded(QmPicture* p) {
    av_frame_unref(p->shown);
    av_frame_move_ref(p->shown, p->video.frame);
    p->bits_current = 0;
    const int64_t pts = p->shown->pts != AV_NOPTS_VALUE || p->decoded < 0 ? time_of(p->shown) : AV_NOPTS_VALUE;
    const int32_t n = frame_of(p, pts);
    p->decoded = n >= 0 ? n : p->decoded + 1;
}

/* The next decoded picture, kept as the one shown: 1, or 0 at the end of the stream. */
static int decode_next(QmPicture* p) {
    if (!decode_source(&p->video)) return 0;
    keep_decoded(p);
    return 1;
}

/* Clears the fourth byte of each pixel of the rows, four pixels at a time. */
static void clear_fourth_bytes(uint8_t* rows, ptrdiff_t pitch, int width, int count) {
    typedef uint32_t Pixels __attribute__((vector_size(16)));
    for (int y = 0; y < count; ++y) {
        uint8_t* row = rows + pitch * y;
        int x = 0;
        for (; x + 4 <= width; x += 4) {
            Pixels v;
            memcpy(&v, row + x * 4, sizeof v);
            v &= 0xFFFFFFu;
            memcpy(row + x * 4, &v, sizeof v);
        }
        for (; x < width; ++x) row[x * 4 + 3] = 0;
    }
}

/* A buffer of at least `bytes` kept with the picture in *buffer (of *have bytes), made
 * anew, zeroed when `zeroed`, where it is shorter; null without the memory for it. */
static uint8_t* kept_buffer(uint8_t** buffer, size_t* have, size_t bytes, int zeroed) {
    if (bytes > *have) {
        av_freep(buffer);
        *have = 0;
        *buffer = zeroed ? av_mallocz(bytes) : av_malloc(bytes);
        if (!*buffer) return NULL;
        *have = bytes;
    }
    return *buffer;
}

/* An alpha plane of zeros for rows `linesize` bytes apart; null without the memory. */
static const uint8_t* zero_alpha(QmPicture* p, int linesize) {
    return kept_buffer(&p->zero_alpha, &p->zero_alpha_bytes, (size_t)linesize * (size_t)p->height, 1);
}

/* Rows for the scaler to write the picture into, `*scratch_pitch` bytes apart, wide and
 * tall enough for what it writes past the picture's width; null without the memory. */
static uint8_t* scratch_rows(QmPicture* p, ptrdiff_t* scratch_pitch) {
    *scratch_pitch = (ptrdiff_t)FFALIGN(p->width, kScalerBlock) * 4;
    return kept_buffer(&p->scratch, &p->scratch_bytes, (size_t)*scratch_pitch * ((size_t)p->height + 1), 0);
}

int qm_picture_convert(QmPicture* p, uint8_t* rows, ptrdiff_t pitch) {
    const AVFrame* f = p->shown;
    if (!f || !f->data[0] || pitch <= 0 || pitch > INT_MAX) return 0;
    enum AVPixelFormat format = (enum AVPixelFormat)f->format;
    const uint8_t* planes[4] = {f->data[0], f->data[1], f->data[2], f->data[3]};
    int lines[4] = {f->linesize[0], f->linesize[1], f->linesize[2], f->linesize[3]};
    /* A 4:2:0 picture of the movie's size is converted as the same picture with an alpha
     * plane of zeros: the scaler gives the same colours and writes each pixel's fourth
     * byte 0 itself, which saves a second pass over the rows. Other pictures have the
     * scaler's opaque alpha cleared after it. */
    const uint8_t* zeros = format == AV_PIX_FMT_YUV420P && f->width == p->width && f->height == p->height &&
                                   f->linesize[0] > 0
                               ? zero_alpha(p, f->linesize[0])
                               : NULL;
    if (zeros) {
        format = AV_PIX_FMT_YUVA420P;
        planes[3] = zeros;
        lines[3] = f->linesize[0];
    }
    p->scale = sws_getCachedContext(p->scale, f->width, f->height, format, p->width, p->height, AV_PIX_FMT_BGRA,
                                    SWS_BILINEAR, NULL, NULL, NULL);
    if (!p->scale) return 0;
    /* The scaler writes a row in blocks of pixels, past the end of the row where the width
     * is not a whole number of them: a picture of such a width is converted into rows of
     * its own with room for that, and copied. */
    const int direct = p->width % kScalerBlock == 0;
    ptrdiff_t out_pitch = pitch;
    uint8_t* out_rows = direct ? rows : scratch_rows(p, &out_pitch);
    if (!out_rows || out_pitch > INT_MAX) return 0;
    uint8_t* out[4] = {out_rows, NULL, NULL, NULL};
    const int out_pitches[4] = {(int)out_pitch, 0, 0, 0};
    if (sws_scale(p->scale, planes, lines, 0, f->height, out, out_pitches) <= 0) return 0;
    if (!direct)
        for (int y = 0; y < p->height; ++y) memcpy(rows + pitch * y, out_rows + out_pitch * y, (size_t)p->width * 4);
    if (!zeros) clear_fourth_bytes(rows, pitch, p->width, p->height);
    return 1;
}

const uint8_t* qm_picture_bits(QmPicture* p) {
    if (!p->shown) return NULL;
    if (!p->bits) {
        p->bits = calloc((size_t)p->width * (size_t)p->height, 4);
        if (!p->bits) return NULL;
    }
    if (!p->bits_current) p->bits_current = qm_picture_convert(p, p->bits, (ptrdiff_t)p->width * 4);
    return p->bits;
}

/* Decodes up to the frame (from a key frame before it when it lies behind, or far ahead)
 * and keeps its picture. */
int qm_picture_show(QmPicture* p, int32_t frame) {
    begin_call(&p->video);
    if (frame < 0) frame = 0;
    if (frame >= p->frames) frame = p->frames - 1;
    if (frame == p->current) return 0;
    /* A picture decoded already stands until the one of a later frame comes. */
    int got = p->decoded >= 0;
    if (p->decoded < 0 || frame <= p->decoded - 1 || frame > p->decoded + 12) {
        p->decoded = -1;
        got = seek_source(&p->video, pts_of(p, frame), p->first_pts);
        if (got) keep_decoded(p);
    }
    while ((p->decoded < frame || !got) && decode_next(p)) got = 1;
    p->current = frame;
    return 1;
}

/* Counts the video stream's packets when the container does not say how many frames,
 * before anything is decoded, and seeks back to the start. */
static int32_t count_frames(QmPicture* p) {
    QmSource* s = &p->video;
    int32_t n = 0;
    while (read_packet(s) >= 0) {
        if (s->packet->stream_index == s->stream) ++n;
        av_packet_unref(s->packet);
    }
    rewind_source(s, p->first_pts);
    return n;
}

void qm_picture_close(QmPicture* p) {
    sws_freeContext(p->scale);
    p->scale = NULL;
    av_frame_free(&p->shown);
    close_source(&p->video);
    free(p->bits);
    p->bits = NULL;
    p->bits_current = 0;
    av_freep(&p->zero_alpha);
    p->zero_alpha_bytes = 0;
    av_freep(&p->scratch);
    p->scratch_bytes = 0;
}

static int open_picture(QmPicture* p, const char* path) {
    av_log_set_level(AV_LOG_FATAL);
    if (!open_source(&p->video, path, AVMEDIA_TYPE_VIDEO)) return 0;
    AVStream* s = p->video.format->streams[p->video.stream];
    p->width = p->video.codec->width;
    p->height = p->video.codec->height;
    if (p->width <= 0 || p->height <= 0 || p->width > 8192 || p->height > 8192) return 0;
    /* The rate the time stamps step at; a file whose last picture lasts shorter than the
     * others has an average rate above it. */
    AVRational r = av_guess_frame_rate(p->video.format, s, NULL);
    p->rate = r.num && r.den ? av_q2d(r) : 0;
    if (!(p->rate > 0 && p->rate < 1000)) p->rate = 25;
    p->first_pts = s->start_time != AV_NOPTS_VALUE ? s->start_time : 0;
    p->frames = s->nb_frames > 0 && s->nb_frames < INT32_MAX ? (int32_t)s->nb_frames : count_frames(p);
    if (p->frames <= 0) return 0;
    p->shown = av_frame_alloc();
    if (!p->shown || !decode_first(&p->video) || !within_bounds(&p->video)) return 0;
    memset(&p->info, 0, sizeof p->info);
    p->info.bmiHeader.biSize = sizeof p->info.bmiHeader;
    p->info.bmiHeader.biWidth = p->width;
    p->info.bmiHeader.biHeight = -p->height;
    p->info.bmiHeader.biPlanes = 1;
    p->info.bmiHeader.biBitCount = 32;
    p->info.bmiHeader.biCompression = BI_RGB;
    p->current = -1;
    p->decoded = -1;
    /* The first picture decoded is shown as frame 0 when it is that one, without seeking
     * back to decode it again. */
    keep_decoded(p);
    qm_picture_show(p, 0);
    return 1;
}

int qm_picture_open(QmPicture* p, const char* path) {
    if (open_picture(p, path)) return 1;
    qm_picture_close(p);
    return 0;
}

/* --- the sound --------------------------------------------------------------------------- */

void qm_sound_close(QmSound* s) {
    if (s->device) {
        waveOutReset(s->device);
        for (int i = 0; i < QM_SOUND_BLOCKS; ++i)
            if (s->data[i]) waveOutUnprepareHeader(s->device, &s->blocks[i], sizeof s->blocks[i]);
        waveOutClose(s->device);
        s->device = NULL;
    }
    for (int i = 0; i < QM_SOUND_BLOCKS; ++i) {
        free(s->data[i]);
        s->data[i] = NULL;
    }
    free(s->pending);
    s->pending = NULL;
    swr_free(&s->resample);
    close_source(&s->source);
}

static int open_sound(QmSound* s, const char* path) {
    if (!open_source(&s->source, path, AVMEDIA_TYPE_AUDIO) || !decode_first(&s->source) || !within_bounds(&s->source))
        return 0;
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    AVCodecContext* c = s->source.codec;
    if (swr_alloc_set_opts2(&s->resample, &stereo, AV_SAMPLE_FMT_S16, QM_SOUND_RATE, &c->ch_layout, c->sample_fmt,
                            c->sample_rate, 0, NULL) < 0 ||
        swr_init(s->resample) < 0)
        return 0;
    WAVEFORMATEX format = {WAVE_FORMAT_PCM, 2, QM_SOUND_RATE, QM_SOUND_RATE * 4, 4, 16, 0};
    if (waveOutOpen(&s->device, (UINT)WAVE_MAPPER, &format, 0, 0, 0) != MMSYSERR_NOERROR) {
        s->device = NULL;
        return 0;
    }
    for (int i = 0; i < QM_SOUND_BLOCKS; ++i) {
        s->data[i] = calloc(QM_BLOCK_FRAMES, 4);
        if (!s->data[i]) return 0;
        s->blocks[i].lpData = (LPSTR)s->data[i];
        s->blocks[i].dwBufferLength = QM_BLOCK_FRAMES * 4;
        waveOutPrepareHeader(s->device, &s->blocks[i], sizeof s->blocks[i]);
        s->blocks[i].dwFlags |= WHDR_DONE;
    }
    return 1;
}

int qm_sound_open(QmSound* s, const char* path) {
    s->channels = 3;
    if (open_sound(s, path)) return 1;
    qm_sound_close(s);
    return 0;
}

/* Converts the sound just decoded into the pending frames: 0 without the memory. */
static int convert_sound(QmSound* s) {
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

/* Converts the next decoded sound into the pending frames: 0 at the end. */
static int decode_sound(QmSound* s) { return decode_source(&s->source) && convert_sound(s); }

/* Fills the block with the sound that follows, silencing the channels that are off: the
 * frames filled. */
static int fill_block(QmSound* s, int16_t* out) {
    int filled = 0;
    while (filled < QM_BLOCK_FRAMES) {
        if (s->pending_at >= s->pending_count && !decode_sound(s)) break;
        int64_t take = s->pending_count - s->pending_at;
        if (s->skip > 0) {
            int64_t skipped = take < s->skip ? take : s->skip;
            s->pending_at += (int)skipped;
            s->skip -= skipped;
            continue;
        }
        if (take > QM_BLOCK_FRAMES - filled) take = QM_BLOCK_FRAMES - filled;
        memcpy(out + filled * 2, s->pending + s->pending_at * 2, (size_t)take * 4);
        s->pending_at += (int)take;
        filled += (int)take;
    }
    if (s->channels != 3)
        for (int i = 0; i < filled; ++i) {
            if (!(s->channels & 1)) out[i * 2] = 0;
            if (!(s->channels & 2)) out[i * 2 + 1] = 0;
        }
    return filled;
}

/* Writes the blocks that have played again, within the bounds of the call under way. */
static void service(QmSound* s) {
    if (!s->running) return;
    for (int i = 0; i < QM_SOUND_BLOCKS; ++i) {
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

void qm_sound_stop(QmSound* s) {
    if (!s->device) return;
    waveOutReset(s->device);
    s->running = 0;
}

void qm_sound_start(QmSound* s, double at) {
    qm_sound_stop(s);
    if (!s->device) return;
    begin_call(&s->source);
    const AVStream* st = s->source.format->streams[s->source.stream];
    const int64_t start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
    swr_init(s->resample);
    s->pending_count = s->pending_at = 0;
    s->skip = 0;
    if (seek_source(&s->source, start + (int64_t)(at / av_q2d(st->time_base)), start) && convert_sound(s)) {
        const int64_t pts = time_of(s->source.frame);
        const double first = pts == AV_NOPTS_VALUE ? at : (double)(pts - start) * av_q2d(st->time_base);
        s->skip = at > first ? (int64_t)llround((at - first) * QM_SOUND_RATE) : 0;
    }
    s->running = 1;
    service(s);
}

void qm_sound_service(QmSound* s) {
    begin_call(&s->source);
    service(s);
}
