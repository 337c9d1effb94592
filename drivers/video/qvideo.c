/* The player's own video-device driver, standing in for a videodisc player and an overlay
 * card. Its player device, "File Video Player", plays a movie file as its disc: the file
 * that [Video] PlayerFile of the settings file names, frames 1 .. N at the file's own
 * rate, decoded as the movie driver decodes. Its overlay device, "Screen Overlay", shows
 * the player's picture inside the rectangle it is placed at, wherever the presentation
 * window shows the key colour, through the player's video overlay
 * (QuilloraSetVideoOverlay). A timer advances the picture to the frame due at
 * timeGetTime(), so a headless run on the virtual clock shows the same frames every time.
 *
 * Speed codes 1-5 play at 1/4, 1/2, 1, 2 and 4 times the file's rate; at 1 times forwards
 * the sound plays too, audio channel 1 on the left and 2 on the right. Command 18 writes
 * its text in white capitals along the picture's top. Command 20 takes the raw commands
 * FRAME, LENGTH and RATE, whose replies are the current frame, the length and the rate,
 * and ECHO, whose reply is the value; any other is refused with 1. */
#include "decode.h"

#include <quillora/vdo.h>

#include <ctype.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { kTimerMs = 10, kTextLimit = 64 };
static const char kPlayerName[] = "File Video Player";
static const char kOverlayName[] = "Screen Overlay";
static const double kSpeeds[] = {0.25, 0.5, 1, 2, 4};

typedef struct Player {
    int open;
    QmPicture picture;
    QmSound sound;
    int has_sound;
    int audio;        /* command 12 */
    int display;      /* command 10 */
    int speed;        /* code 1-5 */
    /* Playing: from frame `from` (0-based) at timeGetTime() `since`, toward `last`. */
    int playing;
    int forwards;
    double rate;
    int32_t from;
    int32_t last;
    DWORD since;
    char text[kTextLimit];
    uint32_t* shown;  /* the picture handed to the overlay: the frame and the text */
    UINT_PTR timer;
} Player;

typedef struct Overlay {
    int open;
    HWND window;
    RECT place;
    COLORREF key;
} Overlay;

static Player player = {0};
static Overlay overlay = {0};

/* --- the text ---------------------------------------------------------------------------- */

/* Capitals, digits and a few signs, 5 x 7 pixels: one byte a row, bit 4 the left column. */
static const char kGlyphChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .,:!?-";
static const uint8_t kGlyphs[][7] = {
    {14, 17, 17, 31, 17, 17, 17}, {30, 17, 17, 30, 17, 17, 30}, {14, 17, 16, 16, 16, 17, 14},
    {30, 17, 17, 17, 17, 17, 30}, {31, 16, 16, 30, 16, 16, 31}, {31, 16, 16, 30, 16, 16, 16},
    {14, 17, 16, 23, 17, 17, 15}, {17, 17, 17, 31, 17, 17, 17}, {14, 4, 4, 4, 4, 4, 14},
    {7, 2, 2, 2, 2, 18, 12},      {17, 18, 20, 24, 20, 18, 17}, {16, 16, 16, 16, 16, 16, 31},
    {17, 27, 21, 21, 17, 17, 17}, {17, 17, 25, 21, 19, 17, 17}, {14, 17, 17, 17, 17, 17, 14},
    {30, 17, 17, 30, 16, 16, 16}, {14, 17, 17, 17, 21, 18, 13}, {30, 17, 17, 30, 20, 18, 17},
    {15, 16, 16, 14, 1, 1, 30},   {31, 4, 4, 4, 4, 4, 4},       {17, 17, 17, 17, 17, 17, 14},
    {17, 17, 17, 17, 17, 10, 4},  {17, 17, 17, 21, 21, 21, 10}, {17, 17, 10, 4, 10, 17, 17},
    {17, 17, 10, 4, 4, 4, 4},     {31, 1, 2, 4, 8, 16, 31},     {14, 17, 19, 21, 25, 17, 14},
    {4, 12, 4, 4, 4, 4, 14},      {14, 17, 1, 2, 4, 8, 31},     {31, 2, 4, 2, 1, 17, 14},
    {2, 6, 10, 18, 31, 2, 2},     {31, 16, 30, 1, 1, 17, 14},   {6, 8, 16, 30, 17, 17, 14},
    {31, 1, 2, 4, 8, 8, 8},       {14, 17, 17, 14, 17, 17, 14}, {14, 17, 17, 15, 1, 2, 12},
    {0, 0, 0, 0, 0, 0, 0},        {0, 0, 0, 0, 0, 12, 12},      {0, 0, 0, 0, 12, 4, 8},
    {0, 12, 12, 0, 12, 12, 0},    {4, 4, 4, 4, 4, 0, 4},        {14, 17, 1, 2, 4, 0, 4},
    {0, 0, 0, 31, 0, 0, 0},
};

_Static_assert(sizeof kGlyphs / sizeof kGlyphs[0] == sizeof kGlyphChars - 1, "a glyph for every character");

/* Writes the text along the top of the picture, each glyph pixel a square of `scale`. */
static void draw_text(uint32_t* bits, int width, int height, const char* text) {
    const int scale = width >= 240 ? 2 : 1;
    int x = 2 * scale;
    for (const char* c = text; *c && x + 5 * scale <= width; ++c, x += 6 * scale) {
        const char* at = strchr(kGlyphChars, toupper((unsigned char)*c));
        if (!at || !*at) continue;
        const uint8_t* glyph = kGlyphs[at - kGlyphChars];
        for (int row = 0; row < 7; ++row)
            for (int col = 0; col < 5; ++col) {
                if (!(glyph[row] & (16 >> col))) continue;
                for (int dy = 0; dy < scale; ++dy)
                    for (int dx = 0; dx < scale; ++dx) {
                        const int px = x + col * scale + dx, py = 2 * scale + row * scale + dy;
                        if (px < width && py < height) bits[(size_t)py * width + px] = 0xFFFFFF;
                    }
            }
    }
}

/* --- the overlay ------------------------------------------------------------------------- */

/* Hands the player's picture to the overlay: black while the display is off or no disc
 * is open. */
static void show_overlay(void) {
    if (!overlay.open || !overlay.window) return;
    if (overlay.place.right <= overlay.place.left || overlay.place.bottom <= overlay.place.top) {
        QuilloraSetVideoOverlay(overlay.window, NULL, 0, 0, 0, NULL);
        return;
    }
    static const uint32_t black = 0;
    QmPicture* p = &player.picture;
    const uint8_t* bits = player.open && player.display && player.shown ? qm_picture_bits(p) : NULL;
    if (!bits) {
        QuilloraSetVideoOverlay(overlay.window, &overlay.place, overlay.key, 1, 1, &black);
        return;
    }
    const size_t count = (size_t)p->width * (size_t)p->height;
    memcpy(player.shown, bits, count * 4);
    if (player.text[0]) draw_text(player.shown, p->width, p->height, player.text);
    QuilloraSetVideoOverlay(overlay.window, &overlay.place, overlay.key, p->width, p->height, player.shown);
}

/* --- the player -------------------------------------------------------------------------- */

static int32_t due_frame(void) {
    const double elapsed = (double)(DWORD)(timeGetTime() - player.since) / 1000.0;
    const int32_t n = (int32_t)floor(elapsed * player.rate + 1e-9);
    return player.forwards ? player.from + n : player.from - n;
}

static void show_frame(int32_t frame) {
    if (qm_picture_show(&player.picture, frame)) show_overlay();
}

static void stop_playing(void) {
    player.playing = 0;
    if (player.has_sound) qm_sound_stop(&player.sound);
}

static void on_timer(HWND window, UINT message, UINT_PTR id, DWORD time) {
    (void)window;
    (void)message;
    (void)id;
    (void)time;
    if (!player.open || !player.playing) return;
    int32_t due = due_frame();
    if (player.forwards ? due >= player.last : due <= player.last) {
        due = player.last;
        stop_playing();
    }
    show_frame(due);
    if (player.playing && player.has_sound) qm_sound_service(&player.sound);
}

/* Plays toward the frame (1-based) at the current speed; the sound comes with the
 * picture at 1 times forwards. */
static void play_to(int32_t frame, int normal, int backwards) {
    const QmPicture* p = &player.picture;
    int32_t last = frame - 1;
    if (last < 0) last = 0;
    if (last >= p->frames) last = p->frames - 1;
    player.from = p->current < 0 ? 0 : p->current;
    player.last = last;
    player.forwards = !backwards;
    player.rate = p->rate * (normal ? 1 : kSpeeds[player.speed - 1]);
    player.since = timeGetTime();
    player.playing = player.from != last;
    if (player.has_sound) qm_sound_stop(&player.sound);
    if (player.playing && player.forwards && player.rate == p->rate && player.audio & 3 && player.has_sound) {
        player.sound.channels = player.audio & 3;
        qm_sound_start(&player.sound, player.from / p->rate);
    }
}

static void seek(int32_t frame) {
    stop_playing();
    show_frame(frame - 1);
}

static void close_player(void) {
    if (player.timer) KillTimer(NULL, player.timer);
    if (player.has_sound) qm_sound_close(&player.sound);
    qm_picture_close(&player.picture);
    free(player.shown);
    memset(&player, 0, sizeof player);
    show_overlay();
}

/* Opens the disc: the file [Video] PlayerFile names. Every failure (no file named, a file
 * that is missing or cannot be decoded, no memory) answers the player's failure code 1,
 * by which the player says that the player device, not the overlay, cannot be reached. */
static int16_t open_player(void) {
    char path[261];
    if (player.open) close_player();
    if (GetPrivateProfileStringA("Video", "PlayerFile", "", path, sizeof path, "Q35W.INI") == 0) return 1;
    memset(&player, 0, sizeof player);
    if (!qm_picture_open(&player.picture, path)) return 1;
    player.shown = calloc((size_t)player.picture.width * (size_t)player.picture.height, 4);
    if (!player.shown) {
        qm_picture_close(&player.picture);
        return 1;
    }
    player.has_sound = qm_sound_open(&player.sound, path);
    player.open = 1;
    player.speed = 3;
    player.audio = 3;
    player.display = 1;
    player.timer = SetTimer(NULL, 0, kTimerMs, on_timer);
    show_overlay();
    return 0;
}

static int16_t raw_command(QuilloraVdoRaw* raw) {
    const QmPicture* p = &player.picture;
    if (strcmp(raw->command, "FRAME") == 0) snprintf(raw->reply, QUILLORA_VDO_REPLY, "%d", p->current + 1);
    else if (strcmp(raw->command, "LENGTH") == 0) snprintf(raw->reply, QUILLORA_VDO_REPLY, "%d", p->frames);
    else if (strcmp(raw->command, "RATE") == 0) snprintf(raw->reply, QUILLORA_VDO_REPLY, "%g", p->rate);
    else if (strcmp(raw->command, "ECHO") == 0) snprintf(raw->reply, QUILLORA_VDO_REPLY, "%d", raw->value);
    else return 1;
    return 0;
}

static int16_t player_command(uint16_t command, intptr_t argument) {
    if (command == 1) return open_player();
    if (!player.open) return command == 2 ? 0 : 1;
    const QmPicture* p = &player.picture;
    switch (command) {
    case 2: close_player(); return 0;
    case 4: {
        const QuilloraVdoPlay* play = (const QuilloraVdoPlay*)argument;
        play_to(play->frame, play->normal, play->backwards);
        return 0;
    }
    case 5: seek((int32_t)argument); return 0;
    case 6: seek(p->current + 2); return 0;
    case 7: seek(p->current); return 0;
    case 8:
    case 19: stop_playing(); return 0;
    case 9:
        if (argument < 1 || argument > 5) return 1;
        player.speed = (int)argument;
        return 0;
    case 10:
        player.display = argument != 0;
        show_overlay();
        return 0;
    case 11: return 0;
    case 12:
        player.audio = (int)(argument & 3);
        player.sound.channels = player.audio;
        if (!player.audio && player.has_sound) qm_sound_stop(&player.sound);
        return 0;
    case 13: return 0;
    case 14: *(int32_t*)argument = p->current + 1; return 0;
    case 15: return player.playing ? 1 : 0;
    case 16: *(int32_t*)argument = p->frames; return 0;
    case 18: {
        const QuilloraVdoText* t = (const QuilloraVdoText*)argument;
        snprintf(player.text, sizeof player.text, "%s", t->text ? t->text : "");
        show_overlay();
        return 0;
    }
    case 20: return raw_command((QuilloraVdoRaw*)argument);
    default: return 1;
    }
}

static int16_t overlay_command(uint16_t command, intptr_t argument) {
    switch (command) {
    case 25: overlay.open = 1; return 0;
    case 26:
        if (overlay.window) QuilloraSetVideoOverlay(overlay.window, NULL, 0, 0, 0, NULL);
        memset(&overlay, 0, sizeof overlay);
        return 0;
    case 27: ((QuilloraVdoOverlayInfo*)argument)->can_key = 1; return 0;
    case 28:
        overlay.key = ((const QuilloraVdoKey*)argument)->colour;
        show_overlay();
        return 0;
    case 29: {
        const QuilloraVdoPlace* place = (const QuilloraVdoPlace*)argument;
        if (overlay.window && overlay.window != place->window) QuilloraSetVideoOverlay(overlay.window, NULL, 0, 0, 0, NULL);
        overlay.window = place->window;
        overlay.place.left = place->left;
        overlay.place.top = place->top;
        overlay.place.right = place->right;
        overlay.place.bottom = place->bottom;
        show_overlay();
        return 0;
    }
    default: return 1;
    }
}

QUILLORA_EXPORT int16_t vdo_entry(void* device, uint16_t command, intptr_t argument) {
    (void)device;
    switch (command) {
    case 0: {
        QuilloraVdoName* n = (QuilloraVdoName*)argument;
        if (n->number != 1) return 1;
        memset(n->name, 0, sizeof n->name);
        strncpy(n->name, n->kind == QUILLORA_VDO_OVERLAY ? kOverlayName : kPlayerName, sizeof n->name - 1);
        return 0;
    }
    case 17: {
        QuilloraVdoInfo* info = (QuilloraVdoInfo*)argument;
        info->version = QUILLORA_VDO_VERSION;
        info->players = 1;
        info->overlays = 1;
        return 0;
    }
    default: break;
    }
    return command >= 25 && command <= 29 ? overlay_command(command, argument) : player_command(command, argument);
}
