// Little-endian fields of stored and shared layouts: the platform layer's helpers, for
// the system's own code.
#pragma once

#include "platform/win.h"

using win::get_le16;
using win::get_le32;
using win::put_le16;
using win::put_le32;
