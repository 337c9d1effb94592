/*
 * probes_dib8.c - palette images drawn the way a 256-colour display draws them: 4-bit DIBs
 * (bottom-up and top-down) and RLE8 and RLE4 DIBs moved by StretchDIBits and
 * SetDIBitsToDevice onto 8-bit DIB sections with a colour table, and onto 32-bit ones.
 * The images' colours are partly in the canvas's table and partly between its entries,
 * so that each pixel shows both where it comes from and which entry it maps to. Every
 * scene is one canvas of 64 x 32 holding the same set of calls: the whole image at 1:1,
 * mirrored each way, grown and shrunk by whole and by uneven factors, sub-rectangles from
 * odd columns, negative source extents, a clip at the canvas's edge and two
 * SetDIBitsToDevice calls; the answers of the calls follow each scene. Each image is drawn
 * with colour tables of RGB values and of palette indices (a palette selected into the
 * canvas's DC), in COLORONCOLOR and in BLACKONWHITE, onto a canvas whose table is the
 * kit's colour cube and onto one whose table is the same in reverse order. The run-length
 * images have encoded and absolute runs of odd and even lengths, deltas that skip pixels
 * and rows, ends of line before the row's end, two ends of line in a row, a run that
 * reaches past the right edge and an end of bitmap before the top row.
 */
#include "probe_support.h"

#define IW 13
#define IH 7
#define CW 64
#define CH 32

/* The images' 16 colours: the 16 of a VGA display, eight of them between the entries of
 * the kit's colour cube. */
static const COLORREF img_colors[16] = {
    P_RGB(0x00, 0x00, 0x00), P_RGB(0x80, 0x00, 0x00), P_RGB(0x00, 0x80, 0x00), P_RGB(0x80, 0x80, 0x00),
    P_RGB(0x00, 0x00, 0x80), P_RGB(0x80, 0x00, 0x80), P_RGB(0x00, 0x80, 0x80), P_RGB(0xC0, 0xC0, 0xC0),
    P_RGB(0x80, 0x80, 0x80), P_RGB(0xFF, 0x00, 0x00), P_RGB(0x00, 0xFF, 0x00), P_RGB(0xFF, 0xFF, 0x00),
    P_RGB(0x00, 0x00, 0xFF), P_RGB(0xFF, 0x00, 0xFF), P_RGB(0x00, 0xFF, 0xFF), P_RGB(0xFF, 0xFF, 0xFF),
};

/* The palette selected for tables of palette indices: index i of an image becomes entry
 * (i * 7 + 2) % 16, whose colour is a blend that lies off the cube for most entries. */
static const COLORREF pal_colors[16] = {
    P_RGB(0x10, 0x20, 0x30), P_RGB(0xF0, 0xE0, 0xD0), P_RGB(0x99, 0x33, 0x00), P_RGB(0x40, 0xA0, 0x60),
    P_RGB(0x33, 0x66, 0x99), P_RGB(0xE0, 0x20, 0x90), P_RGB(0x7F, 0x7F, 0x7F), P_RGB(0x81, 0x81, 0x81),
    P_RGB(0xCC, 0xFF, 0x99), P_RGB(0x20, 0x20, 0xE8), P_RGB(0xB0, 0x58, 0x18), P_RGB(0x00, 0x00, 0x00),
    P_RGB(0xFF, 0xFF, 0xFF), P_RGB(0x4C, 0x4C, 0x4C), P_RGB(0x19, 0xE6, 0x19), P_RGB(0xA5, 0x5A, 0xC3),
};

/* The colour index of image pixel (x, y), y from the top: no symmetry, so a flip shows. */
static int img_index(int x, int y)
{
    if (x == 0 && y == 0) return 9;
    if (x == IW - 1 && y == IH - 1) return 12;
    return (x * 3 + y * 5 + (x > 2 * y ? 6 : 0)) & 15;
}

static DibInfo g_info;
static unsigned char g_bits[4096];

/* The run-length images, 13 x 7, one operation (or one row of it) a line; rows are stored
 * from the bottom. */

/* Encoded and absolute runs of odd and even lengths, a delta within a row, a delta over a
 * row, a row ended early, a run past the right edge. */
static const unsigned char rle8_a[] = {
    3, 1, 0, 3, 2, 3, 4, 0, 0, 4, 5, 6, 7, 8, 3, 9, 0, 0,       /* row 0: 3, absolute 3 and 4, 3 */
    0, 13, 9, 12, 15, 2, 5, 8, 11, 14, 1, 4, 7, 0, 3, 0, 0, 0,  /* row 1: absolute 13 */
    1, 10, 0, 2, 5, 0, 2, 11, 0, 0,                             /* row 2: 1, 5 right, 2, end of line */
    6, 3, 0, 2, 2, 2, 3, 13, 0, 0,                              /* row 3: 6, 2 right and 2 up, 3 */
    20, 14, 0, 0,                                               /* row 6: 20, past the right edge */
    0, 1,
};

/* A delta from a row's start, an absolute run of 5 to a run that ends the row, a delta up
 * from a row's start, an end of bitmap after an absolute run of 6. */
static const unsigned char rle8_b[] = {
    0, 2, 3, 0, 0, 5, 15, 1, 8, 7, 3, 0, 5, 5, 0, 0,  /* row 0: 3 right, absolute 5, 5 */
    0, 2, 0, 1, 4, 2, 9, 6, 0, 0,                     /* row 1: 1 up, then in row 2: 4, 9 */
    0, 6, 4, 12, 1, 0, 11, 13,                        /* row 3: absolute 6 */
    0, 1,
};

/* Runs of two alternating colours of odd and even lengths, odd absolute runs, deltas that
 * land on odd columns, a run past the right edge. */
static const unsigned char rle4_a[] = {
    5, 0x12, 0, 3, 0x34, 0x50, 5, 0x9A, 0, 0,                  /* row 0: 5, absolute 3, 5 */
    0, 13, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xD0, 0, 0, 0,  /* row 1: absolute 13 */
    1, 0xEF, 0, 2, 4, 0, 3, 0xC4, 0, 0,                        /* row 2: 1, 4 right, 3, end of line */
    0, 5, 0xF1, 0x2E, 0x30, 0, 0, 2, 1, 2, 4, 0x7B, 0, 0,      /* row 3: absolute 5, 1 right and 2 up, 4 */
    17, 0x6D,                                                  /* row 6: 17, past the right edge */
    0, 1,
};

/* A delta from a row's start to an odd column, an even absolute run, an absolute run of 7
 * to the row's end, a row left empty by an end of line at its start. */
static const unsigned char rle4_b[] = {
    0, 2, 1, 0, 0, 4, 0x8F, 0x70, 1, 0x30, 0, 7, 0x12, 0x34, 0x56, 0x70, 0, 0, /* row 0 */
    13, 0x5A, 0, 0,                                                            /* row 1: 13 */
    12, 0xB2, 0, 0,                                                            /* row 2: 12 */
    0, 0,                                                                      /* row 3: empty */
    0, 2, 6, 1, 6, 0x1E,                                                       /* row 4: 6 right and 1 up, 6 */
    0, 1,
};

/* Runs and absolute runs that start at odd columns, of odd and even lengths, each followed
 * by a delta so that the pixel after it shows. */
static const unsigned char rle4_c[] = {
    0, 2, 1, 0, 2, 0x9C, 0, 2, 2, 0, 0, 4, 0xAB, 0xDE, 0, 2, 2, 0, 1, 0x5F, 0, 0, /* row 0: from 1, 5, 11 */
    0, 2, 3, 0, 0, 3, 0xE1, 0x40, 0, 2, 1, 0, 3, 0x3D, 0, 0,                     /* row 1: from 3, 7 */
    2, 0xA9, 0, 2, 1, 0, 1, 0xE7, 0, 2, 2, 0, 0, 5, 0x2B, 0x5D, 0x60, 0, 0, 0,   /* row 2: from 0, 3, 6 */
    0, 2, 1, 0, 0, 6, 0x9A, 0xBC, 0xDE, 0, 0, 2, 2, 0, 0, 3, 0x3F, 0x20,         /* row 3: from 1, 9 */
    0, 1,
};

/* The images, by kind. */
enum { K4, K4TD, KRLE8, KRLE8B, KRLE4, KRLE4B, KRLE4C, KINDS };
static const char *const kind_names[KINDS] = {"4", "4td", "rle8", "rle8b", "rle4", "rle4b", "rle4c"};

/* Fills g_info and g_bits with an image; `pal` gives it a table of palette indices. */
static void make_dib(int kind, int pal)
{
    int x, y, i, size;
    int bpp = kind == KRLE8 || kind == KRLE8B ? 8 : 4;
    int stride = ((IW * bpp + 31) / 32) * 4;
    p_memset(&g_info, 0, sizeof g_info);
    p_memset(g_bits, 0, sizeof g_bits);
    g_info.h.biSize = sizeof(BITMAPINFOHEADER);
    g_info.h.biWidth = IW;
    g_info.h.biHeight = kind == K4TD ? -IH : IH;
    g_info.h.biPlanes = 1;
    g_info.h.biBitCount = (WORD)bpp;
    g_info.h.biCompression = kind == KRLE8 || kind == KRLE8B ? BI_RLE8 : kind >= KRLE4 ? BI_RLE4 : BI_RGB;
    g_info.h.biClrUsed = 16;
    if (pal) {
        WORD *idx = (WORD *)g_info.extra;
        for (i = 0; i < 16; i++) idx[i] = (WORD)((i * 7 + 2) % 16);
    } else {
        RGBQUAD *q = (RGBQUAD *)g_info.extra;
        for (i = 0; i < 16; i++) set_quad(&q[i], GetRValue(img_colors[i]), GetGValue(img_colors[i]), GetBValue(img_colors[i]));
    }
    switch (kind) {
    case KRLE8: size = (int)sizeof rle8_a; p_memcpy(g_bits, rle8_a, sizeof rle8_a); break;
    case KRLE8B: size = (int)sizeof rle8_b; p_memcpy(g_bits, rle8_b, sizeof rle8_b); break;
    case KRLE4: size = (int)sizeof rle4_a; p_memcpy(g_bits, rle4_a, sizeof rle4_a); break;
    case KRLE4B: size = (int)sizeof rle4_b; p_memcpy(g_bits, rle4_b, sizeof rle4_b); break;
    case KRLE4C: size = (int)sizeof rle4_c; p_memcpy(g_bits, rle4_c, sizeof rle4_c); break;
    default:
        for (y = 0; y < IH; y++) {
            unsigned char *row = g_bits + (kind == K4TD ? y : IH - 1 - y) * stride;
            for (x = 0; x < IW; x++) {
                int k = img_index(x, y);
                row[x >> 1] |= (unsigned char)((x & 1) ? k : k << 4);
            }
        }
        size = stride * IH;
    }
    g_info.h.biSizeImage = (DWORD)size;
}

/* StretchDIBits calls: destination x, y, w, h, source x, y, w, h (y from the bottom). */
typedef struct { int x, y, w, h, sx, sy, sw, sh; } StretchCase;

static const StretchCase stretch_cases[] = {
    {1, 1, IW, IH, 0, 0, IW, IH},          /* the whole image */
    {28, 1, -IW, IH, 0, 0, IW, IH},        /* mirrored left to right */
    {29, 1 + IH, IW, -IH, 0, 0, IW, IH},   /* mirrored upside down */
    {56, 1 + IH, -IW, -IH, 0, 0, IW, IH},  /* mirrored both ways */
    {1, 10, 26, 14, 0, 0, IW, IH},         /* twice the size */
    {28, 10, 19, 10, 0, 0, IW, IH},        /* grown by uneven factors */
    {49, 10, 5, 3, 0, 0, IW, IH},          /* shrunk */
    {49, 15, 9, 4, 1, 1, 11, 6},           /* a sub-rectangle shrunk unevenly */
    {1, 25, 6, 5, 3, 1, 6, 5},             /* a sub-rectangle from an odd column */
    {9, 25, 12, 6, 5, 2, 5, 3},            /* a sub-rectangle grown */
    {22, 25, 13, 7, IW, IH, -IW, -IH},     /* negative source extents */
    {48, 25, -12, 6, 2, 2, 8, 4},          /* a sub-rectangle grown and mirrored */
    {58, 1, IW, IH, 0, 0, IW, IH},         /* clipped at the right edge */
};

/* SetDIBitsToDevice calls: destination x, y, w, h, source x, y. */
static const int set_cases[2][6] = {{49, 19, IW, 5, 0, 1}, {57, 26, 6, 5, 3, 1}};

/* The canvas's background: two entries of its table in 2 x 2 cells. */
static void fill_grid(Canvas *cv, int reversed)
{
    int x, y;
    COLORREF a = P_RGB(0x66, 0x66, 0x66), b = P_RGB(0xCC, 0xCC, 0xCC);
    P_FLUSH();
    for (y = 0; y < cv->h; y++)
        for (x = 0; x < cv->w; x++) {
            COLORREF c = (((x >> 1) + (y >> 1)) & 1) ? a : b;
            DWORD v = cv_pix(cv, c);
            cv_put(cv, x, y, cv->bpp == 8 && reversed ? 255 - v : v);
        }
}

static void probe_scene(int kind, int pal, int mode, int bpp, int reversed)
{
    static RGBQUAD rev[256];
    char name[80];
    Canvas cv;
    HPALETTE hpal = NULL, oldpal = NULL;
    int i, rets[16], n = 0;
    for (i = 0; i < 256; i++) rev[i] = g_pal[255 - i];
    if (bpp == 8 ? !cv_open_ct(&cv, CW, CH, 8, 0, reversed ? rev : g_pal, 256) : !cv_open(&cv, CW, CH, 32)) return;
    fill_grid(&cv, reversed);
    if (pal) {
        struct { WORD ver, n; PALETTEENTRY e[16]; } lp;
        lp.ver = 0x300;
        lp.n = 16;
        for (i = 0; i < 16; i++) {
            lp.e[i].peRed = GetRValue(pal_colors[i]);
            lp.e[i].peGreen = GetGValue(pal_colors[i]);
            lp.e[i].peBlue = GetBValue(pal_colors[i]);
            lp.e[i].peFlags = 0;
        }
        hpal = CreatePalette((LOGPALETTE *)&lp);
        oldpal = SelectPalette(cv.dc, hpal, FALSE);
        RealizePalette(cv.dc);
    }
    make_dib(kind, pal);
    SetStretchBltMode(cv.dc, mode);
    for (i = 0; i < NELEM(stretch_cases); i++) {
        const StretchCase *c = &stretch_cases[i];
        rets[n++] = StretchDIBits(cv.dc, c->x, c->y, c->w, c->h, c->sx, c->sy, c->sw, c->sh, g_bits,
                                  (BITMAPINFO *)&g_info, pal ? DIB_PAL_COLORS : DIB_RGB_COLORS, SRCCOPY);
    }
    for (i = 0; i < 2; i++) {
        const int *c = set_cases[i];
        rets[n++] = SetDIBitsToDevice(cv.dc, c[0], c[1], (DWORD)c[2], (DWORD)c[3], c[4], c[5], 0, IH, g_bits,
                                      (BITMAPINFO *)&g_info, pal ? DIB_PAL_COLORS : DIB_RGB_COLORS);
    }
    snprintf(name, sizeof name, "dib8.%s.%s.%s.%d%s", kind_names[kind], pal ? "pal" : "rgb",
             mode == COLORONCOLOR ? "coc" : "bow", bpp, reversed ? "rev" : "");
    cv_dump(&cv, name);
    printf("KV %s.ret", name);
    for (i = 0; i < n; i++) printf(" %d", rets[i]);
    printf("\n");
    if (pal) {
        SelectPalette(cv.dc, oldpal, FALSE);
        DeleteObject(hpal);
    }
    cv_close(&cv);
}

int main(void)
{
    static const int modes[2] = {COLORONCOLOR, BLACKONWHITE};
    int kind, pal, m, target;
    printf("PROBES dib8 1\n");
    make_palette();
    for (kind = 0; kind < KINDS; kind++)
        for (pal = 0; pal < 2; pal++)
            for (m = 0; m < 2; m++)
                /* onto the cube, onto the reversed cube, onto 32 bits */
                for (target = 0; target < 3; target++)
                    probe_scene(kind, pal, modes[m], target == 2 ? 32 : 8, target == 1);
    printf("END\n");
    return 0;
}
