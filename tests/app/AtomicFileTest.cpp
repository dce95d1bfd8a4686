#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include <sys/resource.h>

#include "app/AtomicFile.h"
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
    {
        FileSizeLimit full(64 * 1024);
        ok = writeFileAtomically(path, big.data(), big.size(), &error);
    }
    EXPECT_FALSE(ok);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(readBytes(path).size(), std::string("the earlier signature").size());
    EXPECT_EQ(entriesIn(dir.path()), 1u);
}

TEST(AtomicFile, FailsWhereNoFileCanBeCreated) {
    TempDir dir;
    writeText(dir.file("notafolder"), "x");
    struct Case {
        std::string path;
    } cases[] = {
        {dir.file("missing/podani.p7s")}, {dir.file("notafolder/podani.p7s")}, {dir.path()}};
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(writeFileAtomically(c.path, "x", 1, &error)) << c.path;
        EXPECT_FALSE(error.empty()) << c.path;
    }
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
}  // namespace
