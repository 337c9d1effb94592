/* probes_region.c - regions: rectangle regions and their boxes, CombineRgn in every
 * mode with its answer, EqualRgn, PtInRegion, RectInRegion, the pixels FillRgn,
 * PaintRgn, FrameRgn and InvertRgn cover, and region clipping (SelectClipRgn,
 * ExtSelectClipRgn in each mode, the clip rectangle calls, clip rectangles past the
 * surface moved back onto it) combined with drawing. */
#include "probe_support.h"

/* Prints the edges with no label or newline, so the caller must finish the line. The casts make
   the arguments match %ld whatever integer type LONG is. */
static void out_rect(const RECT *r) { printf("%ld,%ld,%ld,%ld", (long)r->left, (long)r->top, (long)r->right, (long)r->bottom); }

/* Prints the kind GetRgnBox returns (NULLREGION 1, SIMPLEREGION 2, COMPLEXREGION 3, 0 for an
   error) beside the box, so an empty region and a failed call stay distinct in the output. */
static void kv_box(const char *name, HRGN rgn)
{
    RECT box;
    int kind;
    /* The fill gives a fixed starting value: if GetRgnBox fails without writing the box, each edge
       prints as 1431655765 (0x55555555) instead of stack contents that change from run to run. */
    p_memset(&box, 0x55, sizeof box);
    kind = GetRgnBox(rgn, &box);
    printf("KV %s.box kind=%d box=", name, kind);
    out_rect(&box);
    printf("\n");
}

/* Rectangle regions: ordinary, reversed, empty, one pixel, negative, large. */
static void probe_rect_boxes(void)
{
    static const int r[][4] = {
        {2, 3, 10, 8}, {10, 8, 2, 3}, {10, 3, 2, 8}, {5, 5, 5, 9}, {5, 5, 9, 5}, {4, 4, 4, 4},
        {0, 0, 1, 1}, {-7, -3, 2, 6}, {-20, -20, -10, -15}, {0, 0, 30000, 20000}, {7, 2, 6, 3},
    };
    char name[64];
    int i;
    for (i = 0; i < NELEM(r); i++) {
        HRGN h = CreateRectRgn(r[i][0], r[i][1], r[i][2], r[i][3]);
        sprintf(name, "rgn.rect.%02d", i);
        kv_box(name, h);
        DeleteObject(h);
    }
    {
        RECT rc = mkrect(9, 1, 3, 6);
        HRGN h = CreateRectRgnIndirect(&rc);
        kv_box("rgn.rect.indirect", h);
        printf("KV rgn.rect.setrect ret=%d\n", SetRectRgn(h, 1, 2, 3, 4));
        kv_box("rgn.rect.setrect", h);
        /* SetRectRgn replaces the shape behind the same handle, so each of these steps starts from
           the rectangle set just before it and h needs a single DeleteObject at the end. */
        SetRectRgn(h, 8, 8, 3, 3);
        kv_box("rgn.rect.setrect_rev", h);
        SetRectRgn(h, 3, 3, 3, 8);
        kv_box("rgn.rect.setrect_empty", h);
        printf("KV rgn.rect.offset_empty %d\n", OffsetRgn(h, 5, 5));
        kv_box("rgn.rect.offset_empty", h);
        SetRectRgn(h, 1, 1, 4, 4);
        /* Moves 1,1,4,4 by -3,7, which gives the box -2,8,1,11 and so takes the left edge below
           zero. */
        printf("KV rgn.rect.offset %d\n", OffsetRgn(h, -3, 7));
        kv_box("rgn.rect.offset", h);
        DeleteObject(h);
    }
}

/* Pairs of rectangles: overlapping, crossing, disjoint, touching, nested, equal, empty. */
static const int g_pairs[][8] = {
    {2, 2, 10, 8, 6, 4, 14, 12},   /* overlap */
    {2, 5, 16, 8, 6, 1, 9, 13},    /* cross */
    {1, 1, 5, 5, 8, 8, 12, 12},    /* disjoint */
    {1, 1, 6, 6, 6, 1, 10, 6},     /* touching sides, same height */
    {1, 1, 6, 6, 1, 6, 6, 10},     /* touching top/bottom, same width */
    {1, 1, 6, 6, 6, 3, 10, 9},     /* touching sides, other height */
    {1, 1, 14, 12, 4, 4, 8, 8},    /* nested */
    {3, 3, 9, 9, 3, 3, 9, 9},      /* equal */
    {3, 3, 9, 9, 5, 5, 5, 5},      /* second empty */
    {5, 5, 5, 5, 3, 3, 9, 9},      /* first empty */
    {0, 0, 16, 4, 0, 2, 16, 6},    /* same width, overlapping rows */
    {2, 0, 4, 12, 0, 4, 16, 6},    /* plus sign */
};

/* Runs parallel to g_mode_names: one index picks both the mode and its name in the output, so the
   two arrays must keep the same order and length. */
static const int g_modes[] = {RGN_AND, RGN_OR, RGN_XOR, RGN_DIFF, RGN_COPY};
static const char *const g_mode_names[] = {"and", "or", "xor", "diff", "copy"};

/* Builds both rectangles of a pair, combines them into a new region and hands that to the caller,
   who must delete it. The kind CombineRgn answers goes out through the pointer, to be compared
   with the one GetRgnBox gives. */
static HRGN combined(int pair, int mode, int *kind)
{
    const int *p = g_pairs[pair];
    HRGN a = CreateRectRgn(p[0], p[1], p[2], p[3]);
    HRGN b = CreateRectRgn(p[4], p[5], p[6], p[7]);
    /* CombineRgn does not create its destination, it overwrites an existing region, so an empty
       one is made first. */
    HRGN d = CreateRectRgn(0, 0, 0, 0);
    *kind = CombineRgn(d, a, b, g_modes[mode]);
    /* The result in d does not depend on the source regions, so they can go before d is used. */
    DeleteObject(a);
    DeleteObject(b);
    return d;
}

/* Which pixels of a 16 x 14 area a region holds, as a row of 0/1 a line. */
static void kv_points(const char *name, HRGN rgn)
{
    /* The 16 x 14 area holds all of g_pairs, whose edges run from 0 to 16 across and from 0 to 13
       down. For the first pair under RGN_AND the region is 6,4,10,8, so the ones stand in columns
       6 to 9 of rows 4 to 7. */
    int x, y;
    printf("KV %s.pts ", name);
    for (y = 0; y < 14; y++) {
        for (x = 0; x < 16; x++) putchar(PtInRegion(rgn, x, y) ? '1' : '0');
        /* The slash goes between rows but not after the last, so a full string is 14 * 16 + 13 =
           237 characters. */
        if (y < 13) putchar('/');
    }
    printf("\n");
}

/* Runs the twelve pairs through the five modes, then repeats the modes with the destination
   doubling as a source, where writing the result too early would spoil the input. */
static void probe_combine(void)
{
    char name[64];
    int i, m, kind;
    for (i = 0; i < NELEM(g_pairs); i++)
        for (m = 0; m < NELEM(g_modes); m++) {
            HRGN d = combined(i, m, &kind);
            sprintf(name, "rgn.combine.%02d.%s", i, g_mode_names[m]);
            printf("KV %s ret=%d\n", name, kind);
            kv_box(name, d);
            kv_points(name, d);
            DeleteObject(d);
        }
    /* A region combined with itself, into one of its operands. */
    for (m = 0; m < NELEM(g_modes); m++) {
        /* Both calls below change a in turn. RGN_XOR and RGN_DIFF with itself leave a empty, so
           the second call then yields b for XOR and nothing for DIFF. Under RGN_AND a survives the
           first call and the second cuts it to 5,2,9,4. */
        HRGN a = CreateRectRgn(2, 2, 9, 7);
        HRGN b = CreateRectRgn(5, 0, 12, 4);
        sprintf(name, "rgn.combine.self.%s", g_mode_names[m]);
        printf("KV %s ret=%d\n", name, CombineRgn(a, a, a, g_modes[m]));
        kv_box(name, a);
        sprintf(name, "rgn.combine.into.%s", g_mode_names[m]);
        printf("KV %s ret=%d\n", name, CombineRgn(a, a, b, g_modes[m]));
        kv_box(name, a);
        kv_points(name, a);
        DeleteObject(a);
        DeleteObject(b);
    }
}

/* EqualRgn between regions built in different ways; RectInRegion edges. */
static void probe_equal(void)
{
    HRGN a = CreateRectRgn(2, 2, 10, 8);
    /* b and c are the left and right halves of a. Right edges are exclusive, so the halves meet at
       x = 6 without gap or overlap and their union covers exactly the pixels of a. */
    HRGN b = CreateRectRgn(2, 2, 6, 8);
    HRGN c = CreateRectRgn(6, 2, 10, 8);
    HRGN u = CreateRectRgn(0, 0, 0, 0);
    HRGN e1 = CreateRectRgn(0, 0, 0, 0);
    /* Zero width makes this region empty although its coordinates differ from those of e1, so the
       comparison of the two is about content and not about the numbers given at creation. */
    HRGN e2 = CreateRectRgn(5, 5, 5, 20);
    HRGN r = CreateRectRgn(10, 8, 2, 2);
    /* Tested against a, which is 2,2,10,8. The first rectangle meets it just at the corner 2,2 and
       shares no pixel, {0, 0, 3, 3} shares the pixel 2,2, {9, 7, 12, 12} shares 9,7, and {10, 8,
       12, 12} starts past the exclusive edges. */
    static const int rects[][4] = {
        {0, 0, 2, 2}, {0, 0, 3, 3}, {9, 7, 12, 12}, {10, 8, 12, 12}, {10, 2, 12, 8}, {4, 4, 5, 5},
        {4, 4, 4, 5}, {0, 0, 20, 20}, {2, 8, 10, 9}, {12, 12, 0, 0},
    };
    char name[64];
    int i;
    CombineRgn(u, b, c, RGN_OR);
    printf("KV rgn.equal.union %d\n", EqualRgn(a, u));
    printf("KV rgn.equal.reversed %d\n", EqualRgn(a, r));
    printf("KV rgn.equal.part %d\n", EqualRgn(a, b));
    printf("KV rgn.equal.empties %d\n", EqualRgn(e1, e2));
    printf("KV rgn.equal.empty_full %d\n", EqualRgn(e1, a));
    printf("KV rgn.equal.self %d\n", EqualRgn(a, a));
    /* Shifts the union to 3,2,11,8 so that it differs from a, and the opposite shift below must
       make the two equal again. */
    OffsetRgn(u, 1, 0);
    printf("KV rgn.equal.moved %d\n", EqualRgn(a, u));
    OffsetRgn(u, -1, 0);
    printf("KV rgn.equal.moved_back %d\n", EqualRgn(a, u));
    for (i = 0; i < NELEM(rects); i++) {
        RECT rc = mkrect(rects[i][0], rects[i][1], rects[i][2], rects[i][3]);
        sprintf(name, "rgn.rectin.%02d", i);
        /* RectInRegion promises no more than a nonzero value for a hit, so the answer is folded to
           1 or 0 before printing. */
        printf("KV %s %d\n", name, RectInRegion(a, &rc) ? 1 : 0);
    }
    DeleteObject(a); DeleteObject(b); DeleteObject(c); DeleteObject(u);
    DeleteObject(e1); DeleteObject(e2); DeleteObject(r);
}

/* Complex regions made of two or three rectangles, for the drawing scenes. */
static HRGN shape_region(int k)
{
    /* A mode of 0 marks an unused part, which works because no RGN_ mode is 0. Row 4 shows that
       order matters: 4,3,18,13 AND 1,6,22,9 leaves the bar 4,6,18,9, and the OR then adds the
       upright 10,0,12,16, giving a cross with the box 4,0,18,16. */
    static const int parts[][3][5] = {
        /* mode of the second and third part, then the rectangles */
        {{0, 2, 2, 12, 9}, {RGN_OR, 8, 5, 20, 14}, {0, 0, 0, 0, 0}},
        {{0, 1, 1, 21, 15}, {RGN_DIFF, 5, 4, 15, 11}, {0, 0, 0, 0, 0}},
        {{0, 3, 0, 7, 16}, {RGN_XOR, 0, 6, 22, 10}, {0, 0, 0, 0, 0}},
        {{0, 0, 0, 9, 7}, {RGN_OR, 13, 9, 22, 16}, {RGN_OR, 7, 5, 15, 11}},
        {{0, 4, 3, 18, 13}, {RGN_AND, 1, 6, 22, 9}, {RGN_OR, 10, 0, 12, 16}},
        {{0, 6, 6, 7, 7}, {RGN_OR, 2, 2, 3, 14}, {RGN_OR, 20, 0, 22, 1}},
    };
    HRGN r = CreateRectRgn(parts[k][0][1], parts[k][0][2], parts[k][0][3], parts[k][0][4]);
    int i;
    for (i = 1; i < 3; i++)
        if (parts[k][i][0]) {
            HRGN t = CreateRectRgn(parts[k][i][1], parts[k][i][2], parts[k][i][3], parts[k][i][4]);
            CombineRgn(r, r, t, parts[k][i][0]);
            DeleteObject(t);
        }
    return r;
}
/* Must match the number of rows in the parts table of shape_region, which is local to that
   function and cannot be measured from here. A new row is not drawn until this count is raised. */
#define N_SHAPES 6

/* For each shape, fills, paints, inverts and frames on one canvas, repainting the background
   before each so that no scene shows through in the next. The shapes reach at most 22,16 and so
   fit the 24 x 18 surface. */
static void probe_fill(int bpp)
{
    /* Stroke sizes for FrameRgn: the first number is the thickness of the vertical edges, the
       second that of the horizontal ones, so {1, 3} gives thin sides with a thick top and bottom. */
    static const int frames[][2] = {{1, 1}, {2, 1}, {1, 3}, {3, 2}};
    Canvas cv;
    char name[64];
    int k, f;
    HBRUSH red = CreateSolidBrush(P_RGB(0xFF, 0, 0));
    HBRUSH hatch = CreateHatchBrush(HS_DIAGCROSS, P_RGB(0, 0, 0xFF));
    HBRUSH green = CreateSolidBrush(P_RGB(0, 0x99, 0));
    for (k = 0; k < N_SHAPES; k++) {
        HRGN r = shape_region(k);
        if (!cv_open(&cv, 24, 18, bpp)) return;
        cv_fill(&cv, P_RGB(0xFF, 0xFF, 0xFF));
        sprintf(name, "rgn.fill.%d.%d", bpp, k);
        /* Even shapes get the solid brush and odd ones the hatch, so both kinds are covered
           without doubling the scenes. */
        printf("KV %s.ret %d\n", name, FillRgn(cv.dc, r, k % 2 ? hatch : red));
        cv_dump(&cv, name);
        cv_fill(&cv, P_RGB(0xFF, 0xFF, 0xFF));
        /* PaintRgn takes no brush argument and uses the one selected in the DC, unlike FillRgn
           above. With R2_XORPEN at 32 bits, green 00,99,00 over white gives FF,66,FF. */
        SelectObject(cv.dc, green);
        SetROP2(cv.dc, R2_XORPEN);
        sprintf(name, "rgn.paint.%d.%d", bpp, k);
        printf("KV %s.ret %d\n", name, PaintRgn(cv.dc, r));
        cv_dump(&cv, name);
        /* The mix mode stays in the DC until it is changed, and would otherwise also apply to the
           FrameRgn calls later in this pass. */
        SetROP2(cv.dc, R2_COPYPEN);
        /* A background with three different channels makes the inversion readable: at 32 bits
           33,66,99 turns into CC,99,66. */
        cv_fill(&cv, P_RGB(0x33, 0x66, 0x99));
        sprintf(name, "rgn.invert.%d.%d", bpp, k);
        printf("KV %s.ret %d\n", name, InvertRgn(cv.dc, r));
        cv_dump(&cv, name);
        for (f = 0; f < NELEM(frames); f++) {
            /* At 8 bits the first two stroke sizes are drawn, at 32 bits all four. */
            if (bpp == 8 && f > 1) break;
            cv_fill(&cv, P_RGB(0xFF, 0xFF, 0xFF));
            sprintf(name, "rgn.frame.%d.%d.%dx%d", bpp, k, frames[f][0], frames[f][1]);
            printf("KV %s.ret %d\n", name, FrameRgn(cv.dc, r, red, frames[f][0], frames[f][1]));
            cv_dump(&cv, name);
        }
        cv_close(&cv);
        DeleteObject(r);
    }
    DeleteObject(red);
    DeleteObject(hatch);
    DeleteObject(green);
}

/* Drawing through a clip region: a filled rectangle, an ellipse, lines and a fill. */
static void draw_through(Canvas *cv)
{
    RECT all = mkrect(0, 0, 24, 18);
    HBRUSH blue = CreateSolidBrush(P_RGB(0, 0, 0xFF));
    HPEN pen = CreatePen(PS_SOLID, 1, P_RGB(0xFF, 0, 0));
    /* The previous pen and brush are kept so they can be selected again before the new ones are
       deleted; a GDI object should not be deleted while a DC still has it selected. */
    HGDIOBJ oldpen = SelectObject(cv->dc, pen);
    HGDIOBJ oldbrush = SelectObject(cv->dc, blue);
    int i;
    FillRect(cv->dc, &all, (HBRUSH)GetStockObject(LTGRAY_BRUSH));
    Ellipse(cv->dc, 1, 1, 23, 17);
    /* Six slanted lines, from 0,0 to 24,17 up to 0,15 to 24,2. LineTo leaves out its end point,
       and x = 24 is already past the last column, so the lines can reach the right edge. */
    for (i = 0; i < 18; i += 3) {
        MoveToEx(cv->dc, 0, i, NULL);
        LineTo(cv->dc, 24, 17 - i);
    }
    /* Single pixels obey the clip too. Of the shapes in shape_region just number 3 contains 0,0,
       while 12,8 falls in the hole of shape 1 and outside shape 5. */
    SetPixel(cv->dc, 0, 0, P_RGB(0, 0, 0));
    SetPixel(cv->dc, 12, 8, P_RGB(0, 0, 0));
    SelectObject(cv->dc, oldpen);
    SelectObject(cv->dc, oldbrush);
    DeleteObject(pen);
    DeleteObject(blue);
}

/* GetClipBox answers in logical coordinates, so under a mapping these numbers differ from those
   kv_box prints for the region from GetClipRgn, which is in device units. */
static void kv_clipbox(const char *name, HDC dc)
{
    RECT box;
    int kind;
    p_memset(&box, 0x55, sizeof box);
    kind = GetClipBox(dc, &box);
    printf("KV %s.clipbox kind=%d box=", name, kind);
    out_rect(&box);
    printf("\n");
}

static void probe_clip(int bpp)
{
    Canvas cv;
    char name[64];
    int k, m;
    /* SelectClipRgn with each shape, then drawing. */
    for (k = 0; k < N_SHAPES; k++) {
        HRGN r = shape_region(k);
        if (!cv_open(&cv, 24, 18, bpp)) return;
        cv_fill(&cv, P_RGB(0xFF, 0xFF, 0xFF));
        sprintf(name, "rgn.clip.%d.%d", bpp, k);
        printf("KV %s.ret %d\n", name, SelectClipRgn(cv.dc, r));
        /* The DC holds a copy: changing the region afterwards changes nothing. */
        OffsetRgn(r, 3, 3);
        kv_clipbox(name, cv.dc);
        draw_through(&cv);
        cv_dump(&cv, name);
        cv_close(&cv);
        DeleteObject(r);
    }
    /* ExtSelectClipRgn in each mode over an existing clip and over no clip. */
    for (m = 0; m < NELEM(g_modes); m++) {
        int start;
        /* Runs each mode twice, first with no clip region in the DC and then with shape 0
           selected, since the current clip is the first operand of the combination and r the
           second. */
        for (start = 0; start < 2; start++) {
            HRGN base = shape_region(0);
            HRGN r = shape_region(4);
            if (!cv_open(&cv, 24, 18, bpp)) return;
            cv_fill(&cv, P_RGB(0xFF, 0xFF, 0xFF));
            if (start) SelectClipRgn(cv.dc, base);
            sprintf(name, "rgn.extclip.%d.%s.%s", bpp, start ? "clipped" : "unclipped", g_mode_names[m]);
            printf("KV %s.ret %d\n", name, ExtSelectClipRgn(cv.dc, r, g_modes[m]));
            kv_clipbox(name, cv.dc);
            {
                /* GetClipRgn copies into a region that must already exist. It returns 1 if the DC
                   has a clip region, 0 if it has none and -1 on error, so the box is printed for 1
                   alone. */
                HRGN got = CreateRectRgn(0, 0, 0, 0);
                int ret = GetClipRgn(cv.dc, got);
                printf("KV %s.getclip %d\n", name, ret);
                if (ret == 1) kv_box(name, got);
                DeleteObject(got);
            }
            draw_through(&cv);
            cv_dump(&cv, name);
            cv_close(&cv);
            DeleteObject(base);
            DeleteObject(r);
        }
    }
    /* Clip rectangle calls, an offset clip and a reset. */
    {
        /* The steps build on one another in one DC, so their order matters. After the first three
           the clip box is 2,2,20,15; the offset by 1,2 moves it to 3,4,21,17 and the next
           intersection cuts it to 3,4,21,8. The reset then lets the following exclusion start from
           no clip. A later exclusion has zero width and removes nothing, and the last rectangle
           lies wholly off the surface. */
        static const int steps[][5] = {
            /* 0 intersect, 1 exclude, 2 offset, 3 select none, then the rectangle */
            {0, 2, 2, 20, 15}, {1, 6, 5, 12, 10}, {1, 14, 0, 16, 18}, {2, 1, 2, 0, 0},
            {0, 0, 0, 24, 8}, {3, 0, 0, 0, 0}, {1, 3, 3, 21, 15}, {0, 8, 0, 16, 18},
            {1, 10, 0, 10, 18}, {0, 30, 30, 40, 40},
        };
        int s;
        if (!cv_open(&cv, 24, 18, bpp)) return;
        for (s = 0; s < NELEM(steps); s++) {
            int ret = 0;
            const int *p = steps[s];
            cv_fill(&cv, P_RGB(0xFF, 0xFF, 0xFF));
            if (p[0] == 0) ret = IntersectClipRect(cv.dc, p[1], p[2], p[3], p[4]);
            else if (p[0] == 1) ret = ExcludeClipRect(cv.dc, p[1], p[2], p[3], p[4]);
            else if (p[0] == 2) ret = OffsetClipRgn(cv.dc, p[1], p[2]);
            else ret = SelectClipRgn(cv.dc, NULL);
            sprintf(name, "rgn.cliprect.%d.%02d", bpp, s);
            printf("KV %s.ret %d\n", name, ret);
            kv_clipbox(name, cv.dc);
            draw_through(&cv);
            cv_dump(&cv, name);
        }
        cv_close(&cv);
    }
}

/* Regions filled and clips selected in a mapped DC: FillRgn takes logical coordinates,
 * a clip region device coordinates. */
static void probe_mapped(void)
{
    Canvas cv;
    HRGN r = shape_region(3);
    HBRUSH red = CreateSolidBrush(P_RGB(0xFF, 0, 0));
    if (!cv_open(&cv, 24, 18, 32)) return;
    cv_fill(&cv, P_RGB(0xFF, 0xFF, 0xFF));
    /* The mode comes first because the extents take effect only in the isotropic and anisotropic
       modes. Here device = logical / 2 plus 3,2, so the region with the box 0,0,22,16 is filled
       within 3,2,14,10. */
    SetMapMode(cv.dc, MM_ANISOTROPIC);
    SetWindowExtEx(cv.dc, 2, 2, NULL);
    SetViewportExtEx(cv.dc, 1, 1, NULL);
    SetViewportOrgEx(cv.dc, 3, 2, NULL);
    printf("KV rgn.mapped.fill.ret %d\n", FillRgn(cv.dc, r, red));
    cv_dump(&cv, "rgn.mapped.fill");
    cv_fill(&cv, P_RGB(0xFF, 0xFF, 0xFF));
    printf("KV rgn.mapped.frame.ret %d\n", FrameRgn(cv.dc, r, red, 2, 2));
    cv_dump(&cv, "rgn.mapped.frame");
    cv_fill(&cv, P_RGB(0xFF, 0xFF, 0xFF));
    /* The clip region is taken in device units and is not halved: it stays at 0,0,22,16. Read back
       through the mapping as logical units, that box is -6,-4,38,28. */
    SelectClipRgn(cv.dc, r);
    kv_clipbox("rgn.mapped.clip", cv.dc);
    {
        /* Maps to 0,0,28,22 in device units, which covers the whole canvas, so the clip alone
           decides what turns red. */
        RECT rc = mkrect(-6, -4, 50, 40);
        FillRect(cv.dc, &rc, red);
    }
    cv_dump(&cv, "rgn.mapped.clip");
    cv_close(&cv);
    DeleteObject(r);
    DeleteObject(red);
}

/* The DC's mix mode applies to regions filled with a brush; an exclusion over no clip
 * starts from the whole surface. */
static void probe_mix(void)
{
    Canvas cv;
    HRGN r = shape_region(1);
    HRGN got = CreateRectRgn(0, 0, 0, 0);
    HBRUSH brush = CreateSolidBrush(P_RGB(0x33, 0x99, 0xFF));
    if (!cv_open(&cv, 24, 18, 32)) return;
    cv_fill(&cv, P_RGB(0xCC, 0x66, 0x00));
    /* The colours complement each other: 33,99,FF XOR CC,66,00 is FF,FF,FF, so the covered pixels
       turn white. R2_MERGEPEN below is a bitwise OR and also gives white for this pair. */
    SetROP2(cv.dc, R2_XORPEN);
    FillRgn(cv.dc, r, brush);
    cv_dump(&cv, "rgn.mix.fill_xor");
    cv_fill(&cv, P_RGB(0xCC, 0x66, 0x00));
    SetROP2(cv.dc, R2_MERGEPEN);
    FrameRgn(cv.dc, r, brush, 2, 1);
    cv_dump(&cv, "rgn.mix.frame_merge");
    cv_fill(&cv, P_RGB(0xCC, 0x66, 0x00));
    /* Sets a mix mode other than plain copy before InvertRgn, which takes no brush. Inverting
       CC,66,00 gives 33,99,FF. */
    SetROP2(cv.dc, R2_NOTCOPYPEN);
    InvertRgn(cv.dc, r);
    cv_dump(&cv, "rgn.mix.invert_notcopy");
    SetROP2(cv.dc, R2_COPYPEN);
    /* The rectangle reaches to y = 30 on a surface 18 high, so columns 4 to 7 are cut from row 4
       down to the bottom edge. */
    printf("KV rgn.mix.exclude %d\n", ExcludeClipRect(cv.dc, 4, 4, 8, 30));
    printf("KV rgn.mix.exclude.getclip %d\n", GetClipRgn(cv.dc, got));
    kv_box("rgn.mix.exclude", got);
    cv_close(&cv);
    DeleteObject(r);
    DeleteObject(got);
    DeleteObject(brush);
}

/* Regions filled, framed and selected as clips under mappings that flip or scale an axis,
 * and clips that move with the viewport origin, saved and restored. */
static void probe_mapped_more(void)
{
    /* Device = (logical - window org) * viewport ext / window ext + viewport org. The point 2,2
       lands on 2,15 in row 0, which flips y, and on 20,14 in row 4, which flips and scales both
       axes by 3/2. */
    static const int maps[][8] = {
        /* window org, window ext, viewport org, viewport ext */
        {0, 0, 1, -1, 0, 17, 1, 1},
        {0, 0, -1, 1, 23, 0, 1, 1},
        {0, 0, 2, 3, 1, 0, 3, 2},
        {4, 2, 1, 1, 0, 0, 1, 1},
        {0, 0, -2, -2, 23, 17, 3, 3},
    };
    Canvas cv;
    char name[64];
    int m;
    HBRUSH red = CreateSolidBrush(P_RGB(0xFF, 0, 0));
    for (m = 0; m < NELEM(maps); m++) {
        const int *q = maps[m];
        HRGN r = shape_region(3);
        RECT rc = mkrect(2, 2, 11, 9);
        if (!cv_open(&cv, 24, 18, 32)) return;
        SetMapMode(cv.dc, MM_ANISOTROPIC);
        SetWindowOrgEx(cv.dc, q[0], q[1], NULL);
        SetWindowExtEx(cv.dc, q[2], q[3], NULL);
        SetViewportOrgEx(cv.dc, q[4], q[5], NULL);
        SetViewportExtEx(cv.dc, q[6], q[7], NULL);
        cv_fill(&cv, P_RGB(0xFF, 0xFF, 0xFF));
        sprintf(name, "rgn.map.%d.fill", m);
        FillRgn(cv.dc, r, red);
        cv_dump(&cv, name);
        cv_fill(&cv, P_RGB(0xFF, 0xFF, 0xFF));
        sprintf(name, "rgn.map.%d.frame", m);
        FrameRgn(cv.dc, r, red, 1, 2);
        cv_dump(&cv, name);
        cv_fill(&cv, P_RGB(0xFF, 0xFF, 0xFF));
        sprintf(name, "rgn.map.%d.invert", m);
        InvertRgn(cv.dc, r);
        cv_dump(&cv, name);
        cv_fill(&cv, P_RGB(0xFF, 0xFF, 0xFF));
        sprintf(name, "rgn.map.%d.cliprect", m);
        printf("KV %s.intersect %d\n", name, IntersectClipRect(cv.dc, rc.left, rc.top, rc.right, rc.bottom));
        /* Cuts a hole into the rectangle set just before. The point 5,5 lies in that hole and 3,3
           beside it, so the two PtVisible calls below cover a clipped and an open spot. */
        printf("KV %s.exclude %d\n", name, ExcludeClipRect(cv.dc, 4, 4, 6, 6));
        /* These calls query the DC without changing it, so the unspecified order in which C
           evaluates the arguments does not affect the output. */
        printf("KV %s.visible %d %d %d\n", name, PtVisible(cv.dc, 5, 5), PtVisible(cv.dc, 3, 3), RectVisible(cv.dc, &rc));
        kv_clipbox(name, cv.dc);
        {
            RECT all = mkrect(-50, -50, 50, 50);
            FillRect(cv.dc, &all, red);
        }
        cv_dump(&cv, name);
        cv_close(&cv);
        DeleteObject(r);
    }
    /* A clip selected, the viewport moved, the clip offset, saved and restored. */
    {
        HRGN r = shape_region(0);
        int saved;
        RECT all = mkrect(-50, -50, 50, 50);
        if (!cv_open(&cv, 24, 18, 8)) return;
        cv_fill(&cv, P_RGB(0xFF, 0xFF, 0xFF));
        SelectClipRgn(cv.dc, r);
        /* A selected clip stays at its device position when the origin moves, but its logical box
           changes: 2,2,20,14 now reads as -1,0,17,12. */
        SetViewportOrgEx(cv.dc, 3, 2, NULL);
        /* Saves the clip together with the new origin. The offset and exclusion that follow are
           undone by RestoreDC, after which the clip box should read as it did here, while the
           pixels already drawn remain. */
        saved = SaveDC(cv.dc);
        printf("KV rgn.clipstate.offset %d\n", OffsetClipRgn(cv.dc, 2, -1));
        kv_clipbox("rgn.clipstate.offset", cv.dc);
        printf("KV rgn.clipstate.exclude %d\n", ExcludeClipRect(cv.dc, 0, 0, 24, 4));
        FillRect(cv.dc, &all, red);
        cv_dump(&cv, "rgn.clipstate.before_restore");
        RestoreDC(cv.dc, saved);
        kv_clipbox("rgn.clipstate.restored", cv.dc);
        cv_fill(&cv, P_RGB(0xFF, 0xFF, 0xFF));
        FillRect(cv.dc, &all, (HBRUSH)GetStockObject(BLACK_BRUSH));
        cv_dump(&cv, "rgn.clipstate.after_restore");
        cv_close(&cv);
        DeleteObject(r);
    }
    DeleteObject(red);
}

/* Clip rectangles that reach past the surface, over no clip region: the region keeps its
 * parts off the surface (GetClipRgn) and brings them in when it is offset. */
static void probe_clip_past_edge(void)
{
    /* The sixth number is just tested for nonzero; the second rectangle itself is fixed in the
       loop. In case 0 the clip -6,-4,5,7 moves by 4,3 to -2,-1,9,10 and shows as 0,0,9,10. Had it
       been cut to the surface before the move, 4,3,9,10 would be left. */
    static const int cases[][8] = {
        /* mapped, the rectangle, a second rectangle's left and top (0: none), the offset */
        {0, -6, -4, 5, 7, 0, 4, 3}, {0, 12, 9, 30, 20, 0, -8, -6}, {0, -20, -15, 3, 2, 0, 10, 9},
        {1, 1, 1, 6, 5, 0, 0, -2}, {0, -6, -4, 5, 7, 1, 0, 3},
    };
    HBRUSH red = CreateSolidBrush(P_RGB(0xFF, 0x00, 0x00));
    RECT all = mkrect(-40, -40, 40, 40);
    char name[64];
    int k;
    for (k = 0; k < NELEM(cases); k++) {
        const int *c = cases[k];
        Canvas cv;
        /* Starts as one pixel rather than empty, so a GetClipRgn call that leaves it alone shows
           up as the box 0,0,1,1. */
        HRGN got = CreateRectRgn(0, 0, 1, 1);
        int ret;
        if (!cv_open(&cv, 16, 12, 32)) return;
        cv_fill(&cv, P_RGB(0xFF, 0xFF, 0xFF));
        if (c[0]) {
            /* Maps x to x + 3 and y to 5 - 2y, so 1,1,6,5 becomes 4,-5,9,3 in device units. The
               logical offset 0,-2 is then a move of 4 pixels down. */
            SetMapMode(cv.dc, MM_ANISOTROPIC);
            SetWindowExtEx(cv.dc, 6, -4, NULL);
            SetViewportExtEx(cv.dc, 6, 8, NULL);
            SetViewportOrgEx(cv.dc, 3, 5, NULL);
        }
        sprintf(name, "rgn.pastedge.%d", k);
        ret = IntersectClipRect(cv.dc, c[1], c[2], c[3], c[4]);
        if (c[5]) ret = IntersectClipRect(cv.dc, 2, -8, 20, 5);
        printf("KV %s.ret %d getclip %d\n", name, ret, GetClipRgn(cv.dc, got));
        kv_box(name, got);
        printf("KV %s.offset %d\n", name, OffsetClipRgn(cv.dc, c[6], c[7]));
        kv_clipbox(name, cv.dc);
        FillRect(cv.dc, &all, red);
        cv_dump(&cv, name);
        cv_close(&cv);
        DeleteObject(got);
    }
    DeleteObject(red);
}

static void probe_bad(void)
{
    HRGN a = CreateRectRgn(0, 0, 4, 4);
    HRGN d = CreateRectRgn(0, 0, 0, 0);
    RECT box = mkrect(1, 2, 3, 4);
    /* The valid modes run from RGN_AND (1) to RGN_COPY (5), so 0 and 6 lie just outside at either
       end. */
    printf("KV rgn.bad.mode0 %d\n", CombineRgn(d, a, a, 0));
    printf("KV rgn.bad.mode6 %d\n", CombineRgn(d, a, a, 6));
    /* RGN_COPY reads the first source alone, so a null second one is allowed here, while RGN_OR
       below needs both. */
    printf("KV rgn.bad.copy_null_b %d\n", CombineRgn(d, a, NULL, RGN_COPY));
    printf("KV rgn.bad.or_null_b %d\n", CombineRgn(d, a, NULL, RGN_OR));
    /* The right edge would become 0x7FFFFFF4, which still fits a signed 32-bit integer, so a
       refusal comes from a limit on region coordinates and not from overflow. The box printed next
       tells whether a moved. */
    printf("KV rgn.bad.offset_far %d\n", OffsetRgn(a, 0x7FFFFFF0, 0));
    kv_box("rgn.bad.offset_far", a);
    /* The calls below use the stale handle on purpose. No object may be created between here and
       the last of them, since it could be given the same handle value. */
    DeleteObject(d);
    printf("KV rgn.bad.deleted_box %d\n", GetRgnBox(d, &box));
    printf("KV rgn.bad.deleted_pt %d\n", PtInRegion(d, 1, 1));
    printf("KV rgn.bad.deleted_offset %d\n", OffsetRgn(d, 1, 1));
    DeleteObject(a);
}

int main(void)
{
    make_palette();
    probe_rect_boxes();
    probe_combine();
    probe_equal();
    probe_fill(32);
    probe_fill(8);
    probe_clip(32);
    probe_clip(8);
    probe_mapped();
    probe_mix();
    probe_mapped_more();
    probe_clip_past_edge();
    probe_bad();
    /* Reached even if a probe returned early because cv_open failed, so END shows that the process
       ran through, not that all scenes were printed. */
    printf("END\n");
    return 0;
}
