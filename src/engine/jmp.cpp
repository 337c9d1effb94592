#include "engine/jmp.h"

#include "base/app.h"
#include "base/bytes.h"
#include "base/check.h"
#include "base/fs.h"
#include "base/mg.h"
#include "base/mtx.h"
#include "base/trace.h"
#include "base/xfsp.h"
#include "engine/ex.h"
#include "engine/exk.h"
#include "engine/exrec.h"
#include "engine/exwind.h"
#include "expr/ev_host.h"
#include "expr/var.h"
#include "platform/win.h"
#include "present/fdlg.h"
#include "present/fx.h"
#include "present/msg.h"
#include "store/nd.h"
#include "store/ver.h"

#include <algorithm>
#include <cstring>

namespace {

int not_found(Fsp, Fsp, int) { return 2; }
void nothing() {}
void no_save(int) {}
Fsp none() { return nullptr; }

const JmpShellHooks no_shell = {not_found, nothing, no_save, none, none};
const JmpShellHooks* shell = &no_shell;

constexpr uint16_t DEPTH_TAG = 1;
constexpr uint16_t ENTRY_BASE = 100;
constexpr uint16_t PIECE_TAG = 1;
constexpr uint16_t RECORDS_TAG = 2;
constexpr uint16_t TEXT_TAG = 3;
// The deepest stack an item tag can hold.
constexpr int DEPTH_LIMIT = 0xFFFF - ENTRY_BASE;

// The variables a piece always hands on.
const char* const ALWAYS_CARRIED[] = {"UserName", "FirstName", "OrigWorkingDirectory"};

MemHandle stack = nullptr;

// The bytes of a block.
std::vector<uint8_t> block_bytes(MemHandle block) {
    std::vector<uint8_t> out;
    if (!block) return out;
    const auto* p = static_cast<const uint8_t*>(win::GlobalLock(block));
    if (p) out.assign(p, p + mg_size(p));
    win::GlobalUnlock(block);
    return out;
}

int16_t depth_of(MemHandle group) {
    if (!group) return 0;
    const auto* p = static_cast<const uint8_t*>(win::GlobalLock(group));
    int16_t depth = 0;
    uint8_t bytes[2] = {};
    if (p && mg_get(p, DEPTH_TAG, bytes, sizeof bytes) == sizeof bytes) depth = static_cast<int16_t>(get_le16(bytes));
    win::GlobalUnlock(group);
    return depth;
}

bool set_depth(MemHandle group, int depth) {
    uint8_t bytes[2];
    put_le16(bytes, static_cast<uint16_t>(depth));
    return mg_set(group, DEPTH_TAG, bytes, sizeof bytes) != 0;
}

// The stored references of a spec.
bool spec_blob(Fsp spec, std::vector<uint8_t>* out) {
    FileRefList* list = fsp_list_new();
    if (!list) return false;
    bool ok = xfsp_list_add_spec(list, spec) == 0;
    if (ok) {
        out->resize(static_cast<size_t>(list->stored_size()));
        ok = list->write(out->data()) == 0;
    }
    fsp_list_free(list);
    return ok;
}

// The spec a stored item of references names; none when it cannot be read.
Fsp spec_of_item(MemHandle group, uint16_t tag) {
    uint16_t length = 0;
    uint8_t* data = mg_lock_item(group, tag, &length);
    if (!data) return nullptr;
    Fsp spec = nullptr;
    FileRefList list;
    if (length > 0 && list.read(data, length) == 0) spec = xfsp_list_to_spec(&list, nullptr);
    mg_unlock_item(group, tag, data);
    return spec;
}

// An entry of the stack as its own group.
MemHandle entry_group(MemHandle group, int depth) {
    MemHandle entry = mg_get_handle(group, static_cast<uint16_t>(ENTRY_BASE + depth));
    return entry == mg_no_memory() ? nullptr : entry;
}

bool entry_ok(MemHandle entry) {
    if (!entry) return false;
    Fsp piece = spec_of_item(entry, PIECE_TAG);
    Fsp records = spec_of_item(entry, RECORDS_TAG);
    bool ok = piece && records;
    fsp_free(piece);
    fsp_free(records);
    const uint16_t length = mg_item_length(static_cast<const uint8_t*>(win::GlobalLock(entry)), TEXT_TAG);
    win::GlobalUnlock(entry);
    if (ok && length > 0) {
        uint16_t n = 0;
        const uint8_t* text = mg_lock_item(entry, TEXT_TAG, &n);
        ok = text && std::memchr(text, 0, n) == text + n - 1;
        mg_unlock_item(entry, TEXT_TAG, text);
    }
    return ok;
}

struct ItemWalk {
    int depth;
    bool bad;
};

// Only the depth and the entries 1..depth belong to a stack.
int check_tag(uint16_t tag, uint8_t*, uint16_t, void* user, MgEnumContext*) {
    auto* walk = static_cast<ItemWalk*>(user);
    if (tag != DEPTH_TAG && (tag <= ENTRY_BASE || tag > ENTRY_BASE + walk->depth)) walk->bad = true;
    return walk->bad ? 0 : 1;
}

std::string full_path(Fsp spec) {
    char path[win::MAX_PATH + 1] = "";
    if (spec) fsp_get_full_path(spec, path, sizeof path);
    return path;
}

// The records spec of a piece in the folder of another spec.
int records_spec_in(Fsp folder, Fsp piece, Fsp* out) {
    *out = nullptr;
    char dir[win::MAX_PATH + 1] = "";
    char base[win::MAX_PATH + 1] = "";
    if (!folder || fsp_get_dir(folder, dir, sizeof dir) != 0 || fsp_get_base_name(piece, base, sizeof base) != 0)
        return 8004;
    Fsp spec = nullptr;
    int rc = fsp_new_from_dir(dir, &spec);
    if (rc == 0) rc = fsp_set_name(spec, base);
    if (rc == 0) rc = exrec_set_file_type(spec);
    if (rc != 0) {
        fsp_free(spec);
        return rc;
    }
    *out = spec;
    return 0;
}

bool has_folder(Fsp spec) {
    const FileSpec* f = fsp_file(spec);
    return f && (f->flags & FSP_HAS_DIR);
}

bool set_extension(Fsp spec, const char* ext) { return fsp_set_ext_code(spec, fsp_pack_ext_code(nullptr, ext)) == 0; }

struct Collecting {
    std::vector<std::string> patterns;
    std::vector<JmpVariable>* list;
    bool failed;
};

bool matches(const std::string& name, const std::vector<std::string>& patterns) {
    const char* end = name.c_str() + name.size();
    for (const std::string& p : patterns)
        if (mtx_match_wildcard(name.c_str(), end, p.c_str(), true, false, true) == end) return true;
    return false;
}

// A copy of the variable's value that outlives the piece.
bool add_variable(std::vector<JmpVariable>* list, const char* name, uint16_t id, NodeId root) {
    JmpVariable v{name, Value{}};
    if (ev_host().get_variable(root, 0, id, &v.value) != 0) return true;
    if (ev_own_value(&v.value) != 0) {
        ev_free_value(&v.value);
        return false;
    }
    list->push_back(v);
    return true;
}

int collect_one(uint16_t id, const char* name, void* data) {
    auto* c = static_cast<Collecting*>(data);
    if (!matches(name, c->patterns)) return 1;
    if (!add_variable(c->list, name, id, nd_id(nd_running_world(), 1))) c->failed = true;
    return c->failed ? 0 : 1;
}

std::vector<std::string> split_patterns(const char* text) {
    std::vector<std::string> out;
    std::string current;
    for (const char* p = text;; ++p) {
        if (*p == ',' || *p == 0) {
            if (!current.empty()) out.push_back(current);
            current.clear();
            if (*p == 0) break;
            while (p[1] == ' ') ++p;
            continue;
        }
        current += *p;
    }
    return out;
}

// The old piece could not be left for the target: it is opened again where it was, or,
// when that fails too (the open has said why), the player ends.
void reopen_previous(Fsp piece, Fsp records) {
    if (!piece) return;
    trace(TraceChannel::engine, "jump failed: reopening %s", full_path(piece).c_str());
    if (shell->open_piece(piece, records, JMP_OPEN_PREVIOUS) == 0) return;
    if (win::HWND main = app_main_window()) win::PostMessageA(main, win::WM_CLOSE, 0, 0);
}

// A group of the bytes when they pass the check; none (and the code) otherwise.
MemHandle checked_group(const uint8_t* bytes, int32_t size, int* code) {
    *code = 0;
    if (!jmp_stack_check(bytes, size)) {
        *code = EX_ERR_DAMAGED;
        return nullptr;
    }
    MemHandle group = mem_alloc_copy(bytes, static_cast<uint32_t>(size));
    if (!group) *code = EX_ERR_NO_MEMORY;
    return group;
}

} // namespace

void jmp_set_shell_hooks(const JmpShellHooks* hooks) { shell = hooks ? hooks : &no_shell; }
Fsp jmp_records_file() { return shell->records_file(); }

// --- variables -------------------------------------------------------------------------------

int jmp_collect_variables(const char* text, std::vector<JmpVariable>* list) {
    Collecting c{split_patterns(text ? text : ""), list, false};
    const int world = nd_running_world();
    if (!c.patterns.empty()) var_enum_names(world, collect_one, &c);
    const NodeId root = nd_id(world, 1);
    for (const char* name : ALWAYS_CARRIED) {
        if (c.failed) break;
        if (const uint16_t id = var_find_any_by_name(root, name)) c.failed = !add_variable(list, name, id, root);
    }
    if (!c.failed) return 1;
    jmp_free_variables(list);
    return 0;
}

void jmp_store_variables(std::vector<JmpVariable>* list) {
    const NodeId root = nd_id(nd_running_world(), 1);
    for (JmpVariable& v : *list)
        if (const uint16_t id = var_find_any_by_name(root, v.name.c_str())) ev_host().set_variable(root, 0, id, &v.value);
    jmp_free_variables(list);
}

void jmp_free_variables(std::vector<JmpVariable>* list) {
    for (JmpVariable& v : *list) ev_free_value(&v.value);
    list->clear();
}

// --- the jump stack --------------------------------------------------------------------------

int jmp_stack_push(Fsp piece, Fsp records, const char* text) {
    std::vector<uint8_t> piece_refs, records_refs;
    bool ok = spec_blob(piece, &piece_refs) && spec_blob(records, &records_refs);
    MemHandle entry = ok ? mg_create() : nullptr;
    ok = entry && mg_set(entry, PIECE_TAG, piece_refs.data(), static_cast<uint32_t>(piece_refs.size())) &&
         mg_set(entry, RECORDS_TAG, records_refs.data(), static_cast<uint32_t>(records_refs.size()));
    if (ok && text) ok = mg_set(entry, TEXT_TAG, text, static_cast<uint32_t>(std::strlen(text) + 1)) != 0;
    if (ok && !stack) ok = (stack = mg_create()) != nullptr;
    const int depth = ok ? depth_of(stack) + 1 : 0;
    if (ok) {
        const std::vector<uint8_t> bytes = block_bytes(entry);
        ok = depth <= DEPTH_LIMIT &&
             mg_set(stack, static_cast<uint16_t>(ENTRY_BASE + depth), bytes.data(), static_cast<uint32_t>(bytes.size()));
        if (ok && !set_depth(stack, depth)) {
            mg_delete(stack, static_cast<uint16_t>(ENTRY_BASE + depth));
            ok = false;
        }
    }
    mg_free(entry);
    if (ok) return 1;
    msg_show(JMP_MESSAGE, JMP_STACK_FULL);
    return 0;
}

int jmp_stack_pop(Fsp* piece, Fsp* records, std::string* text) {
    *piece = *records = nullptr;
    text->clear();
    const int depth = depth_of(stack);
    if (depth <= 0) return 0;
    MemHandle entry = entry_group(stack, depth);
    if (entry) {
        *piece = spec_of_item(entry, PIECE_TAG);
        *records = *piece ? spec_of_item(entry, RECORDS_TAG) : nullptr;
        if (!*records) {
            fsp_free(*piece);
            *piece = nullptr;
        }
        uint16_t n = 0;
        if (const char* t = reinterpret_cast<const char*>(mg_lock_item(entry, TEXT_TAG, &n))) {
            text->assign(t, strnlen(t, n));
            mg_unlock_item(entry, TEXT_TAG, t);
        }
        mg_free(entry);
    }
    mg_delete(stack, static_cast<uint16_t>(ENTRY_BASE + depth));
    set_depth(stack, depth - 1);
    return *piece ? 1 : 0;
}

int jmp_stack_is_empty() { return depth_of(stack) <= 0 ? 1 : 0; }
int jmp_stack_depth() { return depth_of(stack); }

void jmp_stack_free() {
    mg_free(stack);
    stack = nullptr;
}

int jmp_stack_check(const uint8_t* bytes, int32_t size) {
    if (!bytes || size < 4 || size > JMP_RESUME_LIMIT) return 0;
    MemHandle group = mem_alloc_copy(bytes, static_cast<uint32_t>(size));
    if (!group) return 0;
    const int depth = depth_of(group);
    bool ok = depth >= 1 && depth <= DEPTH_LIMIT;
    if (ok) {
        ItemWalk walk{depth, false};
        int changed = 0;
        mg_enumerate(group, check_tag, &walk, &changed);
        ok = !walk.bad;
    }
    for (int k = 1; ok && k <= depth; ++k) {
        MemHandle entry = entry_group(group, k);
        ok = entry_ok(entry);
        mg_free(entry);
    }
    mem_free(group);
    return ok ? 1 : 0;
}

int jmp_stack_write(Fsp spec) {
    int rc = fs_delete(spec);
    if (rc != 0 && rc != 2 && rc != 3) return rc;
    if (jmp_stack_is_empty()) return 0;
    const std::vector<uint8_t> bytes = block_bytes(stack);
    rc = fs_create_file(spec);
    if (rc != 0) return rc;
    FileRef file = fs_open(spec, FS_MODE_READ_WRITE);
    if (!fs_is_open(file)) return fs_take_last_error();
    const int32_t written = fs_write(file, bytes.data(), static_cast<int32_t>(bytes.size()), 0, 0);
    fs_close(file);
    if (written == static_cast<int32_t>(bytes.size())) return 0;
    // Removing what a failed step left behind; a file that stays does no harm.
    ignore_result(fs_delete(spec));
    return static_cast<int>(win::ERROR_WRITE_FAULT);
}

namespace {

// The bytes of a resume file, which must read completely; 0 or a code.
int read_resume(Fsp spec, std::vector<uint8_t>* bytes) {
    const int32_t size = fs_file_size_of(spec);
    if (size < 0) return 2;
    if (size > JMP_RESUME_LIMIT) return EX_ERR_DAMAGED;
    bytes->resize(static_cast<size_t>(size));
    FileRef file = fs_open(spec, FS_MODE_READ);
    if (!fs_is_open(file)) return fs_take_last_error();
    const int32_t read = fs_read_at(file, bytes->data(), size, 0);
    fs_close(file);
    return read == size ? 0 : EX_ERR_DAMAGED;
}

} // namespace

int jmp_stack_load_bytes(const uint8_t* bytes, int32_t size) {
    int rc = 0;
    MemHandle group = checked_group(bytes, size, &rc);
    if (!group) return rc;
    jmp_stack_free();
    stack = group;
    return 0;
}

int jmp_stack_load(Fsp spec) {
    std::vector<uint8_t> bytes;
    const int rc = read_resume(spec, &bytes);
    return rc != 0 ? rc : jmp_stack_load_bytes(bytes.data(), static_cast<int32_t>(bytes.size()));
}

int jmp_resume_file_piece(Fsp resume, Fsp* out) {
    *out = nullptr;
    std::vector<uint8_t> bytes;
    int rc = read_resume(resume, &bytes);
    MemHandle group = rc == 0 ? checked_group(bytes.data(), static_cast<int32_t>(bytes.size()), &rc) : nullptr;
    if (!group) return rc;
    MemHandle entry = entry_group(group, depth_of(group));
    *out = entry ? spec_of_item(entry, PIECE_TAG) : nullptr;
    mg_free(entry);
    mem_free(group);
    return *out ? 0 : EX_ERR_DAMAGED;
}

int jmp_get_resume_spec(Fsp records, Fsp* out) {
    *out = nullptr;
    if (!records || fsp_is_memory(records)) return 8004;
    Fsp spec = fsp_copy(records);
    int rc = spec ? fsp_set_name(spec, "RESUME.QP0") : EX_ERR_NO_MEMORY;
    if (rc == 0) rc = fsp_set_file_type(spec, fsp_pack_ext_code(nullptr, "QP0"));
    if (rc != 0) {
        fsp_free(spec);
        return rc;
    }
    *out = spec;
    return 0;
}

// --- locating the target ----------------------------------------------------------------------

int jmp_locate_target(Fsp spec, int exact) {
    if (fs_file_exists(spec) && !fs_is_folder(spec)) return 0;
    if (exact) return 2;
    if (set_extension(spec, "QPP") && fs_file_exists(spec)) return 0;
    Fsp program = fsp_copy(spec);
    const bool packaged = program && set_extension(program, "EXE") && fs_file_exists(program) &&
                          ver_exe_overlay_offset_of(program) != 0;
    if (packaged) fsp_assign(spec, program);
    fsp_free(program);
    return packaged ? 0 : 2;
}

int jmp_ask_target(Fsp spec) {
    char name[win::MAX_PATH + 1] = "";
    fsp_get_display(spec, name, sizeof name, 0);
    FdlgRequest request;
    request.title_index = FDLG_TITLE_WHERE_IS;
    request.filter_index = FDLG_FILTER_PIECES;
    if (fdlg_run(&request, static_cast<const char*>(name)) != 1) return 0;
    fsp_assign(spec, request.result);
    fsp_free(request.result);
    return 1;
}

// --- the jump ----------------------------------------------------------------------------------

int jmp_jump_file(const JmpRequest& request, int* why) {
    int failure = 0;
    if (!why) why = &failure;
    *why = 0;
    std::vector<JmpVariable> variables;
    if (request.has_variables && !jmp_collect_variables(request.variables.c_str(), &variables)) {
        msg_show(JMP_MESSAGE, JMP_NO_VARIABLE_ROOM);
        *why = EX_ERR_NO_MEMORY;
        return 0;
    }
    if (request.flags & JMP_RESTART) {
        ex_restart();
        ex_host().update_screen();
    }
    Fsp previous = fsp_copy(shell->piece_file());
    Fsp previous_records = fsp_copy(shell->records_file());
    // A piece that is to be come back to is saved whatever its Resume option, so that the
    // return finds it where it was.
    shell->save_engine_state((request.flags & JMP_RETURN) != 0);

    Fsp target = fsp_copy(request.target);
    char dir[win::MAX_PATH + 1] = "";
    if (target && !has_folder(target) && previous && fsp_get_dir(previous, dir, sizeof dir) == 0) fsp_set_dir(target, dir);
    Fsp target_records = nullptr;
    Fsp records_folder = request.records_folder ? request.records_folder : previous_records;
    const bool found = target && jmp_locate_target(target, request.flags & JMP_EXACT) == 0;
    trace(TraceChannel::engine, "jump to %s: %s", full_path(target).c_str(), found ? "found" : "not found");
    bool ok = target && (found || jmp_ask_target(target));
    *why = ok ? records_spec_in(records_folder, target, &target_records) : 2;
    ok = ok && *why == 0;
    if (ok) {
        shell->close_piece();
        const int options = (request.flags & JMP_RESUME) ? JMP_OPEN_RESUMED : JMP_OPEN_TARGET;
        int rc = shell->open_piece(target, target_records, options);
        // A file that is not a piece: the user is asked again, until a choice opens.
        while (rc == VER_DAMAGED && jmp_ask_target(target)) {
            fsp_free(target_records);
            target_records = nullptr;
            rc = records_spec_in(records_folder, target, &target_records);
            if (rc == 0) rc = shell->open_piece(target, target_records, options);
        }
        ok = rc == 0;
        *why = rc;
        if (ok) {
            jmp_store_variables(&variables);
            // Everything on the screen belongs to the piece left: the opened piece's
            // displays (restored ones too) are drawn afresh over its background.
            exwind_invalidate_all();
            exk_run_resume_icon();
            // A push that fails is shown to the user by jmp_stack_push itself; the jump goes on without a way back.
            if (request.flags & JMP_RETURN) ignore_result(jmp_stack_push(previous, previous_records, request.has_variables ? request.variables.c_str() : nullptr));
        } else {
            reopen_previous(previous, previous_records);
        }
    }
    jmp_free_variables(&variables);
    fsp_free(target);
    fsp_free(target_records);
    fsp_free(previous);
    fsp_free(previous_records);
    return ok ? 1 : 0;
}

namespace {

constexpr NodeSelector RETURN_TRANSITION = nd_selector(4, 7, 0, 1);
constexpr uint16_t RETURN_TEXT_ITEM = 63, RETURN_NAME_ITEM = 64, RETURN_OPTIONS_ITEM = 65;

// The bytes of an item of the node; empty when it has none.
std::vector<uint8_t> item_bytes(NodeId node, uint16_t tag) {
    uint16_t length = 0;
    const uint8_t* item = nd_group_item_find(node, tag, &length);
    if (!item) return {};
    std::vector<uint8_t> bytes(item, item + length);
    nd_group_item_release(node, tag, 0, item);
    return bytes;
}

void copy_text_item(NodeId node, uint16_t tag, char* out, size_t size) {
    const std::vector<uint8_t> bytes = item_bytes(node, tag);
    const size_t n = std::min(bytes.size(), size - 1);
    std::memcpy(out, bytes.data(), n);
    out[n] = 0;
}

// The transition of the change back to the caller: the return transition of the
// running piece (byte 7 of its piece node) with that node's duration and smoothness; a
// plug-in (255) is named by item 64, shown by item 63 and handed item 65. 0 for none.
int32_t return_transition(FxCurrent* out) {
    const NodeId root = nd_id(nd_running_world(), 1);
    if (!nd_id_valid(root)) return 0;
    const int32_t number = nd_property(root, RETURN_TRANSITION);
    if (number == 0) return 0;
    TransitionOptions options;
    fx_get_options(root, EXWIND_LAYERS_DISPLAY, &options);
    out->smoothness = options.smoothness;
    out->duration = options.duration;
    if (number == FX_PLUGIN_BASE) {
        copy_text_item(root, RETURN_NAME_ITEM, out->name, sizeof out->name);
        copy_text_item(root, RETURN_TEXT_ITEM, out->display_name, sizeof out->display_name);
        out->options = item_bytes(root, RETURN_OPTIONS_ITEM);
    }
    return number;
}

} // namespace

int jmp_return_to_caller(int restart) {
    Fsp piece = nullptr, records = nullptr;
    std::string text;
    if (!jmp_stack_pop(&piece, &records, &text)) return 0;
    Fsp resume = nullptr;
    jmp_get_resume_spec(records, &resume);
    Fsp folder = fsp_copy(records);
    JmpRequest request;
    request.target = piece;
    request.records_folder = folder;
    request.has_variables = !text.empty();
    request.variables = text;
    request.flags = JMP_RESUME | JMP_EXACT | (restart ? JMP_RESTART : 0);
    FxCurrent transition;
    const int32_t kind = return_transition(&transition);
    trace(TraceChannel::engine, "return transition %d", kind);
    // The records spec of the piece come back to is the one it ran with.
    int why = 0;
    const int ok = jmp_jump_file(request, &why);
    if (ok) {
        // The caller's first picture comes through the return transition, drawn now,
        // before the window's own repaint would copy it plainly.
        exwind_clear_transition();
        if (kind != 0) {
            fx_set_current(transition);
            exwind_set_transition_kind(kind);
            exwind_update_screen();
        }
        // A resume file that cannot be removed is only stale; the jump goes on.
        if (resume) ignore_result(fs_delete(resume));
    } else {
        // The way back is kept: the entry goes back on the stack and the stack into the
        // resume file beside the caller's records, which stay where the caller was saved.
        // The quitting piece may be closed by now, so nothing of it is needed.
        if (jmp_stack_push(piece, records, text.empty() ? nullptr : text.c_str()) && resume) {
            const int rc = jmp_stack_write(resume);
            if (rc != 0) trace(TraceChannel::engine, "resume file not written (%d)", rc);
        }
        char name[win::MAX_PATH + 1] = "";
        fsp_get_name(piece, name, sizeof name);
        trace(TraceChannel::engine, "return to %s failed (%d)", name, why);
        if (why == 2) msg_show(JMP_RETURN_MESSAGE, JMP_RETURN_NOT_FOUND, static_cast<const char*>(name));
        else msg_show(JMP_RETURN_MESSAGE, JMP_RETURN_NOT_OPENED, static_cast<const char*>(name), oserr_os_error_text(why));
        if (win::HWND main = app_main_window()) win::PostMessageA(main, win::WM_CLOSE, 0, 0);
    }
    fsp_free(resume);
    fsp_free(folder);
    fsp_free(piece);
    fsp_free(records);
    return 1;
}

void jmp_leave_resume_file() {
    Fsp resume = nullptr;
    if (jmp_get_resume_spec(shell->records_file(), &resume) != 0) return;
    if (!jmp_stack_is_empty() || ex_host().piece_allows_resume()) {
        if (jmp_stack_push(shell->piece_file(), shell->records_file(), nullptr)) {
            const int rc = jmp_stack_write(resume);
            if (rc != 0) trace(TraceChannel::engine, "resume file not written (%d)", rc);
        }
    } else {
        // A resume file that cannot be removed is only stale; the jump goes on.
        ignore_result(fs_delete(resume));
    }
    fsp_free(resume);
}

int jmp_resume_from(Fsp resume) {
    if (jmp_stack_load(resume) != 0) return 0;
    Fsp piece = nullptr, records = nullptr;
    std::string text;
    if (!jmp_stack_pop(&piece, &records, &text)) return 0;
    JmpRequest request;
    request.target = piece;
    request.records_folder = records;
    request.has_variables = !text.empty();
    request.variables = text;
    request.flags = JMP_RESUME | JMP_EXACT;
    const int ok = jmp_jump_file(request);
    // The file is kept until the jump succeeded: a failed one keeps the stack it holds.
    // A resume file that cannot be removed is only stale; the jump goes on.
    if (ok) ignore_result(fs_delete(resume));
    fsp_free(piece);
    fsp_free(records);
    return ok;
}
