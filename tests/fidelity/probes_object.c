/* probes_object.c - what GetObjectA answers for DIB sections (the DIBSECTION and the
 * BITMAP alone), device bitmaps, pens, brushes and palettes, for buffers of every size
 * that matters, and GetObjectType of every kind of object and of deleted ones; for every
 * buffer size around the structures' own, the bytes it writes (obj.sizes.*), and fonts,
 * regions and DCs. */
#include "probe_support.h"

/* Room for a header, three masks and a full colour table in one block that can be passed as a
   BITMAPINFO. The masks count as such when the compression is BI_BITFIELDS; otherwise a colour
   table begins at that same place, right after the header. */
typedef struct { BITMAPINFOHEADER h; DWORD masks[3]; RGBQUAD c[256]; } BMIX;

/* Prints the bits pointer as 0 or 1, since an address would differ from run to run. */
static void kv_bitmap(const char *name, const BITMAP *bm)
{
    printf("KV %s.bm type=%ld w=%ld h=%ld stride=%ld planes=%u bpp=%u bits=%d\n", name, (long)bm->bmType,
           (long)bm->bmWidth, (long)bm->bmHeight, (long)bm->bmWidthBytes, bm->bmPlanes, bm->bmBitsPixel,
           bm->bmBits ? 1 : 0);
}

/* Prints all the header's fields, including those a caller left at zero, so values filled in by
   the system stand out. */
static void kv_header(const char *name, const BITMAPINFOHEADER *h)
{
    printf("KV %s.bih size=%lu w=%ld h=%ld planes=%u bpp=%u comp=%lu image=%lu xppm=%ld yppm=%ld used=%lu important=%lu\n",
           name, (unsigned long)h->biSize, (long)h->biWidth, (long)h->biHeight, h->biPlanes, h->biBitCount,
           (unsigned long)h->biCompression, (unsigned long)h->biSizeImage, (long)h->biXPelsPerMeter,
           (long)h->biYPelsPerMeter, (unsigned long)h->biClrUsed, (unsigned long)h->biClrImportant);
}

/* DIB sections of every depth, both row orders, with and without bit fields. */
static void probe_dibsections(void)
{
    /* Most widths do not fill a whole number of 32-bit units, so the padding of rows shows: 9
       pixels of 4 bits need 5 bytes and take 8, and 7 pixels of 24 bits need 21 and take 24. In
       the fourth column 1 and 2 choose between two mask sets at 16 bits. */
    static const int cases[][5] = {
        /* bpp, width, height (negative: top-down), bit fields, colours used */
        {1, 13, 7, 0, 0}, {1, 32, -3, 0, 2}, {4, 9, 5, 0, 0}, {4, 8, -8, 0, 16}, {8, 7, 3, 0, 0},
        {8, 256, -2, 0, 20}, {16, 5, 5, 0, 0}, {16, 6, -4, 1, 0}, {16, 3, 3, 2, 0}, {24, 7, 2, 0, 0},
        {24, 1, -1, 0, 0}, {32, 3, 4, 0, 0}, {32, 5, -5, 1, 0}, {8, 33, 17, 0, 256},
    };
    char name[64];
    int i;
    for (i = 0; i < NELEM(cases); i++) {
        BMIX bi;
        DIBSECTION ds;
        BITMAP bm;
        void *bits = NULL;
        HDC dc = CreateCompatibleDC(NULL);
        HBITMAP h;
        int r;
        p_memset(&bi, 0, sizeof bi);
        bi.h.biSize = sizeof(BITMAPINFOHEADER);
        bi.h.biWidth = cases[i][1];
        bi.h.biHeight = cases[i][2];
        bi.h.biPlanes = 1;
        bi.h.biBitCount = (WORD)cases[i][0];
        bi.h.biClrUsed = (DWORD)cases[i][4];
        /* Set in x alone, about 96 dots an inch, so the output tells a resolution that was kept
           from one that was filled in or cleared. */
        bi.h.biXPelsPerMeter = 3780;
        if (cases[i][3]) {
            bi.h.biCompression = BI_BITFIELDS;
            /* The masks go in the order red, green, blue. At 16 bits choice 1 is 5-6-5 and choice
               2 is 5-5-5; at 32 bits red takes the low byte, the reverse of the usual layout, so
               the masks cannot be mistaken for the default. */
            if (cases[i][0] == 16 && cases[i][3] == 1) { bi.masks[0] = 0xF800; bi.masks[1] = 0x07E0; bi.masks[2] = 0x001F; }
            else if (cases[i][0] == 16) { bi.masks[0] = 0x7C00; bi.masks[1] = 0x03E0; bi.masks[2] = 0x001F; }
            else { bi.masks[0] = 0x0000FF; bi.masks[1] = 0x00FF00; bi.masks[2] = 0xFF0000; }
        }
        /* With no file mapping given, the system allocates the pixels and stores their address in
           `bits`, which is compared further down with the one GetObjectA reports. */
        h = CreateDIBSection(dc, (BITMAPINFO *)&bi, DIB_RGB_COLORS, &bits, NULL, 0);
        sprintf(name, "obj.dib.%02d", i);
        if (!h) { printf("KV %s.create 0\n", name); DeleteDC(dc); continue; }
        /* The fill marks whatever GetObjectA leaves unwritten: an untouched 32-bit field prints as
           5a5a5a5a in hexadecimal. */
        p_memset(&ds, 0x5A, sizeof ds);
        r = GetObjectA(h, sizeof ds, &ds);
        printf("KV %s.ret %d\n", name, r);
        kv_bitmap(name, &ds.dsBm);
        printf("KV %s.bits_same %d\n", name, ds.dsBm.bmBits == bits ? 1 : 0);
        kv_header(name, &ds.dsBmih);
        printf("KV %s.fields %08lx %08lx %08lx section=%d offset=%lu\n", name, (unsigned long)ds.dsBitfields[0],
               (unsigned long)ds.dsBitfields[1], (unsigned long)ds.dsBitfields[2], ds.dshSection ? 1 : 0,
               (unsigned long)ds.dsOffset);
        p_memset(&bm, 0x5A, sizeof bm);
        /* A buffer of exactly a BITMAP's size asks for the short answer, which a DIB section gives
           as well as the long one. */
        r = GetObjectA(h, sizeof bm, &bm);
        printf("KV %s.small_ret %d\n", name, r);
        sprintf(name, "obj.dib.%02d.small", i);
        kv_bitmap(name, &bm);
        sprintf(name, "obj.dib.%02d", i);
        /* A null buffer asks for the size needed and writes nothing. */
        printf("KV %s.null %d\n", name, GetObjectA(h, 0, NULL));
        /* A size between the two structures goes into ds, which is large enough and has already
           been printed. */
        printf("KV %s.between %d\n", name, GetObjectA(h, (int)sizeof(BITMAP) + 4, &ds));
        printf("KV %s.tiny %d\n", name, GetObjectA(h, 4, &bm));
        printf("KV %s.type %lu\n", name, (unsigned long)GetObjectType(h));
        DeleteObject(h);
        DeleteDC(dc);
    }
}

/* Device bitmaps: monochrome, of the screen's format, and from CreateBitmap. */
static void probe_bitmaps(void)
{
    /* Rows are width, height and bits a pixel. Rows of a device bitmap are padded to 16 bits and
       not to 32: 17 pixels of 1 bit take 4 bytes, 16 take 2, and 9 pixels of 4 bits take 6. */
    static const int cases[][3] = {{1, 1, 1}, {17, 3, 1}, {16, 2, 1}, {5, 5, 32}, {3, 2, 8}, {9, 1, 4}, {7, 7, 24}, {3, 3, 16}};
    HDC screen = GetDC(NULL);
    char name[64];
    BITMAP bm;
    int i, r;
    for (i = 0; i < NELEM(cases); i++) {
        HBITMAP h = CreateBitmap(cases[i][0], cases[i][1], 1, (UINT)cases[i][2], NULL);
        sprintf(name, "obj.bitmap.%02d", i);
        if (!h) { printf("KV %s.create 0\n", name); continue; }
        p_memset(&bm, 0x5A, sizeof bm);
        r = GetObjectA(h, sizeof bm, &bm);
        printf("KV %s.ret %d\n", name, r);
        kv_bitmap(name, &bm);
        printf("KV %s.big %d\n", name, GetObjectA(h, 200, &bm));
        DeleteObject(h);
    }
    {
        HBITMAP h = CreateCompatibleBitmap(screen, 10, 6);
        p_memset(&bm, 0x5A, sizeof bm);
        printf("KV obj.compat.ret %d\n", GetObjectA(h, sizeof bm, &bm));
        kv_bitmap("obj.compat", &bm);
        DeleteObject(h);
    }
    {
        HDC mem = CreateCompatibleDC(NULL);
        /* A new memory DC holds a monochrome bitmap of 1 x 1, so a bitmap compatible with it is
           monochrome too, unlike the one made from the screen's DC above. */
        HBITMAP h = CreateCompatibleBitmap(mem, 10, 6);
        p_memset(&bm, 0x5A, sizeof bm);
        printf("KV obj.compat_mem.ret %d\n", GetObjectA(h, sizeof bm, &bm));
        kv_bitmap("obj.compat_mem", &bm);
        p_memset(&bm, 0x5A, sizeof bm);
        /* This is the default bitmap itself. It belongs to the DC and is not deleted here. */
        GetObjectA(GetCurrentObject(mem, OBJ_BITMAP), sizeof bm, &bm);
        kv_bitmap("obj.stock_bitmap", &bm);
        DeleteObject(h);
        DeleteDC(mem);
    }
    ReleaseDC(NULL, screen);
}

static void probe_pens_brushes(void)
{
    /* Rows are style, width and colour. Some colours carry a high byte of 1 or 2, marking a
       palette index or a palette colour, which shows whether the byte survives. The negative width
       shows what becomes of its sign. */
    static const int pens[][3] = {
        {PS_SOLID, 0, 0x0000FF}, {PS_SOLID, 5, 0x123456}, {PS_DASH, 1, 0x00FF00}, {PS_DOT, 3, 0},
        {PS_DASHDOT, 0, 0xFFFFFF}, {PS_DASHDOTDOT, 2, 0x01000005}, {PS_NULL, 4, 0x02808080},
        {PS_INSIDEFRAME, 7, 0x00ABCDEF}, {PS_SOLID, -3, 0},
    };
    static const int stock[] = {WHITE_BRUSH, LTGRAY_BRUSH, GRAY_BRUSH, DKGRAY_BRUSH, BLACK_BRUSH, NULL_BRUSH,
                                WHITE_PEN, BLACK_PEN, NULL_PEN, DEFAULT_PALETTE};
    char name[64];
    LOGPEN lp;
    LOGBRUSH lb;
    int i, r;
    for (i = 0; i < NELEM(pens); i++) {
        HPEN h = CreatePen(pens[i][0], pens[i][1], (COLORREF)pens[i][2]);
        sprintf(name, "obj.pen.%02d", i);
        p_memset(&lp, 0x5A, sizeof lp);
        r = GetObjectA(h, sizeof lp, &lp);
        /* The extra queries write to lb and not to lp, whose fields are read in the same call:
           arguments have no fixed order of evaluation. */
        printf("KV %s ret=%d style=%u width=%ld,%ld color=%08x null=%d big=%d small=%d\n", name, r, lp.lopnStyle,
               (long)lp.lopnWidth.x, (long)lp.lopnWidth.y, cref(lp.lopnColor), GetObjectA(h, 0, NULL),
               GetObjectA(h, 64, &lb), GetObjectA(h, 4, &lb));
        DeleteObject(h);
    }
    {
        LOGBRUSH in;
        HBITMAP pat = CreateBitmap(8, 8, 1, 1, NULL);
        HBRUSH b[6];
        b[0] = CreateSolidBrush(P_RGB(1, 2, 3));
        b[1] = CreateSolidBrush(0x01000007);
        b[2] = CreateHatchBrush(HS_CROSS, P_RGB(9, 8, 7));
        b[3] = CreateHatchBrush(HS_DIAGCROSS, 0x02112233);
        b[4] = CreatePatternBrush(pat);
        /* A null brush has no use for a colour or a hatch, so giving it both shows whether they
           are kept or cleared. */
        in.lbStyle = BS_NULL; in.lbColor = P_RGB(5, 5, 5); in.lbHatch = 3;
        b[5] = CreateBrushIndirect(&in);
        for (i = 0; i < 6; i++) {
            sprintf(name, "obj.brush.%02d", i);
            p_memset(&lb, 0x5A, sizeof lb);
            r = GetObjectA(b[i], sizeof lb, &lb);
            /* A pattern brush's hatch field holds a handle, which varies between runs, so brush 4
               prints 0 there. The short query goes to lp to leave lb intact while its fields are
               read. */
            printf("KV %s ret=%d style=%u color=%08x hatch=%lu null=%d small=%d\n", name, r, lb.lbStyle, cref(lb.lbColor),
                   i == 4 ? 0UL : (unsigned long)lb.lbHatch, GetObjectA(b[i], 0, NULL), GetObjectA(b[i], 4, &lp));
            printf("KV %s.type %lu\n", name, (unsigned long)GetObjectType(b[i]));
            DeleteObject(b[i]);
        }
        /* Deleting a pattern brush does not delete the bitmap it was made from, so that needs a
           call of its own. */
        DeleteObject(pat);
    }
    for (i = 0; i < NELEM(stock); i++) {
        HGDIOBJ h = GetStockObject(stock[i]);
        char buf[64];
        sprintf(name, "obj.stock.%02d", stock[i]);
        p_memset(buf, 0x5A, sizeof buf);
        r = GetObjectA(h, sizeof buf, buf);
        printf("KV %s type=%lu ret=%d null=%d\n", name, (unsigned long)GetObjectType(h), r, GetObjectA(h, 0, NULL));
        /* The type decides how the buffer is read. DEFAULT_PALETTE is neither pen nor brush and
           gets just the line above. Stock objects are not deleted. */
        if (GetObjectType(h) == OBJ_PEN) {
            const LOGPEN *p = (const LOGPEN *)buf;
            printf("KV %s.pen style=%u width=%ld color=%06x\n", name, p->lopnStyle, (long)p->lopnWidth.x, cref(p->lopnColor));
        } else if (GetObjectType(h) == OBJ_BRUSH) {
            const LOGBRUSH *p = (const LOGBRUSH *)buf;
            printf("KV %s.brush style=%u color=%06x\n", name, p->lbStyle, cref(p->lbColor));
        }
    }
}

/* GetObjectType of every kind of object, then of the same handles once deleted. */
static void probe_types(void)
{
    HDC mem = CreateCompatibleDC(NULL);
    HDC screen = GetDC(NULL);
    HGDIOBJ h[6];
    char name[64];
    int i;
    h[0] = CreatePen(PS_SOLID, 1, 0);
    h[1] = CreateSolidBrush(0);
    h[2] = CreateBitmap(2, 2, 1, 1, NULL);
    h[3] = CreateRectRgn(0, 0, 5, 5);
    {
        LOGFONTA lf;
        p_memset(&lf, 0, sizeof lf);
        lf.lfHeight = 12;
        h[4] = CreateFontIndirectA(&lf);
    }
    {
        /* Laid out like a LOGPALETTE, with version 0x300 and room for its one entry. */
        struct { WORD ver, n; PALETTEENTRY e[1]; } lp = {0x300, 1, {{1, 2, 3, 0}}};
        h[5] = CreatePalette((LOGPALETTE *)&lp);
    }
    printf("KV obj.type.memdc %lu\n", (unsigned long)GetObjectType(mem));
    printf("KV obj.type.screen %lu\n", (unsigned long)GetObjectType(screen));
    printf("KV obj.type.null %lu\n", (unsigned long)GetObjectType(NULL));
    for (i = 0; i < 6; i++) {
        sprintf(name, "obj.type.%d", i);
        printf("KV %s %lu\n", name, (unsigned long)GetObjectType(h[i]));
    }
    /* Nothing is created between a delete and the query after it, since a new object could take
       over the freed handle and answer in its place. */
    for (i = 0; i < 6; i++) {
        DeleteObject(h[i]);
        sprintf(name, "obj.type.deleted.%d", i);
        printf("KV %s %lu\n", name, (unsigned long)GetObjectType(h[i]));
    }
    DeleteDC(mem);
    /* The variable still holds the old handle value, and asking about it after the delete is the
       test. */
    printf("KV obj.type.deleted_dc %lu\n", (unsigned long)GetObjectType(mem));
    ReleaseDC(NULL, screen);
}

/* The bytes GetObjectA writes for a buffer of each size around a structure's own: the
 * answer and how many leading bytes changed from the fill. */
static void sizes_of(const char *name, HGDIOBJ h)
{
    /* The sizes crowd around the structures' own: 24 for a BITMAP, 60 for a LOGFONTA and 84 for a
       DIBSECTION in a 32-bit build, and 32 and 104 for the first and last in a 64-bit one. */
    static const int sizes[] = {1, 2, 4, 8, 12, 16, 20, 23, 24, 25, 28, 32, 40, 48, 56, 59, 60, 61, 64,
                                68, 72, 80, 83, 84, 85, 96, 100, 104, 200};
    unsigned char buf[256];
    int i, k, touched;
    printf("KV obj.sizes.%s", name);
    for (i = 0; i < NELEM(sizes); i++) {
        int r;
        /* Filled afresh for each size, or bytes written for an earlier one would be counted again. */
        p_memset(buf, 0xA5, sizeof buf);
        r = GetObjectA(h, sizes[i], buf);
        touched = 0;
        /* Scans the whole buffer, not just the size announced, so a write beyond that size would
           show too. The last changed byte counts: if bytes 0 to 11 changed, touched is 12. A final
           byte that happened to be written as 0xA5 would go uncounted. */
        for (k = 0; k < (int)sizeof buf; k++)
            if (buf[k] != 0xA5) touched = k + 1;
        printf(" %d:%d/%d", sizes[i], r, touched);
    }
    printf(" null:%d\n", GetObjectA(h, 0, NULL));
}

static void probe_sizes(void)
{
    /* No colour table is needed, as the two DIB sections made from it have 24 and 16 bits. */
    typedef struct { BITMAPINFOHEADER h; DWORD masks[3]; } BMI3;
    HDC dc = CreateCompatibleDC(NULL);
    BMI3 bi;
    void *bits = NULL;
    HBITMAP dib, dib16, ddb;
    HPEN pen = CreatePen(PS_DASH, 1, P_RGB(1, 2, 3));
    HBRUSH brush = CreateHatchBrush(HS_BDIAGONAL, P_RGB(4, 5, 6));
    HRGN rgn = CreateRectRgn(0, 0, 4, 4);
    HFONT font;
    LOGFONTA lf, back;
    /* Three entries, so that GetObjectA's answer for a palette, the number of entries as a WORD,
       can be told from a size. */
    struct { WORD ver, n; PALETTEENTRY e[3]; } lp = {0x300, 3, {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}}};
    HPALETTE pal = CreatePalette((LOGPALETTE *)&lp);
    p_memset(&bi, 0, sizeof bi);
    bi.h.biSize = sizeof(BITMAPINFOHEADER);
    bi.h.biWidth = 9;
    bi.h.biHeight = -5;
    bi.h.biPlanes = 1;
    bi.h.biBitCount = 24;
    dib = CreateDIBSection(dc, (BITMAPINFO *)&bi, DIB_RGB_COLORS, &bits, NULL, 0);
    /* The first section keeps its own format, so the header can be reused for the second. The
       4-4-4 masks leave the top four bits out and match neither common 16-bit layout. */
    bi.h.biBitCount = 16;
    bi.h.biCompression = BI_BITFIELDS;
    bi.masks[0] = 0x0F00; bi.masks[1] = 0x00F0; bi.masks[2] = 0x000F;
    dib16 = CreateDIBSection(dc, (BITMAPINFO *)&bi, DIB_RGB_COLORS, &bits, NULL, 0);
    ddb = CreateBitmap(9, 5, 1, 1, NULL);
    p_memset(&lf, 0, sizeof lf);
    /* A negative height asks for the height of the characters without internal leading, so its
       sign has to be passed on. */
    lf.lfHeight = -13;
    lf.lfWeight = 700;
    lf.lfItalic = 1;
    lf.lfCharSet = 0;
    lf.lfFaceName[0] = 'A'; lf.lfFaceName[1] = 'b'; lf.lfFaceName[2] = 0;
    font = CreateFontIndirectA(&lf);
    sizes_of("dib24", dib);
    sizes_of("dib16", dib16);
    sizes_of("ddb", ddb);
    sizes_of("pen", pen);
    sizes_of("brush", brush);
    sizes_of("palette", pal);
    sizes_of("font", font);
    /* Regions and DCs have no structure for GetObjectA to return, so these two show its answer for
       handles it does not describe. */
    sizes_of("region", rgn);
    sizes_of("memdc", dc);
    {
        DIBSECTION ds;
        p_memset(&ds, 0x5A, sizeof ds);
        /* Asks for the full structure of the 16-bit section, to show its masks with the image size
           and stride: 9 pixels take 18 bytes, padded to 20. */
        GetObjectA(dib16, sizeof ds, &ds);
        printf("KV obj.sizes.dib16.fields %08lx %08lx %08lx comp=%lu image=%lu stride=%ld\n",
               (unsigned long)ds.dsBitfields[0], (unsigned long)ds.dsBitfields[1], (unsigned long)ds.dsBitfields[2],
               (unsigned long)ds.dsBmih.biCompression, (unsigned long)ds.dsBmih.biSizeImage, (long)ds.dsBm.bmWidthBytes);
    }
    p_memset(&back, 0x5A, sizeof back);
    printf("KV obj.font ret=%d h=%ld w=%ld weight=%ld italic=%u charset=%u face=", GetObjectA(font, sizeof back, &back),
           (long)back.lfHeight, (long)back.lfWidth, (long)back.lfWeight, back.lfItalic, back.lfCharSet);
    out_escz(back.lfFaceName);
    printf("\n");
    printf("KV obj.types font=%lu region=%lu memdc=%lu\n", (unsigned long)GetObjectType(font),
           (unsigned long)GetObjectType(rgn), (unsigned long)GetObjectType(dc));
    DeleteObject(dib);
    DeleteObject(dib16);
    DeleteObject(ddb);
    DeleteObject(pen);
    DeleteObject(brush);
    DeleteObject(pal);
    DeleteObject(font);
    DeleteObject(rgn);
    DeleteDC(dc);
}

/* The probes share no objects, and each deletes what it creates, so one can be moved or left out
   without changing the others' lines. */
int main(void)
{
    make_palette();
    probe_dibsections();
    probe_bitmaps();
    probe_pens_brushes();
    probe_types();
    probe_sizes();
    printf("END\n");
    return 0;
}
