/*
 * Drives the certificate picker, the PIN dialog and the main dialog's handlers against software
 * tokens, then checks the shared state, the labels and the messages. Each wxTEST_DIALOG runs one
 * press and lists the answers in the order in which the dialogs have to appear, so a missing,
 * extra or reordered dialog fails the test. The result of a press stays in sharedState() and feeds
 * the next one, which is why several tests first put an earlier key there and then look whether it
 * was replaced. StorePickerTest shares one set of tokens for the whole suite, while a test that
 * adds certificates or needs a special one builds its own SoftHsm.
 */
#include "tests/support/GuiTest.h"
#include "tests/support/MainDialogFixture.h"

#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include <openssl/pkcs7.h>
#include <openssl/x509_vfy.h>

#include "cert/Validity.h"
#include "common/CryptoInit.h"
#include "ui/SharedState.h"
#include "platform/TokenStore.h"
#include "tests/platform/SoftHsm.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCerts.h"
#include "ui/CertPicker.h"
#include "ui/MainDialog.h"
#include "ui/PinPrompt.h"

namespace {

// Answers the picker: picks the first entry starting with `entry` (none: the
// selection stays on the prompt) and leaves it the given way. The hook
// replaces ShowModal, so the buttons are clicked here.
class ExpectPicker : public wxExpectModalBase<CertVyber, ExpectPicker> {
public:
    // Ok and Cancel go through the dialog's own buttons; CloseBox calls Close(), which sends a
    // close event instead of a button click.
    enum class Leave { Ok, Cancel, CloseBox };
    // `entries`, when given, belongs to the caller and has to outlive the dialog. Texts are
    // appended to it, so a caller that reuses the vector clears it first.
    explicit ExpectPicker(Leave how, std::string entry = {},
                          std::vector<std::string>* entries = nullptr)
        : how_(how), entry_(std::move(entry)), entries_(entries) {}

protected:
    int OnInvoked(CertVyber* dlg) const override {
        // The cast gives null both for a missing control and for one of another type. The failure
        // is recorded without ending the test, and the dialog is left as cancelled so that the
        // press can return.
        auto* choice = dynamic_cast<wxChoice*>(findChild(dlg, "ID_CHOICE1"));
        if (!choice) {
            ADD_FAILURE() << "no ID_CHOICE1";
            return wxID_CANCEL;
        }
        // Copied before anything is selected, with the prompt at index 0 included.
        if (entries_)
            for (unsigned i = 0; i < choice->GetCount(); ++i)
                entries_->push_back(choice->GetString(i).utf8_string());
        if (!entry_.empty()) {
            int found = wxNOT_FOUND;
            // Starts at 1 to pass over the prompt and stops at the first match. rfind(entry_, 0)
            // tries position 0 alone, so this is a prefix test: "Jan Novák" matches "Jan Novák Jan
            // Novák, NTRCZ-12345678".
            for (unsigned i = 1; i < choice->GetCount() && found == wxNOT_FOUND; ++i)
                if (choice->GetString(i).utf8_string().rfind(entry_, 0) == 0)
                    found = static_cast<int>(i);
            // Without a match `found` stays wxNOT_FOUND, the failure is noted and SetSelection()
            // below clears the selection, so the dialog is still left in the asked way.
            EXPECT_NE(found, wxNOT_FOUND) << "no entry " << entry_;
            choice->SetSelection(found);
        }
        switch (how_) {
            case Leave::Ok:
                clickButton(dlg, "ID_BUTTON1");
                break;
            case Leave::Cancel:
                clickButton(dlg, "ID_BUTTON2");
                break;
            case Leave::CloseBox:
                dlg->Close();
                break;
        }
        // The same value is returned for all three ways, so the code that opened the picker cannot
        // tell them apart by ShowModal's result, only by what the click or close handler left
        // behind.
        return wxID_CANCEL;
    }

private:
    Leave how_;
    std::string entry_;
    // Not owned, may be null. OnInvoked() is const, so what it saw has to go out through a
    // pointer.
    std::vector<std::string>* entries_;
};

// The texts of a window's labels, one after another.
std::string staticTexts(wxWindow* w) {
    std::string text;
    for (wxWindow* child : w->GetChildren()) {
        if (auto* st = dynamic_cast<wxStaticText*>(child)) text += st->GetLabel().utf8_string();
        // Depth first: the labels inside a child follow that child's own. Nothing is put between
        // two labels, so a message split over several controls reads as one string.
        text += staticTexts(child);
    }
    return text;
}

// Answers the PIN dialog and keeps what it said.
class ExpectPin : public wxExpectModalBase<wxPasswordEntryDialog, ExpectPin> {
public:
    // `message`, when given, receives the dialog's label texts before the answer is made and has
    // to outlive the dialog.
    ExpectPin(std::string pin, int id = wxID_OK, std::string* message = nullptr)
        : pin_(std::move(pin)), id_(id), message_(message) {}

protected:
    int OnInvoked(wxPasswordEntryDialog* dlg) const override {
        if (message_) *message_ = staticTexts(dlg);
        // The field has to open empty, with no PIN left in it from an earlier prompt.
        EXPECT_EQ(dlg->GetValue(), "");
        // Filled in just for OK; a cancelled prompt leaves the field as it was.
        if (id_ == wxID_OK) dlg->SetValue(wxString::FromUTF8(pin_));
        return id_;
    }

private:
    std::string pin_;
    int id_;
    std::string* message_;
};

using Leave = ExpectPicker::Leave;

// The subject text as selectedCertName holds it, not the picker's entry, which puts the display
// name in front of such a text.
const char* const kJan = "Jan Novák, NTRCZ-12345678";

// The tokens are made once for the suite, so a test here must not change them; one that needs to
// brings its own SoftHsm. `dialog` comes from the base fixture.
class StorePickerTest : public MainDialogFixture {
protected:
    static void SetUpTestSuite() { storetokens::setUpShared(); }
    static void TearDownTestSuite() { storetokens::tearDownShared(); }
    // Calls the handler directly with a blank event, so the test does not depend on the button's
    // state. Dialogs opened by the handler are answered only if the call is wrapped in
    // wxTEST_DIALOG.
    void pressSign() {
        wxCommandEvent event;
        dialog->OnSign(event);
        flushEvents();
    }
    void pressLoad() {
        wxCommandEvent event;
        dialog->OnCertFromStore(event);
        flushEvents();
    }
    std::string label(const char* name) { return labelOf(dialog, name); }
    // The serial number serves as the certificate's identity in these tests, because names and
    // even whole subjects repeat.
    static long serialOf(X509* cert) { return ASN1_INTEGER_get(X509_get0_serialNumber(cert)); }
    // A key loaded before, to see whether a press replaces it.
    static void loadEarlierKey() {
        testcerts::CertRecipe recipe;
        // No token certificate checked in this suite has this serial, so reading 777 after a press
        // means that the certificate was left alone.
        recipe.serial = 777;
        sharedState().signCert = testcerts::makeCert(recipe, testcerts::sharedKey());
        // The state gets a reference of its own, so dropping its key does not take the shared one
        // from other tests. The pointer stays the same, which lets a test compare signKey with
        // sharedKey().
        sharedState().setSignKey(ossl::upRef(testcerts::sharedKey()));
        sharedState().certLoaded = 1;
    }
};

// Gives the first 127 characters of a UTF-8 string, or all of it when it is no longer than that.
// Works out the expected display name independently of the code under test.
std::string cut127(const std::string& s) {
    size_t chars = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
        // Reached only at the first byte of a character; the bytes that continue one were skipped
        // above. The 128th character finds the count at 127 and the cut falls right before it:
        // after 127 two-byte letters that is i = 254.
        if (chars++ == 127) return s.substr(0, i);
    }
    return s;
}

// Builds the dialog without showing it and checks its frame first, then its list. The exact
// comparison at the end also proves that the certificates left out of the list are really absent.
TEST_F(StorePickerTest, ListsUnexpiredNtrCertificatesUnderThePrompt) {
    CertVyber picker(nullptr, wxID_ANY, wxPoint(5, 5), wxSize(10, 10));
    EXPECT_EQ(picker.GetTitle().utf8_string(), "Výběr certifikátu");
    EXPECT_EQ(picker.GetName(), "id");
    for (long flag : {wxCAPTION, wxSTAY_ON_TOP, wxCLOSE_BOX, wxRESIZE_BORDER})
        EXPECT_TRUE(picker.HasFlag(flag)) << flag;
    EXPECT_EQ(labelOf(&picker, "ID_BUTTON1"), "OK");
    EXPECT_EQ(labelOf(&picker, "ID_BUTTON2"), "Zrušit");
    auto* choice = dynamic_cast<wxChoice*>(findChild(&picker, "ID_CHOICE1"));
    ASSERT_NE(choice, nullptr);
    EXPECT_GE(choice->GetSize().GetWidth(), 800);
    auto* box = dynamic_cast<wxStaticBoxSizer*>(choice->GetContainingSizer());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->GetStaticBox()->GetLabel().utf8_string(), "Certifikáty");
    // The layout's minimum is the dialog's minimum.
    EXPECT_EQ(picker.GetMinSize(), picker.GetSize());

    std::vector<std::string> entries;
    for (unsigned i = 0; i < choice->GetCount(); ++i)
        entries.push_back(choice->GetString(i).utf8_string());
    // The prompt is selected at the start and carries null client data, while a certificate's
    // entry carries its text, as the test of the ways of leaving reads it from index 1.
    EXPECT_EQ(choice->GetSelection(), 0);
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries[0], "Vyberte certifikát");
    EXPECT_EQ(choice->GetClientData(0), nullptr);

    // The second token's one entry may come before or after the first's.
    const std::string second = "Druhá Držitelka Druhá Držitelka, NTRCZ-66666666";
    std::vector<std::string> firstToken;
    for (size_t i = 1; i < entries.size(); ++i)
        if (entries[i] != second) firstToken.push_back(entries[i]);
    // Two entries lie outside firstToken: the prompt and the second token's one certificate. With
    // the eight expected below that makes ten, and a second certificate that was missing or
    // doubled would break the sum.
    EXPECT_EQ(entries.size(), firstToken.size() + 2);
    const std::string longName = storetokens::longCommonName();
    // An entry is the display name, a space and the issuer's text. Eva's shows it, since her
    // issuer differs from her subject and it is the issuer that contains NTR; the other names seem
    // doubled because there the two texts agree. "Dvojí Držitel" stands here once although the
    // token holds two certificates with that subject, one of them expired.
    const std::vector<std::string> expected = {
        "Jan Novák Jan Novák, NTRCZ-12345678",
        "Eva Svobodová Testovací CA NTR, Certifikační autorita",
        "Dvojí Držitel Dvojí Držitel, NTRCZ-22222222",
        "Budoucí Držitel Budoucí Držitel, NTRCZ-33333333",
        cut127(longName) + " " + longName,
        "Bez Klíče Bez Klíče, NTRCZ-44444444",
        "Kvalifikovaný Podpis Kvalifikovaný Podpis, NTRCZ-55555555",
        "Úřad NTR CZ, Úřad NTR",
    };
    EXPECT_EQ(firstToken, expected);
}

// The store is read at each opening: a certificate added since the last one
// is listed, and the entry picked is the certificate loaded.
TEST_F(StorePickerTest, EachOpeningListsTheCertificatesThereAreNowAndLoadsThePickedOne) {
    SoftHsm hsm;  // this test's own tokens, in place of the shared ones while it runs
    hsm.initToken("Nový token", "1111");
    // The serial repeats the number in the identifier, so the name, the subject text and the
    // certificate can be checked against each other.
    auto recipe = [](const char* name, const char* id, long serial) {
        testcerts::CertRecipe r;
        r.subject = {{"CN", name}, {"organizationIdentifier", id}};
        r.serial = serial;
        return r;
    };
    const auto first = testcerts::makeCert(recipe("První", "NTRCZ-71", 71), testcerts::sharedKey());
    hsm.importCerts("Nový token", "1111", {{first.get(), "01"}});
    // The key goes in under the certificate's id, "01", which is how PKCS #11 objects that belong
    // together are paired.
    hsm.importKey("Nový token", "1111", testcerts::sharedKey(), "01");
    const SharedState& s = sharedState();
    std::vector<std::string> entries;
    { wxTEST_DIALOG(pressLoad(), ExpectPicker(Leave::Ok, "První", &entries), ExpectPin("1111")); }
    EXPECT_EQ(entries, (std::vector<std::string>{"Vyberte certifikát", "První První, NTRCZ-71"}));
    // What is kept is the subject text, without the display name that leads the entry.
    EXPECT_EQ(s.selectedCertName, "První, NTRCZ-71");
    ASSERT_TRUE(s.signCert);
    EXPECT_EQ(serialOf(s.signCert.get()), 71);
    EXPECT_EQ(s.certLoaded, 1);

    const auto second =
        testcerts::makeCert(recipe("Druhý", "NTRCZ-72", 72), testcerts::sharedKey());
    // Added by another program while the first key is held.
    hsm.importCert("Nový token", "1111", second.get(), "02");
    hsm.importKey("Nový token", "1111", testcerts::sharedKey(), "02");
    // The first round has to replace the certificate held from the press above, and the second has
    // to go back to it, so neither can pass on what was already loaded.
    for (const char* picked : {"Druhý", "První"}) {
        SCOPED_TRACE(picked);
        // ExpectPicker appends, so the last round's entries have to go first.
        entries.clear();
        {
            wxTEST_DIALOG(pressLoad(), ExpectPicker(Leave::Ok, picked, &entries),
                          ExpectPin("1111"));
        }
        EXPECT_EQ(entries, (std::vector<std::string>{"Vyberte certifikát", "První První, NTRCZ-71",
                                                     "Druhý Druhý, NTRCZ-72"}));
        const bool secondPicked = std::string(picked) == "Druhý";
        EXPECT_EQ(s.selectedCertName, secondPicked ? "Druhý, NTRCZ-72" : "První, NTRCZ-71");
        ASSERT_TRUE(s.signCert);
        EXPECT_EQ(serialOf(s.signCert.get()), secondPicked ? 72 : 71);
        ASSERT_TRUE(s.signKey);
        // Both certificates were made with the same key pair, so this check passes for either. The
        // serial above is what tells them apart.
        EXPECT_EQ(X509_check_private_key(s.signCert.get(), s.signKey.get()), 1);
        EXPECT_EQ(s.certLoaded, 1);
    }
}

// OK stores the text of the selected certificate, but with the prompt or nothing selected it
// leaves the earlier text alone. Cancel empties the text whatever was selected, and the close box
// keeps it.
TEST_F(StorePickerTest, LeavesTheChosenSubjectTextByEachWayOfLeaving) {
    struct Case {
        const char* before;
        int selection;  // -1: nothing selected
        Leave how;
        // Null stands for the text of the first certificate entry, which is read from the picker
        // in each round.
        const char* after;
    } const cases[] = {
        {"", 1, Leave::Ok, nullptr},  // the first certificate entry
        {"dříve", 1, Leave::Ok, nullptr},  {"dříve", 0, Leave::Ok, "dříve"},  // the prompt entry
        {"dříve", -1, Leave::Ok, "dříve"}, {"dříve", 1, Leave::Cancel, ""},
        {"dříve", 0, Leave::Cancel, ""},   {"dříve", 1, Leave::CloseBox, "dříve"},
        {"", 1, Leave::CloseBox, ""},
    };
    for (const Case& c : cases) {
        // Set before the picker is built, so a picker that cleared the text on opening would fail
        // the rows that expect it to stay.
        sharedState().selectedCertName = c.before;
        CertVyber picker(nullptr);
        auto* choice = dynamic_cast<wxChoice*>(findChild(&picker, "ID_CHOICE1"));
        ASSERT_NE(choice, nullptr);
        choice->SetSelection(c.selection);
        // Copied before the picker is left, so the comparison below does not rely on the entry's
        // own string.
        const std::string firstEntry = *static_cast<std::string*>(choice->GetClientData(1));
        if (c.how == Leave::Ok)
            clickButton(&picker, "ID_BUTTON1");
        else if (c.how == Leave::Cancel)
            clickButton(&picker, "ID_BUTTON2");
        else
            picker.Close();
        EXPECT_EQ(sharedState().selectedCertName, c.after ? c.after : firstEntry)
            << c.before << " " << c.selection << " " << static_cast<int>(c.how);
    }
}

// Follows one press from start to end: the picker sets the subject text, the certificate is looked
// up, the PIN is asked and the key on the token takes the earlier key's place.
TEST_F(StorePickerTest, LoadsTheChosenCertificateAndItsTokenKeyAfterThePin) {
    loadEarlierKey();
    std::string pinMessage;
    {
        wxTEST_DIALOG(pressLoad(), ExpectPicker(Leave::Ok, "Jan Novák"),
                      ExpectPin(storetokens::kPin1, wxID_OK, &pinMessage));
    }
    const SharedState& s = sharedState();
    EXPECT_EQ(s.selectedCertName, kJan);
    EXPECT_EQ(label("ID_STATICTEXT2"), "Systémové úložiště");
    EXPECT_EQ(pinMessage, "Zadejte PIN tokenu „Osobní token“ pro certifikát „Jan Novák“:");
    // Fatal, because the next line dereferences the certificate.
    ASSERT_TRUE(s.signCert);
    EXPECT_EQ(serialOf(s.signCert.get()), 1);
    ASSERT_TRUE(s.signKey);
    EXPECT_TRUE(s.signKeyOwner);
    // The earlier key is gone. The match below then shows that its successor belongs to the new
    // certificate and not merely that some key is there.
    EXPECT_NE(s.signKey.get(), testcerts::sharedKey());
    EXPECT_EQ(X509_check_private_key(s.signCert.get(), s.signKey.get()), 1);
    EXPECT_EQ(s.certLoaded, 1);
    EXPECT_EQ(label("ID_STATICTEXT6"), "Jan Novák");

    // The close box after that choice loads the same certificate again.
    { wxTEST_DIALOG(pressLoad(), ExpectPicker(Leave::CloseBox), ExpectPin(storetokens::kPin1)); }
    EXPECT_EQ(s.selectedCertName, kJan);
    EXPECT_TRUE(s.signKey);
    EXPECT_EQ(s.certLoaded, 1);
}

// A failed login still puts the picked certificate in place, but the earlier key has to go: it
// belongs to certificate 777 and must not remain beside certificate 1. A wrong PIN brings two
// messages, its own and the one about the key; a cancelled prompt brings the second alone.
TEST_F(StorePickerTest, WrongOrCancelledPinLeavesNoKey) {
    const char* const keyMessage = "Pro vybraný certifikát nelze načíst privátní klíč";
    for (const bool cancel : {false, true}) {
        // Repeated in each round, since the round before left no key whose removal could be seen.
        loadEarlierKey();
        if (cancel) {
            wxTEST_DIALOG(pressLoad(), ExpectPicker(Leave::Ok, "Jan Novák"),
                          ExpectPin({}, wxID_CANCEL), ExpectMessage(keyMessage));
        } else {
            wxTEST_DIALOG(pressLoad(), ExpectPicker(Leave::Ok, "Jan Novák"), ExpectPin("0000"),
                          ExpectMessage("Zadaný PIN není správný."), ExpectMessage(keyMessage));
        }
        const SharedState& s = sharedState();
        EXPECT_FALSE(s.signKey) << cancel;
        EXPECT_FALSE(s.signKeyOwner);
        EXPECT_EQ(s.certLoaded, 0);
        ASSERT_TRUE(s.signCert);
        EXPECT_EQ(serialOf(s.signCert.get()), 1);
        EXPECT_EQ(label("ID_STATICTEXT6"), "Jan Novák");
    }
}

// An entry is selected before Cancel is pressed, so the selection alone must have no effect. No
// PIN prompt or message is listed, hence one that appeared would fail the test. The subject text
// and the status label are reset, while the certificate, the key and certLoaded stay as they were.
TEST_F(StorePickerTest, ZrusitChangesNothing) {
    loadEarlierKey();
    sharedState().selectedCertName = kJan;
    { wxTEST_DIALOG(pressLoad(), ExpectPicker(Leave::Cancel, "Jan Novák")); }
    const SharedState& s = sharedState();
    EXPECT_EQ(s.selectedCertName, "");
    EXPECT_EQ(label("ID_STATICTEXT2"), "Certifikát nenačten");
    EXPECT_EQ(serialOf(s.signCert.get()), 777);
    EXPECT_EQ(s.signKey.get(), testcerts::sharedKey());
    EXPECT_EQ(s.certLoaded, 1);
}

// The message about validity comes before the PIN prompt and does not stop the loading.
// Certificate and key are both set, yet certLoaded stays 0, unlike for a certificate that is valid
// but ends soon.
TEST_F(StorePickerTest, CertificateOutsideItsValidityStillGetsItsKey) {
    {
        wxTEST_DIALOG(pressLoad(), ExpectPicker(Leave::Ok, "Budoucí"),
                      ExpectMessage("Certifikát ještě není platný!", "Chyba"),
                      ExpectPin(storetokens::kPin1));
    }
    const SharedState& s = sharedState();
    EXPECT_EQ(serialOf(s.signCert.get()), 6);
    EXPECT_TRUE(s.signKey);
    EXPECT_EQ(s.certLoaded, 0);
}

// The subject text alone cannot decide between the two, so the choice has to carry the certificate
// itself along.
TEST_F(StorePickerTest, TwoCertificatesWithOneSubjectLoadExactlyThePickedOne) {
    // Last year's expired certificate, with its own key, shares the subject and
    // comes first in the store; the picker lists only this year's, and that is
    // the one loaded, with its key.
    loadEarlierKey();
    { wxTEST_DIALOG(pressLoad(), ExpectPicker(Leave::Ok, "Dvojí"), ExpectPin(storetokens::kPin1)); }
    const SharedState& s = sharedState();
    EXPECT_EQ(s.selectedCertName, "Dvojí Držitel, NTRCZ-22222222");
    ASSERT_TRUE(s.signCert);
    EXPECT_EQ(serialOf(s.signCert.get()), 5);
    ASSERT_TRUE(s.signKey);
    // The two certificates have different keys, so this fails if the key of the expired one was
    // taken.
    EXPECT_EQ(X509_check_private_key(s.signCert.get(), s.signKey.get()), 1);
    EXPECT_EQ(s.certLoaded, 1);

    // The close box keeps that exact choice for the next press.
    { wxTEST_DIALOG(pressLoad(), ExpectPicker(Leave::CloseBox), ExpectPin(storetokens::kPin1)); }
    EXPECT_EQ(serialOf(s.signCert.get()), 5);
    EXPECT_EQ(s.certLoaded, 1);

    // "Zrušit" forgets it together with the subject text.
    { wxTEST_DIALOG(pressLoad(), ExpectPicker(Leave::Cancel)); }
    EXPECT_EQ(s.selectedCertName, "");
    // selectedCert keeps the exact certificate beside its subject text; an empty encoding means
    // that no exact choice is held.
    EXPECT_TRUE(s.selectedCert.der.empty());
}

// Calls the prompt directly with each combination of lastTry and forSigning, then once more to
// cancel it.
TEST_F(StorePickerTest, ThePinPromptWarnsBeforeTheTokensLastTry) {
    const std::string warning = "Pozor: toto je poslední pokus, další chybný PIN token zablokuje.";
    platform::PinRequest request;
    request.tokenLabel = storetokens::kToken1;
    request.certificateName = "Jan Novák";
    for (const bool lastTry : {false, true}) {
        for (const bool forSigning : {false, true}) {
            request.lastTry = lastTry;
            request.forSigning = forSigning;
            std::string shown;
            SecretBytes pin;
            bool given = false;
            {
                wxTEST_DIALOG(given = askTokenPin(request, pin),
                              ExpectPin("čtyři 4", wxID_OK, &shown));
            }
            EXPECT_TRUE(given);
            // The letters outside ASCII show that the PIN comes back as the same UTF-8 bytes that
            // were typed.
            EXPECT_STREQ(pin.c_str(), "čtyři 4");
            // Checks both directions: the warning opens the text when lastTry is set and does not
            // open it otherwise.
            EXPECT_EQ(shown.rfind(warning, 0) == 0, lastTry) << shown;
            EXPECT_NE(shown.find(storetokens::kToken1), std::string::npos) << shown;
        }
    }
    SecretBytes pin;
    pin.assign("stale", 5);
    // `given` starts as true, so the false expected below can only come from the call.
    bool given = true;
    { wxTEST_DIALOG(given = askTokenPin(request, pin), ExpectPin("1234", wxID_CANCEL)); }
    EXPECT_FALSE(given);
}

// The PIN is asked before the missing key is noticed. As after a wrong PIN, the new certificate
// stays and the earlier key is dropped.
TEST_F(StorePickerTest, CertificateWithoutKeyEndsInTheKeyMessage) {
    loadEarlierKey();
    {
        wxTEST_DIALOG(pressLoad(), ExpectPicker(Leave::Ok, "Bez Klíče"),
                      ExpectPin(storetokens::kPin1),
                      ExpectMessage("Pro vybraný certifikát nelze načíst privátní klíč"));
    }
    EXPECT_EQ(serialOf(sharedState().signCert.get()), 8);
    EXPECT_FALSE(sharedState().signKey);
    EXPECT_EQ(sharedState().certLoaded, 0);
}

// Leaving by the close box keeps the text set here, so the press goes on to look for a subject
// that no token has. The lookup fails before anything is replaced: certificate, key and certLoaded
// remain the earlier ones, and only the label has moved on.
TEST_F(StorePickerTest, ACertificateMissingFromTheStoreIsReported) {
    loadEarlierKey();
    sharedState().selectedCertName = "Nikdo takový";
    {
        wxTEST_DIALOG(pressLoad(), ExpectPicker(Leave::CloseBox),
                      ExpectMessage("nelze najít certifikát"));
    }
    const SharedState& s = sharedState();
    EXPECT_EQ(label("ID_STATICTEXT2"), "Systémové úložiště");
    EXPECT_EQ(serialOf(s.signCert.get()), 777);
    EXPECT_EQ(s.signKey.get(), testcerts::sharedKey());
    EXPECT_EQ(s.certLoaded, 1);
}

// The four dialogs show the path. The picker fails to read the store and opens with the prompt
// alone; OK on the prompt keeps the earlier subject text; the lookup of that text then fails in
// turn with two messages. The earlier certificate and key survive.
TEST_F(StorePickerTest, AStoreThatCannotBeOpenedIsReported) {
    TempDir dir;
    dialog->setStoreModule(dir.file("missing.so"));
    loadEarlierKey();
    sharedState().selectedCertName = kJan;
    std::vector<std::string> entries;
    {
        wxTEST_DIALOG(pressLoad(), ExpectMessage("Nelze otevřít úložiště certifikátů"),
                      ExpectPicker(Leave::Ok, {}, &entries),
                      ExpectMessage("Failed to open 'My system store'"),
                      ExpectMessage("nelze najít certifikát"));
    }
    EXPECT_EQ(entries, std::vector<std::string>{"Vyberte certifikát"});
    const SharedState& s = sharedState();
    EXPECT_EQ(s.selectedCertName, kJan);
    EXPECT_EQ(serialOf(s.signCert.get()), 777);
    EXPECT_TRUE(s.signKey);
}

// The content of a DER signature file when it verifies against the signer.
bool verifiedContent(const std::string& path, X509* signer, std::vector<unsigned char>& content) {
    const std::vector<unsigned char> der = readBytes(path);
    // d2i_PKCS7 moves the pointer it is given, so it gets a copy and not the vector's own.
    const unsigned char* p = der.data();
    ossl::Pkcs7Ptr p7(d2i_PKCS7(nullptr, &p, static_cast<long>(der.size())));
    if (!p7) return false;
    // Left empty: PKCS7_NOVERIFY skips the check of the signer's chain, so no trusted certificate
    // is needed.
    std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(),
                                                                  X509_STORE_free);
    ossl::X509StackPtr certs(sk_X509_new_null());
    // With PKCS7_NOINTERN the signer is looked for in this stack only, not among the certificates
    // inside the signature. A file signed by someone else therefore fails.
    sk_X509_push(certs.get(), signer);
    ossl::BioPtr out(BIO_new(BIO_s_mem()));
    // The stack only borrows the signer.
    const int ok = PKCS7_verify(p7.get(), certs.get(), store.get(), nullptr, out.get(),
                                PKCS7_NOVERIFY | PKCS7_NOINTERN | PKCS7_BINARY);
    // Emptied before the stack is freed, on the failing path too, so that the caller's certificate
    // is not released with it.
    sk_X509_zero(certs.get());
    if (ok != 1) return false;
    char* data = nullptr;
    // `data` points into the BIO's own memory, so the bytes are copied while `out` is still alive.
    // `content` is untouched when verification fails.
    const long len = BIO_get_mem_data(out.get(), &data);
    content.assign(data, data + len);
    return true;
}

// Signs with an ordinary key, which brings no PIN prompt at signing, and then with one that asks
// for the PIN again. The second key is first given a wrong PIN and, once loaded anew, the right
// one.
TEST_F(StorePickerTest, SignsWithTheTokenKeyAndAsksAgainWhereTheKeyWantsIt) {
    const char* const signedText =
        "Soubor byl podepsán. Pokračujte k odeslání, nebo soubor zkontrolujte na stránkách EPO.";
    TempDir dir;
    // The line end and the accented letters would show any text conversion, as the signed content
    // is compared with the file byte by byte.
    writeText(dir.file("podani.xml"), "<Pisemnost>podání</Pisemnost>\r\n");
    const std::string signature = dir.file("podani.p7s");
    SharedState& s = sharedState();
    // Path and flag are set by hand, in place of choosing the file in the dialog.
    s.xmlPath = wxString::FromUTF8(dir.file("podani.xml"));
    s.xmlLoaded = 1;

    {
        wxTEST_DIALOG(pressLoad(), ExpectPicker(Leave::Ok, "Jan Novák"),
                      ExpectPin(storetokens::kPin1));
    }
    { wxTEST_DIALOG(pressSign(), ExpectMessage(signedText, "Hotovo")); }
    std::vector<unsigned char> content;
    ASSERT_TRUE(verifiedContent(signature, s.signCert.get(), content));
    EXPECT_EQ(content, readBytes(dir.file("podani.xml")));

    // A key that wants its PIN for every signature: refused, then given.
    std::remove(signature.c_str());
    {
        wxTEST_DIALOG(pressLoad(), ExpectPicker(Leave::Ok, "Kvalifikovaný"),
                      ExpectPin(storetokens::kPin1));
    }
    // Loading this key needs just the login PIN; the second prompt comes when it signs.
    ASSERT_EQ(s.certLoaded, 1);
    std::string asked;
    // Cleared after the first signature, so that the check after the refusal shows that a failed
    // signature does not set it.
    s.xmlSigned = 0;
    {
        wxTEST_DIALOG(pressSign(), ExpectPin("0000", wxID_OK, &asked),
                      ExpectMessage("nelze podepsat podepisovaný soubor"));
    }
    EXPECT_EQ(asked,
              "Podpis certifikátem „Kvalifikovaný Podpis“ vyžaduje znovu PIN tokenu „Osobní "
              "token“:");
    // The first signature was deleted above, so a file found here could only come from the refused
    // attempt.
    EXPECT_FALSE(fileExists(signature));
    EXPECT_EQ(s.xmlSigned, 0);

    // The token keeps the refused signature open, so the key is loaded again.
    {
        wxTEST_DIALOG(pressLoad(), ExpectPicker(Leave::Ok, "Kvalifikovaný"),
                      ExpectPin(storetokens::kPin1));
    }
    {
        wxTEST_DIALOG(pressSign(), ExpectPin(storetokens::kPin1),
                      ExpectMessage(signedText, "Hotovo"));
    }
    ASSERT_TRUE(verifiedContent(signature, s.signCert.get(), content));
    EXPECT_EQ(content, readBytes(dir.file("podani.xml")));
    EXPECT_EQ(s.xmlSigned, 1);
}

// A token of its own, whose one certificate ends in ten days: loaded with its
// key, and once its owner and end are shown, a message says when it ends.
class EndingTokenTest : public MainDialogFixture {
protected:
    // The base fixture comes first. The token has to be initialised before anything is imported,
    // and certificate and key share the id "01" so that they are found as a pair.
    void SetUp() override {
        MainDialogFixture::SetUp();
        initCryptoLibrary();
        hsm.initToken("Končící token", "2468");
        testcerts::CertRecipe recipe = testcerts::named("Končící Držitelka");
        recipe.subject.push_back({"organizationIdentifier", "NTRCZ-77777777"});
        // Ten days in seconds, 864000, well inside the 30 days that the message speaks of.
        recipe.notAfterOffset = 10L * 24 * 3600;
        cert = testcerts::makeCert(recipe, testcerts::sharedKey());
        hsm.importCert("Končící token", "2468", cert.get(), "01");
        hsm.importKey("Končící token", "2468", testcerts::sharedKey(), "01");
    }

    void pressLoad() {
        wxCommandEvent event;
        dialog->OnCertFromStore(event);
        flushEvents();
    }

    // A member, so every test of this fixture gets tokens of its own that live as long as the
    // fixture object.
    SoftHsm hsm;
    ossl::X509Ptr cert;
};

TEST_F(EndingTokenTest, ACertificateEndingSoonIsLoadedAndSaysWhenItEnds) {
    // Taken from checkValidity() so that the test does not repeat the date's format.
    const std::string ends = checkValidity(cert.get()).expiryDate;
    {
        // The warning stands between the picker and the PIN prompt and does not hold up the
        // loading: certLoaded ends at 1.
        wxTEST_DIALOG(pressLoad(), ExpectPicker(Leave::Ok, "Končící Držitelka"),
                      ExpectMessage("Platnost certifikátu skončí " + ends +
                                        ", za méně než 30 dní. Potom jím už nepůjde podepisovat; "
                                        "obstarejte si včas nový certifikát.",
                                    "Platnost certifikátu končí"),
                      ExpectPin("2468"));
    }
    const SharedState& s = sharedState();
    ASSERT_TRUE(s.signKey);
    EXPECT_EQ(s.certLoaded, 1);
    EXPECT_EQ(labelOf(dialog, "ID_STATICTEXT6"), "Končící Držitelka");
    EXPECT_EQ(labelOf(dialog, "ID_STATICTEXT7"), "Platnost certifikátu do: " + ends);
}

}  // namespace
