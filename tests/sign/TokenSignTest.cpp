// Signing with a key that lives on a PKCS#11 token (a real SoftHSM token):
// the signer only uses the key, and a token that refuses signs nothing.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <openssl/err.h>

#include "common/CryptoInit.h"
#include "platform/TokenStore.h"
#include "sign/Pkcs7Signer.h"
#include "tests/platform/SoftHsm.h"
#include "tests/sign/SignCheck.h"
#include "tests/support/TempDir.h"

namespace {

// The token is set up once for the suite and shared by its tests, while gtest builds a new fixture
// object for each test. The PIN counter and the folder therefore start fresh every time, but the
// state of the token itself carries over.
class TokenSignTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { storetokens::setUpShared(); }
    static void TearDownTestSuite() { storetokens::tearDownShared(); }

    // The token's certificate of that subject, and its key after the given PINs.
    struct TokenIdentity {
        ossl::X509Ptr cert;
        platform::StoreKey key;
    };
    // Looks up the certificate by subject, then asks for the key of the same subject. If no
    // certificate is found, the identity comes back with a null cert and no attempt to load the
    // key, which is why tests assert on cert before using it.
    TokenIdentity load(const std::string& subject, std::vector<std::pair<bool, std::string>> pins,
                       bool keepPin = false) {
        TokenIdentity id;
        const auto found = platform::findStoreCertificate("cert://" + subject,
                                                          platform::StoreLocation::CurrentUser);
        if (!found.found) return id;
        // d2i_X509 moves the pointer it is given past the bytes it read, so it works on a copy and
        // not on the buffer's own pointer.
        const unsigned char* p = found.certificate.der.data();
        id.cert.reset(d2i_X509(nullptr, &p, static_cast<long>(found.certificate.der.size())));
        platform::KeyCallbacks callbacks;
        // The callback can be called again at signing, long after load has returned. It therefore
        // owns its answers, and it counts through this, so the fixture has to outlive the key.
        callbacks.askPin = [this, answers = std::move(pins)](const platform::PinRequest&,
                                                             SecretBytes& pin) {
            // Once the scripted answers run out, the question is declined without being counted,
            // so asked cannot exceed the number of answers given.
            if (asked >= answers.size()) return false;
            pin.assign(answers[asked].second.data(), answers[asked].second.size());
            // The first half of the pair is what the callback returns: {true, "0000"} enters a
            // wrong PIN, {false, ""} declines to enter one. Both count as asked.
            return answers[asked++].first;
        };
        callbacks.keepPinForEveryUse = keepPin;
        id.key = platform::loadStoreKey(subject, std::move(callbacks));
        return id;
    }

    size_t asked = 0;
    TempDir dir;
};

TEST_F(TokenSignTest, SignsWithTheKeyOnTheToken) {
    TokenIdentity id = load("Jan Novák, NTRCZ-12345678", {{true, storetokens::kPin1}});
    ASSERT_TRUE(id.cert);
    ASSERT_EQ(id.key.outcome, platform::KeyOutcome::Loaded);
    writeText(dir.file("podani.xml"), "<Pisemnost>\r\n</Pisemnost>\r\n");

    ASSERT_EQ(
        signFile(id.cert.get(), id.key.key.get(), dir.file("podani.xml"), dir.file("podani.p7s")),
        SignResult::Signed);
    const auto sig = signcheck::readSignature(dir.file("podani.p7s"), id.cert.get());
    EXPECT_TRUE(sig.verifies);
    EXPECT_TRUE(sig.certificateIsSigner);
    EXPECT_EQ(sig.signerDigest, "SHA256");
    // The signature carries the document itself, and it must match the file byte for byte, CR LF
    // line ends included.
    EXPECT_EQ(sig.content, readBytes(dir.file("podani.xml")));
}

TEST_F(TokenSignTest, AKeyWantingItsPinAtEveryUseSignsABatchWithTheOnePinKept) {
    // The one PIN answers the login; the token's session gives it again at
    // each signature, without asking.
    TokenIdentity id = load("Kvalifikovaný Podpis", {{true, storetokens::kPin1}}, true);
    ASSERT_TRUE(id.cert);
    ASSERT_EQ(id.key.outcome, platform::KeyOutcome::Loaded);
    for (const char* name : {"podani-1", "podani-2"}) {
        SCOPED_TRACE(name);
        const std::string xml = dir.file(std::string(name) + ".xml");
        const std::string p7s = dir.file(std::string(name) + ".p7s");
        writeText(xml, std::string("<Pisemnost>") + name + "</Pisemnost>");
        ASSERT_EQ(signFile(id.cert.get(), id.key.key.get(), xml, p7s), SignResult::Signed);
        const auto sig = signcheck::readSignature(p7s, id.cert.get());
        EXPECT_TRUE(sig.verifies);
        EXPECT_EQ(sig.content, readBytes(xml));
    }
    EXPECT_EQ(asked, 1u);
}

TEST_F(TokenSignTest, AKeyWhosePinIsRefusedAtSigningWritesNothing) {
    writeText(dir.file("podani.xml"), "<KH1/>");
    writeText(dir.file("podani.p7s"), "earlier signature");
    // Listing the folder beforehand also shows up a temporary file left behind by a failed
    // signing.
    const auto before = signcheck::listFolder(dir.path());
    const std::pair<bool, std::string> refusals[] = {{true, "0000"}, {false, ""}};
    for (const auto& atSigning : refusals) {
        SCOPED_TRACE(atSigning.first ? "wrong PIN" : "cancelled");
        // The counter is also the index into the answers, so it must return to 0 before each load,
        // or the new list would be read from the middle.
        asked = 0;
        TokenIdentity id = load("Kvalifikovaný Podpis", {{true, storetokens::kPin1}, atSigning});
        ASSERT_EQ(id.key.outcome, platform::KeyOutcome::Loaded);
        EXPECT_EQ(signFile(id.cert.get(), id.key.key.get(), dir.file("podani.xml"),
                           dir.file("podani.p7s")),
                  SignResult::SigningFailed);
        // The first answer was used up by loading and the second by signing, which shows that the
        // refusal happened inside signFile.
        EXPECT_EQ(asked, 2u);
        EXPECT_EQ(readBytes(dir.file("podani.p7s")),
                  std::vector<unsigned char>({'e', 'a', 'r', 'l', 'i', 'e', 'r', ' ', 's', 'i', 'g',
                                              'n', 'a', 't', 'u', 'r', 'e'}));
        EXPECT_EQ(signcheck::listFolder(dir.path()), before);
        // OpenSSL's error queue belongs to the thread, so entries from this refusal would
        // otherwise still be there in the next round.
        ERR_clear_error();
    }

    // With the right PIN both times the same key signs and replaces the earlier file, so the
    // failures above came from the PIN alone.
    asked = 0;
    TokenIdentity id =
        load("Kvalifikovaný Podpis", {{true, storetokens::kPin1}, {true, storetokens::kPin1}});
    ASSERT_EQ(
        signFile(id.cert.get(), id.key.key.get(), dir.file("podani.xml"), dir.file("podani.p7s")),
        SignResult::Signed);
    EXPECT_TRUE(signcheck::readSignature(dir.file("podani.p7s"), id.cert.get()).verifies);
}

}  // namespace
