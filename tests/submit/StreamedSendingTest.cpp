// The signature file is compared and sent in chunks from one open file: the
// layouts it is found in, and what reaches the stand-in.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <string>

#include "sign/Pkcs7Signer.h"
#include "submit/Sending.h"
#include "submit/SignedContent.h"
#include "tests/submit/SignedSubmission.h"
#include "tests/submit/TestServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCerts.h"

namespace {

std::string randomBytes(size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(size, '\0');
    for (char& c : s) c = static_cast<char>(rng());
    return s;
}

// BER as a streaming encoder writes it: indefinite lengths, the content in pieces.
std::string berPkcs7(const std::string& content) {
    static ossl::EvpPkeyPtr key(EVP_EC_gen("P-256"));
    static auto cert = testcerts::makeCert({}, key.get());
    const int flags = PKCS7_BINARY | PKCS7_STREAM;
    ossl::BioPtr in(BIO_new_mem_buf(content.data(), static_cast<int>(content.size())));
    ossl::Pkcs7Ptr p7(PKCS7_sign(cert.get(), key.get(), nullptr, in.get(), flags));
    ossl::BioPtr out(BIO_new(BIO_s_mem()));
    ossl::BioPtr again(BIO_new_mem_buf(content.data(), static_cast<int>(content.size())));
    EXPECT_EQ(i2d_PKCS7_bio_stream(out.get(), p7.get(), again.get(), flags), 1);
    char* data = nullptr;
    const long size = BIO_get_mem_data(out.get(), &data);
    return std::string(data, static_cast<size_t>(size));
}

class StreamedSending : public ::testing::Test {
protected:
    std::optional<PlanProblem> plan(SendPlan& p, const endpoint::Target& target) {
        SendChoice choice;
        choice.xmlPath = xml;
        choice.email = "jan@x.cz";
        return planSending(choice, target, p);
    }
    endpoint::Target targetOf(const TestServer& server) {
        endpoint::Target t;
        t.url = server.baseUrl() + "/dpr/epo_podani";
        t.caBundle = server.caBundle();
        t.limits.overallTimeoutMs = 60000;  // a safeguard only
        return t;
    }

    TempDir dir;
    std::string xml = dir.file("podani.xml");
    std::string signature = dir.file("podani.p7s");
};

// Our own layout is found in place at any size; another one is parsed in
// memory only when small, and a large one is refused as unreadable.
TEST_F(StreamedSending, TheContentIsFoundInEveryLayoutThatCanBeRead) {
    const std::string small = "<Pisemnost>malé</Pisemnost>";
    const std::string large = randomBytes(kMaxSignatureParsedInMemory + 1024, 3);
    const std::string ours = derPkcs7(small);
    struct Case {
        const char* what;
        std::string content, signature;
        std::optional<PlanRefusal> refusal;
    } const cases[] = {
        {"DER", small, ours, std::nullopt},
        {"DER, larger than is parsed in memory", large, derPkcs7(large), std::nullopt},
        {"BER", small, berPkcs7(small), std::nullopt},
        {"BER, larger than is parsed in memory", large, berPkcs7(large),
         PlanRefusal::SignatureUnreadable},
        {"DER cut short", small, ours.substr(0, ours.size() - 1), PlanRefusal::StaleSignature},
        {"DER with a byte after it", small, ours + "\n", PlanRefusal::StaleSignature},
        {"DER with its content's length one short", small,
         [&] {
             std::string s = ours;
             const size_t at = s.find(small);
             EXPECT_EQ(static_cast<unsigned char>(s[at - 1]), small.size());
             s[at - 1] = static_cast<char>(small.size() - 1);
             return s;
         }(),
         PlanRefusal::StaleSignature},
        {"DER whose certificates after the content do not parse", small,
         [&] {
             std::string s = ours;
             s[s.find(small) + small.size()] = 0x05;
             return s;
         }(),
         PlanRefusal::StaleSignature},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(xml, bytesOf(c.content));
        writeBytes(signature, bytesOf(c.signature));
        SendPlan p;
        const auto problem = plan(p, endpoint::production());
        if (!c.refusal) {
            EXPECT_FALSE(problem);
            continue;
        }
        ASSERT_TRUE(problem);
        EXPECT_EQ(problem->kind, *c.refusal);
    }
}

// A signature larger than anything parsed in memory, made by the signing
// step itself, arrives at the stand-in byte for byte.
TEST_F(StreamedSending, ALargeSignatureIsPostedByteForByte) {
    writeBytes(xml, bytesOf(randomBytes(24u << 20, 5)));
    auto cert = testcerts::makeCert({}, testcerts::sharedKey());
    ASSERT_EQ(signFile(cert.get(), testcerts::sharedKey(), xml, signature), SignResult::Signed);
    TestServer server;
    server.willAnswer(CannedAnswer(200, "<Chyby/>"));
    SendPlan p;
    ASSERT_FALSE(plan(p, targetOf(server)));
    const TransferResult result = runTransfer(p.request, {});
    EXPECT_EQ(result.status, TransferStatus::Answered) << result.error;
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].body == asString(readBytes(signature)));
    EXPECT_EQ(server.connections(), 1);
}

// A signature file written in place after it was checked is not sent whole:
// the bytes compared are the bytes sent, or nothing is filed.
TEST_F(StreamedSending, ASignatureChangedAfterTheCheckIsNotSentWhole) {
    const std::string content = randomBytes(2u << 20, 7);
    writeBytes(xml, bytesOf(content));
    writeBytes(signature, bytesOf(derPkcs7(content)));
    TestServer server;
    server.willAnswer(CannedAnswer(200, "<Chyby/>"));
    SendPlan p;
    ASSERT_FALSE(plan(p, targetOf(server)));

    // One content byte changed, written until the file's change time moves on
    // (it ticks more coarsely than the clock).
    const std::string original = asString(readBytes(signature));
    const UniqueFd out(open(signature.c_str(), O_WRONLY));
    ASSERT_TRUE(out);
    const char changed = static_cast<char>(original[original.size() / 2] ^ 1);
    struct stat st {};
    for (int i = 0; i < 10000; ++i) {
        ASSERT_EQ(pwrite(out.get(), &changed, 1, static_cast<off_t>(original.size() / 2)), 1);
        ASSERT_EQ(fstat(out.get(), &st), 0);
        if (st.st_ctim.tv_sec != p.request.body.st.st_ctim.tv_sec ||
            st.st_ctim.tv_nsec != p.request.body.st.st_ctim.tv_nsec)
            break;
        usleep(1000);
    }

    const TransferResult result = runTransfer(p.request, {});
    EXPECT_EQ(result.status, TransferStatus::Failed);
    EXPECT_EQ(result.reason, FailureReason::BodyChanged);
    for (const ReceivedRequest& r : server.requests()) EXPECT_LT(r.body.size(), original.size());
}

}  // namespace
