#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <random>

#include <sys/stat.h>

#include <unistd.h>

#include <openssl/pkcs7.h>

#include "sign/ControlArchive.h"
#include "submit/Sending.h"
#include "submit/FallbackFolder.h"
#include "tests/submit/Receipts.h"
#include "tests/submit/SignedSubmission.h"
#include "tests/submit/TestServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCerts.h"
#include "ui/SendMessages.h"
#include "ui/SharedState.h"

namespace {

const char kSent[] = "Odesláno. Soubor s potvrzením o odeslání: ";
const char kRecommend[] = "\n\nDoporučujeme soubor s potvrzením načíst v systému EPO.";
const char kNoConnection[] = "Spojení s EET bránou se nezdařilo.";
const char kCheckFirst[] =
    "Podání mohlo na podatelnu dorazit. Než ho odešlete znovu, ověřte v systému EPO nebo v "
    "datové schránce, zda bylo podáno.";
const char kNotFiledUnlessChecked[] =
    "Podání nepovažujte za podané, dokud ho neověříte v systému EPO nebo v datové schránce.";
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
Shown failure(const std::string& reason, bool requestSent) {
    return message(std::string(kNoConnection) + "\n" + reason +
                   (requestSent ? std::string("\n\n") + kCheckFirst : ""));
}

class SendingTest : public ::testing::Test {
protected:
    void SetUp() override {
        writeText(xmlPath, xml);
        signature = bytesOf(derPkcs7(xml));
        writeBytes(dir.file("podani.p7s"), signature);
        writeText(confirmation, kOld);
    }

    endpoint::Target targetOf(const TestServer& server) {
        endpoint::Target t;
        t.url = server.baseUrl() + "/dpr/epo_podani";
        t.caBundle = server.caBundle();
        t.receiptRoots = facility.caPemPath;
        t.limits.overallTimeoutMs = 20000;  // a safeguard only
        return t;
    }

    std::optional<Notice> plan(const endpoint::Target& target, SendPlan& p,
                               const std::string& email = "jan@x.cz") {
        SendChoice choice;
        choice.xmlPath = xmlPath;
        choice.email = email;
        choice.controlStatement = controlStatement;
        choice.dryRun = dryRun;
        if (const auto problem = planSending(choice, target, p)) return planRefusalNotice(*problem);
        return std::nullopt;
    }

    std::vector<Notice> send(const endpoint::Target& target, const std::string& email = "jan@x.cz",
                             std::function<bool()> keepGoing = {}) {
        SendPlan p;
        if (const auto refused = plan(target, p, email)) return {*refused};
        EXPECT_EQ(p.confirmationPath, confirmation);
        return sendingNotices(runTransfer(p.request, keepGoing, 20), p);
    }

    std::string confirmationNow() { return asString(readBytes(confirmation)); }
    std::string fileNow(const std::string& name) { return asString(readBytes(dir.file(name))); }

    TempDir dir;
    receipts::Facility facility =
        receipts::makeFacility(receipts::kFacility, dir.file("facility-root.pem"));
    std::string xml = "<Pisemnost><DPFDP5/></Pisemnost>\r\n";
    std::string xmlPath = dir.file("podani.xml");
    std::string confirmation = dir.file("podani-potvrzeni.p7s");
    std::vector<unsigned char> signature;
    bool controlStatement = false;
    bool dryRun = false;
};

const char kTrusted[] =
    "Certifikát pečeti byl ověřen až ke kořenové certifikační autoritě z úložiště systému.";
const char kUntrustedChain[] =
    "Pečeť odpovídá certifikátu, který potvrzení nese. Cesta k důvěryhodné kořenové autoritě "
    "ověřena nebyla: kořenové certifikáty českých kvalifikovaných autorit v úložišti systému "
    "obvykle nejsou.";

std::string filedMessage(const std::string& confirmation, const std::string& number,
                         const std::string& chain = kTrusted, const std::string& aside = {}) {
    return kSent + confirmation + kRecommend + "\n\nČíslo podání: " + number +
           "\nDatum podání: 15.12.2026\nPotvrzení zapečetil: " + receipts::kFacility +
           ", Finanční správa (test)\n" + chain +
           (aside.empty() ? "" : "\n\nDřívější soubor je zachován jako " + aside + ".");
}

TEST_F(SendingTest, PostsTheSignatureFileByteForByteAndKeepsTheReceipt) {
    // Every byte value, and big enough that a client waiting for 100-continue would show.
    std::mt19937 rng(7);
    xml.resize(1536 * 1024);
    for (size_t i = 0; i < xml.size(); ++i) xml[i] = static_cast<char>(i < 256 ? i : rng());
    writeBytes(xmlPath, bytesOf(xml));
    signature = bytesOf(derPkcs7(xml));
    writeBytes(dir.file("podani.p7s"), signature);

    TestServer server;
    const std::string answer = receipts::receipt(facility, "2026123456");
    server.willAnswer({200, answer, {{"Content-Type", "application/pkcs7-signature"}}});
    EXPECT_EQ(shown(send(targetOf(server), "Jan Novák+daně@firma.cz ")),
              std::vector<Shown>{message(filedMessage(confirmation, "2026123456", kTrusted,
                                                      dir.file("podani-potvrzeni-puvodni.p7s")))});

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
    // What lay there before is not lost.
    EXPECT_EQ(fileNow("podani-potvrzeni-puvodni.p7s"), kOld);
}

// Each kind of receipt: what is said, and what is kept where.
TEST_F(SendingTest, ReceiptsAreKeptAndEarlierOnesNeverLost) {
    TempDir other;
    const auto test = receipts::makeFacility(receipts::kTestFacility, other.file("test.pem"));
    const std::string first = receipts::receipt(facility, "111");
    const std::string second = receipts::receipt(facility, "222");
    const std::string altered = receipts::altered(receipts::receipt(facility, "333"));
    TestServer server;

    // A first filing takes the name; the file that lay there (no receipt) is kept aside.
    server.willAnswer({200, first});
    EXPECT_EQ(shown(send(targetOf(server))),
              std::vector<Shown>{message(filedMessage(confirmation, "111", kTrusted,
                                                      dir.file("podani-potvrzeni-puvodni.p7s")))});
    EXPECT_EQ(confirmationNow(), first);

    // A second filing: the first receipt moves to a name with its number.
    server.willAnswer({200, second});
    EXPECT_EQ(shown(send(targetOf(server))),
              std::vector<Shown>{message(filedMessage(confirmation, "222", kTrusted,
                                                      dir.file("podani-potvrzeni-111.p7s")))});
    EXPECT_EQ(confirmationNow(), second);
    EXPECT_EQ(fileNow("podani-potvrzeni-111.p7s"), first);

    // Without the facility's root the chain is not traced, and the message says so.
    endpoint::Target systemStore = targetOf(server);
    systemStore.receiptRoots.clear();
    server.willAnswer({200, second});
    EXPECT_EQ(shown(send(systemStore)),
              std::vector<Shown>{message(filedMessage(confirmation, "222", kUntrustedChain))});

    // An altered receipt is kept (it may be the only copy) but is no filing.
    server.willAnswer({200, altered});
    EXPECT_EQ(
        shown(send(targetOf(server))),
        std::vector<Shown>{message(
            "EET brána vrátila potvrzení, které nelze ověřit (jeho pečeť nesouhlasí s "
            "obsahem). Soubor je uložen jako " +
            confirmation + ". " + kNotFiledUnlessChecked + "\n\nDřívější soubor je zachován jako " +
            dir.file("podani-potvrzeni-222.p7s") + ".")});
    EXPECT_EQ(confirmationNow(), altered);
    EXPECT_EQ(fileNow("podani-potvrzeni-222.p7s"), second);
    EXPECT_EQ(fileNow("podani-potvrzeni-111.p7s"), first);

    // A test facility's receipt is never taken for a filing, and replaces nothing.
    server.willAnswer({200, receipts::receipt(test, "999")});
    EXPECT_EQ(shown(send(targetOf(server))),
              std::vector<Shown>{message(
                  std::string("EET brána vrátila potvrzení zapečetěné testovacím zařízením (") +
                  receipts::kTestFacility +
                  ", Finanční správa (test)), které nemůže učinit platné podání. Nic nebylo "
                  "podáno, potvrzení o odeslání nevzniklo.")});
    EXPECT_EQ(confirmationNow(), altered);
    EXPECT_FALSE(fileExists(dir.file("podani-potvrzeni-999.p7s")));
}

TEST_F(SendingTest, AnswersThatAreNoReceiptReplaceNothing) {
    const std::string notReceipt =
        "EET brána odpověděla něčím, co není potvrzení o podání (HTTP 200). Potvrzení o odeslání "
        "nevzniklo. " +
        std::string(kNotFiledUnlessChecked);
    const std::string stopped =
        "EET brána podání zastavila kvůli chybám (viz předchozí zprávy). Podání nebylo přijato, "
        "potvrzení o odeslání nevzniklo.";
    const std::string warningsOnly =
        "EET brána podání nezastavila, hlásí jen upozornění (viz předchozí zprávy), potvrzení o "
        "přijetí ale nevrátila. " +
        std::string(kNotFiledUnlessChecked);
    auto errorList = [](const std::string& types) {
        std::string body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Chyby>";
        for (char t : types)
            body += std::string("<Chyba Typ=\"") + t + "\" Zkr=\"Z" + t + "\" Radek=\"1\">" +
                    "<Text>Nález typu " + t + "</Text></Chyba>";
        return body + "</Chyby>";
    };
    struct Case {
        const char* what;
        int status;
        std::string body;
        std::vector<Shown> notices;
    } const cases[] = {
        {"maintenance page",
         200,
         "<html><body>Probíhá údržba</body></html>",
         {message(notReceipt)}},
        {"empty answer", 200, "", {message(notReceipt)}},
        {"garbage", 200, std::string("\x30\x80\x01\x02\xFF", 5), {message(notReceipt)}},
        {"invalid UTF-8 spoils only its bytes",
         200,
         "<text>\xC0\xAFpodpis</text>",
         {gateway("\xEF\xBF\xBD\xEF\xBF\xBDpodpis"), message(notReceipt)}},
        {"a gateway message alone",
         200,
         "<zprava><text>Podání je vadné.</text></zprava>",
         {gateway("Podání je vadné."), message(notReceipt)}},
        {"tags the scan does not take",
         200,
         "<text id=\"1\">A</text><p:text>B</p:text><text/>",
         {message(notReceipt)}},
        {"two messages over lines",
         200,
         "<r><text>první\r\nřádek</text><TEXT>druhá</TEXT></r>",
         {gateway("prvnířádek"), gateway("druhá"), message(notReceipt)}},
        {"structure error",
         200,
         errorList("S"),
         {gateway("Nález typu S\nchyba struktury ZS, řádek 1"), message(stopped)}},
        {"critical error",
         200,
         errorList("K"),
         {gateway("Nález typu K\nkritická chyba ZK, řádek 1"), message(stopped)}},
        {"server exception",
         200,
         errorList("E"),
         {gateway("Nález typu E\nvýjimka serveru ZE, řádek 1"), message(stopped)}},
        {"warnings before a critical error",
         200,
         errorList("PNK"),
         {gateway("Nález typu P\npropustná chyba ZP, řádek 1"),
          gateway("Nález typu N\nzávažná propustná chyba ZN, řádek 1"),
          gateway("Nález typu K\nkritická chyba ZK, řádek 1"), message(stopped)}},
        {"warnings only",
         200,
         errorList("INP"),
         {gateway("Nález typu I\ninformace ZI, řádek 1"),
          gateway("Nález typu N\nzávažná propustná chyba ZN, řádek 1"),
          gateway("Nález typu P\npropustná chyba ZP, řádek 1"), message(warningsOnly)}},
        {"test mode without asking",
         200,
         "<Chyby><Chyba Typ=\"I\" Zkr=\"TEST_REZIM\"><Text>Testovací režim</Text></Chyba></Chyby>",
         {gateway("Testovací režim\ninformace TEST_REZIM"),
          message("EET brána odpověděla v testovacím režimu. Nic nebylo podáno, potvrzení o "
                  "odeslání nevzniklo.")}},
        {"server error without message",
         500,
         "Internal Server Error",
         {message("EET brána hlásí chybu serveru (HTTP 500). Podání nebylo přijato, potvrzení o "
                  "odeslání nevzniklo.")}},
        {"server error with message",
         500,
         "<text>Služba není dostupná</text>",
         {gateway("Služba není dostupná"),
          message("EET brána hlásí chybu serveru (HTTP 500). Podání nebylo přijato, potvrzení o "
                  "odeslání nevzniklo.")}},
        {"refusal",
         403,
         "Forbidden",
         {message("EET brána podání odmítla (HTTP 403). Podání nebylo přijato, potvrzení o "
                  "odeslání nevzniklo.")}},
        {"redirect is not followed",
         302,
         "<a href=\"/jinam\">jinam</a>",
         {message("EET brána odpověděla neočekávaně (HTTP 302). Potvrzení o odeslání nevzniklo.")}},
    };
    TestServer server;
    size_t expectedRequests = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CannedAnswer answer{c.status, c.body};
        if (c.status == 302) answer.headers = {{"Location", server.baseUrl() + "/jinam"}};
        server.willAnswer(answer);
        EXPECT_EQ(shown(send(targetOf(server))), c.notices);
        EXPECT_EQ(confirmationNow(), kOld);
        EXPECT_EQ(server.requests().size(), ++expectedRequests);
    }
    // Nothing was written beside the submission.
    EXPECT_FALSE(fileExists(dir.file("podani-potvrzeni-puvodni.p7s")));
    EXPECT_FALSE(fileExists(dir.file("podani-predani.xml")));
}

TEST_F(SendingTest, LargeFilingProcessedLaterKeepsItsAcknowledgement) {
    TestServer server;
    const std::string first =
        "<?xml version=\"1.0\"?><Odpoved><Potvrzeni ID_predani=\"P-0001\" "
        "Heslo=\"abc\"/></Odpoved>";
    const std::string second =
        "<Odpoved><Potvrzeni ID_predani=\"P-0002\" Heslo=\"xyz\"/></Odpoved>";
    auto expected = [&](const std::string& id, const std::string& password,
                        const std::string& aside) {
        return message(
            "EET brána velké podání převzala ke zpracování později.\nID předání: " + id +
            "\nHeslo: " + password +
            "\n\nPotvrzení o podání zatím nevzniklo, přijde později; vyzvedněte ho v "
            "systému EPO (s ID předání a heslem).\nOdpověď je uložena v souboru " +
            dir.file("podani-predani.xml") + "." +
            (aside.empty() ? "" : "\n\nDřívější soubor je zachován jako " + aside + "."));
    };
    server.willAnswer({200, first});
    EXPECT_EQ(shown(send(targetOf(server))), std::vector<Shown>{expected("P-0001", "abc", "")});
    EXPECT_EQ(fileNow("podani-predani.xml"), first);
    server.willAnswer({200, second});
    EXPECT_EQ(shown(send(targetOf(server))),
              std::vector<Shown>{expected("P-0002", "xyz", dir.file("podani-predani-P-0001.xml"))});
    EXPECT_EQ(fileNow("podani-predani.xml"), second);
    EXPECT_EQ(fileNow("podani-predani-P-0001.xml"), first);
    // It is no receipt: the confirmation stays as it was.
    EXPECT_EQ(confirmationNow(), kOld);
}

TEST_F(SendingTest, DryRunChecksAndNeverStoresAConfirmation) {
    dryRun = true;
    TempDir other;
    const auto test = receipts::makeFacility(receipts::kTestFacility, other.file("test.pem"));
    TestServer server;
    struct Case {
        const char* what;
        std::string body;
        std::vector<Shown> notices;
    } const cases[] = {
        {"clean check",
         "<Chyby><Chyba Typ=\"I\" Zkr=\"TEST_REZIM\"><Text>Testovací režim</Text></Chyba></Chyby>",
         {gateway("Testovací režim\ninformace TEST_REZIM"),
          message("Podatelna podání zkontrolovala a nenašla chybu. Nic nebylo podáno.")}},
        {"errors",
         "<Chyby><Chyba Typ=\"S\" Zkr=\"A\"><Text>Chybí řádek</Text></Chyba><Chyba Typ=\"I\" "
         "Zkr=\"TEST_REZIM\"><Text>Testovací režim</Text></Chyba></Chyby>",
         {gateway("Chybí řádek\nchyba struktury A"),
          gateway("Testovací režim\ninformace TEST_REZIM"),
          message("Podatelna v podání našla chyby, které by podání zastavily (viz předchozí "
                  "zprávy). Nic nebylo podáno.")}},
        {"warnings",
         "<Chyby><Chyba Typ=\"P\" Zkr=\"A\"><Text>Zkontrolujte součet</Text></Chyba></Chyby>",
         {gateway("Zkontrolujte součet\npropustná chyba A"),
          message("Podatelna v podání našla jen upozornění, podání by nezastavila (viz předchozí "
                  "zprávy). Nic nebylo podáno.")}},
        {"test facility's receipt",
         receipts::receipt(test, "T1"),
         {message(std::string("Podatelna podání zkontrolovala a vrátila zkušební potvrzení "
                              "(zapečetil ") +
                  receipts::kTestFacility + ", Finanční správa (test)). Nic nebylo podáno.")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server.willAnswer({200, c.body});
        EXPECT_EQ(shown(send(targetOf(server))), c.notices);
        EXPECT_EQ(confirmationNow(), kOld);
    }
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), std::size(cases));
    EXPECT_EQ(requests[0].requestLine, "POST /dpr/epo_podani?email=jan%40x.cz&test=1 HTTP/1.1");

    // A production receipt to a dry run may mean it was filed all the same:
    // kept under its number, not as the confirmation, and not called a filing.
    const std::string real = receipts::receipt(facility, "R7");
    server.willAnswer({200, real});
    EXPECT_EQ(shown(send(targetOf(server))),
              std::vector<Shown>{
                  message(std::string("Na zkušební odeslání vrátila EET brána potvrzení, které "
                                      "nezapečetilo testovací zařízení (zapečetil ") +
                          receipts::kFacility +
                          ", Finanční správa (test), číslo R7, 15.12.2026). Program ho za podání "
                          "nepovažuje a uložil ho do souboru " +
                          dir.file("podani-potvrzeni-R7.p7s") +
                          ". Ověřte v systému EPO nebo v datové schránce, zda podání nebylo přesto "
                          "podáno.")});
    EXPECT_EQ(fileNow("podani-potvrzeni-R7.p7s"), real);
    EXPECT_EQ(confirmationNow(), kOld);
}

TEST_F(SendingTest, AskedBeforeFilingTwiceWhenAReceiptOrAHandOverLiesBeside) {
    endpoint::Target nowhere = endpoint::production();  // never reached
    nowhere.receiptRoots = facility.caPemPath;
    const auto question = [&]() -> std::optional<std::string> {
        SendRequest request;
        request.xmlPath = xmlPath;
        request.email = "jan@x.cz";
        request.dryRun = dryRun;
        const PrepareOutcome prepared = prepareSending(request, nowhere);
        EXPECT_EQ(prepared.kind, PrepareKind::Ready);
        if (!prepared.prepared || !needsConsentToFileAgain(*prepared.prepared)) return std::nullopt;
        return earlierFilingQuestion(*prepared.prepared->earlier).text.utf8_string();
    };
    EXPECT_FALSE(question()) << "no receipt yet, only an old answer";
    writeBytes(confirmation, bytesOf(receipts::receipt(facility, "2026000042", "1.4.2026")));
    EXPECT_EQ(question(),
              "Toto podání už bylo podáno (číslo 2026000042, 1.4.2026). Opravdu ho podat znovu?");
    // An altered receipt still names a filing that may have happened.
    writeBytes(confirmation, bytesOf(receipts::altered(receipts::receipt(facility, "5"))));
    EXPECT_TRUE(question());
    // A large filing handed over is in the portal's hands as much.
    writeText(confirmation, kOld);
    writeText(dir.file("podani-predani.xml"),
              "<Odpoved><Potvrzeni ID_predani=\"P-77\" Heslo=\"x\"/></Odpoved>");
    EXPECT_EQ(question(), "Toto podání už bylo podáno (ID předání P-77). Opravdu ho podat znovu?");
    // A dry run files nothing, so it asks nothing.
    dryRun = true;
    EXPECT_FALSE(question());
}

TEST_F(SendingTest, NoAnswerSaysWhyAndKeepsTheOldConfirmation) {
    TestServer server;
    TestServer otherHost(TestServer::Certificate::ForOtherHost);
    const std::string untrusted =
        "Certifikát EET brány není důvěryhodný (ověření zabezpečeného spojení selhalo).";
    struct Case {
        const char* what;
        endpoint::Target target;
        Shown notice;
    };
    std::vector<Case> cases;
    endpoint::Target closed = targetOf(server);
    closed.url = "https://127.0.0.1:" + std::to_string(closedPort()) + "/dpr/epo_podani";
    cases.push_back({"closed port", closed, failure("EET brána spojení odmítla.", false)});
    endpoint::Target wrongCa = targetOf(server);
    wrongCa.caBundle = server.otherCaBundle();
    cases.push_back({"certificate from an unknown CA", wrongCa, failure(untrusted, false)});
    cases.push_back(
        {"certificate for another host", targetOf(otherHost), failure(untrusted, false)});
    endpoint::Target plainHttp = targetOf(server);
    plainHttp.url = "http://127.0.0.1:" + std::to_string(server.port()) + "/dpr/epo_podani";
    cases.push_back(
        {"plain HTTP is never used", plainHttp,
         failure("Důvod: Protocol \"http\" not supported or disabled in libcurl", false)});
    // A proxy that does not let the sending through is named, without the
    // password it carries; nothing went beyond it.
    TestProxy refusing(TestProxy::Mode::Refuse);
    const std::string refusingAt = "127.0.0.1:" + std::to_string(refusing.port());
    const std::string proxyNote =
        ". K EET bráně nic neodešlo. Proxy určují proměnné prostředí https_proxy a no_proxy.";
    endpoint::Target viaRefusing = targetOf(server);
    viaRefusing.proxy = "http://jana:tajne@" + refusingAt;
    cases.push_back({"a proxy refusing the tunnel", viaRefusing,
                     failure("Proxy server http://" + refusingAt +
                                 " spojení s EET bránou nezprostředkoval (HTTP 403)" + proxyNote,
                             false)});
    endpoint::Target viaClosed = targetOf(server);
    const std::string closedAt = "127.0.0.1:" + std::to_string(closedPort());
    viaClosed.proxy = closedAt;
    cases.push_back({"a proxy where nothing listens", viaClosed,
                     failure("Proxy server http://" + closedAt +
                                 " spojení s EET bránou nezprostředkoval" + proxyNote,
                             false)});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(shown(send(c.target)), std::vector<Shown>{c.notice});
        EXPECT_EQ(confirmationNow(), kOld);
    }
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(otherHost.requests().empty());
}

// The message for a reason the tests cannot bring about for real (a name
// lookup would leave the machine).
TEST(FailureReasons, AnUnknownHostInTheDialogsWords) {
    SendPlan p;
    TransferResult notFound;
    notFound.status = TransferStatus::Failed;
    notFound.reason = FailureReason::HostNotFound;
    EXPECT_EQ(shown(sendingNotices(notFound, p)),
              std::vector<Shown>{failure(
                  "Adresu EET brány se nepodařilo najít (název serveru je neznámý).", false)});
}

// Faults brought about by the server itself: each says why, tells the user
// to check before sending again, and loses no earlier receipt.
TEST_F(SendingTest, BrokenSlowAndOversizedAnswersLoseNothing) {
    const std::string receipt = receipts::receipt(facility, "1");
    writeBytes(confirmation, bytesOf(receipt));
    TestServer server;
    const std::string timedOut = "EET brána neodpověděla včas.";
    const std::string tooLarge =
        "Odpověď EET brány byla příliš velká (víc než 16 MB), nebyla uložena.";
    auto body = [](size_t n) { return std::string(n, 'x'); };
    struct Case {
        const char* what;
        CannedAnswer answer;
        TransferLimits limits;
        Shown notice;
    };
    TransferLimits normal;
    normal.overallTimeoutMs = 20000;
    TransferLimits quick = normal;
    quick.overallTimeoutMs = 300;
    // libcurl averages the speed over several seconds: a high floor keeps it short.
    TransferLimits stall = normal;
    stall.stallSeconds = 2;
    stall.stallBytesPerSecond = 1000;
    CannedAnswer cut{200, receipt};
    cut.closeAfter = static_cast<long long>(receipt.size() / 2);
    CannedAnswer trickle{200, receipt};
    trickle.trickle = 1;
    CannedAnswer huge{200, body(64 * 1024)};
    huge.repeatTo = 100LL * 1024 * 1024;
    CannedAnswer hugeUnannounced = huge;
    hugeUnannounced.noLength = true;
    CannedAnswer justOver{200, receipt + body(16 * 1024 * 1024 + 1 - receipt.size())};
    justOver.noLength = true;
    const Case cases[] = {
        {"no answer in time", {200, receipt, {}, 30}, quick, failure(timedOut, true)},
        {"headers, then silence", {200, receipt, {}, 0, 30}, stall, failure(timedOut, true)},
        {"one byte a second", trickle, stall, failure(timedOut, true)},
        {"connection closed mid-answer", cut, normal,
         failure("Spojení se během přenosu přerušilo.", true)},
        {"100 MB announced", huge, normal, failure(tooLarge, true)},
        {"100 MB unannounced", hugeUnannounced, normal, failure(tooLarge, true)},
        {"one byte over the cap", justOver, normal, failure(tooLarge, true)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server.willAnswer(c.answer);
        endpoint::Target target = targetOf(server);
        target.limits = c.limits;
        EXPECT_EQ(shown(send(target)), std::vector<Shown>{c.notice});
        EXPECT_TRUE(confirmationNow() == receipt);
        EXPECT_FALSE(fileExists(dir.file("podani-potvrzeni-1.p7s")));
    }
}

TEST_F(SendingTest, AnAnswerOfExactlyTheCapIsRead) {
    TestServer server;
    endpoint::Target target = targetOf(server);
    target.limits.maxAnswerBytes = 1000;
    server.willAnswer({200, "<text>" + std::string(1000 - 13, 'a') + "</text>"});
    const auto notices = shown(send(target));
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0].caption, kGateway);
    server.willAnswer({200, "<text>" + std::string(1000 - 12, 'a') + "</text>"});
    EXPECT_EQ(shown(send(target)),
              std::vector<Shown>{failure(
                  "Odpověď EET brány byla příliš velká (víc než 0 MB), nebyla uložena.", true)});
}

TEST_F(SendingTest, CancelEndsAtOnceAndKeepsTheOldConfirmation) {
    TestServer server;
    server.willAnswer({200, "potvrzení", {}, 30});
    int calls = 0;
    // Cancelled once the request is out: it may have arrived.
    EXPECT_EQ(shown(send(targetOf(server), "jan@x.cz",
                         [&] { return ++calls < 3 || server.requests().empty(); })),
              std::vector<Shown>{message(kCancelled + std::string("\n\n") + kCheckFirst)});
    EXPECT_EQ(confirmationNow(), kOld);
}

// Where the confirmation's name is taken by a folder, nothing is sent: the
// receipt would have nowhere to go.
TEST_F(SendingTest, NothingIsSentWhenTheReceiptCouldNotBeKeptBeside) {
    std::remove(confirmation.c_str());
    ASSERT_EQ(mkdir(confirmation.c_str(), 0755), 0);
    TestServer server;
    server.willAnswer({200, receipts::receipt(facility, "8")});
    EXPECT_EQ(shown(send(targetOf(server))),
              std::vector<Shown>{
                  message("Odpověď EET brány by nešlo uložit vedle podání: " + confirmation +
                          " (na tom místě je složka). Nic nebylo odesláno.")});
    EXPECT_TRUE(server.requests().empty());
}

// The folder went away while the portal answered: the receipt goes to the
// user's fallback folder, and where that fails too, the message is the only
// record of the filing.
TEST_F(SendingTest, AReceiptThatCannotBeSavedBesideIsReported) {
    TestServer server;
    const std::string receipt = receipts::receipt(facility, "8");
    server.willAnswer({200, receipt});
    SendPlan p;
    ASSERT_FALSE(plan(targetOf(server), p));
    p.basePath = dir.file("smazana/podani");
    p.confirmationPath = p.basePath + "-potvrzeni.p7s";
    TempDir data;
    const std::string oldDataHome =
        std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
    setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    const auto spare = shown(sendingNotices(runTransfer(p.request, {}, 20), p));
    const std::string saved =
        data.file("tarnovel/potvrzeni/" + fallbackNamePrefix(p.basePath) + "-potvrzeni-8.p7s");
    EXPECT_EQ(spare,
              std::vector<Shown>{message(
                  filedMessage(saved, "8") +
                  "\n\nOdpověď EET brány nešlo uložit vedle podání jako " + p.confirmationPath +
                  " (soubor nebo složka neexistuje), proto je uložena v " + saved + ".")});
    EXPECT_TRUE(asString(readBytes(saved)) == receipt);

    writeText(data.file("soubor"), "");
    setenv("XDG_DATA_HOME", data.file("soubor").c_str(), 1);
    const char* oldTmp = std::getenv("TMPDIR");
    const std::string oldTmpDir = oldTmp ? oldTmp : "";
    setenv("TMPDIR", data.file("soubor").c_str(), 1);
    const auto notices = shown(sendingNotices(runTransfer(p.request, {}, 20), p));
    if (oldDataHome.empty())
        unsetenv("XDG_DATA_HOME");
    else
        setenv("XDG_DATA_HOME", oldDataHome.c_str(), 1);
    if (oldTmpDir.empty())
        unsetenv("TMPDIR");
    else
        setenv("TMPDIR", oldTmpDir.c_str(), 1);
    ASSERT_EQ(notices.size(), 1u);
    const std::string start =
        "Podání bylo odesláno, ale odpověď EET brány se nepodařilo uložit do souboru " +
        p.confirmationPath + ":\n";
    EXPECT_EQ(notices[0].text.substr(0, start.size()), start);
    // The message is then the only record of the filing.
    const std::string filing = "\n\nČíslo podání: 8\nDatum podání: 15.12.2026\nHeslo: h3sl0";
    EXPECT_EQ(notices[0].text.substr(notices[0].text.size() - filing.size()), filing);
    EXPECT_EQ(notices[0].caption, "Message");
}

TEST_F(SendingTest, RefusesBeforeSendingAndTouchesNothing) {
    const endpoint::Target nowhere = endpoint::production();  // never reached
    const std::string unreadable = "Soubor s podpisem " + dir.file("podani.p7s") +
                                   " nelze přečíst nebo je prázdný.\n\nPřed odesláním soubor "
                                   "podepište.";
    const std::string changed = "Soubor " + xmlPath + " se od podpisu změnil. Podepište ho znovu.";
    const std::string zipChanged =
        "Soubor " + dir.file("podani.zip") + " se od podpisu změnil. Podepište ho znovu.";
    struct Case {
        const char* what;
        const char* email;
        std::function<void()> arrange;
        std::string notice;
    } const cases[] = {
        {"empty e-mail", "", [] {}, "nevyplnili jste e-mail!"},
        {"e-mail outside Windows-1250", "jan@\xD0\x96.cz", [] {},
         "E-mail obsahuje znak „Ж“, který nelze odeslat. Opravte prosím e-mail."},
        {"no signature file", "jan@x.cz", [&] { std::remove(dir.file("podani.p7s").c_str()); },
         unreadable},
        {"signature path is a folder", "jan@x.cz",
         [&] {
             std::remove(dir.file("podani.p7s").c_str());
             mkdir(dir.file("podani.p7s").c_str(), 0755);
         },
         unreadable},
        {"XML edited after signing", "jan@x.cz", [&] { writeText(xmlPath, xml + " "); }, changed},
        {"XML shortened after signing", "jan@x.cz", [&] { writeText(xmlPath, xml.substr(1)); },
         changed},
        {"XML gone", "jan@x.cz", [&] { std::remove(xmlPath.c_str()); }, changed},
        {"signature of another file", "jan@x.cz",
         [&] { writeBytes(dir.file("podani.p7s"), bytesOf(derPkcs7("<Jina/>"))); }, changed},
        {"signature replaced by something else", "jan@x.cz",
         [&] { writeText(dir.file("podani.p7s"), "podpis\x01\x02"); }, changed},
        {"box ticked, but the XML was signed", "jan@x.cz",
         [&] {
             controlStatement = true;
             writeText(dir.file("podani.zip"), "PK\x03\x04 archiv");
         },
         zipChanged},
        {"box ticked, archive changed after signing", "jan@x.cz",
         [&] {
             controlStatement = true;
             writeBytes(dir.file("podani.p7s"), bytesOf(derPkcs7("PK archiv")));
             writeText(dir.file("podani.zip"), "PK archiv 2");
         },
         zipChanged},
        {"signature larger than can be sent", "jan@x.cz",
         [&] {
             // Sparse: no disk space is used, and the file is never read.
             ASSERT_EQ(truncate(dir.file("podani.p7s").c_str(),
                                static_cast<off_t>(kMaxSignatureBytes) + 1),
                       0);
         },
         "Soubor s podpisem " + dir.file("podani.p7s") +
             " je příliš velký k odeslání (víc než 200 MB). Nic nebylo odesláno."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        controlStatement = false;
        rmdir(dir.file("podani.p7s").c_str());
        writeText(xmlPath, xml);
        writeBytes(dir.file("podani.p7s"), signature);
        c.arrange();
        SendPlan p;
        const auto refused = plan(nowhere, p, c.email);
        ASSERT_TRUE(refused);
        EXPECT_EQ(shown({*refused}), std::vector<Shown>{message(c.notice)});
        EXPECT_EQ(confirmationNow(), kOld);
    }
    // The archive that was signed passes when it holds the XML as it is now.
    controlStatement = true;
    std::remove(dir.file("podani.zip").c_str());
    ASSERT_EQ(addFileToZip(xmlPath, dir.file("podani.zip"), "podani.xml").kind,
              ArchiveResult::Added);
    writeBytes(dir.file("podani.p7s"), bytesOf(derPkcs7(fileNow("podani.zip"))));
    SendPlan p;
    EXPECT_FALSE(plan(nowhere, p));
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

}  // namespace
