// Verifying a signature file: the seal against the certificate it carries,
// who signed and when, and whether the file beside is what it signs.
#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <string>

#include <sys/stat.h>

#include <openssl/pkcs7.h>

#include "common/CryptoInit.h"
#include "filing/VerifyStep.h"
#include "sign/Pkcs7Signer.h"
#include "tests/sign/SignCheck.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCerts.h"

namespace {

// A submission long enough to be read in many pieces as the seal is checked.
std::string submission(const std::string& mark) {
    // The mark sits in an attribute, so submission("1") and submission("2") differ while equal
    // marks give identical bytes. The tests rely on this when they write the same submission again
    // instead of copying the file.
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Pisemnost><DPHDP3 c=\"" + mark + "\">";
    while (xml.size() < 100000) xml += "<Radek>Účetní období 2026</Radek>\n";
    return xml + "</DPHDP3></Pisemnost>\n";
}

// A signature made by OpenSSL's own signer with the given flags, as DER, or
// with PKCS7_STREAM as BER with indefinite lengths.
void librarySignature(const std::string& path, const std::string& content, X509* cert, int flags) {
    // The BIO only points into content and copies nothing, so content must outlive it.
    ossl::BioPtr in(BIO_new_mem_buf(content.data(), static_cast<int>(content.size())));
    ossl::Pkcs7Ptr p7(PKCS7_sign(cert, testcerts::sharedKey(), nullptr, in.get(), flags));
    // A failed ASSERT in a helper leaves the helper alone; the calling test goes on.
    ASSERT_TRUE(p7);
    ossl::BioPtr out(BIO_new(BIO_s_mem()));
    if (flags & PKCS7_STREAM) {
        // With PKCS7_STREAM, PKCS7_sign returns an unfinished structure and leaves the content
        // unread. The content is read and signed while i2d_PKCS7_bio_stream writes, from this
        // second BIO.
        ossl::BioPtr again(BIO_new_mem_buf(content.data(), static_cast<int>(content.size())));
        ASSERT_EQ(i2d_PKCS7_bio_stream(out.get(), p7.get(), again.get(), flags), 1);
    } else {
        ASSERT_EQ(i2d_PKCS7_bio(out.get(), p7.get()), 1);
    }
    char* data = nullptr;
    // The pointer leads into the memory of out, so the bytes are copied into the vector before out
    // is freed.
    const long size = BIO_get_mem_data(out.get(), &data);
    writeBytes(path, std::vector<unsigned char>(data, data + size));
}

// Each test gets a fresh folder and a fresh certificate. The certificate is made for the shared
// key that sign() and librarySignature() use, as a signer needs a certificate and key that belong
// together.
class VerifyStepTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(initCryptoLibrary());
        cert = testcerts::makeCert(testcerts::named("Jana Účetní"), testcerts::sharedKey());
    }
    // Signs at the fixed time kSigned instead of the current one, so a test can compare the
    // signing time to the second.
    void sign(const std::string& input, const std::string& signature) {
        ASSERT_EQ(signFile(cert.get(), testcerts::sharedKey(), input, signature, kNoFileModeLimit,
                           kSigned),
                  SignResult::Signed);
    }

    static constexpr std::time_t kSigned = 1797417000;  // 2026-12-16 10:30:00 UTC
    TempDir dir;
    ossl::X509Ptr cert;
};

TEST_F(VerifyStepTest, SaysWhoSignedWhenAndWhetherTheFileBesideIsWhatWasSigned) {
    struct Case {
        const char* what;
        // Makes folder/podani.p7s and what lies beside it; returns the file
        // that should be named as compared (empty: none).
        std::function<std::string(const std::string& folder)> arrange;
        // Only Verified goes with the verdict Done; the loop expects InputProblem for the other
        // kinds.
        VerifyKind kind;
        // True where the file compared is the zip, whether or not the submission inside is still
        // current.
        bool archive;
    } const cases[] = {
        {"the submission as signed",
         [&](const std::string& f) {
             writeText(f + "/podani.xml", submission("1"));
             sign(f + "/podani.xml", f + "/podani.p7s");
             return f + "/podani.xml";
         },
         VerifyKind::Verified, false},
        {"the submission under an extension in capitals",
         [&](const std::string& f) {
             writeText(f + "/podani.XML", submission("1"));
             sign(f + "/podani.XML", f + "/podani.p7s");
             return f + "/podani.XML";
         },
         VerifyKind::Verified, false},
        {"two files of the name, the second signed",
         [&](const std::string& f) {
             // Both names fit podani.p7s, but this one holds mark 2 and the signature covers mark
             // 1. Taking the first name found would report ContentDiffers and name the wrong file.
             writeText(f + "/podani.XML", submission("2"));
             writeText(f + "/podani.xml", submission("1"));
             sign(f + "/podani.xml", f + "/podani.p7s");
             return f + "/podani.xml";
         },
         VerifyKind::Verified, false},
        {"the submission edited after signing",
         [&](const std::string& f) {
             writeText(f + "/podani.xml", submission("1"));
             sign(f + "/podani.xml", f + "/podani.p7s");
             // The added XML comment leaves the document well-formed, so just the comparison of
             // bytes can notice the edit.
             writeText(f + "/podani.xml", submission("1") + "<!-- opraveno -->");
             return f + "/podani.xml";
         },
         VerifyKind::ContentDiffers, false},
        {"a control statement's archive holding the submission",
         [&](const std::string& f) {
             writeText(f + "/podani.xml", submission("1"));
             signcheck::makeZip(f + "/podani.zip", {{"podani.xml", submission("1")}});
             sign(f + "/podani.zip", f + "/podani.p7s");
             return f + "/podani.zip";
         },
         VerifyKind::Verified, true},
        {"an archive signed whose submission was edited since",
         [&](const std::string& f) {
             // The zip still matches its signature, but it holds mark 1 and the file beside has
             // mark 2. The zip is therefore named as the content, and the loop also expects the
             // path of the stale submission.
             writeText(f + "/podani.xml", submission("2"));
             signcheck::makeZip(f + "/podani.zip", {{"podani.xml", submission("1")}});
             sign(f + "/podani.zip", f + "/podani.p7s");
             return f + "/podani.zip";
         },
         VerifyKind::ArchiveStale, true},
        {"nothing beside it",
         [&](const std::string& f) {
             // The signed file has another base name, so nothing beside podani.p7s can be
             // compared, although the signature itself is intact.
             writeText(f + "/jinde.xml", submission("1"));
             sign(f + "/jinde.xml", f + "/podani.p7s");
             return std::string();
         },
         VerifyKind::NoContentFile, false},
        {"a signature in BER with indefinite lengths, parsed whole",
         [&](const std::string& f) {
             writeText(f + "/podani.xml", submission("1"));
             // PKCS7_BINARY keeps the line ends as they are. Without it OpenSSL would turn each \n
             // into \r\n before signing, and the content would no longer equal podani.xml.
             librarySignature(f + "/podani.p7s", submission("1"), cert.get(),
                              PKCS7_BINARY | PKCS7_STREAM);
             return f + "/podani.xml";
         },
         VerifyKind::Verified, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The distance of c from the start of the array is its row number, giving folders "0", "1"
        // and so on. This works because c is a reference; a copy would lie outside the array. The
        // check after the loop needs row 0 to be a signed file.
        const std::string folder = dir.file(std::to_string(&c - cases));
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        const std::string compared = c.arrange(folder);
        const SignatureVerification v = verifySignatureFile(folder + "/podani.p7s");
        EXPECT_EQ(v.kind, c.kind);
        EXPECT_EQ(v.verdict,
                  c.kind == VerifyKind::Verified ? Verdict::Done : Verdict::InputProblem);
        // Signer and signing time are expected in every row, even where the content differs or is
        // missing.
        EXPECT_EQ(v.signer, "Jana Účetní");
        EXPECT_EQ(v.content, compared);
        EXPECT_EQ(v.archive, c.archive);
        EXPECT_TRUE(v.hasSigningTime);
        if (c.kind == VerifyKind::ArchiveStale) {
            EXPECT_EQ(v.submission, folder + "/podani.xml");
        }
    }
    // The time the signer put in, exactly.
    EXPECT_EQ(verifySignatureFile(dir.file("0/podani.p7s")).signingTime, kSigned);
}

TEST_F(VerifyStepTest, ASignatureThatCannotBeVerifiedSaysWhy) {
    writeText(dir.file("podani.xml"), submission("1"));
    sign(dir.file("podani.xml"), dir.file("podani.p7s"));
    const auto signature = readBytes(dir.file("podani.p7s"));
    const std::string bytes(signature.begin(), signature.end());
    // One byte of the content inside changed, and one of the seal.
    auto content = signature;
    // Offset 3 is the second byte of "č", as "Ú" takes bytes 0 and 1. Flipping its lowest bit
    // turns 8D into 8C, which makes it "Č": still valid UTF-8 of the same length, so the structure
    // around it parses as before.
    content[bytes.find("Účetní období") + 3] ^= 1;
    writeBytes(dir.file("obsah.p7s"), content);
    auto seal = signature;
    seal[seal.size() - 10] ^= 1;
    writeBytes(dir.file("pecet.p7s"), seal);
    // An unchanged submission lies beside both damaged signatures, so their result cannot come
    // from a missing or different file.
    writeText(dir.file("obsah.xml"), submission("1"));
    writeText(dir.file("pecet.xml"), submission("1"));
    // PKCS7_NOCERTS leaves the signer's certificate out. No bez-certifikatu.xml is written either,
    // so the missing certificate must be reported ahead of the missing content.
    librarySignature(dir.file("bez-certifikatu.p7s"), submission("1"), cert.get(),
                     PKCS7_BINARY | PKCS7_NOCERTS);
    writeText(dir.file("text.p7s"), submission("1"));
    writeText(dir.file("prazdny.p7s"), "");
    ASSERT_EQ(mkdir(dir.file("slozka.p7s").c_str(), 0700), 0);

    struct Case {
        const char* file;
        VerifyKind kind;
        // The two Unreadable rows are told apart by these last fields: the folder gives error 0
        // with notAFile set, the missing file gives ENOENT with notAFile clear.
        int error;
        bool notAFile;
    } const cases[] = {
        {"obsah.p7s", VerifyKind::SealBroken, 0, false},
        {"pecet.p7s", VerifyKind::SealBroken, 0, false},
        {"bez-certifikatu.p7s", VerifyKind::NoSignerCertificate, 0, false},
        {"text.p7s", VerifyKind::NotASignature, 0, false},
        {"prazdny.p7s", VerifyKind::NotASignature, 0, false},
        {"slozka.p7s", VerifyKind::Unreadable, 0, true},
        {"chybi.p7s", VerifyKind::Unreadable, ENOENT, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const SignatureVerification v = verifySignatureFile(dir.file(c.file));
        EXPECT_EQ(v.kind, c.kind);
        EXPECT_EQ(v.verdict, Verdict::InputProblem);
        EXPECT_EQ(v.error, c.error);
        EXPECT_EQ(v.notAFile, c.notAFile);
    }
}

}  // namespace
