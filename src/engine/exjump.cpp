/*
 * Lets a calculation leave the running piece without doing so in the middle of the calculation. A
 * handler turns its arguments into a request, keeps it in a pending slot, posts a callback through
 * the host and interrupts the calculation. The callback later takes the request out of its slot
 * and hands it to the jump routines. There is one slot each for jumps, resumes and program runs,
 * and a newer request replaces the one in its slot. Asking for a resume file's name is the
 * exception: it answers directly and posts nothing.
 */
#include "engine/exjump.h"

#include "base/fs.h"
#include "base/text.h"
#include "engine/ex.h"
#include "engine/jmp.h"
#include "expr/ev_run.h"
#include "expr/ev_sysfunc.h"
#include "platform/platform.h"
#include "platform/win.h"
#include "present/msg.h"

#include <iterator>
#include <optional>
#include <string>

namespace {

constexpr int16_t SF_JUMP_OUT_RETURN = sysfn::JumpOutReturn;
constexpr int16_t SF_JUMP_FILE = sysfn::JumpFile;
constexpr int16_t SF_JUMP_FILE_RETURN = sysfn::JumpFileReturn;
constexpr int16_t SF_JUMP_OUT = sysfn::JumpOut;
constexpr int16_t SF_RESUME_FILE = sysfn::ResumeFile;
constexpr int16_t SF_RESUME_FILE_NAME = sysfn::ResumeFileName;
constexpr int16_t SF_JUMP_PRINT_RETURN = sysfn::JumpPrintReturn;

// A missing optional argument reads as empty text. The text is copied while locked, so the result
// stays good after the unlock.
std::string text_arg(int count, Value* args, int index) {
    if (index >= count) return "";
    std::string text = ev_lock_text(&args[index]);
    ev_unlock_text(&args[index]);
    return text;
}

// The jump waiting for the kernel's next step; one at a time, as the kernel keeps one
// deferred action.
std::optional<JmpRequest> pending_jump;
// Like pending_jump, but for leaving to another program.
std::optional<JmpRunRequest> pending_run;

namespace {
void reset_process_state() {
    pending_jump = {};
    pending_run = {};
}
const win::ResetAtStart reset_at_start(reset_process_state);
} // namespace
// Owned by this slot until run_resume takes it or a newer request replaces it.
Fsp pending_resume = nullptr;

// Copies of a request share these two specs, so they must be freed through one copy only.
void free_request(JmpRequest* r) {
    fsp_free(r->target);
    fsp_free(r->records_folder);
}

void run_jump(int32_t) {
    if (!pending_jump) return;
    JmpRequest request = *pending_jump;
    // The slot is emptied before the jump, so that a request made during it is neither overwritten
    // nor freed with this one.
    pending_jump.reset();
    jmp_jump_file(request);
    free_request(&request);
}

void run_resume(int32_t) {
    Fsp resume = pending_resume;
    // Taken out first for the same reason as in run_jump; the local copy is then the one to free.
    pending_resume = nullptr;
    if (resume) jmp_resume_from(resume);
    fsp_free(resume);
}

void run_program(int32_t) {
    if (!pending_run) return;
    const JmpRunRequest request = *pending_run;
    pending_run.reset();
    jmp_run_program(request);
}

// A spec with a name from the text; none otherwise.
Fsp named_spec(const std::string& text) {
    Fsp spec = nullptr;
    char name[win::MAX_PATH + 1] = "";
    // A path without a file name at its end is refused like an empty one, and the half-made spec
    // is freed. On success the caller owns the spec.
    if (text.empty() || fsp_new_from_path(text.c_str(), &spec) != 0 || !spec || fsp_get_name(spec, name, sizeof name) != 0 ||
        !name[0]) {
        fsp_free(spec);
        return nullptr;
    }
    return spec;
}

int32_t post_jump(int count, Value* args, int flags) {
    JmpRequest request;
    request.target = named_spec(text_arg(count, args, 0));
    // Without a usable target the user gets a message and the calculation goes on, as nothing has
    // interrupted it.
    if (!request.target) {
        msg_show(JMP_MESSAGE, JMP_NO_NAME);
        return 0;
    }
    request.flags = flags;
    // Tells an empty second argument from an omitted one: both give empty text, but only the first
    // sets this.
    request.has_variables = count > 1;
    request.variables = text_arg(count, args, 1);
    if (count > 2) {
        // The records folder named: its missing folders are made.
        const std::string folder = text_arg(count, args, 2);
        // The request already owns its target here, so this way out must free it.
        if (fsp_new_from_dir(folder.c_str(), &request.records_folder) != 0 || !request.records_folder) {
            free_request(&request);
            msg_show(JMP_MESSAGE, JMP_NO_JUMP_ROOM);
            return 0;
        }
        fs_create_folder_chain(request.records_folder);
    }
    // The replaced request's specs have no other owner and are freed before the slot is
    // overwritten.
    if (pending_jump) free_request(&*pending_jump);
    pending_jump = request;
    // When the host does not take the callback nothing would ever collect the request, so it is
    // dropped at once.
    if (!ex_host().post_callback(run_jump, 0)) {
        free_request(&*pending_jump);
        pending_jump.reset();
    }
    // Ends the calculation, so that the statements after the call do not run before the piece is
    // left.
    ev_set_error(EV_INTERRUPTED);
    return 0;
}

int32_t jump_file(int count, Value* args) { return post_jump(count, args, 0); }
int32_t jump_file_return(int count, Value* args) { return post_jump(count, args, JMP_RETURN); }

// The resume file a text names, or the records folder's.
Fsp resume_spec(int count, Value* args) {
    // The caller owns the spec returned. It may be null: for a path without a name, or when the
    // records folder yields none.
    const std::string path = text_arg(count, args, 0);
    if (!path.empty()) return named_spec(path);
    Fsp spec = nullptr;
    jmp_get_resume_spec(jmp_records_file(), &spec);
    return spec;
}

int32_t resume_file(int count, Value* args) {
    Fsp spec = resume_spec(count, args);
    if (!spec) return 0;
    fsp_free(pending_resume);
    pending_resume = spec;
    if (!ex_host().post_callback(run_resume, 0)) {
        fsp_free(pending_resume);
        pending_resume = nullptr;
    }
    ev_set_error(EV_INTERRUPTED);
    return 0;
}

MemHandle resume_file_name(int count, Value* args) {
    Fsp spec = resume_spec(count, args);
    Fsp piece = nullptr;
    MemHandle text = nullptr;
    char path[win::MAX_PATH + 1] = "";
    // Each step needs the one before it; if any fails, the text stays null. The path given back is
    // that of the piece the resume file belongs to, not of the resume file.
    if (spec && jmp_resume_file_piece(spec, &piece) == 0 && fsp_get_full_path(piece, path, sizeof path) == 0)
        text = text_to_block(path);
    fsp_free(piece);
    fsp_free(spec);
    return text;
}

// Shared by the three program jumps, which differ only in the two switches: JumpOut sets neither,
// JumpOutReturn sets returns, and JumpPrintReturn sets both.
int32_t post_run(int count, Value* args, bool print, bool returns) {
    JmpRunRequest request;
    request.program = text_arg(count, args, 0);
    request.document = text_arg(count, args, 1);
    request.print = print;
    request.returns = returns;
    pending_run = request;
    // A refused post empties the slot again, so that a later callback cannot start a stale
    // program.
    if (!ex_host().post_callback(run_program, 0)) pending_run.reset();
    ev_set_error(EV_INTERRUPTED);
    return 0;
}

int32_t jump_out(int count, Value* args) { return post_run(count, args, false, false); }
int32_t jump_out_return(int count, Value* args) { return post_run(count, args, false, true); }
int32_t jump_print_return(int count, Value* args) { return post_run(count, args, true, true); }

// Puts the procedure in the handler's integer place. The row for ResumeFileName fills the first
// place instead, as it returns a block of text.
SysFuncHandler integer_form(SysFuncInteger f) { return {nullptr, f, nullptr, nullptr}; }

} // namespace

void exjump_register() {
    const SysFuncProc rows[] = {
        {SF_JUMP_FILE, integer_form(jump_file)},
        {SF_JUMP_FILE_RETURN, integer_form(jump_file_return)},
        {SF_RESUME_FILE, integer_form(resume_file)},
        {SF_RESUME_FILE_NAME, {resume_file_name, nullptr, nullptr, nullptr}},
        {SF_JUMP_OUT, integer_form(jump_out)},
        {SF_JUMP_OUT_RETURN, integer_form(jump_out_return)},
        {SF_JUMP_PRINT_RETURN, integer_form(jump_print_return)},
    };
    ev_register_sysfuncs(rows, static_cast<int>(std::size(rows)));
}
