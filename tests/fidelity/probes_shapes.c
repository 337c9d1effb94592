/*
 * probes_shapes.c - the outlines and fills of shapes in MM_TEXT: ellipses of every size up
 * to 24 x 24 and some larger odd ones, round rectangles with many corner sizes, pens one
 * to five pixels wide, styled pens on rectangles, round rectangles and ellipses, no pen
 * (the stock NULL_PEN and a created PS_NULL pen) with and without a brush, wide-pen lines
 * at shallow angles, and pies, chords and arcs whose rays meet outline pixels.
 */
#include "probe_support.h"

#define PEN_COLOUR P_RGB(0x00, 0x00, 0x99)
#define BRUSH_COLOUR P_RGB(0xFF, 0xCC, 0x66)

static void select_pen(HDC dc, int style, int width)
{
    DeleteObject(SelectObject(dc, CreatePen(style, width, PEN_COLOUR)));
}

static void select_stock(HDC dc, int stock)
{
    DeleteObject(SelectObject(dc, GetStockObject(stock)));
}

static void select_brush(HDC dc)
{
    DeleteObject(SelectObject(dc, CreateSolidBrush(BRUSH_COLOUR)));
}

/* The ways a shape is outlined: a solid pen, the stock null pen, a created null pen. */
enum { OUT_PEN, OUT_NULLPEN, OUT_PSNULL, OUT_COUNT };
static const char *const out_names[OUT_COUNT] = {"pen", "nullpen", "psnull"};

static void select_outline(HDC dc, int how)
{
    if (how == OUT_PEN) select_pen(dc, PS_SOLID, 1);
    else if (how == OUT_NULLPEN) select_stock(dc, NULL_PEN);
    else select_pen(dc, PS_NULL, 1);
}

/* Ellipses of every width from 1 to 24, side by side, one scene a height. */
static void probe_ellipse_sizes(void)
{
    char name[64];
    Canvas cv;
    int h, w, x, how;
    for (how = 0; how < OUT_COUNT; how += 2)
        for (h = 1; h <= 24; h++) {
            if (!cv_open(&cv, 325, h + 2, 32)) return;
            cv_fill(&cv, P_RGB(0xFF, 0xFF, 0xFF));
            select_outline(cv.dc, how);
            select_brush(cv.dc);
            for (w = 1, x = 1; w <= 24; x += w + 1, w++) Ellipse(cv.dc, x, 1, x + w, 1 + h);
            sprintf(name, "shapes.ell.%s.h%02d", out_names[how], h);
            cv_dump(&cv, name);
            cv_close(&cv);
        }
}

/* Larger ellipses of odd and even sizes. */
static void probe_ellipse_large(void)
{
    static const int sizes[][2] = {{37, 23}, {51, 50}, {63, 17}, {40, 40}, {29, 60}, {64, 33}};
    char name[64];
    Canvas cv;
    int i;
    for (i = 0; i < NELEM(sizes); i++) {
        if (!cv_open(&cv, sizes[i][0] + 2, sizes[i][1] + 2, 32)) return;
        cv_fill(&cv, P_RGB(0xFF, 0xFF, 0xFF));
        select_pen(cv.dc, PS_SOLID, 1);
        select_brush(cv.dc);
        Ellipse(cv.dc, 1, 1, 1 + sizes[i][0], 1 + sizes[i][1]);
        sprintf(name, "shapes.ell.large.%dx%d", sizes[i][0], sizes[i][1]);
        cv_dump(&cv, name);
        cv_close(&cv);
    }
}

/* Round rectangles 20 x 15 with corner widths 1 to 16 side by side, one scene a corner
 * height and a group of widths: the narrow corners (3 and 4 wide) and those wider than
 * half the box (15 and 16) apart from the others. */
static void probe_roundrect_corners(void)
{
    static const int heights[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 15, 16};
    static const int plain[] = {1, 2, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, narrow[] = {3, 4}, wide[] = {15, 16};
    static const struct { const char *name; const int *widths; int n; } groups[] = {
        {"", plain, NELEM(plain)}, {"narrow.", narrow, NELEM(narrow)}, {"wide.", wide, NELEM(wide)}};
    char name[64];
    Canvas cv;
    int i, g, k;
    for (i = 0; i < NELEM(heights); i++)
        for (g = 0; g < NELEM(groups); g++) {
            if (!cv_open(&cv, groups[g].n * 21 + 1, 17, 32)) return;
            cv_fill(&cv, P_RGB(0xFF, 0xFF, 0xFF));
            select_pen(cv.dc, PS_SOLID, 1);
            select_brush(cv.dc);
            for (k = 0; k < groups[g].n; k++) RoundRect(cv.dc, 1 + 21 * k, 1, 21 + 21 * k, 16, groups[g].widths[k], heights[i]);
            sprintf(name, "shapes.rr.%sch%02d", groups[g].name, heights[i]);
            cv_dump(&cv, name);
            cv_close(&cv);
        }
}

/* Rectangle, ellipse, round rectangle, pie and chord with every outline, brush or none. */
static void draw_five(HDC dc, int ox, int oy)
{
    Rectangle(dc, ox + 1, oy + 1, ox + 14, oy + 11);
    Ellipse(dc, ox + 16, oy + 1, ox + 29, oy + 11);
    RoundRect(dc, ox + 31, oy + 1, ox + 44, oy + 11, 6, 5);
    Pie(dc, ox + 46, oy + 1, ox + 59, oy + 11, ox + 59, oy + 2, ox + 46, oy + 10);
    Chord(dc, ox + 61, oy + 1, ox + 74, oy + 11, ox + 74, oy + 2, ox + 46, oy + 10);
}

static void probe_outlines(void)
{
    char name[64];
    Canvas cv;
    int how, brush;
    for (how = 0; how < OUT_COUNT; how++)
        for (brush = 0; brush < 2; brush++) {
            if (!cv_open(&cv, 75, 12, 32)) return;
            cv_fill(&cv, P_RGB(0xFF, 0xFF, 0xFF));
            select_outline(cv.dc, how);
            if (brush) select_brush(cv.dc);
            else select_stock(cv.dc, NULL_BRUSH);
            draw_five(cv.dc, 0, 0);
            sprintf(name, "shapes.outline.%s.%s", out_names[how], brush ? "brush" : "nullbrush");
            cv_dump(&cv, name);
            cv_close(&cv);
        }
    /* Round rectangles with corners of one to three pixels, and ellipses, pies and chords
     * two or three pixels wide or high, without a pen and with one. */
    for (how = 0; how < 2; how++) {
        static const int corners[][2] = {{1, 1}, {2, 2}, {2, 6}, {6, 2}, {3, 3}, {1, 8}};
        int i;
        if (!cv_open(&cv, 90, 20, 32)) return;
        cv_fill(&cv, P_RGB(0xFF, 0xFF, 0xFF));
        select_outline(cv.dc, how);
        select_brush(cv.dc);
        for (i = 0; i < NELEM(corners); i++) RoundRect(cv.dc, 1 + 12 * i, 1, 11 + 12 * i, 9, corners[i][0], corners[i][1]);
        Ellipse(cv.dc, 73, 1, 75, 9);
        Ellipse(cv.dc, 76, 1, 79, 9);
        Ellipse(cv.dc, 80, 1, 89, 3);
        Pie(cv.dc, 1, 11, 3, 19, 3, 11, 1, 19);
        Pie(cv.dc, 5, 11, 8, 19, 8, 11, 5, 19);
        Pie(cv.dc, 10, 11, 19, 14, 19, 11, 10, 14);
        Chord(cv.dc, 21, 11, 23, 19, 23, 11, 21, 19);
        Chord(cv.dc, 25, 11, 28, 19, 28, 11, 25, 19);
        Chord(cv.dc, 30, 11, 39, 14, 39, 11, 30, 14);
        Pie(cv.dc, 41, 11, 60, 19, 60, 12, 41, 18);
        Chord(cv.dc, 62, 11, 81, 19, 81, 12, 62, 18);
        sprintf(name, "shapes.outline.tiny.%s", out_names[how]);
        cv_dump(&cv, name);
        cv_close(&cv);
    }
}

/* Pens from `from` to five pixels wide on ellipses side by side, each above a round
 * rectangle of the same box with cw x ch corners: one scene a width. */
static void pen_width_scenes(const char *prefix, const int (*boxes)[2], int n, int from, int cw, int ch)
{
    char name[64];
    Canvas cv;
    int pw, i, x, w = 4, h = 0;
    for (i = 0; i < n; i++) {
        w += boxes[i][0] + 6;
        if (boxes[i][1] > h) h = boxes[i][1];
    }
    for (pw = from; pw <= 5; pw++) {
        if (!cv_open(&cv, w, 2 * h + 14, 32)) return;
        cv_fill(&cv, P_RGB(0xFF, 0xFF, 0xFF));
        select_pen(cv.dc, PS_SOLID, pw);
        select_brush(cv.dc);
        for (i = 0, x = 4; i < n; x += boxes[i][0] + 6, i++) {
            Ellipse(cv.dc, x, 4, x + boxes[i][0], 4 + boxes[i][1]);
            RoundRect(cv.dc, x, h + 10, x + boxes[i][0], h + 10 + boxes[i][1], cw, ch);
        }
        sprintf(name, "%s.w%d", prefix, pw);
        cv_dump(&cv, name);
        cv_close(&cv);
    }
}

/* Pens one to five pixels wide on small boxes, two to five on larger ones. */
static void probe_pen_widths(void)
{
    static const int small[][2] = {{9, 9}, {16, 16}, {13, 8}, {24, 17}};
    static const int large[][2] = {{28, 21}, {31, 23}, {40, 30}, {20, 20}, {50, 37}};
    pen_width_scenes("shapes.width", small, NELEM(small), 1, 7, 6);
    pen_width_scenes("shapes.width.large", large, NELEM(large), 2, 17, 13);
}

/* Wide pens on small ellipses that reach the canvas's edges or pass them. */
static void probe_pen_widths_edge(void)
{
    char name[64];
    Canvas cv;
    int pw;
    for (pw = 2; pw <= 5; pw++) {
        if (!cv_open(&cv, 12, 12, 32)) return;
        cv_fill(&cv, P_RGB(0xFF, 0xFF, 0xFF));
        select_pen(cv.dc, PS_SOLID, pw);
        select_stock(cv.dc, NULL_BRUSH);
        Ellipse(cv.dc, 1, 1, 10, 10);
        sprintf(name, "shapes.width.edge.w%d", pw);
        cv_dump(&cv, name);
        cv_close(&cv);
        if (!cv_open(&cv, 12, 12, 32)) return;
        cv_fill(&cv, P_RGB(0xFF, 0xFF, 0xFF));
        select_pen(cv.dc, PS_SOLID, pw);
        select_brush(cv.dc);
        Ellipse(cv.dc, -3, -2, 9, 8);
        sprintf(name, "shapes.width.past.w%d", pw);
        cv_dump(&cv, name);
        cv_close(&cv);
    }
}

/* Styled one-pixel pens on rectangles, round rectangles and ellipses, transparent and
 * opaque. */
static void probe_styles(void)
{
    static const int styles[] = {PS_DASH, PS_DOT, PS_DASHDOT, PS_DASHDOTDOT};
    static const char *const names[] = {"dash", "dot", "dashdot", "dashdotdot"};
    char name[64];
    Canvas cv;
    int i, mode;
    for (i = 0; i < NELEM(styles); i++)
        for (mode = 0; mode < 2; mode++) {
            if (!cv_open(&cv, 100, 44, 32)) return;
            cv_fill(&cv, P_RGB(0xFF, 0xFF, 0xFF));
            SetBkColor(cv.dc, P_RGB(0xFF, 0xFF, 0x00));
            SetBkMode(cv.dc, mode ? OPAQUE : TRANSPARENT);
            select_pen(cv.dc, styles[i], 1);
            select_stock(cv.dc, NULL_BRUSH);
            Rectangle(cv.dc, 1, 1, 30, 20);
            RoundRect(cv.dc, 33, 1, 62, 20, 8, 8);
            RoundRect(cv.dc, 65, 1, 98, 20, 15, 11);
            Ellipse(cv.dc, 1, 22, 30, 42);
            Ellipse(cv.dc, 33, 22, 49, 38);
            Ellipse(cv.dc, 52, 22, 98, 43);
            sprintf(name, "shapes.style.%s.%s", names[i], mode ? "opaque" : "transparent");
            cv_dump(&cv, name);
            cv_close(&cv);
        }
}

/* Wide-pen lines at shallow angles, both directions. */
static void probe_wide_lines(void)
{
    static const int ends[][2] = {{40, 1}, {40, 2}, {40, 3}, {40, 5}, {40, 9}, {33, 4}, {16, 6}};
    char name[64];
    Canvas cv;
    int pw, i;
    for (pw = 2; pw <= 5; pw++)
        for (i = 0; i < NELEM(ends); i++) {
            int dx = ends[i][0], dy = ends[i][1];
            if (!cv_open(&cv, 2 * dx + 20, 2 * dy + 20, 32)) return;
            cv_fill(&cv, P_RGB(0xFF, 0xFF, 0xFF));
            select_pen(cv.dc, PS_SOLID, pw);
            MoveToEx(cv.dc, 5, 5, NULL);
            LineTo(cv.dc, 5 + dx, 5 + dy);
            MoveToEx(cv.dc, 2 * dx + 14, 2 * dy + 14, NULL);
            LineTo(cv.dc, dx + 14, dy + 14);
            sprintf(name, "shapes.line.w%d.%dx%d", pw, dx, dy);
            cv_dump(&cv, name);
            cv_close(&cv);
        }
}

/* Wide-pen lines from the middle of a cell in many directions, one cell a direction. */
static void probe_wide_directions(void)
{
    static const int steps[6] = {-10, -7, -3, 3, 7, 10};
    char name[64];
    Canvas cv;
    int pw, i, j;
    for (pw = 3; pw <= 5; pw++) {
        if (!cv_open(&cv, 6 * 28, 6 * 28, 32)) return;
        cv_fill(&cv, P_RGB(0xFF, 0xFF, 0xFF));
        select_pen(cv.dc, PS_SOLID, pw);
        for (j = 0; j < 6; j++)
            for (i = 0; i < 6; i++) {
                MoveToEx(cv.dc, i * 28 + 14, j * 28 + 14, NULL);
                LineTo(cv.dc, i * 28 + 14 + steps[i], j * 28 + 14 + steps[j]);
            }
        sprintf(name, "shapes.line.dir.w%d", pw);
        cv_dump(&cv, name);
        cv_close(&cv);
    }
}

/* Wide-pen lines whose normal at half the pen's width ends on whole or half pixels: sides
 * of 3-4-5 triangles, with pens five and ten pixels wide. */
static void probe_wide_exact(void)
{
    static const int dirs[8][2] = {{8, 6}, {6, 8}, {-8, 6}, {-6, 8}, {12, 9}, {9, 12}, {-12, 9}, {-9, 12}};
    static const int widths[2] = {5, 10};
    char name[64];
    Canvas cv;
    int k, i, j;
    for (k = 0; k < 2; k++) {
        if (!cv_open(&cv, 8 * 34, 2 * 34, 32)) return;
        cv_fill(&cv, P_RGB(0xFF, 0xFF, 0xFF));
        select_pen(cv.dc, PS_SOLID, widths[k]);
        for (j = 0; j < 2; j++)
            for (i = 0; i < 8; i++) {
                int sx = j ? 1 : -1, ox = i * 34 + 17, oy = j * 34 + 17;
                MoveToEx(cv.dc, ox - dirs[i][0] / 2 * sx, oy - dirs[i][1] / 2, NULL);
                LineTo(cv.dc, ox + dirs[i][0] / 2 * sx + (dirs[i][0] & 1) * sx, oy + dirs[i][1] / 2 + (dirs[i][1] & 1));
            }
        sprintf(name, "shapes.line.exact.w%d", widths[k]);
        cv_dump(&cv, name);
        cv_close(&cv);
    }
}

/* Pies and chords of a 15 x 12 box whose rays run to points 20 pixels from the box's
 * centre every 30 degrees, spanning 60, 150 and 270 degrees, with a pen and without. */
static void probe_pies(void)
{
    /* 20 cos and 20 sin of every 30 degrees, rounded */
    static const int ray[12][2] = {{20, 0}, {17, 10}, {10, 17}, {0, 20}, {-10, 17}, {-17, 10},
                                   {-20, 0}, {-17, -10}, {-10, -17}, {0, -20}, {10, -17}, {17, -10}};
    static const int spans[3] = {2, 5, 9};
    char name[64];
    Canvas cv;
    int chord, pen, i, k;
    for (chord = 0; chord < 2; chord++)
        for (pen = 0; pen < 2; pen++) {
            if (!cv_open(&cv, 6 * 18, 6 * 15, 32)) return;
            cv_fill(&cv, P_RGB(0xFF, 0xFF, 0xFF));
            select_outline(cv.dc, pen ? OUT_PEN : OUT_NULLPEN);
            select_brush(cv.dc);
            for (i = 0; i < 12; i++)
                for (k = 0; k < 3; k++) {
                    int n = i * 3 + k, l = (n % 6) * 18 + 1, t = (n / 6) * 15 + 1, e = (i + spans[k]) % 12;
                    int cx = l + 7, cy = t + 6;
                    if (chord) Chord(cv.dc, l, t, l + 15, t + 12, cx + ray[i][0], cy - ray[i][1], cx + ray[e][0], cy - ray[e][1]);
                    else Pie(cv.dc, l, t, l + 15, t + 12, cx + ray[i][0], cy - ray[i][1], cx + ray[e][0], cy - ray[e][1]);
                }
            sprintf(name, "shapes.%s.%s", chord ? "chord" : "pie", pen ? "pen" : "nullpen");
            cv_dump(&cv, name);
            cv_close(&cv);
        }
}

/* Arcs, pies and chords whose rays run to the corners and the middles of the sides of boxes
 * of odd and even widths and heights, so that rays meet outline pixels right on them: from
 * each of the eight points to the next, to the third and to the sixth, in both arc
 * directions, each in a cell of its own. */
static void probe_arc_ends(void)
{
    static const int boxes[][2] = {{16, 16}, {15, 15}, {16, 11}, {13, 18}, {6, 6}, {7, 7}};
    static const int spans[3] = {1, 3, 6};
    static const char *const kinds[3] = {"arc", "pie", "chord"};
    char name[64];
    Canvas cv;
    int b, kind, dir, i, k;
    for (b = 0; b < NELEM(boxes); b++)
        for (kind = 0; kind < 3; kind++)
            for (dir = 0; dir < 2; dir++) {
                int w = boxes[b][0], h = boxes[b][1], cw = w + 4, ch = h + 4;
                if (!cv_open(&cv, 6 * cw, 4 * ch, 32)) return;
                cv_fill(&cv, P_RGB(0xFF, 0xFF, 0xFF));
                select_outline(cv.dc, OUT_PEN);
                select_brush(cv.dc);
                SetArcDirection(cv.dc, dir ? AD_CLOCKWISE : AD_COUNTERCLOCKWISE);
                for (i = 0; i < 8; i++)
                    for (k = 0; k < 3; k++) {
                        int n = i * 3 + k, l = (n % 6) * cw + 2, t = (n / 6) * ch + 2, r = l + w, bt = t + h;
                        int px[8], py[8], e = (i + spans[k]) % 8;
                        px[0] = r; py[0] = (t + bt) / 2;
                        px[1] = r; py[1] = t;
                        px[2] = (l + r) / 2; py[2] = t;
                        px[3] = l; py[3] = t;
                        px[4] = l; py[4] = (t + bt) / 2;
                        px[5] = l; py[5] = bt;
                        px[6] = (l + r) / 2; py[6] = bt;
                        px[7] = r; py[7] = bt;
                        if (kind == 0) Arc(cv.dc, l, t, r, bt, px[i], py[i], px[e], py[e]);
                        else if (kind == 1) Pie(cv.dc, l, t, r, bt, px[i], py[i], px[e], py[e]);
                        else Chord(cv.dc, l, t, r, bt, px[i], py[i], px[e], py[e]);
                    }
                sprintf(name, "shapes.ends.%dx%d.%s.%s", w, h, kinds[kind], dir ? "cw" : "ccw");
                cv_dump(&cv, name);
                cv_close(&cv);
            }
}

int main(void)
{
    make_palette();
    probe_ellipse_sizes();
    probe_ellipse_large();
    probe_roundrect_corners();
    probe_outlines();
    probe_pen_widths();
    probe_pen_widths_edge();
    probe_styles();
    probe_wide_lines();
    probe_wide_directions();
    probe_wide_exact();
    probe_pies();
    probe_arc_ends();
    printf("END\n");
    return 0;
}
