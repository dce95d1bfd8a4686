// The process after forbidCoreDumps(), as an ordinary user: no core file, not
// dumpable, and its own /proc/self/fd still serves (naming an unnamed file
// through it is how files are written whole).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "common/CoreDumps.h"
#include "tests/support/TempDir.h"

namespace {

constexpr uid_t kNobody = 65534;

// The steps a child takes; its exit status names the first that failed.
enum Step : int {
    kBecameUser = 10,
    kForbade,
    kNotDumpable,
    kNoCoreLimit,
    kUnnamedFile,
    kWrote,
    kNamedThroughProc,
    kReopenedThroughProc,
};

int childSteps(const std::string& dir) {
    // An ordinary user: root would pass every permission check below.
    if (getuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0))
        return kBecameUser;
    if (forbidCoreDumps() != 0) return kForbade;
    if (prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) != 0) return kNotDumpable;
    rlimit core{};
    if (getrlimit(RLIMIT_CORE, &core) != 0 || core.rlim_cur != 0 || core.rlim_max != 0)
        return kNoCoreLimit;
    const int fd = open(dir.c_str(), O_TMPFILE | O_WRONLY, 0600);
    if (fd < 0) return kUnnamedFile;
    if (write(fd, "podpis", 6) != 6) return kWrote;
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, (dir + "/podani.p7s").c_str(),
               AT_SYMLINK_FOLLOW) != 0)
        return kNamedThroughProc;
    const int again = open(self.c_str(), O_RDONLY);
    if (again < 0) return kReopenedThroughProc;
    close(again);
    close(fd);
    return 0;
}

TEST(CoreDumps, AnOrdinaryUsersProcessDumpsNothingAndStillNamesFilesThroughProc) {
    TempDir dir;
    if (getuid() == 0) {
        ASSERT_EQ(chown(dir.path().c_str(), kNobody, kNobody), 0);
    }
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) _exit(childSteps(dir.path()));
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "failed at step " << WEXITSTATUS(status);
    ASSERT_TRUE(fileExists(dir.file("podani.p7s")));
    EXPECT_EQ(readBytes(dir.file("podani.p7s")),
              (std::vector<unsigned char>{'p', 'o', 'd', 'p', 'i', 's'}));
}

}  // namespace
