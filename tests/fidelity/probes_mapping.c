/* probes_mapping.c - mapping modes: SetMapMode and what each mode leaves in the window
 * and viewport extents, isotropic adjustment, LPtoDP and DPtoLP with flipped axes and
 * odd ratios, and pens and fills drawn in mapped DCs, each axis flipped or not; clip
 * regions moved in mapped DCs. */
#include "probe_support.h"

/* Prints the mode, both extents and both origins of a DC as one KV line. The values come from the
   DC's own getters, not from what a caller set, so a mode that adjusts or ignores an extent shows
   here. */
static void kv_state(const char *name, HDC dc)
{
    SIZE we, ve;
    POINT wo, vo;
    GetWindowExtEx(dc, &we);
    GetViewportExtEx(dc, &ve);
    GetWindowOrgEx(dc, &wo);
    GetViewportOrgEx(dc, &vo);
    /* The casts make the arguments match %ld whatever integer type the platform's headers give
       LONG. */
    printf("KV %s mode=%d wext=%ld,%ld vext=%ld,%ld worg=%ld,%ld vorg=%ld,%ld\n", name, GetMapMode(dc),
           (long)we.cx, (long)we.cy, (long)ve.cx, (long)ve.cy, (long)wo.x, (long)wo.y, (long)vo.x, (long)vo.y);
}

/* Extents set in each mode, and what a mode change does to them. */
static void probe_modes(void)
{
    /* One DC serves the whole sequence, and each step starts from the state the step before left.
       Moving or dropping a call changes the lines after it. */
    HDC dc = CreateCompatibleDC(NULL);
    SIZE old;
    int r;
    kv_state("map.mode.default", dc);
    /* SetMapMode answers with the previous mode, so the number printed is the mode in force before
       the call, 1 (MM_TEXT) on a new DC. */
    printf("KV map.mode.set_aniso %d\n", SetMapMode(dc, MM_ANISOTROPIC));
    kv_state("map.mode.aniso", dc);
    /* The y extent is negative so that a sign lost on the way would show. `old` receives the
       extents the call replaces. */
    r = SetWindowExtEx(dc, 300, -200, &old);
    printf("KV map.mode.aniso_wext ret=%d old=%ld,%ld\n", r, (long)old.cx, (long)old.cy);
    r = SetViewportExtEx(dc, 120, 90, &old);
    printf("KV map.mode.aniso_vext ret=%d old=%ld,%ld\n", r, (long)old.cx, (long)old.cy);
    kv_state("map.mode.aniso_set", dc);
    /* Each of these two calls has a zero on one axis and a usable 5 on the other. The state
       printed next shows whether the 5 was taken although its partner is zero. */
    printf("KV map.mode.zero_wext %d\n", SetWindowExtEx(dc, 0, 5, NULL));
    printf("KV map.mode.zero_vext %d\n", SetViewportExtEx(dc, 5, 0, NULL));
    kv_state("map.mode.aniso_after_zero", dc);
    printf("KV map.mode.set_iso %d\n", SetMapMode(dc, MM_ISOTROPIC));
    kv_state("map.mode.iso_from_aniso", dc);
    printf("KV map.mode.set_aniso2 %d\n", SetMapMode(dc, MM_ANISOTROPIC));
    kv_state("map.mode.aniso_from_iso", dc);
    printf("KV map.mode.set_text %d\n", SetMapMode(dc, MM_TEXT));
    kv_state("map.mode.text", dc);
    /* MM_TEXT has fixed extents, and GDI ignores requests to change them. The return value, `old`
       and the state that follows show how such a call is answered. */
    r = SetWindowExtEx(dc, 50, 50, &old);
    printf("KV map.mode.text_wext ret=%d old=%ld,%ld\n", r, (long)old.cx, (long)old.cy);
    kv_state("map.mode.text_after_wext", dc);
    /* Valid modes run from 1 (MM_TEXT) to 8 (MM_ANISOTROPIC), so 0 and 9 are the nearest values
       outside. SetMapMode answers 0 on failure. */
    printf("KV map.mode.set_bad0 %d\n", SetMapMode(dc, 0));
    printf("KV map.mode.set_bad9 %d\n", SetMapMode(dc, 9));
    kv_state("map.mode.after_bad", dc);
    DeleteDC(dc);
}

/* Isotropic extents: the viewport extent that shrinks to keep units square. */
static void probe_isotropic(void)
{
    /* Each row is window x, y and then viewport x, y. Row 0 asks for 50/100 in x and 200/100 in y;
       with square device pixels the smaller scale wins, so the viewport's 200 shrinks to 50. Rows
       with negative extents show that the shrunk extent keeps its sign. */
    static const int ext[][4] = {
        {100, 100, 50, 200}, {100, 100, 200, 50}, {100, -100, 50, 200}, {-100, 100, 200, -50},
        {3, 7, 10, 10}, {7, 3, 10, 10}, {1000, 1, 1, 1000}, {100, 100, 99, 100}, {640, 480, 640, 480},
        {1, 1, 3, 2}, {300, 200, -31, 47},
    };
    char name[64];
    int i;
    for (i = 0; i < NELEM(ext); i++) {
        /* A new DC for each row keeps the adjusted extents of one row out of the next. */
        HDC dc = CreateCompatibleDC(NULL);
        POINT p[3];
        /* The mode has to come first, because in the default MM_TEXT the extent calls have no
           effect. The window extent goes before the viewport's, as the viewport is fitted to the
           window's ratio. */
        SetMapMode(dc, MM_ISOTROPIC);
        SetWindowExtEx(dc, ext[i][0], ext[i][1], NULL);
        SetViewportExtEx(dc, ext[i][2], ext[i][3], NULL);
        sprintf(name, "map.iso.%02d", i);
        kv_state(name, dc);
        /* One point with both coordinates positive and two of mixed signs, so that rounding is
           seen on both sides of zero. */
        p[0].x = 10; p[0].y = 10; p[1].x = -33; p[1].y = 71; p[2].x = 99; p[2].y = -5;
        LPtoDP(dc, p, 3);
        printf("KV %s.lptodp %ld,%ld %ld,%ld %ld,%ld\n", name, (long)p[0].x, (long)p[0].y, (long)p[1].x,
               (long)p[1].y, (long)p[2].x, (long)p[2].y);
        /* The window extent set after the viewport adjusts the viewport again. */
        SetWindowExtEx(dc, ext[i][1], ext[i][0], NULL);
        /* The swap gives row 4 a window of 7,3 in place of 3,7, while a row with equal extents
           such as 100,100 gets the same pair again. The viewport it is fitted to is the one
           already shrunk above. */
        sprintf(name, "map.iso.%02d.again", i);
        kv_state(name, dc);
        DeleteDC(dc);
    }
}

/* Anisotropic mappings: window/viewport origins and extents, points both ways. */
static const int g_maps[][8] = {
    /* window org, window ext, viewport org, viewport ext */
    {0, 0, 1, 1, 0, 0, 1, 1},
    {0, 0, 2, 2, 0, 0, 1, 1},
    {0, 0, 3, 3, 0, 0, 2, 2},
    {0, 0, 1, -1, 0, 20, 1, 1},
    {0, 0, -1, 1, 30, 0, 1, 1},
    {5, 7, 3, -2, 10, 20, 1, 1},
    {0, 0, 1000, 1000, 0, 0, 333, -333},
    {-3, 4, 7, 9, 11, 13, 5, -3},
    {10, 10, 2, 3, 0, 0, -3, 2},
    {0, 0, 100, -100, 12, 18, 24, 18},
    {2, -1, 4, 4, 0, 0, 6, 6},
    {0, 0, 3, 1, 1, 1, 1, 3},
};

/* Small points of both signs bring out halves: under the 2 to 1 mapping of g_maps row 1, the point
   3,5 lies at 1.5,2.5 and the x of -5,7 at -2.5. The larger ones show errors that grow with
   distance. */
static const int g_pts[][2] = {
    {0, 0}, {1, 1}, {-1, -1}, {2, 3}, {-2, -3}, {3, 5}, {-5, 7}, {7, -9}, {10, 10}, {-10, 11},
    {99, -101}, {333, 500}, {-1000, 999}, {17, 0}, {0, -17},
};

/* Sets an anisotropic mapping from a row of such a table. */
static void set_mapping(HDC dc, const int *q)
{
    /* The anisotropic mode must be set before the extents, which MM_TEXT would ignore. A logical x
       then maps to (x - q[0]) * q[6] / q[2] + q[4], and y likewise from the odd entries. With the
       row 5,7, 3,-2, 10,20, 1,1 the point 2,3 becomes -3 / 3 + 10 = 9 and -4 / -2 + 20 = 22. */
    SetMapMode(dc, MM_ANISOTROPIC);
    SetWindowOrgEx(dc, q[0], q[1], NULL);
    SetWindowExtEx(dc, q[2], q[3], NULL);
    SetViewportOrgEx(dc, q[4], q[5], NULL);
    SetViewportExtEx(dc, q[6], q[7], NULL);
}

/* Converts the same list of numbers twice under each mapping, once read as logical points and once
   as device points. The second conversion does not start from the first one's result, so a
   rounding error in one direction cannot hide behind the other. */
static void probe_points(void)
{
    char name[64];
    int m, i;
    for (m = 0; m < NELEM(g_maps); m++) {
        const int *q = g_maps[m];
        HDC dc = CreateCompatibleDC(NULL);
        POINT lp[NELEM(g_pts)], dp[NELEM(g_pts)];
        set_mapping(dc, q);
        for (i = 0; i < NELEM(g_pts); i++) {
            lp[i].x = g_pts[i][0]; lp[i].y = g_pts[i][1];
            dp[i] = lp[i];
        }
        sprintf(name, "map.pts.%02d", m);
        /* The conversion works in place, so the loop after it prints results. The number after the
           name is the call's return value. */
        printf("KV %s.lptodp %d", name, LPtoDP(dc, lp, NELEM(g_pts)));
        for (i = 0; i < NELEM(g_pts); i++) printf(" %ld,%ld", (long)lp[i].x, (long)lp[i].y);
        printf("\n");
        /* dp still holds the untouched input, here taken as device coordinates. */
        printf("KV %s.dptolp %d", name, DPtoLP(dc, dp, NELEM(g_pts)));
        for (i = 0; i < NELEM(g_pts); i++) printf(" %ld,%ld", (long)dp[i].x, (long)dp[i].y);
        printf("\n");
        DeleteDC(dc);
    }
}

/* Pseudo-random anisotropic mappings, each axis flipped or not, extents of odd ratios,
 * and points mapped both ways: where the rounding of halves shows. */
static unsigned g_seed = 2024u;
/* Returns a value from 0 to n - 1; n must be positive. The seed advances by unsigned arithmetic,
   which wraps without undefined behaviour, and the low 16 bits are dropped. From the seed 2024 the
   first step gives 131874305, whose upper part is 2012, so rnd(41) answers 2012 % 41 = 3. */
static int rnd(int n)
{
    g_seed = g_seed * 1103515245u + 12345u;
    return (int)((g_seed >> 16) % (unsigned)n);
}

/* Draws an extent that is never zero, as its size starts at 1. Picking the scale first makes small
   extents as frequent as large ones. Each call takes three draws: scale, size, sign. */
static int rnd_extent(void)
{
    static const int scales[] = {4, 10, 60, 1000, 30000};
    int v = 1 + rnd(scales[rnd(NELEM(scales))]);
    return rnd(2) ? -v : v;
}

/* Prints each mapping and its points before the results, so the output alone is enough to
   recompute each conversion. This is the one probe that draws from the shared seed. */
static void probe_points_table(void)
{
    char name[64];
    int m, i;
    for (m = 0; m < 80; m++) {
        HDC dc = CreateCompatibleDC(NULL);
        POINT lp[24], dp[24];
        int q[8];
        /* Every draw stands in a statement of its own, which fixes the order of the sequence;
           reordering them would change this mapping and all later ones. Window origins fall in
           -20..20 and viewport origins in -40..40. The first draw of a run is 3, so q[0] is -17. */
        q[0] = rnd(41) - 20; q[1] = rnd(41) - 20; q[2] = rnd_extent(); q[3] = rnd_extent();
        q[4] = rnd(81) - 40; q[5] = rnd(81) - 40; q[6] = rnd_extent(); q[7] = rnd_extent();
        set_mapping(dc, q);
        for (i = 0; i < NELEM(lp); i++) {
            /* The first 12 points lie within 20 of zero and the other 12 within 2000: a range of
               41 less 20, or of 4001 less 2000. */
            int range = i < 12 ? 41 : 4001;
            lp[i].x = rnd(range) - range / 2;
            lp[i].y = rnd(range) - range / 2;
            dp[i] = lp[i];
        }
        sprintf(name, "map.tbl.%02d", m);
        printf("KV %s.map %d,%d %d,%d %d,%d %d,%d\n", name, q[0], q[1], q[2], q[3], q[4], q[5], q[6], q[7]);
        /* The input has to be printed here, before the conversions below overwrite both arrays. */
        printf("KV %s.pts", name);
        for (i = 0; i < NELEM(lp); i++) printf(" %ld,%ld", (long)lp[i].x, (long)lp[i].y);
        printf("\n");
        LPtoDP(dc, lp, NELEM(lp));
        DPtoLP(dc, dp, NELEM(dp));
        printf("KV %s.lptodp", name);
        for (i = 0; i < NELEM(lp); i++) printf(" %ld,%ld", (long)lp[i].x, (long)lp[i].y);
        printf("\n");
        printf("KV %s.dptolp", name);
        for (i = 0; i < NELEM(dp); i++) printf(" %ld,%ld", (long)dp[i].x, (long)dp[i].y);
        printf("\n");
        DeleteDC(dc);
    }
}

/* Large coordinates converted both ways: within 27 device bits and 32 logical bits, where
 * single precision shows, and past them, where the conversions fail. */
static void probe_far(void)
{
    /* 16777217 is 2^24 + 1, the first whole number single precision cannot hold. 2^27 is
       134217728: row 11 starts one past it, and row 12 scales 134218 by 1000 to 134218000, also
       past it. Towards logical units the limit is 2147483647: 71582 * 30000 = 2147460000 fits,
       while 71583 * 30000 = 2147490000 does not. */
    static const struct { int wext, vext, x, y, to_device; } cases[] = {
        {1000, 1, 123456789, -98765432, 1}, {1, 1, 16777217, -16777219, 1}, {3, 7, 57000000, -57000001, 1},
        {7, 3, 123456789, 98765431, 1},     {1, 1000, 123456, -134217, 1},  {-1, 1, 134217720, -134217727, 1},
        {1000, 1, 2000000, -2147483, 0},    {3, 7, 134217727, -134217728, 0}, {1, 1, 134217720, -134217720, 0},
        {7, 3, 16777217, -16777219, 0},     {-30000, 1, 71582, -71582, 0},
        {1, 1, 134217729, 0, 1},            {1, 1000, 134218, 0, 1},        {7, 3, 2147483647, -2147483647, 1},
        {1, 1, 0, -134217729, 0},           {30000, 1, 71583, 5, 0},        {-30000, 1, 5, -71583, 0},
    };
    int i;
    for (i = 0; i < NELEM(cases); i++) {
        HDC dc = CreateCompatibleDC(NULL);
        POINT p;
        int ret;
        SetMapMode(dc, MM_ANISOTROPIC);
        SetWindowExtEx(dc, cases[i].wext, cases[i].wext, NULL);
        /* Both axes share one ratio, with y flipped, so a row tests each magnitude under both
           signs of the scale. */
        SetViewportExtEx(dc, cases[i].vext, -cases[i].vext, NULL);
        p.x = cases[i].x; p.y = cases[i].y;
        /* The result is stored first because the printf below reads p, and the order in which a
           call's arguments are evaluated is unspecified. */
        ret = cases[i].to_device ? LPtoDP(dc, &p, 1) : DPtoLP(dc, &p, 1);
        /* The point is printed even when ret is 0, which shows what a failed conversion leaves in
           it. The 11 is the index of the first row expected to fail, so it must move if rows are
           added before that one. */
        printf("KV map.%s.%02d %s ret=%d %ld,%ld\n", i < 11 ? "big" : "far", i, cases[i].to_device ? "lptodp" : "dptolp",
               ret, (long)p.x, (long)p.y);
        DeleteDC(dc);
    }
}

/* Draws `body` with a red pen of the style and width and a solid brush of the colour
 * selected, then puts the DC's own back. */
static void with_pen(HDC dc, int style, int pen_width, COLORREF brush_colour, void (*body)(HDC))
{
    HPEN pen = CreatePen(style, pen_width, P_RGB(0xFF, 0, 0));
    HBRUSH brush = CreateSolidBrush(brush_colour);
    /* The DC's former pen and brush are kept because GDI will not delete an object while it is
       selected; they go back in before the two deletes. */
    HGDIOBJ op = SelectObject(dc, pen), ob = SelectObject(dc, brush);
    body(dc);
    SelectObject(dc, op);
    SelectObject(dc, ob);
    DeleteObject(pen);
    DeleteObject(brush);
}

/* Shapes drawn through a mapping: pen widths scale with it, fills follow the mapped box. */
static void shapes_body(HDC dc)
{
    /* All the shapes lie within logical 0..30 by 0..20, so a mapping that doubles them just fits
       the 60 x 40 canvas: 28 becomes 56 and 19 becomes 38. */
    RECT rc = mkrect(22, 2, 28, 8);
    POINT tri[3];
    tri[0].x = 2; tri[0].y = 12; tri[1].x = 10; tri[1].y = 18; tri[2].x = 2; tri[2].y = 18;
    Rectangle(dc, 2, 2, 10, 10);
    Ellipse(dc, 12, 2, 20, 10);
    /* FillRect uses the brush it is given and no pen, so this box follows the mapping alone and is
       the same for each pen width. */
    FillRect(dc, &rc, (HBRUSH)GetStockObject(BLACK_BRUSH));
    Polygon(dc, tri, 3);
    MoveToEx(dc, 12, 12, NULL);
    LineTo(dc, 28, 18);
    /* Drawn last on purpose of order: its filled inside covers the end of the line above, which
       enters this box at 20,15. */
    RoundRect(dc, 20, 11, 28, 19, 4, 4);
}

/* Takes the width before the style, as the rows of `pens` hold them, while with_pen and CreatePen
   take the style first. */
static void draw_shapes(HDC dc, int pen_width, int style)
{
    with_pen(dc, style, pen_width, P_RGB(0, 0, 0xFF), shapes_body);
}

static void probe_drawing(void)
{
    /* Flipped rows move the origin to the far edge to stay in view. With 1,-1 and a viewport
       origin of 39, logical y 0 falls on the canvas's last row and y 19 on row 20. */
    static const int maps[][8] = {
        {0, 0, 1, 1, 0, 0, 1, 1},
        {0, 0, 1, 1, 0, 0, 2, 2},
        {0, 0, 2, 2, 0, 0, 3, 3},
        {0, 0, 1, -1, 0, 39, 1, 1},
        {0, 0, -1, 1, 59, 0, 1, 1},
        {0, 0, 3, 2, 1, 1, 4, 3},
        {0, 0, 2, -3, 0, 38, 4, 4},
        {0, 0, 4, 4, 0, 0, 5, 3},
        {10, 10, 1, 1, 0, 0, 1, 1},
        {0, 0, 10, 10, 0, 0, 21, 19},
    };
    /* Each row is width, then style. Width 0 means one device pixel under any mapping, whereas
       width 1 grows with the scale, so the first two rows part as soon as a mapping enlarges. */
    static const int pens[][2] = {{0, PS_SOLID}, {1, PS_SOLID}, {2, PS_SOLID}, {3, PS_SOLID}, {1, PS_DOT}, {3, PS_INSIDEFRAME}};
    Canvas cv;
    char name[64];
    int m, p;
    for (m = 0; m < NELEM(maps); m++)
        for (p = 0; p < NELEM(pens); p++) {
            const int *q = maps[m];
            /* A canvas that cannot be opened ends the whole probe, the isotropic scene included,
               not just this picture. */
            if (!cv_open(&cv, 60, 40, 32)) return;
            cv_fill(&cv, P_RGB(0xFF, 0xFF, 0xFF));
            set_mapping(cv.dc, q);
            draw_shapes(cv.dc, pens[p][0], pens[p][1]);
            sprintf(name, "map.draw.%02d.pen%d_%d", m, pens[p][0], pens[p][1]);
            cv_dump(&cv, name);
            cv_close(&cv);
        }
    /* Isotropic drawing with a flipped y axis. */
    if (!cv_open(&cv, 60, 40, 32)) return;
    cv_fill(&cv, P_RGB(0xFF, 0xFF, 0xFF));
    SetMapMode(cv.dc, MM_ISOTROPIC);
    /* The request is 60/30 = 2 in x and 60/20 = 3 in y. With square pixels the smaller scale holds
       and the viewport's y extent becomes -40, so logical y 0 to 19 runs from row 39 up to row 1. */
    SetWindowExtEx(cv.dc, 30, 20, NULL);
    SetViewportExtEx(cv.dc, 60, -60, NULL);
    SetViewportOrgEx(cv.dc, 0, 39, NULL);
    kv_state("map.iso_draw.state", cv.dc);
    draw_shapes(cv.dc, 2, PS_SOLID);
    cv_dump(&cv, "map.draw.iso");
    cv_close(&cv);
}

/* Mappings that flip one axis or both at odd ratios: rectangles, lines in every direction,
 * a polyline and a fill with pens of several widths, and ellipses on a scene of their own. */
static void flipped_lines(HDC dc)
{
    RECT rc = mkrect(32, 2, 40, 8);
    POINT zig[4];
    zig[0].x = 22; zig[0].y = 20; zig[1].x = 28; zig[1].y = 26; zig[2].x = 22; zig[2].y = 30; zig[3].x = 34; zig[3].y = 31;
    Rectangle(dc, 2, 2, 12, 10);
    /* The corners come with the larger y first, so this box is already turned over before the
       mapping flips anything. */
    Rectangle(dc, 3, 24, 5, 13);
    /* The four lines run right and down, steeply down, up to the left, and straight left. LineTo
       leaves out its end point, so the direction decides which end lacks a pixel. */
    MoveToEx(dc, 14, 2, NULL);
    LineTo(dc, 30, 9);
    MoveToEx(dc, 14, 12, NULL);
    LineTo(dc, 16, 30);
    MoveToEx(dc, 30, 30, NULL);
    LineTo(dc, 20, 14);
    MoveToEx(dc, 40, 12, NULL);
    LineTo(dc, 32, 12);
    /* Polyline neither closes nor fills the zigzag, and it does not use or move the current
       position. */
    Polyline(dc, zig, 4);
    FillRect(dc, &rc, (HBRUSH)GetStockObject(BLACK_BRUSH));
}

static void flipped_ellipses(HDC dc)
{
    Ellipse(dc, 2, 2, 12, 10);
    Ellipse(dc, 14, 3, 21, 20);
    Ellipse(dc, 24, 2, 40, 9);
    /* The two radial points are opposite corners of the box, so the cut runs through the centre
       8,20 and leaves half the circle. Which half is drawn depends on the arc's direction, so a
       flip that reversed it would show. */
    Chord(dc, 2, 14, 14, 26, 14, 14, 2, 26);
}

static void probe_flipped(void)
{
    /* Ratios such as 3 to 2 put many edges on halves: in the third row x maps to 59 - 1.5x, so 2
       lands on 56 but 3 on 54.5. */
    static const int maps[][8] = {
        {0, 0, 1, -1, 0, 39, 1, 1},
        {0, 0, -1, 1, 59, 0, 1, 1},
        {0, 0, -2, -2, 59, 39, 3, 3},
        {0, 0, 3, -2, 1, 38, 4, 3},
        {0, 0, -5, 3, 58, 1, 7, 4},
        {5, -3, 7, 9, 0, 0, -9, -11},
        {0, 0, 10, -10, 0, 39, 13, 13},
        {0, 0, 2, -2, 0, 39, 1, 1},
        {1, 1, 3, 3, -1, -1, -4, 5},
    };
    static const int widths[] = {1, 2, 3, 5};
    Canvas cv;
    char name[64];
    int m, w, e;
    for (m = 0; m < NELEM(maps); m++)
        for (e = 0; e < 2; e++)
            for (w = 0; w < NELEM(widths); w++) {
                /* Ellipses skip every second width and are drawn with pens of 1 and 3, so a
                   mapping yields four line scenes and two ellipse scenes. */
                if (e && w % 2) continue;
                if (!cv_open(&cv, 60, 40, 32)) return;
                cv_fill(&cv, P_RGB(0xFF, 0xFF, 0xFF));
                set_mapping(cv.dc, maps[m]);
                with_pen(cv.dc, PS_SOLID, widths[w], P_RGB(0, 0x99, 0), e ? flipped_ellipses : flipped_lines);
                sprintf(name, "map.flip.%02d.%s.pen%d", m, e ? "ellipse" : "lines", widths[w]);
                cv_dump(&cv, name);
                cv_close(&cv);
            }
}

/* Clip rectangles and the clip box in a mapped DC. */
static void probe_clip(void)
{
    Canvas cv;
    RECT box, all = mkrect(-100, -100, 100, 100);
    int r;
    if (!cv_open(&cv, 30, 20, 32)) return;
    cv_fill(&cv, P_RGB(0xFF, 0xFF, 0xFF));
    SetMapMode(cv.dc, MM_ANISOTROPIC);
    /* With the origin below, x maps to 1.5x + 1 and y to 19 - 1.5y, so odd coordinates fall on
       half pixels. */
    SetWindowExtEx(cv.dc, 2, -2, NULL);
    SetViewportExtEx(cv.dc, 3, 3, NULL);
    SetViewportOrgEx(cv.dc, 1, 19, NULL);
    /* No clip is set yet, so this is the whole canvas, given in logical units as GetClipBox
       answers in those. */
    r = GetClipBox(cv.dc, &box);
    printf("KV map.clip.box0 %d %ld,%ld,%ld,%ld\n", r, (long)box.left, (long)box.top, (long)box.right, (long)box.bottom);
    /* The edges lie at device 2.5 and 20.5 across and 5.5 and 17.5 down, so rounding decides which
       border pixels stay in. */
    r = IntersectClipRect(cv.dc, 1, 1, 13, 9);
    GetClipBox(cv.dc, &box);
    printf("KV map.clip.box1 %d %ld,%ld,%ld,%ld\n", r, (long)box.left, (long)box.top, (long)box.right, (long)box.bottom);
    /* The hole lies inside the clip, so the box around it should not change while the region stops
       being a plain rectangle. r is this call's answer; that of GetClipBox is dropped. */
    r = ExcludeClipRect(cv.dc, 4, 3, 7, 6);
    GetClipBox(cv.dc, &box);
    printf("KV map.clip.box2 %d %ld,%ld,%ld,%ld\n", r, (long)box.left, (long)box.top, (long)box.right, (long)box.bottom);
    /* The rectangle reaches far past the canvas on every side, so the clip alone shapes what is
       filled. */
    FillRect(cv.dc, &all, (HBRUSH)GetStockObject(GRAY_BRUSH));
    cv_dump(&cv, "map.clip");
    cv_close(&cv);
}

/* OffsetClipRgn in mapped DCs: the move in logical units scaled with the sign of each axis,
 * the clip region (device units) and the clip box it leaves. */
static void probe_offset_clip(void)
{
    /* The first two rows differ in the window origin alone. A move is a distance, so it should
       scale by the extents and ignore the origins: 1,1 is 1.5 device pixels on both, and -1.5 in
       the third row. */
    static const int maps[][8] = {
        {0, 0, 2, 2, 0, 0, 3, 3},      {1, 1, 2, 2, 0, 0, 3, 3},   {0, 0, -2, -2, 59, 59, 3, 3},
        {0, 0, 3, 3, 0, 0, 2, -2},     {5, 3, 10, -10, 7, 50, 13, 13}, {0, 0, 4, 4, 1, 1, 3, 3},
        {0, 0, -10, 10, 50, 0, 13, 13}, {0, 0, 3, -3, 0, 50, 1, 1},  {0, 0, 1, 1, 0, 0, -1, -1},
    };
    static const int moves[][2] = {{1, 1}, {-1, -1}, {3, -3}, {5, 7}, {-7, 2}, {10, -10}, {-5, -5}};
    char name[64];
    int m, o;
    for (m = 0; m < NELEM(maps); m++)
        for (o = 0; o < NELEM(moves); o++) {
            Canvas cv;
            /* `got` has to exist beforehand, because GetClipRgn fills a region it is handed and
               does not create one. */
            HRGN r = CreateRectRgn(10, 10, 20, 20), got = CreateRectRgn(0, 0, 0, 0);
            RECT b;
            if (!cv_open(&cv, 60, 60, 32)) return;
            set_mapping(cv.dc, maps[m]);
            /* A clip region is taken in device units, so it starts at 10..20 under every mapping.
               The DC keeps a copy, which is why r can be deleted separately. */
            SelectClipRgn(cv.dc, r);
            sprintf(name, "map.offclip.%d.%d", m, o);
            printf("KV %s ret=%d", name, OffsetClipRgn(cv.dc, moves[o][0], moves[o][1]));
            GetClipRgn(cv.dc, got);
            GetRgnBox(got, &b);
            printf(" rgn=%ld,%ld,%ld,%ld", (long)b.left, (long)b.top, (long)b.right, (long)b.bottom);
            /* The region's box above is in device units and this one in logical units, so the two
               sets of numbers differ wherever the mapping is not 1 to 1. */
            GetClipBox(cv.dc, &b);
            printf(" clipbox=%ld,%ld,%ld,%ld\n", (long)b.left, (long)b.top, (long)b.right, (long)b.bottom);
            DeleteObject(r);
            DeleteObject(got);
            cv_close(&cv);
        }
}

/* The metric modes: their extents, points in them and shapes drawn there. */
static void probe_metric(void)
{
    /* The values of MM_LOMETRIC, MM_HIMETRIC, MM_LOENGLISH, MM_HIENGLISH and MM_TWIPS. In all five
       the y axis points up. */
    static const int modes[] = {2, 3, 4, 5, 6};
    Canvas cv;
    char name[64];
    int i, k;
    for (i = 0; i < NELEM(modes); i++) {
        HDC dc = CreateCompatibleDC(NULL);
        POINT p[4];
        SIZE old;
        sprintf(name, "map.metric.%d", modes[i]);
        printf("KV %s.set %d\n", name, SetMapMode(dc, modes[i]));
        kv_state(name, dc);
        p[0].x = 0; p[0].y = 0; p[1].x = 100; p[1].y = -100; p[2].x = -37; p[2].y = 55; p[3].x = 1000; p[3].y = 1000;
        LPtoDP(dc, p, 4);
        printf("KV %s.lptodp", name);
        for (k = 0; k < 4; k++) printf(" %ld,%ld", (long)p[k].x, (long)p[k].y);
        printf("\n");
        /* Three fresh points replace the converted ones; p[3] still holds an earlier result, so
           the count drops to 3. */
        p[0].x = 10; p[0].y = 10; p[1].x = 1; p[1].y = -1; p[2].x = 17; p[2].y = 3;
        DPtoLP(dc, p, 3);
        printf("KV %s.dptolp", name);
        for (k = 0; k < 3; k++) printf(" %ld,%ld", (long)p[k].x, (long)p[k].y);
        printf("\n");
        /* The metric modes fix their extents, so the state printed afterwards should match the one
           from before. */
        printf("KV %s.setext %d\n", name, SetWindowExtEx(dc, 5, 5, &old));
        sprintf(name, "map.metric.%d.after_setext", modes[i]);
        kv_state(name, dc);
        DeleteDC(dc);
    }
    if (!cv_open(&cv, 60, 40, 32)) return;
    cv_fill(&cv, P_RGB(0xFF, 0xFF, 0xFF));
    SetMapMode(cv.dc, MM_LOMETRIC);
    /* With y pointing up, positive coordinates would lie above the canvas; this origin puts
       logical 0 on its last row. */
    SetViewportOrgEx(cv.dc, 0, 39, NULL);
    {
        /* A unit is a tenth of a millimetre here, so the pen is 0.8 mm wide and the drawing's 150
           units are 15 mm, about 57 pixels at 96 dots an inch. */
        HPEN pen = CreatePen(PS_SOLID, 8, P_RGB(0xFF, 0, 0));
        HGDIOBJ op = SelectObject(cv.dc, pen);
        RECT rc = mkrect(100, 20, 140, 60);
        Rectangle(cv.dc, 5, 5, 60, 90);
        Ellipse(cv.dc, 70, 5, 150, 60);
        FillRect(cv.dc, &rc, (HBRUSH)GetStockObject(BLACK_BRUSH));
        MoveToEx(cv.dc, 0, 100, NULL);
        LineTo(cv.dc, 150, 80);
        SelectObject(cv.dc, op);
        DeleteObject(pen);
    }
    cv_dump(&cv, "map.metric.draw");
    cv_close(&cv);
}

/* Each probe makes its own DCs or canvases, so their order sets the order of the output and not
   its numbers. */
int main(void)
{
    make_palette();
    probe_modes();
    probe_isotropic();
    probe_points();
    probe_points_table();
    probe_far();
    probe_drawing();
    probe_flipped();
    probe_clip();
    probe_offset_clip();
    probe_metric();
    printf("END\n");
    return 0;
}
