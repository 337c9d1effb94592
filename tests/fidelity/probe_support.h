/*
 * probe_support.h - what every probe program of this folder shares: the output records
 * and the canvases (DIB sections selected into memory DCs) that the probes draw on.
 *
 * A probe program (probes_<family>.c) is C99 and valid C++ at the same time. Its only
 * include is this header, which takes the Windows interface from probe_api.h: the
 * platform layer under -DPROBE_API_QUILL, else a real <windows.h> (how each
 * reference_<family>.txt beside it was recorded). It prints one record a line:
 *   KV <name> <value...>            a result that is not a picture
 *   SCENE <name> <W>x<H> <bpp>      then H rows, top row first: 32 bpp as RRGGBB,
 *                                   8 bpp as two hex digits of the colour index,
 *                                   1 bpp as one 0/1 a pixel
 *   END                             the last line
 * Each 32-bit scene is followed by "KV <scene>.alpha or=.. and=.." (the top bytes).
 */
#ifndef QUILLORA_PROBE_SUPPORT_H
#define QUILLORA_PROBE_SUPPORT_H

#include "probe_api.h"

#define P_RGB(r, g, b) ((COLORREF)(((DWORD)(b) << 16) | ((DWORD)(g) << 8) | (DWORD)(r)))
#define NELEM(a) ((int)(sizeof(a) / sizeof((a)[0])))

/* Drawing into a DIB section may be batched on the reference side: flush before the
 * bits are read or written directly. The platform draws at once. */
#if defined(PROBE_API_QUILL)
#define P_FLUSH() ((void)0)
#else
#define P_FLUSH() ((void)GdiFlush())
#endif

static unsigned p_strlen(const char *s) { unsigned n = 0; while (s[n]) n++; return n; }
static void p_memset(void *d, int v, unsigned n)
{
    unsigned char *p = (unsigned char *)d;
    while (n--) *p++ = (unsigned char)v;
}
static void p_memcpy(void *d, const void *s, unsigned n)
{
    unsigned char *p = (unsigned char *)d;
    const unsigned char *q = (const unsigned char *)s;
    while (n--) *p++ = *q++;
}

/* A buffer as a quoted, escaped string (bytes outside printable ASCII as \xNN). */
static void out_esc(const char *s, int n)
{
    int i;
    putchar('"');
    for (i = 0; i < n; i++) {
        unsigned char c = (unsigned char)s[i];
        if (c == '\\' || c == '"') { putchar('\\'); putchar(c); }
        else if (c == '\r') fputs("\\r", stdout);
        else if (c == '\n') fputs("\\n", stdout);
        else if (c == '\t') fputs("\\t", stdout);
        else if (c < 0x20 || c >= 0x7f) printf("\\x%02x", c);
        else putchar(c);
    }
    putchar('"');
}
static void out_escz(const char *s) { out_esc(s, (int)p_strlen(s)); }

static RECT mkrect(int l, int t, int r, int b)
{
    RECT rc;
    rc.left = l; rc.top = t; rc.right = r; rc.bottom = b;
    return rc;
}
static unsigned cref(COLORREF c) { return (unsigned)c; }

/* ----------------------------------------------------------------- canvases */

typedef struct { BITMAPINFOHEADER h; RGBQUAD c[256]; } BMI256;

/* A DIB's header with room for bit-field masks, a colour table or palette indices. */
typedef struct {
    BITMAPINFOHEADER h;
    DWORD extra[256];
} DibInfo;

/* The colour table of 8-bit canvases: the 6x6x6 cube less black (white first), ramps
 * of red, green, blue and grey, then black. */
static RGBQUAD g_pal[256];

static void set_quad(RGBQUAD *q, int r, int g, int b)
{
    q->rgbRed = (BYTE)r; q->rgbGreen = (BYTE)g; q->rgbBlue = (BYTE)b; q->rgbReserved = 0;
}

static void make_palette(void)
{
    static const unsigned char lv[6] = {0xFF, 0xCC, 0x99, 0x66, 0x33, 0x00};
    static const unsigned char ramp[10] = {0xEE, 0xDD, 0xBB, 0xAA, 0x88, 0x77, 0x55, 0x44, 0x22, 0x11};
    int r, g, b, i, n = 0;
    for (r = 0; r < 6; r++)
        for (g = 0; g < 6; g++)
            for (b = 0; b < 6; b++)
                if (!(r == 5 && g == 5 && b == 5)) set_quad(&g_pal[n++], lv[r], lv[g], lv[b]);
    for (i = 0; i < 10; i++) set_quad(&g_pal[n++], ramp[i], 0, 0);
    for (i = 0; i < 10; i++) set_quad(&g_pal[n++], 0, ramp[i], 0);
    for (i = 0; i < 10; i++) set_quad(&g_pal[n++], 0, 0, ramp[i]);
    for (i = 0; i < 10; i++) set_quad(&g_pal[n++], ramp[i], ramp[i], ramp[i]);
    set_quad(&g_pal[n++], 0, 0, 0);
}

static int pal_index(COLORREF c)
{
    int i;
    for (i = 0; i < 256; i++)
        if (g_pal[i].rgbRed == GetRValue(c) && g_pal[i].rgbGreen == GetGValue(c) && g_pal[i].rgbBlue == GetBValue(c))
            return i;
    printf("KV error.not_in_palette %06x\n", cref(c));
    return 0;
}

typedef struct {
    HDC dc;
    HBITMAP bmp;
    HGDIOBJ oldbmp;
    unsigned char *bits;
    int w, h, bpp, stride, topdown;
} Canvas;

static int cv_open_ct(Canvas *cv, int w, int h, int bpp, int topdown, const RGBQUAD *ct, int nct)
{
    BMI256 bi;
    void *bits = NULL;
    p_memset(&bi, 0, sizeof bi);
    p_memset(cv, 0, sizeof *cv);
    bi.h.biSize = sizeof(BITMAPINFOHEADER);
    bi.h.biWidth = w;
    bi.h.biHeight = topdown ? -h : h;
    bi.h.biPlanes = 1;
    bi.h.biBitCount = (WORD)bpp;
    bi.h.biCompression = BI_RGB;
    if (ct) { p_memcpy(bi.c, ct, (unsigned)(nct * (int)sizeof(RGBQUAD))); bi.h.biClrUsed = (DWORD)nct; }
    cv->dc = CreateCompatibleDC(NULL);
    cv->bmp = CreateDIBSection(cv->dc, (BITMAPINFO *)&bi, DIB_RGB_COLORS, &bits, NULL, 0);
    if (!cv->dc || !cv->bmp || !bits) {
        printf("KV error.canvas %dx%dx%d\n", w, h, bpp);
        return 0;
    }
    cv->oldbmp = SelectObject(cv->dc, cv->bmp);
    cv->bits = (unsigned char *)bits;
    cv->w = w; cv->h = h; cv->bpp = bpp; cv->topdown = topdown;
    cv->stride = ((w * bpp + 31) / 32) * 4;
    return 1;
}

/* A bottom-up canvas of 32, 8 (g_pal) or 1 bit (black, white) a pixel. */
static int cv_open(Canvas *cv, int w, int h, int bpp)
{
    RGBQUAD bw[2];
    if (bpp == 8) return cv_open_ct(cv, w, h, 8, 0, g_pal, 256);
    if (bpp == 1) {
        set_quad(&bw[0], 0, 0, 0); set_quad(&bw[1], 255, 255, 255);
        return cv_open_ct(cv, w, h, 1, 0, bw, 2);
    }
    return cv_open_ct(cv, w, h, bpp, 0, NULL, 0);
}

static unsigned char *cv_row(const Canvas *cv, int y)
{
    return cv->bits + (cv->topdown ? y : cv->h - 1 - y) * cv->stride;
}

static DWORD cv_get(const Canvas *cv, int x, int y)
{
    const unsigned char *p = cv_row(cv, y);
    if (cv->bpp == 32) { p += x * 4; return (DWORD)p[0] | ((DWORD)p[1] << 8) | ((DWORD)p[2] << 16) | ((DWORD)p[3] << 24); }
    if (cv->bpp == 8) return p[x];
    return (p[x >> 3] >> (7 - (x & 7))) & 1;
}

static void cv_put(Canvas *cv, int x, int y, DWORD v)
{
    unsigned char *p = cv_row(cv, y);
    if (cv->bpp == 32) {
        p += x * 4;
        p[0] = (unsigned char)v; p[1] = (unsigned char)(v >> 8); p[2] = (unsigned char)(v >> 16); p[3] = (unsigned char)(v >> 24);
    } else if (cv->bpp == 8) {
        p[x] = (unsigned char)v;
    } else {
        if (v) p[x >> 3] |= (unsigned char)(0x80 >> (x & 7));
        else p[x >> 3] &= (unsigned char)~(0x80 >> (x & 7));
    }
}

/* The raw pixel of a colour (exact for the colours of the 8-bit table). */
static DWORD cv_pix(const Canvas *cv, COLORREF c)
{
    if (cv->bpp == 32) return ((DWORD)GetRValue(c) << 16) | ((DWORD)GetGValue(c) << 8) | GetBValue(c);
    if (cv->bpp == 8) return (DWORD)pal_index(c);
    return (c & 0xFFFFFF) == 0xFFFFFF ? 1 : 0;
}

/* Paints every pixel of the canvas in the colour `colour` gives for its place. */
static void cv_paint(Canvas *cv, COLORREF (*colour)(int x, int y))
{
    int x, y;
    P_FLUSH();
    for (y = 0; y < cv->h; y++)
        for (x = 0; x < cv->w; x++) cv_put(cv, x, y, cv_pix(cv, colour(x, y)));
}

/* Fills the canvas with one colour. */
static void cv_fill(Canvas *cv, COLORREF c)
{
    int x, y;
    DWORD v = cv_pix(cv, c);
    P_FLUSH();
    for (y = 0; y < cv->h; y++)
        for (x = 0; x < cv->w; x++) cv_put(cv, x, y, v);
}

static void cv_dump(const Canvas *cv, const char *name)
{
    static const char hexd[] = "0123456789abcdef";
    static char line[16384];
    unsigned aor = 0, aand = 0xFF;
    int x, y, n;
    P_FLUSH();
    printf("SCENE %s %dx%d %d\n", name, cv->w, cv->h, cv->bpp);
    for (y = 0; y < cv->h; y++) {
        n = 0;
        for (x = 0; x < cv->w && n < (int)sizeof line - 8; x++) {
            DWORD v = cv_get(cv, x, y);
            if (cv->bpp == 32) {
                int k;
                for (k = 20; k >= 0; k -= 4) line[n++] = hexd[(v >> k) & 15];
                aor |= (unsigned)(v >> 24); aand &= (unsigned)(v >> 24);
            } else if (cv->bpp == 8) {
                line[n++] = hexd[(v >> 4) & 15]; line[n++] = hexd[v & 15];
            } else {
                line[n++] = (char)('0' + (int)v);
            }
        }
        line[n++] = '\n';
        fwrite(line, 1, (size_t)n, stdout);
    }
    if (cv->bpp == 32) printf("KV %s.alpha or=%02x and=%02x\n", name, aor, aand);
}

static void cv_close(Canvas *cv)
{
    if (!cv->dc) return;
    SelectObject(cv->dc, GetStockObject(BLACK_PEN));
    SelectObject(cv->dc, GetStockObject(WHITE_BRUSH));
    SelectObject(cv->dc, cv->oldbmp);
    DeleteObject(cv->bmp);
    DeleteDC(cv->dc);
    cv->dc = NULL;
}

/* ------------------------------------------------------------------- regions */

/* "KV <name> kind=K box=l,t,r,b" (GetRgnBox), or "KV <name> null" for no region. */
static void kv_region_box(const char *name, HRGN rgn)
{
    RECT box;
    int kind;
    if (!rgn) {
        printf("KV %s null\n", name);
        return;
    }
    p_memset(&box, 0x55, sizeof box);
    kind = GetRgnBox(rgn, &box);
    printf("KV %s kind=%d box=%ld,%ld,%ld,%ld\n", name, kind, (long)box.left, (long)box.top, (long)box.right,
           (long)box.bottom);
}

/* "KV <name> y:x0-x1,x2-x3 y:..." : the spans of each row of [x0, x1) x [y0, y1) that
 * PtInRegion finds in the region. */
static void kv_region_rows(const char *name, HRGN rgn, int x0, int y0, int x1, int y1)
{
    int x, y;
    printf("KV %s", name);
    for (y = y0; y < y1; y++) {
        int in = 0, start = 0, any = 0;
        for (x = x0; x <= x1; x++) {
            int p = x < x1 && PtInRegion(rgn, x, y);
            if (p && !in) { start = x; in = 1; }
            else if (!p && in) {
                printf("%s%d:%d-%d", any ? "," : " ", y, start, x);
                any = 1;
                in = 0;
            }
        }
    }
    printf("\n");
}

#endif /* QUILLORA_PROBE_SUPPORT_H */
