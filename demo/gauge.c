/* The demo's gauge: a user-code library whose functions put a DLL display object into the
 * presentation, a dial whose needle shows the value of a variable of the piece. The object
 * keeps the variable's name as its data and reads the value through the request message
 * each time it is drawn, so a calculation that changes the variable only asks for the
 * gauge to be drawn again. */
#include <quillora/requests.h>
#include <quillora/usercode.h>

#include <math.h>
#include <stdio.h>
#include <string.h>

static const double kPi = 3.14159265358979323846;

/* Makes the gauge of `variable` in the rectangle; answers the object's id (0 or below when
 * it could not be made). `library` is this library's file, as the piece knows it. */
QUILLORA_EXPORT int32_t CreateGauge(const QuilloraParamBlock* b, const char* library, const char* variable, int32_t left,
                                    int32_t top, int32_t right, int32_t bottom) {
    QuilloraDllObjectRequest r;
    memset(&r, 0, sizeof r);
    r.size = sizeof r;
    r.path = library;
    r.entry = "GaugeObject";
    r.rect.left = left;
    r.rect.top = top;
    r.rect.right = right;
    r.rect.bottom = bottom;
    r.data = variable;
    r.length = (int32_t)strlen(variable) + 1;
    r.text = "gauge";
    return (int32_t)SendMessageA(b->window, QUILLORA_CREATE_DLL_OBJECT, 0, (LPARAM)&r);
}

/* Asks for the gauge to be drawn again, after its variable changed. */
QUILLORA_EXPORT int32_t RedrawGauge(const QuilloraParamBlock* b, int32_t id) {
    QuilloraDirtyRect dirty;
    dirty.id = id;
    dirty.list = 2;
    dirty.rect.left = -32768;
    dirty.rect.top = -32768;
    dirty.rect.right = 32767;
    dirty.rect.bottom = 32767;
    SendMessageA(b->window, QUILLORA_DIRTY_DLL_OBJECT, 0, (LPARAM)&dirty);
    return 0;
}

/* The variable's value, held within 0-100 (0 when the piece has no such variable). */
static int32_t gauge_value(const QuilloraDllObjectCall* call) {
    QuilloraVariableRequest r;
    memset(&r, 0, sizeof r);
    r.name = (const char*)call->data;
    r.type = QUILLORA_TYPE_INTEGER;
    if (call->length < 1 || SendMessageA(call->window, QUILLORA_GET_VARIABLE, 0, (LPARAM)&r) != 0) return 0;
    return r.value.integer < 0 ? 0 : r.value.integer > 100 ? 100 : r.value.integer;
}

/* The point at `radius` from the centre in the direction of `value`: 0 lies down to the
 * left, 100 down to the right, the dial sweeping three quarters of a turn over the top. */
static POINT dial_point(int cx, int cy, double radius, double value) {
    const double angle = (225.0 - 2.7 * value) * kPi / 180.0;
    POINT p;
    p.x = cx + (LONG)lround(radius * cos(angle));
    p.y = cy - (LONG)lround(radius * sin(angle));
    return p;
}

static void line(HDC dc, POINT from, POINT to, int width, COLORREF colour) {
    HPEN pen = CreatePen(PS_SOLID, width, colour);
    HGDIOBJ old = SelectObject(dc, pen);
    MoveToEx(dc, from.x, from.y, NULL);
    LineTo(dc, to.x, to.y);
    SelectObject(dc, old);
    DeleteObject(pen);
}

static void disc(HDC dc, int cx, int cy, int radius, COLORREF fill, COLORREF edge, int width) {
    HBRUSH brush = CreateSolidBrush(fill);
    HPEN pen = CreatePen(PS_SOLID, width, edge);
    HGDIOBJ old_brush = SelectObject(dc, brush), old_pen = SelectObject(dc, pen);
    Ellipse(dc, cx - radius, cy - radius, cx + radius + 1, cy + radius + 1);
    SelectObject(dc, old_pen);
    SelectObject(dc, old_brush);
    DeleteObject(pen);
    DeleteObject(brush);
}

static void draw_gauge(HDC dc, const RECT* r, int32_t value) {
    const int width = r->right - r->left, height = r->bottom - r->top;
    const int radius = (width < height ? width : height) / 2 - 6;
    const int cx = r->left + width / 2, cy = r->top + height / 2;
    HBRUSH back = CreateSolidBrush(RGB(28, 42, 90));
    FillRect(dc, r, back);
    DeleteObject(back);
    disc(dc, cx, cy, radius, RGB(255, 255, 255), RGB(255, 204, 0), 4);
    /* Ticks every ten: green up to 60, orange to 80, red beyond. */
    for (int tick = 0; tick <= 100; tick += 10) {
        const COLORREF colour = tick <= 60 ? RGB(39, 174, 96) : tick <= 80 ? RGB(230, 126, 34) : RGB(192, 57, 43);
        line(dc, dial_point(cx, cy, radius - 6, tick), dial_point(cx, cy, radius * 0.72, tick), 3, colour);
    }
    line(dc, dial_point(cx, cy, 0, value), dial_point(cx, cy, radius * 0.8, value), 4, RGB(192, 57, 43));
    disc(dc, cx, cy, 6, RGB(28, 42, 90), RGB(28, 42, 90), 1);
    char text[8];
    const int n = snprintf(text, sizeof text, "%d", (int)value);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(28, 42, 90));
    TextOutA(dc, cx - 4 * n, cy + radius / 3, text, n);
}

QUILLORA_EXPORT int32_t GaugeObject(QuilloraDllObjectCall* call, int32_t command) {
    if (call->size != sizeof *call) return -1;
    if (command == QUILLORA_OBJECT_DRAW) draw_gauge((HDC)call->value, &call->rect, gauge_value(call));
    /* Clicks go through to the page under the gauge. */
    return command == QUILLORA_OBJECT_HIT_TEST ? 1 : 0;
}
