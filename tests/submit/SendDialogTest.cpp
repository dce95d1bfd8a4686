#include "tests/support/GuiTest.h"
#include "tests/support/MainDialogFixture.h"

#include <wx/progdlg.h>
#include <wx/eventfilter.h>
#include <wx/textctrl.h>

#include "app/SharedState.h"
#include "submit/Endpoint.h"
#include "tests/submit/TestServer.h"
#include "tests/support/TempDir.h"
#include "ui/MainDialog.h"

namespace {

const char kOld[] = "dřívější potvrzení";

class SendDialogTest : public MainDialogFixture {
protected:
    void SetUp() override {
        MainDialogFixture::SetUp();
        dialog->Show();
        writeText(dir.file("podani.xml"), "<Pisemnost/>");
        writeText(dir.file("podani.p7s"), "podpis\x01\x02");
        writeText(confirmation, kOld);
        endpoint::Target target;
        target.url = server.baseUrl() + "/dpr/epo_podani";
        target.caBundle = server.caBundle();
        target.limits.overallTimeoutMs = 20000;  // a safeguard only
        dialog->setPortal(target);
    }
    void readyToSend(const char* email) {
        SharedState& s = sharedState();
        s.certLoaded = s.xmlLoaded = s.xmlSigned = 1;
        s.xmlPath = wxString::FromUTF8(dir.file("podani.xml"));
        static_cast<wxTextCtrl*>(findChild(dialog, "ID_TEXTCTRL1"))
            ->SetValue(wxString::FromUTF8(email));
    }
    std::string confirmationNow() {
        const auto b = readBytes(confirmation);
        return std::string(b.begin(), b.end());
    }

    TestServer server;
    TempDir dir;  // outlives the dialog (GTK's file chooser reads it late)
    std::string confirmation = dir.file("podani-potvrzeni.p7s");
};

TEST_F(SendDialogTest, SendsAndConfirms) {
    readyToSend("jan@firma.cz");
    server.willAnswer({200, std::string("\x30\x80potvrzen\xED", 11)});
    wxTEST_DIALOG(clickButton(dialog, "ID_BUTTON4"),
                  ExpectMessage("Odesláno. Soubor s potvrzením o odeslání: " + confirmation +
                                "\n\nDoporučujeme soubor s potvrzením načíst v systému EPO."));
    EXPECT_EQ(confirmationNow(), std::string("\x30\x80potvrzen\xED", 11));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].requestLine, "POST /dpr/epo_podani?email=jan%40firma.cz HTTP/1.1");
    EXPECT_EQ(requests[0].body, "podpis\x01\x02");
    EXPECT_TRUE(dialog->IsEnabled());
}

TEST_F(SendDialogTest, ShowsEachGatewayMessageInItsOwnBox) {
    readyToSend("jan@firma.cz");
    server.willAnswer({200, "<odpoved><text>První zpráva</text><TEXT></TEXT></odpoved>"});
    wxTEST_DIALOG(clickButton(dialog, "ID_BUTTON4"),
                  ExpectMessage("První zpráva", "Zpráva z EET brány"),
                  ExpectMessage("", "Zpráva z EET brány"));
}

TEST_F(SendDialogTest, RefusalKeepsTheOldConfirmation) {
    readyToSend("jan@firma.cz");
    server.willAnswer({500, "Internal Server Error"});
    wxTEST_DIALOG(clickButton(dialog, "ID_BUTTON4"),
                  ExpectMessage("EET brána hlásí chybu serveru (HTTP 500). Podání nebylo přijato, "
                                "potvrzení o odeslání nevzniklo."));
    EXPECT_EQ(confirmationNow(), kOld);
}

TEST_F(SendDialogTest, NoConnectionKeepsTheOldConfirmation) {
    endpoint::Target target;
    target.url = "https://127.0.0.1:" + std::to_string(closedPort()) + "/dpr/epo_podani";
    target.caBundle = server.caBundle();
    dialog->setPortal(target);
    readyToSend("jan@firma.cz");
    wxTEST_DIALOG(clickButton(dialog, "ID_BUTTON4"),
                  ExpectMessage("Spojení s EET bránou se nezdařilo."));
    EXPECT_EQ(confirmationNow(), kOld);
}

TEST_F(SendDialogTest, MissingPreconditionsAndEmptyEmailSendNothing) {
    readyToSend("");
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
    CancelOnceSent(const TestServer& server, wxWindow* main) : server_(server), main_(main) {
        wxEvtHandler::AddFilter(this);
    }
    ~CancelOnceSent() override { wxEvtHandler::RemoveFilter(this); }

    int FilterEvent(wxEvent&) override {
        if (pressed || ++events_ % 5 != 0 || server_.requests().empty()) return Event_Skip;
        for (wxWindow* w : wxTopLevelWindows) {
            auto* progress = dynamic_cast<wxGenericProgressDialog*>(w);
            if (!progress) continue;
            message = progress->GetMessage().utf8_string();
            mainEnabled = main_->IsEnabled();
            busy = wxIsBusy();
            if (auto* cancel = wxDynamicCast(progress->FindWindow(wxID_CANCEL), wxButton)) {
                cancelLabel = cancel->GetLabel().utf8_string();
                pressed = true;
                wxCommandEvent click(wxEVT_BUTTON, wxID_CANCEL);
                click.SetEventObject(cancel);
                cancel->GetEventHandler()->ProcessEvent(click);
            }
        }
        return Event_Skip;
    }

    bool pressed = false;
    bool mainEnabled = true;
    bool busy = false;
    std::string message, cancelLabel;

private:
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
        CancelOnceSent watcher(server, dialog);
        wxTEST_DIALOG(clickButton(dialog, "ID_BUTTON4"),
                      ExpectMessage("Odesílání bylo zrušeno. Potvrzení o odeslání nevzniklo."));
        EXPECT_TRUE(watcher.pressed);
        EXPECT_EQ(watcher.message, "Podání se odesílá na EET bránu, čekejte prosím…");
        EXPECT_EQ(watcher.cancelLabel, "Zrušit");
        EXPECT_FALSE(watcher.mainEnabled);
        EXPECT_TRUE(watcher.busy);
    }
    EXPECT_TRUE(dialog->IsEnabled());
    EXPECT_FALSE(wxIsBusy());
    EXPECT_EQ(confirmationNow(), kOld);
}

}  // namespace
