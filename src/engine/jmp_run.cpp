// JumpOut, JumpOutReturn and JumpPrintReturn: another program started, or a document
// opened or printed.
#include "engine/jmp.h"

#include "base/app.h"
#include "base/fsp.h"
#include "base/trace.h"
#include "platform/platform.h"
#include "platform/win.h"
#include "present/fdlg.h"
#include "present/msg.h"

namespace {

constexpr int RUN_FAILED = 226;
constexpr int RUN_NOT_A_PROGRAM = 227;
constexpr int RUN_NO_OPENER = 228;
constexpr int RUN_NOT_OPENED = 233;

// A program or document as the piece names it: its text, its full path when it names a
// folder, and that folder.
struct Named {
    std::string text;
    bool has_folder = false;
    std::string full;
    std::string folder;
    std::string extension;
};

Named name_of(const std::string& text) {
    Named n;
    n.text = text;
    Fsp spec = nullptr;
    if (text.empty() || fsp_new_from_path(text.c_str(), &spec) != 0 || !spec) {
        fsp_free(spec);
        return n;
    }
    const FileSpec* f = fsp_file(spec);
    n.has_folder = f && (f->flags & FSP_HAS_DIR);
    char buffer[win::MAX_PATH + 1] = "";
    if (n.has_folder && fsp_get_full_path(spec, buffer, sizeof buffer) == 0) n.full = buffer;
    if (n.has_folder && fsp_get_dir(spec, buffer, sizeof buffer) == 0) n.folder = buffer;
    char ext[4] = "";
    fsp_get_ext(spec, ext);
    n.extension = ext;
    fsp_free(spec);
    return n;
}

// The name a launch passes: the full path when a folder was named, else the plain name.
std::string passed(const Named& n) { return n.has_folder ? n.full : n.text; }

bool runnable_extension(const std::string& ext) {
    for (const char* e : {"", "COM", "EXE", "BAT", "PIF"})
        if (win::lstrcmpiA(ext.c_str(), e) == 0) return true;
    return false;
}

int shell_execute(const char* verb, const std::string& file, const std::string& folder) {
    win::HINSTANCE h = win::ShellExecuteA(app_main_window(), verb, file.c_str(), nullptr,
                                          folder.empty() ? nullptr : folder.c_str(), win::SW_SHOWNORMAL);
    return static_cast<int>(reinterpret_cast<uintptr_t>(h));
}

// The program and the document's full path as one command line, each quoted, so that the
// program gets exactly these two.
int win_exec(const std::string& program, const Named& document, bool with_document) {
    std::string line = win::quote_argument(program);
    if (with_document) line += " " + win::quote_argument(document.has_folder ? document.full : document.text);
    return static_cast<int>(win::WinExec(line.c_str(), win::SW_SHOWNORMAL));
}

int launch(const Named& program, const Named& document, bool print) {
    const bool document_given = !document.text.empty();
    if (program.text.empty() && !document_given) return win::SE_ERR_FNF;
    std::string program_name = passed(program);
    if (!program_name.empty() && program.extension.empty()) program_name += ".EXE";
    const std::string folder = document.has_folder ? document.folder : program.has_folder ? program.folder : "";
    const std::string file = document_given ? passed(document) : program_name;
    const char* verb = print ? "PRINT" : "OPEN";
    int rc = shell_execute(verb, file, folder);
    trace(TraceChannel::engine, "jump out: %s %s answers %d", verb, file.c_str(), rc);
    if (rc == static_cast<int>(win::SE_ERR_NOASSOC) && !program_name.empty() && document_given) {
        // Nothing opens the document: the program is given it, in the document's folder.
        if (!folder.empty()) win::SetCurrentDirectoryA(folder.c_str());
        return win_exec(program_name, document, true) > 32 ? static_cast<int>(win::SE_STARTED)
                                                          : static_cast<int>(win::SE_ERR_NOASSOC);
    }
    const std::string retry_folder = program.has_folder ? program.folder : document.folder;
    if (rc == static_cast<int>(win::SE_ERR_FNF) && !retry_folder.empty()) {
        win::SetCurrentDirectoryA(retry_folder.c_str());
        rc = shell_execute(verb, file, folder);
    }
    if (rc <= 32 && !program_name.empty()) {
        const int started = win_exec(program_name, document, document_given);
        if (started > 32) rc = started;
    }
    return rc;
}

// "Where is the EXE for NAME?" over the kinds of programs: the full path chosen.
bool ask_program(const Named& missing, std::string* chosen) {
    char name[win::MAX_PATH + 1] = "";
    Fsp spec = nullptr;
    if (fsp_new_from_path(missing.text.c_str(), &spec) == 0 && spec) fsp_get_display(spec, name, sizeof name, 0);
    fsp_free(spec);
    FdlgRequest request;
    request.title_index = FDLG_TITLE_WHERE_EXE;
    request.filter_index = FDLG_FILTER_RUNNABLE;
    if (fdlg_run(&request, static_cast<const char*>(name[0] ? name : missing.text.c_str())) != 1) return false;
    char path[win::MAX_PATH + 1] = "";
    const bool ok = fsp_get_full_path(request.result, path, sizeof path) == 0;
    fsp_free(request.result);
    *chosen = path;
    return ok;
}

// Why a launch failed, in words where the player knows more than the code: a program that
// is not one of this system's (one built for Windows), or a document that the desktop's
// opener is missing for or has no program for.
void report_failure(int rc, const Named& program, const Named& document, bool print) {
    if (rc == static_cast<int>(win::SE_ERR_BAD_FORMAT)) {
        msg_show(RUN_NOT_A_PROGRAM, (program.text.empty() ? document.text : program.text).c_str());
        return;
    }
    if (rc == static_cast<int>(win::SE_ERR_NOASSOC) && !document.text.empty()) {
        const std::string opener = win::document_opener(print);
        msg_show(win::command_installed(opener) ? RUN_NOT_OPENED : RUN_NO_OPENER, document.text.c_str(), opener.c_str());
        return;
    }
    msg_show(RUN_FAILED, rc);
}

} // namespace

int jmp_run_program(const JmpRunRequest& request) {
    JmpRunRequest asked = request;
    for (;;) {
        const Named program = name_of(asked.program);
        const Named document = name_of(asked.document);
        int rc = win::SE_ERR_FNF;
        if (runnable_extension(program.extension)) {
            rc = launch(program, document, asked.print);
            if (rc > 32) {
                if (!asked.returns)
                    if (win::HWND main = app_main_window()) win::PostMessageA(main, win::WM_CLOSE, 0, 0);
                return rc;
            }
            if (rc != static_cast<int>(win::SE_ERR_FNF)) {
                report_failure(rc, program, document, asked.print);
                return rc;
            }
        }
        // Not there, or not a program: the user is asked where it is, starting in its folder.
        const bool for_program = !program.text.empty();
        const Named& missing = for_program ? program : document;
        trace(TraceChannel::engine, "jump out: %s not found", missing.text.c_str());
        if (missing.has_folder) win::SetCurrentDirectoryA(missing.folder.c_str());
        std::string chosen;
        if (!ask_program(missing, &chosen)) return rc;
        (for_program ? asked.program : asked.document) = chosen;
    }
}
