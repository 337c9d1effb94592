#include "builder/expressions.h"

#include "base/check.h"
#include "builder/append.h"

#include "expr/ev_compile.h"
#include "expr/ev_host.h"
#include "expr/ev_run.h"
#include "expr/ev_sysfunc.h"
#include "expr/ev_system.h"
#include "expr/sv.h"
#include "expr/ucd.h"
#include "expr/var.h"
#include "platform/win.h"
#include "store/nd.h"
#include "store/rm.h"
#include "store/ver.h"

#include <algorithm>
#include <cstring>

namespace builder {

namespace {

// The record-file and world slot the builder compiles in: the last one, which the
// player's own pieces and libraries leave free.
constexpr int compile_slot = ND_WORLD_COUNT - 1;

// The player's run-time pieces that the compiler stands on, set up for one compile run
// and put back as they were, so that a program that has its own (the tests) keeps them.
class CompileWorld {
  public:
    CompileWorld() = default;
    CompileWorld(const CompileWorld&) = delete;
    CompileWorld& operator=(const CompileWorld&) = delete;

    int32_t open(const std::vector<Record>& records, bool library) {
        RecordFileOptions options;
        options.magic = library ? "WPLI" : "WPCR";
        image_ = write_record_file(records, options);
        if (image_.empty()) return RM_NO_MEMORY;
        // A program without a record manager of its own (the command) gets one.
        if (!rm_is_ready() && !rm_init()) return RM_NO_MEMORY;
        const uint32_t magic = library ? VER_MAGIC_LIBRARY : VER_MAGIC_PIECE;
        int32_t rc = rm_open_memory(&image_, compile_slot, 0, ver_header_callback, magic, 0);
        if (rc != 0) return rc;
        rm_open_ = true;
        if (!nd_world_table_exists()) {
            if (nd_world_table_create() != 1) return RM_NO_MEMORY;
            own_world_table_ = true;
        }
        // Names in the expressions are the world's variables.
        var_install_world_steps();
        rc = nd_world_open(compile_slot);
        if (rc != 0) return rc;
        world_open_ = true;
        previous_host_ = ev_set_host(nullptr);
        host_set_ = true;
        if (!sv_build_table() || !ev_build_sysfunc_table()) return RM_NO_MEMORY;
        ev_install_system_host();
        return 0;
    }

    ~CompileWorld() {
        // What the compiler learnt of the world's user-code functions ends with it.
        ucd_free_libraries();
        if (host_set_) ev_set_host(previous_host_);
        if (world_open_) nd_world_close(compile_slot);
        // The compiler's memory file is closed either way, and nothing of it is kept.
        else if (rm_open_) ignore_result(rm_close_file(compile_slot));
        if (own_world_table_) nd_world_table_destroy();
    }

  private:
    std::vector<uint8_t> image_;
    bool rm_open_ = false, world_open_ = false, own_world_table_ = false, host_set_ = false;
    const ExprHost* previous_host_ = nullptr;
};

std::string text_of_block(MemHandle block) {
    std::string text;
    if (!block) return text;
    if (const auto* p = static_cast<const char*>(win::GlobalLock(block))) {
        text.assign(p, strnlen(p, mem_size(block)));
        win::GlobalUnlock(block);
    }
    mem_free(block);
    return text;
}

// "line L, character C" of a position in a text of lines (both counted from 1).
std::string place_in(const std::string& source, int32_t position) {
    int line = 1, column = 1;
    for (int32_t i = 0; i < position && i < static_cast<int32_t>(source.size()); ++i) {
        if (source[i] == '\n') ++line, column = 1;
        else if (source[i] != '\r') ++column;
    }
    return "line " + std::to_string(line) + ", character " + std::to_string(column);
}

// The dependency list of a setting: i32 reserved, i32 period, i32 event mask, then one
// {i16 event kind; i32 id} per dependency: a variable (kind 1) for every variable the
// code reads and a function result (kind 17) for every function it calls, each once, in
// the order they come, then the events of the description.
std::vector<uint8_t> dependency_list(const std::vector<uint8_t>& code, const IconExpression& x) {
    std::vector<Dependency> depends;
    auto add = [&](int16_t kind, int32_t id) {
        for (const Dependency& d : depends)
            if (d.kind == kind && d.id == id) return;
        depends.push_back({kind, id});
    };
    const uint32_t start = 4u * get_le16(code.data() + 2), end = get_le16(code.data() + 4);
    for (uint32_t at = start; at + 4 <= end && at + 4 <= code.size(); at += 4) {
        const int16_t op = static_cast<int16_t>(get_le16(code.data() + at));
        const uint32_t entry = get_le16(code.data() + at + 2);
        if (entry + 4 > code.size()) continue;
        if (op == OP_PUSH_VARIABLE) add(1, get_le16(code.data() + entry + 2));
        else if (op == OP_CALL) add(17, static_cast<int16_t>(get_le16(code.data() + entry + 2)));
    }
    for (const Dependency& d : x.depends) add(d.kind, d.id);
    uint32_t mask = 0;
    for (const Dependency& d : depends) mask |= 1u << d.kind;
    std::vector<uint8_t> list;
    append_le32(list, 0);
    append_le32(list, static_cast<uint32_t>(x.period));
    append_le32(list, mask);
    for (const Dependency& d : depends) {
        append_le16(list, static_cast<uint16_t>(d.kind));
        append_le32(list, static_cast<uint32_t>(d.id));
    }
    return list;
}

} // namespace

bool compile_expressions(const std::vector<Record>& records, bool library, const std::vector<NodeExpression>& list,
                         std::map<uint16_t, std::vector<GroupItem>>* out, std::string* error) {
    CompileWorld world;
    const int32_t rc = world.open(records, library);
    if (rc != 0) {
        *error = "the piece cannot be opened to compile its expressions (" + std::to_string(rc) + ")";
        return false;
    }
    for (const NodeExpression& e : list) {
        const IconExpression& x = *e.expression;
        const bool calculation = x.slot == 1001;
        const uint8_t flags = ev_set_compile_flags(calculation ? 1 : 0);
        MemHandle block = nullptr;
        int32_t size = 0, position = 0, length = 0;
        const int code = ev_compile_text(nd_id(compile_slot, e.node), x.source.c_str(), &block, &size,
                                         calculation ? 1 : 0, '.', ',', 0, &position, &length);
        ev_set_compile_flags(flags);
        if (code != 0) {
            if (block) mem_free(block);
            std::string message = text_of_block(ev_get_error_text(code, x.source.c_str(), position, length));
            if (message.empty()) message = "expression error " + std::to_string(code);
            *error = x.where + ": " + message + " (error " + std::to_string(code) + " at " +
                     place_in(x.source, position) + ")";
            return false;
        }
        GroupItem item;
        item.tag = x.slot;
        if (const auto* p = static_cast<const uint8_t*>(win::GlobalLock(block))) {
            const uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(size), mem_size(block));
            item.data.assign(p, p + n);
            win::GlobalUnlock(block);
        }
        mem_free(block);
        if (item.data.empty() || item.data.size() > 65498) {
            *error = x.where + ": the compiled expression does not fit an item of the icon's group";
            return false;
        }
        if (!calculation) {
            if (x.slot > 0xFFFF - 2000) {
                *error = x.where + ": slot " + std::to_string(x.slot) + " leaves no item for its dependency list (slots up to 63535)";
                return false;
            }
            GroupItem list;
            list.tag = static_cast<uint16_t>(x.slot + 2000);
            list.data = dependency_list(item.data, x);
            if (list.data.size() > 65498) {
                *error = x.where + ": the dependency list does not fit an item of the icon's group";
                return false;
            }
            (*out)[e.node].push_back(std::move(list));
        }
        (*out)[e.node].push_back(std::move(item));
    }
    return true;
}

} // namespace builder
