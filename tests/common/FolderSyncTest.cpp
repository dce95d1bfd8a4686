// Whether a committed file's folder is synced after the rename: without it a
// crash right after "Odesláno" can bring back the folder without the new
// name. The test binary's own fsync() and rename() take the place of the C
// library's for this process; they note each call and pass it on.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "common/AtomicFile.h"
#include "sign/ControlArchive.h"
#include "tests/support/TempDir.h"

namespace {
bool watching = false;
std::vector<std::string> calls;

std::string pathOfFd(int fd) {
    char buf[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string("?");
}
}  // namespace

extern "C" int fsync(int fd) {
    if (watching) {
        struct stat st {};
        const bool dir = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
        calls.push_back((dir ? "fsync folder " : "fsync file ") + pathOfFd(fd));
    }
    return static_cast<int>(syscall(SYS_fsync, fd));
}

extern "C" int rename(const char* from, const char* to) {
    if (watching) calls.push_back(std::string("rename ") + to);
    return static_cast<int>(syscall(SYS_renameat, AT_FDCWD, from, AT_FDCWD, to));
}

namespace {

class FolderSync : public ::testing::Test {
protected:
    void SetUp() override {
        calls.clear();
        watching = true;
    }
    void TearDown() override { watching = false; }
    // The calls from the rename of `target` on, as they should be: the data
    // synced before, the folder after.
    void expectSyncedAround(const std::string& target) {
        watching = false;
        size_t renamed = calls.size();
        for (size_t i = 0; i < calls.size(); ++i)
            if (calls[i] == "rename " + target) renamed = i;
        ASSERT_LT(renamed, calls.size()) << ::testing::PrintToString(calls);
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "rename " + target), 1);
        ASSERT_GT(renamed, 0u);
        EXPECT_EQ(calls[renamed - 1].rfind("fsync file " + dir.path() + "/", 0), 0u)
            << ::testing::PrintToString(calls);
        ASSERT_LT(renamed + 1, calls.size()) << ::testing::PrintToString(calls);
        EXPECT_EQ(calls[renamed + 1], "fsync folder " + dir.path());
    }
    TempDir dir;
};

TEST_F(FolderSync, AFileIsSyncedThenRenamedThenItsFolderSynced) {
    const std::string target = dir.file("podani.p7s");
    ASSERT_TRUE(writeFileAtomically(target, "signature", 9));
    expectSyncedAround(target);
}

TEST_F(FolderSync, TheArchiveGoesThroughOurOwnSyncedTemporaryFile) {
    writeText(dir.file("podani.xml"), "<Pisemnost/>");
    const std::string archive = dir.file("podani.zip");
    // New, and replaced: both times one rename, synced on either side.
    ASSERT_EQ(addFileToZip(dir.file("podani.xml"), archive, "podani.xml").kind,
              ArchiveResult::Added);
    expectSyncedAround(archive);
    calls.clear();
    watching = true;
    ASSERT_EQ(addFileToZip(dir.file("podani.xml"), archive, "podani.xml").kind,
              ArchiveResult::Added);
    expectSyncedAround(archive);
}

}  // namespace
