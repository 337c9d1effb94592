/*
 * probes_patbrush.c - pattern brushes made from bitmaps of any size: the whole bitmap is the
 * tile, aligned to the brush origin on the device. Monochrome pattern bitmaps (their bits take
 * the text and background colours) and colour ones of 1x1, 3x5, 8x8, 16x4 and 13x17 pixels,
 * painted by PatBlt, FillRect, FillRgn, Rectangle and Polygon and by BitBlt and StretchBlt
 * with codes that mix the pattern with a source, at 32, 8 and 1 bits, with the brush origin
 * moved and in a DC whose mapping scales and moves its coordinates
 * (patbrush.<kind>.<w>x<h>.<bpp>), the LOGBRUSH of such a brush (patbrush.obj.*), and a brush
 * painted after its bitmap was changed and deleted (patbrush.copy).
 */
#include "probe_support.h"

static const int sizes[][2] = {{1, 1}, {3, 5}, {8, 8}, {16, 4}, {13, 17}};

static COLORREF background_colour(int x, int y) { return (x / 4 + y / 3) & 1 ? P_RGB(0xFF, 0xFF, 0xFF) : P_RGB(0x99, 0x33, 0x00); }
static COLORREF source_colour(int x, int y) { return (x / 3 + y / 2) & 1 ? P_RGB(0xFF, 0xFF, 0xFF) : 0; }

/* A monochrome bitmap whose bits differ from row to row and column to column. */
static HBITMAP make_mono(int w, int h)
{
    unsigned char bits[2 * 32];
    int x, y;
    p_memset(bits, 0, sizeof bits);
    for (y = 0; y < h; y++)
        for (x = 0; x < w; x++)
            if ((x * 3 + y * 5 + x * y) % 7 < 3) bits[2 * y + (x >> 3)] |= (unsigned char)(0x80 >> (x & 7));
    return CreateBitmap(w, h, 1, 1, bits);
}

/* A colour bitmap whose every pixel is a colour of its own from the 8-bit table. */
static int make_colour(Canvas *pat, int w, int h)
{
    int x, y;
    if (!cv_open(pat, w, h, 32)) return 0;
    for (y = 0; y < h; y++)
        for (x = 0; x < w; x++) {
            RGBQUAD q = g_pal[(x * 7 + y * 19 + 1) % 255];
            cv_put(pat, x, y, cv_pix(pat, P_RGB(q.rgbRed, q.rgbGreen, q.rgbBlue)));
        }
    P_FLUSH();
    return 1;
}

static void paint_scene(HBRUSH br, int bpp, const char *name)
{
    static const POINT tri[3] = {{44, 2}, {62, 20}, {40, 24}};
    Canvas cv, src;
    HGDIOBJ old;
    HRGN rgn;
    RECT r;
    if (!cv_open(&cv, 64, 56, bpp)) return;
    if (!cv_open(&src, 24, 16, bpp)) return;
    cv_paint(&src, source_colour);
    cv_paint(&cv, background_colour);
    SetTextColor(cv.dc, P_RGB(0x00, 0x66, 0xCC));
    SetBkColor(cv.dc, P_RGB(0xFF, 0xFF, 0x99));
    old = SelectObject(cv.dc, br);
    SelectObject(cv.dc, GetStockObject(NULL_PEN));

    PatBlt(cv.dc, 1, 1, 19, 11, PATCOPY);
    SetBrushOrgEx(cv.dc, 5, 3, NULL);
    PatBlt(cv.dc, 21, 1, 19, 11, PATINVERT);
    r = mkrect(1, 13, 20, 25);
    FillRect(cv.dc, &r, br);
    SetBrushOrgEx(cv.dc, 0, 0, NULL);
    rgn = CreateEllipticRgn(21, 13, 40, 25);
    FillRgn(cv.dc, rgn, br);
    DeleteObject(rgn);
    Polygon(cv.dc, tri, 3);
    BitBlt(cv.dc, 1, 26, 21, 13, src.dc, 1, 2, 0xB8074A);
    SetBrushOrgEx(cv.dc, 2, 7, NULL);
    BitBlt(cv.dc, 23, 26, 17, 13, src.dc, 0, 0, 0xE20746);
    SetBrushOrgEx(cv.dc, 0, 0, NULL);

    /* a mapping that doubles logical units and moves the origin: the pattern stays on the
     * device grid */
    SetMapMode(cv.dc, MM_ANISOTROPIC);
    SetWindowExtEx(cv.dc, 1, 1, NULL);
    SetViewportExtEx(cv.dc, 2, 2, NULL);
    SetViewportOrgEx(cv.dc, 41, 25, NULL);
    SetWindowOrgEx(cv.dc, 1, 1, NULL);
    Rectangle(cv.dc, 1, 1, 12, 12);
    SetMapMode(cv.dc, MM_TEXT);
    SetViewportOrgEx(cv.dc, 0, 0, NULL);
    SetWindowOrgEx(cv.dc, 0, 0, NULL);
    SetBrushOrgEx(cv.dc, 1, 1, NULL);
    PatBlt(cv.dc, 1, 40, 62, 7, PATCOPY);
    SetBrushOrgEx(cv.dc, 0, 0, NULL);
    SetStretchBltMode(cv.dc, COLORONCOLOR);
    StretchBlt(cv.dc, 1, 48, 40, 7, src.dc, 0, 0, 13, 5, 0xB8074A);
    StretchBlt(cv.dc, 62, 48, -19, 7, src.dc, 2, 1, 7, 9, 0xE20746);

    cv_dump(&cv, name);
    SelectObject(cv.dc, old);
    cv_close(&src);
    cv_close(&cv);
}

static void probe_size(int w, int h)
{
    static const int bpps[3] = {32, 8, 1};
    char name[64];
    Canvas pat;
    HBITMAP mono = make_mono(w, h);
    HBRUSH mbr = CreatePatternBrush(mono), cbr = NULL;
    LOGBRUSH lb;
    int b;
    if (make_colour(&pat, w, h)) cbr = CreatePatternBrush(pat.bmp);
    for (b = 0; b < 3; b++) {
        snprintf(name, sizeof name, "patbrush.mono.%dx%d.%d", w, h, bpps[b]);
        paint_scene(mbr, bpps[b], name);
        snprintf(name, sizeof name, "patbrush.colour.%dx%d.%d", w, h, bpps[b]);
        if (cbr) paint_scene(cbr, bpps[b], name);
    }
    p_memset(&lb, 0, sizeof lb);
    printf("KV patbrush.obj.%dx%d.size %d\n", w, h, GetObjectA(mbr, sizeof lb, &lb));
    printf("KV patbrush.obj.%dx%d.style %u\n", w, h, (unsigned)lb.lbStyle);
    DeleteObject(mbr);
    if (cbr) DeleteObject(cbr);
    cv_close(&pat);
    DeleteObject(mono);
}

/* The brush keeps its own copy of the bitmap: changing or deleting the bitmap later does
 * not change what the brush paints. */
static void probe_copy(void)
{
    Canvas pat, cv;
    HBRUSH br;
    if (!make_colour(&pat, 13, 17)) return;
    br = CreatePatternBrush(pat.bmp);
    cv_fill(&pat, P_RGB(0x00, 0x00, 0x00));
    cv_close(&pat);
    if (!cv_open(&cv, 30, 20, 32)) return;
    SelectObject(cv.dc, br);
    PatBlt(cv.dc, 0, 0, 30, 20, PATCOPY);
    cv_dump(&cv, "patbrush.copy");
    SelectObject(cv.dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(br);
    cv_close(&cv);
}

int main(void)
{
    int i;
    printf("PROBES patbrush 1\n");
    make_palette();
    for (i = 0; i < NELEM(sizes); i++) probe_size(sizes[i][0], sizes[i][1]);
    probe_copy();
    printf("END\n");
    return 0;
}
