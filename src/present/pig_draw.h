// Drawing display lists: a stream into a dc at an origin through a clip test, and a
// record of the piece through the bitmap cache, so that its bitmaps become cached device
// bitmaps once and are blitted with their masks afterwards.
#pragma once

#include "present/pig.h"
#include "present/pig_image.h"
#include "store/nd.h"
#include "store/rm.h"

#include <cstdint>

// Answers.
constexpr int32_t PIG_CANNOT_OPEN = 3;
constexpr int32_t PIG_NO_RECORD = 15;
constexpr int32_t PIG_OVER_BUDGET = 20;

struct PigDrawRequest {
    win::HDC dc;
    int plain;  // no embedded text and no palette maps; the dc's origin is left moved
    MemHandle stream;
    int slot;
    const win::POINT* origin;  // where the stream's top-left lands; none: its own bounds
    PigClipProc clip;          // none: everything is drawn; it judges rects in the dc's coordinates
    PigHandler text_proc;      // 152
    PigHandler ole_proc;       // 153
    PigElementProc element_proc;
    void* clip_data;
    void* context;  // handed to the handlers as PigReader::context
};

// Record draw flags.
constexpr uint16_t PIG_COUNT_BUDGET = 0x01;  // clip_data is the caller's int32_t budget
constexpr uint16_t PIG_MAKE_CACHE = 0x02;

struct PigRecordRequest {
    RecordId record;
    win::HDC dc;  // none: preload only
    const win::POINT* origin;
    PigClipProc clip;
    PigHandler text_proc;
    PigHandler ole_proc;
    PigElementProc element_proc;
    void* clip_data;
    uint16_t flags;
};

// Builds the handler tables and installs the memory hook (start-up); frees them.
int pig_init();
void pig_term();

int32_t pig_draw(const PigDrawRequest* request);
// With the program's own routines for embedded text and OLE objects. The text of the
// icon's world (or of its library icon's) shows its embedded values by the text mode
// (0 evaluated, 1 a backslash where no expression stands, 2 cleared).
int32_t pig_draw_with_objects(MemHandle stream, int slot, win::HDC dc, int plain, NodeId icon, int text_mode,
                              const win::POINT* origin);
// The clip rect as clip data, and intersection as the clip test when the request has none.
// The request (may be none) gives the other fields.
int32_t pig_draw_clipped(win::HDC dc, MemHandle stream, int slot, const win::POINT* origin, const win::RECT* clip,
                         const PigDrawRequest* request);
// The same with the stream placed at the point moved by minus the clip rect's top-left:
// for a dc whose (0, 0) stands for the clip rect's top-left. The point and the clip rect
// are in one space.
int32_t pig_draw_clipped_at(win::HDC dc, MemHandle stream, int slot, const win::RECT* clip, win::POINT point,
                            const PigDrawRequest* request);
// Keeps the dc's window origin across the cached drawing.
int32_t pig_draw_record(const PigRecordRequest* request);
int32_t pig_draw_record_cached(const PigRecordRequest* request);
// The clip conventions of the two above for records. The clip data holds the clip rect,
// so a budget is never counted (PIG_COUNT_BUDGET is dropped from the request's flags).
int32_t pig_draw_record_clipped(win::HDC dc, RecordId record, const win::POINT* origin, const win::RECT* clip,
                                const PigRecordRequest* request);
int32_t pig_draw_record_clipped_at(win::HDC dc, RecordId record, const win::RECT* clip, win::POINT point,
                                   const PigRecordRequest* request);
// Draws the stream at its own coordinates into a white offscreen bitmap reaching its
// bounds' right and bottom edges, then stretches the source rect of that bitmap onto the
// destination rect. 0, 3 for a stream that cannot be opened, 4 when the bitmap cannot be
// made, else the drawing's answer.
int32_t pig_draw_scaled(win::HDC dc, MemHandle stream, int slot, const win::RECT* source,
                        const win::RECT* destination);
// Inverts what the stream paints, at its own coordinates shifted by (x, y): shapes and
// the rects of text and OLE elements filled and framed inverting, bitmaps through their
// masks (without a mask every colour but colour 0 counts). 0, 3, or a handler's failure.
int32_t pig_draw_mask(win::HDC dc, MemHandle stream, int slot, int x, int y);

// 13 when what the stream paints is hit at (x, y) in stream coordinates with the hit
// rect, 0 when not, else the stream's or a handler's failure.
int32_t pig_hit_test(MemHandle stream, int slot, int x, int y, const win::RECT* hit, int ignore_text);
