#include <gtest/gtest.h>

#include <cerrno>

#include <sys/stat.h>

#include "common/Files.h"
#include "tests/support/TempDir.h"

namespace {

// Reading a FIFO without a writer would wait for ever; a folder or a device
// is no file of the user's either.
TEST(Files, OnlyRegularFilesAreReadAndNothingWaits) {
    TempDir dir;
    ASSERT_EQ(mkfifo(dir.file("fifo.xml").c_str(), 0600), 0);
    ASSERT_EQ(mkdir(dir.file("slozka.xml").c_str(), 0700), 0);
    for (const std::string& path : {dir.file("fifo.xml"), dir.file("slozka.xml"),
                                    std::string("/dev/zero"), std::string("/dev/null")}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(readFileUpTo(path, 1024).status, CappedReadStatus::NotRegular);
        EXPECT_EQ(openRegularFile(path).status, OpenStatus::NotRegular);
    }
    const CappedRead missing = readFileUpTo(dir.file("chybi.xml"), 1024);
    EXPECT_EQ(missing.status, CappedReadStatus::CannotOpen);
    EXPECT_EQ(missing.error, ENOENT);

    writeText(dir.file("a.xml"), "<a/>");
    const CappedRead ok = readFileUpTo(dir.file("a.xml"), 1024);
    ASSERT_EQ(ok.status, CappedReadStatus::Ok);
    EXPECT_EQ(std::string(ok.data.begin(), ok.data.end()), "<a/>");
    EXPECT_EQ(readFileUpTo(dir.file("a.xml"), 3).status, CappedReadStatus::TooLarge);
}

}  // namespace
