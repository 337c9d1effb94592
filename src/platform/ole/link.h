// Link objects: what OleLoad gives for a storage whose "\1Ole" stream marks a link. The
// storage's class is the source's; the stream names the source file by a file moniker.
// While unbound a link is its class's default handler (handler.h): it draws the cached
// presentation, lists the class's registered verbs and saves the storage it was loaded
// from. Binding reads the source file (a compound file) and loads its object through the
// server of the file's class, which then draws, lists and runs the verbs; updating binds
// and caches a fresh presentation of the source in the link's storage, so that a player
// whose source or server is missing shows the last one.
//
// The "\1Ole" stream, little-endian as the published OLE layout gives it: version
// 0x02000001, flags (bit 0: a link), the update option, a reserved word, the size of a
// reserved moniker (0), then for a link the relative source moniker (its size, 0 for none)
// and the absolute one (its size, then the moniker's class id and data), the class id
// indicator (-1) and the source's last class id, a reserved display name (0), a reserved
// word and three file times. A file moniker's data: the count of ".." steps, the length
// of the path with its zero, the path (system code page), 0xFFFF, 0xDEAD, 20 reserved
// bytes, the size of a wide path that may follow (its byte count, 3, the characters).
#pragma once

#include "platform/ole/ole.h"

#include <string>
#include <vector>

namespace win {

struct LinkStream {
    DWORD update_option = OLEUPDATE_ALWAYS;
    std::string source;  // the source file's path; empty for a link without one
    // A source moniker of another kind (a file and an item in it), kept as it was read
    // (its class id and data): such a link has no source here.
    std::vector<BYTE> other_moniker;
    CLSID clsid{};       // the source's class when last bound
};

// The stream of the storage: false when there is none, it is damaged or it is not a link.
// Only the narrow path of a file moniker is written; a wide one read is taken instead of
// the narrow one (characters beyond the code page become "?").
bool link_stream_read(IStorage* storage, LinkStream* out);
// Writes (or replaces) the storage's "\1Ole" stream.
HRESULT link_stream_write(IStorage* storage, const LinkStream& link);

// A link object of the class; `iid` of it.
HRESULT link_object_create(REFCLSID clsid, REFIID iid, void** object);

} // namespace win
