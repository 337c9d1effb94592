/*
 * Reports internal errors and appends entries to a log file when the settings allow it. Both fatal
 * paths format a message, trace it and pass it to syserr_log, but they end differently: one shows
 * a message box and throws FatalError, the other aborts. syserr_log builds the whole entry in
 * memory before writing it, and a module flag turns away calls made while it is already at work.
 */
#include "base/syserr.h"

#include "base/ini.h"
#include "base/intl.h"
#include "base/trace.h"
#include "platform/win.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// A nested call answers 1 without writing, so each return after the flag is set must clear it
// again.
bool logging = false;  // guard against nested calls
const SyserrFiles* files = nullptr;

// "LABEL text\r\n" for a file that `read` names, nothing when it names none.
std::string file_line(const char* label, void (*read)(char*, int)) {
    if (!read) return "";
    char text[win::MAX_PATH + 1] = "";
    read(text, sizeof text);
    // The buffer starts empty, so a reader that writes nothing adds no line.
    return text[0] ? std::string(label) + text + "\r\n" : "";
}

std::string load_string(unsigned id) {
    char buf[256];
    win::LoadStringA(win::GetModuleHandleA(nullptr), id, buf, sizeof buf);
    return buf;
}

bool same_nocase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (win::ansi_upper(*a) != win::ansi_upper(*b)) return false;
    // True only if both strings ended together: "trace" and "traced" differ here.
    return *a == *b;
}

void append(win::HANDLE file, const std::string& text) {
    win::DWORD done = 0;
    win::WriteFile(file, text.data(), static_cast<win::DWORD>(text.size()), &done, nullptr);
}

} // namespace

int syserr_log(const char* title, const char* text) {
    if (logging) return 1;
    logging = true;
    char show[21];
    ini_read_string(show, sizeof show, "Debug", "ShowErrors", "");
    char first = win::ansi_upper(show[0]);
    if (first != 'Y' && first != 'T' && first != '1') {
        logging = false;
        return 0;
    }
    char folder[win::MAX_PATH];
    win::GetWindowsDirectoryA(folder, sizeof folder);
    std::string path = folder;
    // The Windows folder normally comes without a trailing backslash, but a drive root has one.
    if (path.empty() || path.back() != '\\') path += '\\';
    path += load_string(49);
    // Keeps the system from showing its own critical-error box while the file is opened and
    // written; the old mode is restored below.
    win::UINT old_mode = win::SetErrorMode(win::SEM_FAILCRITICALERRORS);
    win::HANDLE file = win::CreateFileA(path.c_str(), win::GENERIC_WRITE, win::FILE_SHARE_READ, nullptr,
                                        win::OPEN_ALWAYS, win::FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != win::INVALID_HANDLE_VALUE) {
        // OPEN_ALWAYS keeps an existing file and starts at its beginning, so without this move the
        // entry would overwrite old ones.
        win::SetFilePointer(file, 0, nullptr, win::FILE_END);
        bool trace_entry = title && same_nocase(title, "trace");
        char line[512];
        std::string entry;
        if (!trace_entry) {
            // The title is cut to 20 characters, and a null one counts as empty.
            aprintf(line, sizeof line, "+++ %s: ", std::string(title ? title : "").substr(0, 20));
            entry += line;
        }
        entry += text ? text : "";
        entry += "\r\n";
        if (!trace_entry) {
            DateValue now = intl_now();
            char date[16], time[16];
            aprintf(date, sizeof date, "%02d/%02d/%02d", intl_date_part(now, 1), intl_date_part(now, 0),
                    intl_date_part(now, 2) % 100);
            // The value counts seconds: 45296 gives 12:34:56.
            aprintf(time, sizeof time, "%02d:%02d:%02d", now / 3600 % 24, now / 60 % 60, now % 60);
            aprintf(line, sizeof line, "%s %s\r\n", date, time);
            entry += line;
            char program[win::MAX_PATH] = "";
            win::GetModuleFileNameA(nullptr, program, sizeof program);
            char version[64];
            // The format is itself string resource 2, so its placeholders must match the two
            // strings passed here.
            aprintf(version, sizeof version, load_string(2).c_str(), load_string(1), load_string(7810));
            aprintf(line, sizeof line, "%s %s\r\n", program, version);
            entry += line;
            win::DWORD v = win::GetVersion();
            // The low byte of GetVersion is the major number and the next the minor: 0x0105 in the
            // low word prints as 5.1.
            aprintf(line, sizeof line, "%sWindows %d.%d\r\n", win::GetSystemMetrics(win::SM_DEBUG) ? "Debug " : "",
                    v & 0xFF, (v >> 8) & 0xFF);
            entry += line;
            if (files) {
                entry += file_line("Course: ", files->piece);
                entry += file_line("Records: ", files->records);
            }
            entry += "\r\n";
        }
        append(file, entry);
        win::CloseHandle(file);
    }
    win::SetErrorMode(old_mode);
    logging = false;
    // Also reached when the file could not be opened, so 1 does not prove that an entry was
    // written.
    return 1;
}

// Keeps the pointer, not a copy: the structure must live as long as entries may be logged. Null
// removes the file lines.
void syserr_set_files(const SyserrFiles* f) { files = f; }

[[noreturn]] void syserr_fatal_v(const char* format, const AprintfArg* args, int count) {
    char text[256];
    aprintf_v(text, sizeof text, format, args, count);
    trace(TraceChannel::shell, "fatal internal error: %s", text);
    // Logged before the message box, so the entry does not wait for the user to close it.
    syserr_log("Internal Error", text);
    // Also on stderr, for a player started from a terminal or run headless.
    std::fprintf(stderr, "Internal Error: %s\n", text);
    win::MessageBoxA(nullptr, text, "Internal Error", win::MB_TASKMODAL | win::MB_ICONERROR);
    // Ctrl+Alt held while the report is shown breaks into a debugger, when one is attached.
    if ((win::GetAsyncKeyState(win::VK_CONTROL) & 0x8000) && (win::GetAsyncKeyState(win::VK_MENU) & 0x8000))
        win::DebugBreak();
    // Control leaves by exception, so destructors run on the way to the handler.
    throw FatalError{1};
}

[[noreturn]] void syserr_invariant_failed(const char* condition, const char* what, const char* file, int line) {
    char text[512];
    // Longer reports are cut to 511 characters.
    std::snprintf(text, sizeof text, "%s:%d: %s (%s does not hold)", file, line, what, condition);
    // First on stderr: the log below reads the settings, which a fault may have broken.
    std::fprintf(stderr, "Invariant failed: %s\n", text);
    // Flushed at once, so the message is out even if a later step fails.
    std::fflush(stderr);
    trace(TraceChannel::shell, "invariant failed: %s", text);
    // If the failure arose inside syserr_log, this returns at once and only stderr and the trace
    // carry the report.
    syserr_log("Invariant Failed", text);
    std::abort();
}
