/* External movie drivers: libraries named "*.xmo" in the player's folder that play movies
 * kept in files outside the piece. Each exports
 *
 *     QUILLORA_EXPORT int16_t xmo_entry(void* instance, uint16_t command, intptr_t argument);
 *
 * which answers 0 for success. `instance` is the player's QuilloraXmoInstance of an open
 * movie (null for commands 1-3, which describe the driver); `argument` is a value or the
 * address of the command's block below. A driver serves one or more movie types, each
 * named by a file extension.
 *
 *   command  argument                         the driver
 *   1        QuilloraXmoInfo*                 fills the interface version (2) and its type count
 *   2        QuilloraXmoType*                 for the type number given (count down to 1) fills
 *                                             the type id and key
 *   3        QuilloraXmoTypeText*             fills the description and extension of that type
 *   4        const QuilloraXmoOpen*           opens the instance (fills instance->data)
 *   5        0                                closes the movie
 *   6        0                                frees the instance (after 5)
 *   7        QuilloraXmoDescription*          describes the movie
 *   8        QuilloraXmoController*           the controller's height for the option
 *   9        the icon's option value          -
 *   10       const QuilloraXmoFile*           the movie's file
 *   11       QuilloraXmoState*                the movie's state (inside the description)
 *   12       0 or 1                           hides or shows the movie
 *   13       3 sound on, 0 off                -
 *   14       int32_t*                         the current frame (0-based)
 *   15       const double*                    plays at the rate (frames a second)
 *   16       const QuilloraXmoRange*          plays toward the last frame of the range
 *   17       frame                            seeks to the frame
 *   19       the player's paused flag         pauses (1) or goes on (0)
 *   20       0                                nonzero when the movie has stopped
 *   22       const QuilloraXmoPlace*          places the movie; all zero and no window: hidden
 *   23       const QuilloraXmoDraw*           draws the current frame
 *   24       const QuilloraXmoChromaKey*      the piece's transparent colour
 *   25       0 or 1                           the movie's palette is in the foreground
 *   26       QuilloraXmoValue*                the driver's own value for the instance
 *   27-36    const QuilloraXmoPoint*          the mouse: 27 press, 28 release, 29-32 and 34-35
 *                                             the presentation's pointer messages 51-56,
 *                                             33 double click, 36 move
 *   37-40    const int32_t*                   keys: down, a press the presentation inverts,
 *                                             up, a character (the key code)
 *   41       0                                sent after opening when the piece asks for it
 *   42       the player's paused flag         the player paused (1) or went on (0)
 *
 * The callback of the open block may be called with code 0 and an icon number: the
 * presentation's highlight moves to that icon's object. It answers 0. */
#ifndef QUILLORA_XMO_H
#define QUILLORA_XMO_H

#include <quillora/winapi.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { QUILLORA_XMO_VERSION = 2 };

typedef int16_t (*QuilloraXmoEntry)(void* instance, uint16_t command, intptr_t argument);
typedef int16_t (*QuilloraXmoCallback)(uint16_t code, intptr_t value);

/* The player's record of an open movie; the driver keeps what it wants in it. */
typedef struct QuilloraXmoInstance {
    void* data;
    intptr_t value;
} QuilloraXmoInstance;

typedef struct QuilloraXmoInfo { /* 1 */
    uint16_t version;
    uint16_t type_count;
} QuilloraXmoInfo;

typedef struct QuilloraXmoType { /* 2: type number in, type id out */
    uint16_t type;
    uint8_t key[22];
} QuilloraXmoType;

typedef struct QuilloraXmoTypeText { /* 3: neither text needs a terminator */
    char description[30];
    char extension[4];
} QuilloraXmoTypeText;

typedef struct QuilloraXmoOpen { /* 4 */
    HINSTANCE program;
    HWND window;          /* the presentation's main window */
    int32_t icon;
    QuilloraXmoCallback callback;
    int32_t one;          /* 1 */
    int32_t zero;         /* 0 */
} QuilloraXmoOpen;

typedef struct QuilloraXmoFile { /* 10 */
    const char* path;      /* the full path */
    const char* long_path; /* the path with long names, in UNC form on a network drive */
} QuilloraXmoFile;

typedef struct QuilloraXmoState { /* 11 */
    int32_t click_answer;     /* what a click on the movie answers */
    int32_t has_controller;
    int32_t option;           /* nonzero: command 9 is sent with the icon's option */
    int32_t wants_mouse;      /* commands 27-36 are sent */
    int32_t wants_keys;       /* commands 37-40 are sent */
    int32_t player_draws;     /* nonzero: the player draws the movie (23) among its objects;
                                 0: the driver draws it itself over them */
    int32_t reserved[6];
} QuilloraXmoState;

typedef struct QuilloraXmoDescription { /* 7 */
    int32_t frames;
    int32_t width;
    int32_t height;
    int32_t flags;            /* bit 0: kept by the player with the movie */
    double rate;              /* frames a second */
    int32_t wants_chroma_key; /* nonzero: command 24 is sent */
    int32_t reserved[3];
    QuilloraXmoState state;
} QuilloraXmoDescription;

typedef struct QuilloraXmoController { /* 8 */
    int32_t option;
    int16_t height;
} QuilloraXmoController;

typedef struct QuilloraXmoRange { /* 16 */
    int32_t last;
    int32_t forwards; /* 1 when the range runs forwards */
} QuilloraXmoRange;

typedef struct QuilloraXmoPlace { /* 22: presentation-window coordinates */
    int32_t left, top, right, bottom;
    HWND window;
} QuilloraXmoPlace;

typedef struct QuilloraXmoDraw { /* 23 */
    HDC dc;
    int32_t left, top, right, bottom;
} QuilloraXmoDraw;

typedef struct QuilloraXmoChromaKey { /* 24 */
    int16_t index; /* -1 */
    COLORREF colour;
} QuilloraXmoChromaKey;

typedef struct QuilloraXmoValue { /* 26 */
    int32_t value;
    int32_t reserved[2];
} QuilloraXmoValue;

typedef struct QuilloraXmoPoint { /* 27-36 */
    int32_t x, y;
} QuilloraXmoPoint;

/* Exported by the player, for movie drivers: lends `paint` the pixels of the rectangle
 * (the DC's logical coordinates) where the DC is a true-colour device whose rows run down
 * in memory, maps the rectangle one to one and its clip leaves all of it visible, so that
 * a frame can be converted straight onto the device. `paint` gets the address of the
 * rectangle's top-left pixel and the bytes from one row to the next (more than 0), and
 * writes every pixel of the rectangle as 0x00RRGGBB (its fourth byte 0). FALSE, without
 * calling `paint`, where the pixels cannot be lent: draw with StretchDIBits then. */
typedef void (*QuilloraRowsPainter)(void* context, uint8_t* rows, ptrdiff_t pitch);
BOOL QuilloraPaintDeviceRows(HDC dc, const RECT* rect, QuilloraRowsPainter paint, void* context);

#ifdef __cplusplus
}
#endif

#endif
