/* Decoding for the player's own drivers: the picture and the sound of a movie file read
 * through the player's file calls, decoded by libavformat and libavcodec, the picture
 * converted by libswscale to 32-bit rows, the sound resampled by libswresample to 16-bit
 * stereo and played through a wave-output device of the player. */
#ifndef QUILLORA_DRIVER_DECODE_H
#define QUILLORA_DRIVER_DECODE_H

#include <quillora/winapi.h>

#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>

/* The sound: blocks of 100 ms at the player's mixing rate, four written ahead. */
enum { QM_SOUND_RATE = 44100, QM_SOUND_BLOCKS = 4, QM_BLOCK_FRAMES = QM_SOUND_RATE / 10 };

/* One stream of the file, read through a file handle of its own. */
typedef struct QmSource {
    HANDLE file;
    AVIOContext* io;
    AVFormatContext* format;
    AVCodecContext* codec;
    AVFrame* frame;
    AVPacket* packet;
    int stream;
    int64_t first_time;   /* the time stamp of the stream's first decoded frame */
    int64_t size;         /* the file's length in bytes */
    /* The bounds of the reading that the driver's call under way does (the file's open,
     * a seek and what it decodes, a block of sound): what its reads, seeks and packets may
     * still cost, the moment (av_gettime_relative) by which it must end, and the packets
     * read since the reading last went further into the file than `furthest`. */
    int64_t budget;
    int64_t deadline;
    int64_t furthest;
    int stalled;
} QmSource;

/* The picture: frames 0 .. frames - 1, the one shown kept as the decoder gave it and
 * converted where it is drawn. */
typedef struct QmPicture {
    QmSource video;
    struct SwsContext* scale;
    int width, height;
    int32_t frames;
    double rate;
    int64_t first_pts;  /* the stream's first time stamp */
    AVFrame* shown;     /* the decoded picture of the frame shown; no data before the first */
    uint8_t* bits;      /* the frame shown as 32-bit rows top-down, made when first asked for */
    int bits_current;   /* bits hold the picture in `shown` */
    uint8_t* zero_alpha; /* an alpha plane of zeros for the conversion, made when first needed */
    size_t zero_alpha_bytes;
    uint8_t* scratch;   /* rows for the scaler to write past the width into, made when first needed */
    size_t scratch_bytes;
    BITMAPINFO info;
    int32_t current;    /* the frame shown, -1 none */
    int32_t decoded;    /* the last frame the decoder gave, -1 none */
} QmPicture;

typedef struct QmSound {
    QmSource source;
    SwrContext* resample;
    HWAVEOUT device;
    WAVEHDR blocks[QM_SOUND_BLOCKS];
    int16_t* data[QM_SOUND_BLOCKS];
    int16_t* pending; /* converted frames not yet written */
    int pending_count, pending_at, pending_room;
    int64_t skip;     /* frames of the decoded sound before the time played */
    int channels;     /* bit 0 the left channel plays, bit 1 the right */
    int running;
} QmSound;

/* Opens the file's picture and shows frame 0: 1, or 0 (what was opened is closed). */
int qm_picture_open(QmPicture* p, const char* path);
void qm_picture_close(QmPicture* p);
/* Decodes up to the frame (clamped to the movie) and keeps its picture: 1 when the
 * picture changed. */
int qm_picture_show(QmPicture* p, int32_t frame);
/* Converts the picture of the frame shown into width x height pixels of 0x00RRGGBB, the
 * rows `pitch` bytes apart: 1, or 0 (the pixels untouched) when no picture was decoded. */
int qm_picture_convert(QmPicture* p, uint8_t* rows, ptrdiff_t pitch);
/* The frame shown as 32-bit rows top-down (black before a picture was decoded), null
 * for a closed picture or without the memory for them. */
const uint8_t* qm_picture_bits(QmPicture* p);

/* Opens the file's sound on a wave-output device: 1, or 0 (what was opened is closed). */
int qm_sound_open(QmSound* s, const char* path);
void qm_sound_close(QmSound* s);
/* Plays from the time (seconds into the movie) on. */
void qm_sound_start(QmSound* s, double at);
/* Writes the blocks that have played again. */
void qm_sound_service(QmSound* s);
void qm_sound_stop(QmSound* s);

#endif
