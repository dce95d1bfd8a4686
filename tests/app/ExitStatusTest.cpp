// The real program, started as its own process: closing its window ends it
// with exit status -1 (255 as the shell sees it).
#include "tests/support/GuiTest.h"

#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

extern char** environ;

namespace {
pid_t spawn(std::vector<const char*> argv) {
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv.data()), environ) != 0)
        return -1;
    return pid;
}

// Waits for the process; -1 when it has not ended in time (it is then killed).
int waitFor(pid_t pid, int seconds) {
    for (int i = 0; i < seconds * 20; ++i) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 1000;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

TEST(ExitStatus, ClosingTheWindowEndsTheProgramWithMinusOne) {
    const pid_t program = spawn({TARNOVEL_EXE});
    ASSERT_GT(program, 0);
    const pid_t closer = spawn({X_CLOSE_WINDOW, "Tarnovel " TARNOVEL_VERSION, "30"});
    ASSERT_GT(closer, 0);
    EXPECT_EQ(waitFor(closer, 40), 0) << "the window did not appear";
    EXPECT_EQ(waitFor(program, 20), 255);
}
// Started where no display can be reached (from a plain terminal, over ssh,
// or with a display that is gone), the program says so and ends: it used to
// abort inside the toolkit while trying to show that very complaint in a
// message box.
TEST(ExitStatus, WithoutADisplayItSaysWhyAndEnds) {
    for (const char* display : {"", "DISPLAY=:65533 "}) {
        SCOPED_TRACE(display);
        const std::string command = std::string("env -u DISPLAY -u WAYLAND_DISPLAY ") + display +
                                    "'" + TARNOVEL_EXE + "' 2>&1";
        FILE* out = popen(command.c_str(), "r");
        ASSERT_NE(out, nullptr);
        std::string text;
        char buffer[512];
        while (size_t n = fread(buffer, 1, sizeof buffer, out)) text.append(buffer, n);
        const int status = pclose(out);
        ASSERT_TRUE(WIFEXITED(status)) << text;
        EXPECT_EQ(WEXITSTATUS(status), 255) << text;
        EXPECT_NE(text.find("Tarnovel: nelze otevřít okno, program nenašel grafické prostředí"),
                  std::string::npos)
            << text;
    }
}
}  // namespace
