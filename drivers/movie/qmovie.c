/* The player's own movie driver: AVI, MOV, MPEG, MPEG-4 (MP4, M4V), Matroska (MKV) and
 * WebM files decoded by libavformat and libavcodec, converted by libswscale and shown in
 * a child window of the presentation window. A timer advances the picture to the frame due at timeGetTime(), so a headless
 * run on the virtual clock shows the same frames every time; with the sound on, the sound
 * of the frames played is resampled to 16-bit stereo and written to a wave-output device
 * of the player from the time of the first. The file is read through the player's own
 * file calls, so it is named as the player names it. */
#include "decode.h"

#include <quillora/xmo.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { kTimerId = 1, kTimerMs = 10 };
static const char kClass[] = "QuilloraMovie";

typedef struct Movie {
    HINSTANCE program;
    HWND window;        /* the child window, once placed */
    QmPicture picture;
    QmSound sound;
    int sound_on;       /* command 13 */
    int sound_opened;   /* the sound was looked for: it is opened when first turned on */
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

static void show_frame(Movie* m, int32_t frame) {
    if (qm_picture_show(&m->picture, frame) && m->window) InvalidateRect(m->window, NULL, 0);
}

static void stop_sound(Movie* m) { qm_sound_stop(&m->sound); }

/* Starts the sound at the time of the frame played from, when it is on and the movie
 * plays forwards at its own rate. */
static void start_sound(Movie* m) {
    stop_sound(m);
    if (!m->sound_on || !m->playing || m->paused || !m->forwards || fabs(m->play_rate - m->picture.rate) > 1e-6) return;
    qm_sound_start(&m->sound, m->from / m->picture.rate);
}

/* --- the picture ------------------------------------------------------------------------- */

static int32_t due_frame(const Movie* m) {
    double elapsed = (double)(DWORD)(timeGetTime() - m->since) / 1000.0;
    double step = elapsed * fabs(m->play_rate);
    int32_t n = (int32_t)floor(step + 1e-9);
    return m->forwards ? m->from + n : m->from - n;
}

/* Shows the frame due. The play stops once the last frame has been shown for its time, so
 * that a range played again shows each of its frames as long. */
static void advance(Movie* m) {
    if (!m->playing || m->paused) return;
    int32_t due = due_frame(m);
    if (m->forwards ? due > m->last : due < m->last) {
        due = m->last;
        m->playing = 0;
    }
    show_frame(m, due);
    if (m->playing) qm_sound_service(&m->sound);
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

static void paint_rows(void* picture, uint8_t* rows, ptrdiff_t pitch) {
    qm_picture_convert((QmPicture*)picture, rows, pitch);
}

/* A picture drawn one to one is converted straight onto the device where the player
 * lends its pixels; otherwise it is converted once and stretched. */
static void draw(Movie* m, HDC dc, int left, int top, int right, int bottom) {
    QmPicture* p = &m->picture;
    if (!p->shown || p->current < 0) return;
    const RECT r = {left, top, right, bottom};
    if (right - left == p->width && bottom - top == p->height && p->shown->data[0] &&
        QuilloraPaintDeviceRows(dc, &r, paint_rows, p))
        return;
    const uint8_t* bits = qm_picture_bits(p);
    if (bits)
        StretchDIBits(dc, left, top, right - left, bottom - top, 0, 0, p->width, p->height, bits, &p->info,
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
    qm_sound_close(&m->sound);
    qm_picture_close(&m->picture);
}

static int open_file(Movie* m, const char* path) {
    m->sound_opened = 0;
    if (!qm_picture_open(&m->picture, path)) return 0;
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
    {"MPEG-4 movie", "MP4"},
    {"MPEG-4 movie", "M4V"},
    {"Matroska movie", "MKV"},
    {"WebM movie", "WEBM"},
};
enum { kTypeCount = sizeof kTypes / sizeof kTypes[0] };
static int last_type;

static void start(Movie* m, int32_t last, int forwards) {
    m->playing = 1;
    m->from = m->picture.current < 0 ? 0 : m->picture.current;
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
        m->picture.current = -1;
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
        d->frames = m->picture.frames;
        d->width = m->picture.width;
        d->height = m->picture.height;
        d->rate = m->picture.rate;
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
        m->sound_on = argument == 3;
        /* A movie without sound, or whose sound cannot be played, plays its picture. */
        if (m->sound_on && !m->sound_opened) {
            m->sound_opened = 1;
            qm_sound_open(&m->sound, m->path);
        }
        if (m->sound_on) start_sound(m);
        else stop_sound(m);
        return 0;
    case 14: *(int32_t*)argument = m->picture.current < 0 ? 0 : m->picture.current; return 0;
    case 15: {
        double rate = *(const double*)argument;
        /* A movie playing on in its direction keeps its end and goes on from the frame due
         * at the rate it had; otherwise it plays toward the end of the movie it faces. */
        const int forwards = !(rate < 0);
        const int keep = m->playing && forwards == m->forwards;
        advance(m);
        m->play_rate = rate != 0 && isfinite(rate) ? rate : m->picture.rate;
        start(m, keep ? m->last : forwards ? m->picture.frames - 1 : 0, forwards);
        return 0;
    }
    case 16: {
        const QuilloraXmoRange* r = (const QuilloraXmoRange*)argument;
        if (m->play_rate == 0) m->play_rate = m->picture.rate;
        start(m, r->last, r->forwards);
        return 0;
    }
    case 17:
        if (argument < 0 || argument >= m->picture.frames) return 1;
        show_frame(m, (int32_t)argument);
        if (m->playing) {
            m->from = m->picture.current;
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
            m->from = m->picture.current;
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
