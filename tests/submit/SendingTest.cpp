#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include <unistd.h>

#include <openssl/pkcs7.h>

#include "app/SharedState.h"
#include "submit/Sending.h"
#include "tests/submit/TestServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCerts.h"

namespace {

const char kSent[] = "Odesláno. Soubor s potvrzením o odeslání: ";
const char kRecommend[] = "\n\nDoporučujeme soubor s potvrzením načíst v systému EPO.";
const char kNoConnection[] = "Spojení s EET bránou se nezdařilo.";
const char kTimedOut[] = "Spojení s EET bránou se nezdařilo: EET brána neodpověděla včas.";
const char kCancelled[] = "Odesílání bylo zrušeno. Potvrzení o odeslání nevzniklo.";
const char kGateway[] = "Zpráva z EET brány";
const std::string kOld = "starší potvrzení, důkaz dřívějšího podání";

struct Shown {
    std::string text, caption;
    bool operator==(const Shown& o) const { return text == o.text && caption == o.caption; }
};
std::ostream& operator<<(std::ostream& os, const Shown& s) {
    return os << "[" << s.caption << "] " << s.text;
}
std::vector<Shown> shown(const std::vector<Notice>& notices) {
    std::vector<Shown> out;
    for (const auto& n : notices) out.push_back({n.text.utf8_string(), n.caption.utf8_string()});
    return out;
}
Shown message(const std::string& text) {
    return {text, "Message"};
}
Shown gateway(const std::string& text) {
    return {text, kGateway};
}

std::string asString(const std::vector<unsigned char>& v) {
    return std::string(v.begin(), v.end());
}

// A DER PKCS#7 signed-data file, as the portal's confirmations are.
std::string derPkcs7(const std::string& content) {
    ossl::EvpPkeyPtr key(EVP_EC_gen("P-256"));
    auto cert = testcerts::makeCert({}, key.get());
    ossl::BioPtr in(BIO_new_mem_buf(content.data(), static_cast<int>(content.size())));
    ossl::Pkcs7Ptr p7(PKCS7_sign(cert.get(), key.get(), nullptr, in.get(), PKCS7_BINARY));
    unsigned char* der = nullptr;
    const int len = i2d_PKCS7(p7.get(), &der);
    ossl::OsslBytesPtr owned(der);
    return std::string(reinterpret_cast<char*>(der), len);
}

class SendingTest : public ::testing::Test {
protected:
    void SetUp() override {
        writeText(xmlPath, "<Pisemnost/>");
        writeBytes(dir.file("podani.p7s"), signature);
        writeText(confirmation, kOld);
    }

    endpoint::Target targetOf(const TestServer& server) {
        endpoint::Target t;
        t.url = server.baseUrl() + "/dpr/epo_podani";
        t.caBundle = server.caBundle();
        t.limits.overallTimeoutMs = 20000;  // a safeguard only
        return t;
    }

    std::vector<Notice> send(const endpoint::Target& target, const std::string& email = "jan@x.cz",
                             std::function<bool()> keepGoing = {}) {
        SendPlan plan;
        const auto refused =
            planSending(wxString::FromUTF8(xmlPath), wxString::FromUTF8(email), target, plan);
        if (refused) return {*refused};
        EXPECT_EQ(plan.confirmationPath.utf8_string(), confirmation);
        return concludeSending(runTransfer(plan.request, keepGoing, 20), plan.confirmationPath);
    }

    std::string confirmationNow() { return asString(readBytes(confirmation)); }

    TempDir dir;
    std::string xmlPath = dir.file("podani.xml");
    std::string confirmation = dir.file("podani-potvrzeni.p7s");
    std::vector<unsigned char> signature{0x30, 0x82, 0x00, 0x0A, 0x0D,
                                         0x0A, 0x00, 0xFF, 0x25, 0x40};
};

TEST_F(SendingTest, PostsTheSignatureFileByteForByteAndKeepsTheConfirmation) {
    // Every byte value, and big enough that a client waiting for 100-continue would show.
    std::mt19937 rng(7);
    signature.resize(1536 * 1024);
    for (size_t i = 0; i < signature.size(); ++i)
        signature[i] = static_cast<unsigned char>(i < 256 ? i : rng());
    writeBytes(dir.file("podani.p7s"), signature);

    TestServer server;
    const std::string answer = derPkcs7("potvrzení o přijetí");
    server.willAnswer({200, answer, {{"Content-Type", "application/pkcs7-signature"}}});
    EXPECT_EQ(shown(send(targetOf(server), "Jan Novák+daně@firma.cz ")),
              std::vector<Shown>{message(kSent + confirmation + kRecommend)});

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].requestLine,
              "POST /dpr/epo_podani?email=Jan%20Nov%E1k%2Bdan%EC%40firma.cz%20 HTTP/1.1");
    const std::vector<std::string> headers = {
        "Host: 127.0.0.1:" + std::to_string(server.port()),
        "Accept: */*",
        "Content-Type: application/pkcs7-signature",
        "Content-Length: " + std::to_string(signature.size()),
    };
    EXPECT_EQ(requests[0].headers, headers);
    EXPECT_TRUE(requests[0].body == asString(signature));
    EXPECT_TRUE(confirmationNow() == answer);
}

TEST_F(SendingTest, ShowsGatewayMessagesAndKeepsOnlySuccessfulAnswers) {
    struct Case {
        const char* what;
        int status;
        std::string body;
        std::vector<Shown> notices;  // "%PATH%" stands for the confirmation's path
        bool replacesConfirmation;
    } const cases[] = {
        {"one text element",
         200,
         "<zprava><text>Podání je vadné.</text></zprava>",
         {gateway("Podání je vadné.")},
         true},
        {"two text elements",
         200,
         "<r><text>první</text><text>druhá</text></r>",
         {gateway("první"), gateway("druhá")},
         true},
        {"upper and mixed case",
         200,
         "<TEXT>A</TEXT><Text>B</Text>",
         {gateway("A"), gateway("B")},
         true},
        {"attributes and prefixes are no messages",
         200,
         "<text id=\"1\">A</text><p:text>B</p:text><text/>",
         {message("%PATH%")},
         true},
        {"empty element", 200, "<text></text>", {gateway("")}, true},
        {"element over several lines",
         200,
         "<text>Chyba\r\nna řádku\n2</text>",
         {gateway("Chybana řádku2")},
         true},
        {"invalid UTF-8", 200, "<text>\xC0\xAF</text>", {message("%PATH%")}, true},
        {"server error without message",
         500,
         "Internal Server Error",
         {message("EET brána hlásí chybu serveru (HTTP 500). Podání nebylo přijato, potvrzení o "
                  "odeslání nevzniklo.")},
         false},
        {"server error with message",
         500,
         "<text>Služba není dostupná</text>",
         {gateway("Služba není dostupná")},
         false},
        {"refusal without message",
         403,
         "Forbidden",
         {message("EET brána podání odmítla (HTTP 403). Podání nebylo přijato, potvrzení o "
                  "odeslání nevzniklo.")},
         false},
        {"redirect is not followed",
         302,
         "<a href=\"/jinam\">jinam</a>",
         {message("EET brána odpověděla neočekávaně (HTTP 302). Potvrzení o odeslání nevzniklo.")},
         false},
    };
    TestServer server;
    size_t expectedRequests = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeText(confirmation, kOld);
        CannedAnswer answer{c.status, c.body};
        if (c.status == 302) answer.headers = {{"Location", server.baseUrl() + "/jinam"}};
        server.willAnswer(answer);
        std::vector<Shown> expected = c.notices;
        for (auto& n : expected)
            if (n.text == "%PATH%") n.text = kSent + confirmation + kRecommend;
        EXPECT_EQ(shown(send(targetOf(server))), expected);
        EXPECT_EQ(confirmationNow(), c.replacesConfirmation ? c.body : kOld);
        EXPECT_EQ(server.requests().size(), ++expectedRequests);
    }
}

TEST_F(SendingTest, NoAnswerKeepsTheOldConfirmation) {
    TestServer server;
    TestServer otherHost(TestServer::Certificate::ForOtherHost);
    struct Case {
        const char* what;
        endpoint::Target target;
    };
    std::vector<Case> cases;
    endpoint::Target closed = targetOf(server);
    closed.url = "https://127.0.0.1:" + std::to_string(closedPort()) + "/dpr/epo_podani";
    cases.push_back({"closed port", closed});
    endpoint::Target wrongCa = targetOf(server);
    wrongCa.caBundle = server.otherCaBundle();
    cases.push_back({"certificate from an unknown CA", wrongCa});
    cases.push_back({"certificate for another host", targetOf(otherHost)});
    endpoint::Target plainHttp = targetOf(server);
    plainHttp.url = "http://127.0.0.1:" + std::to_string(server.port()) + "/dpr/epo_podani";
    cases.push_back({"plain HTTP is never used", plainHttp});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(shown(send(c.target)), std::vector<Shown>{message(kNoConnection)});
        EXPECT_EQ(confirmationNow(), kOld);
    }
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(otherHost.requests().empty());
}

TEST_F(SendingTest, SlowAnswersRunIntoTheLimits) {
    TestServer server;
    endpoint::Target target = targetOf(server);
    target.limits.overallTimeoutMs = 300;
    server.willAnswer({200, "<text>pozdě</text>", {}, 30});
    EXPECT_EQ(shown(send(target)), std::vector<Shown>{message(kTimedOut)});
    EXPECT_EQ(confirmationNow(), kOld);

    // Headers come, then nothing: the stall limit ends it. (libcurl averages
    // the speed over several seconds, so a high floor keeps the test short.)
    target = targetOf(server);
    target.limits.stallSeconds = 1;
    target.limits.stallBytesPerSecond = 1000 * 1000;
    server.willAnswer({200, "potvrzení", {}, 0, 30});
    EXPECT_EQ(shown(send(target)), std::vector<Shown>{message(kTimedOut)});
    EXPECT_EQ(confirmationNow(), kOld);
}

TEST_F(SendingTest, CancelEndsAtOnceAndKeepsTheOldConfirmation) {
    TestServer server;
    server.willAnswer({200, "potvrzení", {}, 30});
    int calls = 0;
    EXPECT_EQ(shown(send(targetOf(server), "jan@x.cz", [&] { return ++calls < 3; })),
              std::vector<Shown>{message(kCancelled)});
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(confirmationNow(), kOld);
}

TEST_F(SendingTest, AnAnswerThatCannotBeSavedIsReported) {
    // The confirmation's name is taken by a folder: the answer cannot go there.
    std::remove(confirmation.c_str());
    ASSERT_EQ(mkdir(confirmation.c_str(), 0755), 0);
    TestServer server;
    server.willAnswer({200, "<text>Přijato</text>"});
    const auto notices = shown(send(targetOf(server)));
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0], gateway("Přijato"));
    const std::string start =
        "Podání bylo odesláno, ale odpověď EET brány se nepodařilo uložit do souboru " +
        confirmation + ":\n";
    EXPECT_EQ(notices[1].text.substr(0, start.size()), start);
    EXPECT_EQ(notices[1].caption, "Message");
}

TEST_F(SendingTest, RefusesBeforeSendingAndTouchesNothing) {
    const endpoint::Target nowhere = endpoint::production();  // never reached
    struct Case {
        const char* what;
        const char* email;
        bool signatureIsFolder;
        bool noSignature;
        std::string notice;
    } const cases[] = {
        {"empty e-mail", "", false, false, "nevyplnili jste e-mail!"},
        {"e-mail outside Windows-1250", "jan@\xD0\x96.cz", false, false,
         "E-mail obsahuje znak „Ж“, který nelze odeslat. Opravte prosím e-mail."},
        {"no signature file", "jan@x.cz", false, true,
         "Soubor s podpisem " + dir.file("podani.p7s") +
             " nelze přečíst nebo je prázdný.\n\nPřed odesláním soubor podepište."},
        {"signature path is a folder", "jan@x.cz", true, false,
         "Soubor s podpisem " + dir.file("podani.p7s") +
             " nelze přečíst nebo je prázdný.\n\nPřed odesláním soubor podepište."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::remove(dir.file("podani.p7s").c_str());
        if (c.signatureIsFolder)
            mkdir(dir.file("podani.p7s").c_str(), 0755);
        else if (!c.noSignature)
            writeBytes(dir.file("podani.p7s"), signature);
        EXPECT_EQ(shown(send(nowhere, c.email)), std::vector<Shown>{message(c.notice)});
        EXPECT_EQ(confirmationNow(), kOld);
        rmdir(dir.file("podani.p7s").c_str());
    }
}

TEST(SendingPreconditions, NeedCertificateSubmissionAndSignature) {
    const char* text =
        "Před odesláním je třeba načíst certifikát, podepisovaný soubor a soubor podepsat!";
    for (int mask = 0; mask < 8; ++mask) {
        SharedState s;
        s.certLoaded = mask & 1;
        s.xmlLoaded = (mask >> 1) & 1;
        s.xmlSigned = (mask >> 2) & 1;
        const auto notice = preconditionNotice(s);
        if (mask == 7) {
            EXPECT_FALSE(notice);
        } else {
            ASSERT_TRUE(notice) << mask;
            EXPECT_EQ(notice->text.utf8_string(), text);
            EXPECT_EQ(notice->caption, "Message");
        }
    }
    SharedState odd;
    odd.certLoaded = odd.xmlLoaded = odd.xmlSigned = 2;  // only 1 counts
    EXPECT_TRUE(preconditionNotice(odd));
}

TEST(SendingPlan, TargetsTheFixedEndpointAndNamesFilesFromTheSubmission) {
    TempDir dir;
    writeText(dir.file("podani.p7s"), "podpis");
    char* previous = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    SendPlan plan;
    const auto refused = planSending("podani.xml", " ", endpoint::production(), plan);
    ASSERT_EQ(chdir(previous), 0);
    std::free(previous);
    ASSERT_FALSE(refused);
    EXPECT_EQ(plan.request.url, "https://mojedane.gov.cz/dpr/epo_podani?email=%20");
    EXPECT_EQ(plan.request.caBundle, "");
    EXPECT_EQ(plan.request.limits.connectTimeoutMs, kConnectTimeoutMs);
    EXPECT_EQ(plan.request.limits.overallTimeoutMs, kOverallTimeoutMs);
    EXPECT_EQ(plan.request.limits.stallSeconds, kStallSeconds);
    EXPECT_EQ(asString(plan.request.body), "podpis");
    // The full path, even for a submission named relative to the working folder.
    EXPECT_EQ(plan.confirmationPath.utf8_string(), dir.file("podani-potvrzeni.p7s"));
}

}  // namespace
