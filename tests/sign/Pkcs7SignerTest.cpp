// A test below makes keys whose signing operation runs a test's action, through
// an RSA_METHOD and an EC_KEY_METHOD.
#define OPENSSL_SUPPRESS_DEPRECATED

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <openssl/ec.h>
#include <openssl/rsa.h>

#include "common/CryptoInit.h"
#include "sign/Pkcs7Signer.h"
#include "tests/sign/SignCheck.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCerts.h"

using signcheck::listFolder;
using signcheck::readSignature;

namespace {

// Each test gets a new fixture object, and with it a folder and a certificate of its own, so a
// test can compare the folder's whole listing and see a leftover file at once.
class Pkcs7SignerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { initCryptoLibrary(); }
    void SetUp() override {
        cert = testcerts::makeCert({}, testcerts::sharedKey());
        // A fatal failure here keeps the test body from running, so the tests can use cert without
        // checking it.
        ASSERT_TRUE(cert);
    }
    // A null key means the shared one, which matches cert. A test of signing without a key must
    // therefore call signFile itself.
    SignResult sign(const std::string& in, const std::string& out, EVP_PKEY* key = nullptr) {
        return signFile(cert.get(), key ? key : testcerts::sharedKey(), in, out);
    }

    TempDir dir;
    ossl::X509Ptr cert;
};

// Goes by the string's length and not by a terminator, so zero bytes survive; the case with every
// byte value starts with one.
std::vector<unsigned char> bytesOf(const std::string& s) {
    return {s.begin(), s.end()};
}

// The standard fixes the output of mt19937, so a seed gives the same bytes on every run and a
// failure can be repeated. The cast keeps the low 8 bits of each 32-bit number.
std::vector<unsigned char> randomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<unsigned char> v(n);
    for (auto& b : v) b = static_cast<unsigned char>(rng());
    return v;
}

// Keys that run `beforeSigning` each time they sign, then sign as usual.
std::function<void()> beforeSigning;
// The library calls this for the private-key step. By then `from` holds the prepared digest, so
// whatever the action does to the input file cannot change what gets signed. The real work goes to
// the library's default method.
int rsaSigningHook(int flen, const unsigned char* from, unsigned char* to, RSA* rsa, int padding) {
    if (beforeSigning) beforeSigning();
    return RSA_meth_get_priv_enc(RSA_PKCS1_OpenSSL())(flen, from, to, rsa, padding);
}
struct HookedRsaKey {
    explicit HookedRsaKey(EVP_PKEY* key) {
        // A copy of the method table: setting the hook in the library's own table would affect
        // other RSA keys too.
        method = RSA_meth_dup(RSA_PKCS1_OpenSSL());
        RSA_meth_set_priv_enc(method, rsaSigningHook);
        RSA* rsa = EVP_PKEY_get1_RSA(key);
        RSA_set_method(rsa, method);
        pkey.reset(EVP_PKEY_new());
        EVP_PKEY_assign_RSA(pkey.get(), rsa);
    }
    ~HookedRsaKey() {
        pkey.reset();
        RSA_meth_free(method);
        // The hook is global, while the actions set by the tests may capture their locals by
        // reference. It must not keep them after the test has ended.
        beforeSigning = nullptr;
    }
    RSA_METHOD* method = nullptr;
    ossl::EvpPkeyPtr pkey;
};

using EcSignFn = int (*)(int, const unsigned char*, int, unsigned char*, unsigned int*,
                         const BIGNUM*, const BIGNUM*, EC_KEY*);
// The library's own signing function, which ecSigningHook passes the work on to. The HookedEcKey
// constructor fills it in before it installs the hook, so it is set by the time such a key signs.
EcSignFn ecSign = nullptr;
int ecSigningHook(int type, const unsigned char* dgst, int dlen, unsigned char* sig,
                  unsigned int* siglen, const BIGNUM* kinv, const BIGNUM* r, EC_KEY* eckey) {
    if (beforeSigning) beforeSigning();
    return ecSign(type, dgst, dlen, sig, siglen, kinv, r, eckey);
}
// A new P-256 key.
struct HookedEcKey {
    HookedEcKey() {
        method = EC_KEY_METHOD_new(EC_KEY_get_default_method());
        int (*setup)(EC_KEY*, BN_CTX*, BIGNUM**, BIGNUM**) = nullptr;
        ECDSA_SIG* (*sigFn)(const unsigned char*, int, const BIGNUM*, const BIGNUM*, EC_KEY*) =
            nullptr;
        // The setter below replaces three functions at once, so all three are fetched first. Two
        // go back unchanged and just the first is swapped for the hook.
        EC_KEY_METHOD_get_sign(EC_KEY_get_default_method(), &ecSign, &setup, &sigFn);
        EC_KEY_METHOD_set_sign(method, ecSigningHook, setup, sigFn);
        EC_KEY* ec = EC_KEY_new_by_curve_name(NID_X9_62_prime256v1);
        EC_KEY_generate_key(ec);
        EC_KEY_set_method(ec, method);
        pkey.reset(EVP_PKEY_new());
        EVP_PKEY_assign_EC_KEY(pkey.get(), ec);
    }
    ~HookedEcKey() {
        // The key goes before the method table, because freeing an EC key still looks into the
        // table it was given.
        pkey.reset();
        EC_KEY_METHOD_free(method);
        beforeSigning = nullptr;
    }
    EC_KEY_METHOD* method = nullptr;
    ossl::EvpPkeyPtr pkey;
};

TEST_F(Pkcs7SignerTest, WritesDerSignedDataWithTheBytesEmbeddedAsTheyAre) {
    std::string allBytes;
    // The counter is an int because a char could never reach 256 and the loop would not end.
    for (int i = 0; i < 256; ++i) allBytes += static_cast<char>(i);
    const struct {
        const char* what;
        std::string content;
    } cases[] = {
        {"CR LF line ends",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Pisemnost>\r\n  <DPHDP3 "
         "jmeno=\"Jan Testovac\xC3\xAD\"/>\r\n</Pisemnost>\r\n"},
        {"LF alone and a lone CR", "a\nb\rc\n\n"},
        {"every byte value", allBytes},
        {"empty file", ""},
    };
    // The file names stay the same from case to case, so from the second one on, signing also
    // replaces an earlier signature.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string in = dir.file("podani.xml");
        const std::string out = dir.file("podani.p7s");
        writeBytes(in, bytesOf(c.content));
        ASSERT_EQ(sign(in, out), SignResult::Signed);

        const auto sig = readSignature(out, cert.get());
        EXPECT_TRUE(sig.parsedAsDer);
        ASSERT_TRUE(sig.signedData);
        EXPECT_TRUE(sig.verifies);
        EXPECT_EQ(sig.digestAlgorithms, std::vector<std::string>{"SHA256"});
        EXPECT_EQ(sig.certificateCount, 1);
        EXPECT_TRUE(sig.certificateIsSigner);
        EXPECT_EQ(sig.crlCount, 0);
        EXPECT_EQ(sig.signerInfoCount, 1);
        EXPECT_EQ(sig.signerDigest, "SHA256");
        // An extra attribute, such as the S/MIME capabilities, fails here, and so does another
        // order. DER sorts a set by its encoded bytes, which here puts the shorter attribute
        // first: 24, 28 and 47 bytes.
        EXPECT_EQ(sig.signedAttributes,
                  (std::vector<std::string>{"contentType", "signingTime", "messageDigest"}));
        EXPECT_TRUE(sig.signingTimeIsUtc);
        EXPECT_FALSE(sig.detached);
        EXPECT_EQ(sig.content, bytesOf(c.content));
        // The input is left alone and nothing else appears beside it.
        EXPECT_EQ(readBytes(in), bytesOf(c.content));
        EXPECT_EQ(listFolder(dir.path()), (std::vector<std::string>{"podani.p7s", "podani.xml"}));
    }
}

// A separate program reads the signature here, so the result does not rest on readSignature alone.
// The CR LF line ends would show a conversion to text on the way.
TEST_F(Pkcs7SignerTest, TheOpensslCommandVerifiesItAndGivesBackTheSameBytes) {
    const std::string in = dir.file("podani.xml");
    const std::string out = dir.file("podani.p7s");
    const auto content = bytesOf("<Pisemnost>\r\n</Pisemnost>\r\n");
    writeBytes(in, content);
    ASSERT_EQ(sign(in, out), SignResult::Signed);
    std::vector<unsigned char> verified;
    ASSERT_TRUE(signcheck::verifyWithOpensslCommand(out, verified));
    EXPECT_EQ(verified, content);
}

// The signature file is written piece by piece around the content; it must
// still be exactly what the library's own signer makes of the same bytes.
TEST_F(Pkcs7SignerTest, WritesTheSameBytesAsTheLibrarysSignerAtTheSameTime) {
    const std::string in = dir.file("podani.xml");
    const std::string out = dir.file("podani.p7s");
    // These sizes sit on both sides of the points where a DER length grows: 127 fits in one byte,
    // 128 takes two (81 80), 256 three (82 01 00) and 65536 four (83 01 00 00). The last one is a
    // content of over 3 MB.
    const size_t sizes[] = {0, 1, 127, 128, 255, 256, 65535, 65536, (3 << 20) + 1};
    // A UTCTime, and a date that is written as GeneralizedTime.
    const std::time_t times[] = {1765800000, 2556144000};
    for (size_t size : sizes) {
        // The form of the time changes with the year 2050. The first time falls in 2025 and takes
        // 13 characters, the second in 2051 and takes 15, so the lengths around it change as well.
        for (std::time_t when : times) {
            SCOPED_TRACE(std::to_string(size) + " bytes at " + std::to_string(when));
            const auto content = randomBytes(size, static_cast<unsigned>(size));
            writeBytes(in, content);
            // The time is part of what is signed, so both signers must get the same one. RSA
            // signatures with PKCS #1 v1.5 padding have no random part, which is why whole files
            // can be compared.
            ASSERT_EQ(signFile(cert.get(), testcerts::sharedKey(), in, out, kNoFileModeLimit, when),
                      SignResult::Signed);
            // A memory BIO refuses a null buffer even for no bytes.
            static const unsigned char kNone = 0;
            ossl::BioPtr bio(
                BIO_new_mem_buf(size ? content.data() : &kNone, static_cast<int>(size)));
            const auto reference =
                signcheck::librarySignature(cert.get(), testcerts::sharedKey(), bio.get(), when);
            // Without this, a reference that failed would equal an empty output file and the
            // comparison would pass.
            ASSERT_FALSE(reference.empty());
            EXPECT_TRUE(readBytes(out) == reference);
        }
    }
}

// The key signs after the file has been read. With an RSA key the file is
// read once, digested and copied on the way, so a change after that cannot
// reach the signature file. Other keys' signatures vary in length, and then
// the file may have to be read a second time behind the real head: bytes
// that differ from the signed ones must never end up under the signature.
TEST_F(Pkcs7SignerTest, AFileChangedWhileTheKeySignsNeverGivesASignatureOverOtherBytes) {
    const std::string in = dir.file("podani.xml");
    const std::string out = dir.file("podani.p7s");
    const auto original = randomBytes((3 << 20) + 17, 7);
    const struct {
        const char* what;
        std::function<void()> change;
    } changes[] = {
        {"a byte overwritten in the middle",
         [&] {
             // Opened for update, the file keeps its length, so its size does not give the change
             // away. Flipping the lowest bit makes sure that the byte really differs.
             FILE* f = std::fopen(in.c_str(), "r+b");
             std::fseek(f, 2 << 20, SEEK_SET);
             std::fputc(original[2 << 20] ^ 1, f);
             std::fclose(f);
         }},
        {"a byte appended",
         [&] {
             FILE* f = std::fopen(in.c_str(), "ab");
             std::fputc('x', f);
             std::fclose(f);
         }},
        {"cut short", [&] { std::filesystem::resize_file(in, original.size() - 1); }},
        {"emptied", [&] { std::filesystem::resize_file(in, 0); }},
    };
    HookedRsaKey rsa(testcerts::sharedKey());
    HookedEcKey ec;
    auto ecCert = testcerts::makeCert({}, ec.pkey.get());
    for (const auto& c : changes) {
        SCOPED_TRACE(c.what);
        beforeSigning = c.change;
        // The action of the round before has damaged the input, so it is written anew before each
        // signing.
        writeBytes(in, original);
        ASSERT_EQ(sign(in, out, rsa.pkey.get()), SignResult::Signed);
        auto sig = readSignature(out, cert.get());
        EXPECT_TRUE(sig.verifies);
        EXPECT_TRUE(sig.content == original);

        // ECDSA: run until both ways have been taken (a quarter of the
        // signatures have the longest length, which is the one expected).
        int signedOnce = 0, refused = 0;
        // A P-256 signature holds two numbers of up to 32 bytes, each with a zero byte in front
        // when its top bit is set. Both need it in about a quarter of cases, which gives the
        // longest form of 72 bytes. The chance that 64 attempts bring none is 0.75 to the 64th,
        // about one in a hundred million.
        for (int attempt = 0; attempt < 64 && (signedOnce == 0 || refused == 0); ++attempt) {
            writeBytes(in, original);
            // Put back for each attempt, because a signature from the one before would hide
            // whether a refusal leaves the old file alone.
            writeText(out, "earlier signature");
            // Taken once both files exist, so after a refusal any difference is a file left behind
            // or lost.
            const auto before = listFolder(dir.path());
            const SignResult result = signFile(ecCert.get(), ec.pkey.get(), in, out);
            if (result == SignResult::Signed) {
                ++signedOnce;
                sig = readSignature(out, ecCert.get());
                EXPECT_TRUE(sig.verifies);
                EXPECT_TRUE(sig.content == original);
            } else {
                ++refused;
                EXPECT_EQ(result, SignResult::InputUnreadable);
                EXPECT_EQ(readBytes(out), bytesOf("earlier signature"));
                EXPECT_EQ(listFolder(dir.path()), before);
            }
        }
        EXPECT_GT(signedOnce, 0);
        EXPECT_GT(refused, 0);
    }
    // Unchanged, every ECDSA signature verifies, whichever way it was written.
    beforeSigning = [] {};
    writeBytes(in, original);
    // One signature in four has the longest form, so twelve attempts miss it in only about 3% of
    // runs (0.75 to the 12th).
    for (int attempt = 0; attempt < 12; ++attempt) {
        ASSERT_EQ(signFile(ecCert.get(), ec.pkey.get(), in, out), SignResult::Signed);
        const auto sig = readSignature(out, ecCert.get());
        EXPECT_TRUE(sig.verifies);
        EXPECT_TRUE(sig.content == original);
    }
}

TEST_F(Pkcs7SignerTest, SigningAgainReplacesTheWholeFile) {
    const std::string in = dir.file("podani.xml");
    const std::string out = dir.file("podani.p7s");
    // If the new signature were written over the old bytes without cutting the file, a run of x
    // would remain behind it.
    writeBytes(out, std::vector<unsigned char>(64 * 1024, 'x'));  // longer than any signature
    writeText(in, "<a/>");
    ASSERT_EQ(sign(in, out), SignResult::Signed);
    // As long as the first input, so only the content can tell the second signature from the
    // first.
    writeText(in, "<b/>");
    ASSERT_EQ(sign(in, out), SignResult::Signed);
    const auto sig = readSignature(out, cert.get());
    EXPECT_TRUE(sig.parsedAsDer);
    EXPECT_TRUE(sig.verifies);
    EXPECT_EQ(sig.content, bytesOf("<b/>"));
}

TEST_F(Pkcs7SignerTest, AKeyThatIsNotTheCertificatesSignsNothing) {
    const std::string in = dir.file("podani.xml");
    const std::string out = dir.file("podani.p7s");
    writeText(in, "<a/>");
    writeText(out, "earlier signature");
    const auto otherKey = testcerts::makeRsaKey();
    // The key is a valid one, but it does not belong to cert. A signature made with it could not
    // be verified against that certificate.
    EXPECT_EQ(sign(in, out, otherKey.get()), SignResult::SigningFailed);
    EXPECT_EQ(readBytes(out), bytesOf("earlier signature"));
    EXPECT_EQ(listFolder(dir.path()), (std::vector<std::string>{"podani.p7s", "podani.xml"}));

    // These call signFile directly, since sign() would put the shared key in place of a null one.
    EXPECT_EQ(signFile(cert.get(), nullptr, in, out), SignResult::SigningFailed);
    EXPECT_EQ(signFile(nullptr, testcerts::sharedKey(), in, out), SignResult::SigningFailed);
    EXPECT_EQ(readBytes(out), bytesOf("earlier signature"));
}

TEST_F(Pkcs7SignerTest, AnInputThatCannotBeReadIsReportedAndNothingWritten) {
    // A real folder with a file's name; chybi.xml, the other input, is never created.
    std::filesystem::create_directory(dir.file("slozka.xml"));
    const std::string out = dir.file("podani.p7s");
    // A folder opens like a file but reads nothing: it must not be signed as empty.
    for (const std::string& in : {dir.file("chybi.xml"), dir.file("slozka.xml")}) {
        SCOPED_TRACE(in);
        EXPECT_EQ(sign(in, out), SignResult::InputUnreadable);
        EXPECT_FALSE(fileExists(out));
    }
}

TEST_F(Pkcs7SignerTest, AnOutputThatCannotBeWrittenKeepsTheOldFile) {
    const std::string in = dir.file("podani.xml");
    // Well over the 64 KB limit set further down, so there the writing fails in the middle of the
    // content.
    writeBytes(in, std::vector<unsigned char>(200 * 1024, 'a'));
    std::filesystem::create_directory(dir.file("slozka.p7s"));
    writeText(dir.file("soubor"), "a file, not a folder");

    // Three ways to fail: the parent folder is missing, the parent is an ordinary file, and the
    // target is itself a folder.
    EXPECT_EQ(sign(in, dir.file("chybi/podani.p7s")), SignResult::OutputFailed);
    EXPECT_EQ(sign(in, dir.file("soubor/podani.p7s")), SignResult::OutputFailed);
    EXPECT_EQ(sign(in, dir.file("slozka.p7s")), SignResult::OutputFailed);
    // The folder is empty, so a plain remove of the old target would have succeeded and deleted
    // it.
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("slozka.p7s")));

    // A disk that fills up half-way through the signature.
    const std::string out = dir.file("podani.p7s");
    writeText(out, "earlier signature");
    const auto before = listFolder(dir.path());
    SignResult full;
    {
        // The limit covers the signing call alone; the result is declared outside the block so
        // that it can be checked after the limit is gone.
        signcheck::FileSizeLimit limit(64 * 1024);
        full = sign(in, out);
    }
    EXPECT_EQ(full, SignResult::OutputFailed);
    EXPECT_EQ(readBytes(out), bytesOf("earlier signature"));
    // The part written before the failure must not stay in the folder under another name.
    EXPECT_EQ(listFolder(dir.path()), before);
}

}  // namespace
