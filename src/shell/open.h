// Opening and closing a piece: the choice of piece at start-up, the piece's record file,
// world, libraries and user records, the caption, copies of record files saved under a
// new name, files that the piece names, and the answer to other players who ask whether
// a file is open here.
#pragma once

#include "base/aprintf.h"
#include "base/fsp.h"

#include <cstdint>

// The open piece (one instance; also handed to the steps that open and close it).
struct OpenPiece {
    Fsp piece_spec = nullptr;    // owned
    Fsp records_spec = nullptr;  // owned
    uint16_t world = 0;          // record-file slot and world number; 0 when nothing is open
    int32_t running = 0;         // set once the piece's file and world are open
};

// Options of shell_open_piece.
constexpr int SHELL_OPEN_FORCE_RESTORE = 0x1;  // to the engine's start
constexpr int SHELL_OPEN_LAYOUT = 0x2;         // to the presentation's layout
constexpr int SHELL_OPEN_NO_RESUME_CALC = 0x4; // the resume icon's calculation is not run

// The packaged-piece extension (string 1473).
constexpr unsigned SHELL_PIECE_EXTENSION_STRING = 1473;

// The start-up choice: the piece appended to the program, else the one the command line
// names, else the open-file loop. The close message that ends the program is posted only
// when every choice failed.
void shell_open_startup_piece(const char* command_line);
// Runs the open-file dialog until a piece opens or the user cancels (which posts the
// close message).
void shell_file_open_loop();
// 1 when the chosen piece opened, else 0.
[[nodiscard]] int shell_open_chosen_file(Fsp spec);
// Opens a piece with its libraries, user records (records: null for the piece's own in
// the records folder) and its first run: 0 or a result code (shown to the user unless
// the file does not exist or the restore was cancelled). A close of the main window
// meanwhile sets the quit flag once the piece is open, or closes the window again when
// it did not open.
[[nodiscard]] int shell_open_piece(Fsp piece, Fsp records, int options);
// The main window is being closed (its close message, from the close box, Alt+F4, the
// desktop or the end of a script): while a piece opens, the close is kept as the user's
// quit, honoured once the open is over, and true is answered, so that the window stays
// under the open; false when no piece opens.
[[nodiscard]] bool shell_close_while_opening();
// Opens one piece or library file and its world: 0 or a result code. A failure is named
// by the file's display name, its host path.
[[nodiscard]] int shell_open_piece_file(OpenPiece* record, int is_library, const HostText& display_name);
// Asks the user where a library of the piece is (the library links' locate step), after
// telling the error of a failure other than a missing file (naming the file tried by its
// host path): the file chosen, or null.
Fsp shell_locate_library(const char* name, Fsp tried, int32_t code);
void shell_close_piece();
// Before a piece or library file is written or left: when the world is the running
// piece's, its engine state is saved (force: whatever the run's Resume flag). Answers 1.
int shell_save_engine_state(int world, int force);
void shell_close_world_file(OpenPiece* record);
// Saves the records of a record-file slot into a new file: 0 or a result code (32 when
// another player holds the target). With keep_open the slot goes on in the new file;
// with create_only the file is made empty.
[[nodiscard]] int shell_save_records_copy(int slot, Fsp spec, int keep_open, int create_only);

// The open piece's record (read-only view for the other modules).
const OpenPiece* shell_open_piece_record();
// What the error log tells of the files in use (syserr_set_files): the open piece's
// display text, and the full path of its user records file while that file is open.
void shell_log_piece_name(char* buffer, int size);
void shell_log_records_path(char* buffer, int size);
[[nodiscard]] int32_t shell_piece_running();
void shell_set_piece_running(int32_t running);
// "[Untitled]" for an untitled world, else the piece file's display text, else empty.
char* shell_piece_display_name(char* buffer, int size);
// The piece's title (item 20 of node 1's group), else the file's display text.
char* shell_window_caption(char* buffer, int size);
void shell_window_setup(int options);

// Looks for a file the piece names: the piece's SearchPath, the piece's folder, the
// program's, the Windows and the System folder, the spec as it stands. Non-zero when
// found; *found is then a new spec (the caller frees it), or null when `spec` itself was
// changed to the file in the piece's folder.
[[nodiscard]] int shell_find_file(Fsp spec, Fsp* found);

// The name the command line gives: one pair of surrounding quotes removed.
void shell_strip_quotes(char* text);
