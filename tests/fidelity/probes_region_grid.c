/* probes_region_grid.c - tables of shape regions over many sizes and places: round
 * rectangles whose corners are zero, odd, even or larger than their box, polygons (stars, self-crossing, collinear and
 * horizontal edges, points off the canvas) in both fill modes, and them combined and
 * selected as clips under drawing. */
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

int main(void)
{
    make_palette();
    probe_round_rects();
    probe_polygons();
    probe_combine();
    probe_clip();
    printf("END\n");
    return 0;
}
