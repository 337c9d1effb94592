/* probes_region_shapes.c - elliptic, round-rectangle and polygon regions: the pixels
 * each covers (PtInRegion over a grid, as the spans of each row), their boxes and kinds,
 * EqualRgn, CombineRgn with rectangles and with each other in every mode, FillRgn,
 * PaintRgn, FrameRgn and InvertRgn of them, and them as clip regions under drawing;
 * bad input (counts, modes, huge coordinates). */
#include "probe_support.h"

/* The box and kind of a region as "<name>.box", then the spans of its rows over
 * [x0, x1) x [y0, y1) as "<name>.rows". */
static void kv_shape(const char *name, HRGN rgn, int x0, int y0, int x1, int y1)
{
    char rec[96];
    sprintf(rec, "%s.box", name);
    kv_region_box(rec, rgn);
    if (!rgn) return;
    sprintf(rec, "%s.rows", name);
    kv_region_rows(rec, rgn, x0, y0, x1, y1);
}

/* Ellipses of every width and height in the table, from the origin. */
static const int g_sizes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 17, 20, 21, 22, 24, 25, 31, 32, 33, 40};

static void probe_ellipses(void)
{
    char name[64];
    int i, j;
    for (i = 0; i < NELEM(g_sizes); i++)
        for (j = 0; j < NELEM(g_sizes); j++) {
            int w = g_sizes[i], h = g_sizes[j];
            HRGN r = CreateEllipticRgn(0, 0, w, h);
            sprintf(name, "rgn.shape.ell.%dx%d", w, h);
            kv_shape(name, r, -1, -1, w + 2, h + 2);
            DeleteObject(r);
        }
}

/* Ellipses placed elsewhere: reversed corners, negative, far, and the indirect form. */
static void probe_ellipse_places(void)
{
    static const int e[][4] = {
        {5, 5, 0, 0}, {10, 0, 0, 10}, {3, 4, -5, -6}, {30, 31, 70, 73}, {-20, 7, 1, 12}, {100000, 200000, 100013, 200009},
    };
    char name[64];
    int i;
    for (i = 0; i < NELEM(e); i++) {
        int l = e[i][0] < e[i][2] ? e[i][0] : e[i][2], t = e[i][1] < e[i][3] ? e[i][1] : e[i][3];
        int r = e[i][0] < e[i][2] ? e[i][2] : e[i][0], b = e[i][1] < e[i][3] ? e[i][3] : e[i][1];
        HRGN h = CreateEllipticRgn(e[i][0], e[i][1], e[i][2], e[i][3]);
        sprintf(name, "rgn.shape.place.%d", i);
        kv_shape(name, h, l - 1, t - 1, r + 1, b + 1);
        DeleteObject(h);
    }
    {
        RECT rc = mkrect(14, 9, 2, 1);
        HRGN h = CreateEllipticRgnIndirect(&rc);
        kv_shape("rgn.shape.place.indirect", h, 0, 0, 16, 11);
        DeleteObject(h);
    }
}

/* Round rectangles: boxes by corner sizes, negative, zero, one, larger than the box. */
static const int g_rr_boxes[][4] = {{1, 2, 21, 16}, {1, 2, 14, 11}, {0, 0, 30, 7}, {3, 0, 12, 30}, {16, 16, 0, 0}};
static const int g_corners[] = {-6, 0, 1, 2, 3, 4, 5, 8, 13, 20, 40};

static void probe_round_rects(void)
{
    char name[64];
    int i, j, k;
    for (i = 0; i < NELEM(g_rr_boxes); i++)
        for (j = 0; j < NELEM(g_corners); j++)
            for (k = 0; k < NELEM(g_corners); k++) {
                const int *b = g_rr_boxes[i];
                HRGN h = CreateRoundRectRgn(b[0], b[1], b[2], b[3], g_corners[j], g_corners[k]);
                sprintf(name, "rgn.shape.rr.%d.%dx%d", i, g_corners[j], g_corners[k]);
                kv_shape(name, h, -1, -1, 32, 32);
                DeleteObject(h);
            }
}

/* Polygons: triangles, rectangles, self-crossing stars and bow ties, nested turns (where
 * the fill modes differ), collinear, repeated and fewer points, negative coordinates. */
typedef struct { int n; POINT p[10]; } Poly;
static const Poly g_polys[] = {
    {3, {{2, 2}, {20, 4}, {8, 18}}},
    {4, {{1, 1}, {25, 1}, {25, 20}, {1, 20}}},
    {4, {{3, 3}, {27, 20}, {27, 3}, {3, 20}}},
    {5, {{14, 0}, {20, 27}, {2, 9}, {27, 9}, {8, 27}}},
    {5, {{0, 0}, {10, 10}, {20, 0}, {20, 20}, {0, 20}}},
    {6, {{5, 5}, {5, 5}, {15, 5}, {15, 15}, {10, 15}, {5, 15}}},
    {3, {{1, 1}, {10, 10}, {20, 20}}},
    {2, {{2, 2}, {20, 10}}},
    {1, {{4, 4}}},
    {0, {{0, 0}}},
    {5, {{3, 1}, {28, 7}, {3, 13}, {28, 19}, {3, 25}}},
    {5, {{0, 0}, {7, 3}, {27, 5}, {12, 26}, {1, 21}}},
    {3, {{-5, -5}, {10, 2}, {4, 30}}},
    {3, {{25, 3}, {2, 3}, {14, 22}}},
    {4, {{10, 0}, {20, 10}, {10, 20}, {0, 10}}},
    {4, {{0, 0}, {30, 1}, {29, 30}, {1, 29}}},
    {10, {{2, 2}, {28, 2}, {28, 28}, {2, 28}, {2, 2}, {8, 8}, {22, 8}, {22, 22}, {8, 22}, {8, 8}}},
    {10, {{2, 2}, {28, 2}, {28, 28}, {2, 28}, {2, 2}, {8, 8}, {8, 22}, {22, 22}, {22, 8}, {8, 8}}},
    {8, {{4, 4}, {24, 4}, {24, 24}, {10, 24}, {10, 10}, {18, 10}, {18, 18}, {4, 18}}},
    {6, {{0, 15}, {15, 0}, {30, 15}, {0, 15}, {15, 30}, {30, 15}}},
    {4, {{5, 5}, {5, 25}, {5, 25}, {5, 5}}},
    {7, {{1, 1}, {9, 1}, {17, 1}, {29, 1}, {29, 13}, {15, 29}, {1, 13}}},
};

static void probe_polygons(void)
{
    char name[64];
    int i, m;
    for (i = 0; i < NELEM(g_polys); i++)
        for (m = ALTERNATE; m <= WINDING; m++) {
            HRGN h = CreatePolygonRgn(g_polys[i].p, g_polys[i].n, m);
            sprintf(name, "rgn.shape.poly.%02d.%s", i, m == ALTERNATE ? "alt" : "wind");
            kv_shape(name, h, -6, -6, 32, 32);
            DeleteObject(h);
        }
}

/* The shapes combined with a rectangle and with each other, in every mode. */
static HRGN make_shape(int which)
{
    switch (which) {
    case 0: return CreateEllipticRgn(2, 1, 22, 17);
    case 1: return CreateRoundRectRgn(8, 4, 30, 20, 10, 7);
    case 2: return CreatePolygonRgn(g_polys[3].p, g_polys[3].n, ALTERNATE);
    case 3: return CreatePolygonRgn(g_polys[3].p, g_polys[3].n, WINDING);
    default: return CreateRectRgn(5, 6, 18, 25);
    }
}

static void probe_combine(void)
{
    static const int modes[] = {RGN_AND, RGN_OR, RGN_XOR, RGN_DIFF, RGN_COPY};
    static const char *const mode_names[] = {"and", "or", "xor", "diff", "copy"};
    char name[64];
    int a, b, m;
    for (a = 0; a < 5; a++)
        for (b = 0; b < 5; b++) {
            if (a == b) continue;
            for (m = 0; m < NELEM(modes); m++) {
                HRGN ra = make_shape(a), rb = make_shape(b), d = CreateRectRgn(0, 0, 0, 0);
                int kind = CombineRgn(d, ra, rb, modes[m]);
                sprintf(name, "rgn.shape.comb.%d%d.%s", a, b, mode_names[m]);
                printf("KV %s.ret %d\n", name, kind);
                kv_shape(name, d, -1, -1, 32, 32);
                DeleteObject(ra);
                DeleteObject(rb);
                DeleteObject(d);
            }
        }
}

/* EqualRgn between shapes that cover the same pixels by different calls, and not. */
static void probe_equal(void)
{
    static const POINT square[4] = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
    static const struct { const char *name; int a, b; } pairs[] = {
        {"reversed", 0, 1}, {"roundrect_whole", 0, 2}, {"roundrect_over", 0, 3}, {"taller", 0, 4},
        {"copy", 0, 11}, {"poly_rect", 6, 5}, {"square_corners", 5, 7}, {"empty_ellipse", 8, 10},
        {"empty_poly", 9, 10},
    };
    HRGN r[12];
    int i;
    r[0] = CreateEllipticRgn(0, 0, 10, 8);
    r[1] = CreateEllipticRgn(10, 8, 0, 0);
    r[2] = CreateRoundRectRgn(0, 0, 10, 8, 10, 8);
    r[3] = CreateRoundRectRgn(0, 0, 10, 8, 40, 40);
    r[4] = CreateEllipticRgn(0, 0, 10, 9);
    r[5] = CreateRectRgn(0, 0, 4, 4);
    r[6] = CreatePolygonRgn(square, 4, ALTERNATE);
    r[7] = CreateRoundRectRgn(0, 0, 5, 5, 1, 1);
    r[8] = CreateEllipticRgn(0, 0, 1, 1);
    r[9] = CreatePolygonRgn(square, 2, WINDING);
    r[10] = CreateRectRgn(0, 0, 0, 0);
    r[11] = CreateRectRgn(0, 0, 0, 0);
    CombineRgn(r[11], r[0], NULL, RGN_COPY);
    for (i = 0; i < NELEM(pairs); i++) printf("KV rgn.shape.equal.%s %d\n", pairs[i].name, EqualRgn(r[pairs[i].a], r[pairs[i].b]));
    for (i = 0; i < NELEM(r); i++) DeleteObject(r[i]);
}

/* The shapes filled, painted, framed and inverted, on 32 and 8 bits. */
static void probe_paint(void)
{
    static const int bpps[] = {32, 8};
    char name[64];
    int i, s;
    for (i = 0; i < NELEM(bpps); i++)
        for (s = 0; s < 4; s++) {
            Canvas cv;
            HRGN r = make_shape(s);
            HBRUSH red = CreateSolidBrush(P_RGB(0xFF, 0, 0)), blue = CreateSolidBrush(P_RGB(0, 0, 0xFF));
            HGDIOBJ old;
            if (!cv_open(&cv, 32, 30, bpps[i])) return;
            cv_fill(&cv, P_RGB(0xFF, 0xFF, 0xFF));
            FillRgn(cv.dc, r, red);
            sprintf(name, "rgn.shape.paint.%d.%d.fill", bpps[i], s);
            cv_dump(&cv, name);
            cv_fill(&cv, P_RGB(0xFF, 0xFF, 0xFF));
            old = SelectObject(cv.dc, blue);
            PaintRgn(cv.dc, r);
            SelectObject(cv.dc, old);
            FrameRgn(cv.dc, r, red, 2, 1);
            sprintf(name, "rgn.shape.paint.%d.%d.frame", bpps[i], s);
            cv_dump(&cv, name);
            cv_fill(&cv, P_RGB(0x33, 0x66, 0x99));
            InvertRgn(cv.dc, r);
            sprintf(name, "rgn.shape.paint.%d.%d.invert", bpps[i], s);
            cv_dump(&cv, name);
            cv_close(&cv);
            DeleteObject(r);
            DeleteObject(red);
            DeleteObject(blue);
        }
}

/* The shapes as clip regions under drawing, and combined with a clip in every mode. */
static void probe_clip(void)
{
    static const int modes[] = {RGN_AND, RGN_OR, RGN_XOR, RGN_DIFF, RGN_COPY};
    static const char *const mode_names[] = {"and", "or", "xor", "diff", "copy"};
    char name[64];
    int s, m;
    for (s = 0; s < 4; s++) {
        Canvas cv;
        HRGN r = make_shape(s);
        HBRUSH green = CreateSolidBrush(P_RGB(0, 0x99, 0));
        HPEN pen = CreatePen(PS_SOLID, 3, P_RGB(0, 0, 0xFF));
        HGDIOBJ oldb, oldp;
        RECT all = mkrect(0, 0, 32, 30);
        if (!cv_open(&cv, 32, 30, 32)) return;
        cv_fill(&cv, P_RGB(0xFF, 0xFF, 0xFF));
        printf("KV rgn.shape.clip.%d.select %d\n", s, SelectClipRgn(cv.dc, r));
        FillRect(cv.dc, &all, green);
        oldb = SelectObject(cv.dc, GetStockObject(NULL_BRUSH));
        oldp = SelectObject(cv.dc, pen);
        Ellipse(cv.dc, 4, 3, 28, 27);
        MoveToEx(cv.dc, 0, 29, NULL);
        LineTo(cv.dc, 31, 0);
        SelectObject(cv.dc, oldb);
        SelectObject(cv.dc, oldp);
        sprintf(name, "rgn.shape.clip.%d.draw", s);
        cv_dump(&cv, name);
        for (m = 0; m < NELEM(modes); m++) {
            HRGN base = CreateEllipticRgn(0, 8, 26, 30);
            RECT box;
            int kind;
            cv_fill(&cv, P_RGB(0xFF, 0xFF, 0xFF));
            SelectClipRgn(cv.dc, base);
            kind = ExtSelectClipRgn(cv.dc, r, modes[m]);
            p_memset(&box, 0, sizeof box);
            printf("KV rgn.shape.clip.%d.%s.ret %d clipbox=%d", s, mode_names[m], kind, GetClipBox(cv.dc, &box));
            printf(" %ld,%ld,%ld,%ld\n", (long)box.left, (long)box.top, (long)box.right, (long)box.bottom);
            PatBlt(cv.dc, 0, 0, 32, 30, BLACKNESS);
            sprintf(name, "rgn.shape.clip.%d.%s", s, mode_names[m]);
            cv_dump(&cv, name);
            DeleteObject(base);
        }
        SelectClipRgn(cv.dc, NULL);
        cv_close(&cv);
        DeleteObject(r);
        DeleteObject(green);
        DeleteObject(pen);
    }
}

/* Bad input: negative counts, unknown modes, huge corners, coordinates near the ends of
 * their range (null pointers are the unit tests' task: the reference faults on them). */
static void probe_bad(void)
{
    static const POINT tri[3] = {{1, 1}, {9, 1}, {5, 8}};
    static const POINT far_tri[3] = {{-2000000000, -2000000000}, {2000000000, -2000000000}, {0, 2000000000}};
    HRGN h;
    h = CreatePolygonRgn(tri, -1, ALTERNATE);
    printf("KV rgn.shape.bad.poly_negative %d\n", h != NULL);
    if (h) DeleteObject(h);
    h = CreatePolygonRgn(tri, 3, 0);
    kv_shape("rgn.shape.bad.poly_mode0", h, 0, 0, 10, 10);
    if (h) DeleteObject(h);
    h = CreatePolygonRgn(tri, 3, 7);
    kv_shape("rgn.shape.bad.poly_mode7", h, 0, 0, 10, 10);
    if (h) DeleteObject(h);
    h = CreateRoundRectRgn(0, 0, 10, 10, -5, -6);
    kv_shape("rgn.shape.bad.corners_negative", h, 0, 0, 10, 10);
    if (h) DeleteObject(h);
    h = CreateRoundRectRgn(0, 0, 10, 10, 0x7FFFFFFF, 0x80000000);
    kv_shape("rgn.shape.bad.corners_huge", h, 0, 0, 10, 10);
    if (h) DeleteObject(h);
    /* Far coordinates: our answers (a failure) may differ from the reference's; the
     * records only show that the calls come back. */
    h = CreateEllipticRgn(-2000000000, -2000000000, 2000000000, 2000000000);
    printf("KV rgn.far.ellipse %d\n", h != NULL);
    if (h) DeleteObject(h);
    h = CreatePolygonRgn(far_tri, 3, WINDING);
    printf("KV rgn.far.poly %d\n", h != NULL);
    if (h) DeleteObject(h);
}

int main(void)
{
    make_palette();
    probe_ellipses();
    probe_ellipse_places();
    probe_round_rects();
    probe_polygons();
    probe_combine();
    probe_equal();
    probe_paint();
    probe_clip();
    probe_bad();
    printf("END\n");
    return 0;
}
