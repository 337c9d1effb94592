/* probes_region_grid.c - tables of shape regions over many sizes and places: round
 * rectangles whose corners are zero, odd, even or larger than their box, polygons (stars,
 * self-crossing, collinear and horizontal edges, points off the canvas) in both fill modes,
 * and them combined, selected as clips under drawing, in steps of clip calls, and painted
 * in mapped DCs. */
#include "probe_support.h"

/* The box and kind of a region as "<group>.box.<key>", then the spans of its rows over
 * [x0, x1) x [y0, y1) as "<group>.rows.<key>". */
static void kv_shape(const char *group, const char *key, HRGN rgn, int x0, int y0, int x1, int y1)
{
    char rec[96];
    sprintf(rec, "%s.box.%s", group, key);
    kv_region_box(rec, rgn);
    if (!rgn) return;
    sprintf(rec, "%s.rows.%s", group, key);
    kv_region_rows(rec, rgn, x0, y0, x1, y1);
}

/* Round rectangles: boxes of some sizes, corners from none to wider than the box (named
 * by the corner size, then the box's). */
static void probe_round_rects(void)
{
    static const int boxes[][2] = {{2, 9}, {3, 3}, {8, 8}, {11, 6}, {19, 24}, {32, 13}};
    static const int corners[] = {0, 1, 2, 3, 5, 6, 9, 19, 50, -4};
    char group[64], name[64];
    int i, j, k;
    for (i = 0; i < NELEM(boxes); i++)
        for (j = 0; j < NELEM(corners); j++)
            for (k = 0; k < NELEM(corners); k++) {
                int w = boxes[i][0], h = boxes[i][1], x0 = i - 3, y0 = 2 - i;
                HRGN r = CreateRoundRectRgn(x0, y0, x0 + w, y0 + h, corners[j], corners[k]);
                sprintf(group, "rgn.grid.rr.%dx%d", corners[j], corners[k]);
                sprintf(name, "%dx%d", w, h);
                kv_shape(group, name, r, x0 - 1, y0 - 1, x0 + w + 1, y0 + h + 1);
                DeleteObject(r);
            }
}

/* Polygons: stars, self-crossing shapes, collinear and horizontal edges, slivers, points
 * far off the canvas; then polygons of pseudo-random points. */
typedef struct { int n; POINT p[12]; } Poly;
static const Poly g_polys[] = {
    {5, {{15, 1}, {23, 26}, {2, 11}, {28, 11}, {7, 26}}},
    {7, {{16, 0}, {23, 29}, {4, 6}, {31, 18}, {1, 18}, {28, 6}, {9, 29}}},
    {7, {{14, 3}, {27, 19}, {8, 28}, {4, 8}, {24, 8}, {20, 28}, {1, 19}}},
    {8, {{15, 1}, {25, 25}, {1, 15}, {25, 5}, {15, 29}, {5, 5}, {29, 15}, {5, 25}}},
    {9, {{16, 1}, {21, 30}, {6, 5}, {29, 23}, {1, 13}, {31, 13}, {3, 24}, {26, 5}, {11, 30}}},
    {6, {{12, 2}, {22, 7}, {22, 18}, {12, 24}, {2, 19}, {2, 7}}},
    {4, {{2, 2}, {28, 20}, {2, 20}, {28, 2}}},
    {6, {{1, 1}, {29, 1}, {29, 9}, {1, 9}, {1, 17}, {29, 17}}},
    {8, {{2, 5}, {9, 5}, {16, 5}, {23, 5}, {23, 14}, {16, 14}, {9, 14}, {2, 14}}},
    {6, {{3, 3}, {9, 9}, {15, 15}, {21, 21}, {3, 21}, {3, 12}}},
    {5, {{0, 10}, {10, 10}, {20, 10}, {15, 3}, {5, 3}}},
    {6, {{4, 4}, {20, 4}, {20, 10}, {26, 10}, {26, 22}, {4, 22}}},
    {4, {{1, 2}, {30, 3}, {30, 4}, {1, 3}}},
    {3, {{2, 1}, {3, 29}, {4, 1}}},
    {3, {{1, 5}, {30, 6}, {1, 7}}},
    {4, {{-40, -30}, {70, -5}, {20, 60}, {-10, 25}}},
    {3, {{-100, 15}, {100, 0}, {100, 30}}},
    {5, {{10, -50}, {20, 80}, {25, -50}, {0, 15}, {35, 15}}},
    {6, {{0, 0}, {30, 0}, {0, 10}, {30, 10}, {0, 20}, {30, 20}}},
    {8, {{2, 2}, {26, 2}, {26, 26}, {8, 26}, {8, 8}, {20, 8}, {20, 20}, {2, 20}}},
    {7, {{5, 1}, {6, 1}, {28, 12}, {28, 13}, {6, 25}, {5, 25}, {16, 13}}},
    {4, {{3, 7}, {3, 7}, {3, 7}, {3, 7}}},
    {4, {{3, 7}, {25, 7}, {3, 7}, {25, 7}}},
    {12, {{1, 1}, {5, 28}, {9, 1}, {13, 28}, {17, 1}, {21, 28}, {25, 1}, {29, 28}, {29, 30}, {1, 30}, {1, 15}, {30, 15}}},
};

static unsigned g_seed = 12345u;
static int rnd(int n)
{
    g_seed = g_seed * 1103515245u + 12345u;
    return (int)((g_seed >> 16) % (unsigned)n);
}

static void probe_polygons(void)
{
    char name[64];
    int i, m, k;
    for (i = 0; i < NELEM(g_polys); i++)
        for (m = ALTERNATE; m <= WINDING; m++) {
            HRGN h = CreatePolygonRgn(g_polys[i].p, g_polys[i].n, m);
            sprintf(name, "%02d.%s", i, m == ALTERNATE ? "alt" : "wind");
            kv_shape("rgn.grid.poly", name, h, -2, -2, 34, 34);
            DeleteObject(h);
        }
    for (i = 0; i < 40; i++) {
        POINT p[9];
        int n = 3 + rnd(7);
        for (k = 0; k < n; k++) {
            p[k].x = rnd(38) - 4;
            p[k].y = rnd(38) - 4;
        }
        for (m = ALTERNATE; m <= WINDING; m++) {
            HRGN h = CreatePolygonRgn(p, n, m);
            sprintf(name, "%02d.%s", i, m == ALTERNATE ? "alt" : "wind");
            kv_shape("rgn.grid.rpoly", name, h, -5, -5, 35, 35);
            DeleteObject(h);
        }
    }
}

/* The shape regions of the combination tables. */
static HRGN make_shape(int which)
{
    switch (which) {
    case 0: return CreateEllipticRgn(3, 2, 26, 21);
    case 1: return CreateEllipticRgn(9, 0, 20, 30);
    case 2: return CreateRoundRectRgn(1, 6, 30, 25, 13, 9);
    case 3: return CreateRoundRectRgn(12, 3, 21, 28, 40, 3);
    case 4: return CreatePolygonRgn(g_polys[0].p, g_polys[0].n, ALTERNATE);
    case 5: return CreatePolygonRgn(g_polys[3].p, g_polys[3].n, WINDING);
    default: return CreatePolygonRgn(g_polys[19].p, g_polys[19].n, ALTERNATE);
    }
}
#define N_GRID_SHAPES 7

static const int g_modes[] = {RGN_AND, RGN_OR, RGN_XOR, RGN_DIFF, RGN_COPY};
static const char *const g_mode_names[] = {"and", "or", "xor", "diff", "copy"};

/* Every pair of the shapes combined in each mode, and EqualRgn of the result with the
 * same pixels built another way (b AND a, b OR a, (a OR b) less (a AND b), a AND (a XOR b))
 * and with the first operand. */
static HRGN same_pixels(HRGN a, HRGN b, int mode)
{
    HRGN e = CreateRectRgn(0, 0, 0, 0), t = CreateRectRgn(0, 0, 0, 0);
    switch (mode) {
    case RGN_AND: CombineRgn(e, b, a, RGN_AND); break;
    case RGN_OR: CombineRgn(e, b, a, RGN_OR); break;
    case RGN_XOR:
        CombineRgn(e, a, b, RGN_OR);
        CombineRgn(t, a, b, RGN_AND);
        CombineRgn(e, e, t, RGN_DIFF);
        break;
    default:
        CombineRgn(t, a, b, RGN_XOR);
        CombineRgn(e, a, t, RGN_AND);
        break;
    }
    DeleteObject(t);
    return e;
}

static void probe_combine(void)
{
    char name[64];
    int a, b, m;
    for (a = 0; a < N_GRID_SHAPES; a++)
        for (b = a + 1; b < N_GRID_SHAPES; b++)
            for (m = 0; m < 4; m++) {
                HRGN ra = make_shape(a), rb = make_shape(b), d = CreateRectRgn(0, 0, 0, 0), e;
                int kind = CombineRgn(d, ra, rb, g_modes[m]);
                sprintf(name, "%d%d.%s", a, b, g_mode_names[m]);
                printf("KV rgn.grid.comb.ret.%s %d\n", name, kind);
                kv_shape("rgn.grid.comb", name, d, -1, -1, 32, 32);
                e = same_pixels(ra, rb, g_modes[m]);
                printf("KV rgn.grid.comb.equal.%s same=%d first=%d\n", name, EqualRgn(d, e), EqualRgn(d, ra));
                DeleteObject(ra);
                DeleteObject(rb);
                DeleteObject(d);
                DeleteObject(e);
            }
}

/* Drawing through clips: a shape selected, another combined with it by ExtSelectClipRgn
 * in each mode, then a fill, a polygon, a rectangle with a wide pen and lines. */
static void draw_scene(HDC dc)
{
    RECT all = mkrect(0, 0, 32, 30);
    HPEN pen = CreatePen(PS_SOLID, 4, P_RGB(0, 0, 0xFF));
    HPEN thin = CreatePen(PS_SOLID, 1, P_RGB(0xFF, 0, 0));
    HBRUSH brush = CreateSolidBrush(P_RGB(0xFF, 0xCC, 0));
    HGDIOBJ op, ob;
    POINT tri[3];
    int i;
    tri[0].x = 2; tri[0].y = 27; tri[1].x = 16; tri[1].y = 3; tri[2].x = 30; tri[2].y = 25;
    FillRect(dc, &all, (HBRUSH)GetStockObject(LTGRAY_BRUSH));
    op = SelectObject(dc, thin);
    ob = SelectObject(dc, brush);
    Polygon(dc, tri, 3);
    SelectObject(dc, pen);
    Rectangle(dc, 9, 0, 22, 12);
    SelectObject(dc, thin);
    for (i = 0; i < 32; i += 5) {
        MoveToEx(dc, i, 0, NULL);
        LineTo(dc, 31 - i, 29);
    }
    SelectObject(dc, op);
    SelectObject(dc, ob);
    DeleteObject(pen);
    DeleteObject(thin);
    DeleteObject(brush);
}

static void probe_clip(void)
{
    static const int pairs[][2] = {{0, 4}, {2, 1}, {5, 3}, {6, 0}, {1, 6}};
    char name[64];
    int i, m;
    for (i = 0; i < NELEM(pairs); i++)
        for (m = 0; m < NELEM(g_modes); m++) {
            Canvas cv;
            HRGN base = make_shape(pairs[i][0]), r = make_shape(pairs[i][1]);
            RECT box;
            int kind;
            if (!cv_open(&cv, 32, 30, 32)) return;
            cv_fill(&cv, P_RGB(0xFF, 0xFF, 0xFF));
            SelectClipRgn(cv.dc, base);
            kind = ExtSelectClipRgn(cv.dc, r, g_modes[m]);
            p_memset(&box, 0, sizeof box);
            sprintf(name, "rgn.grid.clip.%d%d.%s", pairs[i][0], pairs[i][1], g_mode_names[m]);
            printf("KV %s.ret %d clipbox=%d", name, kind, GetClipBox(cv.dc, &box));
            printf(" %ld,%ld,%ld,%ld\n", (long)box.left, (long)box.top, (long)box.right, (long)box.bottom);
            draw_scene(cv.dc);
            cv_dump(&cv, name);
            cv_close(&cv);
            DeleteObject(base);
            DeleteObject(r);
        }
}

/* Clip steps one after another from a shape clip or none: ExtSelectClipRgn with no
 * region in each mode, the modes over no clip, clip rectangles, moves and a moved viewport
 * origin; each step's answer and clip box, then what a fill of the whole canvas leaves. */
static void probe_clip_steps(void)
{
    /* step kinds: 0 ExtSelectClipRgn(shape a, mode b), 1 ExtSelectClipRgn(NULL, mode b),
     * 2 IntersectClipRect(a..), 3 ExcludeClipRect(a..), 4 OffsetClipRgn(a, b),
     * 5 SetViewportOrgEx(a, b), 6 SelectClipRgn(shape a) */
    static const int seqs[][4][5] = {
        {{1, RGN_COPY, 0, 0, 0}, {0, 4, RGN_DIFF, 0, 0}, {3, 10, 10, 20, 14}, {-1}},
        {{6, 0, 0, 0, 0}, {1, RGN_AND, 0, 0, 0}, {2, 4, 0, 30, 16}, {0, 1, RGN_XOR, 0, 0}},
        {{0, 2, RGN_OR, 0, 0}, {4, 3, -2, 0, 0}, {0, 6, RGN_AND, 0, 0}, {1, RGN_COPY, 0, 0, 0}},
        {{6, 5, 0, 0, 0}, {5, 4, 3, 0, 0}, {2, 0, 0, 20, 20}, {0, 3, RGN_OR, 0, 0}},
        {{0, 5, RGN_XOR, 0, 0}, {0, 5, RGN_XOR, 0, 0}, {0, 0, RGN_DIFF, 0, 0}, {3, 0, 0, 32, 5}},
        {{6, 1, 0, 0, 0}, {1, RGN_DIFF, 0, 0, 0}, {1, RGN_OR, 0, 0, 0}, {4, -4, 6, 0, 0}},
        {{2, 3, 3, 28, 26}, {0, 2, RGN_DIFF, 0, 0}, {5, -3, -2, 0, 0}, {0, 4, RGN_OR, 0, 0}},
    };
    char name[64];
    int i, k;
    for (i = 0; i < NELEM(seqs); i++) {
        Canvas cv;
        RECT all = mkrect(-40, -40, 80, 80);
        if (!cv_open(&cv, 32, 30, 32)) return;
        cv_fill(&cv, P_RGB(0xFF, 0xFF, 0xFF));
        for (k = 0; k < 4 && seqs[i][k][0] >= 0; k++) {
            const int *q = seqs[i][k];
            HRGN r = NULL;
            RECT box;
            int ret = 0, kind;
            if (q[0] == 0 || q[0] == 6) r = make_shape(q[1]);
            switch (q[0]) {
            case 0: ret = ExtSelectClipRgn(cv.dc, r, q[2]); break;
            case 1: ret = ExtSelectClipRgn(cv.dc, NULL, q[1]); break;
            case 2: ret = IntersectClipRect(cv.dc, q[1], q[2], q[3], q[4]); break;
            case 3: ret = ExcludeClipRect(cv.dc, q[1], q[2], q[3], q[4]); break;
            case 4: ret = OffsetClipRgn(cv.dc, q[1], q[2]); break;
            case 5: ret = SetViewportOrgEx(cv.dc, q[1], q[2], NULL); break;
            default: ret = SelectClipRgn(cv.dc, r); break;
            }
            if (r) DeleteObject(r);
            p_memset(&box, 0, sizeof box);
            kind = GetClipBox(cv.dc, &box);
            printf("KV rgn.grid.steps.%d.%d ret=%d clipbox=%d %ld,%ld,%ld,%ld\n", i, k, ret, kind, (long)box.left,
                   (long)box.top, (long)box.right, (long)box.bottom);
        }
        FillRect(cv.dc, &all, (HBRUSH)GetStockObject(BLACK_BRUSH));
        sprintf(name, "rgn.grid.steps.%d", i);
        cv_dump(&cv, name);
        cv_close(&cv);
    }
}

/* The shapes filled, painted and framed in mapped DCs (regions in logical units there):
 * scaled, flipped on either axis or both, at odd ratios. */
static void probe_mapped_paint(void)
{
    static const int maps[][8] = {
        {0, 0, 1, -1, 0, 29, 1, 1}, {0, 0, -1, 1, 31, 0, 1, 1}, {0, 0, -3, -3, 31, 29, 2, 2},
        {2, 1, 3, 2, 0, 0, 2, 3},   {0, 0, 10, -10, 1, 29, 7, 9},
    };
    char name[64];
    int m, k;
    HBRUSH red = CreateSolidBrush(P_RGB(0xFF, 0, 0)), blue = CreateSolidBrush(P_RGB(0, 0, 0xFF));
    for (m = 0; m < NELEM(maps); m++)
        for (k = 0; k < N_GRID_SHAPES; k += 2) {
            Canvas cv;
            HRGN r = make_shape(k);
            HGDIOBJ old;
            const int *q = maps[m];
            if (!cv_open(&cv, 32, 30, 32)) return;
            cv_fill(&cv, P_RGB(0xFF, 0xFF, 0xFF));
            SetMapMode(cv.dc, MM_ANISOTROPIC);
            SetWindowOrgEx(cv.dc, q[0], q[1], NULL);
            SetWindowExtEx(cv.dc, q[2], q[3], NULL);
            SetViewportOrgEx(cv.dc, q[4], q[5], NULL);
            SetViewportExtEx(cv.dc, q[6], q[7], NULL);
            old = SelectObject(cv.dc, blue);
            PaintRgn(cv.dc, r);
            SelectObject(cv.dc, old);
            FrameRgn(cv.dc, r, red, 1, 2);
            sprintf(name, "rgn.grid.mapped.%d.%d", m, k);
            cv_dump(&cv, name);
            cv_close(&cv);
            DeleteObject(r);
        }
    DeleteObject(red);
    DeleteObject(blue);
}

int main(void)
{
    make_palette();
    probe_round_rects();
    probe_polygons();
    probe_combine();
    probe_clip();
    probe_clip_steps();
    probe_mapped_paint();
    printf("END\n");
    return 0;
}
