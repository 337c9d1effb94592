/*
 * probes_rop3.c - ternary raster operations that mix a brush's pattern with the source and
 * the destination: BitBlt and StretchBlt with MERGECOPY, PATPAINT, PATCOPY, PATINVERT and
 * other codes, PatBlt with the codes that need no source, at 32 and 8 bits, with solid,
 * hatched and pattern brushes whose pattern is aligned to the brush origin on the device,
 * blocks at uneven positions, a moved viewport origin and a clip rectangle
 * (rop3.blt.<brush>.<bpp>.<set of codes>, rop3.pat.<brush>.<bpp>, rop3.monosource.*), and
 * single blits of a pattern whose every pixel differs, with the blit, its source, the brush
 * origin and the DC's viewport and window origins moved one at a time (rop3.align.<bpp>.<n>).
 */
#include "probe_support.h"

/* Codes that use the pattern and the source, in two sets: the reference aligns the pattern
 * of the first set to the brush origin, that of the second (MERGECOPY, PATPAINT, ...) to
 * neither the brush origin nor the blit, so the second set's scenes with a patterned brush
 * are left out of the comparison. */
static const DWORD src_rops[2][8] = {
    {0xB8074A, 0xE20746, 0x1E01B9, 0xAC0744, 0x8E0000, 0x470000, 0x690000, 0x740000},
    {MERGECOPY, PATPAINT, 0x960169, 0x6A01E9, 0x3C0000, 0x270000, 0xCA0749, 0xD40000},
};
static const DWORD pat_rops[] = {
    PATCOPY, PATINVERT, 0x0F0001, 0xA000C9, 0x500325, 0xAF0229, 0x0A0329, 0xF50000,
};

static const COLORREF bg_colors[4] = {
    P_RGB(0xFF, 0xFF, 0xFF), P_RGB(0x99, 0x33, 0x00), P_RGB(0x00, 0x66, 0xCC), P_RGB(0xCC, 0xCC, 0x33),
};
static const COLORREF src_colors[4] = {
    P_RGB(0x00, 0x00, 0x00), P_RGB(0xFF, 0x00, 0x00), P_RGB(0x33, 0xCC, 0x66), P_RGB(0xFF, 0xFF, 0xFF),
};

static COLORREF background_colour(int x, int y) { return bg_colors[((x / 3) + (y / 5)) & 3]; }
static COLORREF source_colour(int x, int y) { return src_colors[((x / 2) + (y / 3) + (x == y)) & 3]; }
static void cv_background(Canvas *cv) { cv_paint(cv, background_colour); }
static void cv_source(Canvas *cv) { cv_paint(cv, source_colour); }

static HBITMAP g_mono_pat, g_colour_pat;
static Canvas g_colour_pat_cv;

static void make_patterns(void)
{
    static const WORD rows[8] = {0x81, 0x42, 0x3C, 0x18, 0xF0, 0x0F, 0x99, 0x00};
    int x, y;
    g_mono_pat = CreateBitmap(8, 8, 1, 1, rows);
    if (!cv_open(&g_colour_pat_cv, 8, 8, 32)) return;
    for (y = 0; y < 8; y++)
        for (x = 0; x < 8; x++)
            cv_put(&g_colour_pat_cv, x, y,
                   cv_pix(&g_colour_pat_cv, (x + 2 * y) % 3 == 0 ? P_RGB(0x66, 0x00, 0x99)
                                            : (x ^ y) & 1  ? P_RGB(0xFF, 0xCC, 0x00)
                                                           : P_RGB(0x00, 0x99, 0x99)));
    P_FLUSH();
    /* the bitmap is copied into the brush; leave the canvas selected as it is */
    g_colour_pat = g_colour_pat_cv.bmp;
}

static HBRUSH make_brush(int kind)
{
    switch (kind) {
    case 0: return CreateSolidBrush(P_RGB(0x33, 0x99, 0xFF));
    case 1: return CreateHatchBrush(HS_DIAGCROSS, P_RGB(0xCC, 0x00, 0x66));
    case 2: return CreateHatchBrush(HS_HORIZONTAL, P_RGB(0x00, 0x66, 0x00));
    case 3: return CreatePatternBrush(g_mono_pat);
    default: return CreatePatternBrush(g_colour_pat);
    }
}

static const char *const brush_names[5] = {"solid", "diagcross", "horizontal", "monopat", "colourpat"};

static void probe_brush(int kind, int bpp)
{
    char name[64];
    Canvas cv, src;
    HBRUSH br;
    HGDIOBJ old;
    int i, set;
    POINT prev;
    if (!cv_open(&cv, 72, 40, bpp)) return;
    if (!cv_open(&src, 40, 20, bpp)) return;
    cv_source(&src);
    SetTextColor(cv.dc, P_RGB(0x99, 0x00, 0x66));
    SetBkColor(cv.dc, P_RGB(0xFF, 0xFF, 0x99));
    br = make_brush(kind);
    old = SelectObject(cv.dc, br);

    /* BitBlt with each set of source codes: blocks of 9 x 9 at uneven positions, the
     * brush origin moved, a stretched and a mirrored source, a clip rectangle */
    for (set = 0; set < 2; set++) {
        const DWORD *rops = src_rops[set];
        cv_background(&cv);
        for (i = 0; i < 8; i++)
            BitBlt(cv.dc, 1 + (i % 4) * 18 + (i & 1), 1 + (i / 4) * 11 + (i & 2), 9 + (i & 3), 9, src.dc,
                   (i * 3) % 13, i % 7, rops[i]);
        SetBrushOrgEx(cv.dc, 3, 5, &prev);
        BitBlt(cv.dc, 1, 24, 15, 15, src.dc, 2, 1, rops[0]);
        BitBlt(cv.dc, 17, 24, 15, 15, src.dc, 2, 1, rops[1]);
        SetBrushOrgEx(cv.dc, 0, 0, NULL);
        SetStretchBltMode(cv.dc, COLORONCOLOR);
        StretchBlt(cv.dc, 33, 24, 19, 15, src.dc, 0, 0, 9, 7, rops[2]);
        StretchBlt(cv.dc, 70, 24, -17, 15, src.dc, 0, 0, 9, 7, rops[3]);
        IntersectClipRect(cv.dc, 55, 27, 70, 36);
        BitBlt(cv.dc, 52, 24, 20, 16, src.dc, 0, 0, rops[4]);
        SelectClipRgn(cv.dc, NULL);
        snprintf(name, sizeof name, "rop3.blt.%s.%d.set%d", brush_names[kind], bpp, set + 1);
        cv_dump(&cv, name);
    }

    /* PatBlt with every code without a source, a moved viewport, a clip */
    cv_background(&cv);
    for (i = 0; i < NELEM(pat_rops); i++)
        PatBlt(cv.dc, 1 + (i % 4) * 17, 1 + (i / 4) * 12 + (i & 1), 15 + (i & 1), 11, pat_rops[i]);
    SetViewportOrgEx(cv.dc, 5, 3, NULL);
    PatBlt(cv.dc, 0, 23, 20, 13, PATCOPY);
    SetViewportOrgEx(cv.dc, 0, 0, NULL);
    SetBrushOrgEx(cv.dc, 6, 1, NULL);
    PatBlt(cv.dc, 27, 26, 13, 13, PATINVERT);
    SetBrushOrgEx(cv.dc, 0, 0, NULL);
    IntersectClipRect(cv.dc, 45, 27, 66, 36);
    PatBlt(cv.dc, 41, 25, 30, 14, PATCOPY);
    SelectClipRgn(cv.dc, NULL);
    snprintf(name, sizeof name, "rop3.pat.%s.%d", brush_names[kind], bpp);
    cv_dump(&cv, name);

    /* a hatched brush in the transparent background mode paints only its lines */
    if (kind == 1 || kind == 2) {
        cv_background(&cv);
        SetBkMode(cv.dc, TRANSPARENT);
        /* selected again: the reference keeps the brush as realised in the former mode */
        SelectObject(cv.dc, GetStockObject(WHITE_BRUSH));
        SelectObject(cv.dc, br);
        for (i = 0; i < NELEM(pat_rops); i++)
            PatBlt(cv.dc, 1 + (i % 4) * 17, 1 + (i / 4) * 12 + (i & 1), 15 + (i & 1), 11, pat_rops[i]);
        SetBrushOrgEx(cv.dc, 6, 1, NULL);
        PatBlt(cv.dc, 27, 26, 13, 13, PATINVERT);
        SetBrushOrgEx(cv.dc, 0, 0, NULL);
        SetBkMode(cv.dc, OPAQUE);
        snprintf(name, sizeof name, "rop3.pat.%s.%d.transparent", brush_names[kind], bpp);
        cv_dump(&cv, name);
    }

    SelectObject(cv.dc, old);
    DeleteObject(br);
    cv_close(&src);
    cv_close(&cv);
}

/* A monochrome source with pattern codes onto colour: its bits take the text and
 * background colours first. */
static void probe_mono_source(int bpp)
{
    static const WORD rows[16] = {0xF0F0, 0x0F0F, 0xFF00, 0x00FF, 0xAAAA, 0x5555, 0xCCCC, 0x3333,
                                  0xF00F, 0x0FF0, 0x8001, 0x7FFE, 0xFFFF, 0x0000, 0x1248, 0x8421};
    char name[64];
    Canvas cv;
    HDC mdc = CreateCompatibleDC(NULL);
    HBITMAP mono = CreateBitmap(16, 16, 1, 1, rows);
    HGDIOBJ oldm = SelectObject(mdc, mono);
    HBRUSH br = CreateHatchBrush(HS_CROSS, P_RGB(0x00, 0x33, 0x99));
    HGDIOBJ old;
    int i, set;
    if (!cv_open(&cv, 72, 20, bpp)) return;
    old = SelectObject(cv.dc, br);
    SetTextColor(cv.dc, P_RGB(0xCC, 0x00, 0x00));
    SetBkColor(cv.dc, P_RGB(0xFF, 0xFF, 0x99));
    for (set = 0; set < 2; set++) {
        cv_background(&cv);
        for (i = 0; i < 4; i++) BitBlt(cv.dc, 1 + i * 18, 2, 16, 16, mdc, i, 0, src_rops[set][i * 2]);
        snprintf(name, sizeof name, "rop3.monosource.%d.set%d", bpp, set + 1);
        cv_dump(&cv, name);
    }
    SelectObject(cv.dc, old);
    DeleteObject(br);
    cv_close(&cv);
    SelectObject(mdc, oldm);
    DeleteObject(mono);
    DeleteDC(mdc);
}

/* One blit a canvas: the code, where it lands, from where in the source, the brush origin
 * and the viewport and window origins. */
typedef struct { DWORD rop; int x, y, w, h, sx, sy, bx, by, vx, vy, wx, wy; } AlignCase;

static const AlignCase align_cases[] = {
    {0xB80000, 0, 0, 8, 8, 0, 0, 0, 0, 0, 0, 0, 0},
    {0xB80000, 1, 0, 8, 8, 0, 0, 0, 0, 0, 0, 0, 0},
    {0xB80000, 3, 2, 9, 7, 0, 0, 0, 0, 0, 0, 0, 0},
    {0xB80000, 5, 3, 8, 8, 3, 0, 0, 0, 0, 0, 0, 0},
    {0xB80000, 2, 1, 8, 8, 0, 5, 0, 0, 0, 0, 0, 0},
    {0xE20000, 4, 2, 10, 8, 1, 2, 3, 0, 0, 0, 0, 0},
    {0xE20000, 4, 2, 10, 8, 1, 2, 0, 5, 0, 0, 0, 0},
    {0xE20000, 4, 2, 10, 8, 2, 1, 9, 13, 0, 0, 0, 0},
    {0x8E0000, 1, 1, 9, 9, 3, 3, 0, 0, 3, 2, 0, 0},
    {0x8E0000, 1, 1, 9, 9, 3, 3, 2, 1, 5, 1, 0, 0},
    {0x1E0000, 6, 2, 8, 8, 0, 1, 0, 0, 0, 0, 3, -1},
    {0x1E0000, 6, 2, 8, 8, 0, 1, 1, 3, 2, 1, -3, 2},
};

static COLORREF align_source_colour(int x, int y) { return (x / 2 + y / 3) & 1 ? P_RGB(0xFF, 0xFF, 0xFF) : 0; }

static void probe_alignment(int bpp)
{
    char name[64];
    Canvas pat, cv, src;
    HBRUSH br;
    int x, y, i;
    if (!cv_open(&pat, 8, 8, 32)) return;
    /* every pixel of the pattern a colour of its own from the 8-bit table, (0, 0) black */
    for (y = 0; y < 8; y++)
        for (x = 0; x < 8; x++) {
            RGBQUAD q = g_pal[x + y ? 3 * (x + 8 * y) : 255];
            cv_put(&pat, x, y, cv_pix(&pat, P_RGB(q.rgbRed, q.rgbGreen, q.rgbBlue)));
        }
    P_FLUSH();
    br = CreatePatternBrush(pat.bmp);
    if (!cv_open(&src, 24, 16, bpp)) return;
    cv_paint(&src, align_source_colour);
    for (i = 0; i < NELEM(align_cases); i++) {
        const AlignCase *c = &align_cases[i];
        if (!cv_open(&cv, 16, 12, bpp)) return;
        cv_fill(&cv, P_RGB(0x99, 0x99, 0x99));
        SelectObject(cv.dc, br);
        SetBrushOrgEx(cv.dc, c->bx, c->by, NULL);
        SetViewportOrgEx(cv.dc, c->vx, c->vy, NULL);
        SetWindowOrgEx(cv.dc, c->wx, c->wy, NULL);
        BitBlt(cv.dc, c->x, c->y, c->w, c->h, src.dc, c->sx, c->sy, c->rop);
        snprintf(name, sizeof name, "rop3.align.%d.%d", bpp, i);
        cv_dump(&cv, name);
        cv_close(&cv);
    }
    cv_close(&src);
    DeleteObject(br);
    cv_close(&pat);
}

int main(void)
{
    static const int bpps[2] = {32, 8};
    int b, k;
    printf("PROBES rop3 1\n");
    make_palette();
    make_patterns();
    for (b = 0; b < 2; b++) {
        for (k = 0; k < 5; k++) probe_brush(k, bpps[b]);
        probe_mono_source(bpps[b]);
        probe_alignment(bpps[b]);
    }
    DeleteObject(g_mono_pat);
    cv_close(&g_colour_pat_cv);
    printf("END\n");
    return 0;
}
