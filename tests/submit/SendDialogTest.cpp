/*
 * Presses the main dialog's send button against a local test server, then checks the boxes shown,
 * the requests that arrived and the files left beside the submission. SetUp writes a submission,
 * its signature and an old confirmation into a temporary folder and points the dialog at the
 * server. Each test calls readyToSend to fill the shared state and the e-mail field, and most
 * queue an answer before the click. wxTEST_DIALOG runs the click and answers the modal dialogs in
 * the order they are listed. Where sending fails or is refused, the old confirmation must still be
 * in place afterwards.
 */
#include "tests/support/GuiTest.h"
#include "tests/support/ExpectQuestion.h"
#include "tests/support/MainDialogFixture.h"

#include <wx/progdlg.h>
#include <wx/eventfilter.h>
#include <wx/textctrl.h>

#include <wx/checkbox.h>

#include <openssl/pkcs7.h>

#include "ui/SharedState.h"
#include "sign/ControlArchive.h"
#include "submit/Endpoint.h"
#include "tests/submit/Receipts.h"
#include "tests/submit/SignedSubmission.h"
#include "tests/submit/TestServer.h"
#include "tests/support/TestCerts.h"
#include "tests/support/TempDir.h"
#include "ui/MainDialog.h"

namespace {

// Plain text rather than a receipt, so it holds no filing number: sending over it asks no
// question, and it is kept under a name without a number.
const char kOld[] = "dřívější potvrzení";
// The warning for an outcome that is unknown: the request may have arrived although no receipt
// came back.
const char kCheckFirst[] =
    "Podání mohlo na podatelnu dorazit. Než ho odešlete znovu, ověřte v systému EPO nebo v "
    "datové schránce, zda bylo podáno.";

// The fixture gives every test the same starting point: a signature that matches podani.xml and a
// confirmation file that already exists. A test then changes only the one thing it is about.
class SendDialogTest : public MainDialogFixture {
protected:
    void SetUp() override {
        MainDialogFixture::SetUp();
        dialog->Show();
        writeText(dir.file("podani.xml"), "<Pisemnost/>");
        writeText(dir.file("podani.p7s"), signature);
        writeText(confirmation, kOld);
        // The facility's own CA goes in as the receipt root, separate from the bundle that vouches
        // for the server's TLS certificate. Receipts sealed by facility can be verified only
        // against the former.
        endpoint::Target target;
        target.url = server.baseUrl() + "/dpr/epo_podani";
        target.caBundle = server.caBundle();
        target.receiptRoots = facility.caPemPath;
        target.limits.overallTimeoutMs = 20000;  // a safeguard only
        dialog->setPortal(target);
    }
    void tick(const char* box, bool on) {
        static_cast<wxCheckBox*>(findChild(dialog, box))->SetValue(on);
    }
    void readyToSend(const char* email) {
        // Sets the flags directly instead of loading a certificate and signing through the dialog.
        // The path has to be the file written in SetUp, because the signature and the confirmation
        // are looked for beside it under the same base name.
        SharedState& s = sharedState();
        s.certLoaded = s.xmlLoaded = s.xmlSigned = 1;
        s.xmlPath = wxString::FromUTF8(dir.file("podani.xml"));
        static_cast<wxTextCtrl*>(findChild(dialog, "ID_TEXTCTRL1"))
            ->SetValue(wxString::FromUTF8(email));
    }
    static std::string asText(const std::string& path) {
        const auto b = readBytes(path);
        return std::string(b.begin(), b.end());
    }
    std::string confirmationNow() { return asText(confirmation); }

    // Members are initialised in the order they are declared. facility and confirmation call
    // dir.file in their initialisers, so dir has to stay above them.
    TestServer server;
    TempDir dir;  // outlives the dialog (GTK's file chooser reads it late)
    receipts::Facility facility =
        receipts::makeFacility(receipts::kFacility, dir.file("facility-root.pem"));
    std::string signature = derPkcs7("<Pisemnost/>");
    std::string confirmation = dir.file("podani-potvrzeni.p7s");
};

// The whole successful path: the answer is a receipt, it replaces the confirmation byte for byte,
// and the earlier file is moved aside instead of being lost.
TEST_F(SendDialogTest, SendsAndConfirms) {
    readyToSend("jan@firma.cz");
    const std::string receipt = receipts::receipt(facility, "2026000777");
    server.willAnswer({200, receipt});
    std::vector<ShownMessage> shown;
    wxTEST_DIALOG(clickButton(dialog, "ID_BUTTON4"), ExpectMessage::Any(&shown));
    ASSERT_EQ(shown.size(), 1u);
    const std::string start = "Odesláno. Soubor s potvrzením o odeslání: " + confirmation +
                              "\n\nDoporučujeme soubor s potvrzením načíst v systému EPO."
                              "\n\nČíslo podání: 2026000777\nDatum podání: 15.12.2026\n";
    // Only the beginning is compared, so text that follows the filing date does not matter to this
    // test.
    EXPECT_EQ(shown[0].text.substr(0, start.size()), start);
    EXPECT_TRUE(confirmationNow() == receipt);
    // The old confirmation has no number to be named after, hence the "-puvodni" suffix.
    // AsksBeforeFilingTwice shows the other case, where the number of the earlier receipt goes
    // into the name.
    EXPECT_EQ(asText(dir.file("podani-potvrzeni-puvodni.p7s")), kOld);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    // The e-mail travels in the query with "@" percent-encoded as %40, while the body is the
    // signature file unchanged.
    EXPECT_EQ(requests[0].requestLine, "POST /dpr/epo_podani?email=jan%40firma.cz HTTP/1.1");
    EXPECT_TRUE(requests[0].body == signature);
    EXPECT_TRUE(dialog->IsEnabled());
}

// Filing again: the question comes first, "Ne" (the default) sends nothing.
TEST_F(SendDialogTest, AsksBeforeFilingTwice) {
    readyToSend("jan@firma.cz");
    // A real receipt this time. Its number and date have to come out of the sealed content, since
    // the question below quotes both.
    const std::string first = receipts::receipt(facility, "2026000001", "2.3.2026");
    writeText(confirmation, first);
    Question q;
    wxTEST_DIALOG(clickButton(dialog, "ID_BUTTON4"), ExpectQuestion(wxID_NO, &q));
    EXPECT_EQ(q.text,
              "Toto podání už bylo podáno (číslo 2026000001, 2.3.2026). Opravdu ho podat znovu?");
    EXPECT_EQ(q.caption, "Message");
    EXPECT_EQ(q.yes, "Ano");
    EXPECT_EQ(q.no, "Ne");
    // The mask looks at these two flags alone. wxNO_DEFAULT matters because pressing Enter by
    // habit must not file a second time.
    EXPECT_EQ(q.style & (wxYES_NO | wxNO_DEFAULT), wxYES_NO | wxNO_DEFAULT);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(confirmationNow() == first);

    const std::string second = receipts::receipt(facility, "2026000002");
    server.willAnswer({200, second});
    // Answering yes leads to exactly one request. The first receipt then survives under its own
    // number, 2026000001, while the usual name holds the second.
    wxTEST_DIALOG(clickButton(dialog, "ID_BUTTON4"), ExpectQuestion(wxID_YES, &q),
                  ExpectMessage::Any());
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_TRUE(confirmationNow() == second);
    EXPECT_TRUE(asText(dir.file("podani-potvrzeni-2026000001.p7s")) == first);
}

// A dry run adds test=1, asks nothing, and stores nothing.
TEST_F(SendDialogTest, DryRunChecksOnly) {
    readyToSend("jan@firma.cz");
    // An earlier receipt is in place on purpose: without the dry-run box it would bring up the
    // question about filing again, and here wxTEST_DIALOG would fail on that unexpected dialog.
    const std::string earlier = receipts::receipt(facility, "2026000001");
    writeText(confirmation, earlier);
    tick("ID_CHECKBOX2", true);
    server.willAnswer({200,
                       "<Chyby><Chyba Typ=\"I\" Zkr=\"TEST_REZIM\"><Text>Testovací režim</Text>"
                       "</Chyba></Chyby>"});
    wxTEST_DIALOG(clickButton(dialog, "ID_BUTTON4"),
                  ExpectMessage("Testovací režim\ninformace TEST_REZIM", "Zpráva z EET brány"),
                  ExpectMessage("Podatelna podání zkontrolovala a nenašla chybu. Nic nebylo "
                                "podáno."));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].requestLine, "POST /dpr/epo_podani?email=jan%40firma.cz&test=1 HTTP/1.1");
    EXPECT_TRUE(confirmationNow() == earlier);
}

// The signature sent is the one of the file as it is now.
TEST_F(SendDialogTest, AStaleSignatureIsNotSent) {
    readyToSend("jan@firma.cz");
    // The signature from SetUp still covers the old text, so the dialog has to compare the signed
    // content with the file on disk; the xmlSigned flag alone would let this through.
    writeText(dir.file("podani.xml"), "<Pisemnost>upraveno</Pisemnost>");
    wxTEST_DIALOG(clickButton(dialog, "ID_BUTTON4"),
                  ExpectMessage("Soubor " + dir.file("podani.xml") +
                                " se od podpisu změnil. Podepište ho znovu."));
    // With the control-statement box ticked, the archive is what was signed.
    writeText(dir.file("podani.xml"), "<Pisemnost/>");
    // The signature still covers the XML, and the box now demands that it cover the archive, so
    // the archive is the file named as changed.
    writeText(dir.file("podani.zip"), "PK archiv");
    tick("ID_CHECKBOX1", true);
    wxTEST_DIALOG(clickButton(dialog, "ID_BUTTON4"),
                  ExpectMessage("Soubor " + dir.file("podani.zip") +
                                " se od podpisu změnil. Podepište ho znovu."));
    // The archive signed, then the XML edited: the archive holds the old XML.
    std::remove(dir.file("podani.zip").c_str());
    ASSERT_EQ(addFileToZip(dir.file("podani.xml"), dir.file("podani.zip"), "podani.xml").kind,
              ArchiveResult::Added);
    // The signature now matches the archive exactly, so a check of the signature alone would pass.
    // Only comparing the archive's entry with the edited XML finds the difference, and the message
    // therefore names the XML.
    writeText(dir.file("podani.p7s"), derPkcs7(asText(dir.file("podani.zip"))));
    writeText(dir.file("podani.xml"), "<Pisemnost>upraveno</Pisemnost>");
    wxTEST_DIALOG(clickButton(dialog, "ID_BUTTON4"),
                  ExpectMessage("Soubor " + dir.file("podani.xml") +
                                " se od podpisu změnil. Podepište ho znovu."));
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(confirmationNow(), kOld);
}

// A trust store named by SSL_CERT_FILE that cannot be read is named when
// sending, before any connection, and not blamed on the portal.
TEST_F(SendDialogTest, AnUnreadableTrustStoreIsNamedBeforeSending) {
    readyToSend("jan@firma.cz");
    endpoint::Target target;
    target.url = server.baseUrl() + "/dpr/epo_podani";
    target.caBundle = dir.file("chybi.pem");
    dialog->setPortal(target);
    wxTEST_DIALOG(clickButton(dialog, "ID_BUTTON4"),
                  ExpectMessage("Soubor s důvěryhodnými certifikáty " + dir.file("chybi.pem") +
                                " (proměnná prostředí SSL_CERT_FILE) neexistuje. Nic nebylo "
                                "odesláno."));
    // Connections are counted here rather than requests, because a connection that is opened and
    // then dropped would leave the list of requests empty.
    EXPECT_EQ(server.connections(), 0);
    EXPECT_EQ(confirmationNow(), kOld);
}

// Element names match in either case, and an empty element still gets a box of its own. HTTP 200
// does not count as success: without a receipt in the answer, a final box says that no
// confirmation was made.
TEST_F(SendDialogTest, ShowsEachGatewayMessageInItsOwnBox) {
    readyToSend("jan@firma.cz");
    server.willAnswer({200, "<odpoved><text>První zpráva</text><TEXT></TEXT></odpoved>"});
    wxTEST_DIALOG(clickButton(dialog, "ID_BUTTON4"),
                  ExpectMessage("První zpráva", "Zpráva z EET brány"),
                  ExpectMessage("", "Zpráva z EET brány"),
                  ExpectMessage("EET brána odpověděla něčím, co není potvrzení o podání (HTTP "
                                "200). Potvrzení o odeslání nevzniklo. Podání nepovažujte za "
                                "podané, dokud ho neověříte v systému EPO nebo v datové "
                                "schránce."));
    EXPECT_EQ(confirmationNow(), kOld);
}

// A server error does not tell whether the submission was taken in, so the message asks the user
// to verify before sending again.
TEST_F(SendDialogTest, RefusalKeepsTheOldConfirmation) {
    readyToSend("jan@firma.cz");
    server.willAnswer({500, "Internal Server Error"});
    wxTEST_DIALOG(clickButton(dialog, "ID_BUTTON4"),
                  ExpectMessage("EET brána hlásí chybu serveru (HTTP 500). Potvrzení o "
                                "odeslání nevzniklo. Podání mohlo na podatelnu dorazit. Než "
                                "ho odešlete znovu, ověřte v systému EPO nebo v datové "
                                "schránce, zda bylo podáno."));
    EXPECT_EQ(confirmationNow(), kOld);
}

TEST_F(SendDialogTest, NoConnectionKeepsTheOldConfirmation) {
    // Replaces the target from SetUp with a port where nothing listens. The connection is refused
    // before anything can be delivered, so the message carries no advice to check whether the
    // filing arrived.
    endpoint::Target target;
    target.url = "https://127.0.0.1:" + std::to_string(closedPort()) + "/dpr/epo_podani";
    target.caBundle = server.caBundle();
    dialog->setPortal(target);
    readyToSend("jan@firma.cz");
    wxTEST_DIALOG(clickButton(dialog, "ID_BUTTON4"),
                  ExpectMessage("Spojení s EET bránou se nezdařilo.\nEET brána spojení odmítla."));
    EXPECT_EQ(confirmationNow(), kOld);
}

TEST_F(SendDialogTest, MissingPreconditionsAndEmptyEmailSendNothing) {
    readyToSend("");
    // The e-mail is empty as well at this point, yet only the missing signature is reported. Once
    // the flag is back, the same click gets as far as the e-mail.
    sharedState().xmlSigned = 0;
    wxTEST_DIALOG(clickButton(dialog, "ID_BUTTON4"),
                  ExpectMessage("Před odesláním je třeba načíst certifikát, podepisovaný soubor a "
                                "soubor podepsat!"));
    sharedState().xmlSigned = 1;
    wxTEST_DIALOG(clickButton(dialog, "ID_BUTTON4"), ExpectMessage("nevyplnili jste e-mail!"));
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(confirmationNow(), kOld);
}

// Watches every event while the sending runs; once the request has reached
// the server, notes what the user sees and presses the progress window's
// cancel button.
class CancelOnceSent : public wxEventFilter {
public:
    // AddFilter registers the object for events of the whole application, so the destructor has to
    // take it out again before the object is gone.
    CancelOnceSent(const TestServer& server, wxWindow* main) : server_(server), main_(main) {
        wxEvtHandler::AddFilter(this);
    }
    ~CancelOnceSent() override { wxEvtHandler::RemoveFilter(this); }

    int FilterEvent(wxEvent&) override {
        // Looks at every fifth event only: events 1 to 4 pass by and the 5th asks the server.
        // After the press the first condition ends the work, so the recorded values stay as they
        // were at that moment.
        if (pressed || ++events_ % 5 != 0 || server_.requests().empty()) return Event_Skip;
        for (wxWindow* w : wxTopLevelWindows) {
            auto* progress = dynamic_cast<wxGenericProgressDialog*>(w);
            if (!progress) continue;
            message = progress->GetMessage().utf8_string();
            mainEnabled = main_->IsEnabled();
            busy = wxIsBusy();
            // If the button is not found, pressed stays false and a later event tries again.
            if (auto* cancel = wxDynamicCast(progress->FindWindow(wxID_CANCEL), wxButton)) {
                cancelLabel = cancel->GetLabel().utf8_string();
                // Set before the click is processed, because ProcessEvent calls the event filters
                // again and would otherwise come back here and press once more.
                pressed = true;
                wxCommandEvent click(wxEVT_BUTTON, wxID_CANCEL);
                click.SetEventObject(cancel);
                cancel->GetEventHandler()->ProcessEvent(click);
            }
        }
        // Event_Skip lets the event continue to its normal handlers; the watcher only looks on.
        return Event_Skip;
    }

    // The starting values are the opposite of what the test expects, so a watcher that never met
    // the progress window makes it fail.
    bool pressed = false;
    bool mainEnabled = true;
    bool busy = false;
    std::string message, cancelLabel;

private:
    // Both the server and the window are borrowed and have to outlive the watcher.
    const TestServer& server_;
    wxWindow* main_;
    int events_ = 0;
};

// While the answer is awaited: a progress window says what happens, the main
// dialog takes no input, and the cancel button ends the sending at once.
TEST_F(SendDialogTest, ProgressWindowBlocksInputAndCancels) {
    readyToSend("jan@firma.cz");
    server.willAnswer({200, "pozdě", {}, 30});
    {
        // The inner block ends the watcher before the final checks. The request has already
        // reached the server when the button is pressed, so the cancel message must include the
        // warning in kCheckFirst.
        CancelOnceSent watcher(server, dialog);
        wxTEST_DIALOG(clickButton(dialog, "ID_BUTTON4"),
                      ExpectMessage("Odesílání bylo zrušeno. Potvrzení o odeslání nevzniklo.\n\n" +
                                    std::string(kCheckFirst)));
        EXPECT_TRUE(watcher.pressed);
        EXPECT_EQ(watcher.message, "Podání se odesílá na EET bránu, čekejte prosím…");
        EXPECT_EQ(watcher.cancelLabel, "Zrušit");
        EXPECT_FALSE(watcher.mainEnabled);
        EXPECT_TRUE(watcher.busy);
    }
    // The disabled dialog and the busy cursor belong to the sending alone, and a cancelled one has
    // to restore both.
    EXPECT_TRUE(dialog->IsEnabled());
    EXPECT_FALSE(wxIsBusy());
    EXPECT_EQ(confirmationNow(), kOld);
}

}  // namespace
