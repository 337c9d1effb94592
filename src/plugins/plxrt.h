// The Kitlet run time: one session holds an allocator, the registry of Kitlet files with
// its cache file, the Kitlet libraries and the class table that maps (class, interface)
// pairs to the library that implements them. The host runs registration passes over
// folders and asks the session for objects by class and interface id.
#pragma once

#include "platform/win.h"

#include <quillora/kitlet.h>

#include <cstddef>
#include <cstdint>

struct PlxSession;

// The five entry points of a library: a Kitlet's exports, or procedures of the host.
struct PlxEntryPoints {
    PlxGetClassObjectProc get_class_object;
    PlxGetInterfaceProc get_interface;
    PlxGetClassFormProc get_class_form;
    PlxCanUnloadProc can_unload;
    PlxGetClassInfoProc get_class_info;
};

// Session flags: no progress object is asked for; the component model is not
// initialised by the session.
constexpr uint32_t PLXRT_NO_PROGRESS = 1;
constexpr uint32_t PLXRT_NO_OLE = 2;
// Depth of the folder walks of the host: files five folder levels below the start.
constexpr int32_t PLXRT_FOLDER_DEPTH = 5;
// Paths are at most this long, terminator included.
constexpr int32_t PLXRT_PATH_SIZE = 260;

// A pool allocator: blocks of `block_size` bytes; requests of `direct` bytes or more
// (header included) get blocks of their own. Its count is 1.
IPlxAllocator* plxrt_new_allocator(size_t block_size, size_t direct);

// Makes a session (its own allocator unless one is given; the cache file at
// `cache_path`, none when null). 0x80040005 for the wildcard as host class.
HRESULT plxrt_create_session(IPlxAllocator* allocator, const char* cache_path, const CLSID* host_class,
                             uint32_t flags, PlxSession** out);
// Ends the session: the cache file is written, every library freed.
void plxrt_destroy_session(PlxSession* session);

HRESULT plxrt_begin_registration(PlxSession* session);
// Registers or removes every file of a folder tree (a path ending in a backslash), to
// `depth` folder levels; inside a pass only.
HRESULT plxrt_register_folder(PlxSession* session, const char* folder, int32_t depth);
HRESULT plxrt_unregister_folder(PlxSession* session, const char* folder, int32_t depth);
// Adds a library made of procedures instead of a DLL (the host's classes); inside a
// pass only.
HRESULT plxrt_install_host_callbacks(PlxSession* session, const PlxEntryPoints* entries);
// Ends the pass: changed files registered again, the class table rebuilt, the host
// services made, the register methods of new Kitlets called. With `each_library` set,
// `proc` is then called for every library of the session, newest first.
struct KitletLibrary;
using PlxLibraryProc = void (*)(KitletLibrary* library, void* context);
HRESULT plxrt_end_registration(PlxSession* session, bool each_library = false, PlxLibraryProc proc = nullptr,
                               void* context = nullptr);
HRESULT plxrt_create_instance(PlxSession* session, const CLSID* clsid, const IID* iid, void** out);
// The registry, its count raised.
IPlxRegistry* plxrt_get_registry(PlxSession* session);
// 0x80040016 when the last pass met a duplicate Kitlet that no earlier pass met.
HRESULT plxrt_registry_changed(PlxSession* session);
IPlxCallback* plxrt_callback(PlxSession* session);
IPlxAllocator* plxrt_allocator(PlxSession* session);

// The module of a Kitlet library (an instance's `library`), loaded; null for any other
// value.
win::HMODULE plx_library_module(void* library);

// The folders: a file name ending in ".k32" (either case) is a Kitlet file.
bool plxrt_is_kitlet_file(const char* name);
// Reports every file of the tree at `path` (a folder when it ends in a backslash, else a
// search pattern) with its last-write time; a non-zero answer stops the walk.
using PlxWalkProc = HRESULT (*)(const char* path, DWORD date_low, DWORD date_high, int32_t os_type, void* context);
HRESULT plxrt_walk_folder(const char* path, int32_t depth, PlxWalkProc proc, void* context);
// The shared Kitlets folder named in the registry, made when `create` and missing; with
// a final backslash. 0x80040006 when it is missing and not made.
HRESULT plxrt_shared_folder(char* buffer, int32_t size, int create);

// Reads a cache file's bytes into the registry's tree (emptied first, and again on any
// error); the key names are interned in `symbols` of the session.
HRESULT plxrt_read_cache_bytes(PlxSession* session, const uint8_t* bytes, size_t size);
