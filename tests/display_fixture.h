// The viewer's real window in a child process, on an X server of the test's own (Xvfb), worked
// by scripts/drive-viewer as a person would: each error box copied and answered with Return,
// then the window quit with Alt+Q.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core_fixture.h"

namespace velko::testing {

// An Xvfb of its own, for as long as the object lives; Name() is empty when none started.
class VirtualDisplay {
  public:
    VirtualDisplay() {
        // Numbers far above the usual :0 and :99 of other X servers on the machine; a taken one
        // makes Xvfb end at once, and the next is tried.
        for (int attempt = 0; attempt < 20 && name_.empty(); ++attempt)
            Start(300 + (int(getpid()) + attempt * 37) % 500);
    }
    ~VirtualDisplay() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    const std::string& Name() const { return name_; }

  private:
    // Starts Xvfb on display `number`; Name() is set once it is ready for clients.
    void Start(int number) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        const std::string display = ":" + std::to_string(number);
        const pid_t pid = fork();
        if (pid == 0) {
            // Xvfb writes the display's number to descriptor 3 once it accepts clients. Without
            // -noreset it would reset each time its last client leaves, and a viewer started
            // then could not connect.
            dup2(fds[1], 3);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            execl(VELKO_XVFB, "Xvfb", display.c_str(), "-displayfd", "3", "-noreset", "-nolisten",
                  "tcp", "-screen", "0", "1024x768x24", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string ready;
        pollfd wait_for{fds[0], POLLIN, 0};
        char c = 0;
        while (pid > 0 && poll(&wait_for, 1, 30000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n')
            ready += c;
        close(fds[0]);
        if (ready == std::to_string(number)) {
            pid_ = pid;
            name_ = display;
        } else if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }

    pid_t pid_ = -1;
    std::string name_;
};

// How a driven run went: the text of every box in order, how the viewer ended ("exit: 0",
// "signal: 11", "hung"), and what it wrote to standard error.
struct DrivenRun {
    std::vector<std::string> boxes;
    std::string end;
    std::string err;
};

struct DriveOptions {
    std::optional<long> limit_kb;  // the viewer's address space limit (`ulimit -v`)
    int seconds = 60;              // after this long the viewer counts as hung and is killed
    std::string environment = {};  // NAME=value words for the viewer, such as its locale
};

// Runs the built viewer with `args` (shell words) in `dir` on `display` through
// scripts/drive-viewer. The offscreen platform of the test's own environment is not passed on.
inline DrivenRun DriveViewer(const VirtualDisplay& display, const TempDir& dir,
                             const std::string& args, const DriveOptions& options = {}) {
    std::string command = "cd '" + dir.Path().string() +
                          "' && env -u QT_QPA_PLATFORM DISPLAY=" + display.Name() + " " +
                          options.environment + " '" + VELKO_SCRIPTS + "/drive-viewer' --seconds " +
                          std::to_string(options.seconds);
    if (options.limit_kb) command += " --limit-kb " + std::to_string(*options.limit_kb);
    command += " '" + std::string(VELKO_BINARY_DIR) + "/viewer/velko' " + args +
               " >driven.txt 2>driven-err.txt";
    DrivenRun run;
    if (std::system(command.c_str()) != 0) run.end = "drive-viewer failed";
    std::ifstream driven(dir.Path() / "driven.txt");
    for (std::string line; std::getline(driven, line);) {
        if (line.rfind("box: ", 0) == 0) {
            std::string text = line.substr(5);
            for (size_t at = text.find("\\n"); at != std::string::npos; at = text.find("\\n", at))
                text.replace(at, 2, "\n");
            run.boxes.push_back(text);
        } else if (line.rfind("peak: ", 0) != 0) {
            run.end = line;
        }
    }
    std::ifstream err(dir.Path() / "driven-err.txt");
    run.err.assign(std::istreambuf_iterator<char>(err), {});
    return run;
}

// A display of each test's own, ready for clients before the test begins.
class RealWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        display_ = std::make_unique<VirtualDisplay>();
        ASSERT_FALSE(display_->Name().empty()) << "Xvfb did not start";
    }
    void TearDown() override { display_.reset(); }

    DrivenRun Drive(const std::string& args, const DriveOptions& options = {}) {
        return DriveViewer(*display_, dir_, args, options);
    }

    std::unique_ptr<VirtualDisplay> display_;
    TempDir dir_;
};

}  // namespace velko::testing
