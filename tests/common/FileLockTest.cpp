#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/FileLock.h"
#include "tests/support/TempDir.h"

namespace {

// A child process that takes the lock, says so through a pipe and waits to be killed.
pid_t holdInChild(const std::string& path) {
    int ready[2];
    if (pipe(ready) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        FileLock lock = FileLock::acquire(path);
        const char c = lock.locked() ? 'y' : 'n';
        [[maybe_unused]] const ssize_t w = write(ready[1], &c, 1);
        for (;;) pause();
    }
    close(ready[1]);
    char c = 0;
    const bool ok = read(ready[0], &c, 1) == 1 && c == 'y';
    close(ready[0]);
    return ok ? pid : -1;
}

TEST(FileLock, ASecondProcessFindsItBusyUntilTheHolderEndsHoweverItEnds) {
    TempDir dir;
    const std::string path = dir.file(".podani.tarnovel-lock");
    const pid_t holder = holdInChild(path);
    ASSERT_GT(holder, 0);
    EXPECT_EQ(FileLock::acquire(path).status(), FileLock::Status::Busy);

    // Killed, not let go: the kernel releases the lock all the same.
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    FileLock lock = FileLock::acquire(path);
    EXPECT_TRUE(lock.locked());
    lock.release();
    EXPECT_FALSE(fileExists(path)) << "the lock file stays behind";
    EXPECT_TRUE(FileLock::acquire(path).locked());
}

TEST(FileLock, AFolderThatIsGoneIsAFailureWithItsReason) {
    TempDir dir;
    const FileLock lock = FileLock::acquire(dir.file("smazana/.x.tarnovel-lock"));
    EXPECT_EQ(lock.status(), FileLock::Status::Failed);
    EXPECT_EQ(lock.error(), ENOENT);
}

}  // namespace
