/*
 * probes_stretch.c - StretchBlt between DIB sections and monochrome bitmaps: shrinking and
 * growing by whole and uneven factors in the BLACKONWHITE, WHITEONBLACK, COLORONCOLOR
 * and HALFTONE modes, mirrored sideways, upside down and both, from colour, 8-bit and
 * monochrome sources onto 32-, 8- and 1-bit destinations (stretch.<mode>.<source>.<dest>), and
 * a source mirrored upside down (stretch.upsidedown.<source>.<dest>); "td" marks top-down
 * DIB sections. A table of shrinks by 3:2, 5:3, 7:2 and 2:1 across, down and both ways,
 * mirrored on either side, from every kind of source onto every kind of destination
 * (stretch.<mode>.ratio.<source>.<dest>), parts of it mirrored (stretch.<mode>.parts.*), and
 * HALFTONE from packed DIB bits.
 */
#include "probe_support.h"

#define SW 16
#define SH 12

static const COLORREF src_colors[6] = {
    P_RGB(0xFF, 0xFF, 0xFF), P_RGB(0x00, 0x00, 0x00), P_RGB(0xCC, 0x00, 0x00),
    P_RGB(0x00, 0x99, 0x33), P_RGB(0x33, 0x66, 0xFF), P_RGB(0xFF, 0xCC, 0x00),
};

/* The source picture: thin lines of black and of colour on white, a diagonal and a
 * corner mark, so that which pixels a shrink keeps shows. */
static int src_index(int x, int y)
{
    if (x == 0 && y == 0) return 2;
    if (x == SW - 1 && y == SH - 1) return 4;
    if (x == y) return 1;
    if (x % 5 == 2) return 1;
    if (y % 4 == 1) return 3 + (x & 1);
    if (x == SW - 3 - y) return 5;
    return 0;
}

/* StretchBlt calls onto the destination: x, y, w, h from the source's sx, sy, sw, sh. */
typedef struct { int x, y, w, h, sx, sy, sw, sh; } Case;

static const Case cases[] = {
    {1, 1, 8, 6, 0, 0, SW, SH},          /* one half */
    {10, 1, 5, 4, 0, 0, SW, SH},         /* uneven shrinks */
    {16, 1, 11, 9, 0, 0, SW, SH},
    {28, 1, 7, 3, 0, 0, SW, SH},
    {36, 1, 3, 7, 0, 0, SW, SH},
    {40, 1, 13, 11, 0, 0, SW, SH},
    {54, 1, 6, 5, 2, 1, 12, 10},         /* a part shrunk */
    {61, 6, -8, 6, 0, 0, SW, SH},        /* mirrored */
    {62, 7, 8, -6, 0, 0, SW, SH},
    {78, 12, -9, -5, 0, 0, SW, SH},
    {1, 13, 8, 6, SW, 0, -SW, SH},       /* a source mirrored sideways */
    {1, 20, 24, 18, 0, 0, SW, SH},       /* grown one and a half times */
    {26, 20, 32, 17, 0, 0, SW, SH},      /* twice as wide, a little taller */
    {59, 20, 20, 5, 3, 2, 5, 1},         /* one row grown */
    {59, 26, 19, 12, 4, 3, 7, 5},        /* a part grown by 19/7 and 12/5 */
    {-3, 39, 9, 4, 0, 0, SW, SH},        /* clipped at the left and bottom edges */
};

/* A source mirrored upside down, on a scene of its own: the reference takes the row past
 * the source's end from its last row. */
static const Case upside_down = {2, 2, 8, 6, 0, SH, SW, -SH};

/* Shrinks by 3:2, 5:3, 7:2 and 2:1 across, down and both ways, from sources at uneven
 * offsets, on a grid of 16 x 16 cells; negative extents mirror the destination, the
 * source or both. */
#define CELL(col, row) (1 + (col) * 16), (1 + (row) * 16)
static const Case ratio_cases[] = {
    {CELL(0, 0), 8, 10, 1, 2, 12, 10},   /* 3:2 */
    {CELL(1, 0), 10, 6, 2, 1, 10, 9},
    {CELL(2, 0), 8, 6, 3, 3, 12, 9},
    {CELL(3, 0), 9, 10, 0, 1, 15, 10},   /* 5:3 */
    {CELL(4, 0), 10, 6, 1, 0, 10, 10},
    {CELL(5, 0), 9, 6, 4, 2, 15, 10},
    {CELL(0, 1), 4, 12, 2, 0, 14, 12},   /* 7:2 */
    {CELL(1, 1), 12, 4, 5, 1, 12, 14},
    {CELL(2, 1), 4, 4, 1, 1, 14, 14},
    {CELL(3, 1), 8, 11, 3, 0, 16, 11},   /* 2:1 */
    {CELL(4, 1), 11, 7, 0, 2, 11, 14},
    {CELL(5, 1), 7, 5, 2, 3, 14, 10},
    {8, 38, -8, -6, 3, 3, 12, 9},       /* mirrored: the destination, */
    {CELL(1, 2), 9, 6, 19, 2, -15, 10},  /* the source across, */
    {CELL(2, 2), 4, 4, 1, 15, 14, -14},  /* the source down, */
    {55, 33, -7, 5, 16, 3, -14, 10},     /* both across, */
    {CELL(4, 2), 8, 6, 15, 12, -12, -9}, /* the source both ways, */
    {89, 38, -9, -6, 19, 12, -15, -10},  /* all four */
};

/* Parts of the ratio picture stretched and mirrored by uneven factors, one a cell of 24 x 20
 * (stretch.<mode>.parts.<source>.<dest>). */
static const Case part_cases[] = {
    {0, 3, 9, 12, 5, 14, 15, -7},          {24 + 8, 16, 13, -12, 16, 4, -9, 10},
    {48 + 20, 12, -20, -3, 14, 14, 6, -5}, {72 + 16, 0, 6, 17, 18, 2, -19, 13},
    {96 + 21, 9, -12, 2, 9, 0, 10, 4},     {120, 2, 10, 16, 12, 8, -3, 7},
    {144 + 2, 0, 15, 10, 6, 15, 7, -7},
};

static const struct { int mode; const char *name; } modes[] = {
    {BLACKONWHITE, "bow"}, {WHITEONBLACK, "wob"}, {COLORONCOLOR, "coc"}, {HALFTONE, "half"},
};

/* The picture of the ratio table's source, larger: black columns, coloured rows and
 * diagonals of periods that none of the ratios divides. */
#define RW 24
#define RH 16
static int ratio_index(int x, int y)
{
    if (x == 0 && y == 0) return 2;
    if (x == RW - 1 && y == RH - 1) return 4;
    if (x % 5 == 3) return 1;
    if (y % 6 == 4) return 3 + (x & 1);
    if ((x + y) % 7 == 0) return 5;
    if ((2 * x + y) % 9 == 1) return 2;
    return 0;
}

/* Monochrome copies of the pictures keep white (and yellow) as 1, the rest as 0. */
static COLORREF picture_colour(int (*index)(int, int), int x, int y, int mono)
{
    int k = index(x, y);
    if (mono) return k == 0 || k == 5 ? P_RGB(255, 255, 255) : 0;
    return src_colors[k];
}

static void fill_picture(Canvas *src, int (*index)(int, int))
{
    int x, y;
    P_FLUSH();
    for (y = 0; y < src->h; y++)
        for (x = 0; x < src->w; x++) cv_put(src, x, y, cv_pix(src, picture_colour(index, x, y, src->bpp == 1)));
}

static void fill_source(Canvas *src) { fill_picture(src, src_index); }

static void run_table(HDC dst, HDC src, int mode, const Case *table, int n)
{
    int i;
    SetStretchBltMode(dst, mode);
    for (i = 0; i < n; i++) {
        const Case *c = &table[i];
        StretchBlt(dst, c->x, c->y, c->w, c->h, src, c->sx, c->sy, c->sw, c->sh, SRCCOPY);
    }
}

static void run_cases(HDC dst, HDC src, int mode) { run_table(dst, src, mode, cases, NELEM(cases)); }

/* A colour, 8-bit or 1-bit DIB section source onto 32-, 8- and 1-bit canvases. */
static void probe_dib_sources(void)
{
    static const int src_bpps[3] = {32, 8, 1};
    static const int dst_bpps[3] = {32, 8, 1};
    char name[64];
    Canvas src, dst;
    int s, d, m;
    for (s = 0; s < 3; s++) {
        if (!cv_open(&src, SW, SH, src_bpps[s])) return;
        fill_source(&src);
        SetBkColor(src.dc, P_RGB(0xFF, 0xFF, 0xFF));
        for (d = 0; d < 3; d++)
            for (m = 0; m < NELEM(modes); m++) {
                if (!cv_open(&dst, 80, 42, dst_bpps[d])) return;
                cv_fill(&dst, P_RGB(0x99, 0x99, 0x99));
                if (dst_bpps[d] == 1) cv_fill(&dst, P_RGB(0, 0, 0));
                SetTextColor(dst.dc, P_RGB(0x00, 0x00, 0x00));
                SetBkColor(dst.dc, P_RGB(0xFF, 0xFF, 0xFF));
                run_cases(dst.dc, src.dc, modes[m].mode);
                snprintf(name, sizeof name, "stretch.%s.dib%d.%d", modes[m].name, src_bpps[s], dst_bpps[d]);
                cv_dump(&dst, name);
                cv_close(&dst);
            }
        for (d = 0; d < 2; d++) {
            if (!cv_open(&dst, 12, 10, dst_bpps[d])) return;
            cv_fill(&dst, P_RGB(0x99, 0x99, 0x99));
            SetStretchBltMode(dst.dc, COLORONCOLOR);
            StretchBlt(dst.dc, upside_down.x, upside_down.y, upside_down.w, upside_down.h, src.dc, upside_down.sx,
                       upside_down.sy, upside_down.sw, upside_down.sh, SRCCOPY);
            snprintf(name, sizeof name, "stretch.upsidedown.dib%d.%d", src_bpps[s], dst_bpps[d]);
            cv_dump(&dst, name);
            cv_close(&dst);
        }
        cv_close(&src);
    }
}

/* Top-down DIB sections, as source, as destination and as both. */
static void probe_top_down(void)
{
    char name[64];
    Canvas src, dst;
    int s, d, m;
    for (s = 0; s < 2; s++)
        for (d = 0; d < 2; d++) {
            if (!s && !d) continue;
            if (!cv_open_ct(&src, SW, SH, 32, s, NULL, 0)) return;
            fill_source(&src);
            for (m = 0; m < 3; m++) {
                if (!cv_open_ct(&dst, 80, 42, 32, d, NULL, 0)) return;
                cv_fill(&dst, P_RGB(0x99, 0x99, 0x99));
                run_cases(dst.dc, src.dc, modes[m].mode);
                snprintf(name, sizeof name, "stretch.%s.dib32%s.32%s", modes[m].name, s ? "td" : "", d ? "td" : "");
                cv_dump(&dst, name);
                cv_close(&dst);
            }
            cv_close(&src);
        }
}

/* Monochrome device bitmaps: mono to mono, mono to colour (text and background colours),
 * colour to mono (the source's background colour becomes white). */
static void dump_mono(HDC dc, HBITMAP bm, int w, int h, const char *name)
{
    static unsigned char bits[4096];
    static char line[512];
    struct { BITMAPINFOHEADER h; RGBQUAD c[2]; } bi;
    int stride = ((w + 31) / 32) * 4, x, y, got;
    p_memset(&bi, 0, sizeof bi);
    bi.h.biSize = sizeof(BITMAPINFOHEADER);
    bi.h.biWidth = w;
    bi.h.biHeight = -h;
    bi.h.biPlanes = 1;
    bi.h.biBitCount = 1;
    bi.h.biCompression = BI_RGB;
    got = GetDIBits(dc, bm, 0, (UINT)h, bits, (BITMAPINFO *)&bi, DIB_RGB_COLORS);
    printf("KV %s.getdibits %d\n", name, got);
    printf("SCENE %s %dx%d 1\n", name, w, h);
    for (y = 0; y < h; y++) {
        for (x = 0; x < w; x++) line[x] = (char)('0' + ((bits[y * stride + (x >> 3)] >> (7 - (x & 7))) & 1));
        line[w] = '\n';
        fwrite(line, 1, (size_t)w + 1, stdout);
    }
}

static void probe_mono(void)
{
    static const int dst_bpps[2] = {32, 8};
    char name[64];
    HDC sdc = CreateCompatibleDC(NULL), ddc = CreateCompatibleDC(NULL);
    HBITMAP smono = CreateBitmap(SW, SH, 1, 1, NULL), dmono = CreateBitmap(80, 42, 1, 1, NULL);
    HGDIOBJ olds = SelectObject(sdc, smono), oldd = SelectObject(ddc, dmono);
    Canvas src, dst;
    int x, y, m, d;
    for (y = 0; y < SH; y++)
        for (x = 0; x < SW; x++) {
            int k = src_index(x, y);
            SetPixel(sdc, x, y, k == 0 || k == 5 ? P_RGB(255, 255, 255) : P_RGB(0, 0, 0));
        }
    for (m = 0; m < NELEM(modes); m++) {
        /* mono to mono */
        PatBlt(ddc, 0, 0, 80, 42, BLACKNESS);
        PatBlt(ddc, 0, 0, 40, 42, WHITENESS);
        run_cases(ddc, sdc, modes[m].mode);
        snprintf(name, sizeof name, "stretch.%s.mono.mono", modes[m].name);
        dump_mono(ddc, dmono, 80, 42, name);
        /* mono to colour: 0 bits take the text colour, 1 bits the background */
        for (d = 0; d < 2; d++) {
            if (!cv_open(&dst, 80, 42, dst_bpps[d])) return;
            cv_fill(&dst, P_RGB(0x99, 0x99, 0x99));
            SetTextColor(dst.dc, P_RGB(0xCC, 0x00, 0x00));
            SetBkColor(dst.dc, P_RGB(0xFF, 0xFF, 0x99));
            run_cases(dst.dc, sdc, modes[m].mode);
            snprintf(name, sizeof name, "stretch.%s.mono.%d", modes[m].name, dst_bpps[d]);
            cv_dump(&dst, name);
            cv_close(&dst);
        }
        /* colour to mono: the source DC's background colour becomes 1 */
        for (d = 0; d < 2; d++) {
            if (!cv_open(&src, SW, SH, dst_bpps[d])) return;
            fill_source(&src);
            SetBkColor(src.dc, P_RGB(0xFF, 0xFF, 0xFF));
            PatBlt(ddc, 0, 0, 80, 42, BLACKNESS);
            PatBlt(ddc, 40, 0, 40, 42, WHITENESS);
            run_cases(ddc, src.dc, modes[m].mode);
            snprintf(name, sizeof name, "stretch.%s.%dtomono", modes[m].name, dst_bpps[d]);
            dump_mono(ddc, dmono, 80, 42, name);
            cv_close(&src);
        }
    }
    SelectObject(sdc, olds);
    SelectObject(ddc, oldd);
    DeleteObject(smono);
    DeleteObject(dmono);
    DeleteDC(sdc);
    DeleteDC(ddc);
}

/* A table of stretches onto a grey DIB section of its own, in the text and background
 * colours of the monochrome probes. */
static void dump_table(HDC src, int mode, const Case *table, int n, int w, int h, int bpp, const char *name)
{
    Canvas dst;
    if (!cv_open(&dst, w, h, bpp)) return;
    cv_fill(&dst, P_RGB(0x99, 0x99, 0x99));
    SetTextColor(dst.dc, P_RGB(0xCC, 0x00, 0x00));
    SetBkColor(dst.dc, P_RGB(0xFF, 0xFF, 0x99));
    run_table(dst.dc, src, mode, table, n);
    cv_dump(&dst, name);
    cv_close(&dst);
}

/* The ratio table from a 32-bit, an 8-bit and a 1-bit DIB section and a monochrome device
 * bitmap onto 32- and 8-bit DIB sections and a monochrome device bitmap. */
static void probe_ratios(void)
{
    static const int bpps[3] = {32, 8, 1};
    static const char *const kinds[4] = {"dib32", "dib8", "dib1", "mono"};
    char name[64];
    HDC mdc = CreateCompatibleDC(NULL), ddc = CreateCompatibleDC(NULL);
    HBITMAP smono = CreateBitmap(RW, RH, 1, 1, NULL), dmono = CreateBitmap(96, 48, 1, 1, NULL);
    HGDIOBJ olds = SelectObject(mdc, smono), oldd = SelectObject(ddc, dmono);
    Canvas srcs[3];
    int s, d, m, x, y;
    for (y = 0; y < RH; y++)
        for (x = 0; x < RW; x++) SetPixel(mdc, x, y, picture_colour(ratio_index, x, y, 1));
    for (s = 0; s < 3; s++) {
        if (!cv_open(&srcs[s], RW, RH, bpps[s])) return;
        fill_picture(&srcs[s], ratio_index);
        SetBkColor(srcs[s].dc, P_RGB(0xFF, 0xFF, 0xFF));
    }
    SetBkColor(mdc, P_RGB(0xFF, 0xFF, 0xFF));
    for (m = 0; m < NELEM(modes); m++)
        for (s = 0; s < 4; s++) {
            HDC sdc = s < 3 ? srcs[s].dc : mdc;
            for (d = 0; d < 2; d++) {
                snprintf(name, sizeof name, "stretch.%s.ratio.%s.%d", modes[m].name, kinds[s], bpps[d]);
                dump_table(sdc, modes[m].mode, ratio_cases, NELEM(ratio_cases), 96, 48, bpps[d], name);
                if (modes[m].mode != COLORONCOLOR && modes[m].mode != HALFTONE) continue;
                snprintf(name, sizeof name, "stretch.%s.parts.%s.%d", modes[m].name, kinds[s], bpps[d]);
                dump_table(sdc, modes[m].mode, part_cases, NELEM(part_cases), 168, 20, bpps[d], name);
            }
            PatBlt(ddc, 0, 0, 96, 48, BLACKNESS);
            PatBlt(ddc, 48, 0, 48, 48, WHITENESS);
            run_table(ddc, sdc, modes[m].mode, ratio_cases, NELEM(ratio_cases));
            snprintf(name, sizeof name, "stretch.%s.ratio.%s.mono", modes[m].name, kinds[s]);
            dump_mono(ddc, dmono, 96, 48, name);
        }
    for (s = 0; s < 3; s++) cv_close(&srcs[s]);
    SelectObject(mdc, olds);
    SelectObject(ddc, oldd);
    DeleteObject(smono);
    DeleteObject(dmono);
    DeleteDC(mdc);
    DeleteDC(ddc);
}

/* HALFTONE from packed DIB bits (StretchDIBits) of 32 and 8 bits onto 32- and 8-bit DIB
 * sections: a shrink, a growth and a mirrored shrink of parts of the image
 * (stretch.half.image.<source>.<dest>). */
static void probe_halftone_image(void)
{
    static const int bpps[2] = {32, 8};
    static unsigned char bits32[RW * RH * 4], bits8[RW * RH];
    static const Case image_cases[] = {
        {1, 1, 8, 6, 2, 1, 12, 9}, {10, 1, 19, 13, 3, 2, 7, 5}, {38, 15, -9, 6, 1, 1, 15, 10},
    };
    char name[64];
    BMI256 bi;
    Canvas dst;
    int x, y, s, d, i;
    /* bottom-up rows of the ratio picture */
    for (y = 0; y < RH; y++)
        for (x = 0; x < RW; x++) {
            int k = ratio_index(x, y), at = (RH - 1 - y) * RW + x;
            COLORREF c = src_colors[k];
            bits32[at * 4] = GetBValue(c);
            bits32[at * 4 + 1] = GetGValue(c);
            bits32[at * 4 + 2] = GetRValue(c);
            bits32[at * 4 + 3] = 0;
            bits8[at] = (unsigned char)pal_index(c);
        }
    for (s = 0; s < 2; s++)
        for (d = 0; d < 2; d++) {
            p_memset(&bi, 0, sizeof bi);
            bi.h.biSize = sizeof(BITMAPINFOHEADER);
            bi.h.biWidth = RW;
            bi.h.biHeight = RH;
            bi.h.biPlanes = 1;
            bi.h.biBitCount = (WORD)bpps[s];
            bi.h.biCompression = BI_RGB;
            if (bpps[s] == 8) {
                p_memcpy(bi.c, g_pal, sizeof g_pal);
                bi.h.biClrUsed = 256;
            }
            if (!cv_open(&dst, 40, 24, bpps[d])) return;
            cv_fill(&dst, P_RGB(0x99, 0x99, 0x99));
            SetStretchBltMode(dst.dc, HALFTONE);
            for (i = 0; i < NELEM(image_cases); i++) {
                const Case *c = &image_cases[i];
                StretchDIBits(dst.dc, c->x, c->y, c->w, c->h, c->sx, c->sy, c->sw, c->sh,
                              bpps[s] == 32 ? (void *)bits32 : (void *)bits8, (BITMAPINFO *)&bi, DIB_RGB_COLORS,
                              SRCCOPY);
            }
            snprintf(name, sizeof name, "stretch.half.image.%d.%d", bpps[s], bpps[d]);
            cv_dump(&dst, name);
            cv_close(&dst);
        }
}

int main(void)
{
    printf("PROBES stretch 1\n");
    make_palette();
    probe_dib_sources();
    probe_top_down();
    probe_mono();
    probe_ratios();
    probe_halftone_image();
    printf("END\n");
    return 0;
}
