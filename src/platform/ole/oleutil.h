// The OLE utility library Q3WOLE32.DLL, built into the layer: loading it always succeeds
// and its twenty entry points bind by name. Ten of them work:
//   void* OleStdQueryInterface(IUnknown* object, REFIID iid)        the interface, or null
//   IStorage* OleStdCreateStorageOnHGlobal(HGLOBAL block, BOOL delete_on_release, DWORD mode)
//   HRESULT OleStdSwitchDisplayAspect(IOleObject* object, DWORD* aspect, DWORD new_aspect,
//           HGLOBAL icon, BOOL delete_old, BOOL advise, IAdviseSink* sink, BOOL* must_update)
//   void XformSizeInHimetricToPixels(HDC dc, const SIZEL* himetric, SIZEL* pixels)  at 96 dpi
//   void XformSizeInPixelsToHimetric(HDC dc, const SIZEL* pixels, SIZEL* himetric)  at 96 dpi
//   void XformRectInPixelsToHimetric(HDC dc, const RECT* pixels, RECT* himetric)    each corner
//   LPOLESTR OleStdCopyString(LPOLESTR text, void* allocator)      a copy in task memory
//   void OleStdFreeString(LPOLESTR text, void* allocator)
//   void OleStdFree(void* block)                                   task memory
//   void OleUIDrawShading(const RECT* rect, HDC dc, DWORD flags, UINT width)  a 50 % hatch
// The other ten (the utility's dialogs, conversions, clipboard and moniker helpers, which
// the program never calls) are not built: each says so on the trace and answers E_NOTIMPL,
// or 0 (none, nothing done; -1 for OleStdGetPriorityClipboardFormat, no format).
#pragma once

#include "platform/kernel/module.h"
#include "platform/ole/ole.h"

namespace win {

extern const BuiltinProc ole_utility_procs[];
extern const size_t ole_utility_proc_count;

// The parts of the utility the program calls, for code built into the layer.
void XformSizeInHimetricToPixels(HDC dc, const SIZEL* himetric, SIZEL* pixels);
void OleUIDrawShading(const RECT* rect, HDC dc, DWORD flags, UINT width);

} // namespace win
