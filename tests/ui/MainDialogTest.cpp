/*
 * Drives a real main dialog through its named controls and checks what they show, what the
 * handlers record and how the modal run ends. Tests usually take the dialog from the fixture, find
 * controls by window name and press buttons with clickButton. A modal box that a click opens is
 * answered by the expectation given to wxTEST_DIALOG, so no test waits for a person. Results are
 * then read from the labels on the dialog and from sharedState(), which the button handlers write.
 * Layout and focus are read only after the dialog is shown and its pending events have run.
 */
#include "tests/support/GuiTest.h"

#include <wx/checkbox.h>
#include <wx/filename.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/tokenzr.h>

#include "ui/SharedState.h"
#include "tests/support/MainDialogFixture.h"
#include "tests/support/TempDir.h"
#include "ui/MainDialog.h"

namespace {

// GoogleTest runs TearDown before it destroys the fixture object, so a member added here still
// exists while TearDown runs.
class MainDialogTest : public MainDialogFixture {
protected:
    // Callers turn the result into a concrete control with static_cast, which checks nothing at
    // run time, so the name must belong to a control of that class.
    wxWindow* child(const char* name) { return findChild(dialog, name); }

    // Outlives the dialog: GTK's file chooser keeps reading the folder it was
    // last shown, and reports a missing one in a dialog of its own.
    TempDir dir;
};

// The rows stand in creation order and cover the children whose names start with ID_. A control
// added to the dialog needs a row at the same position, or the count and the tab order no longer
// match.
TEST_F(MainDialogTest, ShowsEveryControlWithItsInitialText) {
    struct Control {
        const char* name;
        const char* text;
    } const controls[] = {
        {"ID_STATICTEXT1", "Načtený certifikát:"},
        {"ID_STATICTEXT2", "Certifikát nenačten"},
        {"ID_STATICTEXT6", "Jméno nenačteno"},
        {"ID_STATICTEXT7", "Platnost nenačtena"},
        {"ID_STATICTEXT3", "Načtený XML soubor:"},
        {"ID_STATICTEXT4", "Soubor nenačten"},
        {"ID_CHECKBOX1", "Posíláme kontrolní hlášení"},
        {"ID_CHECKBOX2", "Jen ověřit na podatelně, nepodávat"},
        {"ID_STATICTEXT5", "E-mail odesílatele:"},
        {"ID_TEXTCTRL1", ""},
        {"ID_BUTTON1", "Načíst certifikát"},
        {"ID_BUTTON7", "Certifikát ze souboru"},
        {"ID_BUTTON2", "Načíst xml soubor"},
        {"ID_BUTTON3", "Podepsat"},
        {"ID_BUTTON4", "Odeslat"},
        {"ID_BUTTON5", "O programu"},
        {"ID_BUTTON6", "Konec"},
    };
    // Creation order is the tab order: the children list keeps it.
    std::vector<std::string> order;
    // The prefix leaves out children under other names, so the count below compares only the
    // controls that the table describes.
    for (wxWindow* w : dialog->GetChildren())
        if (w->GetName().StartsWith("ID_")) order.push_back(w->GetName().utf8_string());
    // This has to stop the test rather than just record a failure: the loop runs over the controls
    // found and would read past the table if there were more of them.
    ASSERT_EQ(order.size(), std::size(controls));
    for (size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(order[i], controls[i].name);
        // A text control keeps its content as a value, not as a label, so this one row goes
        // through GetValue and its text column is not used.
        if (std::string(controls[i].name) == "ID_TEXTCTRL1") {
            EXPECT_EQ(static_cast<wxTextCtrl*>(child("ID_TEXTCTRL1"))->GetValue(), "");
        } else {
            EXPECT_EQ(labelOf(dialog, controls[i].name), controls[i].text) << controls[i].name;
        }
    }
    // The version macro is a string literal joined to the name at compile time, so a new version
    // needs no change here.
    EXPECT_EQ(dialog->GetTitle().utf8_string(), "Tarnovel " TARNOVEL_VERSION);
    EXPECT_EQ(dialog->GetName(), "id");
    EXPECT_FALSE(static_cast<wxCheckBox*>(child("ID_CHECKBOX1"))->GetValue());
    EXPECT_FALSE(static_cast<wxCheckBox*>(child("ID_CHECKBOX2"))->GetValue());
}

TEST_F(MainDialogTest, LaysOutTwoColumnsAtItsMinimumSizeWithoutResizing) {
    // The rectangles compared below are settled only once the window is shown and its queued size
    // events have been handled.
    dialog->Show();
    flushEvents();
    EXPECT_FALSE(dialog->HasFlag(wxRESIZE_BORDER));
    EXPECT_FALSE(dialog->HasFlag(wxMAXIMIZE_BOX));
    EXPECT_FALSE(dialog->HasFlag(wxMINIMIZE_BOX));
    EXPECT_TRUE(dialog->HasFlag(wxCLOSE_BOX));
    EXPECT_EQ(dialog->GetSize(), dialog->GetMinSize());

    // Listed from top to bottom, not by number: ID_BUTTON7 sits second. The loop below relies on
    // this order when it checks that each button lies lower than the one before.
    const char* buttons[] = {"ID_BUTTON1", "ID_BUTTON7", "ID_BUTTON2", "ID_BUTTON3",
                             "ID_BUTTON4", "ID_BUTTON5", "ID_BUTTON6"};
    // GetRect is relative to the parent. These controls are direct children of the dialog, so
    // their rectangles share one origin and can be compared.
    const wxRect label = child("ID_STATICTEXT1")->GetRect();
    EXPECT_GE(label.width, 300);
    EXPECT_EQ(child("ID_TEXTCTRL1")->GetSize().x, 250);
    // The dry-run box sits right below the control-statement box.
    const wxRect box1 = child("ID_CHECKBOX1")->GetRect(), box2 = child("ID_CHECKBOX2")->GetRect();
    EXPECT_EQ(box2.x, box1.x);
    // GetBottom is the last row inside the rectangle: a box at y 20 with height 5 ends at 24, so
    // the next one has to start at 25 or lower.
    EXPECT_GT(box2.y, box1.GetBottom());
    EXPECT_LT(box2.GetBottom(), child("ID_STATICTEXT5")->GetRect().y);
    // Starts below zero so that a first button at y 0 would still pass.
    int previousY = -1;
    for (const char* name : buttons) {
        const wxRect r = child(name)->GetRect();
        EXPECT_EQ(r.GetSize(), wxSize(150, 30)) << name;
        EXPECT_GT(r.x, label.GetRight()) << name << " is not right of the information column";
        EXPECT_GT(r.y, previousY) << name;
        previousY = r.y;
    }
    // Both upper buttons carry their own font; the others keep the dialog's.
    EXPECT_EQ(child("ID_BUTTON1")->GetFont().GetFaceName(), "Terminal");
    EXPECT_EQ(child("ID_BUTTON2")->GetFont().GetFaceName(), "Terminal");
    EXPECT_NE(child("ID_BUTTON3")->GetFont().GetFaceName(), "Terminal");
}

TEST_F(MainDialogTest, OpensWithTheFirstButtonFocused) {
    dialog->Show();
    flushEvents();
    wxWindow* focus = wxWindow::FindFocus();
    // FindFocus returns null when no window of this program has the focus, so the failure message
    // tests the pointer before asking for a name.
    EXPECT_EQ(focus, child("ID_BUTTON1")) << (focus ? focus->GetName().utf8_string() : "none");
}

TEST_F(MainDialogTest, EscapeDoesNotCloseIt) {
    dialog->Show();
    flushEvents();
    // wxDialog handles Escape in its char hook and by default turns it into a cancel or close.
    // Feeding the event straight to the handler takes keyboard focus out of the test.
    wxKeyEvent escape(wxEVT_CHAR_HOOK);
    escape.m_keyCode = WXK_ESCAPE;
    escape.SetEventObject(dialog);
    dialog->GetEventHandler()->ProcessEvent(escape);
    // A close that was only queued takes effect here, before the window's visibility is checked.
    flushEvents();
    EXPECT_TRUE(dialog->IsShown());
}

// What the About box tells: the program and its version, where to find its
// authors, what they offer, the licence, and the acknowledgement OpenSSL's
// licence asks for. It changes nothing and can be opened again.
TEST_F(MainDialogTest, AboutBoxTellsVersionLicenceAndOpenSslAndChangesNothing) {
    // Both openings collect into one vector, so the first and the second text can be compared.
    std::vector<ShownMessage> shown;
    for (int i = 0; i < 2; ++i)
        wxTEST_DIALOG(clickButton(dialog, "ID_BUTTON5"), ExpectMessage::Any(&shown));
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].text, shown[0].text);
    EXPECT_EQ(shown[0].caption, "O programu");
    // Only these two bits are compared, which leaves the box free to carry an icon style as well.
    EXPECT_EQ(shown[0].style & (wxOK | wxCENTRE), wxOK | wxCENTRE);
    const std::string text = shown[0].text;
    std::vector<std::string> paragraphs;
    size_t start = 0;
    // Cuts the text at blank lines: in "a\n\nb" the separator is found at 1 and the search resumes
    // at 3. The piece after the last separator never enters the loop body and is added below.
    for (size_t end; (end = text.find("\n\n", start)) != std::string::npos; start = end + 2)
        paragraphs.push_back(text.substr(start, end - start));
    paragraphs.push_back(text.substr(start));
    ASSERT_EQ(paragraphs.size(), 6u) << text;
    // Four newlines in a row would yield an empty paragraph and shift the fixed indexes used
    // below.
    for (const std::string& p : paragraphs) EXPECT_FALSE(p.empty()) << text;
    // The name, the version and the licence come first.
    EXPECT_EQ(paragraphs[0].rfind("Tarnovel " TARNOVEL_VERSION " ", 0), 0u) << paragraphs[0];
    EXPECT_NE(paragraphs[0].find("licencí MIT"), std::string::npos) << paragraphs[0];
    // The project's pages, one a line.
    wxStringTokenizer pages(wxString::FromUTF8(paragraphs[1]), "\n");
    // Keeps the loop from passing because there was no line to look at.
    ASSERT_TRUE(pages.HasMoreTokens());
    while (pages.HasMoreTokens()) EXPECT_TRUE(pages.GetNextToken().StartsWith("https://"));
    // What the authors offer: a heading and five lines starting with a dash.
    wxStringTokenizer lines(wxString::FromUTF8(paragraphs[3]), "\n");
    ASSERT_TRUE(lines.HasMoreTokens());
    EXPECT_FALSE(lines.GetNextToken().StartsWith("-"));
    int dashes = 0;
    while (lines.HasMoreTokens()) {
        EXPECT_TRUE(lines.GetNextToken().StartsWith("- "));
        ++dashes;
    }
    EXPECT_EQ(dashes, 5);
    EXPECT_EQ(paragraphs[5],
              "This product includes software developed by the OpenSSL Project for use in the "
              "OpenSSL Toolkit (http://www.openssl.org/)");
    EXPECT_EQ(labelOf(dialog, "ID_STATICTEXT2"), "Certifikát nenačten");
}

TEST_F(MainDialogTest, ChoosingASubmissionShowsItsNameAndRecordsThePath) {
    // The name holds an ampersand, which wx labels otherwise read as a mnemonic mark, and letters
    // outside ASCII, so the test shows that it reaches the label whole.
    const std::string path = dir.file("podání DPH & DIČ.xml");
    writeText(path, "<Pisemnost/>");
    wxTEST_DIALOG(clickButton(dialog, "ID_BUTTON2"),
                  ExpectFileChoice(path, wxID_OK, "Vyberte XML soubor z EPO"));
    EXPECT_EQ(labelOf(dialog, "ID_STATICTEXT4"), "podání DPH & DIČ.xml");
    EXPECT_EQ(sharedState().xmlPath.utf8_string(), path);
    EXPECT_EQ(sharedState().xmlLoaded, 1);

    // Cancelling later keeps the choice.
    wxTEST_DIALOG(clickButton(dialog, "ID_BUTTON2"), ExpectFileChoice::Cancel());
    EXPECT_EQ(labelOf(dialog, "ID_STATICTEXT4"), "podání DPH & DIČ.xml");
    EXPECT_EQ(sharedState().xmlPath.utf8_string(), path);
    EXPECT_EQ(sharedState().xmlLoaded, 1);
}

TEST_F(MainDialogTest, ItsMemberDialogsGoWithIt) {
    // wx lists each top-level window here from its construction to its destruction, so a member
    // dialog left behind would keep the count higher.
    const size_t before = wxTopLevelWindows.size();
    // Deleting directly destroys the dialog at once, whereas Destroy() could postpone it past the
    // count below.
    delete new testDialog(nullptr, wxID_ANY);
    EXPECT_EQ(wxTopLevelWindows.size(), before);
}

TEST_F(MainDialogTest, CancellingTheFirstChoiceChangesNothing) {
    wxTEST_DIALOG(clickButton(dialog, "ID_BUTTON2"), ExpectFileChoice::Cancel());
    EXPECT_EQ(labelOf(dialog, "ID_STATICTEXT4"), "Soubor nenačten");
    EXPECT_EQ(sharedState().xmlLoaded, 0);
    EXPECT_TRUE(sharedState().xmlPath.empty());
}

// Checks where the file dialog opens, then cancels it.
class ExpectFileDialogAt : public wxExpectModalBase<wxFileDialog, ExpectFileDialogAt> {
public:
    ExpectFileDialogAt(std::string dir, std::string file, std::string wildcard)
        : dir_(std::move(dir)), file_(std::move(file)), wildcard_(std::move(wildcard)) {}

protected:
    // wx calls this in place of showing the dialog. The checks are EXPECT, because an ASSERT
    // returns without a value and so cannot stand in a function that returns int.
    int OnInvoked(wxFileDialog* dlg) const override {
        EXPECT_EQ(dlg->GetDirectory().utf8_string(), dir_);
        EXPECT_EQ(dlg->GetFilename().utf8_string(), file_);
        EXPECT_EQ(dlg->GetWildcard().utf8_string(), wildcard_);
        EXPECT_EQ(dlg->GetWindowStyle() & wxFD_FILE_MUST_EXIST, 0);
        // Cancelling leaves the earlier choice in place.
        return wxID_CANCEL;
    }

private:
    std::string dir_, file_, wildcard_;
};

TEST_F(MainDialogTest, TheFileDialogKeepsItsFolderAndFileBetweenUses) {
    const std::string path = dir.file("podani.xml");
    writeText(path, "<Pisemnost/>");
    wxTEST_DIALOG(clickButton(dialog, "ID_BUTTON2"), ExpectFileChoice(path));
    // The pattern spells out both cases of each letter, so podani.XML is listed too where matching
    // is case-sensitive.
    wxTEST_DIALOG(clickButton(dialog, "ID_BUTTON2"),
                  ExpectFileDialogAt(dir.path(), "podani.xml",
                                     "Podání XML (*.xml)|*.[xX][mM][lL]|Všechny soubory (*)|*"));
}

TEST_F(MainDialogTest, KonecAndTheCloseBoxEndTheModalRunWithCancel) {
    // ShowModal blocks until the run ends, so the click is queued beforehand and runs inside the
    // modal loop. The same holds for the close request below, which also shows that the dialog can
    // be run again after it has ended once.
    dialog->CallAfter([this] { clickButton(dialog, "ID_BUTTON6"); });
    EXPECT_EQ(dialog->ShowModal(), wxID_CANCEL);
    // The close box sends a close request that is not forced.
    dialog->CallAfter([this] { dialog->Close(false); });
    EXPECT_EQ(dialog->ShowModal(), wxID_CANCEL);
}

}  // namespace
