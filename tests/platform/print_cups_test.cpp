// Printing through a real CUPS: a CUPS server of the test's own with cups-pdf queues whose
// paper is A4 and Letter. A page goes through the host's libcups as a print of the player
// does, and the PDF that cups-pdf writes is measured by poppler (pdfinfo, pdftoppm).
#include "platform/win.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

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
        // Up when the scheduler answers on its socket; gone when the process ended.
        for (int tries = 0; tries < 400; ++tries) {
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
    // The id of the queue's first completed job once there is one, or 0 after a minute.
    int wait_for_completed_job(const std::string& queue) const {
        const std::string prefix = queue + "-";
        for (int tries = 0; tries < 600; ++tries) {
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


short default_paper(const std::string& queue) {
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
    ASSERT_TRUE(cups.add_queue("QuilloraA4", "A4"));
    ASSERT_TRUE(cups.add_queue("QuilloraLetter", "Letter"));
    // cups-pdf names a job's file after its title and number, and every server of this test
    // numbers its jobs from 1: two runs at once must not share the folder.
    const std::string output = cups_pdf_output_folder();
    const int lock = open("/tmp/quillora-cups-pdf-test.lock", O_CREAT | O_RDWR, 0666);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    setenv("CUPS_SERVER", cups.socket().c_str(), 1);
    print::set_cups_seam(print::host_cups());

    struct Case {
        const char* queue;
        short paper;
        const char* size;
        int width, height;  // the sheet at 300 dpi, as cups-pdf rounds it to whole points
    } cases[] = {{"QuilloraA4", DMPAPER_A4, "595 x 842 pts (A4)", 2480, 3509},
                 {"QuilloraLetter", DMPAPER_LETTER, "612 x 792 pts (letter)", 2550, 3300}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.queue);
        EXPECT_EQ(default_paper(c.queue), c.paper);
        // The first print's settings are the printer's own, as the properties dialog starts.
        HANDLE printer = nullptr;
        ASSERT_TRUE(OpenPrinterA(c.queue, &printer, nullptr));
        std::vector<uint8_t> settings(static_cast<size_t>(DocumentPropertiesA(nullptr, printer, nullptr, nullptr, nullptr, 0)));
        ASSERT_EQ(DocumentPropertiesA(nullptr, printer, nullptr, reinterpret_cast<DEVMODEA*>(settings.data()), nullptr,
                                      DM_OUT_BUFFER),
                  IDOK);
        ClosePrinter(printer);
        HDC dc = CreateDCA("CUPS", c.queue, "CUPS:", settings.data());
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
        const int job = cups.wait_for_completed_job(c.queue);
        ASSERT_GT(job, 0) << "the job never completed on " << c.queue;
        std::string pdf;
        for (const auto& entry : std::filesystem::directory_iterator(output))
            if (entry.path().filename().string().find("-job_" + std::to_string(job) + ".pdf") != std::string::npos)
                pdf = entry.path().string();
        ASSERT_FALSE(pdf.empty()) << "no file of job " << job << " in " << output;
        const std::string info = command_output("pdfinfo '" + pdf + "' 2>/dev/null");
        command_output("pdftoppm -r 300 -png '" + pdf + "' '" + dir + "/" + c.queue + "'");
        std::filesystem::remove(pdf);
        EXPECT_NE(info.find(std::string("Page size:       ") + c.size), std::string::npos) << info;
        test_support::Image page;
        ASSERT_TRUE(test_support::read_png(dir + "/" + c.queue + "-1.png", &page));
        ASSERT_EQ(page.width, c.width);
        ASSERT_EQ(page.height, c.height);
        // Nothing is cropped or scaled: each quarter from the quarter-inch margin on, white
        // around. The page went through PostScript and back, so colours have a little room.
        const auto close = [](uint32_t a, uint32_t b) {
            for (int shift : {0, 8, 16})
                if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 24)
                    return false;
            return true;
        };
        const auto rgb = [](COLORREF colour) {
            return static_cast<uint32_t>(GetRValue(colour) << 16 | GetGValue(colour) << 8 | GetBValue(colour));
        };
        const int points[][3] = {{80, 80, 0}, {2070, 80, 1}, {80, 1570, 2}, {2070, 1570, 3},
                                 {1070, 820, 0}, {1080, 820, 1}, {1070, 830, 2}, {1080, 830, 3}};
        for (const auto& p : points)
            EXPECT_TRUE(close(page.at(p[0], p[1]), rgb(colours[p[2]])))
                << p[0] << ", " << p[1] << ": " << std::hex << page.at(p[0], p[1]);
        for (const auto& white : {std::pair{70, 800}, {1000, 70}, {2080, 800}, {1000, 1580}})
            EXPECT_TRUE(close(page.at(white.first, white.second), 0xFFFFFF)) << white.first << ", " << white.second;
    }
    print::set_cups_seam(nullptr);
    unsetenv("CUPS_SERVER");
    flock(lock, LOCK_UN);
    close(lock);
}

} // namespace
