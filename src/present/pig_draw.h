// Drawing display lists: a stream into a dc at an origin through a clip test, and a
// record of the piece through the bitmap cache, so that its bitmaps become cached device
// bitmaps once and are blitted with their masks afterwards.
#pragma once

#include "present/pig.h"
#include "present/pig_image.h"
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
    PigClipProc clip;          // none: everything is drawn
    PigHandler text_proc;      // 152
    PigHandler ole_proc;       // 153
    PigElementProc element_proc;
    void* clip_data;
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
// With the program's own routines for embedded text and OLE objects.
int32_t pig_draw_with_objects(MemHandle stream, int slot, win::HDC dc, int plain, const win::POINT* origin);
// The clip rect as clip data, and intersection as the clip test when the request has none.
int32_t pig_draw_clipped(win::HDC dc, MemHandle stream, int slot, const win::POINT* origin, const win::RECT* clip,
                         const PigDrawRequest* request);
// Keeps the dc's window origin across the cached drawing.
int32_t pig_draw_record(const PigRecordRequest* request);
int32_t pig_draw_record_cached(const PigRecordRequest* request);

// 13 when what the stream paints is hit at (x, y) in stream coordinates with the hit
// rect, 0 when not, else the stream's or a handler's failure.
int32_t pig_hit_test(MemHandle stream, int slot, int x, int y, const win::RECT* hit, int ignore_text);
