// Files written whole where the file system has no files without a name
// (O_TMPFILE refused, as on some network file systems): the hidden file that
// takes its place is never left behind by a failure, and one left by a
// writer that was killed goes at the next opening in that folder, while a
// live writer's stays. The test binary's own open() and openat() refuse
// O_TMPFILE for this process; its umask() notes every call, since changing
// the umask to read it would race with the other threads of the window.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <filesystem>
#include <set>
#include <string>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/AtomicFile.h"
#include "tests/support/TempDir.h"

namespace {
bool refuseTmpfile = true;
int umaskCalls = 0;

int openWith(int dirFd, const char* path, int flags, mode_t mode) {
    if (refuseTmpfile && (flags & O_TMPFILE) == O_TMPFILE) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return static_cast<int>(syscall(SYS_openat, dirFd, path, flags, mode));
}

mode_t modeArgument(int flags, va_list ap) {
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(ap, mode_t) : 0;
}
}  // namespace

extern "C" int open(const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = modeArgument(flags, ap);
    va_end(ap);
    return openWith(AT_FDCWD, path, flags, mode);
}

extern "C" int open64(const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = modeArgument(flags, ap);
    va_end(ap);
    return openWith(AT_FDCWD, path, flags, mode);
}

extern "C" int openat(int dirFd, const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = modeArgument(flags, ap);
    va_end(ap);
    return openWith(dirFd, path, flags, mode);
}

extern "C" mode_t umask(mode_t mask) {
    ++umaskCalls;
    return static_cast<mode_t>(syscall(SYS_umask, mask));
}

namespace {

std::set<std::string> namesIn(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

std::string text(const std::string& path) {
    const auto b = readBytes(path);
    return std::string(b.begin(), b.end());
}

// A child that opens an AtomicFile for target, writes a little, says so and waits.
pid_t writerInChild(const std::string& target) {
    int ready[2];
    if (pipe(ready) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        AtomicFile f(target);
        const bool opened =
            f.open() && std::fputs("half", f.stream()) >= 0 && std::fflush(f.stream()) == 0;
        [[maybe_unused]] const ssize_t w = write(ready[1], opened ? "y" : "n", 1);
        for (;;) pause();
    }
    close(ready[1]);
    char c = 0;
    const bool ok = read(ready[0], &c, 1) == 1 && c == 'y';
    close(ready[0]);
    return ok ? pid : -1;
}

void stop(pid_t pid) {
    if (kill(pid, SIGKILL) == 0) waitpid(pid, nullptr, 0);
}

// A writer in a child process, stopped at the latest when this goes.
struct Writer {
    explicit Writer(const std::string& target) : pid(writerInChild(target)) {}
    ~Writer() { end(); }
    void end() {
        if (pid > 0) stop(pid);
        pid = -1;
    }
    pid_t pid;
};

class WithoutTmpfile : public ::testing::Test {
protected:
    void SetUp() override {
        refuseTmpfile = true;
        umaskCalls = 0;
    }
    void TearDown() override {
        EXPECT_EQ(umaskCalls, 0) << "the umask was changed to read it";
        refuseTmpfile = false;
    }
    TempDir dir;
};

TEST_F(WithoutTmpfile, FilesAreWrittenWholeAndANewNameIsNeverReplaced) {
    const std::string path = dir.file("podani.p7s");
    std::string error;
    ASSERT_TRUE(writeFileAtomically(path, "first", 5, &error)) << error;
    ASSERT_TRUE(writeFileAtomically(path, "second", 6, &error)) << error;
    int code = 0;
    EXPECT_FALSE(writeNewFileAtomically(path, "third", 5, &error, kNoFileModeLimit, &code));
    EXPECT_EQ(code, EEXIST);
    ASSERT_TRUE(writeNewFileAtomically(dir.file("nove.p7s"), "own", 3, &error)) << error;
    EXPECT_EQ(text(path), "second");
    EXPECT_EQ(text(dir.file("nove.p7s")), "own");
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"podani.p7s", "nove.p7s"}));
}

TEST_F(WithoutTmpfile, AFailureLeavesNoStrayFile) {
    const std::string path = dir.file("podani.p7s");
    writeText(path, "the earlier signature");
    const std::vector<char> big(1 << 20, 'x');
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    const auto handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit full = old;
    full.rlim_cur = 64 * 1024;
    setrlimit(RLIMIT_FSIZE, &full);
    int replaced = 0, made = 0;
    const bool replacedOk =
        writeFileAtomically(path, big.data(), big.size(), nullptr, kNoFileModeLimit, &replaced);
    const bool madeOk = writeNewFileAtomically(dir.file("nove.p7s"), big.data(), big.size(),
                                               nullptr, kNoFileModeLimit, &made);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, handler);
    EXPECT_FALSE(replacedOk);
    EXPECT_FALSE(madeOk);
    EXPECT_EQ(replaced, EFBIG);
    EXPECT_EQ(made, EFBIG);
    {
        AtomicFile uncommitted(dir.file("jiny.p7s"));
        ASSERT_TRUE(uncommitted.open());
        std::fputs("partial", uncommitted.stream());
    }
    EXPECT_EQ(text(path), "the earlier signature");
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"podani.p7s"});
}

TEST_F(WithoutTmpfile, AKilledWritersFileGoesAtTheNextOpeningALiveWritersStays) {
    const pid_t killed = writerInChild(dir.file("a.p7s"));
    ASSERT_GT(killed, 0);
    stop(killed);
    const auto leftover = namesIn(dir.path());
    ASSERT_EQ(leftover.size(), 1u);
    EXPECT_EQ(leftover.begin()->rfind(".tarnovel-", 0), 0u) << *leftover.begin();

    // The next writer in that folder removes it, and keeps its own while it lives.
    Writer live(dir.file("b.p7s"));
    ASSERT_GT(live.pid, 0);
    const auto own = namesIn(dir.path());
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(own.begin()->rfind(".tarnovel-", 0), 0u) << *own.begin();
    EXPECT_NE(own, leftover);

    std::string error;
    ASSERT_TRUE(writeFileAtomically(dir.file("c.p7s"), "c", 1, &error)) << error;
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{*own.begin(), "c.p7s"}));
    live.end();
    ASSERT_TRUE(writeFileAtomically(dir.file("c.p7s"), "c", 1, &error)) << error;
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"c.p7s"});
}

TEST_F(WithoutTmpfile, WithTmpfileTheUmaskIsNotTouchedEither) {
    refuseTmpfile = false;
    std::string error;
    ASSERT_TRUE(writeFileAtomically(dir.file("a.p7s"), "a", 1, &error)) << error;
    ASSERT_TRUE(writeNewFileAtomically(dir.file("b.p7s"), "b", 1, &error)) << error;
}

}  // namespace
