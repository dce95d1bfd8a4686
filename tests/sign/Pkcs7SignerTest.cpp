#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/CryptoInit.h"
#include "sign/Pkcs7Signer.h"
#include "tests/sign/SignCheck.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCerts.h"

using signcheck::listFolder;
using signcheck::readSignature;

namespace {

class Pkcs7SignerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { initCryptoLibrary(); }
    void SetUp() override {
        cert = testcerts::makeCert({}, testcerts::sharedKey());
        ASSERT_TRUE(cert);
    }
    SignResult sign(const std::string& in, const std::string& out, EVP_PKEY* key = nullptr) {
        return signFile(cert.get(), key ? key : testcerts::sharedKey(), in, out);
    }

    TempDir dir;
    ossl::X509Ptr cert;
};

std::vector<unsigned char> bytesOf(const std::string& s) {
    return {s.begin(), s.end()};
}

TEST_F(Pkcs7SignerTest, WritesDerSignedDataWithTheBytesEmbeddedAsTheyAre) {
    std::string allBytes;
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

TEST_F(Pkcs7SignerTest, SigningAgainReplacesTheWholeFile) {
    const std::string in = dir.file("podani.xml");
    const std::string out = dir.file("podani.p7s");
    writeBytes(out, std::vector<unsigned char>(64 * 1024, 'x'));  // longer than any signature
    writeText(in, "<a/>");
    ASSERT_EQ(sign(in, out), SignResult::Signed);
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
    EXPECT_EQ(sign(in, out, otherKey.get()), SignResult::SigningFailed);
    EXPECT_EQ(readBytes(out), bytesOf("earlier signature"));
    EXPECT_EQ(listFolder(dir.path()), (std::vector<std::string>{"podani.p7s", "podani.xml"}));

    EXPECT_EQ(signFile(cert.get(), nullptr, in, out), SignResult::SigningFailed);
    EXPECT_EQ(signFile(nullptr, testcerts::sharedKey(), in, out), SignResult::SigningFailed);
    EXPECT_EQ(readBytes(out), bytesOf("earlier signature"));
}

TEST_F(Pkcs7SignerTest, AnInputThatCannotBeReadIsReportedAndNothingWritten) {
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
    writeBytes(in, std::vector<unsigned char>(200 * 1024, 'a'));
    std::filesystem::create_directory(dir.file("slozka.p7s"));
    writeText(dir.file("soubor"), "a file, not a folder");

    EXPECT_EQ(sign(in, dir.file("chybi/podani.p7s")), SignResult::OutputFailed);
    EXPECT_EQ(sign(in, dir.file("soubor/podani.p7s")), SignResult::OutputFailed);
    EXPECT_EQ(sign(in, dir.file("slozka.p7s")), SignResult::OutputFailed);
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("slozka.p7s")));

    // A disk that fills up half-way through the signature.
    const std::string out = dir.file("podani.p7s");
    writeText(out, "earlier signature");
    const auto before = listFolder(dir.path());
    SignResult full;
    {
        signcheck::FileSizeLimit limit(64 * 1024);
        full = sign(in, out);
    }
    EXPECT_EQ(full, SignResult::OutputFailed);
    EXPECT_EQ(readBytes(out), bytesOf("earlier signature"));
    EXPECT_EQ(listFolder(dir.path()), before);
}

}  // namespace
