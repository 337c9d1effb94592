/* probes_region_ellipse.c - elliptic regions of every width and height from 1 to 40, each
 * at a place of its own about the origin: their boxes and kinds and the pixels they cover. */
#include "probe_support.h"

/* Every ellipse from 1 x 1 to 40 x 40, each placed at its own spot about the origin. */
static void probe_ellipses(void)
{
    char name[64];
    int w, h;
    for (w = 1; w <= 40; w++)
        for (h = 1; h <= 40; h++) {
            int x0 = (w * 3) % 7 - 3, y0 = (h * 5) % 9 - 4;
            HRGN r = CreateEllipticRgn(x0, y0, x0 + w, y0 + h);
            sprintf(name, "rgn.grid.ell.box.%dx%d", w, h);
            kv_region_box(name, r);
            sprintf(name, "rgn.grid.ell.rows.%dx%d", w, h);
            if (r) kv_region_rows(name, r, x0 - 1, y0 - 1, x0 + w + 1, y0 + h + 1);
            DeleteObject(r);
        }
}

int main(void)
{
    probe_ellipses();
    printf("END\n");
    return 0;
}
