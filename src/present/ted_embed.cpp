// Embedded values: the places of a text (kind-4 items, their data an expression number)
// that show the values of the display icon's expressions. An expression is stored as the
// item of its number in the icon's node group; a value that is not text is shown in the
// number format of the style at its place. An empty value keeps one hidden "{" so that the
// place keeps a position.
#include "present/ted.h"

#include "base/mg.h"
#include "expr/ev_run.h"
#include "expr/sv.h"
#include "present/ted_internal.h"
#include "store/lib.h"

namespace {

// The place of the item at a 1-based index: false past the end.
bool place(TedHandle text, int16_t index, TextItem* item) { return ted_get_item(text, index, item) != 0; }

void show_text(TedHandle text, const char* chars, int16_t start, int16_t end) {
    Value v;
    ev_init_value(&v);
    if (!ev_make_text_value(&v, chars)) return;
    ted_set_embedded_value(text, &v, start, end);
    ev_free_value(&v);
}

} // namespace

int ted_refresh_embedded(TedHandle text, NodeId icon, int16_t mode) {
    // The record stays locked over the whole refresh: the calls for each place then find
    // its blocks locked already instead of locking and unlocking all of them.
    TedLock held(text);
    TextItem item{};
    for (int16_t i = 1; place(text, i, &item); ++i) {
        if (item.kind != TED_ITEM_EMBEDDED) continue;
        if (mode == TED_EMBEDDED_CLEAR) show_text(text, "", item.start, item.end);
        else if (item.data) {
            if (mode == TED_EMBEDDED_EVALUATE)
                ted_eval_embedded(text, icon, static_cast<int16_t>(item.data), item.start, item.end);
        } else {
            show_text(text, mode == TED_EMBEDDED_MARK ? "\\" : "", item.start, item.end);
        }
    }
    return 0;
}

int ted_show_embedded_value(TedHandle text, int16_t number, const Value* value) {
    TextItem item{};
    const int16_t index = ted_find_embedded(text, number, &item);
    if (index) ted_set_embedded_value(text, value, item.start, item.end);
    return -1;
}

void ted_eval_embedded(TedHandle text, NodeId icon, int16_t number, int16_t start, int16_t end) {
    const NodeId resolved = lib_resolve_icon_or_self(icon);
    if (!resolved) return;
    sv_set_context_icon(icon);
    Value v;
    ev_init_value(&v);
    if (MemHandle code = ted_embedded_code_get(resolved, number)) {
        ev_evaluate_block(resolved, code, &v, 1);
        ted_embedded_code_release(code);
    }
    sv_set_context_icon(0);
    ted_set_embedded_value(text, &v, start, end);
    ev_free_value(&v);
}

void ted_set_embedded_value(TedHandle text, const Value* value, int16_t start, int16_t end) {
    Value shown;
    if (ev_copy_value(&shown, value) != 0) return;
    if (shown.type != VT_STRING)
        ev_convert_value_ex(&shown, VT_STRING, 0, static_cast<uint32_t>(ted_number_format_at(text, start)));
    ted_replace_range(text, ev_lock_text(&shown), start, end);
    ev_unlock_text(&shown);
    ev_free_value(&shown);
}

int16_t ted_count_embedded(TedHandle text) {
    TedLock r(text);
    if (!r) return 0;
    int16_t n = 0;
    for (int i = 0; i < r->item_count; ++i)
        if (r->item[i].kind == TED_ITEM_EMBEDDED) ++n;
    return n;
}

int ted_embedded_range(TedHandle text, int16_t* lowest, int16_t* highest) {
    *lowest = *highest = 0;
    TedLock r(text);
    if (!r) return 0;
    int found = 0;
    for (int i = 0; i < r->item_count; ++i) {
        const TextItem& it = r->item[i];
        if (it.kind != TED_ITEM_EMBEDDED && it.kind != TED_ITEM_COMPUTED_LINK) continue;
        const auto number = static_cast<int16_t>(it.data);
        if (!found || number < *lowest) *lowest = number;
        if (!found || number > *highest) *highest = number;
        found = 1;
    }
    return found;
}

int16_t ted_find_embedded(TedHandle text, int16_t number, TextItem* item) {
    TedLock r(text);
    if (!r) return 0;
    for (int i = 0; i < r->item_count; ++i)
        if (r->item[i].kind == TED_ITEM_EMBEDDED && r->item[i].data == number) {
            if (item) *item = r->item[i];
            return static_cast<int16_t>(i + 1);
        }
    return 0;
}

MemHandle ted_embedded_code_get(NodeId icon, int16_t number) {
    MemHandle code = nd_group_item_copy(icon, static_cast<uint16_t>(number));
    if (!code || code == mg_no_memory()) return nullptr;
    if (!win::GlobalLock(code)) {
        mem_free(code);
        return nullptr;
    }
    return code;
}

void ted_embedded_code_release(MemHandle code) {
    if (!code) return;
    win::GlobalUnlock(code);
    mem_free(code);
}
