/* Video-device drivers: libraries named "*.vdr" in the player's folder that drive a video
 * player (a videodisc player on a serial port, say) and a video overlay that shows the
 * player's picture inside the presentation window. Each exports
 *
 *     QUILLORA_EXPORT int16_t vdo_entry(void* device, uint16_t command, intptr_t argument);
 *
 * which answers 0 for success; a player device that cannot be opened or reached answers 1
 * and an overlay device 2, by which the player names the device that failed. `device` is
 * the player's QuilloraVdoDevice of the player or of the overlay; `argument` is a value or
 * the address of the command's block below. One driver may offer several player devices
 * and several overlay devices, numbered from 1.
 *
 * Player commands:
 *   command  argument                  the driver
 *   0        QuilloraVdoName*          fills the name of the device number given (kind 1)
 *   1        const char* port          opens the device on the port ("Com1")
 *   2        0                         closes it
 *   4        const QuilloraVdoPlay*    plays to the frame
 *   5        frame (at least 1)        seeks
 *   6, 7     0                         steps one frame forward, back
 *   8        0                         stops on a still picture
 *   9        speed code 1-5            3 is normal speed
 *   10       0 or 1                    the video display off or on
 *   11       the icon's device option  the driver's own meaning
 *   12       audio bits                bit 0 channel 1 on, bit 1 channel 2 on
 *   13       0                         0 when the device responds
 *   14       int32_t*                  the current frame
 *   15       0                         0 when playing has finished
 *   16       int32_t*                  the length in frames
 *   17       QuilloraVdoInfo*          the interface version (2) and the device counts
 *   18       const QuilloraVdoText*    shows text on the video
 *   19       0                         a run is discarded (sent before a stop)
 *   20       QuilloraVdoRaw*           a raw command; the reply comes back as text
 * Overlay commands:
 *   0        QuilloraVdoName*          the name of the overlay device number given (kind 2)
 *   17       QuilloraVdoInfo*          as above
 *   25       0                         opens the overlay
 *   26       0                         closes it
 *   27       QuilloraVdoOverlayInfo*   what the overlay can do
 *   28       const QuilloraVdoKey*     the key colour: the picture shows where the
 *                                      presentation window has this colour
 *   29       const QuilloraVdoPlace*   places the overlay (all zero rectangle: none) */
#ifndef QUILLORA_VDO_H
#define QUILLORA_VDO_H

#include <quillora/winapi.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { QUILLORA_VDO_VERSION = 2, QUILLORA_VDO_NAME = 22, QUILLORA_VDO_REPLY = 256 };
enum { QUILLORA_VDO_PLAYER = 1, QUILLORA_VDO_OVERLAY = 2 };

/* The player's record of a device: the device number it chose, and the driver's own. */
typedef struct QuilloraVdoDevice {
    int32_t reserved;
    uint16_t number;
    uint16_t spare;
    void* data;
} QuilloraVdoDevice;

typedef int16_t (*QuilloraVdoEntry)(void* device, uint16_t command, intptr_t argument);

typedef struct QuilloraVdoName { /* 0 */
    uint16_t number;
    uint16_t kind; /* QUILLORA_VDO_PLAYER or QUILLORA_VDO_OVERLAY */
    char name[QUILLORA_VDO_NAME]; /* terminated */
} QuilloraVdoName;

typedef struct QuilloraVdoPlay { /* 4 */
    int32_t frame;     /* 1-65535 */
    int32_t normal;    /* 1 at normal speed */
    int32_t backwards; /* 1 backwards */
} QuilloraVdoPlay;

typedef struct QuilloraVdoInfo { /* 17 */
    uint16_t version;
    uint16_t reserved;
    uint16_t players;
    uint16_t overlays;
} QuilloraVdoInfo;

typedef struct QuilloraVdoText { /* 18 */
    const char* text;
    int32_t value;
    uint16_t option; /* the icon's device option */
} QuilloraVdoText;

typedef struct QuilloraVdoRaw { /* 20 */
    char* reply; /* QUILLORA_VDO_REPLY characters */
    const char* command;
    int32_t value;
} QuilloraVdoRaw;

typedef struct QuilloraVdoOverlayInfo { /* 27 */
    uint16_t reserved;
    int32_t can_key; /* 0: the overlay cannot key on a colour */
} QuilloraVdoOverlayInfo;

typedef struct QuilloraVdoKey { /* 28 */
    uint16_t index; /* the nearest index of the system palette */
    COLORREF colour;
} QuilloraVdoKey;

typedef struct QuilloraVdoPlace { /* 29: screen coordinates */
    int32_t left, top, right, bottom;
    HWND window; /* the presentation window */
    HINSTANCE program;
} QuilloraVdoPlace;

/* Exported by the player, for overlay drivers: lays the picture (width x height pixels of
 * 0x00RRGGBB, top row first) stretched over the screen rectangle, wherever the window's
 * visible client area there shows the key colour. The player's window manager lays it
 * over the window's pixels whenever the screen is shown, so the window's own redraws
 * never wipe it. A null or empty rectangle removes the window's overlay; null bits keep
 * the picture given before. FALSE for a window that does not exist. */
BOOL QuilloraSetVideoOverlay(HWND window, const RECT* place, COLORREF key, int width, int height, const uint32_t* bits);

#ifdef __cplusplus
}
#endif

#endif
