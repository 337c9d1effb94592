// The drawing services of the platform layer: device contexts, pens, brushes, bitmaps,
// device-independent bitmaps, regions, palettes and the raster operations that combine
// them, drawn into the virtual screen or into memory bitmaps; rectangle arithmetic.
#pragma once

#include "platform/types.h"

#include <string>

namespace win {

// --- structures -----------------------------------------------------------------------
struct LOGPEN {
    UINT lopnStyle;
    // The pen's width is x; y plays no part, because a pen keeps a single width.
    POINT lopnWidth;
    COLORREF lopnColor;
};

struct LOGBRUSH {
    UINT lbStyle;
    COLORREF lbColor;
    // What this holds depends on lbStyle: an HS_ value for BS_HATCHED, a bitmap handle for
    // BS_PATTERN. It is pointer-sized so that a handle fits.
    uintptr_t lbHatch;
};

struct BITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    // Row padding differs by origin: rows given to CreateBitmap are padded to 16 bits, DIB rows to
    // 32. An 8-bit image 9 pixels wide thus takes 10 bytes a row in the first form and 12 in the
    // second.
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits;
};

// Blue comes first, the reverse of a COLORREF, so the two cannot be cast to each other. Pure red
// is stored as 00 00 FF 00 and reads as 0x00FF0000 on a little-endian machine, while RGB(255, 0,
// 0) is 0x000000FF.
struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};

struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    // The sign carries the row order: positive means that the bottom row is stored first, negative
    // that the top row is. Size arithmetic needs the absolute value, so -480 is 480 rows top-down.
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    // May be 0 for BI_RGB, where the size follows from the padded rows: 10 x 3 pixels of 24 bits
    // take 240 bits, rounded up to 32 bytes a row, 96 in total. Run-length data has no such
    // formula and needs the real count.
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};

// What GetObjectA answers for a DIB section given room for it.
struct DIBSECTION {
    // Comes first so that a caller who asks GetObjectA for only a BITMAP reads the same leading
    // bytes as one who asks for the whole structure.
    BITMAP dsBm;
    BITMAPINFOHEADER dsBmih;
    DWORD dsBitfields[3];
    HANDLE dshSection;
    DWORD dsOffset;
};

// The colour table (or, for BI_BITFIELDS, the three masks) follows the header; callers
// allocate room for as many entries as the depth needs.
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    // sizeof(BITMAPINFO) covers one entry only. A full 8-bit table needs 40 + 256 * 4 = 1064
    // bytes, and a buffer of the plain structure size would be overrun.
    RGBQUAD bmiColors[1];
};

// Red comes first here and blue first in RGBQUAD, so colours must be moved between the two field
// by field, not by copying memory.
struct PALETTEENTRY {
    BYTE peRed;
    BYTE peGreen;
    BYTE peBlue;
    BYTE peFlags;
};

struct LOGPALETTE {
    WORD palVersion;
    WORD palNumEntries;
    // The first entry is already counted in the structure's 8 bytes, so a palette of n entries
    // takes 8 + (n - 1) * 4 bytes: 1028 for 256.
    PALETTEENTRY palPalEntry[1];
};

// Counts the terminating null, which leaves 31 bytes for the name itself.
constexpr int LF_FACESIZE = 32;

struct LOGFONTA {
    // A positive value asks for a cell height, internal leading included; a negative one asks for
    // the character height without it; 0 takes a default. 12 points at 96 pixels an inch is -(12 *
    // 96 / 72) = -16.
    LONG lfHeight;
    LONG lfWidth;
    // Tenths of a degree, so 900 is a quarter turn counterclockwise.
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    // The pitch is in the low two bits and the family in the high four: FIXED_PITCH | FF_MODERN is
    // 0x31. Mask before comparing either part.
    BYTE lfPitchAndFamily;
    CHAR lfFaceName[LF_FACESIZE];
};

struct TEXTMETRICA {
    // The sum of ascent and descent. Internal leading is part of this height and external leading
    // is not, so lines are usually spaced by tmHeight + tmExternalLeading.
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    BYTE tmFirstChar;
    BYTE tmLastChar;
    BYTE tmDefaultChar;
    BYTE tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
};

struct PANOSE {
    BYTE bFamilyType, bSerifStyle, bWeight, bProportion, bContrast, bStrokeVariation, bArmStyle,
        bLetterform, bMidline, bXHeight;
};

// The names follow the structure; the four name fields hold their offsets from its start.
struct OUTLINETEXTMETRICA {
    UINT otmSize;
    TEXTMETRICA otmTextMetrics;
    BYTE otmFiller;
    PANOSE otmPanoseNumber;
    UINT otmfsSelection;
    UINT otmfsType;
    int otmsCharSlopeRise;
    int otmsCharSlopeRun;
    int otmItalicAngle;
    UINT otmEMSquare;
    int otmAscent;
    int otmDescent;
    UINT otmLineGap;
    UINT otmsCapEmHeight;
    UINT otmsXHeight;
    RECT otmrcFontBox;
    int otmMacAscent;
    int otmMacDescent;
    UINT otmMacLineGap;
    UINT otmusMinimumPPEM;
    POINT otmptSubscriptSize;
    POINT otmptSubscriptOffset;
    POINT otmptSuperscriptSize;
    POINT otmptSuperscriptOffset;
    UINT otmsStrikeoutSize;
    int otmsStrikeoutPosition;
    int otmsUnderscoreSize;
    int otmsUnderscorePosition;
    // Add this to the byte address of the structure to reach the string. Being relative, it stays
    // right when the whole block is copied elsewhere, provided that the names are copied with it.
    uintptr_t otmpFamilyName;
    uintptr_t otmpFaceName;
    uintptr_t otmpStyleName;
    uintptr_t otmpFullName;
};

// The advance of a character is A + B + C. A and C may be negative where a glyph overhangs its
// neighbours: -1 + 8 + 1 advances by 8. B is unsigned, so cast it to int before summing, or a
// negative total wraps round.
struct ABC {
    int abcA;
    UINT abcB;
    int abcC;
};

using FONTENUMPROCA = int (*)(const LOGFONTA*, const TEXTMETRICA*, DWORD, LPARAM);

// --- constants ------------------------------------------------------------------------
constexpr int R2_BLACK = 1, R2_NOTMERGEPEN = 2, R2_MASKNOTPEN = 3, R2_NOTCOPYPEN = 4,
              R2_MASKPENNOT = 5, R2_NOT = 6, R2_XORPEN = 7, R2_NOTMASKPEN = 8, R2_MASKPEN = 9,
              R2_NOTXORPEN = 10, R2_NOP = 11, R2_MERGENOTPEN = 12, R2_COPYPEN = 13,
              R2_MERGEPENNOT = 14, R2_MERGEPEN = 15, R2_WHITE = 16;

// Bits 16 to 23 are the truth table, the byte that rop3_apply takes. With pattern 0xF0, source
// 0xCC and destination 0xAA, SRCAND is 0xCC & 0xAA = 0x88. The same byte tells which inputs
// matter: for PATCOPY, 0xF0, rop3_uses_source compares 0x30 with 0x30 and finds the source unused.
constexpr DWORD SRCCOPY = 0x00CC0020, SRCPAINT = 0x00EE0086, SRCAND = 0x008800C6,
                SRCINVERT = 0x00660046, SRCERASE = 0x00440328, NOTSRCCOPY = 0x00330008,
                NOTSRCERASE = 0x001100A6, MERGECOPY = 0x00C000CA, MERGEPAINT = 0x00BB0226,
                PATCOPY = 0x00F00021, PATPAINT = 0x00FB0A09, PATINVERT = 0x005A0049,
                DSTINVERT = 0x00550009, BLACKNESS = 0x00000042, WHITENESS = 0x00FF0062;

constexpr int TRANSPARENT = 1, OPAQUE = 2;
// The modes differ where outlines overlap. The centre of a five-pointed star drawn in one stroke
// is wound twice: ALTERNATE sees an even count and leaves a hole, WINDING sees a nonzero one and
// fills it.
constexpr int ALTERNATE = 1, WINDING = 2;
// The modes say what becomes of pixels dropped in shrinking: combined by AND, combined by OR, or
// discarded. A DC starts with BLACKONWHITE, which darkens colour images, so callers shrinking
// those usually set COLORONCOLOR first.
constexpr int BLACKONWHITE = 1, WHITEONBLACK = 2, COLORONCOLOR = 3, HALFTONE = 4;
constexpr int MM_TEXT = 1, MM_LOMETRIC = 2, MM_HIMETRIC = 3, MM_LOENGLISH = 4, MM_HIENGLISH = 5, MM_TWIPS = 6,
              MM_ISOTROPIC = 7, MM_ANISOTROPIC = 8;
constexpr int AD_COUNTERCLOCKWISE = 1, AD_CLOCKWISE = 2;

constexpr UINT PS_SOLID = 0, PS_DASH = 1, PS_DOT = 2, PS_DASHDOT = 3, PS_DASHDOTDOT = 4,
               PS_NULL = 5, PS_INSIDEFRAME = 6;
// BS_NULL and BS_HOLLOW are the same value, so a switch can have a case for only one of them.
constexpr UINT BS_SOLID = 0, BS_NULL = 1, BS_HOLLOW = 1, BS_HATCHED = 2, BS_PATTERN = 3;
constexpr int HS_HORIZONTAL = 0, HS_VERTICAL = 1, HS_FDIAGONAL = 2, HS_BDIAGONAL = 3,
              HS_CROSS = 4, HS_DIAGCROSS = 5;

// The indices run by kind, except that DEFAULT_PALETTE lies among the fonts: a range test for
// fonts from 10 to 17 has to leave out 15. NULL_BRUSH and HOLLOW_BRUSH are one index.
constexpr int WHITE_BRUSH = 0, LTGRAY_BRUSH = 1, GRAY_BRUSH = 2, DKGRAY_BRUSH = 3,
              BLACK_BRUSH = 4, NULL_BRUSH = 5, HOLLOW_BRUSH = 5, WHITE_PEN = 6, BLACK_PEN = 7,
              NULL_PEN = 8, OEM_FIXED_FONT = 10, ANSI_FIXED_FONT = 11, ANSI_VAR_FONT = 12,
              SYSTEM_FONT = 13, DEVICE_DEFAULT_FONT = 14, DEFAULT_PALETTE = 15,
              SYSTEM_FIXED_FONT = 16, DEFAULT_GUI_FONT = 17;

constexpr int OBJ_PEN = 1, OBJ_BRUSH = 2, OBJ_DC = 3, OBJ_PAL = 5, OBJ_FONT = 6,
              OBJ_BITMAP = 7, OBJ_REGION = 8, OBJ_MEMDC = 10;

// Region results and combination modes.
constexpr int ERROR = 0, NULLREGION = 1, SIMPLEREGION = 2, COMPLEXREGION = 3;
// Only RGN_DIFF depends on the order of the operands, taking the second from the first; RGN_COPY
// ignores the second.
constexpr int RGN_AND = 1, RGN_OR = 2, RGN_XOR = 3, RGN_DIFF = 4, RGN_COPY = 5;

// Its top byte is 0xFF, while plain colours have 0x00 there, PALETTEINDEX 0x01 and PALETTERGB
// 0x02, so it cannot be mistaken for any of them.
constexpr DWORD CLR_INVALID = 0xFFFFFFFF;
// The top byte marks the low word as a palette entry number: entry 5 is 0x01000005. The colour it
// stands for depends on the palette of the DC it is used with.
inline COLORREF PALETTEINDEX(WORD i) { return 0x01000000u | i; }
inline COLORREF PALETTERGB(int r, int g, int b) { return 0x02000000u | RGB(r, g, b); }

// GetDeviceCaps indices.
constexpr int DRIVERVERSION = 0, TECHNOLOGY = 2, HORZSIZE = 4, VERTSIZE = 6, HORZRES = 8,
              VERTRES = 10, BITSPIXEL = 12, PLANES = 14, NUMCOLORS = 24, RASTERCAPS = 38,
              LOGPIXELSX = 88, LOGPIXELSY = 90, SIZEPALETTE = 104, NUMRESERVED = 106,
              COLORRES = 108;
// Shares the DT_ prefix and the value 1 with DT_CENTER but is unrelated to it: this one is an
// answer to GetDeviceCaps for TECHNOLOGY.
constexpr int DT_RASDISPLAY = 1;
constexpr int RC_BITBLT = 1, RC_PALETTE = 0x0100, RC_DI_BITMAP = 0x0080, RC_STRETCHBLT = 0x0800,
              RC_STRETCHDIB = 0x2000, RC_DIBTODEV = 0x0200;

// DIBs.
constexpr DWORD BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3;
// With DIB_PAL_COLORS the colour table holds 16-bit entry numbers of the DC's palette instead of
// RGBQUADs, so the right palette must be selected before the call.
constexpr UINT DIB_RGB_COLORS = 0, DIB_PAL_COLORS = 1;
constexpr DWORD CBM_INIT = 4;

// Palettes.
constexpr BYTE PC_RESERVED = 0x01, PC_EXPLICIT = 0x02, PC_NOCOLLAPSE = 0x04;
constexpr UINT SYSPAL_ERROR = 0, SYSPAL_STATIC = 1, SYSPAL_NOSTATIC = 2;

// ExtFloodFill.
constexpr UINT FLOODFILLBORDER = 0, FLOODFILLSURFACE = 1;

// Fonts and text.
constexpr int FW_DONTCARE = 0, FW_THIN = 100, FW_LIGHT = 300, FW_NORMAL = 400, FW_MEDIUM = 500,
              FW_SEMIBOLD = 600, FW_BOLD = 700, FW_HEAVY = 900;
constexpr BYTE ANSI_CHARSET = 0, DEFAULT_CHARSET = 1, SYMBOL_CHARSET = 2, OEM_CHARSET = 255;
constexpr BYTE DEFAULT_PITCH = 0, FIXED_PITCH = 1, VARIABLE_PITCH = 2;
constexpr BYTE FF_DONTCARE = 0x00, FF_ROMAN = 0x10, FF_SWISS = 0x20, FF_MODERN = 0x30,
               FF_SCRIPT = 0x40, FF_DECORATIVE = 0x50;
// TMPF_FIXED_PITCH means the opposite of its name: in tmPitchAndFamily the bit is set for a font
// of variable pitch.
constexpr BYTE TMPF_FIXED_PITCH = 0x01, TMPF_VECTOR = 0x02, TMPF_TRUETYPE = 0x04;
constexpr DWORD TRUETYPE_FONTTYPE = 4;
// These are fields, not independent bits: TA_CENTER contains TA_RIGHT, and TA_BASELINE contains
// TA_BOTTOM. Compare (align & 6) with TA_CENTER and (align & 24) with TA_BASELINE; testing
// TA_RIGHT alone also matches centred text.
constexpr UINT TA_NOUPDATECP = 0, TA_UPDATECP = 1, TA_LEFT = 0, TA_RIGHT = 2, TA_CENTER = 6,
               TA_TOP = 0, TA_BOTTOM = 8, TA_BASELINE = 24;
constexpr UINT ETO_OPAQUE = 0x0002, ETO_CLIPPED = 0x0004;
// DT_TOP and DT_LEFT are 0 and cannot be tested for; they hold when the other alignment flags are
// clear. DT_VCENTER and DT_BOTTOM count only together with DT_SINGLELINE.
constexpr UINT DT_TOP = 0x0000, DT_LEFT = 0x0000, DT_CENTER = 0x0001, DT_RIGHT = 0x0002,
               DT_VCENTER = 0x0004, DT_BOTTOM = 0x0008, DT_WORDBREAK = 0x0010,
               DT_SINGLELINE = 0x0020, DT_NOCLIP = 0x0100,
               DT_CALCRECT = 0x0400, DT_NOPREFIX = 0x0800;

// --- device contexts ----------------------------------------------------------------
int ReleaseDC(HWND hwnd, HDC hdc);
HDC CreateICA(LPCSTR driver, LPCSTR device, LPCSTR output, const void* init);
HDC CreateDCA(LPCSTR driver, LPCSTR device, LPCSTR output, const void* init);
HDC CreateCompatibleDC(HDC hdc);
// For DCs made by the Create functions; one obtained from a window goes back through ReleaseDC.
// Select the original objects back first, since pens, brushes and bitmaps count the DCs that hold
// them.
BOOL DeleteDC(HDC hdc);
int SaveDC(HDC hdc);
// A positive number names a level that SaveDC answered, a negative one counts back from the
// newest. After three saves, 1 and -3 both return to the first, and the levels above it are lost.
BOOL RestoreDC(HDC hdc, int saved);
int GetDeviceCaps(HDC hdc, int index);
HWND WindowFromDC(HDC hdc);

// --- state ----------------------------------------------------------------------------
COLORREF SetTextColor(HDC hdc, COLORREF color);
COLORREF GetTextColor(HDC hdc);
COLORREF SetBkColor(HDC hdc, COLORREF color);
COLORREF GetBkColor(HDC hdc);
int SetBkMode(HDC hdc, int mode);
int GetBkMode(HDC hdc);
// The modes number the truth tables from 1: with pen 1100 and destination 1010, XOR is 0110 = 6,
// hence R2_XORPEN = 7. Drawing twice in that mode restores the pixels: 0x5A with pen 0xFF gives
// 0xA5, then 0x5A again.
int SetROP2(HDC hdc, int rop2);
int GetROP2(HDC hdc);
int SetStretchBltMode(HDC hdc, int mode);
int GetStretchBltMode(HDC hdc);
int SetPolyFillMode(HDC hdc, int mode);
int GetPolyFillMode(HDC hdc);
int SetArcDirection(HDC hdc, int direction);
int GetArcDirection(HDC hdc);
// Patterns are tiled from this point in device coordinates, wrapped so that pixels before it also
// find a row. With y origin 3 and a pattern 8 high, device row 1 gives (-2 % 8 + 8) % 8 = 6.
BOOL SetBrushOrgEx(HDC hdc, int x, int y, POINT* old);
BOOL GetBrushOrgEx(HDC hdc, POINT* org);
int SetMapMode(HDC hdc, int mode);
int GetMapMode(HDC hdc);
BOOL SetWindowOrgEx(HDC hdc, int x, int y, POINT* old);
BOOL GetWindowOrgEx(HDC hdc, POINT* org);
BOOL OffsetWindowOrgEx(HDC hdc, int dx, int dy, POINT* old);
BOOL SetViewportOrgEx(HDC hdc, int x, int y, POINT* old);
BOOL GetViewportOrgEx(HDC hdc, POINT* org);
BOOL OffsetViewportOrgEx(HDC hdc, int dx, int dy, POINT* old);
// Extents set by the caller take effect only in MM_ISOTROPIC and MM_ANISOTROPIC, so choose the map
// mode first.
BOOL SetWindowExtEx(HDC hdc, int cx, int cy, SIZE* old);
BOOL GetWindowExtEx(HDC hdc, SIZE* ext);
BOOL SetViewportExtEx(HDC hdc, int cx, int cy, SIZE* old);
BOOL GetViewportExtEx(HDC hdc, SIZE* ext);
// Converts in place: subtract the window origin, scale by viewport extent over window extent, add
// the viewport origin. With origins 10 and 5 and extents 100 and 200, x = 60 becomes (60 - 10) *
// 200 / 100 + 5 = 105.
BOOL LPtoDP(HDC hdc, POINT* points, int count);
BOOL DPtoLP(HDC hdc, POINT* points, int count);
BOOL MoveToEx(HDC hdc, int x, int y, POINT* old);
BOOL GetCurrentPositionEx(HDC hdc, POINT* pos);

// --- objects --------------------------------------------------------------------------
HGDIOBJ GetStockObject(int index);
// Answers the object it replaces, which the caller keeps and selects back before deleting its own.
// Palettes go through SelectPalette instead.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object);
HGDIOBJ GetCurrentObject(HDC hdc, UINT type);
BOOL DeleteObject(HGDIOBJ object);
int GetObjectA(HGDIOBJ object, int size, LPVOID out);
DWORD GetObjectType(HGDIOBJ object);
HPEN CreatePen(int style, int width, COLORREF color);
HPEN CreatePenIndirect(const LOGPEN* pen);
HBRUSH CreateSolidBrush(COLORREF color);
HBRUSH CreateHatchBrush(int hatch, COLORREF color);
// The brush record keeps its own pixels, not the bitmap's handle. A monochrome pattern is kept as
// bits, so its colours come from the DC it is painted on.
HBRUSH CreatePatternBrush(HBITMAP bitmap);
HBRUSH CreateBrushIndirect(const LOGBRUSH* brush);
BOOL UnrealizeObject(HGDIOBJ object);

// --- colours and palettes ------------------------------------------------------------
COLORREF GetNearestColor(HDC hdc, COLORREF color);
HPALETTE CreatePalette(const LOGPALETTE* palette);
HPALETTE SelectPalette(HDC hdc, HPALETTE palette, BOOL force_background);
// Comes after SelectPalette and before drawing that relies on the palette, because it fills the
// mapping from palette entries to system palette indices.
UINT RealizePalette(HDC hdc);
UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* out);
UINT SetPaletteEntries(HPALETTE palette, UINT start, UINT count, const PALETTEENTRY* in);
UINT GetSystemPaletteEntries(HDC hdc, UINT start, UINT count, PALETTEENTRY* out);
UINT SetSystemPaletteUse(HDC hdc, UINT use);
UINT GetSystemPaletteUse(HDC hdc);
UINT GetNearestPaletteIndex(HPALETTE palette, COLORREF color);

// --- regions and clipping --------------------------------------------------------------
HRGN CreateRectRgn(int left, int top, int right, int bottom);
HRGN CreateRectRgnIndirect(const RECT* rect);
HRGN CreateEllipticRgn(int left, int top, int right, int bottom);
HRGN CreateEllipticRgnIndirect(const RECT* rect);
HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int ellipse_width, int ellipse_height);
HRGN CreatePolygonRgn(const POINT* points, int count, int mode);
// The destination must be an existing region, whose old contents are replaced; it may also be one
// of the sources. The answer is a region kind, with ERROR for failure.
int CombineRgn(HRGN dest, HRGN a, HRGN b, int mode);
BOOL SetRectRgn(HRGN rgn, int left, int top, int right, int bottom);
// A move that would overflow is refused whole: an edge at 2147483640 cannot go 10 further right,
// as the limit is 2147483647.
int OffsetRgn(HRGN rgn, int dx, int dy);
int GetRgnBox(HRGN rgn, RECT* box);
BOOL PtInRegion(HRGN rgn, int x, int y);
BOOL RectInRegion(HRGN rgn, const RECT* rect);
BOOL EqualRgn(HRGN a, HRGN b);
BOOL FillRgn(HDC hdc, HRGN rgn, HBRUSH brush);
BOOL PaintRgn(HDC hdc, HRGN rgn);
BOOL InvertRgn(HDC hdc, HRGN rgn);
BOOL FrameRgn(HDC hdc, HRGN rgn, HBRUSH brush, int width, int height);
// The DC holds its clip by value, so the handle remains the caller's to delete. The region is in
// device coordinates, unlike the rectangle of IntersectClipRect; a null region removes the clip.
int SelectClipRgn(HDC hdc, HRGN rgn);
int ExtSelectClipRgn(HDC hdc, HRGN rgn, int mode);
int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom);
int ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom);
int OffsetClipRgn(HDC hdc, int dx, int dy);
int GetClipBox(HDC hdc, RECT* box);
// The answer is not a region kind: 1 when a clip was copied into the region, 0 when the DC has
// none, -1 for an error.
int GetClipRgn(HDC hdc, HRGN rgn);
BOOL RectVisible(HDC hdc, const RECT* rect);
BOOL PtVisible(HDC hdc, int x, int y);

// --- shapes ---------------------------------------------------------------------------
BOOL LineTo(HDC hdc, int x, int y);
BOOL Polyline(HDC hdc, const POINT* points, int count);
BOOL Polygon(HDC hdc, const POINT* points, int count);
// The points of the polygons lie end to end, so counts of 4 and 3 read 7 points. They are filled
// together, which lets an inner polygon cut a hole in an outer one under ALTERNATE.
BOOL PolyPolygon(HDC hdc, const POINT* points, const INT* counts, int polygons);
BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom);
BOOL RoundRect(HDC hdc, int left, int top, int right, int bottom, int width, int height);
BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom);
// The last two points need not lie on the curve: each gives a direction from the ellipse's centre,
// and the arc runs between the two in the DC's arc direction.
BOOL Arc(HDC hdc, int l, int t, int r, int b, int xs, int ys, int xe, int ye);
BOOL Pie(HDC hdc, int l, int t, int r, int b, int xs, int ys, int xe, int ye);
BOOL Chord(HDC hdc, int l, int t, int r, int b, int xs, int ys, int xe, int ye);
int FillRect(HDC hdc, const RECT* rect, HBRUSH brush);
int FrameRect(HDC hdc, const RECT* rect, HBRUSH brush);
BOOL InvertRect(HDC hdc, const RECT* rect);
BOOL FloodFill(HDC hdc, int x, int y, COLORREF color);
BOOL ExtFloodFill(HDC hdc, int x, int y, COLORREF color, UINT type);
COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color);
BOOL SetPixelV(HDC hdc, int x, int y, COLORREF color);
COLORREF GetPixel(HDC hdc, int x, int y);

// --- bitmaps ------------------------------------------------------------------------------
HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height);
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bits_per_pixel, const void* bits);
// Copies the bitmap's rows, each padded to 16 bits as CreateBitmap takes them, up to
// `size` bytes; answers the bytes copied, 0 for a bad handle.
LONG GetBitmapBits(HBITMAP bitmap, LONG size, void* bits);
// The pointer stored through `bits` belongs to the bitmap when no section is given, and is dead
// once the bitmap is deleted.
HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                         DWORD offset);
HBITMAP CreateDIBitmap(HDC hdc, const BITMAPINFOHEADER* header, DWORD init, const void* bits,
                       const BITMAPINFO* info, UINT usage);
// The source DC may be null for an operation that does not use a source, such as PATCOPY. From
// colour to monochrome, pixels of the source DC's background colour become white and the others
// black, which is how masks are made.
BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int sx, int sy, DWORD rop);
BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC src, int sx, int sy, int swidth,
                int sheight, DWORD rop);
BOOL PatBlt(HDC hdc, int x, int y, int width, int height, DWORD rop);
int StretchDIBits(HDC hdc, int x, int y, int width, int height, int sx, int sy, int swidth,
                  int sheight, const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop);
int SetDIBitsToDevice(HDC hdc, int x, int y, DWORD width, DWORD height, int sx, int sy,
                      UINT start_scan, UINT scans, const void* bits, const BITMAPINFO* info,
                      UINT usage);
// The bitmap should not be selected into a DC during the call. `hdc` matters for DIB_PAL_COLORS,
// whose entries are looked up in its palette.
int SetDIBits(HDC hdc, HBITMAP bitmap, UINT start_scan, UINT scans, const void* bits,
              const BITMAPINFO* info, UINT usage);
// `info` must have room for the header and its colour table: biClrUsed entries, or all of
// them (256 for 8 bits) when it is 0.
int GetDIBits(HDC hdc, HBITMAP bitmap, UINT start_scan, UINT scans, void* bits, BITMAPINFO* info,
              UINT usage);
// Moves pixels but does not repaint what the move uncovers; that area is reported through
// `update_rgn` and `update` for the caller to draw.
BOOL ScrollDC(HDC hdc, int dx, int dy, const RECT* scroll, const RECT* clip, HRGN update_rgn,
              RECT* update);
// With no instance, OBM_CLOSE is the system's close-box bitmap: two 16 x 16 images side
// by side, the box raised and pressed.
constexpr int OBM_CLOSE = 32754;
HBITMAP LoadBitmapA(HINSTANCE instance, LPCSTR name);


// --- fonts and text -------------------------------------------------------------------
HFONT CreateFontIndirectA(const LOGFONTA* font);
HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strike_out, DWORD charset, DWORD out_precision,
                  DWORD clip_precision, DWORD quality, DWORD pitch_and_family, LPCSTR face);
int EnumFontFamiliesA(HDC hdc, LPCSTR family, FONTENUMPROCA proc, LPARAM lparam);
BOOL GetTextMetricsA(HDC hdc, TEXTMETRICA* tm);
// With `out` null answers the size needed; the names follow the structure.
UINT GetOutlineTextMetricsA(HDC hdc, UINT size, OUTLINETEXTMETRICA* out);
int GetTextFaceA(HDC hdc, int size, LPSTR out);
BOOL GetTextExtentPoint32A(HDC hdc, LPCSTR text, int count, SIZE* size);
// `last` is included, so 65 to 90 writes 26 widths and the array must hold last - first + 1.
BOOL GetCharWidthA(HDC hdc, UINT first, UINT last, INT* widths);
BOOL GetCharABCWidthsA(HDC hdc, UINT first, UINT last, ABC* widths);
UINT SetTextAlign(HDC hdc, UINT align);
UINT GetTextAlign(HDC hdc);
int SetTextCharacterExtra(HDC hdc, int extra);
int GetTextCharacterExtra(HDC hdc);
BOOL TextOutA(HDC hdc, int x, int y, LPCSTR text, int count);
// Text in the host's spelling (UTF-8), for what the platform itself shows of host names:
// drawn and measured as TextOutA and GetTextExtentPoint32A do a text of the system code
// page, a character that the font lacks taken from an installed face that has it.
BOOL TextOutHost(HDC hdc, int x, int y, const std::string& utf8);
BOOL GetTextExtentHost(HDC hdc, const std::string& utf8, SIZE* size);
// One line of it in a rectangle as DrawTextA draws one (DT_SINGLELINE), left aligned: at
// the top, or with DT_VCENTER or DT_BOTTOM, clipped unless DT_NOCLIP. Answers its height.
int DrawTextHost(HDC hdc, const std::string& utf8, const RECT* rect, UINT format);
// `dx` replaces the font's own advances, one entry for each character, so it needs `count`
// entries; null keeps the font's spacing.
BOOL ExtTextOutA(HDC hdc, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT count,
                 const INT* dx);
// With DT_CALCRECT nothing is drawn and `rect` is changed to fit the text, so pass a copy if the
// original is still needed. A count of -1 means null-terminated text.
int DrawTextA(HDC hdc, LPCSTR text, int count, RECT* rect, UINT format);

// --- rectangles ------------------------------------------------------------------------------
BOOL SetRect(RECT* rect, int left, int top, int right, int bottom);
BOOL SetRectEmpty(RECT* rect);
BOOL IsRectEmpty(const RECT* rect);
// The right and bottom edges are outside: in {0, 0, 10, 10} the point (9, 9) is in and (10, 5) is
// not. Adjacent rectangles therefore never share a point.
BOOL PtInRect(const RECT* rect, POINT point);
BOOL OffsetRect(RECT* rect, int dx, int dy);
// Moves both edges of each axis, so dx = 2 widens by 4; negative values shrink and can turn a
// small rectangle inside out.
BOOL InflateRect(RECT* rect, int dx, int dy);
BOOL IntersectRect(RECT* out, const RECT* a, const RECT* b);
// An empty operand is ignored, so joining {0, 0, 0, 0} with {5, 5, 9, 9} gives the second
// unchanged and does not stretch it to the origin.
BOOL UnionRect(RECT* out, const RECT* a, const RECT* b);
BOOL EqualRect(const RECT* a, const RECT* b);
BOOL CopyRect(RECT* out, const RECT* in);

} // namespace win
