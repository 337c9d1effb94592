// Printing through a real CUPS: a CUPS server of the test's own with cups-pdf queues whose
// paper is A4 and Letter. A page goes through the host's libcups as a print of the player
// does, and the player in a window of an X server of the test's own prints its screen; the
// PDF that cups-pdf writes is measured by poppler (pdfinfo, pdftoppm).
#include "e2e/e2e_support.h"
#include "platform/win.h"
#include "support/test_support.h"
#include "xvfb/xserver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace win;
using test_support::command_output;
using test_support::write_file;

namespace {

// A CUPS server of the test's own: configuration, spool, logs and its socket in a folder of
// the test, no port, nothing of the system's queues. Its queues are cups-pdf printers, which
// write each job as a PDF into the job's owner's folder that cups-pdf's own settings name.
// The server is stopped when the object goes.
class PrivateCups {
  public:
    ~PrivateCups() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }

    // False, with the reason, when the server cannot be had here.
    bool start(const std::string& dir, std::string* why) {
        if (access("/usr/sbin/cupsd", X_OK) != 0 || access("/usr/lib/cups/backend/cups-pdf", F_OK) != 0) {
            *why = "cupsd or the cups-pdf backend is not installed";
            return false;
        }
        dir_ = dir;
        for (const char* sub : {"etc", "spool/tmp", "cache", "state", "log"})
            std::filesystem::create_directories(dir + "/" + sub);
        socket_ = dir + "/cups.sock";
        write_file(dir + "/etc/cupsd.conf", "Listen " + socket_ +
                                                "\nLogLevel warn\nBrowsing No\nWebInterface No\nDefaultAuthType None\n"
                                                "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                                "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n"
                                                "</Policy>\n");
        write_file(dir + "/etc/cups-files.conf", "ServerRoot " + dir + "/etc\nRequestRoot " + dir + "/spool\nTempDir " +
                                                     dir + "/spool/tmp\nCacheDir " + dir + "/cache\nStateDir " + dir +
                                                     "/state\nAccessLog " + dir + "/log/access_log\nErrorLog " + dir +
                                                     "/log/error_log\nPageLog " + dir +
                                                     "/log/page_log\nUser lp\nGroup lp\nSystemGroup root\n");
        pid_ = fork();
        if (pid_ == 0) {
            std::FILE* null = std::fopen("/dev/null", "w");
            if (null) {
                dup2(fileno(null), 1);
                dup2(fileno(null), 2);
            }
            execl("/usr/sbin/cupsd", "cupsd", "-f", "-c", (dir + "/etc/cupsd.conf").c_str(), "-s",
                  (dir + "/etc/cups-files.conf").c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        // Up when the scheduler answers on its socket; gone when the process ended. The
        // bound is one no load comes near, as every wait of the tests.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(10);
        while (std::chrono::steady_clock::now() < give_up) {
            if (command_output(env() + "lpstat -r 2>/dev/null").find("scheduler is running") != std::string::npos)
                return true;
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        *why = "cupsd did not start: " + test_support::read_file(dir + "/log/error_log");
        return false;
    }

    // A cups-pdf queue whose default paper is `page_size` ("A4", "Letter").
    bool add_queue(const std::string& name, const std::string& page_size) {
        return std::system((env() + "lpadmin -p " + name + " -E -v cups-pdf:/ -m lsb/usr/cups-pdf/CUPS-PDF_opt.ppd -o PageSize=" +
                            page_size + " >/dev/null 2>&1")
                               .c_str()) == 0;
    }
    bool make_default(const std::string& name) {
        return std::system((env() + "lpadmin -d " + name + " >/dev/null 2>&1").c_str()) == 0;
    }
    // The id of the queue's first completed job once there is one, or 0 when none came
    // within a bound no load comes near.
    int wait_for_completed_job(const std::string& queue) const {
        const std::string prefix = queue + "-";
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(10);
        while (std::chrono::steady_clock::now() < give_up) {
            const std::string list = command_output(env() + "lpstat -W completed -o " + queue + " 2>/dev/null");
            if (list.rfind(prefix, 0) == 0) return std::atoi(list.c_str() + prefix.size());
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return 0;
    }
    std::string socket() const { return socket_; }

  private:
    std::string env() const { return "CUPS_SERVER='" + socket_ + "' "; }
    std::string dir_, socket_;
    pid_t pid_ = -1;
};

// Where cups-pdf writes the jobs of the user running the tests: its settings' Out folder,
// ${HOME} being the user's home folder.
std::string cups_pdf_output_folder() {
    std::string out = "${HOME}/PDF";
    std::ifstream conf("/etc/cups/cups-pdf.conf");
    for (std::string line; std::getline(conf, line);)
        if (line.rfind("Out ", 0) == 0) out = line.substr(line.find_first_not_of(' ', 3));
    const passwd* user = getpwuid(getuid());
    const size_t home = out.find("${HOME}");
    if (home != std::string::npos) out.replace(home, 7, user && user->pw_dir ? user->pw_dir : "");
    return out;
}


// The folder cups-pdf writes into, held by one test at a time: cups-pdf names a job's file
// after its title and number, and every server of these tests numbers its jobs from 1.
class CupsPdfFolder {
  public:
    CupsPdfFolder() : path_(cups_pdf_output_folder()), lock_(open("/tmp/quillora-cups-pdf-test.lock", O_CREAT | O_RDWR, 0666)) {
        if (lock_ >= 0 && flock(lock_, LOCK_EX) != 0) {
            close(lock_);
            lock_ = -1;
        }
    }
    ~CupsPdfFolder() {
        if (lock_ < 0) return;
        flock(lock_, LOCK_UN);
        close(lock_);
    }
    bool held() const { return lock_ >= 0; }
    const std::string& path() const { return path_; }
    // The file of a job, empty when there is none.
    std::string job_file(int job) const {
        for (const auto& entry : std::filesystem::directory_iterator(path_))
            if (entry.path().filename().string().find("-job_" + std::to_string(job) + ".pdf") != std::string::npos)
                return entry.path().string();
        return {};
    }

  private:
    std::string path_;
    int lock_;
};

// The queues of the tests, and the sheet each prints on at 300 dpi, as cups-pdf rounds it
// to whole points.
struct CupsQueue {
    const char* name;
    const char* page_size;  // the PPD's default
    short paper;
    const char* size;
    int width, height;
};
constexpr CupsQueue kQueues[] = {{"QuilloraA4", "A4", DMPAPER_A4, "595 x 842 pts (A4)", 2480, 3509},
                             {"QuilloraLetter", "Letter", DMPAPER_LETTER, "612 x 792 pts (letter)", 2550, 3300}};

// The job's PDF has the queue's sheet: its page size, and its page rendered at 300 dpi into
// `page` (the file is removed).
void measure_job(const CupsPdfFolder& folder, int job, const CupsQueue& queue, const std::string& dir,
                 test_support::Image* page) {
    const std::string pdf = folder.job_file(job);
    ASSERT_FALSE(pdf.empty()) << "no file of job " << job << " in " << folder.path();
    const std::string info = command_output("pdfinfo '" + pdf + "' 2>/dev/null");
    command_output("pdftoppm -r 300 -png '" + pdf + "' '" + dir + "/" + queue.name + "'");
    std::filesystem::remove(pdf);
    EXPECT_NE(info.find(std::string("Page size:       ") + queue.size), std::string::npos) << info;
    ASSERT_TRUE(test_support::read_png(dir + "/" + queue.name + "-1.png", page));
    ASSERT_EQ(page->width, queue.width);
    ASSERT_EQ(page->height, queue.height);
}

// The page went through PostScript and back, so its colours have a little room.
bool near_colour(uint32_t a, uint32_t b) {
    for (int shift : {0, 8, 16})
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 24) return false;
    return true;
}

short queue_default_paper(const std::string& queue) {
    HANDLE printer = nullptr;
    if (!OpenPrinterA(queue.c_str(), &printer, nullptr)) return -1;
    std::vector<uint8_t> block(static_cast<size_t>(DocumentPropertiesA(nullptr, printer, nullptr, nullptr, nullptr, 0)));
    auto* mode = reinterpret_cast<DEVMODEA*>(block.data());
    short paper = DocumentPropertiesA(nullptr, printer, nullptr, mode, nullptr, DM_OUT_BUFFER) == IDOK ? mode->dmPaperSize : -1;
    ClosePrinter(printer);
    return paper;
}

TEST(CupsPrinting, EachQueueGetsItsOwnPaperAndThePageComesOutWholeAtTheMargin) {
    const std::string dir = test_support::temp_dir("print-cups");
    PrivateCups cups;
    std::string why;
    if (!cups.start(dir + "/cups", &why)) GTEST_SKIP() << why;
    for (const CupsQueue& q : kQueues) ASSERT_TRUE(cups.add_queue(q.name, q.page_size));
    CupsPdfFolder output;
    ASSERT_TRUE(output.held());
    setenv("CUPS_SERVER", cups.socket().c_str(), 1);
    print::set_cups_seam(print::host_cups());

    for (const CupsQueue& c : kQueues) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(queue_default_paper(c.name), c.paper);
        // The first print's settings are the printer's own, as the properties dialog starts.
        HANDLE printer = nullptr;
        ASSERT_TRUE(OpenPrinterA(c.name, &printer, nullptr));
        std::vector<uint8_t> settings(static_cast<size_t>(DocumentPropertiesA(nullptr, printer, nullptr, nullptr, nullptr, 0)));
        ASSERT_EQ(DocumentPropertiesA(nullptr, printer, nullptr, reinterpret_cast<DEVMODEA*>(settings.data()), nullptr,
                                      DM_OUT_BUFFER),
                  IDOK);
        ClosePrinter(printer);
        HDC dc = CreateDCA("CUPS", c.name, "CUPS:", settings.data());
        ASSERT_NE(dc, nullptr);
        DOCINFOA doc{sizeof(DOCINFOA), "Quillora", nullptr, nullptr, 0};
        ASSERT_GT(StartDocA(dc, &doc), 0);
        ASSERT_GT(StartPage(dc), 0);
        // A 640 x 480 screen at 300 dpi: 2000 x 1500 printer pixels in four coloured quarters.
        const COLORREF colours[] = {RGB(255, 0, 0), RGB(0, 0, 255), RGB(0, 128, 0), RGB(255, 255, 0)};
        for (int q = 0; q < 4; ++q) {
            HBRUSH brush = CreateSolidBrush(colours[q]);
            RECT r{(q % 2) * 1000, (q / 2) * 750, (q % 2) * 1000 + 1000, (q / 2) * 750 + 750};
            FillRect(dc, &r, brush);
            DeleteObject(brush);
        }
        ASSERT_GT(EndDoc(dc), 0);
        DeleteDC(dc);
        const int job = cups.wait_for_completed_job(c.name);
        ASSERT_GT(job, 0) << "the job never completed on " << c.name;
        test_support::Image page;
        measure_job(output, job, c, dir, &page);
        if (HasFatalFailure()) return;
        // Nothing is cropped or scaled: each quarter from the quarter-inch margin on, white
        // around.
        const auto rgb = [](COLORREF colour) {
            return static_cast<uint32_t>(GetRValue(colour) << 16 | GetGValue(colour) << 8 | GetBValue(colour));
        };
        const int points[][3] = {{80, 80, 0}, {2070, 80, 1}, {80, 1570, 2}, {2070, 1570, 3},
                                 {1070, 820, 0}, {1080, 820, 1}, {1070, 830, 2}, {1080, 830, 3}};
        for (const auto& p : points)
            EXPECT_TRUE(near_colour(page.at(p[0], p[1]), rgb(colours[p[2]])))
                << p[0] << ", " << p[1] << ": " << std::hex << page.at(p[0], p[1]);
        for (const auto& white : {std::pair{70, 800}, {1000, 70}, {2080, 800}, {1000, 1580}})
            EXPECT_TRUE(near_colour(page.at(white.first, white.second), 0xFFFFFF)) << white.first << ", " << white.second;
    }
    print::set_cups_seam(nullptr);
    unsetenv("CUPS_SERVER");
}

// The X server of the windowed player.
std::string window_display;
// Waits while the program runs until `ready` holds (the bound of e2e::wait_for_event); true
// when it did.
template <class Ready> bool wait_until(int pid, Ready ready) { return e2e::wait_for_event(pid, ready) && ready(); }

// Once the properties dialog of the print is up (the Calc icon that prints has been entered;
// its dialog takes the next input), the user gives the X keyboard focus to the player's
// window and presses Enter; the player gets its signal when the print is over. The piece's
// steps, the window and the print each take moments: one that has not come a minute after
// the one before does not come, and the player gets its signal then.
void confirm_the_print_and_end(int pid) {
    e2e::wait_for_trace(pid, "[shell] message loop\n");
    const std::string display = "DISPLAY=" + window_display + " ";
    const auto traced = [pid](std::vector<std::string> lines) {
        return [pid, lines] {
            const std::string trace = e2e::trace_so_far(pid);
            return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return trace.find(line) != std::string::npos; });
        };
    };
    std::string window;
    const auto window_found = [&] {
        window = command_output(display + "xdotool search --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null");
        window = window.substr(0, window.find('\n'));
        if (window.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return !window.empty();
    };
    if (wait_until(pid, traced({"Calc \"Print\""})) && wait_until(pid, window_found)) {
        command_output(display + "xdotool windowfocus " + window + " key Return 2>/dev/null");
        wait_until(pid, traced({"leave 8 Calc", "[shell] message 36"}));
    }
    kill(pid, SIGTERM);
}

// The issue's own print: the player in a window, no device in WIN.INI, so the default CUPS
// destination is the printer; its properties dialog confirmed as it starts, on the queue's
// own paper. The page has the queue's size, and the screen's picture lies on it whole at the
// quarter-inch margin: a 640 x 480 screen at 300 dpi, 3.125 printer pixels a screen pixel.
TEST(CupsPrinting, AWindowedPlayerPrintsItsScreenWholeOnEachQueuesOwnPaper) {
    const std::string dir = test_support::temp_dir("print-cups-window");
    PrivateCups cups;
    std::string why;
    if (!cups.start(dir + "/cups", &why)) GTEST_SKIP() << why;
    xvfb::XServer xserver;
    if (!xserver.start("1280x1024x24", &why)) GTEST_SKIP() << why;
    window_display = xserver.display();
    ASSERT_EQ(access("/usr/bin/xdotool", X_OK), 0) << "xdotool, which types for the user, is not installed";
    for (const CupsQueue& q : kQueues) ASSERT_TRUE(cups.add_queue(q.name, q.page_size));
    CupsPdfFolder output;
    ASSERT_TRUE(output.held());
    const std::string piece = e2e::make_piece(dir + "/intro.qpp", R"piece({"root": {"type": "map", "title": "Intro",
      "selectors": [{"selector": "0x020004F0", "value": 3}], "children": [
        {"type": "display", "title": "Shapes", "graphics": {"elements": [
          {"pen": false}, {"fill_color": "#FF0000"}, {"rect": [0, 0, 320, 240]},
          {"fill_color": "#0000FF"}, {"rect": [320, 0, 640, 240]},
          {"fill_color": "#008000"}, {"rect": [0, 240, 320, 480]},
          {"fill_color": "#FFFF00"}, {"rect": [320, 240, 640, 480]},
          {"fill_color": "#000000"}, {"rect": [100, 100, 140, 140]}]}},
        {"type": "calc", "title": "Print", "calc": ["PrintScreen()"]},
        {"type": "wait", "title": "Hold", "options": {"key": true}}]}})piece");

    for (const CupsQueue& q : kQueues) {
        SCOPED_TRACE(q.name);
        ASSERT_TRUE(cups.make_default(q.name));
        const std::string run = dir + "/" + q.name;
        std::filesystem::create_directories(run + "/drive_c/WINDOWS");
        // No device: the default destination prints. The user's locale names the other
        // paper, so that only the destination's own can give the page its size.
        test_support::write_file(run + "/drive_c/WINDOWS/WIN.INI", std::string("[windows]\r\n[intl]\r\niPaperSize=") +
                                                                       (q.paper == DMPAPER_A4 ? "1" : "9") + "\r\n");
        // The display libraries keep memory of their own to the end of the process; the
        // player's own leaks are checked by every headless run. LPDEST names the server's
        // default too, so that a default destination of the user's own cannot take the job.
        const test_support::RunResult r = test_support::run_program(
            {test_support::player_path(), "--screen", "640x480x32", "--screenshot", run + "/screen.png", piece},
            {"DISPLAY=" + xserver.display(), "CUPS_SERVER=" + cups.socket(), "QUILLORA_DRIVE_C=" + run + "/drive_c",
             "LPDEST=" + std::string(q.name), "QUILLORA_TRACE=shell,kernel", "SDL_AUDIODRIVER=dummy",
             "ASAN_OPTIONS=detect_leaks=0", "LC_ALL=C"},
            120000, confirm_the_print_and_end);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        ASSERT_NE(r.err.find("leave 8 Calc"), std::string::npos) << r.err;
        const int job = cups.wait_for_completed_job(q.name);
        ASSERT_GT(job, 0) << "the job never completed on " << q.name << "\n" << r.err;
        test_support::Image page, screen;
        measure_job(output, job, q, run, &page);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(test_support::read_png(run + "/screen.png", &screen));
        ASSERT_EQ(screen.width, 640);
        // Each screen pixel where the scale puts it from the margin: the main window's
        // left frame in the first columns, the stage, its last column and row; white on the
        // margin and beyond the picture's 2000 x 1500. (The top rows show the bottom of the
        // caption, active in the screenshot at the end but not while the print ran.)
        const int points[][2] = {{1, 240},   {10, 10},   {120, 120}, {160, 120}, {630, 10},  {480, 120}, {639, 240},
                                 {10, 470},  {160, 360}, {630, 470}, {480, 360}, {639, 479}, {320, 479}};
        for (const auto& p : points) {
            const int x = 75 + static_cast<int>((p[0] + 0.5) * 3.125), y = 75 + static_cast<int>((p[1] + 0.5) * 3.125);
            EXPECT_TRUE(near_colour(page.at(x, y), screen.at(p[0], p[1])))
                << p[0] << ", " << p[1] << ": " << std::hex << page.at(x, y) << " for " << screen.at(p[0], p[1]);
        }
        for (const auto& white : {std::pair{70, 800}, {1000, 70}, {2082, 800}, {1000, 1582}, {2300, 3000}})
            EXPECT_TRUE(near_colour(page.at(white.first, white.second), 0xFFFFFF)) << white.first << ", " << white.second;
    }
}

} // namespace
