// Jumps to other pieces: the hand-over to another piece in the same player with named
// variables carried across, the jump stack that a return comes back through, and the
// resume file that keeps the stack between runs.
//
// The jump stack is one tagged group: item 1 the depth (i16), item depth + 100 an entry,
// itself a tagged group of item 1 the piece's file references and item 2 the user
// records file's (each a stored FileRefList), and optionally item 3 the names of the
// variables to carry back, a text with its zero. The resume file RESUME.QP0 in the
// records folder holds the bytes of the whole group.
#pragma once

#include "base/fsp.h"
#include "expr/ev_value.h"

#include <cstdint>
#include <string>
#include <vector>

// What the jumps ask of the shell, which opens and closes pieces; until the shell
// installs its table nothing is open, and opening answers 2 (not found).
struct JmpShellHooks {
    // shell_open_piece (piece, records, options): 0 or a result code.
    int (*open_piece)(Fsp piece, Fsp records, int options);
    void (*close_piece)();
    // Saves the running piece's engine state (force: whatever its Resume option).
    void (*save_engine_state)(int force);
    // The open piece's file and its user records file (none without a piece).
    Fsp (*piece_file)();
    Fsp (*records_file)();
};
void jmp_set_shell_hooks(const JmpShellHooks* hooks);
// The open piece's user records file, as the shell keeps it (none without a piece).
Fsp jmp_records_file();

// Options of the piece opened by a jump (those of shell_open_piece).
constexpr int JMP_OPEN_TARGET = 6;
constexpr int JMP_OPEN_RESUMED = 7;
constexpr int JMP_OPEN_PREVIOUS = 3;

// Flags of a jump request.
constexpr int JMP_RESTART = 0x1;  // restart the current run first
constexpr int JMP_RESUME = 0x2;   // open the target resuming its saved state
constexpr int JMP_RETURN = 0x4;   // the current piece is pushed on the jump stack
constexpr int JMP_EXACT = 0x8;    // only the named file counts as the target

// Message template 28 and its sub-strings.
constexpr int JMP_MESSAGE = 28;
constexpr int JMP_NO_NAME = 1;
constexpr int JMP_NO_VARIABLE_ROOM = 4;
constexpr int JMP_STACK_FULL = 5;
constexpr int JMP_NO_JUMP_ROOM = 6;
// Message template 29: the return to the calling piece failed and its entry was kept,
// because the piece was not found (1) or could not be opened (2).
constexpr int JMP_RETURN_MESSAGE = 29;
constexpr int JMP_RETURN_NOT_FOUND = 1;
constexpr int JMP_RETURN_NOT_OPENED = 2;

// The largest resume file that is read.
constexpr int32_t JMP_RESUME_LIMIT = 0x100000;

struct JmpRequest {
    Fsp target = nullptr;          // the piece to open (owned by the caller)
    Fsp records_folder = nullptr;  // a spec in the folder of the target's records; none: the current one
    bool has_variables = false;
    std::string variables;         // comma-separated name patterns
    int flags = 0;
};

// 1 when the target runs. A target that cannot be opened reopens the current piece. On
// failure *why (when given) is 2 when the target was not found and none was chosen,
// else the code of the failed open.
int jmp_jump_file(const JmpRequest& request, int* why = nullptr);

// Variables carried across: the name and a value of its own.
struct JmpVariable {
    std::string name;
    Value value;
};
// The user variables of the running piece whose names match a pattern of the text
// (wildcards, ignoring case), then UserName, FirstName and OrigWorkingDirectory. 0 when
// memory ran out (the list is then freed).
[[nodiscard]] int jmp_collect_variables(const char* text, std::vector<JmpVariable>* list);
// Sets the running piece's variables of those names (user, else system); frees the list.
void jmp_store_variables(std::vector<JmpVariable>* list);
void jmp_free_variables(std::vector<JmpVariable>* list);

// Quit with type 0: returns to the piece on top of the jump stack. 1 when an entry was
// taken (the return was tried), 0 with an empty stack. A return that fails tells the
// user why, puts the entry back, writes the stack to the resume file in the caller's
// records folder (the quitting piece may be closed by then) and closes the player.
[[nodiscard]] int jmp_return_to_caller(int restart);
// At quit types 1 to 3 and at the end of the session: with a jump stack, or in a piece
// that resumes, the current piece is pushed and the stack written to the resume file;
// otherwise the resume file is deleted.
void jmp_leave_resume_file();
// ResumeFile: the named resume file (none or empty: the records folder's) becomes the
// jump stack, its top entry is taken and jumped to; the file is deleted once the jump
// succeeded. 1 when the jump succeeded.
int jmp_resume_from(Fsp resume);

// The records folder's resume file; 0 or a code (the caller frees *out).
int jmp_get_resume_spec(Fsp records, Fsp* out);

// --- the jump stack ------------------------------------------------------------------------
// 1 when pushed; a failure shows template 28 #5.
[[nodiscard]] int jmp_stack_push(Fsp piece, Fsp records, const char* text);
// 1 with the top entry's specs (the caller frees them) and its whole text; 0 when empty.
[[nodiscard]] int jmp_stack_pop(Fsp* piece, Fsp* records, std::string* text);
[[nodiscard]] int jmp_stack_is_empty();
[[nodiscard]] int jmp_stack_depth();
// Writes the stack to the file (deleting the old one; none is written for an empty
// stack); 0 or a code. A short write deletes the file.
[[nodiscard]] int jmp_stack_write(Fsp spec);
// Reads the file as the jump stack: 0, or a code when it cannot be read or fails its
// check (the stack is then left as it was).
[[nodiscard]] int jmp_stack_load(Fsp spec);
// The same for the bytes of a resume file.
[[nodiscard]] int jmp_stack_load_bytes(const uint8_t* bytes, int32_t size);
void jmp_stack_free();
// 1 when the bytes are a jump stack: a depth of at least 1, every entry from 1 to the
// depth and nothing else, each with two readable file references and, when it has
// one, a text ending in its zero.
[[nodiscard]] int jmp_stack_check(const uint8_t* bytes, int32_t size);
// The piece of the top entry of a resume file; 0 or a code (the caller frees *out).
[[nodiscard]] int jmp_resume_file_piece(Fsp resume, Fsp* out);

// Where the target of a jump is: with exact only the named file; otherwise the named
// file, else the name with "QPP", else with "EXE" when that file carries a piece. 0 with
// the spec changed to the file found, 2 when none is there (the spec then has "QPP").
[[nodiscard]] int jmp_locate_target(Fsp spec, int exact);
// Asks the user where the target is ("Where is NAME?", packaged pieces): 1 with the spec
// changed to the file chosen, 0 when the user cancels (the jump is then refused).
[[nodiscard]] int jmp_ask_target(Fsp spec);

// --- other programs ----------------------------------------------------------------------
// JumpOut and its twins: the program and the document as the piece names them.
struct JmpRunRequest {
    std::string program;
    std::string document;
    bool print = false;
    bool returns = false;  // the piece goes on; otherwise the player closes once it started
};
// Starts the program, or opens (prints) the document with the program that opens its
// kind, else with the program given. A failure other than "not found" shows template
// 226 with its code. A program (else document) that is not found, or is not a program,
// is asked for in the file dialog and the launch tried again with the choice, until the
// user cancels. Answers the launch result (above 32 when something started).
int jmp_run_program(const JmpRunRequest& request);
