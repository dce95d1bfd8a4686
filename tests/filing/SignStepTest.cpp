// The signing step as both front ends run it: what it refuses before writing
// anything, and what it replaces.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <string>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/CryptoInit.h"
#include "filing/SignStep.h"
#include "filing/SubmissionLock.h"
#include "tests/sign/SignCheck.h"
#include "tests/submit/Receipts.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCerts.h"

namespace {

using Folder = std::map<std::string, std::string>;

// Takes a snapshot of a folder, name to content, so that comparing two of them shows a file added,
// removed or changed. It does not go into subfolders.
Folder folderOf(const std::string& path) {
    Folder files;
    for (const auto& entry : std::filesystem::directory_iterator(path)) {
        // Stands for anything that is not a regular file, so a folder lying at the signature's
        // name is part of the snapshot without being read.
        std::string content = "<folder>";
        if (entry.is_regular_file()) {
            const auto bytes = readBytes(entry.path().string());
            content.assign(bytes.begin(), bytes.end());
        }
        files[entry.path().filename().string()] = content;
    }
    return files;
}

const std::string kXml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Pisemnost><DPHDP3/></Pisemnost>\n";

// Gives each test a fresh certificate over one shared key, and empty folders to work in.
class SignStepTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The library has to be ready before the certificate is made on the next line.
        ASSERT_TRUE(initCryptoLibrary());
        cert = testcerts::makeCert(testcerts::named("Jana Účetní"), testcerts::sharedKey());
    }
    // Without an argument the signer uses the fixture's certificate. Only the raw pointer is
    // passed on, so the owner of a certificate given here must outlive the signer.
    Signer signer(X509* c = nullptr) { return Signer{c ? c : cert.get(), testcerts::sharedKey()}; }

    // The facility's root goes into roots, since dir is deleted and made anew for each case of the
    // first test.
    TempDir dir, roots;
    ossl::X509Ptr cert;
};

// Each refusal is checked three ways: its kind, the verdict InputProblem, and a folder that is the
// same before and after, which also rules out temporary and lock files left behind.
TEST_F(SignStepTest, RefusesBeforeWritingAnything) {
    const auto facility = receipts::makeFacility(receipts::kFacility, roots.file("root.pem"));
    testcerts::CertRecipe expiredRecipe = testcerts::named("Jana Účetní");
    // Valid from two years ago until one year ago, in seconds from now.
    expiredRecipe.notBeforeOffset = -2L * 365 * 24 * 3600;
    expiredRecipe.notAfterOffset = -365L * 24 * 3600;
    const auto expired = testcerts::makeCert(expiredRecipe, testcerts::sharedKey());
    testcerts::CertRecipe futureRecipe = testcerts::named("Jana Účetní");
    // Becomes valid only tomorrow, 86400 seconds from now.
    futureRecipe.notBeforeOffset = 24 * 3600;
    const auto future = testcerts::makeCert(futureRecipe, testcerts::sharedKey());

    struct Case {
        const char* what;
        // Runs after the folder was emptied and a.xml written, so it adds only what is special to
        // the case. An ASSERT inside it leaves just the lambda, not the test.
        std::function<void()> arrange;
        std::string submission;
        // Null means the fixture's certificate. The others point into expired and future above,
        // which stay alive for the whole loop.
        X509* cert;
        SignOutcomeKind kind;
    } const cases[] = {
        {"a certificate that expired", [] {}, "a.xml", expired.get(),
         SignOutcomeKind::CertificateNotValid},
        {"a certificate not valid yet", [] {}, "a.xml", future.get(),
         SignOutcomeKind::CertificateNotValid},
        {"the receipt lies at the signature's name (a-potvrzeni.xml signs into a-potvrzeni.p7s)",
         [&] {
             writeText(dir.file("a-potvrzeni.xml"), kXml);
             writeText(dir.file("a-potvrzeni.p7s"), receipts::receipt(facility, "4711"));
         },
         "a-potvrzeni.xml", nullptr, SignOutcomeKind::SignatureNameTaken},
        {"some other file lies at the signature's name",
         [&] { writeText(dir.file("a.p7s"), "poznámky, žádný podpis"); }, "a.xml", nullptr,
         SignOutcomeKind::SignatureNameTaken},
        {"someone else's signature of an XML document lies at the signature's name",
         [&] {
             // The key is the same as the fixture's; the certificate and the signed document are
             // what differ.
             const auto other =
                 testcerts::makeCert(testcerts::named("Cizí"), testcerts::sharedKey());
             writeText(dir.file("smlouva.xml"), "<smlouva/>");
             ASSERT_EQ(signFile(other.get(), testcerts::sharedKey(), dir.file("smlouva.xml"),
                                dir.file("a.p7s")),
                       SignResult::Signed);
         },
         "a.xml", nullptr, SignOutcomeKind::SignatureNameTaken},
        {"the signature of another file of the same name (a.txt) lies there",
         [&] {
             // Signed with our own certificate, so the signer alone does not make a signature
             // replaceable: a.txt and a.xml both lead to a.p7s, and this one holds the content of
             // a.txt.
             writeText(dir.file("a.txt"), "<Pisemnost><jine/></Pisemnost>");
             ASSERT_EQ(
                 signFile(cert.get(), testcerts::sharedKey(), dir.file("a.txt"), dir.file("a.p7s")),
                 SignResult::Signed);
         },
         "a.xml", nullptr, SignOutcomeKind::SignatureNameTaken},
        {"a folder lies at the signature's name",
         [&] { std::filesystem::create_directory(dir.file("a.p7s")); }, "a.xml", nullptr,
         SignOutcomeKind::SignatureNameTaken},
        {"the signature's name is the file itself", [&] { writeText(dir.file("z.p7s"), kXml); },
         "z.p7s", nullptr, SignOutcomeKind::SignatureIsInput},
        {"a password file", [&] { writeText(dir.file("heslo.txt"), "tajné\n"); }, "heslo.txt",
         nullptr, SignOutcomeKind::NotASubmission},
        {"a receipt saved under another name given as the submission",
         [&] { writeText(dir.file("potvrzeni.xml"), receipts::receipt(facility, "1")); },
         "potvrzeni.xml", nullptr, SignOutcomeKind::NotASubmission},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(dir.path());
        std::filesystem::create_directory(dir.path());
        writeText(dir.file("a.xml"), kXml);
        c.arrange();
        // Taken after arrange, so the case's own files count as already there.
        const Folder before = folderOf(dir.path());
        // A new session for each case, as a session remembers what it signed and would carry that
        // into the next one.
        SigningSession session(signer(c.cert));
        const SignOutcome out = session.sign(dir.file(c.submission), false);
        EXPECT_EQ(out.kind, c.kind);
        EXPECT_EQ(out.verdict, Verdict::InputProblem);
        EXPECT_EQ(folderOf(dir.path()), before);
    }
}

// Needs a file system that tells upper and lower case apart: dvojce.xml and dvojce.XML are two
// files here, and both would be signed into dvojce.p7s.
TEST_F(SignStepTest, ReplacesItsOwnSignatureOnlyAndNeverWritesTwoSubmissionsIntoOneName) {
    writeText(dir.file("dvojce.xml"), kXml);
    writeText(dir.file("dvojce.XML"), "<Pisemnost><jina/></Pisemnost>");
    SigningSession first(signer());
    ASSERT_EQ(first.sign(dir.file("dvojce.xml"), false).kind, SignOutcomeKind::Signed);
    const auto oldSignature = readBytes(dir.file("dvojce.p7s"));

    // A later run signs again over its own earlier signature.
    writeText(dir.file("dvojce.xml"), kXml + "<!-- opraveno -->");
    // A new session knows nothing of the first one, so the earlier signature can be recognised
    // only from the file on disk. It is still ours although the submission's text has changed
    // since.
    SigningSession batch(signer());
    const SignOutcome again = batch.sign(dir.file("dvojce.xml"), false);
    ASSERT_EQ(again.kind, SignOutcomeKind::Signed);
    EXPECT_EQ(again.existing.kind, ExistingFile::OurSignature);
    EXPECT_NE(readBytes(dir.file("dvojce.p7s")), oldSignature);

    // Within one batch the second file of the same name is refused, the first stands.
    const auto signedFirst = readBytes(dir.file("dvojce.p7s"));
    // Refused because of what this session signed before, hence OutputTaken with the name of the
    // other submission, and not SignatureNameTaken as for a file merely found on disk.
    const SignOutcome second = batch.sign(dir.file("dvojce.XML"), false);
    EXPECT_EQ(second.kind, SignOutcomeKind::OutputTaken);
    EXPECT_EQ(second.otherSubmission, dir.file("dvojce.xml"));
    EXPECT_EQ(readBytes(dir.file("dvojce.p7s")), signedFirst);
    // The same file named twice, under any spelling of its path, is signed once.
    const SignOutcome twice = batch.sign(dir.path() + "/./dvojce.xml", false);
    // The path differs as text but leads to the same file. That counts as done, not as an error,
    // and the signature is not made again.
    EXPECT_EQ(twice.kind, SignOutcomeKind::SignedAlready);
    EXPECT_EQ(twice.verdict, Verdict::Done);
    EXPECT_EQ(readBytes(dir.file("dvojce.p7s")), signedFirst);
    const auto signature = signcheck::readSignature(dir.file("dvojce.p7s"), cert.get());
    EXPECT_TRUE(signature.verifies);
    // The signature left in the end covers the corrected text, the one with the comment added.
    EXPECT_EQ(signature.content, readBytes(dir.file("dvojce.xml")));
}

TEST_F(SignStepTest, AControlStatementSignsItsArchive) {
    writeText(dir.file("kh.xml"), kXml);
    SigningSession session(signer());
    const SignOutcome out = session.sign(dir.file("kh.xml"), true);
    ASSERT_EQ(out.kind, SignOutcomeKind::Signed);
    EXPECT_EQ(out.archivePath, dir.file("kh.zip"));
    const auto zip = signcheck::readZip(dir.file("kh.zip"));
    // One entry, under the bare file name without its folder.
    ASSERT_EQ(zip.names, std::vector<std::string>{"kh.xml"});
    // What is signed is the archive's bytes, not the XML inside it.
    EXPECT_EQ(signcheck::readSignature(dir.file("kh.p7s"), cert.get()).content,
              readBytes(dir.file("kh.zip")));
}

TEST_F(SignStepTest, ASubmissionAnotherProgramWorksOnIsBusyAndLeftAlone) {
    writeText(dir.file("a.xml"), kXml);
    // The child reports through this pipe once it has tried for the lock, so the parent waits for
    // exactly that moment and needs no sleep.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    if (holder == 0) {
        // Held by a process of its own, as a second program would hold it. The child never gets
        // back into the test framework: it waits until it is killed.
        FileLock lock = lockSubmission(dir.file("a.xml"));
        const char c = lock.locked() ? 'y' : 'n';
        [[maybe_unused]] const ssize_t w = write(ready[1], &c, 1);
        for (;;) pause();
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    SigningSession session(signer());
    EXPECT_EQ(session.sign(dir.file("a.xml"), false).kind, SignOutcomeKind::Busy);
    EXPECT_FALSE(fileExists(dir.file("a.p7s")));
    kill(holder, SIGKILL);
    // kill() only sends the signal. Waiting for the child makes sure it is gone before the next
    // signing, which could otherwise still find the submission busy.
    waitpid(holder, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
    // The same session that was refused can sign later, so Busy is not remembered against the
    // file.
    EXPECT_EQ(session.sign(dir.file("a.xml"), false).kind, SignOutcomeKind::Signed);
    // A killed holder cannot tidy up after itself, so the signing above has to leave no lock file,
    // whoever made it.
    EXPECT_FALSE(fileExists(lockPathFor(dir.file("a.xml")))) << "the lock file stays behind";
}

}  // namespace
