// Asking the portal about a filing through the real HTTPS stand-in: what is
// asked with what, what the answers mean, and what is kept on disk. Whatever
// happens, nothing goes to the submission address.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "filing/StatusStep.h"
#include "filing/SubmissionLock.h"
#include "submit/FallbackFolder.h"
#include "tests/submit/Receipts.h"
#include "tests/submit/TestServer.h"
#include "tests/support/TempDir.h"

namespace {

using Folder = std::map<std::string, std::string>;

// Takes a snapshot of the regular files in a folder, name to content, to show that asking changed
// nothing. Subfolders are skipped.
Folder folderOf(const std::string& path) {
    Folder files;
    for (const auto& entry : std::filesystem::directory_iterator(path)) {
        if (!entry.is_regular_file()) continue;
        const auto bytes = readBytes(entry.path().string());
        files[entry.path().filename().string()] = std::string(bytes.begin(), bytes.end());
    }
    return files;
}

std::string asText(const std::string& path) {
    const auto bytes = readBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// The hand-over's number and password come back in the question as C=P-77&H=h55.
const char kHandOver[] = "<Odpoved><Potvrzeni ID_predani=\"P-77\" Heslo=\"h55\"/></Odpoved>";
// The portal's answer while a hand-over still waits: a finding of type I, not a receipt.
const char kNotYet[] =
    "<Chyby><Chyba Typ=\"I\" Zkr=\"NEZPRAC\"><Text>Podání dosud nebylo zpracováno.</Text>"
    "</Chyba></Chyby>";

// Sets up a submission, a facility whose root the target accepts, and a server whose answers are
// set for each address. TearDown looks through all requests of the test, so the ban on the
// submission address holds for each test here.
class StatusStepTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Copied into a string at once, because the setenv() below may make the pointer from
        // getenv() invalid.
        if (const char* old = std::getenv("XDG_DATA_HOME")) oldData_ = old;
        // Points the fallback folder into a temporary one, so that neither the user's own receipts
        // are found nor test receipts are left among them.
        setenv("XDG_DATA_HOME", data.path().c_str(), 1);
        // This is the submission address. The questions go to its neighbours under the same /dpr/,
        // epo_stav for the state and epo_prijeti for a hand-over's receipt.
        target.url = server.baseUrl() + "/dpr/epo_podani";
        target.caBundle = server.caBundle();
        target.receiptRoots = facility.caPemPath;
        target.limits.overallTimeoutMs = 20000;  // a safeguard only
        writeText(xml, "<Pisemnost/>");
        // Whatever reached the submission address would come back as a filing.
        server.willAnswer(CannedAnswer(200, receipts::receipt(facility, "SPATNE")));
    }
    void TearDown() override {
        // An empty optional means the variable was not set at all, which is put back as unset and
        // not as an empty value.
        if (oldData_)
            setenv("XDG_DATA_HOME", oldData_->c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
        for (const ReceivedRequest& r : server.requests())
            EXPECT_EQ(r.requestLine.find("epo_podani"), std::string::npos) << r.requestLine;
    }
    // Reads xml and target at the moment of the call, so a test can change either between two
    // questions.
    StatusOutcome ask() {
        return askAboutFiling(xml, target, [] { return true; });
    }

    // The order of the members matters: facility, xml and confirmation are initialised from dir,
    // which must therefore be declared before them.
    TempDir dir, data;
    TestServer server;
    receipts::Facility facility =
        receipts::makeFacility(receipts::kFacility, dir.file("facility-root.pem"));
    endpoint::Target target;
    std::string xml = dir.file("podani.xml");
    std::string confirmation = dir.file("podani-potvrzeni.p7s");

private:
    std::optional<std::string> oldData_;
};

// One receipt stays in place while the portal's answer changes from case to case. What is asked
// must be the same each time; only the meaning of the answer differs.
TEST_F(StatusStepTest, TheStateIsAskedWithTheReceiptAndMeansWhatThePortalSays) {
    // The password is made of characters that a form body would misread if sent as they are.
    // Encoded, + becomes %2B, / becomes %2F, = becomes %3D, the space %20, and é its two UTF-8
    // bytes %C3%A9.
    const std::string receipt =
        receipts::receipt(facility, "2026000123", "15.12.2026", "a+b/c=d é");
    writeText(confirmation, receipt);
    const Folder before = folderOf(dir.path());
    // The state may come as an attribute or as an element of the same name: 1 is not yet, 2
    // rejected, 3 processed. Only 2 gives RefusedByPortal; a value outside these, or none, leaves
    // the verdict Unknown. A state inside a 500 answer is not believed, even a 3.
    const struct {
        const char* what;
        CannedAnswer answer;
        StatusOutcomeKind kind;
        ApplicationState application;
        Verdict verdict;
    } cases[] = {
        {"not processed yet",
         {200, "<a stav_podapl=\"1\" stav_podapl_text=\"Nezpracováno\"/>"},
         StatusOutcomeKind::State,
         ApplicationState::NotYet,
         Verdict::Done},
        {"rejected",
         {200, "<a><stav_podapl>2</stav_podapl></a>"},
         StatusOutcomeKind::State,
         ApplicationState::Rejected,
         Verdict::RefusedByPortal},
        {"processed",
         {200, "<a><stav_podapl>3</stav_podapl></a>"},
         StatusOutcomeKind::State,
         ApplicationState::Processed,
         Verdict::Done},
        {"a state nobody knows",
         {200, "<a stav_podapl=\"8\"/>"},
         StatusOutcomeKind::State,
         ApplicationState::Other,
         Verdict::Unknown},
        {"no application state",
         {200, "<a stav_podpre=\"1\"/>"},
         StatusOutcomeKind::State,
         ApplicationState::Missing,
         Verdict::Unknown},
        {"findings",
         {200, "<Chyby><Chyba Typ=\"K\" Zkr=\"H\"><Text>Heslo</Text></Chyba></Chyby>"},
         StatusOutcomeKind::Findings,
         ApplicationState::Missing,
         Verdict::Unknown},
        {"a server error with a state in it",
         {500, "<a stav_podapl=\"3\"/>"},
         StatusOutcomeKind::UnexpectedAnswer,
         ApplicationState::Missing,
         Verdict::Unknown},
        {"a page",
         {200, "<html><text>Údržba</text></html>"},
         StatusOutcomeKind::UnexpectedAnswer,
         ApplicationState::Missing,
         Verdict::Unknown},
    };
    // Counts the questions, so that the size check in the loop proves exactly one request for
    // each, with no retry.
    size_t asked = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server.willAnswerAt("epo_stav", c.answer);
        const StatusOutcome o = ask();
        EXPECT_EQ(o.kind, c.kind);
        EXPECT_EQ(o.state.application, c.application);
        EXPECT_EQ(o.verdict, c.verdict);
        // The verdict stored in the outcome and the one worked out from it must agree.
        EXPECT_EQ(verdictOf(o), c.verdict);
        EXPECT_EQ(o.question, FilingQuestion::State);
        EXPECT_EQ(o.asked.number, "2026000123");
        EXPECT_EQ(o.asked.path, confirmation);
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), ++asked);
        const ReceivedRequest& r = requests.back();
        EXPECT_EQ(r.requestLine, "POST /dpr/epo_stav HTTP/1.1");
        EXPECT_EQ(r.body, "C=2026000123&H=a%2Bb%2Fc%3Dd%20%C3%A9");
        EXPECT_NE(std::find(r.headers.begin(), r.headers.end(),
                            "Content-Type: application/x-www-form-urlencoded"),
                  r.headers.end());
        EXPECT_EQ(folderOf(dir.path()), before) << "asking keeps nothing";
    }
    // Eight cases make eight connections. This has to stand before the further questions below,
    // which would add to the count.
    EXPECT_EQ(server.connections(), static_cast<int>(asked)) << "a connection per question";
    // The answer of the last case, the page, is still set, and its text is passed on as a message.
    EXPECT_EQ(ask().gatewayMessages, std::vector<std::string>{"Údržba"});
    server.willAnswerAt("epo_stav", {200,
                                     "<Chyby><Chyba Typ=\"K\"><Text>Heslo</Text></Chyba>"
                                     "</Chyby>"});
    // Findings are passed on with their text even though they say nothing about the state.
    const StatusOutcome findings = ask();
    ASSERT_EQ(findings.findings.size(), 1u);
    EXPECT_EQ(findings.findings[0].text, "Heslo");
}

// Runs through the life of a hand-over: answers that bring no usable receipt, the receipt itself,
// the state asked with that receipt, and last a receipt that cannot be verified.
TEST_F(StatusStepTest, AHandOverIsAskedForItsReceiptWhichIsKeptAsASendingsWouldBe) {
    writeText(dir.file("podani-predani.xml"), kHandOver);
    // Something else at the confirmation's name: kept, never overwritten.
    writeText(confirmation, "poškozený soubor");
    // Sealed by a facility other than the one the target accepts, and recognised as the test one
    // instead of being taken for a filing.
    const auto test = receipts::makeFacility(receipts::kTestFacility, dir.file("test-root.pem"));
    const Folder before = folderOf(dir.path());
    const struct {
        const char* what;
        std::string body;
        StatusOutcomeKind kind;
    } notKept[] = {
        {"not processed yet", kNotYet, StatusOutcomeKind::Findings},
        {"the test facility's receipt", receipts::receipt(test, "T1"),
         StatusOutcomeKind::TestFacility},
        {"a hand-over again", kHandOver, StatusOutcomeKind::UnexpectedAnswer},
        {"a page", "<html/>", StatusOutcomeKind::UnexpectedAnswer},
    };
    // The hand-over stays after each of these answers, so the next round asks the same question
    // again.
    for (const auto& c : notKept) {
        SCOPED_TRACE(c.what);
        server.willAnswerAt("epo_prijeti", CannedAnswer(200, c.body));
        const StatusOutcome o = ask();
        EXPECT_EQ(o.kind, c.kind);
        EXPECT_EQ(o.verdict, Verdict::Unknown);
        EXPECT_EQ(o.question, FilingQuestion::HandOverReceipt);
        // The broken file at the confirmation's name is no receipt, so it does not keep the
        // hand-over from being asked about.
        EXPECT_TRUE(o.asked.handOver);
        EXPECT_EQ(server.requests().back().requestLine, "POST /dpr/epo_prijeti HTTP/1.1");
        EXPECT_EQ(server.requests().back().body, "C=P-77&H=h55");
        EXPECT_EQ(folderOf(dir.path()), before) << "nothing kept";
    }
    server.willAnswerAt("epo_prijeti", CannedAnswer(200, kNotYet));
    // The code is taken from the Zkr attribute of the finding.
    EXPECT_EQ(ask().findings.at(0).code, "NEZPRAC");

    const std::string receipt = receipts::receipt(facility, "2026000500", "20.12.2026", "k1");
    server.willAnswerAt("epo_prijeti", CannedAnswer(200, receipt));
    const StatusOutcome fetched = ask();
    EXPECT_EQ(fetched.kind, StatusOutcomeKind::ReceiptFetched);
    EXPECT_EQ(fetched.fetched.kind, SendOutcomeKind::Filed);
    EXPECT_EQ(fetched.verdict, Verdict::Done);
    EXPECT_EQ(fetched.fetched.receipt.number, "2026000500");
    // The receipt gets the confirmation's usual name. The broken file that lay there moves to
    // podani-potvrzeni-puvodni.p7s with its content intact, and the hand-over is not deleted.
    EXPECT_EQ(fetched.fetched.savedPath, confirmation);
    // Compared inside EXPECT_TRUE, so a failure does not print the binary receipt.
    EXPECT_TRUE(asText(confirmation) == receipt);
    EXPECT_EQ(asText(dir.file("podani-potvrzeni-puvodni.p7s")), "poškozený soubor");
    EXPECT_EQ(asText(dir.file("podani-predani.xml")), kHandOver);

    // With the receipt there, its state is what is asked for from now on.
    server.willAnswerAt("epo_stav", {200, "<a stav_podapl=\"3\"/>"});
    // The hand-over is still in the folder, but the receipt goes before it: number and password
    // are now the receipt's, 2026000500 and k1, not P-77 and h55.
    const StatusOutcome state = ask();
    EXPECT_EQ(state.kind, StatusOutcomeKind::State);
    EXPECT_EQ(server.requests().back().requestLine, "POST /dpr/epo_stav HTTP/1.1");
    EXPECT_EQ(server.requests().back().body, "C=2026000500&H=k1");

    // A receipt sealed by someone else is kept as a sending's, and proves nothing.
    std::filesystem::remove(confirmation);
    // With both files gone only the hand-over is left, so the next question is for its receipt
    // again.
    std::filesystem::remove(dir.file("podani-potvrzeni-puvodni.p7s"));
    // This root is written to a file but never given to the target, so the seal cannot be
    // verified.
    const auto stranger = receipts::makeFacility("Jana Účetní", dir.file("jana-root.pem"));
    server.willAnswerAt("epo_prijeti", CannedAnswer(200, receipts::receipt(stranger, "666")));
    const StatusOutcome forged = ask();
    // The kind says only that a receipt came and was kept. Whether it proves a filing is told by
    // fetched.kind and the verdict, so a caller must look at those too.
    EXPECT_EQ(forged.kind, StatusOutcomeKind::ReceiptFetched);
    EXPECT_EQ(forged.fetched.kind, SendOutcomeKind::ReceiptUnverifiable);
    EXPECT_EQ(forged.verdict, Verdict::Unknown);
}

// A name too long for the file system once "-potvrzeni.p7s" is added: the
// fetched receipt goes to the fallback folder, and is found there next time,
// before the hand-over whose path comes first.
TEST_F(StatusStepTest, AReceiptWithNowhereToGoBesideGoesToTheFallbackFolder) {
    // Moves the data folder into dir under a name starting with z, so that its path sorts after
    // the submission's, which starts with p. The last check relies on this.
    setenv("XDG_DATA_HOME", dir.file("zz-data").c_str(), 1);
    // File names may have 255 bytes on common Linux file systems. 242 and the 14 of
    // "-potvrzeni.p7s" make 256, one too many, while the 12 of "-predani.xml" make 254, so the
    // hand-over can still be written.
    const std::string base = dir.file(std::string(242, 'p'));
    xml = base + ".xml";
    writeText(xml, "<Pisemnost/>");
    writeText(base + "-predani.xml", kHandOver);
    const std::string receipt = receipts::receipt(facility, "2026000600");
    server.willAnswerAt("epo_prijeti", CannedAnswer(200, receipt));
    const StatusOutcome fetched = ask();
    ASSERT_EQ(fetched.kind, StatusOutcomeKind::ReceiptFetched);
    EXPECT_EQ(fetched.fetched.kind, SendOutcomeKind::Filed);
    EXPECT_TRUE(fetched.fetched.inFallbackFolder);
    // The path the receipt should have had is reported as well, besides the one where it was
    // really saved.
    EXPECT_EQ(fetched.fetched.besidePath, base + "-potvrzeni.p7s");
    EXPECT_EQ(fetched.fetched.savedPath.rfind(dir.file("zz-data/tarnovel/potvrzeni/"), 0), 0u);
    EXPECT_TRUE(asText(fetched.fetched.savedPath) == receipt);

    server.willAnswerAt("epo_stav", {200, "<a stav_podapl=\"1\"/>"});
    const StatusOutcome state = ask();
    EXPECT_EQ(state.kind, StatusOutcomeKind::State);
    EXPECT_EQ(state.asked.path, fetched.fetched.savedPath);
    // Proves that the case is a real one: the hand-over's path sorts first, so the receipt was not
    // chosen just by the order of the paths.
    EXPECT_LT(base + "-predani.xml", state.asked.path);
}

// The refusals come before any connection, which the empty request list shows after all of them.
// Only then is the target pointed at a port where nobody listens.
TEST_F(StatusStepTest, NothingIsAskedWithoutAFilingOrWhileAnotherProgramWorksOnIt) {
    const auto test = receipts::makeFacility(receipts::kTestFacility, dir.file("test-root.pem"));
    const struct {
        const char* what;
        std::string file, content;
        StatusOutcomeKind kind;
    } cases[] = {
        {"nothing kept", {}, {}, StatusOutcomeKind::NothingToAsk},
        {"only a test facility's receipt", "podani-potvrzeni.p7s", receipts::receipt(test, "T"),
         StatusOutcomeKind::NothingToAsk},
        {"a receipt without its password", "podani-potvrzeni-9.p7s",
         receipts::seal(facility,
                        "<Pisemnost><Podani Cislo=\"9\" Datum=\"1.1.2026\"/>"
                        "</Pisemnost>"),
         StatusOutcomeKind::NoPassword},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.file.empty()) writeText(dir.file(c.file), c.content);
        const StatusOutcome o = ask();
        EXPECT_EQ(o.kind, c.kind);
        EXPECT_EQ(o.verdict, Verdict::InputProblem);
        if (!c.file.empty()) std::filesystem::remove(dir.file(c.file));
    }
    writeText(confirmation, receipts::receipt(facility, "1"));
    {
        // The lock is held by this same process and still counts as another's. A valid receipt is
        // in place, so the lock alone stops the question; the closing brace lets it go for the
        // last part.
        const FileLock held = lockSubmission(xml);
        ASSERT_TRUE(held.locked());
        const StatusOutcome busy = ask();
        EXPECT_EQ(busy.kind, StatusOutcomeKind::Busy);
        EXPECT_EQ(busy.verdict, Verdict::InputProblem);
    }
    EXPECT_TRUE(server.requests().empty());

    target.url = "https://127.0.0.1:" + std::to_string(closedPort()) + "/dpr/epo_podani";
    const StatusOutcome unreachable = ask();
    EXPECT_EQ(unreachable.kind, StatusOutcomeKind::NoConnection);
    EXPECT_EQ(unreachable.transfer.reason, FailureReason::Refused);
    // Unlike the refusals above, this is no InputProblem: the question was a proper one, and the
    // filing's state simply stays unknown.
    EXPECT_EQ(unreachable.verdict, Verdict::Unknown);
}

}  // namespace
