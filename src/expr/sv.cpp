// The system-variable table and the getters, setters and resets behind it.
#include "expr/sv.h"

#include "base/clk.h"
#include "base/intl.h"
#include "base/mem.h"
#include "base/util.h"
#include "expr/ev_nameidx.h"
#include "expr/ev_str.h"
#include "expr/var.h"
#include "expr/varstore.h"
#include "store/nd.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Whether a row's variable is computed by the module it speaks of, which registers its
// procedures at start-up (sv_register_procs). Such a row without a registered getter is
// not built: it answers the empty value of its type and assignments to it change nothing.
constexpr bool BY_MODULE = true;
// A row with this mark counts as built even without a registered getter: its value comes from
// compute or, failing that, from the variable store.
constexpr bool HERE = false;

// The rows (src/expr/sv_rows.inc) in id order.
constexpr SysVarEntry TABLE[SV_COUNT] = {
#define SYSVAR_ROW(constant, id, name, ...) {sysvar::constant, name, __VA_ARGS__},
#include "expr/sv_rows.inc"
#undef SYSVAR_ROW
};
// TABLE is indexed by id - SV_FIRST, so a row out of place would answer for another variable. This
// stops the build instead.
static_assert(name_index_rows_in_order(TABLE, SV_FIRST), "a system variable's row out of id order");

struct Procs {
    SvGetProc get;
    SvSetProc set;
};
// Indexed like TABLE. A null getter leaves the variable to compute and the store, a null setter
// leaves assignments to sv_set_value's own handling.
Procs registered[SV_COUNT] = {};
// The rows given a getter while another registered one held them.
bool claimed_twice[SV_COUNT] = {};

constexpr unsigned STR_PRODUCT = 0;
constexpr unsigned STR_MACHINE_NAME = 1353;
constexpr unsigned STR_OS_NAME = 1363;
constexpr unsigned STR_APP_TYPE_NAME = 7810;

NameIndex names{STR_SYSVAR_NAMES, SV_COUNT - 1, {}, false};
// The icon that stands in for a library icon as the evaluating one; 0 when there is none.
uint32_t context_override = 0;
// Taken once in sv_build_table, so OrigWorkingDirectory keeps its answer when the process changes
// its folder later.
char working_folder[262] = "";

// The current icons of the kinds and the selected children, as the engine reports them.
SvIconContext icon_context{};
// Without the engine's procedure there is no current icon, and a variable that depends on one
// reads as empty.
uint32_t current_of_kind(int kind) { return icon_context.current_of_kind ? icon_context.current_of_kind(kind) : 0; }
// The icon handed on can be 0, for instance when no interaction is current.
uint32_t selected_child(uint32_t icon) { return icon_context.selected_child ? icon_context.selected_child(icon) : 0; }

// Logical variables share the last branch with integers and start as 0.
void empty_of_type(int16_t type, Value* out) {
    if (type == VT_STRING) ev_init_value(out);
    else if (type == VT_REAL) ev_make_real_value(0.0, out);
    else ev_make_int_value(0, out);
}

// Logicals are kept as plain integers. The conversion does not reduce them to 0 or 1: an assigned
// 5 stays 5.
int16_t storage_type(int16_t type) { return type == SVT_LOGICAL ? VT_INTEGER : type; }

// When memory runs out, out still holds the first 7 characters and the error word is set to 11.
void text_result(const char* text, Value* out) {
    if (!ev_make_text_value(out, text)) ev_set_error(11);
}

// A missing string resource gives the empty text; a longer one is cut to 255 characters.
void string_result(unsigned id, Value* out) {
    char text[256];
    if (win::LoadStringA(nullptr, id, text, sizeof text) <= 0) text[0] = 0;
    text_result(text, out);
}

// The high bit says the key is held; the low bit is the toggle state, which CapsLock reads by
// itself.
int key_down(int key) { return (win::GetKeyState(key) & 0x8000) != 0; }

// The interaction's entry text, its characters, its words and its numbers.
void entry_text_value(uint16_t id, uint32_t interaction, Value* out) {
    // May answer null for no text, which then counts as empty. The text is only on loan: each
    // result must be made before the release at the end, since t points into it.
    const char* text = exvar_get_entry_text(interaction);
    const char* t = text ? text : "";
    std::string number;
    if (id == SV_ENTRY_TEXT) {
        text_result(t, out);
    } else if (id == sysvar::NumCount) {
        ev_make_int_value(ev_str_number_count(t), out);
    } else if (id == sysvar::NumEntry || id == sysvar::NumEntry2 || id == sysvar::NumEntry3) {
        const int32_t n = id == sysvar::NumEntry ? 1 : id == sysvar::NumEntry2 ? 2 : 3;
        // When the entry has no n-th number, out keeps the empty value sv_get_value put there.
        if (ev_str_number_text(t, n, &number)) text_result(number.c_str(), out);
    } else if (id == sysvar::CharCount) {
        ev_make_int_value(static_cast<int32_t>(std::strlen(t)), out);
    } else {
        int32_t words = 0;
        bool in_word = false;
        for (const char* p = t; *p != 0; ++p) {
            // Space and the control characters 9 to 13 separate words. A word is counted at its
            // first character, so blanks in a row or at the ends add nothing: "  two words " gives
            // 2.
            bool white = *p == ' ' || (*p >= 9 && *p <= 13);
            if (!white && !in_word) ++words;
            in_word = !white;
        }
        ev_make_int_value(words, out);
    }
    // Released only if it was had; t itself may be the literal "" and must not decide this.
    if (text) exvar_release_entry_text(interaction);
}

// Computes the variables of this module; false for one that reports its stored value.
bool compute(uint16_t id, uint32_t icon, Value* out) {
    char text[300];
    switch (id) {
    case SV_ENTRY_TEXT: case sysvar::WordCount: case sysvar::CharCount: case sysvar::NumEntry: case sysvar::NumEntry2: case sysvar::NumEntry3:
    case sysvar::NumCount: entry_text_value(id, icon, out); return true;
    // Dividing by a real keeps the milliseconds: 1500 gives 1.5.
    case sysvar::SystemSeconds: ev_make_real_value(clk_now_ms() / 1000.0, out); return true;
    case sysvar::Date: intl_format_short_date(text, sizeof text, intl_now()); text_result(text, out); return true;
    case sysvar::Time: intl_format_time(text, sizeof text, intl_now(), false); text_result(text, out); return true;
    case sysvar::FullTime: intl_format_time(text, sizeof text, intl_now(), true); text_result(text, out); return true;
    case sysvar::FullDate: intl_format_long_date(text, sizeof text, intl_now()); text_result(text, out); return true;
    case sysvar::DayName: intl_day_month_name(text, sizeof text, intl_now(), 0); text_result(text, out); return true;
    case sysvar::MonthName: intl_day_month_name(text, sizeof text, intl_now(), 1); text_result(text, out); return true;
    case sysvar::Day: ev_make_int_value(intl_date_part(intl_now(), 0), out); return true;
    case sysvar::Month: ev_make_int_value(intl_date_part(intl_now(), 1), out); return true;
    case sysvar::Year: ev_make_int_value(intl_date_part(intl_now(), 2), out); return true;
    // Hour, minute and second are cut out of a count of seconds. A count of 45296 within the day
    // gives 45296 / 3600 = 12, then 2096 / 60 = 34, then a rest of 56: 12:34:56.
    case sysvar::Hour: ev_make_int_value(static_cast<int32_t>(intl_now() % 86400 / 3600), out); return true;
    case sysvar::Minute: ev_make_int_value(static_cast<int32_t>(intl_now() % 3600 / 60), out); return true;
    case sysvar::Sec: ev_make_int_value(static_cast<int32_t>(intl_now() % 60), out); return true;
    case sysvar::Pi: ev_make_real_value(3.1415926536, out); return true;
    case sysvar::e: ev_make_real_value(2.718281828459045, out); return true;
    case sysvar::Version: util_version_text(text, sizeof text); text_result(text, out); return true;
    case sysvar::Machine: case sysvar::OSNumber: ev_make_int_value(3, out); return true;
    case sysvar::MachineName: string_result(STR_MACHINE_NAME, out); return true;
    case sysvar::OSName: string_result(STR_OS_NAME, out); return true;
    case sysvar::CreatorProgram: string_result(STR_PRODUCT, out); return true;
    case sysvar::Tab: text_result("\t", out); return true;
    case sysvar::Return: text_result("\r", out); return true;
    case sysvar::OrigWorkingDirectory: text_result(working_folder, out); return true;
    case sysvar::OSVersion: text_result(util_os_info()->name, out); return true;
    case sysvar::AppType: ev_make_int_value(2, out); return true;
    case sysvar::AppTypeName: string_result(STR_APP_TYPE_NAME, out); return true;
    case sysvar::NetConnected: ev_make_int_value(0, out); return true;
    case sysvar::NetLocation: ev_init_value(out); return true;
    case sysvar::ShiftDown: ev_make_int_value(key_down(win::VK_SHIFT), out); return true;
    case sysvar::CommandDown: case sysvar::ControlDown: ev_make_int_value(key_down(win::VK_CONTROL), out); return true;
    case sysvar::AltDown: ev_make_int_value(key_down(win::VK_MENU), out); return true;
    // The toggle bit: whether the lock is on, not whether the key is held down.
    case sysvar::CapsLock: ev_make_int_value(win::GetKeyState(win::VK_CAPITAL) & 1, out); return true;
    case sysvar::MouseDown: ev_make_int_value(key_down(win::VK_LBUTTON), out); return true;
    case sysvar::RightMouseDown: ev_make_int_value(key_down(win::VK_RBUTTON), out); return true;
    case sysvar::MiddleMouseDown: ev_make_int_value(key_down(win::VK_MBUTTON), out); return true;
    case sysvar::ScreenWidth: ev_make_int_value(win::GetSystemMetrics(win::SM_CXSCREEN), out); return true;
    case sysvar::ScreenHeight: ev_make_int_value(win::GetSystemMetrics(win::SM_CYSCREEN), out); return true;
    case sysvar::ScreenDepth: {
        win::HDC dc = win::GetDC(nullptr);
        ev_make_int_value(dc ? win::GetDeviceCaps(dc, win::BITSPIXEL) : 0, out);
        // The screen's device context has to be given back, and only if it was had; without one
        // the depth reads as 0.
        if (dc) win::ReleaseDC(nullptr, dc);
        return true;
    }
    case sysvar::MemoryAvailable: {
        uint32_t bytes = mem_avail_page_file();
        // The count is unsigned, the language's integer signed: 3000000000 bytes would turn
        // negative, so it is held at 2147483647.
        ev_make_int_value(bytes > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int32_t>(bytes), out);
        return true;
    }
    case SV_ICON_OF_REFERENCE: case SV_ICON_ID: ev_make_int_value(static_cast<int32_t>(icon), out); return true;
    // A fixed answer; sv_set_value drops assignments to this variable for the same reason.
    case sysvar::Layer: ev_make_int_value(-1, out); return true;
    default: return false;
    }
}

// FirstName from a UserName written "Surname, first ...": the first word after the
// comma (the whole text without one), its first letter a capital.
void set_first_name(const Value* user_name) {
    // "Surname, first second" gives "First". Blanks after the comma are skipped, the word ends at
    // the next blank, and it is cut at 255 characters. A name with nothing after the comma gives
    // an empty text, which is stored as well.
    const char* text = ev_lock_text(user_name);
    const char* comma = std::strchr(text, ',');
    const char* p = comma ? comma + 1 : text;
    while (*p == ' ') ++p;
    char first[256];
    int n = 0;
    while (p[n] != 0 && p[n] != ' ' && n < static_cast<int>(sizeof first) - 1) {
        first[n] = p[n];
        ++n;
    }
    first[n] = 0;
    // From here on only the copy in first may be used; p points into the unlocked text.
    ev_unlock_text(user_name);
    if (n > 0) {
        // CharUpperA changes a terminated string in place, hence the one-letter text.
        char head[2] = {first[0], 0};
        win::CharUpperA(head);
        first[0] = head[0];
    }
    Value v;
    // A text shortened for want of memory is not stored, so the earlier first name stays.
    if (ev_make_text_value(&v, first)) exvar_store_value(SV_FIRST_NAME, &v);
    ev_free_value(&v);
}

// Variables whose reset makes nothing more than the empty value.
bool reset_only_empties(uint16_t id) {
    switch (id) {
    case SV_ENTRY_TEXT: case sysvar::BranchPath: case SV_USER_NAME: case sysvar::Movable: case SV_RESUME: case sysvar::ObjectMatched:
    case SV_TIME_OUT_LIMIT: case sysvar::ForceCaps: case sysvar::ResumeIcon: case sysvar::Layer: case sysvar::IconLog: case sysvar::Checked: return true;
    default: return false;
    }
}

} // namespace

// Answers the first fault found, or an empty string when the rows are in order. Types are checked
// while the id and name pairs are gathered, then the name index checks those pairs.
std::string sv_check_rows(const SysVarEntry* rows, int count) {
    std::vector<NamedRow> named(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const SysVarEntry& e = rows[i];
        // The rest of the module relies on this: empty_of_type would take an unknown type for an
        // integer, and storage_type would pass it straight to the conversion.
        if (e.type != VT_STRING && e.type != VT_INTEGER && e.type != VT_REAL && e.type != SVT_LOGICAL)
            return "the row of " + std::to_string(e.id) + " has no type";
        named[static_cast<size_t>(i)] = NamedRow{e.id, e.name};
    }
    return name_index_check_rows(&names, SV_FIRST, SV_COUNT, named.data(), count);
}

// Starts the table afresh: name index, context override and working folder. Registered procedures
// are kept, so modules may register before or after it. Answers 0 when the rows are faulty, after
// reporting the fault on stderr.
int sv_build_table() {
    name_index_reset(&names);
    context_override = 0;
    if (win::GetCurrentDirectoryA(sizeof working_folder, working_folder) == 0) working_folder[0] = 0;
    if (const std::string fault = sv_check_rows(TABLE, SV_COUNT); !fault.empty()) {
        std::fprintf(stderr, "the system-variable table: %s\n", fault.c_str());
        return 0;
    }
    return 1;
}

// The range check for the whole module: the other functions test for null here before they index
// TABLE or registered with id - SV_FIRST.
const SysVarEntry* sv_entry(uint16_t id) {
    if (id < SV_FIRST || id > SV_LAST) return nullptr;
    return &TABLE[id - SV_FIRST];
}

// The index answers a row, negative for an unknown name; row 3 becomes SV_FIRST + 3.
uint16_t sv_find_by_name(const char* name) {
    int row = name_index_find(&names, name);
    return row < 0 ? 0 : static_cast<uint16_t>(SV_FIRST + row);
}

int sv_get_name(uint16_t id, char* buffer, int size) {
    // Emptied first, so an unknown id leaves a terminated text; with size 0 the buffer is not
    // touched here.
    if (size > 0) buffer[0] = 0;
    if (sv_entry(id) == nullptr) return 0;
    return name_index_name(&names, id - SV_FIRST, buffer, size);
}

// sv_set_value does not test this bit itself, so a caller that must respect it asks here first.
int sv_is_writable(uint16_t id) {
    const SysVarEntry* e = sv_entry(id);
    return e != nullptr && (e->context & SV_WRITABLE) != 0;
}

// Reserved ids keep their row, but sv_get_value answers integer 0 for them and sv_set_value
// ignores them.
int sv_is_reserved(uint16_t id) {
    const SysVarEntry* e = sv_entry(id);
    return e != nullptr && e->category == SVC_RESERVED;
}

int sv_context_kind(uint16_t id) {
    const SysVarEntry* e = sv_entry(id);
    return e ? (e->context & SV_KIND_MASK) : 0;
}

// Only a getter makes a module's row count as built. A module that registers just a setter gets no
// assignments, because sv_set_value asks here before calling it.
int sv_is_built(uint16_t id) {
    if (sv_entry(id) == nullptr) return 0;
    return registered[id - SV_FIRST].get != nullptr || !TABLE[id - SV_FIRST].by_module;
}

// Holds only while compute answers these two ids, since it returns the resolved icon itself; a
// registered getter may answer something else.
int sv_gives_named_icon(uint16_t id) {
    return (id == SV_ICON_ID || id == SV_ICON_OF_REFERENCE) && registered[id - SV_FIRST].get == nullptr;
}

// The structure is copied, so the caller's may go away, but the procedures in it must stay
// callable. Null takes them all out.
void sv_set_icon_context(const SvIconContext* context) { icon_context = context ? *context : SvIconContext{}; }

// A later registration replaces getter and setter together, even with null. Ids outside the table
// are skipped.
void sv_register_procs(const SvProcs* rows, int count) {
    for (int i = 0; i < count; ++i) {
        if (sv_entry(rows[i].id) == nullptr) continue;
        const int row = rows[i].id - SV_FIRST;
        const SvGetProc held = registered[row].get;
        // Registering the same getter again is no clash. Getter A followed by B sets the mark,
        // further getters keep it, and registering a null getter clears it.
        claimed_twice[row] = rows[i].get != nullptr &&
                             (claimed_twice[row] || (held != nullptr && held != rows[i].get));
        registered[row] = Procs{rows[i].get, rows[i].set};
    }
}

// Meaningful once the modules have registered. Answers the first problem in row order, or an empty
// string when each module's row has exactly one claimant.
std::string sv_unfilled() {
    for (const SysVarEntry& e : TABLE) {
        const std::string what = std::string(e.name) + " (" + std::to_string(e.id) + ")";
        if (claimed_twice[e.id - SV_FIRST]) return "two modules gave " + what + " a getter";
        if (e.by_module && registered[e.id - SV_FIRST].get == nullptr) return "no module gave " + what + " its getter";
    }
    return {};
}

// There is no stack of overrides: a new icon replaces the last one, and 0 ends it, so nested use
// must put the earlier icon back itself.
uint32_t sv_set_context_icon(uint32_t icon) {
    context_override = icon;
    return icon;
}

// Finds the icon a variable speaks of; 0 means there is none, and the callers then read the empty
// value or drop the assignment. A named icon goes before the evaluating or current one.
uint32_t sv_resolve_context_icon(uint32_t evaluating_icon, uint16_t id, uint32_t icon, int kind) {
    // Only these two kinds look at the evaluating icon further down; the others take the engine's
    // current icon, so the override would not matter to them.
    if (context_override != 0 && var_is_library_icon(evaluating_icon) && (kind == SVK_ICON || kind == SVK_RESPONSE))
        evaluating_icon = context_override;
    // A named icon must be a valid icon of types 1-13.
    if (icon != 0 && !nd_id_valid(icon)) return 0;
    // Only the kinds below look at the named icon's type.
    if (kind == SVK_ICON) return icon != 0 ? icon : evaluating_icon;
    const int type = icon != 0 ? nd_type(icon) : 0;
    switch (kind) {
    case SVK_EXECUTING: return icon != 0 ? icon : current_of_kind(kind);
    // A named icon of the wrong type gives 0 and does not fall back to the current interaction.
    // The next two kinds follow the same rule.
    case SVK_INTERACTION: return icon != 0 ? (type == ND_INTERACTION ? icon : 0) : current_of_kind(kind);
    case SVK_DECISION: return icon != 0 ? (type == ND_DECISION ? icon : 0) : current_of_kind(kind);
    case SVK_FRAMEWORK: return icon != 0 ? (type == ND_FRAMEWORK ? icon : 0) : current_of_kind(kind);
    case SVK_RESPONSE:
        if (icon != 0) {
            // Naming the interaction means its selected response; any other named icon must itself
            // hang on an interaction.
            if (type == ND_INTERACTION) return selected_child(icon);
            return nd_parent_is_interaction(icon) ? icon : 0;
        }
        // These two ids always speak of the response selected in the current interaction. Other
        // variables do so only when the evaluating icon is not itself a response; if it is, it
        // speaks of itself.
        if (id == SV_CHOICE_NUMBER || id == SV_MATCHED_ICON_TITLE || !nd_parent_is_interaction(evaluating_icon))
            return selected_child(current_of_kind(SVK_INTERACTION));
        return evaluating_icon;
    case SVK_PATH:
        if (icon != 0) {
            if (type == ND_DECISION) return selected_child(icon);
            return nd_parent_is_decision(icon) ? icon : 0;
        }
        // Unlike for responses, the evaluating icon is not considered, even when it is itself a
        // path of a decision.
        return selected_child(current_of_kind(SVK_DECISION));
    default: return 0;
    }
}

// Each path returns 0; a value that cannot be had shows as the empty one. Sources are tried in
// order: the registered getter, compute, the store. What out held before is overwritten without
// being freed, so it must not own a block.
int sv_get_value(uint32_t evaluating_icon, uint16_t id, uint32_t icon, Value* out) {
    ev_make_int_value(0, out);
    const SysVarEntry* e = sv_entry(id);
    if (e == nullptr || e->category == SVC_RESERVED) return 0;
    empty_of_type(e->type, out);
    int kind = e->context & SV_KIND_MASK;
    uint32_t target = 0;
    if (kind != SVK_GLOBAL) {
        target = sv_resolve_context_icon(evaluating_icon, id, icon, kind);
        // Procedures for variables tied to an icon are therefore never called with icon 0; for
        // global ones 0 is the normal target.
        if (target == 0) return 0;
    }
    if (!sv_is_built(id)) return 0;
    if (SvGetProc get = registered[id - SV_FIRST].get) {
        get(target, out);
        return 0;
    }
    if (compute(id, target, out)) return 0;
    Value stored;
    if (!exvar_load_value(id, &stored)) return 0;
    // The store may hold another type than the row declares; a stored text "12" reads as 12 for an
    // integer variable. The assignment below hands any block over to out.
    ev_convert_value(&stored, storage_type(e->type));
    *out = stored;
    return 0;
}

// Works on a converted copy, so the caller's value keeps its type and text. Bad ids, a missing
// icon and failed copies all end silently without an assignment.
void sv_set_value(uint32_t evaluating_icon, uint16_t id, uint32_t icon, const Value* value) {
    const SysVarEntry* e = sv_entry(id);
    if (e == nullptr || e->category == SVC_RESERVED) return;
    int kind = e->context & SV_KIND_MASK;
    uint32_t target = 0;
    if (kind != SVK_GLOBAL) {
        target = sv_resolve_context_icon(evaluating_icon, id, icon, kind);
        if (target == 0) return;
    }
    if (!sv_is_built(id) || id == sysvar::Layer) return;
    Value v;
    // A failed copy holds a shortened text, which must not be assigned.
    if (ev_copy_value(&v, value) != 0) {
        ev_free_value(&v);
        return;
    }
    ev_convert_value(&v, storage_type(e->type));
    // The copy is freed at the end of this function, so a setter must not count on its text after
    // returning.
    if (SvSetProc set = registered[id - SV_FIRST].set) {
        set(target, &v);
    } else if (id == SV_ENTRY_TEXT) {
        exvar_set_entry_text(target, ev_lock_text(&v));
        ev_unlock_text(&v);
    } else {
        exvar_store_value(id, &v);
        // Reached only without a registered setter for the user name; one that is registered has
        // to see to the first name itself.
        if (id == SV_USER_NAME) set_first_name(&v);
    }
    ev_free_value(&v);
}

// The icon is not used, as the store is addressed by id alone. Registered setters are not called
// either.
void sv_reset_value(uint32_t, uint16_t id) {
    const SysVarEntry* e = sv_entry(id);
    if (e == nullptr || reset_only_empties(id)) return;
    // Relies on these ids lying in one unbroken run; a variable added between them is left out of
    // resets as well.
    if (id >= SV_JUDGED_INTERACTIONS && id <= SV_PERCENT_WRONG) return;
    exvar_delete_value(id);
}
