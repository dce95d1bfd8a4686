// A receipt is never lost between the steps of keeping it: not when the
// program dies just before the new receipt takes the confirmation's name,
// and not when a second sending keeps its receipt at that very moment. The
// test binary's own rename() can stop its process right before the
// confirmation's name changes: killed there, or paused until told to go on.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "submit/Sending.h"
#include "tests/submit/Receipts.h"
#include "tests/support/TempDir.h"

namespace {
enum class AtRename { Pass, Die, Pause };
AtRename atRename = AtRename::Pass;
std::string renameTarget;
int pausedFd = -1, goOnFd = -1;
}  // namespace

extern "C" int rename(const char* from, const char* to) {
    if (atRename != AtRename::Pass && renameTarget == to) {
        if (atRename == AtRename::Die) kill(getpid(), SIGKILL);
        [[maybe_unused]] const ssize_t w = write(pausedFd, "p", 1);
        char c = 0;
        [[maybe_unused]] const ssize_t r = read(goOnFd, &c, 1);
    }
    return static_cast<int>(syscall(SYS_renameat, AT_FDCWD, from, AT_FDCWD, to));
}

namespace {

using Folder = std::map<std::string, std::string>;

Folder folderOf(const std::string& path) {
    Folder files;
    for (const auto& entry : std::filesystem::directory_iterator(path)) {
        const auto bytes = readBytes(entry.path().string());
        files[entry.path().filename().string()] = std::string(bytes.begin(), bytes.end());
    }
    return files;
}

std::string describe(const Folder& folder) {
    std::string text;
    for (const auto& [name, content] : folder)
        text += "  " + name + " (" + std::to_string(content.size()) + " bytes)\n";
    return text;
}

TransferResult answered(const std::string& body) {
    TransferResult r;
    r.status = TransferStatus::Answered;
    r.requestSent = true;
    r.httpStatus = 200;
    r.body = body;
    return r;
}

// Concludes a sending in a child process, which ends with 0 when the
// receipt was filed.
pid_t concludeInChild(const std::string& receipt, const SendPlan& plan, AtRename at) {
    const pid_t pid = fork();
    if (pid == 0) {
        atRename = at;
        renameTarget = plan.confirmationPath;
        const SendOutcome outcome = concludeSending(answered(receipt), plan);
        _exit(outcome.kind == SendOutcomeKind::Filed ? 0 : 1);
    }
    return pid;
}

int exitOf(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

class ReceiptCrash : public ::testing::Test {
protected:
    void SetUp() override {
        plan.basePath = dir.file("podani");
        plan.confirmationPath = dir.file("podani-potvrzeni.p7s");
        plan.receiptRoots = roots.file("root.pem");
        writeBytes(plan.confirmationPath, std::vector<unsigned char>(first.begin(), first.end()));
    }
    // Every receipt lies under some name.
    void expectKept(const std::vector<std::string>& receipts) {
        const Folder now = folderOf(dir.path());
        for (const std::string& r : receipts) {
            bool found = false;
            for (const auto& [name, content] : now) found = found || content == r;
            EXPECT_TRUE(found) << "a receipt is lost; in the folder:\n" << describe(now);
        }
    }

    TempDir dir, roots;
    receipts::Facility facility =
        receipts::makeFacility(receipts::kFacility, roots.file("root.pem"));
    std::string first = receipts::receipt(facility, "111");
    SendPlan plan;
};

TEST_F(ReceiptCrash, KilledBeforeTheNewReceiptTakesTheConfirmationsName) {
    const std::string second = receipts::receipt(facility, "222");
    EXPECT_EQ(exitOf(concludeInChild(second, plan, AtRename::Die)), -SIGKILL);
    // Synced under its own number, beside the earlier one, which is untouched.
    EXPECT_TRUE(folderOf(dir.path()) == (Folder{{"podani-potvrzeni.p7s", first},
                                                {"podani-potvrzeni-111.p7s", first},
                                                {"podani-potvrzeni-222.p7s", second}}))
        << describe(folderOf(dir.path()));

    // The same receipt kept again afterwards takes the confirmation's name.
    const SendOutcome again = concludeSending(answered(second), plan);
    EXPECT_EQ(again.kind, SendOutcomeKind::Filed);
    EXPECT_EQ(again.savedPath, plan.confirmationPath);
    EXPECT_TRUE(folderOf(dir.path())["podani-potvrzeni.p7s"] == second);
    expectKept({first, second});
}

// Two programs keep a receipt for the same submission at once: the first
// stops just before its receipt takes the confirmation's name, the second
// comes meanwhile, and then the first goes on.
TEST_F(ReceiptCrash, TwoSendingsAtOnceLoseNoReceipt) {
    const std::string a = receipts::receipt(facility, "222");
    const std::string b = receipts::receipt(facility, "333");
    int paused[2], goOn[2];
    ASSERT_EQ(pipe(paused), 0);
    ASSERT_EQ(pipe(goOn), 0);
    pausedFd = paused[1];
    goOnFd = goOn[0];
    const pid_t keepingA = concludeInChild(a, plan, AtRename::Pause);
    char c = 0;
    pollfd p{paused[0], POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 30000), 1) << "the first never came to its rename";
    ASSERT_EQ(read(paused[0], &c, 1), 1);

    const pid_t keepingB = concludeInChild(b, plan, AtRename::Pass);
    // Until the second has finished or waits for the first (its receipt is
    // then on disk under its number).
    int secondExit = -1000;
    for (int i = 0; i < 300; ++i) {
        if (waitpid(keepingB, nullptr, WNOHANG) == keepingB) {
            secondExit = 0;
            break;
        }
        if (fileExists(dir.file("podani-potvrzeni-333.p7s"))) {
            usleep(300 * 1000);
            break;
        }
        usleep(10 * 1000);
    }
    ASSERT_EQ(write(goOn[1], "g", 1), 1);
    EXPECT_EQ(exitOf(keepingA), 0);
    if (secondExit == -1000) {
        EXPECT_EQ(exitOf(keepingB), 0);
    }
    for (int fd : {paused[0], paused[1], goOn[0], goOn[1]}) close(fd);
    expectKept({first, a, b});
    // The second waited for the first, and then kept its receipt aside.
    EXPECT_TRUE(folderOf(dir.path()) == (Folder{{"podani-potvrzeni.p7s", b},
                                                {"podani-potvrzeni-111.p7s", first},
                                                {"podani-potvrzeni-222.p7s", a}}))
        << describe(folderOf(dir.path()));
}

}  // namespace
