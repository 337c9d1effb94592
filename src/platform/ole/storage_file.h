// Compound files in the published layout: a 512-byte header, sectors chained through the
// allocation table (FAT) whose own sectors the header and its extension chain (DIFAT)
// list, a mini stream of 64-byte sectors for streams under 4096 bytes with its own table,
// and a directory of 128-byte entries whose storages hold their elements as a binary
// tree ordered by name length and then by upper-cased name.
//
// The whole file is read into a tree of storages and streams and written back whole
// (version 3, 512-byte sectors, every directory entry black, each storage's tree
// balanced). Reading checks every sector number, chain and tree link: a looping or
// out-of-file chain, a directory cycle or a stream shorter than its size answers
// STG_E_DOCFILECORRUPT; a file that is not a compound file STG_E_INVALIDHEADER.
#pragma once

#include "platform/kernel/file.h"
#include "platform/ole/com.h"

#include <memory>
#include <string>
#include <vector>

namespace win {

constexpr HRESULT STG_E_INVALIDFUNCTION = static_cast<HRESULT>(0x80030001);
constexpr HRESULT STG_E_FILENOTFOUND = static_cast<HRESULT>(0x80030002);
constexpr HRESULT STG_E_ACCESSDENIED = static_cast<HRESULT>(0x80030005);
constexpr HRESULT STG_E_INVALIDHANDLE = static_cast<HRESULT>(0x80030006);
constexpr HRESULT STG_E_INSUFFICIENTMEMORY = static_cast<HRESULT>(0x80030008);
constexpr HRESULT STG_E_INVALIDPOINTER = static_cast<HRESULT>(0x80030009);
constexpr HRESULT STG_E_NOMOREFILES = static_cast<HRESULT>(0x80030012);
constexpr HRESULT STG_E_FILEALREADYEXISTS = static_cast<HRESULT>(0x80030050);
constexpr HRESULT STG_E_INVALIDPARAMETER = static_cast<HRESULT>(0x80030057);
constexpr HRESULT STG_E_MEDIUMFULL = static_cast<HRESULT>(0x80030070);
constexpr HRESULT STG_E_INVALIDHEADER = static_cast<HRESULT>(0x800300FB);
constexpr HRESULT STG_E_INVALIDNAME = static_cast<HRESULT>(0x800300FC);
constexpr HRESULT STG_E_INVALIDFLAG = static_cast<HRESULT>(0x800300FF);
constexpr HRESULT STG_E_REVERTED = static_cast<HRESULT>(0x80030102);
constexpr HRESULT STG_E_DOCFILECORRUPT = static_cast<HRESULT>(0x80030109);

// One element of a compound file: a storage (with elements) or a stream (with bytes).
struct StorageNode {
    std::u16string name;
    bool storage = false;
    CLSID clsid{};
    DWORD state_bits = 0;
    FILETIME created{};
    FILETIME modified{};
    std::vector<BYTE> data;
    std::vector<std::unique_ptr<StorageNode>> children;

    // The element of that name, ignoring case as the file's order does; null when none.
    StorageNode* find(const std::u16string& element) const;
};

// Element names compare by length, then by their upper-cased 16-bit units.
int storage_name_compare(const std::u16string& a, const std::u16string& b);

// Reads a compound file into `root` (the root storage).
HRESULT storage_file_read(const BYTE* bytes, size_t size, StorageNode* root);
// The compound file of a tree.
std::vector<BYTE> storage_file_write(const StorageNode& root);

} // namespace win
