#include "expr/ucd.h"

#include "base/app.h"
#include "base/dll.h"
#include "base/fs.h"
#include "base/mem.h"
#include "base/mg.h"
#include "base/trace.h"
#include "base/xfsp.h"
#include "expr/ev_host.h"
#include "expr/ev_value.h"
#include "platform/platform.h"
#include "store/fg.h"
#include "store/nd.h"

#include <quillora/usercode.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// --- message 115 -----------------------------------------------------------------------------

constexpr int MSG_NO_MEMORY = 1;
constexpr int MSG_NOT_FOUND = 2;
constexpr int MSG_NOT_LOADED = 3;
constexpr int MSG_DAMAGED = 4;
constexpr int MSG_WRONG_COUNT = 6;
constexpr int MSG_NO_ENTRY = 7;
constexpr int MSG_BAD_HANDLE = 8;
constexpr int MSG_TOO_LONG = 9;
constexpr int MSG_UNTERMINATED = 10;
constexpr int MSG_NOT_NATIVE = 11;
constexpr int TITLE_LIMIT = 32;

UcdHooks hooks{};
bool suppressed = false;

template <class... A> void report(int number, const A&... args) {
    const AprintfArg list[] = {number, args...};
    trace(TraceChannel::expr, "user code: message %d #%d%s", UCD_MESSAGE, number, suppressed ? " (not shown)" : "");
    if (suppressed || !hooks.show_message) return;
    if (hooks.show_message(UCD_MESSAGE, list, static_cast<int>(sizeof...(A)) + 1) == 2) suppressed = true;
}

// --- the world's groups ------------------------------------------------------------------------

bool user_id(int16_t id) { return ucd_function_kind(id) == UCD_KIND_USER; }

RecordId group_of(int world, int word) {
    if (world <= 0 || world >= ND_WORLD_COUNT) return 0;
    const uint16_t record = nd_header_word(world, word);
    return record ? rm_id(world, record) : 0;
}

// A text item of one of the groups; "%" and an empty text count as absent.
std::string group_text(int world, int word, int16_t id) {
    const RecordId group = group_of(world, word);
    if (!group || !user_id(id)) return "";
    char text[256] = "";
    fg_get_str(group, static_cast<uint16_t>(id), text, sizeof text);
    if (std::strcmp(text, "%") == 0) return "";
    return text;
}

// The library file of a function, as the piece refers to it; null when it has none.
Fsp function_file(int world, int16_t id) {
    const RecordId group = group_of(world, UCD_HEADER_FILES);
    if (!group || !user_id(id)) return nullptr;
    MemHandle blob = fg_get_hand_g(group, static_cast<uint16_t>(id));
    if (!blob) return nullptr;
    FileSpec* spec = xfsp_block_to_spec(blob, static_cast<int32_t>(mem_size(blob)));
    mem_free(blob);
    return spec;
}

std::string file_name(Fsp spec) {
    char name[win::MAX_PATH + 1] = "";
    fsp_get_name(spec, name, sizeof name);
    return name;
}

// The file a spec names, looked for as the piece's files are: a new spec, or null.
Fsp locate(Fsp spec) {
    Fsp copy = fsp_copy(spec);
    if (!copy) return nullptr;
    if (hooks.find_file) {
        Fsp found = nullptr;
        if (!hooks.find_file(copy, &found)) {
            fsp_free(copy);
            return nullptr;
        }
        if (!found) return copy;
        fsp_free(copy);
        return found;
    }
    if (fs_file_exists(copy)) return copy;
    fsp_free(copy);
    return nullptr;
}

bool has_extension(const std::string& name, const char* extension) {
    const size_t dot = name.find_last_of('.');
    return dot != std::string::npos && win::lstrcmpiA(name.c_str() + dot + 1, extension) == 0;
}

// The spec of the same file with the extension U32 for one named ".UCD" (in the case the
// name has); null for any other.
Fsp u32_spec(Fsp spec) {
    std::string name = file_name(spec);
    if (!has_extension(name, "UCD")) return nullptr;
    name.replace(name.size() - 2, 2, "32");
    Fsp other = fsp_copy(spec);
    if (other && fsp_set_name(other, name.c_str()) != 0) {
        fsp_free(other);
        return nullptr;
    }
    return other;
}

// The file of a function's library, or of its ".U32" stand-in: a new spec, or null.
Fsp locate_library(Fsp spec) {
    if (Fsp found = locate(spec)) return found;
    Fsp other = u32_spec(spec);
    Fsp found = other ? locate(other) : nullptr;
    if (other) fsp_free(other);
    return found;
}

// --- the library cache -------------------------------------------------------------------------

struct Library {
    std::string path;
    win::HMODULE module;
};
std::vector<Library> libraries;

std::string full_path(Fsp spec) {
    char path[win::MAX_PATH + 1] = "";
    fsp_get_full_path(spec, path, sizeof path);
    return path;
}

// One attempt: the cached module of the file, or the file loaded and cached; null with
// the DLL error.
win::HMODULE load_once(Fsp spec, int32_t* error) {
    Fsp found = locate(spec);
    const std::string path = full_path(found ? found : spec);
    for (const Library& l : libraries)
        if (win::lstrcmpiA(l.path.c_str(), path.c_str()) == 0) {
            if (found) fsp_free(found);
            return l.module;
        }
    win::HMODULE module = dll_load_checked(found ? found : spec);
    if (found) fsp_free(found);
    if (!module) {
        *error = dll_last_error();
        return nullptr;
    }
    libraries.push_back({path, module});
    return module;
}

void report_load_failure(int32_t error, const std::string& name) {
    if (error == static_cast<int32_t>(win::ERROR_NOT_ENOUGH_MEMORY) || error == static_cast<int32_t>(win::ERROR_OUTOFMEMORY))
        report(MSG_NO_MEMORY, name);
    else if (error == 0 || error == DLL_ERROR_NOT_FOUND || error == static_cast<int32_t>(win::ERROR_MOD_NOT_FOUND))
        report(MSG_NOT_FOUND, name);
    else if (error == DLL_ERROR_NOT_LOADABLE)
        report(MSG_NOT_NATIVE, static_cast<int32_t>(8 * sizeof(void*)), name);
    else
        report(MSG_NOT_LOADED, name, error);
}

// --- header resources ----------------------------------------------------------------------------

// The bytes of one of the library's DLL_HEADER resources.
bool header_resource(win::HMODULE module, const char* name, const uint8_t** bytes, uint32_t* size) {
    win::HRSRC found = win::FindResourceA(module, name, "DLL_HEADER");
    win::HGLOBAL loaded = found ? win::LoadResource(module, found) : nullptr;
    const void* data = loaded ? win::LockResource(loaded) : nullptr;
    if (!data) return false;
    *bytes = static_cast<const uint8_t*>(data);
    *size = win::SizeofResource(module, found);
    return true;
}

// The zero-terminated text at `at` within the bytes, or false when it runs past them.
bool text_at(const uint8_t* bytes, uint32_t size, uint32_t* at, std::string* out) {
    if (*at >= size) return false;
    const void* zero = std::memchr(bytes + *at, 0, size - *at);
    if (!zero) return false;
    const auto end = static_cast<uint32_t>(static_cast<const uint8_t*>(zero) - bytes);
    out->assign(reinterpret_cast<const char*>(bytes + *at), end - *at);
    *at = end + 1;
    return true;
}

// --- what each function was found to be ---------------------------------------------------------

struct PlanFree {
    void operator()(win::CallPlan* plan) const { win::callout_free(plan); }
};

// How an argument letter passes its value: not at all, the integer (its low byte zero- or
// sign-extended for B and C), P's text or integer, the real as a float or a double, S's
// text.
enum class Way : uint8_t { none, integer, byte, signed_byte, text_or_integer, real32, real64, text };

struct Function {
    std::string signature;   // as stored or as the library gave it; empty: not had yet
    std::string letters;     // the compiler's argument kinds
    std::string arguments;   // the argument letters that take arguments (argument_letters)
    std::vector<win::CallType> types;  // of each of those letters
    std::vector<Way> ways;   // of each of those letters
    char result_kind = 0;    // the compiler's kind of the return letter
    void* address = nullptr;  // null until the first call finds it
    std::unique_ptr<win::CallPlan, PlanFree> plan;
    int declared = 0;
    bool block_first = false;  // a leading A
    bool takes_texts = false;  // an S or P argument, whose text is locked during the call
    // In registers (callout_in_registers), without the parameter block, every argument a
    // whole integer (I, L, U, W) and the result an integer: a call takes each argument's
    // integer as it is.
    bool integers = false;
};
std::unordered_map<uint32_t, Function> functions;
// The function called last, found again without a look-up (calls in a loop).
uint32_t last_key = 0;
Function* last_function = nullptr;

uint32_t key_of(int world, int16_t id) { return (static_cast<uint32_t>(world) << 16) | static_cast<uint16_t>(id); }

win::HMODULE library_module(Fsp spec);

// The module of the function's library, loaded (and failures reported) as needed.
win::HMODULE function_module(int world, int16_t id, bool* no_reference) {
    Fsp spec = function_file(world, id);
    if (!spec) {
        *no_reference = true;
        return nullptr;
    }
    win::HMODULE module = library_module(spec);
    fsp_free(spec);
    return module;
}

// The argument letters of a signature (after the return letter) that take arguments: a
// first V takes none, a leading A is passed apart.
std::string argument_letters(const std::string& signature, bool* block_first) {
    *block_first = false;
    std::string args = signature.size() > 1 ? signature.substr(1) : "";
    if (!args.empty() && args[0] == 'V') return "";
    if (!args.empty() && args[0] == 'A') {
        *block_first = true;
        args.erase(0, 1);
    }
    return args;
}

// The signature letters that pass a value: the compiler's kind of the argument (L
// integer, R real, S string) and how it is passed.
struct Letter {
    char letter;
    char kind;
    win::CallType type;
};
constexpr Letter LETTERS[] = {
    {'B', 'L', win::CallType::int32},  {'C', 'L', win::CallType::int32},   {'I', 'L', win::CallType::int32},
    {'L', 'L', win::CallType::int32},  {'U', 'L', win::CallType::int32},   {'W', 'L', win::CallType::int32},
    {'P', 'L', win::CallType::int64},  {'D', 'R', win::CallType::real64},  {'F', 'R', win::CallType::real32},
    {'S', 'S', win::CallType::pointer},
};

const Letter* letter_of(char c) {
    for (const Letter& l : LETTERS)
        if (l.letter == c) return &l;
    return nullptr;
}

win::CallType call_type(char letter) {
    const Letter* l = letter_of(letter);
    return l ? l->type : win::CallType::none;
}

char compiler_kind(char letter) {
    const Letter* l = letter_of(letter);
    return l ? l->kind : 0;
}

Way way_of(char letter) {
    switch (letter) {
    case 'B': return Way::byte;
    case 'C': return Way::signed_byte;
    case 'P': return Way::text_or_integer;
    case 'F': return Way::real32;
    case 'D': return Way::real64;
    case 'S': return Way::text;
    default: return call_type(letter) == win::CallType::none ? Way::none : Way::integer;
    }
}

Function* find_function(int world, int16_t id) {
    if (!user_id(id)) return nullptr;
    const uint32_t key = key_of(world, id);
    const auto known = functions.find(key);
    if (known != functions.end() && known->second.address) {
        last_key = key;
        last_function = &known->second;
        return last_function;
    }
    Function& f = functions[key_of(world, id)];
    if (f.signature.empty()) {
        char text[UCD_SIGNATURE_LIMIT + 1];
        if (!ucd_get_signature(world, id, text, sizeof text)) {
            functions.erase(key_of(world, id));
            return nullptr;
        }
        f.signature = text;
        UcdSignatureInfo info;
        ucd_read_signature(text, &info);
        f.declared = info.declared;
        f.block_first = info.block_first;
        f.letters = info.kinds;
        bool block_first = false;
        f.arguments = argument_letters(f.signature, &block_first);
        for (char c : f.arguments) {
            f.types.push_back(call_type(c));
            f.ways.push_back(way_of(c));
        }
        f.takes_texts = f.arguments.find_first_of("SP") != std::string::npos;
        f.result_kind = compiler_kind(f.signature[0]);
    }
    return &f;
}

// What the function was found to be, found again at once when it was the last one called.
inline Function* function_entry(int world, int16_t id) {
    if (last_function && last_key == key_of(world, id)) return last_function;
    return find_function(world, id);
}

// An integer result is read as the whole register.
win::CallType result_type(char letter) {
    const win::CallType type = call_type(letter);
    return type == win::CallType::int32 ? win::CallType::int64 : type;
}

// The name of a function's library file, for the messages.
std::string file_name_of_function(int world, int16_t id) {
    Fsp spec = function_file(world, id);
    if (!spec) return "";
    std::string name = file_name(spec);
    fsp_free(spec);
    return name;
}

bool bind_entry(int world, int16_t id, Function* f) {
    bool no_reference = false;
    win::HMODULE module = function_module(world, id, &no_reference);
    if (!module) {
        if (no_reference) report(MSG_DAMAGED);
        return false;
    }
    std::string entry = group_text(world, UCD_HEADER_ENTRIES, id);
    if (entry.empty()) {
        const uint8_t* bytes = nullptr;
        uint32_t size = 0;
        char found[UCD_NAME_LIMIT + 1];
        const std::string name = group_text(world, UCD_HEADER_NAMES, id);
        if (header_resource(module, win::MAKEINTRESOURCEA(1), &bytes, &size) &&
            ucd_header_entry(bytes, size, name.c_str(), found, sizeof found))
            entry = found;
    }
    if (entry.empty()) {
        report(MSG_DAMAGED);
        return false;
    }
    void* address = ucd_find_entry(module, entry.c_str());
    if (!address) {
        report(MSG_NO_ENTRY, entry);
        return false;
    }
    std::vector<win::CallType> types;
    if (f->block_first) types.push_back(win::CallType::pointer);
    for (win::CallType t : f->types)
        if (t != win::CallType::none) types.push_back(t);
    f->plan.reset(win::callout_prepare(result_type(f->signature[0]), types.data(), static_cast<int>(types.size())));
    if (!f->plan) {
        report(MSG_NO_MEMORY, file_name_of_function(world, id));
        return false;
    }
    f->integers = win::callout_in_registers(f->plan.get()) && !f->block_first && f->result_kind == 'L' &&
                  std::all_of(f->ways.begin(), f->ways.end(), [](Way w) { return w == Way::integer; });
    f->address = address;
    return true;
}

// Binds the function's entry and prepares its call, once; false once a failure was
// reported.
inline bool bind(int world, int16_t id, Function* f) { return f->address || bind_entry(world, id, f); }

// An argument's text in a movable block of its own, locked for the call.
const char* lock_own_text(Value* v) {
    if (v->type != VT_STRING) ev_convert_value(v, VT_STRING);
    if (v->kind != SK_HANDLE) {
        const char* text = ev_lock_text(v);
        const auto length = static_cast<uint32_t>(std::strlen(text) + 1);
        MemHandle block = mem_alloc_copy(text, length);
        ev_unlock_text(v);
        if (!block) return nullptr;
        // Kept in its block even when short: the library gets a pointer into a block.
        ev_free_value(v);
        ev_init_value(v);
        v->kind = SK_HANDLE;
        v->length = static_cast<int32_t>(length);
        v->u.block = block;
    }
    return ev_lock_text(v);
}

// An argument as its letter passes it (null: left out, a zero or an empty text), converted
// in place as needed.
win::CallValue argument_value(Way way, win::CallType type, Value* v) {
    static char empty_text[1] = "";
    win::CallValue out;
    out.type = type;
    if (!v) {
        if (type == win::CallType::pointer) out.pointer = empty_text;
        return out;
    }
    switch (way) {
    case Way::text: {
        const char* text = lock_own_text(v);
        out.pointer = const_cast<char*>(text ? text : empty_text);
        break;
    }
    case Way::text_or_integer:
        if (v->type == VT_STRING) {
            const char* text = lock_own_text(v);
            out.int64 = reinterpret_cast<intptr_t>(text ? text : empty_text);
        } else {
            if (v->type != VT_INTEGER) ev_convert_value(v, VT_INTEGER);
            out.int64 = v->u.integer;
        }
        break;
    case Way::real32:
    case Way::real64:
        if (v->type != VT_REAL) ev_convert_value(v, VT_REAL);
        if (way == Way::real32) out.real32 = static_cast<float>(v->u.real);
        else out.real64 = v->u.real;
        break;
    default:
        if (v->type != VT_INTEGER) ev_convert_value(v, VT_INTEGER);
        if (way == Way::byte) out.int32 = static_cast<uint8_t>(v->u.integer);
        else if (way == Way::signed_byte) out.int32 = static_cast<int8_t>(v->u.integer);
        else out.int32 = v->u.integer;
        break;
    }
    return out;
}

int32_t narrowed(char letter, int64_t whole) {
    switch (letter) {
    case 'B': return static_cast<uint8_t>(whole);
    case 'C': return static_cast<int8_t>(whole);
    case 'I': return static_cast<int16_t>(whole);
    case 'W': return static_cast<uint16_t>(whole);
    default: return static_cast<int32_t>(whole);
    }
}

std::string icon_title(uint32_t icon) {
    char title[ND_TITLE_MAX + 1] = "";
    if (icon != 0) nd_title(icon, title, sizeof title);
    return std::string(title).substr(0, TITLE_LIMIT);
}

} // namespace

int ucd_function_kind(int32_t id) {
    if (id >= 1 && id <= 0x2FFF) return UCD_KIND_USER;
    if (id >= 31000 && id <= 31195) return UCD_KIND_SYSTEM;
    return UCD_KIND_NONE;
}

namespace {

struct NameSearch {
    const char* name;
    uint16_t found;
};

int search_name(uint16_t tag, uint8_t* data, uint16_t length, void* user, MgEnumContext*) {
    auto* search = static_cast<NameSearch*>(user);
    if (!user_id(static_cast<int16_t>(tag))) return 1;
    const std::string name(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), length));
    if (name == "%" || win::lstrcmpiA(name.c_str(), search->name) != 0) return 1;
    search->found = tag;
    return 0;
}

} // namespace

int ucd_find_by_name(int world, const char* name, int16_t* out_id) {
    const RecordId group = group_of(world, UCD_HEADER_NAMES);
    if (!group || !name || !*name) return 21;
    NameSearch search{name, 0};
    fg_enum_blocks(group, search_name, &search);
    if (!search.found) return 21;
    *out_id = static_cast<int16_t>(search.found);
    return 0;
}

int ucd_name_of(int world, int16_t id, char* buffer, int size) {
    if (size <= 0) return 21;
    const std::string name = group_text(world, UCD_HEADER_NAMES, id);
    const size_t n = std::min(name.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, name.data(), n);
    buffer[n] = 0;
    return name.empty() ? 21 : 0;
}

int ucd_get_signature(int world, int16_t id, char* buffer, int size) {
    if (size <= 0) return 0;
    buffer[0] = 0;
    std::string signature = group_text(world, UCD_HEADER_SIGNATURES, id);
    if (signature.empty()) {
        const std::string name = group_text(world, UCD_HEADER_NAMES, id);
        bool no_reference = false;
        win::HMODULE module = name.empty() ? nullptr : function_module(world, id, &no_reference);
        const uint8_t* bytes = nullptr;
        uint32_t length = 0;
        char found[UCD_SIGNATURE_LIMIT + 1];
        if (module && header_resource(module, name.c_str(), &bytes, &length) &&
            ucd_header_signature(bytes, length, found, sizeof found))
            signature = found;
    }
    if (signature.empty() || signature.size() >= static_cast<size_t>(size)) return 0;
    std::memcpy(buffer, signature.c_str(), signature.size() + 1);
    return 1;
}

int ucd_compiler_signature(int world, int16_t id, FunctionSignature* out) {
    if (group_text(world, UCD_HEADER_NAMES, id).empty()) return 0;
    *out = FunctionSignature{};
    out->context = 2;
    out->user_code = 1;
    Fsp spec = function_file(world, id);
    if (spec) {
        Fsp found = locate_library(spec);
        out->file_found = found != nullptr;
        if (found) fsp_free(found);
        fsp_free(spec);
    }
    const Function* f = function_entry(world, id);
    out->letters = f ? f->letters.c_str() : nullptr;
    return 1;
}

namespace {

// The call of a function as it is found, checked and bound, any arguments and result.
void call_checked(uint32_t evaluating_icon, int world, int16_t id, Function* f, int count, Value* args, Value* result) {
    if (!f) {
        report(MSG_DAMAGED);
        return;
    }
    if (count != f->declared) {
        Fsp spec = function_file(world, id);
        Fsp found = spec ? locate_library(spec) : nullptr;
        if (spec) fsp_free(spec);
        if (!found) {
            report(MSG_WRONG_COUNT, icon_title(evaluating_icon));
            return;
        }
        fsp_free(found);
        count = std::min(count, f->declared);
    }
    if (!bind(world, id, f)) return;

    const std::string& letters = f->arguments;
    const int taken = static_cast<int>(letters.size());
    QuilloraParamBlock block{sizeof(QuilloraParamBlock), nullptr, {0, 0, 0}};
    // The main window is the presentation window while a piece runs.
    if (f->block_first) block.window = reinterpret_cast<HWND>(app_main_window());
    auto given = [&](int i) { return i < count && !ev_is_omitted_value(&args[i]) ? &args[i] : nullptr; };
    constexpr size_t kInline = 6;
    win::CallValue inline_values[kInline + 1];
    std::vector<win::CallValue> more;
    win::CallValue* values = inline_values;
    if (letters.size() + 1 > std::size(inline_values)) {
        more.resize(letters.size() + 1);
        values = more.data();
    }
    int n = 0;
    if (f->block_first) {
        values[n].type = win::CallType::pointer;
        values[n++].pointer = &block;
    }
    for (int i = 0; i < taken; ++i) {
        const Way way = f->ways[static_cast<size_t>(i)];
        if (way != Way::none) values[n++] = argument_value(way, f->types[static_cast<size_t>(i)], given(i));
    }
    win::CallValue returned;
    win::callout_call(f->plan.get(), f->address, values, &returned);

    for (int i = 0; f->takes_texts && i < std::min(count, static_cast<int>(letters.size())); ++i) {
        const char letter = letters[static_cast<size_t>(i)];
        if ((letter == 'S' || letter == 'P') && args[i].type == VT_STRING && args[i].kind == SK_HANDLE)
            ev_unlock_text(&args[i]);
    }

    const char letter = f->signature[0];
    if (f->result_kind == 'L') {
        ev_make_int_value(narrowed(letter, returned.int64), result);
        return;
    }
    switch (letter) {
    case 'F': ev_make_real_value(returned.real32, result); break;
    case 'D': ev_make_real_value(returned.real64, result); break;
    case 'V': ev_make_int_value(0, result); break;
    case 'S': {
        const std::string name = group_text(world, UCD_HEADER_NAMES, id);
        win::HGLOBAL text = ucd_take_text_block(static_cast<win::HGLOBAL>(returned.pointer), name.c_str());
        if (text) ev_make_handle_value(result, text);
        break;
    }
    default: break;
    }
}

} // namespace

int ucd_call_function(uint32_t evaluating_icon, int16_t id, int count, Value* args, Value* result) {
    ev_init_value(result);
    const int world = nd_world_of(evaluating_icon) ? nd_world_of(evaluating_icon) : nd_running_world();
    Function* f = function_entry(world, id);
    if (f && f->integers && count == f->declared) {
        // Bound, and each argument's integer goes as it is: a left-out one is an integer 0.
        int64_t registers[6] = {};
        for (int i = 0; i < count; ++i) {
            if (args[i].type != VT_INTEGER) ev_convert_value(&args[i], VT_INTEGER);
            registers[i] = args[i].u.integer;
        }
        ev_make_int_value(narrowed(f->signature[0], win::callout_call_registers(f->address, registers)), result);
        return 0;
    }
    call_checked(evaluating_icon, world, id, f, count, args, result);
    return 0;
}

void ucd_free_libraries() {
    last_function = nullptr;
    functions.clear();
    for (const Library& l : libraries) dll_free_library(l.module);
    libraries.clear();
}

void ucd_reset_error_suppression() { suppressed = false; }
const win::ResetAtStart reset_at_start(ucd_reset_error_suppression);

namespace {

// The cached module of a library file, loaded as needed; null once the failure was
// reported.
win::HMODULE library_module(Fsp spec) {
    int32_t error = 0;
    if (win::HMODULE module = load_once(spec, &error)) return module;
    if (Fsp other = u32_spec(spec)) {
        int32_t ignored = 0;
        win::HMODULE module = load_once(other, &ignored);
        fsp_free(other);
        if (module) return module;
    }
    report_load_failure(error, file_name(spec));
    return nullptr;
}

} // namespace

win::HMODULE ucd_load_library(Fsp spec) {
    win::HMODULE module = library_module(spec);
    for (const Library& l : libraries)
        if (module && l.module == module) return win::LoadLibraryA(l.path.c_str());
    return nullptr;
}

void* ucd_find_entry(win::HMODULE module, const char* entry) {
    if (!module || !entry || !*entry) return nullptr;
    if (entry[0] == '@') {
        long ordinal = 0;
        const char* p = entry + 1;
        if (*p < '0' || *p > '9') return nullptr;
        for (; *p >= '0' && *p <= '9'; ++p) {
            ordinal = ordinal * 10 + (*p - '0');
            if (ordinal > 0xFFFF) return nullptr;
        }
        if (*p != 0 || ordinal == 0) return nullptr;
        return win::GetProcAddress(module, win::MAKEINTRESOURCEA(static_cast<int>(ordinal)));
    }
    return win::GetProcAddress(module, entry);
}

win::HGLOBAL ucd_take_text_block(win::HGLOBAL block, const char* name) {
    const win::UINT flags = block ? win::GlobalFlags(block) : win::GMEM_INVALID_HANDLE;
    if (flags & win::GMEM_INVALID_HANDLE) {
        report(MSG_BAD_HANDLE, name);
        return nullptr;
    }
    if (flags & win::GMEM_DISCARDED) {
        win::GlobalFree(block);
        report(MSG_BAD_HANDLE, name);
        return nullptr;
    }
    if (flags & win::GMEM_DISCARDABLE) win::GlobalReAlloc(block, 0, win::GMEM_MODIFY);
    const win::SIZE_T size = win::GlobalSize(block);
    auto* text = static_cast<char*>(win::GlobalLock(block));
    if (!text || size == 0) {
        if (text) win::GlobalUnlock(block);
        report(MSG_BAD_HANDLE, name);
        return nullptr;
    }
    const size_t scanned = std::min<size_t>(size, UCD_TEXT_LIMIT + 1);
    if (!std::memchr(text, 0, scanned)) {
        text[scanned - 1] = 0;
        if (size > static_cast<size_t>(UCD_TEXT_LIMIT)) report(MSG_TOO_LONG, name, UCD_TEXT_LIMIT);
        else report(MSG_UNTERMINATED, name);
    }
    win::GlobalUnlock(block);
    return block;
}

int ucd_header_entry(const uint8_t* bytes, uint32_t size, const char* name, char* entry, int entry_size) {
    if (entry_size <= 0) return 0;
    entry[0] = 0;
    uint32_t at = 0;
    std::string line;
    while (text_at(bytes, size, &at, &line) && !line.empty()) {
        const size_t equals = line.find('=');
        const std::string function = line.substr(0, equals);
        if (win::lstrcmpiA(function.c_str(), name) != 0) continue;
        std::string found = function;
        if (equals != std::string::npos) {
            size_t start = equals + 1;
            while (start < line.size() && (line[start] == ' ' || line[start] == '\t')) ++start;
            found = line.substr(start);
        }
        if (function.size() > UCD_NAME_LIMIT || found.empty() || found.size() > UCD_NAME_LIMIT ||
            found.size() >= static_cast<size_t>(entry_size))
            return 0;
        std::memcpy(entry, found.c_str(), found.size() + 1);
        return 1;
    }
    return 0;
}

int ucd_header_signature(const uint8_t* bytes, uint32_t size, char* out, int out_size) {
    if (out_size <= 0) return 0;
    out[0] = 0;
    uint32_t at = 0;
    std::string description, result, arguments;
    if (!text_at(bytes, size, &at, &description) || !text_at(bytes, size, &at, &result) ||
        !text_at(bytes, size, &at, &arguments) || result.empty())
        return 0;
    const std::string signature = result.substr(0, 1) + arguments;
    if (signature.size() >= static_cast<size_t>(out_size)) return 0;
    std::memcpy(out, signature.c_str(), signature.size() + 1);
    return 1;
}

void ucd_read_signature(const char* signature, UcdSignatureInfo* out) {
    *out = UcdSignatureInfo{};
    if (!signature) return;
    const std::string args =
        argument_letters(std::string(signature, strnlen(signature, UCD_SIGNATURE_LIMIT)), &out->block_first);
    out->declared = static_cast<int>(args.size());
    size_t n = 0;
    for (char c : args) {
        const char kind = compiler_kind(c);
        if (!kind) break;
        out->kinds[n++] = kind;
    }
}

void ucd_set_hooks(const UcdHooks* table) { hooks = table ? *table : UcdHooks{}; }
