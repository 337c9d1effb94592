// The plug-in host as the plug-ins' own code sees it: the session, the folders, the
// enumerations and notices, and the player's classes as a library's entry points.
#pragma once

#include "plugins/plx.h"
#include "plugins/plxrt.h"

#include <string>

// Folder masks.
constexpr int32_t PLX_FOLDER_PROGRAM = 1;
constexpr int32_t PLX_FOLDER_SHARED = 2;
constexpr int32_t PLX_FOLDER_PIECE = 4;

// The session; null when plug-ins are not available.
PlxSession* plx_get_session();

// Folder n (1-3) with its final backslash, or the cache file (4); empty when it cannot
// be had (folder 3 while no piece is open).
std::string plx_folder(int number);

// Every registration of every Kitlet in the folders of the mask, piece, shared, then
// program folder. 0x80040014 without a session.
HRESULT plx_enum_kitlets(PlxClassProc proc, void* context, int32_t mask);
// Whether the open piece's Kitlets folder is a folder of its own (not folder 1 or 2).
int plx_piece_folder_differs(std::string* folder);
// Registers the piece's own Kitlets folder and tells its Kitlets that the player
// starts; *registered is 0 when the piece has no folder of its own.
HRESULT plx_register_piece_folder(int* registered);
// Stop notices to the piece's Kitlets, then its folder leaves the session.
HRESULT plx_unregister_piece_folder();
// Start (starting != 0) or stop notices to the Kitlets of the folders of the mask.
HRESULT plx_notify_kitlets(int32_t mask, int starting);

// The player's classes as a library's five entry points, built on the walk below.
const PlxEntryPoints* plx_host_entry_points();

// What the walk over the player's classes tells of a class and of an interface.
using PlxInterfaceMaker = HRESULT (*)(PlxInstance* owner, void** out);
struct PlxBuiltinClass {
    const CLSID* clsid;
    int32_t version;
    size_t instance_size;  // the run time's header and the class's data
    PlxInitProc init;
    PlxCleanupProc cleanup;
    void* context;
};
struct PlxBuiltinInterface {
    const CLSID* clsid;
    int32_t version;
    const IID* iid;
    int32_t flags;
    PlxInterfaceMaker make;  // makes the interface object of an instance of the class
    void* context;
};
using PlxBuiltinClassProc = HRESULT (*)(const PlxBuiltinClass* info);
using PlxBuiltinInterfaceProc = HRESULT (*)(const PlxBuiltinInterface* info);
// Walks the four classes in their order (only the one of `clsid` when given): each
// class to `class_proc`, then each of its interfaces to `interface_proc`. A non-zero
// answer stops the walk and is answered; either procedure may be null.
HRESULT plx_register_builtin_classes(const CLSID* clsid, PlxBuiltinClassProc class_proc,
                                     PlxBuiltinInterfaceProc interface_proc, void* context);
