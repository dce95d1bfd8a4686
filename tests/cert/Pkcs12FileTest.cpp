/*
 * Writes PKCS#12 files with chosen contents, passwords and key-derivation costs into a temporary
 * folder, loads them with loadPkcs12 and checks the failure code, the certificate and key handed
 * back, and the OpenSSL error queue. That queue belongs to the thread and outlives a call, so
 * cases that leave reasons in it drain or clear it before the next check. endsProgram divides the
 * failures into those that end the program and those after which it goes on. Child processes serve
 * where a load might run too long or where no earlier test may have loaded the legacy algorithms.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/pkcs12err.h>

#include "cert/Pkcs12File.h"
#include "common/CryptoInit.h"
#include "tests/cert/Pkcs12Fixture.h"
#include "tests/support/Pkcs12Iterations.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCerts.h"

using testcerts::named;
using testcerts::P12Kind;

namespace {

// Whoever opens a file types "" both when it has no password and when its password is empty. The
// PKCS#12 derivation of the MAC key treats these as two different passwords, so loadPkcs12 has to
// accept "" for either kind.
TEST_F(Pkcs12FileTest, OpensFilesAsPeopleHaveThem) {
    struct Case {
        const char* name;
        P12Kind kind;
        const char* passwordMade;   // nullptr: a file without a password
        const char* passwordTyped;  // UTF-8, as the dialog hands it on
    } const cases[] = {
        {"modern", P12Kind::Modern, "heslo", "heslo"},
        {"legacy RC2-40", P12Kind::Legacy, "heslo", "heslo"},
        {"3DES", P12Kind::TripleDes, "heslo", "heslo"},
        {"no password", P12Kind::Modern, nullptr, ""},
        {"no password, legacy", P12Kind::Legacy, nullptr, ""},
        {"empty password", P12Kind::Modern, "", ""},
        {"empty password, legacy", P12Kind::Legacy, "", ""},
        {"non-ASCII password", P12Kind::Modern, "Žluťoučký kůň 2025", "Žluťoučký kůň 2025"},
        {"non-ASCII password, legacy", P12Kind::Legacy, "příliš", "příliš"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write(
            "cert.pfx",
            testcerts::makePkcs12(cert.get(), testcerts::sharedKey(), c.passwordMade, c.kind));
        // Left over from elsewhere; must not survive a good load.
        ERR_raise(ERR_LIB_PKCS12, PKCS12_R_MAC_VERIFY_FAILURE);
        Pkcs12Result r = loadPkcs12(path, c.passwordTyped);
        // The text after << is evaluated only when the assertion fails. On success drainErrors
        // therefore leaves the queue as it was, and the next line can still see whether the
        // planted error survived.
        ASSERT_EQ(r.failure, Pkcs12Failure::None) << drainErrors();
        EXPECT_EQ(ERR_peek_error(), 0u);
        ASSERT_NE(r.contents.cert, nullptr);
        ASSERT_NE(r.contents.key, nullptr);
        EXPECT_EQ(X509_cmp(r.contents.cert.get(), cert.get()), 0);
        // EVP_PKEY_eq answers 1 for equal keys, 0 for different ones and a negative number when it
        // cannot compare them, so a plain truth test would let an error pass as a match.
        EXPECT_EQ(EVP_PKEY_eq(r.contents.key.get(), testcerts::sharedKey()), 1);
        // A null stack counts as no further certificates; sk_X509_num would give -1 for it.
        EXPECT_EQ(r.contents.others ? sk_X509_num(r.contents.others.get()) : 0, 0);
    }
}

// A typed password counts exactly as it stands: "Heslo" differs from "heslo" by case alone and
// "heslo " by a trailing space that must not be trimmed. An empty field does not open a file that
// has a password, nor does a password open a file made without one.
TEST_F(Pkcs12FileTest, AWrongPasswordFailsTheMacCheck) {
    struct Case {
        const char* name;
        P12Kind kind;
        const char* passwordMade;
        const char* passwordTyped;
    } const cases[] = {
        {"modern", P12Kind::Modern, "heslo", "Heslo"},
        {"legacy", P12Kind::Legacy, "heslo", "heslo "},
        {"empty field for a password file", P12Kind::Modern, "heslo", ""},
        {"password for a file without one", P12Kind::Modern, nullptr, "heslo"},
        // The same characters in another encoding are another password.
        {"Latin-2 bytes for a UTF-8 password", P12Kind::Modern, "příliš", "p\xf8\xedli\xb9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write(
            "cert.pfx",
            testcerts::makePkcs12(cert.get(), testcerts::sharedKey(), c.passwordMade, c.kind));
        Pkcs12Result r = loadPkcs12(path, c.passwordTyped);
        EXPECT_EQ(r.failure, Pkcs12Failure::ParseFailed);
        EXPECT_TRUE(endsProgram(r.failure));
        EXPECT_EQ(r.contents.cert, nullptr);
        EXPECT_EQ(r.contents.key, nullptr);
        // Reading the reasons also removes them, so the next case starts with an empty queue and
        // cannot pass on this one's error.
        EXPECT_NE(drainErrors().find("mac verify failure"), std::string::npos);
    }
}

// None of these bytes decode as a PKCS#12 structure, so the answer is NotPkcs12 and not a
// complaint about the password. The file cut in half still has an outer DER length that promises
// the whole of it, which is why it cannot decode.
TEST_F(Pkcs12FileTest, OtherContentIsNoPkcs12File) {
    std::vector<unsigned char> good =
        testcerts::makePkcs12(cert.get(), testcerts::sharedKey(), "heslo");
    const std::string pem = testcerts::toPem(cert.get());
    const std::string pemWithKey = pem + testcerts::keyToPem(testcerts::sharedKey());
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
    } const cases[] = {
        {"PEM certificate", {pem.begin(), pem.end()}},
        {"PEM certificate and key", {pemWithKey.begin(), pemWithKey.end()}},
        {"DER certificate alone", testcerts::toDer(cert.get())},
        {"empty file", {}},
        {"text", {'h', 'e', 's', 'l', 'o', '\n'}},
        {"cut short", {good.begin(), good.begin() + static_cast<long>(good.size() / 2)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pkcs12Result r = loadPkcs12(write("cert.pfx", c.bytes), "heslo");
        EXPECT_EQ(r.failure, Pkcs12Failure::NotPkcs12);
        EXPECT_TRUE(endsProgram(r.failure));
        // An empty file ends the decoding without a reason of the library's own.
        if (!c.bytes.empty()) {
            EXPECT_FALSE(drainErrors().empty()) << "nothing for standard error";
        }
        // The empty file skips the draining above, so anything it did queue is dropped here.
        ERR_clear_error();
    }
}

TEST_F(Pkcs12FileTest, DamagedContentFailsLikeAWrongPassword) {
    std::vector<unsigned char> bytes =
        testcerts::makePkcs12(cert.get(), testcerts::sharedKey(), "heslo");
    // Well inside the encrypted contents, which the MAC covers.
    bytes[bytes.size() / 2] ^= 0x01;
    Pkcs12Result r = loadPkcs12(write("cert.pfx", bytes), "heslo");
    // Which failure comes depends on the byte hit: a changed ciphertext byte still decodes and
    // then fails the MAC, while a changed DER tag or length already stops the decoding. The file's
    // size decides where the middle falls, so both are accepted.
    EXPECT_TRUE(r.failure == Pkcs12Failure::ParseFailed || r.failure == Pkcs12Failure::NotPkcs12)
        << static_cast<int>(r.failure);
    EXPECT_TRUE(endsProgram(r.failure));
    EXPECT_EQ(r.contents.key, nullptr);
    ERR_clear_error();
}

TEST_F(Pkcs12FileTest, AFileOverTheCapIsRefusedUnreadAndTheProgramGoesOn) {
    // A valid file padded past the cap, and garbage of exactly the cap.
    std::vector<unsigned char> padded =
        testcerts::makePkcs12(cert.get(), testcerts::sharedKey(), "heslo");
    // One byte over the cap, the smallest size that is refused. The front of the file is still a
    // valid PKCS#12 structure with the right password, so the refusal can only come from the size.
    padded.resize(kMaxPkcs12Size + 1, 0);
    Pkcs12Result r = loadPkcs12(write("velky.pfx", padded), "heslo");
    EXPECT_EQ(r.failure, Pkcs12Failure::TooLarge);
    EXPECT_FALSE(endsProgram(r.failure));
    EXPECT_EQ(r.contents.key, nullptr);
    EXPECT_EQ(ERR_peek_error(), 0u);

    // Exactly the cap is still read and handed to the decoder: the answer is NotPkcs12 and not
    // TooLarge, which makes the limit inclusive.
    r = loadPkcs12(write("presne.pfx", std::vector<unsigned char>(kMaxPkcs12Size, 'x')), "heslo");
    EXPECT_EQ(r.failure, Pkcs12Failure::NotPkcs12);
    ERR_clear_error();
}

TEST_F(Pkcs12FileTest, AFileThatCannotBeOpened) {
    // An ordinary file, so that plain/cert.pfx asks for something below a name that is no folder.
    // The other two paths are a name that does not exist and an empty one.
    writeText(dir.file("plain"), "x");
    for (const std::string& path :
         {dir.file("chybí.pfx"), dir.file("plain/cert.pfx"), std::string()}) {
        SCOPED_TRACE(path);
        Pkcs12Result r = loadPkcs12(path, "heslo");
        EXPECT_EQ(r.failure, Pkcs12Failure::CannotOpen);
        EXPECT_TRUE(endsProgram(r.failure));
        // The next test expects the same failure code for things that do exist but are no regular
        // files; this flag tells the two apart, and the error number says why opening failed.
        EXPECT_FALSE(r.notRegular);
        EXPECT_NE(r.error, 0);
    }
}

// Picked by mistake or on purpose: nothing is read from them, nor waited for.
TEST_F(Pkcs12FileTest, AFifoADeviceOrAFolderIsAFileThatCannotBeOpened) {
    // Nobody opens the writing end, so an ordinary blocking open for reading would wait here for
    // good, just as reading /dev/zero to its end would go on without one.
    ASSERT_EQ(mkfifo(dir.file("roura.pfx").c_str(), 0600), 0);
    std::filesystem::create_directory(dir.file("složka.pfx"));
    for (const std::string& path : {dir.file("roura.pfx"), std::string("/dev/zero"),
                                    std::string("/dev/null"), dir.file("složka.pfx")}) {
        SCOPED_TRACE(path);
        Pkcs12Result r = loadPkcs12(path, "heslo");
        EXPECT_EQ(r.failure, Pkcs12Failure::CannotOpen);
        EXPECT_TRUE(r.notRegular);
        EXPECT_TRUE(endsProgram(r.failure));
        EXPECT_EQ(r.contents.key, nullptr);
    }
}

// The load in a child process, cut off after `limit`: a load that would run
// for minutes fails the test rather than hold it up. Nothing when cut off.
std::optional<Pkcs12Failure> loadWithin(const std::string& path, const char* password,
                                        std::chrono::milliseconds limit) {
    const pid_t pid = fork();
    // _exit leaves out the exit handlers and the flushing of output buffers copied from the
    // parent, so the test's output is not written twice. The failure travels as the exit status,
    // of which the parent receives the low eight bits, so its value has to fit into 0 to 255.
    if (pid == 0) _exit(static_cast<int>(loadPkcs12(path, password).failure));
    const auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    // With WNOHANG waitpid gives 0 while the child is still running, so the loop ends as soon as
    // the child does, well before the limit for a quick refusal.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            // SIGKILL cannot be caught or ignored, and the waitpid after it collects the child so
            // that no zombie process stays behind.
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A child ended by a signal has no exit status to turn into a failure, so it gives no value
    // either.
    if (!WIFEXITED(status)) return std::nullopt;
    return static_cast<Pkcs12Failure>(WEXITSTATUS(status));
}

// The file names its own iteration counts; 2^31-1 keeps a processor busy for
// about ten minutes per derivation. Refused before any of it: no password
// needed to see the count, except for keys inside encrypted parts.
TEST_F(Pkcs12FileTest, AFileAskingForMoreKeyDerivationThanAnyRealOneIsRefusedBeforeIt) {
    using testcerts::IterationsOf;
    constexpr uint64_t kHuge = 2147483647;
    EVP_PKEY* key = testcerts::sharedKey();
    const auto modern = testcerts::makePkcs12(cert.get(), key, "heslo", P12Kind::Modern);
    const auto legacy = testcerts::makePkcs12(cert.get(), key, "heslo", P12Kind::Legacy);
    const auto tripleDes = testcerts::makePkcs12(cert.get(), key, "heslo", P12Kind::TripleDes);
    const auto keyInside = testcerts::makePkcs12KeyInEncryptedPart(cert.get(), key, "heslo");
    const auto scrypt = testcerts::makePkcs12ScryptKey(cert.get(), key, "heslo");
    const struct {
        const char* what;
        const std::vector<unsigned char>& file;
        IterationsOf where;
        // Written into the file at the place `where` names. For scrypt it is the parallelism
        // alone, while atLeast is the product of all three costs: 1024 * 8 * 16384 = 134217728.
        uint64_t count;
        uint64_t atLeast;  // what the refusal carries
        // True when the count itself lies inside an encrypted part and shows only after decryption
        // with the right password.
        bool passwordNeeded = false;
    } cases[] = {
        {"MAC", modern, IterationsOf::Mac, kHuge, kHuge},
        {"MAC, SHA-1", legacy, IterationsOf::Mac, kHuge, kHuge},
        {"encrypted part, PBKDF2", modern, IterationsOf::EncryptedParts, kHuge, kHuge},
        {"encrypted parts, PKCS#12 PBE", tripleDes, IterationsOf::EncryptedParts, kHuge, kHuge},
        {"shrouded key, PBKDF2", modern, IterationsOf::ShroudedKeys, kHuge, kHuge},
        {"shrouded key, PKCS#12 PBE", legacy, IterationsOf::ShroudedKeys, kHuge, kHuge},
        {"shrouded key in an encrypted part", keyInside, IterationsOf::ShroudedKeys, kHuge, kHuge,
         true},
        // Cost 1024, block size 8 and parallelism 16384 take 17 MB and about a minute.
        {"shrouded key, scrypt", scrypt, IterationsOf::ShroudedKeys, 16384, 1024 * 8 * 16384},
        {"a count too large to read", modern, IterationsOf::Mac, UINT64_MAX, UINT64_MAX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path =
            write("mnoho.pfx", testcerts::withIterations(c.file, c.where, c.count, "heslo"));
        // The child tries the file first, under a time limit. Only when it has answered is the
        // same load repeated in this process, because the child passes back a bare failure code
        // and the remaining fields of the result need checking too.
        const auto failure = loadWithin(path, "heslo", std::chrono::seconds(20));
        // An assertion that leaves the test, since the load below has no time limit and would hold
        // up the whole run.
        ASSERT_TRUE(failure.has_value()) << "still deriving keys after 20 s";
        EXPECT_EQ(*failure, Pkcs12Failure::TooManyIterations);

        const Pkcs12Result r = loadPkcs12(path, "heslo");
        EXPECT_EQ(r.failure, Pkcs12Failure::TooManyIterations);
        // For the row with UINT64_MAX this can hold only by equality, so a count too large to read
        // has to be carried as the highest value and not wrap round to a small one.
        EXPECT_GE(r.iterations, c.atLeast);
        EXPECT_FALSE(endsProgram(r.failure));
        EXPECT_EQ(r.contents.key, nullptr);
        EXPECT_EQ(r.contents.cert, nullptr);
        EXPECT_EQ(ERR_peek_error(), 0u) << drainErrors();

        // A wrong password: the MAC check fails before any key is derived.
        const Pkcs12Result wrong = loadPkcs12(path, "špatné");
        // Counts readable without a password are refused whatever was typed. The one inside an
        // encrypted part is not reached, because the MAC check turns the wrong password down
        // first.
        EXPECT_EQ(wrong.failure,
                  c.passwordNeeded ? Pkcs12Failure::ParseFailed : Pkcs12Failure::TooManyIterations);
        ERR_clear_error();
    }
}

TEST_F(Pkcs12FileTest, AFileThatCannotSignIsReportedButDoesNotEndTheProgram) {
    // A key pair of its own, so the certificate made for it cannot match the shared key in the
    // second case.
    auto otherKey = testcerts::makeRsaKey(1024);
    auto other = testcerts::makeCert(named("Certifikační autorita"), otherKey.get());
    struct Case {
        const char* name;
        // A null certificate or key is left out of the file. The pointers here and in `extra` are
        // borrowed from `cert`, `other` and the shared key, which outlive the table.
        X509* cert;
        EVP_PKEY* key;
        std::vector<X509*> extra;
        Pkcs12Failure expected;
    } const cases[] = {
        {"certificate alone", cert.get(), nullptr, {}, Pkcs12Failure::NoKey},
        {"key with another's certificate",
         nullptr,
         testcerts::sharedKey(),
         {other.get()},
         Pkcs12Failure::NoCertForKey},
        {"key alone", nullptr, testcerts::sharedKey(), {}, Pkcs12Failure::NoCertForKey},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write(
            "cert.pfx", testcerts::makePkcs12(c.cert, c.key, "heslo", P12Kind::Modern, c.extra));
        Pkcs12Result r = loadPkcs12(path, "heslo");
        EXPECT_EQ(r.failure, c.expected);
        EXPECT_FALSE(endsProgram(r.failure));
        // Even for "certificate alone", where a certificate was in the file, nothing is handed
        // back: the contents are filled only when key and certificate belong together.
        EXPECT_EQ(r.contents.cert, nullptr);
        EXPECT_EQ(r.contents.key, nullptr);
        EXPECT_EQ(ERR_peek_error(), 0u) << drainErrors();
    }
}

}  // namespace

// The legacy algorithms are loaded for the first file that needs them and
// not at start-up. Checked in a fresh process, since any legacy file made or
// opened earlier in this one has loaded them; the files come from the openssl
// command for the same reason.
TEST_F(Pkcs12FileTest, LegacyAlgorithmsWaitForTheFirstFileThatNeedsThem) {
    const std::string certPem = dir.file("cert.pem"), keyPem = dir.file("key.pem");
    writeText(certPem, testcerts::toPem(cert.get()));
    writeText(keyPem, testcerts::keyToPem(testcerts::sharedKey()));
    const std::string modern = dir.file("nový.pfx"), legacy = dir.file("starý.pfx");
    for (const auto& [out, extra] : {std::pair{modern, ""}, std::pair{legacy, " -legacy"}}) {
        // The single quotes keep each path one word for the shell, so the folder's path must not
        // contain such a quote itself.
        const std::string command = "openssl pkcs12 -export" + std::string(extra) + " -in '" +
                                    certPem + "' -inkey '" + keyPem +
                                    "' -passout pass:heslo -out '" + out + "'";
        // A missing openssl command gives a non-zero status as well, so the test stops here
        // instead of blaming the loader for files that were not made.
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    // The flag holds for the whole test program, so its value is kept and put back at the end. In
    // the threadsafe style the new process runs this test again from the top, including the
    // commands that make the files.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // re-runs this test in a new process
    // The exit code names the step that failed: 1 when the legacy algorithms were there from the
    // start, 2 when the modern file failed or brought them in, 3 when the legacy file failed or
    // did not bring them in. Only passing all three in this order gives 0.
    EXPECT_EXIT(
        {
            int step = 1;
            if (!legacyAlgorithmsLoaded()) {
                step = 2;
                if (loadPkcs12(modern, "heslo").failure == Pkcs12Failure::None &&
                    !legacyAlgorithmsLoaded()) {
                    step = 3;
                    if (loadPkcs12(legacy, "heslo").failure == Pkcs12Failure::None &&
                        legacyAlgorithmsLoaded())
                        step = 0;
                }
            }
            std::exit(step);
        },
        ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}
