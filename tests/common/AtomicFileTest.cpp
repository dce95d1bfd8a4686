#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <optional>

#include <pwd.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/AtomicFile.h"
#include "common/FileModeLimit.h"
#include "tests/support/TempDir.h"

namespace {
size_t entriesIn(const std::string& dir) {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++n;
    return n;
}

// Makes writes beyond `bytes` fail as on a full disk, for this process only.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lim = old_;
        lim.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lim);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }

private:
    rlimit old_{};
    void (*oldHandler_)(int) = nullptr;
};

TEST(AtomicFile, ReplacesTheOldFileWhole) {
    TempDir dir;
    const std::string path = dir.file("podani.p7s");
    writeText(path, "old content that is longer than the new one");
    std::string error;
    ASSERT_TRUE(writeFileAtomically(path, "new", 3, &error)) << error;
    EXPECT_EQ(readBytes(path), (std::vector<unsigned char>{'n', 'e', 'w'}));
    EXPECT_EQ(entriesIn(dir.path()), 1u);
}

TEST(AtomicFile, AFailedWriteKeepsTheOldFileAndLeavesNoTemporaryFile) {
    TempDir dir;
    const std::string path = dir.file("podani.p7s");
    writeText(path, "the earlier signature");
    const std::vector<char> big(1 << 20, 'x');
    bool ok = true;
    std::string error;
    int code = 0;
    {
        FileSizeLimit full(64 * 1024);
        ok = writeFileAtomically(path, big.data(), big.size(), &error, kNoFileModeLimit, &code);
    }
    EXPECT_FALSE(ok);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(code, EFBIG) << error;
    EXPECT_EQ(readBytes(path).size(), std::string("the earlier signature").size());
    EXPECT_EQ(entriesIn(dir.path()), 1u);
}

TEST(AtomicFile, FailsWhereNoFileCanBeCreated) {
    TempDir dir;
    writeText(dir.file("notafolder"), "x");
    struct Case {
        std::string path;
        int error;
    } cases[] = {{dir.file("missing/podani.p7s"), ENOENT},
                 {dir.file("notafolder/podani.p7s"), ENOTDIR},
                 {dir.path(), EISDIR}};
    for (const auto& c : cases) {
        for (bool replace : {true, false}) {
            std::string error;
            int code = 0;
            EXPECT_FALSE(replace ? writeFileAtomically(c.path, "x", 1, &error, 0777, &code)
                                 : writeNewFileAtomically(c.path, "x", 1, &error, 0777, &code))
                << c.path;
            EXPECT_FALSE(error.empty()) << c.path;
            EXPECT_EQ(code, c.error) << c.path << ": " << error;
        }
    }
}

mode_t modeOf(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 07777;
}

class Umask {
public:
    explicit Umask(mode_t mask) : old_(umask(mask)) {}
    ~Umask() { umask(old_); }

private:
    mode_t old_;
};

TEST(AtomicFile, ANewFileGetsNoMoreThanTheSubmissionsBitsAReplacedOneKeepsItsOwn) {
    constexpr int kNoLimit = -1;
    constexpr int kMissing = -2;  // the submission cannot be looked at
    constexpr int kNew = -1;
    struct Case {
        const char* what;
        mode_t mask;
        int submission;  // its mode, or kNoLimit / kMissing
        int existing;    // the replaced file's mode, or kNew
        mode_t expected;
    } const cases[] = {
        {"no limit: as the umask gives", 022, kNoLimit, kNew, 0644},
        {"private submission", 022, 0600, kNew, 0600},
        {"group-readable submission", 022, 0640, kNew, 0640},
        {"world-readable submission", 022, 0644, kNew, 0644},
        {"executable submission gives no x", 022, 0755, kNew, 0644},
        {"umask stricter than the submission", 077, 0644, kNew, 0600},
        {"umask and submission both cut", 027, 0606, kNew, 0600},
        {"submission gone: private", 022, kMissing, kNew, 0600},
        {"replaced file keeps a wider mode", 022, 0600, 0644, 0644},
        {"replaced private file stays private", 022, 0644, 0600, 0600},
        {"replaced file keeps an odd mode", 022, kNoLimit, 0604, 0604},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string submission = dir.file("podani.xml");
        const std::string target = dir.file("podani.p7s");
        if (c.submission >= 0) {
            writeText(submission, "<a/>");
            ASSERT_EQ(chmod(submission.c_str(), static_cast<mode_t>(c.submission)), 0);
        }
        if (c.existing != kNew) {
            writeText(target, "earlier");
            ASSERT_EQ(chmod(target.c_str(), static_cast<mode_t>(c.existing)), 0);
        }
        const Umask mask(c.mask);
        const mode_t limit =
            c.submission != kNoLimit ? fileModeLimitOf(submission) : kNoFileModeLimit;
        std::string error;
        ASSERT_TRUE(writeFileAtomically(target, "new", 3, &error, limit)) << error;
        EXPECT_EQ(modeOf(target), c.expected) << std::oct << modeOf(target);
    }
    // Without a limit, the umask alone.
    TempDir dir;
    const Umask mask(022);
    ASSERT_TRUE(writeFileAtomically(dir.file("a"), "x", 1));
    EXPECT_EQ(modeOf(dir.file("a")), 0644u);
}

TEST(AtomicFile, AnUncommittedFileLeavesNothingBehind) {
    TempDir dir;
    {
        AtomicFile f(dir.file("a.p7s"));
        ASSERT_TRUE(f.open());
        std::fputs("partial", f.stream());
    }
    EXPECT_EQ(entriesIn(dir.path()), 0u);
}
TEST(AtomicFile, ANewFileNeverReplacesWhatHoldsItsName) {
    TempDir dir;
    const std::string path = dir.file("podani-potvrzeni-1.p7s");
    std::string error;
    ASSERT_TRUE(writeNewFileAtomically(path, "první", 6, &error)) << error;
    int code = 0;
    EXPECT_FALSE(writeNewFileAtomically(path, "druhé", 6, &error, kNoFileModeLimit, &code));
    EXPECT_EQ(code, EEXIST);
    AtomicFile f(path);
    ASSERT_TRUE(f.open());
    std::fputs("třetí", f.stream());
    EXPECT_FALSE(f.commitNew());
    EXPECT_EQ(f.errorCode(), EEXIST);
    const auto bytes = readBytes(path);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "první");
    EXPECT_EQ(entriesIn(dir.path()), 1u);
}

// A program killed while it writes leaves nothing of the file behind.
TEST(AtomicFile, AWriterKilledHalfWayLeavesNothing) {
    TempDir dir;
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        AtomicFile f(dir.file("podani.p7s"));
        const bool opened =
            f.open() && std::fputs("half", f.stream()) >= 0 && std::fflush(f.stream()) == 0;
        [[maybe_unused]] const ssize_t w = write(ready[1], opened ? "y" : "n", 1);
        for (;;) pause();
    }
    close(ready[1]);
    char c = 0;
    EXPECT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    EXPECT_EQ(c, 'y');
    EXPECT_EQ(entriesIn(dir.path()), 0u);
}

// The programs make themselves not dumpable, which takes /proc/self from the
// user; a file without a name still gets one, also for an ordinary user.
TEST(AtomicFile, WorksInAProcessThatIsNotDumpable) {
    TempDir dir;
    const passwd* nobody = getpwnam("nobody");
    const bool asNobody = geteuid() == 0 && nobody;
    if (asNobody) {
        ASSERT_EQ(chown(dir.path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    }
    const pid_t pid = fork();
    if (pid == 0) {
        if (asNobody && (setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0)) _exit(2);
        if (prctl(PR_SET_DUMPABLE, 0) != 0) _exit(3);
        const bool ok = writeFileAtomically(dir.file("a.p7s"), "new", 3) &&
                        writeFileAtomically(dir.file("a.p7s"), "newer", 5) &&
                        writeNewFileAtomically(dir.file("b.p7s"), "own", 3);
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(readBytes(dir.file("a.p7s")), (std::vector<unsigned char>{'n', 'e', 'w', 'e', 'r'}));
    EXPECT_EQ(readBytes(dir.file("b.p7s")), (std::vector<unsigned char>{'o', 'w', 'n'}));
    EXPECT_EQ(entriesIn(dir.path()), 2u);
}
}  // namespace
