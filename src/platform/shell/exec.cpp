#include "platform/shell/exec.h"

#include "platform/kernel/drives.h"
#include "platform/platform.h"
#include "platform/trace.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace win {

namespace {

// How long an opener may take to say whether it could open the document.
constexpr auto OPENER_WAIT = std::chrono::seconds(10);

HINSTANCE answer(UINT code) { return reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(code)); }

bool ends_with_exe(const std::string& name) {
    return name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".exe") == 0;
}

bool has_folder(const std::string& name) { return name.find_first_of("\\/:") != std::string::npos; }

bool is_drive_path(const std::string& text) {
    return text.size() >= 3 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':' &&
           (text[2] == '\\' || text[2] == '/');
}

// The POSIX path of an existing Windows path; empty when there is none.
std::string existing_posix(const std::string& windows) {
    ResolvedPath r;
    if (resolve_path(windows, &r) != 0 || !r.exists) return "";
    return r.posix;
}

std::string posix_argument(const std::string& argument) {
    if (!is_drive_path(argument)) return argument;
    ResolvedPath r;
    if (resolve_path(argument, &r) == 0 && (r.exists || r.parent_exists)) return r.posix;
    return posix_from_windows(argument).value_or(argument);
}

std::string current_posix_folder() {
    std::string dir(1, current_drive());
    dir += ":" + drive_current_dir(current_drive());
    return existing_posix(dir);
}

bool is_windows_program(const std::string& posix) {
    DWORD error = 0;
    const int fd = open_regular_file(posix, O_RDONLY, &error);
    if (fd < 0) return false;
    char magic[2] = {};
    const bool mz = ::read(fd, magic, 2) == 2 && magic[0] == 'M' && magic[1] == 'Z';
    ::close(fd);
    return mz;
}

// The end of a child is collected by a thread of its own.
void reap_later(pid_t pid) {
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

// Starts argv[0] (looked up along PATH when `search` is set) in the folder; 0 and the
// child, or the errno of the failure. The child is detached from the player's terminal:
// its standard input is /dev/null and it leads a session of its own, without a
// controlling terminal, so that a program that would talk to the terminal (an opener
// that falls back to a text-mode browser) cannot take over the one the player was
// started from. Its end is still the player's to collect.
int spawn(const std::vector<std::string>& argv, const std::string& folder, bool search, pid_t* child) {
    std::vector<char*> pointers;
    for (const std::string& a : argv) pointers.push_back(const_cast<char*>(a.c_str()));
    pointers.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    // The player ignores SIGPIPE, which a program would inherit: it gets the default
    // action back (signals the player handles are reset by the exec itself).
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
    const int rc = search ? posix_spawnp(child, pointers[0], &actions, &attributes, pointers.data(), environ)
                          : posix_spawn(child, pointers[0], &actions, &attributes, pointers.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    platform_trace("spawn %s in %s: %s", argv[0].c_str(), folder.c_str(), rc == 0 ? "started" : std::strerror(rc));
    return rc;
}

UINT start(const std::vector<std::string>& argv, const std::string& folder, bool search) {
    pid_t child = 0;
    const int rc = spawn(argv, folder, search, &child);
    if (rc == ENOENT) return SE_ERR_FNF;
    if (rc != 0) return SE_ERR_BAD_FORMAT;
    reap_later(child);
    return SE_STARTED;
}

// Hands the document to the opening or printing command and waits for its answer: 0 it
// opened, 2 no such file, anything else nothing opens it. One still busy after the wait
// counts as opened.
UINT open_document(const std::string& posix, const std::string& folder, bool print) {
    const std::string command = document_opener(print);
    pid_t child = 0;
    if (spawn({command, posix}, folder, true, &child) != 0) return SE_ERR_NOASSOC;
    const auto until = std::chrono::steady_clock::now() + OPENER_WAIT;
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child) break;
        if (done < 0 && errno != EINTR) return SE_ERR_NOASSOC;
        if (std::chrono::steady_clock::now() >= until) {
            reap_later(child);
            return SE_STARTED;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!WIFEXITED(status)) return SE_ERR_NOASSOC;
    switch (WEXITSTATUS(status)) {
    case 0: return SE_STARTED;
    case 2: return SE_ERR_FNF;
    default: return SE_ERR_NOASSOC;
    }
}

// The POSIX path of a program, trying NAME for a missing NAME.EXE; empty when absent.
std::string find_program(const std::string& windows) {
    std::string posix = existing_posix(windows);
    if (posix.empty() && ends_with_exe(windows)) posix = existing_posix(windows.substr(0, windows.size() - 4));
    return posix;
}

} // namespace

std::string document_opener(bool print) {
    const char* env = std::getenv(print ? "QUILLORA_PRINT_COMMAND" : "QUILLORA_OPEN_COMMAND");
    return env && *env ? env : print ? "lp" : "xdg-open";
}

bool command_installed(const std::string& command) {
    if (command.empty()) return false;
    if (command.find('/') != std::string::npos) return is_program_file(command);
    const char* path = std::getenv("PATH");
    const std::string list = path ? path : "/usr/bin:/bin";
    for (size_t at = 0; at <= list.size();) {
        size_t end = list.find(':', at);
        if (end == std::string::npos) end = list.size();
        const std::string folder = end > at ? list.substr(at, end - at) : ".";
        if (is_program_file(folder + "/" + command)) return true;
        at = end + 1;
    }
    return false;
}

bool is_program_file(const std::string& posix) {
    struct stat st {};
    return ::stat(posix.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(posix.c_str(), X_OK) == 0;
}

std::vector<std::string> split_command_line(const std::string& line) {
    std::vector<std::string> out;
    const size_t n = line.size();
    size_t i = 0;
    for (;;) {
        while (i < n && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= n) break;
        std::string argument;
        bool quoted = false;
        while (i < n) {
            const char c = line[i];
            if (!quoted && (c == ' ' || c == '\t')) break;
            if (c == '\\') {
                size_t k = 0;
                while (i + k < n && line[i + k] == '\\') ++k;
                if (i + k < n && line[i + k] == '"') {
                    argument.append(k / 2, '\\');
                    i += k;
                    if (k % 2) {
                        argument += '"';
                        ++i;
                    }
                } else {
                    argument.append(k, '\\');
                    i += k;
                }
                continue;
            }
            if (c == '"') {
                if (quoted && i + 1 < n && line[i + 1] == '"') {
                    argument += '"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
                continue;
            }
            argument += c;
            ++i;
        }
        out.push_back(argument);
    }
    return out;
}

std::string quote_argument(const std::string& argument) {
    if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) return argument;
    std::string out = "\"";
    size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    out.append(2 * backslashes, '\\');
    return out + "\"";
}

HINSTANCE ShellExecuteA(HWND, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory, INT) {
    const bool print = verb && strcasecmp(verb, "print") == 0;
    if (!file || !*file) return answer(SE_ERR_FNF);
    std::string folder;
    std::string name = file;
    if (directory && *directory) {
        folder = existing_posix(directory);
        if (folder.empty()) return answer(SE_ERR_PNF);
        if (!is_drive_path(name) && name[0] != '\\' && name[0] != '/') name = std::string(directory) + "\\" + name;
    } else {
        folder = current_posix_folder();
    }
    const std::string posix = find_program(name);
    if (posix.empty()) return answer(SE_ERR_FNF);
    if (!print && is_windows_program(posix)) return answer(SE_ERR_BAD_FORMAT);
    if (!print && is_program_file(posix)) {
        std::vector<std::string> argv{posix};
        for (const std::string& a : split_command_line(parameters ? parameters : "")) argv.push_back(posix_argument(a));
        return answer(start(argv, folder, false));
    }
    return answer(open_document(posix, folder, print));
}

UINT WinExec(LPCSTR command_line, UINT) {
    std::vector<std::string> argv = split_command_line(command_line ? command_line : "");
    if (argv.empty()) return SE_ERR_FNF;
    const std::string program = argv[0];
    std::string posix = find_program(program);
    bool search = false;
    if (posix.empty()) {
        // A plain name is looked for along PATH.
        if (has_folder(program)) return SE_ERR_FNF;
        posix = ends_with_exe(program) ? program.substr(0, program.size() - 4) : program;
        search = true;
    } else if (is_windows_program(posix) || !is_program_file(posix)) {
        return SE_ERR_BAD_FORMAT;
    }
    argv[0] = posix;
    for (size_t k = 1; k < argv.size(); ++k) argv[k] = posix_argument(argv[k]);
    return start(argv, current_posix_folder(), search);
}

} // namespace win
