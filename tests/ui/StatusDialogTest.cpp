// The question before filing twice offers to ask the portal instead: its
// three buttons, and what "Zjistit stav" does (asks, shows, files nothing).
#include "tests/support/GuiTest.h"
#include "tests/support/ExpectQuestion.h"
#include "tests/support/MainDialogFixture.h"

#include <wx/eventfilter.h>
#include <wx/progdlg.h>
#include <wx/textctrl.h>

#include "tests/submit/Receipts.h"
#include "tests/submit/SignedSubmission.h"
#include "tests/submit/TestServer.h"
#include "tests/support/TempDir.h"
#include "ui/MainDialog.h"
#include "ui/SharedState.h"

namespace {

// Notes the progress window's title and message while the portal is asked.
class ProgressSeen : public wxEventFilter {
public:
    // Registered for the object's whole life, because the progress window exists only while the
    // click is being handled and can't be inspected afterwards. The filter list holds a bare
    // pointer, so the destructor has to take it out again.
    ProgressSeen() { wxEvtHandler::AddFilter(this); }
    ~ProgressSeen() override { wxEvtHandler::RemoveFilter(this); }
    // Runs before each event is dispatched and rescans the top-level windows. The last title and
    // message seen are kept, so they can still be read once the window is gone.
    int FilterEvent(wxEvent&) override {
        for (wxWindow* w : wxTopLevelWindows)
            // Once it is made and shown: while it is built, it has no message yet.
            if (auto* progress = dynamic_cast<wxGenericProgressDialog*>(w);
                progress && progress->IsShown()) {
                title = progress->GetTitle().utf8_string();
                message = progress->GetMessage().utf8_string();
            }
        // Lets the event go on to its normal handlers; the filter only watches.
        return Event_Skip;
    }
    std::string title, message;
};

// Each test starts with a signed submission that is ready to file. What it then writes beside
// podani.xml, a confirmation or a hand-over reply, decides which question the dialog asks.
class StatusDialogTest : public MainDialogFixture {
protected:
    void SetUp() override {
        MainDialogFixture::SetUp();
        dialog->Show();
        writeText(dir.file("podani.xml"), "<Pisemnost/>");
        writeText(dir.file("podani.p7s"), derPkcs7("<Pisemnost/>"));
        endpoint::Target target;
        // The target names the filing address, yet the tests expect requests to /dpr/epo_stav and
        // /dpr/epo_prijeti: the last part of the path is swapped, the rest is kept.
        target.url = server.baseUrl() + "/dpr/epo_podani";
        target.caBundle = server.caBundle();
        // The same facility issues the receipts below, so its root has to be the one they are
        // checked against.
        target.receiptRoots = facility.caPemPath;
        target.limits.overallTimeoutMs = 20000;  // a safeguard only
        dialog->setPortal(target);
        SharedState& s = sharedState();
        // Set directly instead of clicking through loading and signing. The state is shared with
        // the dialog, so the path must point at the files written above.
        s.certLoaded = s.xmlLoaded = s.xmlSigned = 1;
        s.xmlPath = wxString::FromUTF8(dir.file("podani.xml"));
        static_cast<wxTextCtrl*>(findChild(dialog, "ID_TEXTCTRL1"))->SetValue("jan@firma.cz");
        // Whatever reached the submission address would come back as a filing.
        server.willAnswer({200, receipts::receipt(facility, "SPATNE")});
    }
    // Applies to every test here, even one that stopped at a failed ASSERT. It must read the
    // requests before the fixture is taken down.
    void TearDown() override {
        for (const ReceivedRequest& r : server.requests())
            EXPECT_EQ(r.requestLine.find("epo_podani"), std::string::npos) << r.requestLine;
        MainDialogFixture::TearDown();
    }
    static std::string asText(const std::string& path) {
        const auto b = readBytes(path);
        return std::string(b.begin(), b.end());
    }

    TestServer server;
    TempDir dir;  // outlives the dialog
    // Declared after dir because its initializer calls dir.file(); members are initialized in
    // declaration order. The same holds for confirmation.
    receipts::Facility facility =
        receipts::makeFacility(receipts::kFacility, dir.file("facility-root.pem"));
    // Only a path at this point: a test writes the file itself or checks whether the dialog did.
    std::string confirmation = dir.file("podani-potvrzeni.p7s");
};

TEST_F(StatusDialogTest, TheQuestionOffersToAskTheStateAndNeIsTheDefault) {
    const std::string receipt = receipts::receipt(facility, "2026000001", "2.3.2026");
    writeText(confirmation, receipt);
    Question q;
    // Both ways of declining go through the same dialog in turn, so the second round also shows
    // that the first left the question unchanged.
    for (const int escape : {wxID_NO, wxID_CANCEL}) {
        SCOPED_TRACE(escape);
        wxTEST_DIALOG(clickButton(dialog, "ID_BUTTON4"), ExpectQuestion(escape, &q));
        EXPECT_EQ(q.text,
                  "Toto podání už bylo podáno (číslo 2026000001, 2.3.2026). Opravdu ho podat "
                  "znovu?");
        EXPECT_EQ(q.yes, "Ano");
        EXPECT_EQ(q.no, "Ne");
        EXPECT_EQ(q.third, "Zjistit stav");
        // The mask drops unrelated style bits such as the icon. wxCANCEL is in the mask but not in
        // the expected value, so its presence would fail the check.
        EXPECT_EQ(q.style & (wxYES_NO | wxHELP | wxNO_DEFAULT | wxCANCEL),
                  wxYES_NO | wxHELP | wxNO_DEFAULT)
            << "no cancel button for Escape to press";
        EXPECT_EQ(dialog->lastVerdict(), Verdict::InputProblem);
    }
    // Declining sends nothing at all, not even a state query, and leaves the stored receipt as it
    // was.
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(asText(confirmation) == receipt);
}

TEST_F(StatusDialogTest, ZjistitStavShowsTheStateAndFilesNothing) {
    const std::string receipt = receipts::receipt(facility, "2026000001", "2.3.2026", "Hs1");
    writeText(confirmation, receipt);
    server.willAnswerAt("epo_stav",
                        {200,
                         "<stav d_podani=\"2.3.2026\" cas_podani=\"09:15\" stav_podapl=\"2\" "
                         "stav_podapl_text=\"Odmítnuto\" pozn_pripodapl=\"Chybí příloha\"/>"});
    Question q;
    ProgressSeen progress;
    // The dialogs must appear in this order: the question, answered with wxID_HELP (its third
    // button), then the state message.
    wxTEST_DIALOG(clickButton(dialog, "ID_BUTTON4"), ExpectQuestion(wxID_HELP, &q),
                  ExpectMessage("Stav: podání číslo 2026000001 (2.3.2026)\n\n"
                                "Daňová aplikace: Odmítnuto\nPodáno: 2.3.2026 09:15\n"
                                "Poznámka: Chybí příloha\n\n"
                                "Daňová aplikace podání odmítla. Podrobnosti najdete v systému "
                                "EPO nebo v datové schránce."));
    EXPECT_EQ(progress.title, "Zjišťování stavu podání");
    EXPECT_EQ(progress.message, "Stav podání se zjišťuje na podatelně, čekejte prosím…");
    // The reply itself is a 200; the verdict comes from the refusal in its body.
    EXPECT_EQ(dialog->lastVerdict(), Verdict::RefusedByPortal);
    const auto requests = server.requests();
    // ASSERT rather than EXPECT, as requests[0] is read next.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].requestLine, "POST /dpr/epo_stav HTTP/1.1");
    // Both values come from the stored receipt: its number as C and "Hs1" as H.
    EXPECT_EQ(requests[0].body, "C=2026000001&H=Hs1");
    EXPECT_TRUE(asText(confirmation) == receipt);
    EXPECT_TRUE(dialog->IsEnabled());
}

TEST_F(StatusDialogTest, ZjistitStavFetchesTheReceiptOfAHandOver) {
    // No confirmation exists here, only the hand-over reply. Its ID_predani and Heslo become C and
    // H in the query, giving "C=P-9&H=x".
    writeText(dir.file("podani-predani.xml"),
              "<Odpoved><Potvrzeni ID_predani=\"P-9\" Heslo=\"x\"/></Odpoved>");
    server.willAnswerAt("epo_prijeti", {200,
                                        "<Chyby><Chyba Typ=\"I\" Zkr=\"NEZPRAC\"><Text>"
                                        "Nezpracováno</Text></Chyba></Chyby>"});
    Question q;
    wxTEST_DIALOG(clickButton(dialog, "ID_BUTTON4"), ExpectQuestion(wxID_HELP, &q),
                  ExpectMessage("Nezpracováno\ninformace NEZPRAC", "Zpráva z EET brány"),
                  ExpectMessage("Podatelna potvrzení o podání zatím nevydala (viz předchozí "
                                "zprávy), velké podání nejspíš ještě není zpracované. Nic nebylo "
                                "uloženo; zeptejte se později znovu."));
    EXPECT_EQ(q.text, "Toto podání už bylo podáno (ID předání P-9). Opravdu ho podat znovu?");
    EXPECT_EQ(dialog->lastVerdict(), Verdict::Unknown);
    // With no file written, the submission still counts as handed over, so the second click below
    // can ask again.
    EXPECT_FALSE(fileExists(confirmation));

    const std::string receipt = receipts::receipt(facility, "2026000900", "4.3.2026");
    server.willAnswerAt("epo_prijeti", {200, receipt});
    std::vector<ShownMessage> shown;
    // Accepts whatever text is shown and records it, since only its beginning is compared below.
    wxTEST_DIALOG(clickButton(dialog, "ID_BUTTON4"), ExpectQuestion(wxID_HELP, &q),
                  ExpectMessage::Any(&shown));
    ASSERT_EQ(shown.size(), 1u);
    const std::string start =
        "Podatelna velké podání (ID předání P-9) zpracovala a vydala "
        "potvrzení o podání. Soubor s potvrzením: " +
        confirmation + "\n\nČíslo podání: 2026000900\nDatum podání: 4.3.2026\n";
    EXPECT_EQ(shown[0].text.substr(0, start.size()), start);
    EXPECT_EQ(dialog->lastVerdict(), Verdict::Done);
    EXPECT_TRUE(asText(confirmation) == receipt);
    const auto requests = server.requests();
    // One request per click, so index 1 is the query that brought the receipt.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].requestLine, "POST /dpr/epo_prijeti HTTP/1.1");
    EXPECT_EQ(requests[1].body, "C=P-9&H=x");
}

}  // namespace
