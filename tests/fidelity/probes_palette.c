/* probes_palette.c - palettes: GetNearestPaletteIndex, GetNearestColor on 32- and 8-bit
 * DIB sections with and without a palette selected and realised, PALETTEINDEX and
 * PALETTERGB colours drawn on 8-bit DIB sections, and what a palette answers about itself;
 * a sweep of colours over the cube through all of these (pal.sweep.*). */
#include "probe_support.h"

/* Each probe puts a fixed list of colours through GDI calls and prints the answers as KV lines;
   where it draws, it also dumps the canvas. The palette probes build a logical palette, select it
   into a canvas DC, query or draw, then put the old palette back before the canvas closes and the
   palette is deleted. g_entries serves both as palette contents and as the 4-bit colour table, and
   g_colors is the input shared by most probes. The sweep has its own palette and computes its
   colours from an index. Answers are printed in list order without labels, so changing either list
   shifts the recorded output. */
typedef struct { WORD ver, n; PALETTEENTRY e[32]; } LOGPAL32;

/* Position matters, because the palette-relative colours below refer to these rows by index. Row
   12 repeats the red of row 2, a tie for nearest-colour searches, and rows 5 and 13 are greys only
   one step apart. */
static const unsigned char g_entries[][3] = {
    {0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {128, 128, 128},
    {200, 100, 50}, {50, 100, 200}, {10, 10, 10}, {250, 250, 240}, {128, 0, 0}, {0, 128, 128},
    {255, 0, 0}, {127, 127, 127}, {64, 192, 64}, {1, 2, 3},
};

/* Takes the first n rows of g_entries, so n must not exceed 16 even though the struct has room for
   32. make_pal(5) gives black, white, red, green and blue. The caller deletes the palette. */
static HPALETTE make_pal(int n)
{
    LOGPAL32 lp;
    int i;
    lp.ver = 0x300;
    lp.n = (WORD)n;
    for (i = 0; i < n; i++) {
        lp.e[i].peRed = g_entries[i][0];
        lp.e[i].peGreen = g_entries[i][1];
        lp.e[i].peBlue = g_entries[i][2];
        lp.e[i].peFlags = 0;
    }
    /* The cast works because LOGPAL32 starts with the same two WORDs as LOGPALETTE, followed
       directly by the entries. Only the n filled entries count; the rest of the array stays
       uninitialised. */
    return CreatePalette((LOGPALETTE *)&lp);
}

/* The high byte selects the kind: 0 plain RGB, 1 PALETTEINDEX, 2 PALETTERGB. The low bytes run
   blue, green, red, so 0x02C86432 is (50, 100, 200), exactly row 7 of g_entries. Several values
   sit next to a tipping point: by squared distance, red 191 is nearer to 128 (63 against 64) and
   red 192 nearer to 255. Index 0x40 lies past a 16-entry palette. The 28 colours also set the
   canvas width in the drawing probes. */
static const COLORREF g_colors[] = {
    P_RGB(0, 0, 0), P_RGB(255, 255, 255), P_RGB(254, 1, 1), P_RGB(128, 128, 128), P_RGB(127, 127, 127),
    P_RGB(129, 129, 129), P_RGB(64, 64, 64), P_RGB(192, 192, 192), P_RGB(200, 100, 51), P_RGB(100, 100, 100),
    P_RGB(0, 64, 64), P_RGB(255, 128, 0), P_RGB(5, 5, 5), P_RGB(6, 6, 6), P_RGB(60, 150, 60),
    P_RGB(130, 60, 125), P_RGB(190, 0, 0), P_RGB(191, 0, 0), P_RGB(192, 0, 0), P_RGB(1, 2, 3),
    0x01000003, 0x0100000F, 0x01000040, 0x02FF0000, 0x02808080, 0x02C86432, 0x02000000, 0x02FFFFFF,
};

static void probe_nearest_index(void)
{
    static const int sizes[] = {1, 2, 5, 16};
    char name[64];
    int s, i;
    for (s = 0; s < NELEM(sizes); s++) {
        HPALETTE pal = make_pal(sizes[s]);
        sprintf(name, "pal.nearest_index.%d", sizes[s]);
        printf("KV %s", name);
        for (i = 0; i < NELEM(g_colors); i++) printf(" %u", GetNearestPaletteIndex(pal, g_colors[i]));
        printf("\n");
        DeleteObject(pal);
    }
    printf("KV pal.nearest_index.stock");
    for (i = 0; i < NELEM(g_colors); i++)
        printf(" %u", GetNearestPaletteIndex((HPALETTE)GetStockObject(DEFAULT_PALETTE), g_colors[i]));
    printf("\n");
}

static void probe_object(void)
{
    HPALETTE pal = make_pal(16);
    PALETTEENTRY e[20];
    /* A marker value: if GetObjectA writes nothing, the record shows 43981 instead of a count. */
    WORD count = 0xABCD;
    int r;
    /* For a palette, GetObjectA delivers just a WORD holding the number of entries, hence the
       two-byte buffer. */
    r = GetObjectA(pal, sizeof count, &count);
    printf("KV pal.object ret=%d count=%u\n", r, count);
    /* With a null buffer GetObjectA answers the size it would need. */
    printf("KV pal.object.null %d\n", GetObjectA(pal, 0, NULL));
    count = 0xABCD;
    r = GetObjectA(GetStockObject(DEFAULT_PALETTE), sizeof count, &count);
    printf("KV pal.object.stock ret=%d count=%u\n", r, count);
    printf("KV pal.entries.count %u\n", GetPaletteEntries(pal, 0, 0, NULL));
    /* Entries the next call leaves alone print as 90 (0x5A). */
    p_memset(e, 0x5A, sizeof e);
    /* Asks for five entries from index 14 when only 14 and 15 exist. Printing e[2].peRed as well
       shows whether anything was written past the second entry. */
    r = (int)GetPaletteEntries(pal, 14, 5, e);
    printf("KV pal.entries.tail ret=%d %u,%u,%u,%u %u,%u,%u,%u %u\n", r, e[0].peRed, e[0].peGreen, e[0].peBlue,
           e[0].peFlags, e[1].peRed, e[1].peGreen, e[1].peBlue, e[1].peFlags, e[2].peRed);
    /* Index 16 equals the entry count, so it is the first start position with nothing behind it. */
    printf("KV pal.entries.past %u\n", GetPaletteEntries(pal, 16, 2, e));
    e[0].peRed = 9; e[0].peGreen = 8; e[0].peBlue = 7; e[0].peFlags = 0;
    /* Three entries are offered from index 15, but only that one exists, so e[0] is the only
       element with a place to go. */
    printf("KV pal.entries.set %u\n", SetPaletteEntries(pal, 15, 3, e));
    /* Reads into the same e[0] that supplied the new colour. */
    GetPaletteEntries(pal, 15, 1, e);
    printf("KV pal.entries.set_back %u,%u,%u\n", e[0].peRed, e[0].peGreen, e[0].peBlue);
    printf("KV pal.type %lu\n", (unsigned long)GetObjectType(pal));
    DeleteObject(pal);
}

/* GetNearestColor of memory DCs on DIB sections, with the default palette and with one
 * selected and realised. */
static void probe_nearest_color(void)
{
    static const int depths[] = {32, 8, 1};
    Canvas cv;
    char name[64];
    int d, i, with;
    for (d = 0; d < NELEM(depths); d++)
        for (with = 0; with < 2; with++) {
            HPALETTE pal = make_pal(16), old = NULL;
            if (!cv_open(&cv, 4, 4, depths[d])) return;
            if (with) {
                /* Selecting must come before realising, since RealizePalette acts on the palette
                   currently selected in the DC. */
                old = SelectPalette(cv.dc, pal, FALSE);
                RealizePalette(cv.dc);
            }
            sprintf(name, "pal.nearest_color.%d.%s", depths[d], with ? "pal" : "default");
            printf("KV %s", name);
            for (i = 0; i < NELEM(g_colors); i++) printf(" %06x", cref(GetNearestColor(cv.dc, g_colors[i])));
            printf("\n");
            /* The palette has to leave the DC before DeleteObject is called on it. */
            if (with) SelectPalette(cv.dc, old, FALSE);
            cv_close(&cv);
            DeleteObject(pal);
        }
}

/* Colours drawn on 8-bit DIB sections: a solid brush, a pen and SetPixel, each with a
 * plain RGB, a PALETTEINDEX and a PALETTERGB colour, with and without a palette. */
static void probe_draw8(void)
{
    Canvas cv;
    char name[64];
    int with, i;
    for (with = 0; with < 2; with++) {
        HPALETTE pal = make_pal(16), old = NULL;
        /* One column per colour in g_colors. Rows 0 to 3 take the brush, 4 to 7 the pen, 8 and 9
           SetPixel; rows 10 and 11 keep the background. */
        if (!cv_open(&cv, 28, 12, 8)) return;
        cv_fill(&cv, P_RGB(0xFF, 0xFF, 0xFF));
        if (with) {
            old = SelectPalette(cv.dc, pal, FALSE);
            /* Reduced to zero or non-zero, so the number of mapped entries is not part of the
               record. */
            printf("KV pal.draw8.realize %u\n", RealizePalette(cv.dc) ? 1u : 0u);
        }
        for (i = 0; i < NELEM(g_colors); i++) {
            HBRUSH b = CreateSolidBrush(g_colors[i]);
            HPEN p = CreatePen(PS_SOLID, 1, g_colors[i]);
            RECT rc = mkrect(i, 0, i + 1, 4);
            HGDIOBJ op;
            FillRect(cv.dc, &rc, b);
            op = SelectObject(cv.dc, p);
            MoveToEx(cv.dc, i, 4, NULL);
            /* LineTo leaves out its end point, so the line covers rows 4 to 7 and row 8 stays free
               for SetPixel. */
            LineTo(cv.dc, i, 8);
            /* The pen must be out of the DC before it is deleted below. */
            SelectObject(cv.dc, op);
            SetPixel(cv.dc, i, 8, g_colors[i]);
            printf("KV pal.draw8.%s.%02d.setpixel %06x\n", with ? "pal" : "default", i,
                   cref(SetPixel(cv.dc, i, 9, g_colors[i])));
            printf("KV pal.draw8.%s.%02d.getpixel %06x\n", with ? "pal" : "default", i, cref(GetPixel(cv.dc, i, 9)));
            DeleteObject(b);
            DeleteObject(p);
        }
        sprintf(name, "pal.draw8.%s", with ? "pal" : "default");
        cv_dump(&cv, name);
        if (with) SelectPalette(cv.dc, old, FALSE);
        cv_close(&cv);
        DeleteObject(pal);
    }
}

/* The same colours on a 32-bit DIB section with a palette selected. */
static void probe_draw32(void)
{
    Canvas cv;
    HPALETTE pal = make_pal(16), old;
    int i;
    if (!cv_open(&cv, 28, 4, 32)) return;
    cv_fill(&cv, P_RGB(0xFF, 0xFF, 0xFF));
    old = SelectPalette(cv.dc, pal, FALSE);
    RealizePalette(cv.dc);
    for (i = 0; i < NELEM(g_colors); i++) {
        HBRUSH b = CreateSolidBrush(g_colors[i]);
        /* The brush fills rows 0 and 1, SetPixel takes row 2, and row 3 stays background. */
        RECT rc = mkrect(i, 0, i + 1, 2);
        FillRect(cv.dc, &rc, b);
        SetPixel(cv.dc, i, 2, g_colors[i]);
        DeleteObject(b);
    }
    cv_dump(&cv, "pal.draw32");
    SelectPalette(cv.dc, old, FALSE);
    cv_close(&cv);
    DeleteObject(pal);
}

/* A 4-bit DIB section's own colour table decides its nearest colours. */
static void probe_nearest4(void)
{
    RGBQUAD ct[16];
    Canvas cv;
    int i;
    /* Sixteen rows fill a 4-bit table completely. */
    for (i = 0; i < 16; i++) set_quad(&ct[i], g_entries[i][0], g_entries[i][1], g_entries[i][2]);
    if (!cv_open_ct(&cv, 8, 2, 4, 0, ct, 16)) return;
    printf("KV pal.nearest_color.4");
    for (i = 0; i < NELEM(g_colors); i++) printf(" %06x", cref(GetNearestColor(cv.dc, g_colors[i])));
    printf("\n");
    cv_close(&cv);
}

/* Palette-relative colours with a palette selected but not realised, in hatched brushes,
 * pens and text colours, on 8- and 32-bit DIB sections, and with the entries changed
 * after selection. */
static void probe_selected(void)
{
    static const int depths[] = {8, 32};
    /* Entries 2, 6 and 14 by index, the colour of entry 7 as PALETTERGB, and entry 14's colour
       again as plain RGB, so the third and fifth cells ask for the same colour in two ways. */
    static const COLORREF cols[] = {0x01000002, 0x01000006, 0x0100000E, 0x02C86432, P_RGB(0x40, 0xC0, 0x40)};
    Canvas cv;
    char name[64];
    int d, i;
    for (d = 0; d < NELEM(depths); d++) {
        HPALETTE pal = make_pal(16), old;
        PALETTEENTRY e;
        if (!cv_open(&cv, 30, 12, depths[d])) return;
        cv_fill(&cv, P_RGB(0xFF, 0xFF, 0xFF));
        old = SelectPalette(cv.dc, pal, FALSE);
        for (i = 0; i < NELEM(cols); i++) {
            HBRUSH h = CreateHatchBrush(HS_DIAGCROSS, cols[i]);
            HPEN p = CreatePen(PS_SOLID, 2, cols[i]);
            HGDIOBJ ob = SelectObject(cv.dc, h), op = SelectObject(cv.dc, p);
            /* The gaps of the hatch take the next colour in the list, and the modulo lets the last
               cell use the first one. */
            SetBkColor(cv.dc, cols[(i + 1) % NELEM(cols)]);
            /* Five cells, 6 units apart, span the 30-pixel width; the last starts at x = 24. */
            Rectangle(cv.dc, i * 6, 0, i * 6 + 6, 8);
            SelectObject(cv.dc, ob);
            SelectObject(cv.dc, op);
            DeleteObject(h);
            DeleteObject(p);
        }
        /* Entry 6 changed after selection: the next drawing takes the new colour. */
        e.peRed = 0x11; e.peGreen = 0x22; e.peBlue = 0xEE; e.peFlags = 0;
        SetPaletteEntries(pal, 6, 1, &e);
        {
            HBRUSH h = CreateSolidBrush(0x01000006);
            RECT rc = mkrect(0, 9, 30, 12);
            FillRect(cv.dc, &rc, h);
            DeleteObject(h);
        }
        sprintf(name, "pal.selected.%d", depths[d]);
        cv_dump(&cv, name);
        /* Index 6 is the entry just changed; index 16 is the first one past the end. */
        printf("KV %s.nearest %06x %06x\n", name, cref(GetNearestColor(cv.dc, 0x01000006)),
               cref(GetNearestColor(cv.dc, 0x01000010)));
        SelectPalette(cv.dc, old, FALSE);
        cv_close(&cv);
        DeleteObject(pal);
    }
}

/* The sweep's colours: six levels a channel over the cube, then palette-relative ones. */
static const unsigned char sweep_levels[6] = {0, 51, 100, 128, 190, 255};
#define SWEEP_RGB 216
/* The 24 extra colours are 20 palette indices and 4 PALETTERGB values. The total of 240 matches
   the 16x15 canvas of probe_sweep. */
#define SWEEP_ALL (SWEEP_RGB + 24)

static COLORREF sweep_colour(int i)
{
    /* Reads i as a three-digit base-6 number with red as the slowest digit: i = 100 has digits 2,
       4, 4 and gives (100, 190, 190). */
    if (i < SWEEP_RGB) return P_RGB(sweep_levels[i / 36], sweep_levels[(i / 6) % 6], sweep_levels[i % 6]);
    i -= SWEEP_RGB;
    /* PALETTEINDEX of 0..15 and past a 16-entry palette, PALETTERGB of a few */
    if (i < 20) return 0x01000000 | (DWORD)(i < 16 ? i : 16 + (i - 16) * 7);
    i -= 20;
    /* Here i is 0 to 3. For i = 1 the levels are 51, 190 and 100; for i = 3 the blue index wraps
       to 0. */
    return 0x02000000 | P_RGB(sweep_levels[i], sweep_levels[5 - i], sweep_levels[(i * 2) % 6]);
}

/* A palette of 24 entries with repeats and near neighbours: ties and nearest choices. */
static HPALETTE make_sweep_pal(void)
{
    typedef struct { WORD ver, n; PALETTEENTRY e[24]; } LOGPAL24;
    /* Entries 2 and 3 are the same grey, which makes an exact tie. Entry 18, (127, 0, 0), is one
       step from the sweep colour (128, 0, 0). */
    static const unsigned char e[24][3] = {
        {0, 0, 0}, {255, 255, 255}, {128, 128, 128}, {128, 128, 128}, {255, 0, 0}, {0, 255, 0},
        {0, 0, 255}, {200, 100, 50}, {50, 100, 200}, {100, 50, 200}, {60, 60, 60}, {190, 190, 190},
        {255, 255, 0}, {0, 255, 255}, {255, 0, 255}, {64, 128, 192}, {192, 128, 64}, {10, 200, 10},
        {127, 0, 0}, {0, 127, 0}, {0, 0, 127}, {255, 128, 128}, {128, 255, 128}, {128, 128, 255},
    };
    LOGPAL24 lp;
    int i;
    lp.ver = 0x300;
    lp.n = 24;
    for (i = 0; i < 24; i++) {
        lp.e[i].peRed = e[i][0]; lp.e[i].peGreen = e[i][1]; lp.e[i].peBlue = e[i][2]; lp.e[i].peFlags = 0;
    }
    return CreatePalette((LOGPALETTE *)&lp);
}

/* Every sweep colour through GetNearestPaletteIndex, GetNearestColor of 8- and 32-bit DIB
 * sections with the palette selected and realised and with none, and SetPixel/GetPixel on
 * the 8-bit ones; the pixels SetPixel left, as a scene. */
static void probe_sweep(void)
{
    static const int depths[2] = {8, 32};
    /* One palette serves all the canvases below, selected into one at a time, so it is deleted
       only after the loops. */
    HPALETTE pal = make_sweep_pal();
    Canvas cv;
    char name[64];
    int i, d, with;
    printf("KV pal.sweep.index");
    for (i = 0; i < SWEEP_ALL; i++) printf(" %u", GetNearestPaletteIndex(pal, sweep_colour(i)));
    printf("\n");
    printf("KV pal.sweep.index.stock");
    for (i = 0; i < SWEEP_ALL; i++)
        printf(" %u", GetNearestPaletteIndex((HPALETTE)GetStockObject(DEFAULT_PALETTE), sweep_colour(i)));
    printf("\n");
    for (d = 0; d < 2; d++)
        for (with = 0; with < 2; with++) {
            HPALETTE old = NULL;
            /* The break leaves only the inner loop, so the next depth is still tried and the
               palette is still deleted at the end. */
            if (!cv_open(&cv, 16, 15, depths[d])) break;
            cv_fill(&cv, P_RGB(0xFF, 0xFF, 0xFF));
            if (with) {
                old = SelectPalette(cv.dc, pal, FALSE);
                RealizePalette(cv.dc);
            }
            sprintf(name, "pal.sweep.%d.%s", depths[d], with ? "pal" : "default");
            printf("KV %s.nearest", name);
            for (i = 0; i < SWEEP_ALL; i++) printf(" %06x", cref(GetNearestColor(cv.dc, sweep_colour(i))));
            printf("\n");
            printf("KV %s.setpixel", name);
            /* Colour i goes to column i % 16 and row i / 16, so colour 100 lands at (4, 6). */
            for (i = 0; i < SWEEP_ALL; i++) printf(" %06x", cref(SetPixel(cv.dc, i % 16, i / 16, sweep_colour(i))));
            printf("\n");
            printf("KV %s.getpixel", name);
            /* Reads back in the same order, so the nth value of the nearest, setpixel and getpixel
               lines belongs to the same colour. */
            for (i = 0; i < SWEEP_ALL; i++) printf(" %06x", cref(GetPixel(cv.dc, i % 16, i / 16)));
            printf("\n");
            cv_dump(&cv, name);
            if (with) SelectPalette(cv.dc, old, FALSE);
            cv_close(&cv);
        }
    DeleteObject(pal);
}

int main(void)
{
    make_palette();
    probe_nearest_index();
    probe_object();
    probe_nearest_color();
    probe_draw8();
    probe_draw32();
    probe_nearest4();
    probe_selected();
    probe_sweep();
    /* Also printed after a probe that returned early because a canvas did not open; such a gap
       shows only as absent records. */
    printf("END\n");
    return 0;
}
