// Starting programs and opening documents. Programs are started with an argument vector
// (never through a command interpreter) in their working folder, detached from the
// player's terminal (standard input /dev/null, a session of their own), and their ends
// are collected. A Windows program cannot run here: it answers ERROR_BAD_FORMAT. Documents
// are opened with $QUILLORA_OPEN_COMMAND (default xdg-open) and printed with
// $QUILLORA_PRINT_COMMAND (default lp), each given the document's POSIX path.
#pragma once

#include "platform/types.h"

#include <string>
#include <vector>

namespace win {

// Answers of ShellExecuteA and WinExec; those above 32 mean something started.
constexpr UINT SE_ERR_FNF = 2;
constexpr UINT SE_ERR_PNF = 3;
constexpr UINT SE_ERR_BAD_FORMAT = 11;
constexpr UINT SE_ERR_NOASSOC = 31;
constexpr UINT SE_STARTED = 33;

// Opens ("open" or none) or prints ("print") the file: an executable file is started
// with the parameters, any other file is handed to the opener or the printing command.
// `directory` is the working folder (none: the current folder). The answer is an
// integer in a handle: 33 started, 2 not found, 3 no such folder, 11 a Windows
// program, 31 nothing opens files of this kind.
HINSTANCE ShellExecuteA(HWND window, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory, INT show);
// Starts the program of a command line (split by split_command_line) in the current
// folder; arguments that are drive paths reach it as POSIX paths. A program named
// NAME.EXE that is not there runs an executable NAME; a name without a folder that is
// not in the current folder is looked for along PATH. 33, or 2, 3 or 11 as above.
UINT WinExec(LPCSTR command_line, UINT show);

// True when the POSIX path names a regular file that may be run (its execute permission
// is set for us): a program of this platform, which needs no extension.
bool is_program_file(const std::string& posix);

// A command line split into its arguments by the Windows rules: blanks separate, double
// quotes group (two in a row inside quotes give one), and backslashes are literal
// except before a double quote, where each pair gives one backslash and an odd one
// makes the quote literal.
std::vector<std::string> split_command_line(const std::string& line);
// An argument quoted so that split_command_line gives it back unchanged.
std::string quote_argument(const std::string& argument);

} // namespace win
