// The system variables of Interactions, their responses, the scores and the last click,
// registered with the system-variable table at program start.
#include "engine/exques_sv.h"

#include "engine/exans.h"
#include "engine/exbr.h"
#include "engine/exbtn.h"
#include "engine/exclick.h"
#include "engine/exdata.h"
#include "engine/exk.h"
#include "engine/exscore.h"
#include "expr/ev_value.h"
#include "expr/sv.h"
#include "platform/win.h"

#include <cstring>
#include <iterator>

namespace {

// Upper bound of 65536 children per walk, so that a sibling chain that loops back on itself ends
// the walk instead of hanging it.
constexpr int CHILD_LIMIT = 0x10000;

NodeId node(uint32_t icon) { return static_cast<NodeId>(icon); }
void integer(int32_t n, Value* out) { ev_make_int_value(n, out); }
// Dividing by 1000.0 rather than 1000 keeps the fraction: 1500 ms becomes 1.5.
void seconds(uint32_t ms, Value* out) { ev_make_real_value(ms / 1000.0, out); }
void text(const char* t, Value* out) {
    if (!ev_make_text_value(out, t)) ev_set_error(11);
}

// Calls f for the children in sibling order. The next sibling is read only after f returns, so f
// must not unlink or delete the child it is given. There is no early exit: a caller that wants the
// first hit has to remember that it has one.
template <class F> void each_child(NodeId g, F f) {
    int guard = 0;
    for (NodeId r = nd_first_child(g); r && guard < CHILD_LIMIT; r = nd_next(r), ++guard) f(r);
}

// Finds the first child with status 1 and its 1-based position: statuses 2, 1, 1 give the second
// child and position 2. Without such a child it returns 0 and leaves position untouched, so
// callers set it to 0 beforehand.
NodeId first_correct(NodeId g, int32_t* position) {
    NodeId found = 0;
    int32_t i = 0;
    each_child(g, [&](NodeId r) {
        ++i;
        // The walk goes on after a hit, so the test of found keeps a later correct response from
        // replacing the first.
        if (!found && exans_status(r) == 1) {
            found = r;
            *position = i;
        }
    });
    return found;
}

// Counts responses matched at least once, not the matches themselves; a negative status accepts
// every status. With times 3, 0, 1 and statuses 1, 1, 2, the result is 2 for status -1, 1 for
// status 1 and 1 for status 2.
int32_t matched_with_status(NodeId g, int status) {
    int32_t n = 0;
    each_child(g, [&](NodeId r) { n += exdata_times(r) != 0 && (status < 0 || exans_status(r) == status); });
    return n;
}

void time_in_interaction(uint32_t g, Value* out) { seconds(exbr_timer_elapsed(node(g)), out); }
void tries(uint32_t g, Value* out) { integer(exbr_get_count(node(g)), out); }
void choice_number(uint32_t r, Value* out) { integer(nd_child_index(node(r)), out); }
void choice_count(uint32_t g, Value* out) { integer(nd_child_count_main(node(g)), out); }
void response_status(uint32_t g, Value* out) { integer(exbr_get_status(node(g)), out); }

void correct(uint32_t g, Value* out) {
    int32_t position = 0;
    const NodeId r = first_correct(node(g), &position);
    // Starts empty, so that an Interaction without a correct response yields an empty text.
    char title[ND_TITLE_MAX + 1] = "";
    if (r) nd_title(r, title, sizeof title);
    // Only the part before the first bar is given: "red|crimson" reads as "red".
    if (char* bar = std::strchr(title, '|')) *bar = 0;
    text(title, out);
}

void correct_choice(uint32_t g, Value* out) {
    int32_t position = 0;
    first_correct(node(g), &position);
    integer(position, out);
}

void choices_matched(uint32_t g, Value* out) { integer(matched_with_status(node(g), -1), out); }
void correct_matched(uint32_t g, Value* out) { integer(matched_with_status(node(g), 1), out); }
void wrong_matched(uint32_t g, Value* out) { integer(matched_with_status(node(g), 2), out); }

// Looks for a correct response that is still unmatched, so the answer is also 1 when no response
// is marked correct or there are none at all.
void all_correct_matched(uint32_t g, Value* out) {
    bool all = true;
    each_child(node(g), [&](NodeId r) { all = all && (exans_status(r) != 1 || exdata_times(r) != 0); });
    integer(all ? 1 : 0, out);
}

void times_matched(uint32_t r, Value* out) { integer(exdata_times(node(r)), out); }
void matched_ever(uint32_t r, Value* out) { integer((exdata_word(node(r)) & EXDATA_COMPLETED) != 0, out); }

// BranchPath numbers the branchings 0 continue, 1 exit, 2 try again, 3 return.
constexpr int32_t BRANCH_PATHS[4] = {2, 1, 0, 3};
// The table is indexed by the stored code: a stored 2 (EXQUES_CONTINUE) reads as 0. The mask keeps
// the index within its four entries.
void branch_path(uint32_t r, Value* out) { integer(BRANCH_PATHS[exdata_branching(node(r)) & 3], out); }
// Searches the same table backwards: assigning 0 finds code 2 and stores it. A number outside 0 to
// 3 matches no entry and leaves the branching as it was.
void set_branch_path(uint32_t r, const Value* v) {
    for (int code = 0; code < 4; ++code)
        if (BRANCH_PATHS[code] == v->u.integer) exdata_set_branching(node(r), code);
}

// The counter is a template argument because the table holds plain function pointers: each score
// gets its own pair of procedures. The icon is ignored, as the counters are not read per icon.
template <int Counter> void score(uint32_t, Value* out) { integer(exscore_get(Counter), out); }
template <int Counter> void set_score(uint32_t, const Value* v) { exscore_set(Counter, v->u.integer); }
void percent_correct(uint32_t, Value* out) { integer(exscore_percent_correct(), out); }
void percent_wrong(uint32_t, Value* out) { integer(exscore_percent_wrong(), out); }

void response_time(uint32_t g, Value* out) { seconds(static_cast<uint32_t>(exbr_response_time(node(g))), out); }

// Unlike Correct, this keeps the whole title, bars included.
void matched_title(uint32_t r, Value* out) {
    char title[ND_TITLE_MAX + 1];
    nd_title(node(r), title, sizeof title);
    text(title, out);
}

void response_type(uint32_t r, Value* out) { integer(exans_kind(node(r)) - 1, out); }

// Compares the response with the one its parent has recorded as selected, so at most one response
// of an Interaction answers 1.
void previous_match(uint32_t r, Value* out) {
    integer(exbr_get_selected(nd_parent(node(r))) == static_cast<int32_t>(r) ? 1 : 0, out);
}

void object_matched(uint32_t g, Value* out) {
    const NodeId icon = static_cast<NodeId>(exbr_get_object_matched(node(g)));
    char title[ND_TITLE_MAX + 1] = "";
    // The recorded number is checked before its title is read; 0 or an invalid icon gives an empty
    // text.
    if (icon && nd_id_valid(icon)) nd_title(icon, title, sizeof title);
    text(title, out);
}

template <int Side> void area_side(uint32_t r, Value* out) {
    // For kind 0 the procedure returns without writing out, so whatever the caller put there
    // stands.
    if (exans_kind(node(r)) == 0) return;
    const win::RECT a = exans_get_area(node(r));
    // Side picks top, left, height, width in this order, which the four rows of the table rely on.
    // An area with left 10, top 20, right 110, bottom 70 gives 20, 10, 50, 100.
    const int32_t sides[4] = {a.top, a.left, a.bottom - a.top, a.right - a.left};
    integer(sides[Side], out);
}

void checked(uint32_t r, Value* out) { integer((exdata_flag_byte(node(r)) & EXDATA_CHECKED) != 0, out); }
// Any nonzero number checks the response. Only the EXDATA_CHECKED bit changes; the other flags are
// written back as read. The button is refreshed last, when the new state is already stored.
void set_checked(uint32_t r, const Value* v) {
    const uint8_t f = exdata_flag_byte(node(r));
    exdata_set_flag_byte(node(r), static_cast<uint8_t>(v->u.integer ? (f | EXDATA_CHECKED) : (f & ~EXDATA_CHECKED)));
    exbtn_refresh_checked(node(r));
}

void click_x(uint32_t, Value* out) { integer(exclick_get_last_click().x, out); }
void click_y(uint32_t, Value* out) { integer(exclick_get_last_click().y, out); }
void double_click(uint32_t, Value* out) { integer(exclick_get_last_click().double_click, out); }

// Without a click yet, the time since the session began.
void click_seconds(uint32_t, Value* out) { seconds(win::GetTickCount() - exclick_get_last_click().ticks, out); }

// Each row holds a variable, its reader and its writer, null where assignment has no procedure.
// Some readers expect the Interaction (Tries), others one of its responses (TimesMatched); they do
// not check which they were given.
const SvProcs INTERACTION_VARIABLES[] = {
    {sysvar::TimeInInteraction, time_in_interaction, nullptr},
    {sysvar::Tries, tries, nullptr},
    {sysvar::ChoiceNumber, choice_number, nullptr},
    {sysvar::ChoiceCount, choice_count, nullptr},
    {sysvar::ResponseStatus, response_status, nullptr},
    {sysvar::Correct, correct, nullptr},
    {sysvar::CorrectChoice, correct_choice, nullptr},
    {sysvar::ChoicesMatched, choices_matched, nullptr},
    {sysvar::TimesMatched, times_matched, nullptr},
    {sysvar::MatchedEver, matched_ever, nullptr},
    {sysvar::BranchPath, branch_path, set_branch_path},
    {sysvar::JudgedInteractions, score<EXSCORE_INTERACTIONS>, set_score<EXSCORE_INTERACTIONS>},
    {sysvar::JudgedResponses, score<EXSCORE_RESPONSES>, set_score<EXSCORE_RESPONSES>},
    {sysvar::TotalCorrect, score<EXSCORE_CORRECT>, set_score<EXSCORE_CORRECT>},
    {sysvar::TotalWrong, score<EXSCORE_WRONG>, set_score<EXSCORE_WRONG>},
    {sysvar::FirstTryCorrect, score<EXSCORE_FIRST_CORRECT>, set_score<EXSCORE_FIRST_CORRECT>},
    {sysvar::FirstTryWrong, score<EXSCORE_FIRST_WRONG>, set_score<EXSCORE_FIRST_WRONG>},
    {sysvar::PercentCorrect, percent_correct, nullptr},
    {sysvar::PercentWrong, percent_wrong, nullptr},
    {sysvar::ClickX, click_x, nullptr},
    {sysvar::ClickY, click_y, nullptr},
    {sysvar::ClickSeconds, click_seconds, nullptr},
    {sysvar::ResponseTime, response_time, nullptr},
    {sysvar::MatchedIconTitle, matched_title, nullptr},
    {sysvar::ResponseType, response_type, nullptr},
    {sysvar::DoubleClick, double_click, nullptr},
    {sysvar::PreviousMatch, previous_match, nullptr},
    {sysvar::ObjectMatched, object_matched, nullptr},
    {sysvar::ResponseTop, area_side<0>, nullptr},
    {sysvar::ResponseLeft, area_side<1>, nullptr},
    {sysvar::ResponseHeight, area_side<2>, nullptr},
    {sysvar::ResponseWidth, area_side<3>, nullptr},
    {sysvar::CorrectChoicesMatched, correct_matched, nullptr},
    {sysvar::WrongChoicesMatched, wrong_matched, nullptr},
    {sysvar::AllCorrectMatched, all_correct_matched, nullptr},
    {sysvar::Checked, checked, set_checked},
};

// Answers 0 for a kind it does not know, the same value that stands for no icon.
uint32_t current_of_kind(int kind) {
    switch (kind) {
    case SVK_INTERACTION: return exk_get_interaction();
    case SVK_DECISION: return exk_get_decision();
    case SVK_FRAMEWORK: return exk_get_framework();
    case SVK_EXECUTING: return exk_sv_icon();
    default: return 0;
    }
}

// The last matched response of an Interaction, the selected path of a Decision.
uint32_t selected_child(uint32_t icon) {
    const int type = nd_type(node(icon));
    // Other icon types answer 0 without asking for a selection.
    return type == ND_INTERACTION || type == ND_DECISION ? static_cast<uint32_t>(exbr_get_selected(node(icon))) : 0;
}

// Static storage keeps the address passed at registration valid for the whole run.
const SvIconContext ICON_CONTEXT = {current_of_kind, selected_child};

} // namespace

void exques_register_variables() {
    sv_register_procs(INTERACTION_VARIABLES, static_cast<int>(std::size(INTERACTION_VARIABLES)));
    sv_set_icon_context(&ICON_CONTEXT);
}
