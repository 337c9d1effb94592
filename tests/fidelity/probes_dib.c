/*
 * probes_dib.c - device-independent bitmaps moved onto DIB sections: StretchDIBits and
 * SetDIBitsToDevice from bottom-up and top-down DIBs of 1, 4, 8, 16 (5-5-5 and 5-6-5 bit
 * fields), 24 and 32 bits (plain and with swapped bit fields) and from RLE4 and RLE8 data,
 * onto 32- and 8-bit canvases: whole images, source sub-rectangles, sources that reach
 * past the image, mirrored and stretched destinations, bands of scan lines, clipping at
 * the canvas edges, and the counts both calls answer (dib.<source>.<bpp>.ret); the pixels
 * run-length images skip and their runs past the right edge (dib.rlerules.*); the raster
 * operations other than a copy (dib.rop.<source>.<bpp>, of top-down DIBs dib.roptd.*); a
 * table of source rectangles inside the image and across each of its edges, each drawn
 * plain, mirrored in x, in y and both, at 1:1, grown and shrunk, and SetDIBitsToDevice
 * bands of each (dib.matrix.*; across an edge stretched or mirrored, dib.edges.*);
 * colour tables of palette indices (dib.palcolors.*); GetDIBits and SetDIBits of bands of
 * scan lines (dib.getbits.*, dib.setbits.*).
 */
#include "probe_support.h"

#define IW 11
#define IH 9

/* The image's 16 colours (each in the 8-bit canvases' table). */
static const COLORREF img_colors[16] = {
    P_RGB(0x00, 0x00, 0x00), P_RGB(0xFF, 0xFF, 0xFF), P_RGB(0xFF, 0x00, 0x00), P_RGB(0x00, 0xFF, 0x00),
    P_RGB(0x00, 0x00, 0xFF), P_RGB(0xFF, 0xFF, 0x00), P_RGB(0x00, 0xFF, 0xFF), P_RGB(0xFF, 0x00, 0xFF),
    P_RGB(0x99, 0x33, 0x00), P_RGB(0x33, 0x66, 0x99), P_RGB(0xCC, 0x99, 0x66), P_RGB(0x66, 0xCC, 0x33),
    P_RGB(0x99, 0x99, 0xCC), P_RGB(0x33, 0x00, 0x66), P_RGB(0xCC, 0xFF, 0x99), P_RGB(0x66, 0x66, 0x66),
};

/* The colour index of image pixel (x, y), y from the top: no symmetry, so a flip shows. */
static int img_index(int x, int y)
{
    if (x == 0 && y == 0) return 2;
    if (x == IW - 1 && y == IH - 1) return 4;
    return (x * 5 + y * 3 + (x > y ? 7 : 0)) & 15;
}

typedef struct {
    const char *name;
    int bpp;
    DWORD compression;
    DWORD masks[3];
} Format;

static const Format formats[] = {
    {"1", 1, BI_RGB, {0, 0, 0}},
    {"4", 4, BI_RGB, {0, 0, 0}},
    {"8", 8, BI_RGB, {0, 0, 0}},
    {"16", 16, BI_RGB, {0, 0, 0}},
    {"16bf", 16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}},
    {"24", 24, BI_RGB, {0, 0, 0}},
    {"32", 32, BI_RGB, {0, 0, 0}},
    {"32bf", 32, BI_BITFIELDS, {0x000000FF, 0x0000FF00, 0x00FF0000}},
    {"rle8", 8, BI_RLE8, {0, 0, 0}},
    {"rle4", 4, BI_RLE4, {0, 0, 0}},
    {"16bf555", 16, BI_BITFIELDS, {0x7C00, 0x03E0, 0x001F}},
};

static DibInfo g_info;
static unsigned char g_bits[4096];
static int g_stride;

static DWORD pack_bits(DWORD v, DWORD mask)
{
    int shift = 0, width = 0;
    while (mask && !(mask & 1)) { mask >>= 1; shift++; }
    while (mask & 1) { mask >>= 1; width++; }
    return (width >= 8 ? v << (width - 8) : v >> (8 - width)) << shift;
}

static DWORD packed(const Format *f, COLORREF c)
{
    DWORD r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
    if (f->compression == BI_BITFIELDS)
        return pack_bits(r, f->masks[0]) | pack_bits(g, f->masks[1]) | pack_bits(b, f->masks[2]);
    if (f->bpp == 16) return ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
    return (r << 16) | (g << 8) | b;
}

/* An RLE8 image: encoded runs, odd and even absolute runs, a delta that skips pixels and
 * rows, and an end of bitmap before the top row. Stored rows count from the bottom. */
static int rle8_stream(unsigned char *o)
{
    int n = 0, x;
    /* row 0 (bottom): a run of 4, an absolute run of 3 (padded), a run of 4 */
    o[n++] = 4; o[n++] = 2;
    o[n++] = 0; o[n++] = 3; o[n++] = 5; o[n++] = 6; o[n++] = 7; o[n++] = 0;
    o[n++] = 4; o[n++] = 9;
    o[n++] = 0; o[n++] = 0;
    /* row 1: the whole row as an absolute run of 11 */
    o[n++] = 0; o[n++] = 11;
    for (x = 0; x < IW; x++) o[n++] = (unsigned char)img_index(x, IH - 2);
    o[n++] = 0;
    o[n++] = 0; o[n++] = 0;
    /* row 2: two pixels, then a delta of 3 right and 2 up, then a run of 5 */
    o[n++] = 2; o[n++] = 11;
    o[n++] = 0; o[n++] = 2; o[n++] = 3; o[n++] = 2;
    o[n++] = 5; o[n++] = 12;
    o[n++] = 0; o[n++] = 0;
    /* row 5: an absolute run of 4 (even), a run past the right edge */
    o[n++] = 0; o[n++] = 4; o[n++] = 1; o[n++] = 3; o[n++] = 5; o[n++] = 7;
    o[n++] = 12; o[n++] = 14;
    o[n++] = 0; o[n++] = 0;
    /* rows 6, 7: full runs */
    o[n++] = 11; o[n++] = 8; o[n++] = 0; o[n++] = 0;
    o[n++] = 6; o[n++] = 13; o[n++] = 5; o[n++] = 10; o[n++] = 0; o[n++] = 0;
    /* row 8 is left out */
    o[n++] = 0; o[n++] = 1;
    return n;
}

/* An RLE4 image: runs of two alternating colours, odd absolute runs, a delta. */
static int rle4_stream(unsigned char *o)
{
    int n = 0;
    /* row 0: 5 of alternating 2/3, an absolute run of 5 (3 bytes, padded), a run of 1 */
    o[n++] = 5; o[n++] = 0x23;
    o[n++] = 0; o[n++] = 5; o[n++] = 0x45; o[n++] = 0x67; o[n++] = 0x80; o[n++] = 0;
    o[n++] = 1; o[n++] = 0x9A;
    o[n++] = 0; o[n++] = 0;
    /* row 1: an absolute run of 11 (6 bytes, even) */
    o[n++] = 0; o[n++] = 11;
    o[n++] = 0x12; o[n++] = 0x34; o[n++] = 0x56; o[n++] = 0x78; o[n++] = 0x9A; o[n++] = 0xB0;
    o[n++] = 0; o[n++] = 0;
    /* row 2: a run of 3, a delta 4 right 1 up, a run of 4 of one colour */
    o[n++] = 3; o[n++] = 0xCD;
    o[n++] = 0; o[n++] = 2; o[n++] = 4; o[n++] = 1;
    o[n++] = 4; o[n++] = 0xEE;
    o[n++] = 0; o[n++] = 0;
    /* row 4: a run of 11 of 1/15 */
    o[n++] = 11; o[n++] = 0x1F;
    o[n++] = 0; o[n++] = 0;
    /* rows 5-8: a delta down to row 7, a run there, end of line, an absolute run of 3 */
    o[n++] = 0; o[n++] = 2; o[n++] = 0; o[n++] = 2;
    o[n++] = 7; o[n++] = 0x5C;
    o[n++] = 0; o[n++] = 0;
    o[n++] = 0; o[n++] = 3; o[n++] = 0x42; o[n++] = 0x10;
    o[n++] = 0; o[n++] = 1;
    return n;
}

/* Fills g_info and g_bits with the image in a format; the number of bits bytes. */
static int make_dib(const Format *f, int topdown)
{
    int x, y, i, size;
    p_memset(&g_info, 0, sizeof g_info);
    p_memset(g_bits, 0, sizeof g_bits);
    g_info.h.biSize = sizeof(BITMAPINFOHEADER);
    g_info.h.biWidth = IW;
    g_info.h.biHeight = topdown ? -IH : IH;
    g_info.h.biPlanes = 1;
    g_info.h.biBitCount = (WORD)f->bpp;
    g_info.h.biCompression = f->compression;
    if (f->compression == BI_BITFIELDS)
        for (i = 0; i < 3; i++) g_info.extra[i] = f->masks[i];
    if (f->bpp <= 8) {
        RGBQUAD *q = (RGBQUAD *)g_info.extra;
        int n = f->bpp == 1 ? 2 : 16;
        /* a 1-bit image shows red on pale yellow */
        if (f->bpp == 1) { set_quad(&q[0], 0xFF, 0x00, 0x00); set_quad(&q[1], 0xFF, 0xFF, 0x99); }
        else
            for (i = 0; i < n; i++)
                set_quad(&q[i], GetRValue(img_colors[i]), GetGValue(img_colors[i]), GetBValue(img_colors[i]));
        g_info.h.biClrUsed = (DWORD)n;
    }
    g_stride = ((IW * f->bpp + 31) / 32) * 4;
    if (f->compression == BI_RLE8) size = rle8_stream(g_bits);
    else if (f->compression == BI_RLE4) size = rle4_stream(g_bits);
    else {
        for (y = 0; y < IH; y++) {
            unsigned char *row = g_bits + (topdown ? y : IH - 1 - y) * g_stride;
            for (x = 0; x < IW; x++) {
                int k = img_index(x, y);
                DWORD v = packed(f, img_colors[k]);
                if (f->bpp == 1) { if (k & 1) row[x >> 3] |= (unsigned char)(0x80 >> (x & 7)); }
                else if (f->bpp == 4) row[x >> 1] |= (unsigned char)((x & 1) ? k : k << 4);
                else if (f->bpp == 8) row[x] = (unsigned char)k;
                else if (f->bpp == 16) { row[x * 2] = (unsigned char)v; row[x * 2 + 1] = (unsigned char)(v >> 8); }
                else if (f->bpp == 24) {
                    row[x * 3] = (unsigned char)v; row[x * 3 + 1] = (unsigned char)(v >> 8);
                    row[x * 3 + 2] = (unsigned char)(v >> 16);
                } else {
                    row[x * 4] = (unsigned char)v; row[x * 4 + 1] = (unsigned char)(v >> 8);
                    row[x * 4 + 2] = (unsigned char)(v >> 16); row[x * 4 + 3] = 0;
                }
            }
        }
        size = g_stride * IH;
    }
    g_info.h.biSizeImage = (DWORD)size;
    return size;
}

/* A background of two greys in 2 x 2 cells, so that pixels left alone show. */
static COLORREF grid_colour(int x, int y)
{
    return (((x >> 1) + (y >> 1)) & 1) ? P_RGB(0x66, 0x66, 0x66) : P_RGB(0xCC, 0xCC, 0xCC);
}
static void cv_grid(Canvas *cv) { cv_paint(cv, grid_colour); }

/* StretchDIBits calls: destination x, y, w, h, source x, y, w, h, stretch mode, rop. */
typedef struct { int x, y, w, h, sx, sy, sw, sh, mode; DWORD rop; } StretchCase;

static const StretchCase stretch_cases[] = {
    {1, 1, IW, IH, 0, 0, IW, IH, COLORONCOLOR, SRCCOPY},        /* the whole image */
    {13, 1, 6, 4, 2, 3, 6, 4, COLORONCOLOR, SRCCOPY},           /* a sub-rectangle */
    {31, 1, -IW, IH, 0, 0, IW, IH, COLORONCOLOR, SRCCOPY},      /* mirrored left to right */
    {33, 1 + IH, IW, -IH, 0, 0, IW, IH, COLORONCOLOR, SRCCOPY}, /* mirrored upside down */
    {45, 1, IW, IH, IW, IH, -IW, -IH, COLORONCOLOR, SRCCOPY},   /* negative source extents */
    {57, 1, 22, 18, 0, 0, IW, IH, COLORONCOLOR, SRCCOPY},       /* twice the size */
    {1, 20, 5, 4, 0, 0, IW, IH, COLORONCOLOR, SRCCOPY},         /* shrunk, one pixel of several */
    {7, 20, 5, 4, 0, 0, IW, IH, BLACKONWHITE, SRCCOPY},         /* shrunk, the pixels ANDed */
    {-3, 26, IW, IH, 0, 0, IW, IH, COLORONCOLOR, SRCCOPY},      /* clipped at the left edge */
    {13, 20, 8, 8, -2, -2, 8, 8, COLORONCOLOR, SRCCOPY},        /* the source reaches past the image */
    {23, 20, 9, 6, 3, 2, 6, 4, COLORONCOLOR, SRCCOPY},          /* a sub-rectangle stretched */
};

/* Raster operations other than a copy, onto a canvas of their own. */
static const StretchCase rop_cases[] = {
    {1, 1, 7, 5, 4, 1, 7, 5, COLORONCOLOR, SRCAND},             /* ANDed with the destination */
    {16, 7, -7, -5, 1, 4, 7, 5, COLORONCOLOR, SRCINVERT},       /* mirrored both ways, XORed */
    {17, 1, IW, IH, 0, 0, IW, IH, COLORONCOLOR, SRCPAINT},      /* ORed */
};

/* SetDIBitsToDevice calls: destination x, y, w, h, source x, y, first scan, scans. */
typedef struct { int x, y, w, h, sx, sy, start, scans; } SetCase;

static const SetCase set_cases[] = {
    {44, 20, IW, IH, 0, 0, 0, IH},      /* the whole image */
    {57, 21, 6, 4, 2, 3, 0, IH},        /* a sub-rectangle */
    {65, 21, IW, IH, 0, 0, 2, 4},       /* a band of four scan lines */
    {72, 31, IW, IH, 0, 0, 0, IH},      /* clipped at the right and bottom edges */
    {44, 31, 8, 8, -2, -1, 0, IH},      /* the source reaches past the image */
    {53, 31, IW, IH, 3, 2, 0, IH},      /* the rest of the image from (3, 2) */
    {64, 33, 5, 5, 1, 1, 1, 6},         /* a sub-rectangle of a band */
};

/* A scene and the answers of the calls that drew it, as one KV record after it. */
static void dump_with_answers(Canvas *cv, const char *name, const int *rets, int n)
{
    int i;
    cv_dump(cv, name);
    printf("KV %s.ret", name);
    for (i = 0; i < n; i++) printf(" %d", rets[i]);
    printf("\n");
}

static void probe_source(const Format *f, int topdown, int bpp)
{
    char name[64];
    Canvas cv;
    int i, size, first;
    int rets[32], nret = 0;
    (void)size;
    if (!cv_open(&cv, 80, 40, bpp)) return;
    cv_grid(&cv);
    size = make_dib(f, topdown);
    for (i = 0; i < NELEM(stretch_cases); i++) {
        const StretchCase *c = &stretch_cases[i];
        SetStretchBltMode(cv.dc, c->mode);
        rets[nret++] = StretchDIBits(cv.dc, c->x, c->y, c->w, c->h, c->sx, c->sy, c->sw, c->sh, g_bits,
                                     (BITMAPINFO *)&g_info, DIB_RGB_COLORS, c->rop);
    }
    for (i = 0; i < NELEM(set_cases); i++) {
        const SetCase *c = &set_cases[i];
        const unsigned char *bits = g_bits;
        int rle = f->compression == BI_RLE4 || f->compression == BI_RLE8;
        if (rle && (c->start != 0 || c->scans != IH)) continue;
        /* a band's bits begin with its first scan line, as stored */
        first = c->start;
        if (!rle) bits += first * g_stride;
        rets[nret++] = SetDIBitsToDevice(cv.dc, c->x, c->y, (DWORD)c->w, (DWORD)c->h, c->sx, c->sy,
                                         (UINT)c->start, (UINT)c->scans, bits, (BITMAPINFO *)&g_info,
                                         DIB_RGB_COLORS);
    }
    snprintf(name, sizeof name, "dib.%s%s.%d", f->name, topdown ? "td" : "", bpp);
    dump_with_answers(&cv, name, rets, nret);
    cv_close(&cv);

    if (!cv_open(&cv, 30, 12, bpp)) return;
    cv_grid(&cv);
    nret = 0;
    for (i = 0; i < NELEM(rop_cases); i++) {
        const StretchCase *c = &rop_cases[i];
        SetStretchBltMode(cv.dc, c->mode);
        rets[nret++] = StretchDIBits(cv.dc, c->x, c->y, c->w, c->h, c->sx, c->sy, c->sw, c->sh, g_bits,
                                     (BITMAPINFO *)&g_info, DIB_RGB_COLORS, c->rop);
    }
    snprintf(name, sizeof name, "dib.rop%s.%s.%d", topdown ? "td" : "", f->name, bpp);
    dump_with_answers(&cv, name, rets, nret);
    cv_close(&cv);
}

/* Damaged run-length data: runs past the end of the data, deltas past the image, an
 * absolute run longer than what is left; each draws what it decoded or nothing. */
static void probe_damaged(int bpp)
{
    static const unsigned char streams[4][12] = {
        {3, 2, 0, 0, 0, 9, 1, 2},            /* an absolute run of 9 with 2 bytes left */
        {4, 5, 0, 2, 60, 60, 3, 6, 0, 1},    /* a delta past the image */
        {4, 5, 0, 2},                        /* a delta without its bytes */
        {200, 7, 0, 0, 200, 3},              /* runs past the right edge, no end mark */
    };
    static const int lens[4] = {8, 10, 4, 6};
    char name[64];
    Canvas cv;
    int i, rets[4];
    if (!cv_open(&cv, 48, 12, bpp)) return;
    cv_grid(&cv);
    make_dib(&formats[8], 0);
    for (i = 0; i < 4; i++) {
        p_memset(g_bits, 0, 64);
        p_memcpy(g_bits, streams[i], (unsigned)lens[i]);
        g_info.h.biSizeImage = (DWORD)lens[i];
        rets[i] = StretchDIBits(cv.dc, 1 + i * 12, 1, IW, IH, 0, 0, IW, IH, g_bits, (BITMAPINFO *)&g_info,
                                DIB_RGB_COLORS, SRCCOPY);
    }
    snprintf(name, sizeof name, "dib.rle8damaged.%d", bpp);
    cv_dump(&cv, name);
    printf("KV %s.ret %d %d %d %d\n", name, rets[0], rets[1], rets[2], rets[3]);
    cv_close(&cv);
}

/* Run-length images of 8 x 4 whose colour 0 is not black: a run past the right edge, a
 * delta, odd 4-bit runs ended early; drawn whole at 1:1 and combined, part at 1:1 and past
 * the image, stretched, wider than the image, and through SetDIBitsToDevice. */
static int rle_rules_stream(unsigned char *o, int four)
{
    static const unsigned char rle8[] = {2, 1, 0, 2, 2, 0, 9, 2, 0, 0, 3, 3, 0, 0, 0, 1};
    static const unsigned char rle4[] = {3, 0x12, 0, 0, 0, 3, 0x31, 0x20, 0, 0,
                                         0, 5, 0x12, 0x31, 0x23, 0, 0, 0, 0, 1};
    const unsigned char *from = four ? rle4 : rle8;
    int n = four ? (int)sizeof rle4 : (int)sizeof rle8;
    p_memcpy(o, from, (unsigned)n);
    return n;
}

static void probe_rle_rules(int bpp)
{
    static const StretchCase cases[] = {
        {1, 1, 8, 4, 0, 0, 8, 4, COLORONCOLOR, SRCCOPY},   {11, 1, 8, 4, 0, 0, 8, 4, COLORONCOLOR, SRCAND},
        {21, 1, 8, 4, 0, 0, 8, 4, COLORONCOLOR, SRCPAINT}, {31, 1, 12, 4, 1, 0, 12, 4, COLORONCOLOR, SRCCOPY},
        {45, 1, 10, 3, 0, 1, 10, 3, COLORONCOLOR, SRCCOPY}, {1, 7, 16, 8, 0, 0, 8, 4, COLORONCOLOR, SRCCOPY},
        {19, 7, 16, 4, 0, 0, 16, 4, COLORONCOLOR, SRCCOPY}, {1, 16, 8, 4, 0, 0, 8, 4, COLORONCOLOR, SRCINVERT},
        {11, 16, 8, 4, 0, 0, 8, 4, COLORONCOLOR, NOTSRCCOPY},
    };
    char name[64];
    Canvas cv;
    int four, i, n, rets[16];
    for (four = 0; four < 2; four++) {
        if (!cv_open(&cv, 60, 20, bpp)) return;
        cv_grid(&cv);
        p_memset(&g_info, 0, sizeof g_info);
        g_info.h.biSize = sizeof(BITMAPINFOHEADER);
        g_info.h.biWidth = 8;
        g_info.h.biHeight = 4;
        g_info.h.biPlanes = 1;
        g_info.h.biBitCount = (WORD)(four ? 4 : 8);
        g_info.h.biCompression = four ? BI_RLE4 : BI_RLE8;
        g_info.h.biClrUsed = 4;
        set_quad((RGBQUAD *)&g_info.extra[0], 0x33, 0x66, 0x99);
        set_quad((RGBQUAD *)&g_info.extra[1], 0xFF, 0x00, 0x00);
        set_quad((RGBQUAD *)&g_info.extra[2], 0x00, 0xFF, 0x00);
        set_quad((RGBQUAD *)&g_info.extra[3], 0x00, 0x00, 0xFF);
        g_info.h.biSizeImage = (DWORD)rle_rules_stream(g_bits, four);
        n = 0;
        for (i = 0; i < NELEM(cases); i++) {
            const StretchCase *c = &cases[i];
            SetStretchBltMode(cv.dc, c->mode);
            rets[n++] = StretchDIBits(cv.dc, c->x, c->y, c->w, c->h, c->sx, c->sy, c->sw, c->sh, g_bits,
                                      (BITMAPINFO *)&g_info, DIB_RGB_COLORS, c->rop);
        }
        rets[n++] = SetDIBitsToDevice(cv.dc, 37, 7, 14, 4, 0, 0, 0, 4, g_bits, (BITMAPINFO *)&g_info, DIB_RGB_COLORS);
        snprintf(name, sizeof name, "dib.rlerules.%s.%d", four ? "rle4" : "rle8", bpp);
        dump_with_answers(&cv, name, rets, n);
        cv_close(&cv);
    }
}

/* A clip rectangle and a moved viewport origin: both calls clip to the rectangle and place
 * the image through the viewport. */
static void probe_clipped(int bpp)
{
    static const int fmts[3] = {2, 5, 6};
    char name[64];
    Canvas cv;
    int i, rets[9], n = 0;
    if (!cv_open(&cv, 48, 24, bpp)) return;
    cv_grid(&cv);
    IntersectClipRect(cv.dc, 3, 2, 44, 20);
    SetViewportOrgEx(cv.dc, 2, 1, NULL);
    SetStretchBltMode(cv.dc, COLORONCOLOR);
    for (i = 0; i < 3; i++) {
        make_dib(&formats[fmts[i]], i == 1);
        rets[n++] = StretchDIBits(cv.dc, -1 + i * 15, -2, 16, 13, 1, 1, 8, 6, g_bits, (BITMAPINFO *)&g_info,
                                  DIB_RGB_COLORS, SRCCOPY);
        rets[n++] = SetDIBitsToDevice(cv.dc, 4 + i * 15, 12, IW, IH, 0, 0, 0, IH, g_bits, (BITMAPINFO *)&g_info,
                                      DIB_RGB_COLORS);
        rets[n++] = StretchDIBits(cv.dc, 38 - i * 15, 14, -7, 5, 0, 0, IW, IH, g_bits, (BITMAPINFO *)&g_info,
                                  DIB_RGB_COLORS, SRCCOPY);
    }
    snprintf(name, sizeof name, "dib.clipped.%d", bpp);
    dump_with_answers(&cv, name, rets, n);
    cv_close(&cv);
}

/* What SetDIBitsToDevice answers for bands and source rectangles of both row orders: bands
 * that miss the source rectangle, then bands that reach past the image. */
static void probe_set_answers(void)
{
    static const int table[2][10][4] = {
        {{0, 9, 0, 9}, {3, 4, 0, 9}, {0, 9, 2, 4}, {-1, 8, 0, 9}, {2, 9, 0, 9}, {1, 5, 1, 6}, {0, 1, 3, 2},
         {0, 9, 9, 1}, {4, 2, 0, 3}, {6, 3, 8, 1}},
        {{0, 9, 7, 5}, {0, 9, 0, 20}, {2, 3, 6, 9}},
    };
    static const int count[2] = {10, 3};
    Canvas cv;
    int t, i, k;
    if (!cv_open(&cv, 16, 12, 32)) return;
    for (k = 0; k < 2; k++)
        for (t = 0; t < 2; t++) {
            make_dib(&formats[2], t);
            printf("KV dib.setanswers%s.%s", k ? ".pastimage" : "", t ? "td" : "bu");
            for (i = 0; i < count[k]; i++)
                printf(" %d", SetDIBitsToDevice(cv.dc, 1, 1, 3, (DWORD)table[k][i][1], 0, table[k][i][0],
                                                (UINT)table[k][i][2], (UINT)table[k][i][3], g_bits,
                                                (BITMAPINFO *)&g_info, DIB_RGB_COLORS));
            printf("\n");
        }
    cv_close(&cv);
}

/* Source rectangles (x, y, w, h, y counted from the image's bottom): inside the image,
 * across its left and bottom edges, across its right and top edges, across the right
 * edge alone, and wholly past it. */
static const int matrix_rects[5][4] = {{2, 3, 6, 4}, {-2, -2, 6, 5}, {8, 6, 6, 5}, {7, 1, 6, 4}, {12, 0, 4, 4}};

/* Destination sizes of the three scales (1:1 keeps the source's size): grown, shrunk. */
static const int matrix_grow[2] = {10, 8}, matrix_shrink[2] = {4, 3};

/* SetDIBitsToDevice bands (first scan line, scan lines) crossed with three rectangles. */
static const int matrix_bands[5][2] = {{0, IH}, {0, 4}, {3, 4}, {5, 4}, {6, 9}};

/* Every source rectangle in every mirroring at every scale through StretchDIBits, then
 * the bands through SetDIBitsToDevice. A rectangle across an edge drawn other than one
 * to one unmirrored, and the rectangles taken with negative source extents, go onto a
 * canvas of their own (dib.edges.*), the rest onto the first (dib.matrix.*), each at the
 * same place; the answers in call order. */
static void probe_matrix(const Format *f, int topdown, int bpp)
{
    char name[64];
    Canvas cv, edges;
    int scale, m, r, b, n = 0, rets[128];
    int rle = f->compression == BI_RLE4 || f->compression == BI_RLE8;
    if (!cv_open(&cv, 104, 58, bpp)) return;
    if (!cv_open(&edges, 104, 37, bpp)) { cv_close(&cv); return; }
    cv_grid(&cv);
    cv_grid(&edges);
    make_dib(f, topdown);
    SetStretchBltMode(cv.dc, COLORONCOLOR);
    SetStretchBltMode(edges.dc, COLORONCOLOR);
    for (scale = 0; scale < 3; scale++)
        for (m = 0; m < 4; m++)
            for (r = 0; r < 4 + (scale == 0); r++) {
                const int *sr = matrix_rects[r];
                int w = scale == 0 ? sr[2] : scale == 1 ? matrix_grow[0] : matrix_shrink[0];
                int h = scale == 0 ? sr[3] : scale == 1 ? matrix_grow[1] : matrix_shrink[1];
                int cw = scale == 1 ? 11 : scale == 0 ? 7 : 5, ch = scale == 1 ? 9 : scale == 0 ? 6 : 4;
                int ox = scale == 0 ? 0 : scale == 1 ? 36 : 81, x = ox + r * cw + 1, y = m * ch + 1;
                int dw = (m & 1) ? -w : w, dh = (m & 2) ? -h : h;
                HDC dc = r >= 1 && r <= 3 && (scale || m) ? edges.dc : cv.dc;
                if (dw < 0) x += w;
                if (dh < 0) y += h;
                rets[n++] = StretchDIBits(dc, x, y, dw, dh, sr[0], sr[1], sr[2], sr[3], g_bits, (BITMAPINFO *)&g_info,
                                          DIB_RGB_COLORS, SRCCOPY);
            }
    /* negative source extents: the same rectangles taken from their far corner */
    for (r = 0; r < 4; r++) {
        const int *sr = matrix_rects[r];
        rets[n++] = StretchDIBits(edges.dc, 81 + r * 5, 18, 4, 3, sr[0] + sr[2], sr[1] + sr[3], -sr[2],
                                  -sr[3], g_bits, (BITMAPINFO *)&g_info, DIB_RGB_COLORS, SRCCOPY);
    }
    for (b = 0; b < 5; b++)
        for (r = 0; r < 3; r++) {
            const int *sr = matrix_rects[r];
            const unsigned char *bits = g_bits;
            int first = matrix_bands[b][0];
            if (!rle) bits += first * g_stride;
            rets[n++] = SetDIBitsToDevice(cv.dc, 1 + (b * 3 + r) * 7 - (b * 3 + r >= 14 ? 98 : 0),
                                          37 + (b * 3 + r >= 14 ? 10 : 0), (DWORD)sr[2], (DWORD)sr[3], sr[0], sr[1],
                                          (UINT)first, (UINT)matrix_bands[b][1], bits, (BITMAPINFO *)&g_info,
                                          DIB_RGB_COLORS);
        }
    snprintf(name, sizeof name, "dib.matrix.%s%s.%d", f->name, topdown ? "td" : "", bpp);
    dump_with_answers(&cv, name, rets, n);
    snprintf(name, sizeof name, "dib.edges.%s%s.%d", f->name, topdown ? "td" : "", bpp);
    cv_dump(&edges, name);
    cv_close(&edges);
    cv_close(&cv);
}

/* Colour tables of palette indices: a 4-bit, an 8-bit and an RLE8 image whose table
 * indexes the DC's logical palette, the default one and a palette selected, some
 * indices past the palette's end. */
static void probe_palcolors(int bpp)
{
    static const int fmts[3] = {1, 2, 8};
    typedef struct { WORD ver, n; PALETTEENTRY e[12]; } LOGPAL12;
    LOGPAL12 lp;
    HPALETTE pal, old;
    char name[64];
    Canvas cv;
    int with, i, k, n, rets[12];
    lp.ver = 0x300;
    lp.n = 12;
    for (i = 0; i < 12; i++) {
        lp.e[i].peRed = (BYTE)img_colors[(i * 7 + 3) & 15];
        lp.e[i].peGreen = (BYTE)(img_colors[(i * 7 + 3) & 15] >> 8);
        lp.e[i].peBlue = (BYTE)(img_colors[(i * 7 + 3) & 15] >> 16);
        lp.e[i].peFlags = 0;
    }
    for (with = 0; with < 2; with++) {
        if (!cv_open(&cv, 72, 22, bpp)) return;
        cv_grid(&cv);
        pal = CreatePalette((LOGPALETTE *)&lp);
        old = with ? SelectPalette(cv.dc, pal, FALSE) : NULL;
        if (with) RealizePalette(cv.dc);
        n = 0;
        for (k = 0; k < 3; k++) {
            WORD *idx = (WORD *)g_info.extra;
            make_dib(&formats[fmts[k]], 0);
            /* indices 0..15 of the image become 0..11, then four past a 12-entry palette */
            for (i = 0; i < 16; i++) idx[i] = (WORD)(i < 12 ? (i * 5) % 12 : 12 + i * 3);
            rets[n++] = StretchDIBits(cv.dc, 1 + k * 24, 1, IW, IH, 0, 0, IW, IH, g_bits, (BITMAPINFO *)&g_info,
                                      DIB_PAL_COLORS, SRCCOPY);
            rets[n++] = StretchDIBits(cv.dc, 13 + k * 24, 1 + IH, -IW, -IH, 0, 0, IW, IH, g_bits,
                                      (BITMAPINFO *)&g_info, DIB_PAL_COLORS, SRCCOPY);
            rets[n++] = SetDIBitsToDevice(cv.dc, 1 + k * 24, 12, IW, IH, 0, 0, 0, IH, g_bits, (BITMAPINFO *)&g_info,
                                          DIB_PAL_COLORS);
        }
        snprintf(name, sizeof name, "dib.palcolors.%s.%d", with ? "pal" : "default", bpp);
        dump_with_answers(&cv, name, rets, n);
        if (with) SelectPalette(cv.dc, old, FALSE);
        cv_close(&cv);
        DeleteObject(pal);
    }
}

/* GetDIBits of bands of a DIB section's scan lines, in both row orders, into 32, 24 and
 * 16 bits and, of the 8-bit canvas, 8 bits: the answer, the size it gives the header and
 * the bytes (dib.getbits.*). */
static COLORREF getbits_colour(int x, int y) { return img_colors[img_index(x, y) & 7]; }

static void probe_getbits(int bpp)
{
    static const int bands[3][2] = {{0, 5}, {1, 3}, {3, 9}};
    static const int out_bpps[4] = {32, 24, 16, 8};
    Canvas cv;
    int o, b, t, i;
    if (!cv_open(&cv, 5, 5, bpp)) return;
    cv_paint(&cv, getbits_colour);
    SelectObject(cv.dc, cv.oldbmp);
    for (o = 0; o < 4; o++) {
        if (out_bpps[o] == 8 && bpp != 8) continue;
        for (t = 0; t < 2; t++)
            for (b = 0; b < 3; b++) {
                BMI256 bi;
                unsigned char out[5 * 4 * 9 + 8];
                int n;
                p_memset(&bi, 0, sizeof bi);
                p_memset(out, 0xA5, sizeof out);
                bi.h.biSize = sizeof(BITMAPINFOHEADER);
                bi.h.biWidth = 5;
                bi.h.biHeight = t ? -5 : 5;
                bi.h.biPlanes = 1;
                bi.h.biBitCount = (WORD)out_bpps[o];
                n = GetDIBits(cv.dc, cv.bmp, (UINT)bands[b][0], (UINT)bands[b][1], out, (BITMAPINFO *)&bi, DIB_RGB_COLORS);
                printf("KV dib.getbits.%d.%d.%s.%d ret=%d hdr=%ld,%ld bits=", bpp, out_bpps[o], t ? "td" : "bu", b, n,
                       (long)bi.h.biWidth, (long)bi.h.biHeight);
                for (i = 0; i < n * (((5 * out_bpps[o] + 31) / 32) * 4) && i < (int)sizeof out; i++) printf("%02x", out[i]);
                printf("\n");
            }
    }
    SelectObject(cv.dc, cv.bmp);
    cv_close(&cv);
}

/* SetDIBits of bands of scan lines in both row orders onto a 32-bit DIB section
 * (dib.setbits.*). */
static void probe_setbits(void)
{
    static const int bands[4][2] = {{0, 5}, {1, 3}, {0, 2}, {2, 3}};
    int t, b, x, y;
    char name[64];
    for (t = 0; t < 2; t++)
        for (b = 0; b < 4; b++) {
            Canvas cv;
            BMI256 bi;
            unsigned char bits[4 * 4 * 5];
            int n;
            if (!cv_open(&cv, 4, 5, 32)) return;
            cv_fill(&cv, P_RGB(0xFF, 0xFF, 0xFF));
            SelectObject(cv.dc, cv.oldbmp);
            p_memset(&bi, 0, sizeof bi);
            bi.h.biSize = sizeof(BITMAPINFOHEADER);
            bi.h.biWidth = 4;
            bi.h.biHeight = t ? -5 : 5;
            bi.h.biPlanes = 1;
            bi.h.biBitCount = 32;
            for (y = 0; y < 5; y++)
                for (x = 0; x < 4; x++) {
                    COLORREF c = img_colors[(x + y * 4) & 15];
                    unsigned char *p = bits + (y * 4 + x) * 4;
                    p[0] = GetBValue(c); p[1] = GetGValue(c); p[2] = GetRValue(c); p[3] = 0;
                }
            n = SetDIBits(cv.dc, cv.bmp, (UINT)bands[b][0], (UINT)bands[b][1], bits, (BITMAPINFO *)&bi, DIB_RGB_COLORS);
            SelectObject(cv.dc, cv.bmp);
            sprintf(name, "dib.setbits.%s.%d", t ? "td" : "bu", b);
            printf("KV %s.ret %d\n", name, n);
            cv_dump(&cv, name);
            cv_close(&cv);
        }
}

int main(void)
{
    static const int bpps[2] = {32, 8};
    int f, t, b;
    printf("PROBES dib 1\n");
    make_palette();
    for (b = 0; b < 2; b++) {
        for (f = 0; f < NELEM(formats); f++)
            for (t = 0; t < 2; t++) {
                if (t && (formats[f].compression == BI_RLE4 || formats[f].compression == BI_RLE8)) continue;
                probe_source(&formats[f], t, bpps[b]);
            }
        probe_damaged(bpps[b]);
        probe_rle_rules(bpps[b]);
        probe_clipped(bpps[b]);
        for (f = 0; f < NELEM(formats); f++)
            for (t = 0; t < 2; t++) {
                if (t && (formats[f].compression == BI_RLE4 || formats[f].compression == BI_RLE8)) continue;
                probe_matrix(&formats[f], t, bpps[b]);
            }
        probe_palcolors(bpps[b]);
        probe_getbits(bpps[b]);
    }
    probe_set_answers();
    probe_setbits();
    printf("END\n");
    return 0;
}
