// The real program, started as its own process: closing its window ends it
// with exit status -1 (255 as the shell sees it).
#include "tests/support/GuiTest.h"

#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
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
    const pid_t closer = spawn({X_CLOSE_WINDOW, "Tarnovel 1.6.1", "30"});
    ASSERT_GT(closer, 0);
    EXPECT_EQ(waitFor(closer, 40), 0) << "the window did not appear";
    EXPECT_EQ(waitFor(program, 20), 255);
}
}  // namespace
