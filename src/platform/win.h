// The platform layer as the system's code sees it: the subset of the Windows interface
// that it calls and the helpers for little-endian fields, in namespace win.
#pragma once

#include "platform/bytes.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/callout.h"
#include "platform/kernel/file.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/memory.h"
#include "platform/kernel/module.h"
#include "platform/kernel/profile.h"
#include "platform/kernel/sysinfo.h"
#include "platform/kernel/system.h"
#include "platform/mm/mm.h"
#include "platform/ole/ole.h"
#include "platform/print/print.h"
#include "platform/shell/exec.h"
#include "platform/types.h"
#include "platform/user/commdlg.h"
#include "platform/user/dialog.h"
#include "platform/user/menu.h"
#include "platform/user/text.h"
#include "platform/user/user.h"
