// The device rows lent to movie drivers (sdk/quillora/xmo.h), exported to outside code
// over the drawing layer's (platform/gdi/device_rows.h).
#include <quillora/xmo.h>

#include "platform/gdi/device_rows.h"

extern "C" {

BOOL QuilloraPaintDeviceRows(HDC dc, const RECT* rect, QuilloraRowsPainter paint, void* context) {
    if (!rect) return 0;
    return win::gdi::paint_device_rows(reinterpret_cast<win::HDC>(dc),
                                       *reinterpret_cast<const win::RECT*>(rect), paint, context);
}
}
