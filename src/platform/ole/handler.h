// The default handler: the object OleLoad gives for a class whose server is not here. It
// runs nothing: its verbs are the class's registered ones (HKEY_CLASSES_ROOT\CLSID\{id}\Verb\N,
// "name,menu flags,attributes"; none without them) and DoVerb answers why the server is
// missing. It draws the cached presentation of the aspect asked for and saves by copying
// every element of the storage it was loaded from.
//
// Presentation streams ("\2OlePres000" to "\2OlePres999", in that order) are laid out as
// the published OLE data structures give them, little-endian: the clipboard format
// (0xFFFFFFFF or 0xFFFFFFFE and a format number; 0 none; else the length of a format name
// and the name), the size of the target device plus 4 and the device, the aspect, the
// index, the advise flags, a reserved word, the width and height in HIMETRIC, the size of
// the data and the data: a metafile's bits for CF_METAFILEPICT, a packed bitmap for CF_DIB.
// Entries in other formats, of other aspects or damaged are passed over for the next.
#pragma once

#include "platform/ole/ole.h"

#include <string>
#include <vector>

namespace win {

struct Presentation {
    DWORD format = 0;  // a standard clipboard format; 0 for a named or absent one
    DWORD aspect = DVASPECT_CONTENT;
    LONG index = -1;
    DWORD advise = 0;
    SIZEL extent{};  // HIMETRIC
    std::vector<BYTE> data;
};

// The stream's entry; false when it is damaged (fields past the stream's end).
bool presentation_read(IStream* stream, Presentation* out);
// Writes the entry as stream `name` of the storage, replacing one of that name.
HRESULT presentation_write(IStorage* storage, LPCOLESTR name, const Presentation& entry);
// The first entry of the storage, in stream order, whose aspect matches and whose format is
// CF_METAFILEPICT or CF_DIB; false when there is none.
bool presentation_find(IStorage* storage, DWORD aspect, Presentation* out);
// Draws the entry stretched into the rectangle: a metafile played at MM_ANISOTROPIC with
// the rectangle as its viewport, a bitmap with StretchDIBits. False for data it cannot draw.
bool presentation_draw(HDC dc, const Presentation& entry, const RECTL& bounds);

// A picture of the object's content (drawn through IViewObject) as a CF_DIB entry: a
// 24-bit bitmap of its extent at 96 dpi; false when the object has no extent or does not
// draw.
bool content_presentation(IOleObject* object, Presentation* out);

// The default handler of the class, whose server could not be had for `reason`.
HRESULT default_handler_create(REFCLSID clsid, HRESULT reason, REFIID iid, void** object);

// The default value of a key under HKEY_CLASSES_ROOT as text; false when there is none.
bool classes_text(const std::string& path, std::string* out);
// The class's key under HKEY_CLASSES_ROOT: "CLSID\{...}".
std::string class_key(REFCLSID clsid);

} // namespace win
