// User-code functions: the functions a piece declares in libraries of outside code
// (sdk/quillora/usercode.h), looked up by name for the compiler and called by the
// interpreter. Each world keeps four record groups keyed by the function's id (1 -
// 0x2FFF): the names (header word 13), the entry names (15, "%" for none stored), the
// signatures (16) and the file references of the libraries (17). Loaded libraries, and
// what each function was found to be, stay cached until the piece closes.
#pragma once

#include "base/aprintf.h"
#include "base/fsp.h"
#include "platform/win.h"

#include <cstdint>

struct FunctionSignature;
struct Value;

constexpr int UCD_HEADER_NAMES = 13;
constexpr int UCD_HEADER_ENTRIES = 15;
constexpr int UCD_HEADER_SIGNATURES = 16;
constexpr int UCD_HEADER_FILES = 17;

constexpr int UCD_KIND_NONE = 0;
constexpr int UCD_KIND_USER = 1;    // 1 - 0x2FFF
constexpr int UCD_KIND_SYSTEM = 2;  // 31000 - 31195

// Message template of user-code failures; its second button turns further ones off.
constexpr int UCD_MESSAGE = 115;
constexpr int UCD_SIGNATURE_LIMIT = 64;
constexpr int UCD_NAME_LIMIT = 40;
// A returned text is cut to this many bytes.
constexpr int32_t UCD_TEXT_LIMIT = 30000;

[[nodiscard]] int ucd_function_kind(int32_t id);
// 0 with the id of the world's function of that name (ignoring case), or 21.
[[nodiscard]] int ucd_find_by_name(int world, const char* name, int16_t* out_id);
// 0 with the function's name, or 21 (an empty text).
[[nodiscard]] int ucd_name_of(int world, int16_t id, char* buffer, int size);
// The function's signature: the stored text, else the one its library's header
// resources give. 1 with the text, or 0 when neither can be had.
[[nodiscard]] int ucd_get_signature(int world, int16_t id, char* buffer, int size);
// The compiler's view of the function: its argument kinds, and whether its library file
// can be found. 0 when the id names no function of the world.
[[nodiscard]] int ucd_compiler_signature(int world, int16_t id, FunctionSignature* out);

// Calls the function with `count` arguments (converted in place) and makes the result;
// failures are reported through message 115 and leave the result empty. Answers 0.
int ucd_call_function(uint32_t evaluating_icon, int16_t id, int count, Value* args, Value* result);
// Frees every cached library and forgets what each function was found to be.
void ucd_free_libraries();
void ucd_reset_error_suppression();

// Loads a library of outside code as user-code libraries are loaded: the file is looked
// for as the piece's files are, checked and loaded; a ".UCD" that cannot be loaded is
// tried as ".U32". The module, with a reference of the caller's own (released with
// dll_free_library; the library cache keeps another), or null once the failure has been
// reported (message 115).
win::HMODULE ucd_load_library(Fsp spec);
// The entry point by name, or by ordinal for "@" and a decimal number; null when absent.
[[nodiscard]] void* ucd_find_entry(win::HMODULE module, const char* entry);
// A text block returned by outside code (an S result) checked and made fixed: the block,
// zero-terminated within UCD_TEXT_LIMIT bytes (message 115 #9 or #10 when it was not),
// or null after message 115 #8 for a handle that is not a usable block. `name` names the
// function in the messages.
win::HGLOBAL ucd_take_text_block(win::HGLOBAL block, const char* name);

// The DLL_HEADER resources: the entry that resource 1's lines give a function name (1,
// or 0 when no line names it or a name or entry is over 40 characters), and the
// signature that a function's own resource gives (1, or 0 when a text is missing or
// unterminated). Both read only within `size` bytes.
[[nodiscard]] int ucd_header_entry(const uint8_t* bytes, uint32_t size, const char* name, char* entry, int entry_size);
[[nodiscard]] int ucd_header_signature(const uint8_t* bytes, uint32_t size, char* out, int out_size);

// A signature text read for the compiler: the declared argument count (0 for a first
// argument letter V; a leading A, which passes the parameter block, not counted) and the
// kinds of the arguments (L integer, R real, S string) up to the first letter without one.
struct UcdSignatureInfo {
    int declared = 0;
    bool block_first = false;
    char kinds[UCD_SIGNATURE_LIMIT + 1] = {};
};
void ucd_read_signature(const char* signature, UcdSignatureInfo* out);

// What user code asks of the modules above it: finding a file the piece names (the
// shell's search) and showing a message box from a template (its button, 1-3). The
// shell installs them at start-up; until then a file is found only where its spec says,
// and messages are not shown (they answer 1).
struct UcdHooks {
    int (*find_file)(Fsp spec, Fsp* found);
    int (*show_message)(int template_id, const AprintfArg* args, int count);
};
void ucd_set_hooks(const UcdHooks* hooks);
