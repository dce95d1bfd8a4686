// The window and the command line reach the same verdict on the same case:
// a certificate outside its validity, and each kind of answer the portal
// gives. The window's verdict is the one its button handler got from the
// core; the command line's is its exit code.
#include "tests/support/GuiTest.h"
#include "tests/support/MainDialogFixture.h"

#include <filesystem>
#include <functional>

#include <wx/checkbox.h>
#include <wx/textctrl.h>

#include "filing/SignStep.h"
#include "tests/cli/CliRun.h"
#include "tests/submit/Receipts.h"
#include "tests/submit/TestServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCerts.h"
#include "ui/MainDialog.h"
#include "ui/SharedState.h"

namespace {

// Entered at the window's prompt and, with a newline added, written to the file that the command
// line reads.
const char kPassword[] = "heslo 2026";
const std::string kXml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Pisemnost><DPHDP3/></Pisemnost>\n";

// Turns the exit code into the window's own terms so that both can be held against one expected
// verdict. Any code other than 0, 1 or 2, such as 3, counts as Unknown.
Verdict verdictOfExit(int exit) {
    switch (exit) {
        case 0:
            return Verdict::Done;
        case 1:
            return Verdict::InputProblem;
        case 2:
            return Verdict::RefusedByPortal;
        default:
            return Verdict::Unknown;
    }
}

// Verdicts are compared by these names, so a mismatch prints as "done" against "refused" rather
// than as bare numbers.
const char* nameOf(Verdict v) {
    switch (v) {
        case Verdict::Done:
            return "done";
        case Verdict::InputProblem:
            return "input problem";
        case Verdict::RefusedByPortal:
            return "refused";
        case Verdict::Unknown:
            return "unknown";
    }
    // Reached only by a value outside the enumerators. Leaving out a default in the switch lets
    // the compiler warn when a new verdict has no name yet.
    return "?";
}

// Gives the file names in a folder, which is how the tests check that both front ends left the
// same set of files behind. Contents are not compared.
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        // These names are taken for the captured output of a command line run, which has no
        // counterpart on the window's side.
        if (name != "cli.out" && name != "cli.err") names.push_back(name);
    }
    // directory_iterator promises no order, so two equal folders could otherwise give different
    // lists.
    std::sort(names.begin(), names.end());
    return names;
}

class ParityTest : public MainDialogFixture {
protected:
    void SetUp() override {
        // Must come first: the dialog used below belongs to the base fixture.
        MainDialogFixture::SetUp();
        dialog->Show();
    }

    // A folder of its own for each front end and case.
    std::string folder(const std::string& name) {
        // create_directories accepts a folder that exists already, so asking twice for the same
        // name does no harm.
        const std::string path = dir.file(name);
        std::filesystem::create_directories(path);
        return path;
    }

    TempDir dir;
};

TEST_F(ParityTest, ACertificateOutsideItsValiditySignsNeitherHereNorThere) {
    struct Case {
        const char* what;
        // Seconds from now, so the cases do not age. "Valid from tomorrow" starts at 24 * 3600 =
        // 86400, one day ahead, while the expired one ended 2 * 365 * 86400 = 63072000 seconds
        // ago.
        long notBefore, notAfter;
        Verdict verdict;
    } const cases[] = {
        {"valid", -30L * 24 * 3600, 365L * 24 * 3600, Verdict::Done},
        {"expired two years ago", -3L * 365 * 24 * 3600, -2L * 365 * 24 * 3600,
         Verdict::InputProblem},
        {"valid from tomorrow", 24L * 3600, 365L * 24 * 3600, Verdict::InputProblem},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testcerts::CertRecipe recipe = testcerts::named("Jana Účetní, NTRCZ-12345678");
        recipe.notBeforeOffset = c.notBefore;
        recipe.notAfterOffset = c.notAfter;
        const auto cert = testcerts::makeCert(recipe, testcerts::sharedKey());
        const std::string pfx = dir.file("cert" + std::to_string(n) + ".pfx");
        writeBytes(pfx, testcerts::makePkcs12(cert.get(), testcerts::sharedKey(), kPassword));
        writeText(dir.file("heslo"), std::string(kPassword) + "\n");

        // Signing leaves files beside the submission. In one common folder the second front end
        // would meet the first one's output, and the lists could not be compared.
        const std::string inWindow = folder("okno" + std::to_string(n));
        // The counter is raised here, once the certificate file and the window's folder have used
        // it, so the first case works with cert0.pfx, okno0 and radka0.
        const std::string onLine = folder("radka" + std::to_string(n++));
        writeText(inWindow + "/podani.xml", kXml);
        writeText(onLine + "/podani.xml", kXml);
        // Certificate warnings come as boxes of their own in the window.
        std::vector<ShownMessage> warnings;
        // The expectations are met in this order: file, password, then a possible warning. The
        // last is optional because a certificate within its validity need not raise one.
        wxTEST_DIALOG(clickButton(dialog, "ID_BUTTON7"), ExpectFileChoice(pfx),
                      ExpectPassword(kPassword), ExpectMessage::Any(&warnings).Optional());
        const Verdict window = [&] {
            std::vector<ShownMessage> shown;
            wxTEST_DIALOG(clickButton(dialog, "ID_BUTTON2"),
                          ExpectFileChoice(inWindow + "/podani.xml"));
            wxTEST_DIALOG(clickButton(dialog, "ID_BUTTON3"), ExpectMessage::Any(&shown));
            // A missing verdict becomes Unknown, which no case here expects, so it fails the
            // comparison instead of passing unnoticed.
            return dialog->lastVerdict().value_or(Verdict::Unknown);
        }();
        // Uses the same certificate file and password as the window but its own copy of the
        // submission.
        const CliRun cli = runCli(dir, {"sign", "--pfx", pfx, "--password-file", dir.file("heslo"),
                                        onLine + "/podani.xml"});
        EXPECT_EQ(nameOf(window), nameOf(c.verdict));
        EXPECT_EQ(nameOf(verdictOfExit(cli.exit)), nameOf(c.verdict)) << cli.out << cli.err;
        // Shows that a signature file was left by both front ends or by neither.
        EXPECT_EQ(namesIn(inWindow), namesIn(onLine));
    }
}

TEST_F(ParityTest, EachKindOfAnswerMeansTheSameToBoth) {
    TestServer server;
    const receipts::Facility facility =
        receipts::makeFacility(receipts::kFacility, dir.file("facility.pem"));
    const receipts::Facility test =
        receipts::makeFacility(receipts::kTestFacility, dir.file("test-facility.pem"));
    const receipts::Facility stranger =
        receipts::makeFacility("Jana Účetní", dir.file("stranger.pem"));
    const std::string stopping =
        "<Chyby><Chyba Typ=\"K\" Zkr=\"ZK\"><Text>Chybí povinný údaj</Text></Chyba></Chyby>";
    const std::string warnings =
        "<Chyby><Chyba Typ=\"P\" Zkr=\"UP\"><Text>Jen upozornění</Text></Chyba></Chyby>";
    const std::string clean =
        "<Chyby><Chyba Typ=\"I\" Zkr=\"TEST_REZIM\"><Text>Testovací režim</Text></Chyba></Chyby>";
    const std::string handOver = "<Odpoved><Potvrzeni ID_predani=\"P-1\" Heslo=\"h\"/></Odpoved>";
    // The same answer can mean different things depending on dryRun: warnings alone leave a filing
    // Unknown but complete a dry run, and the test-mode answer is a refusal for a filing but Done
    // for a dry run.
    struct Case {
        const char* what;
        CannedAnswer answer;
        bool dryRun;
        Verdict verdict;
    } const cases[] = {
        {"a receipt", {200, receipts::receipt(facility, "4711")}, false, Verdict::Done},
        {"a receipt altered after sealing",
         {200, receipts::altered(receipts::receipt(facility, "4712"))},
         false,
         Verdict::Unknown},
        {"a receipt sealed by someone else",
         {200, receipts::receipt(stranger, "77777")},
         false,
         Verdict::Unknown},
        {"the test facility's receipt to a filing",
         {200, receipts::receipt(test, "1")},
         false,
         Verdict::RefusedByPortal},
        {"the test facility's receipt to a dry run",
         {200, receipts::receipt(test, "1")},
         true,
         Verdict::Done},
        {"a real receipt to a dry run",
         {200, receipts::receipt(facility, "4713")},
         true,
         Verdict::Unknown},
        {"errors that stop the filing", {200, stopping}, false, Verdict::RefusedByPortal},
        {"errors that would stop it, in a dry run",
         {200, stopping},
         true,
         Verdict::RefusedByPortal},
        {"warnings and no receipt", {200, warnings}, false, Verdict::Unknown},
        {"warnings in a dry run", {200, warnings}, true, Verdict::Done},
        {"a clean check in a dry run", {200, clean}, true, Verdict::Done},
        {"a test-mode answer nobody asked for", {200, clean}, false, Verdict::RefusedByPortal},
        {"a hand-over", {200, handOver}, false, Verdict::Done},
        {"a hand-over to a dry run", {200, handOver}, true, Verdict::Unknown},
        {"HTTP 403", {403, "zakázáno"}, false, Verdict::RefusedByPortal},
        {"HTTP 503", {503, ""}, false, Verdict::Unknown},
        {"a web page", {200, "<html><body>Údržba</body></html>"}, false, Verdict::Unknown},
    };
    const auto signer = testcerts::makeCert(testcerts::named("Jana"), testcerts::sharedKey());
    endpoint::Target target;
    target.url = server.baseUrl() + "/dpr/epo_podani";
    // The window has to trust the test server's certificate. The command line gets the same bundle
    // through SSL_CERT_FILE.
    target.caBundle = server.caBundle();
    // Bounds each exchange at 20 seconds, so a stuck connection ends as a failed case rather than
    // a hanging test.
    target.limits.overallTimeoutMs = 20000;
    dialog->setPortal(target);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string inWindow = folder("okno" + std::to_string(n));
        const std::string onLine = folder("radka" + std::to_string(n++));
        // Both copies get a real signature first. Without one a front end would stop before it
        // contacts the server, and the prepared answer would never be tried.
        for (const std::string& where : {inWindow, onLine}) {
            writeText(where + "/podani.xml", kXml);
            SigningSession session(Signer{signer.get(), testcerts::sharedKey()});
            ASSERT_EQ(session.sign(where + "/podani.xml", false).kind, SignOutcomeKind::Signed);
        }

        // Set again before the command line runs: each front end makes its own request and has to
        // get the same answer.
        server.willAnswer(c.answer);
        SharedState& s = sharedState();
        // Setting the flags and the path directly stands in for the load and sign buttons, whose
        // dialogs are not under test here.
        s.certLoaded = s.xmlLoaded = s.xmlSigned = 1;
        s.xmlPath = wxString::FromUTF8(inWindow + "/podani.xml");
        static_cast<wxTextCtrl*>(findChild(dialog, "ID_TEXTCTRL1"))->SetValue("jana@example.cz");
        // Set in each round because the dialog serves all cases: a tick left by a dry run would
        // carry over to the next filing.
        static_cast<wxCheckBox*>(findChild(dialog, "ID_CHECKBOX2"))->SetValue(c.dryRun);
        std::vector<ShownMessage> shown;
        // One box or more: the portal's messages, then what they mean.
        wxTEST_DIALOG(clickButton(dialog, "ID_BUTTON4"), ExpectMessage::Any(&shown),
                      ExpectMessage::Any(&shown).Optional(), ExpectMessage::Any(&shown).Optional());
        // No case in this table expects InputProblem, so a sending that left no verdict shows up
        // as a mismatch.
        const Verdict window = dialog->lastVerdict().value_or(Verdict::InputProblem);

        server.willAnswer(c.answer);
        std::vector<std::string> args{"send", "--email", "jana@example.cz", "--portal", target.url};
        if (c.dryRun) args.push_back("--test");
        args.push_back(onLine + "/podani.xml");
        // A fresh environment value for this run only: it makes the command line trust the test
        // server as the window does.
        const CliRun cli = runCli(dir, args, {{"SSL_CERT_FILE", server.caBundle()}});

        EXPECT_EQ(nameOf(window), nameOf(c.verdict));
        EXPECT_EQ(nameOf(verdictOfExit(cli.exit)), nameOf(c.verdict)) << cli.out << cli.err;
        EXPECT_EQ(namesIn(inWindow), namesIn(onLine));
    }

    // Nobody listening.
    const std::string nowhere = "https://127.0.0.1:" + std::to_string(closedPort()) + "/x";
    target.url = nowhere;
    dialog->setPortal(target);
    // Unticked explicitly so that this part does not depend on the table's last row. The shared
    // state still names that row's submission.
    static_cast<wxCheckBox*>(findChild(dialog, "ID_CHECKBOX2"))->SetValue(false);
    std::vector<ShownMessage> shown;
    wxTEST_DIALOG(clickButton(dialog, "ID_BUTTON4"), ExpectMessage::Any(&shown));
    // The submission in radka0 was filed in the first case, which is why --again is passed. Its
    // receipt would otherwise stand in the way of a second sending.
    const CliRun cli = runCli(dir,
                              {"send", "--email", "a@b.cz", "--portal", nowhere,
                               dir.file("radka0/podani.xml"), "--again"},
                              {{"SSL_CERT_FILE", server.caBundle()}});
    // Falls back to Done here because Unknown is the expected result: a missing verdict must not
    // look like a match.
    EXPECT_EQ(nameOf(dialog->lastVerdict().value_or(Verdict::Done)), nameOf(Verdict::Unknown));
    EXPECT_EQ(nameOf(verdictOfExit(cli.exit)), nameOf(Verdict::Unknown));
}

}  // namespace
