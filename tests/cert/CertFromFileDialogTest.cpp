// "Certifikát ze souboru" through the real dialog: the file dialog, the
// password dialog, the validity warnings and the labels.
#include "tests/support/GuiTest.h"
#include "tests/support/MainDialogFixture.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <wx/stattext.h>
#include <wx/textdlg.h>
#include <wx/toplevel.h>

#include "ui/SharedState.h"
#include "cert/CertTimes.h"
#include "cert/Pkcs12File.h"
#include "tests/support/Pkcs12Iterations.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCerts.h"
#include "ui/MainDialog.h"

using testcerts::CertRecipe;
using testcerts::named;
using testcerts::P12Kind;

namespace {

// One day in seconds, the unit in which the recipes give their offsets from the present.
constexpr long kDay = 24L * 3600;
const char kPasswordTitle[] = "Zadejte heslo k certifikátu";

// A message box whose text and caption go to standard error, where a death
// test can see them; answered with OK.
class EchoMessage : public wxExpectModalBase<wxMessageDialog, EchoMessage> {
protected:
    int OnInvoked(wxMessageDialog* dlg) const override {
        // The form is "[box CAPTION] TEXT", which the patterns of the fatal cases below match
        // literally, so the two must be changed together.
        std::fprintf(stderr, "[box %s] %s\n", dlg->GetTitle().utf8_string().c_str(),
                     dlg->GetMessage().utf8_string().c_str());
        std::fflush(stderr);
        return wxID_OK;
    }
};

// Records a message box together with what the labels showed while it was open.
class ExpectWarning : public wxExpectModalBase<wxMessageDialog, ExpectWarning> {
public:
    ExpectWarning(std::string text, std::string caption, wxWindow* dialog,
                  std::vector<std::string>* ownerWhileShown)
        : text_(std::move(text)),
          caption_(std::move(caption)),
          dialog_(dialog),
          owner_(ownerWhileShown) {}

protected:
    int OnInvoked(wxMessageDialog* dlg) const override {
        EXPECT_EQ(dlg->GetMessage().utf8_string(), text_);
        EXPECT_EQ(dlg->GetTitle().utf8_string(), caption_);
        // The mask leaves out other style bits such as the icon, but requires both of these to be
        // set.
        EXPECT_EQ(dlg->GetMessageDialogStyle() & (wxOK | wxCENTRE), wxOK | wxCENTRE);
        EXPECT_EQ(dlg->GetParent(), nullptr);
        // The label is read while the box counts as open, so the caller can tell whether the
        // dialog was updated before or after the message.
        owner_->push_back(labelOf(dialog_, "ID_STATICTEXT6"));
        return wxID_OK;
    }

private:
    std::string text_, caption_;
    wxWindow* dialog_;
    // Not owned. OnInvoked() is const and the expectation is a temporary, so the result goes to
    // the caller's vector; two expectations of one click can append to the same one, in the order
    // their boxes open.
    std::vector<std::string>* owner_;
};

const char kNotYetValid[] = "Certifikát ještě není platný!";
const char kExpired[] = "Pokoušíte se pro podpis použít expirovaný certifikát!";

class CertFromFileTest : public MainDialogFixture {
protected:
    // Makes a certificate, packs it with its key into a PKCS#12 file in the test's folder and
    // returns the full path. A null password makes a file without one, which is not the same as an
    // empty password. Reusing a name within a test overwrites the earlier file.
    std::string pfx(const std::string& name, const CertRecipe& recipe, const char* password,
                    P12Kind kind = P12Kind::Modern, EVP_PKEY* key = testcerts::sharedKey()) {
        // The same key goes into the certificate and into the file, so the pair matches. A caller
        // that passes another key gets a certificate for that key.
        auto cert = testcerts::makeCert(recipe, key);
        const std::string path = dir.file(name);
        writeBytes(path, testcerts::makePkcs12(cert.get(), key, password, kind));
        return path;
    }

    wxPasswordEntryDialog* passwordDialog() {
        // The newest one: made while the main dialog was still hidden, it may
        // have no parent to find it by.
        wxPasswordEntryDialog* found = nullptr;
        // Top-level windows are appended to this list as they are created, so the last match is
        // the newest.
        for (wxWindow* w : wxTopLevelWindows) {
            if (auto* p = dynamic_cast<wxPasswordEntryDialog*>(w)) found = p;
        }
        if (!found) ADD_FAILURE() << "no password dialog";
        return found;
    }

    // The labels the certificate shows: source, owner, expiry.
    std::vector<std::string> labels() {
        return {labelText("ID_STATICTEXT2"), labelText("ID_STATICTEXT6"),
                labelText("ID_STATICTEXT7")};
    }
    std::string labelText(const char* name) {
        // A control that is missing or of another type gives an empty string instead of a crash.
        // GetLabelText() also removes mnemonic markers, so a doubled ampersand in the label comes
        // back as a single one.
        auto* label = dynamic_cast<wxStaticText*>(findChild(dialog, name));
        return label ? label->GetLabelText().utf8_string() : std::string();
    }

    // Outlives the dialog (GTK's chooser reads its last folder late).
    TempDir dir;
};

TEST_F(CertFromFileTest, LoadsThroughBothDialogsAndShowsSourceOwnerAndExpiry) {
    CertRecipe recipe;
    // The ampersand shows whether the owner is put into the label as plain text: unescaped, it
    // would be taken for a mnemonic marker and be gone from what labelText() returns. The
    // BMPString encoding makes the loader convert the name to UTF-8.
    recipe.subject = {{"CN", "Jiří Novák & syn", V_ASN1_BMPSTRING}};
    // A two-digit year below 50 belongs to the 2000s in a certificate, so 47 03 05 is shown as 05.
    // 03. 2047.
    recipe.notAfter = "470305120000Z";
    const std::string path = pfx("certifikát Jiří.pfx", recipe, "tajné heslo");

    // The starting text tells a password dialog that was not reached from one that opened with an
    // empty field, which would leave an empty string.
    std::string seen = "not asked";
    // The expectations answer the modal dialogs in the order given. A dialog that does not come,
    // or one more than listed, fails the test, so this line also shows that a valid certificate
    // brings up no warning.
    wxTEST_DIALOG(clickButton(dialog, "ID_BUTTON7"),
                  ExpectFileChoice(path, wxID_OK, "Vybrat soubor"),
                  ExpectPassword("tajné heslo", wxID_OK, &seen));
    EXPECT_EQ(seen, "");
    EXPECT_EQ(labels(), (std::vector<std::string>{"certifikát Jiří.pfx", "Jiří Novák & syn",
                                                  "Platnost certifikátu do: 05. 03. 2047"}));
    SharedState& s = sharedState();
    EXPECT_EQ(s.certLoaded, 1);
    EXPECT_EQ(s.certSubject.utf8_string(), "Jiří Novák & syn");
    ASSERT_NE(s.signCert, nullptr);
    ASSERT_NE(s.signKey, nullptr);
    // The result is 1 only when the private key belongs to the certificate's public key, so a
    // certificate and a key taken from different files would be noticed.
    EXPECT_EQ(X509_check_private_key(s.signCert.get(), s.signKey.get()), 1);

    // The member dialog does not keep the secret, and has the settings it should.
    wxPasswordEntryDialog* password = passwordDialog();
    ASSERT_NE(password, nullptr);
    EXPECT_EQ(password->GetValue(), "");
    EXPECT_EQ(password->GetTitle().utf8_string(), kPasswordTitle);
}

// The two files differ in subject, string type, date form, container kind and key, so anything
// left over from the first load shows up in the second comparison.
TEST_F(CertFromFileTest, ASecondLoadReplacesTheFirstAndThePasswordFieldOpensEmpty) {
    CertRecipe first;
    first.subject = {{"CN", "Jan Testovací"}};
    // With four digits the year is read as written. This is the first second of 2050 in UTC, and
    // the label must show that day.
    first.notAfter = "20500101000000Z";
    CertRecipe second;
    // The organization comes first in the name, yet the owner label must show the CN.
    second.subject = {{"O", "Firma"}, {"CN", "Marie Druha", V_ASN1_PRINTABLESTRING}};
    // One second before midnight UTC. Converted to a local time east of Greenwich the label would
    // read 01. 01. 2050, so the expected 31. 12. 2049 requires the date to be formatted in UTC.
    second.notAfter = "491231235959Z";
    // A key other than the shared one, so that the comparison after the second load can tell a
    // replaced key from a kept one.
    auto key2 = testcerts::makeRsaKey(1024);
    const std::string a = pfx("a.pfx", first, "heslo");
    const std::string b = pfx("b.pfx", second, "příliš", P12Kind::Legacy, key2.get());

    std::string seen = "not asked";
    wxTEST_DIALOG(clickButton(dialog, "ID_BUTTON7"), ExpectFileChoice(a),
                  ExpectPassword("heslo", wxID_OK, &seen));
    EXPECT_EQ(seen, "");
    EXPECT_EQ(labels(), (std::vector<std::string>{"a.pfx", "Jan Testovací",
                                                  "Platnost certifikátu do: 01. 01. 2050"}));

    seen = "not asked";
    wxTEST_DIALOG(clickButton(dialog, "ID_BUTTON7"), ExpectFileChoice(b),
                  ExpectPassword("příliš", wxID_OK, &seen));
    EXPECT_EQ(seen, "");
    EXPECT_EQ(labels(), (std::vector<std::string>{"b.pfx", "Marie Druha",
                                                  "Platnost certifikátu do: 31. 12. 2049"}));
    EXPECT_EQ(sharedState().certLoaded, 1);
    EXPECT_EQ(EVP_PKEY_eq(sharedState().signKey.get(), key2.get()), 1);

    // Files without a password and with an empty one open with an empty field.
    const std::string none = pfx("bez hesla.pfx", first, nullptr, P12Kind::Legacy);
    // PKCS#12 derives different keys from a missing password and from an empty one, but the user
    // leaves the field empty for both, so that one input has to open either file.
    const std::string empty = pfx("prázdné heslo.pfx", first, "");
    for (const std::string& path : {none, empty}) {
        SCOPED_TRACE(path);
        // The flag is still 1 from the load before, which would hide a failure to load this file.
        sharedState().certLoaded = 0;
        seen = "not asked";
        wxTEST_DIALOG(clickButton(dialog, "ID_BUTTON7"), ExpectFileChoice(path),
                      ExpectPassword("", wxID_OK, &seen));
        EXPECT_EQ(seen, "");
        EXPECT_EQ(sharedState().certLoaded, 1);
        // On the first pass the state still held the second file's key, so this also shows that
        // the key was replaced again.
        EXPECT_EQ(EVP_PKEY_eq(sharedState().signKey.get(), testcerts::sharedKey()), 1);
    }
}

TEST_F(CertFromFileTest, CancellingEitherDialogChangesNothing) {
    CertRecipe recipe;
    recipe.notAfter = "20500101000000Z";
    const std::string good = pfx("dobrý.pfx", recipe, "heslo");
    const std::string other = pfx("jiný.pfx", named("Někdo Jiný"), "heslo");

    // Before anything is loaded, and after a load.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const std::vector<std::string> before = labels();
        // Raw pointers, kept only for comparison: a reload would create new objects and be noticed
        // even if their contents were equal. In the first round both are null.
        X509* cert = sharedState().signCert.get();
        EVP_PKEY* key = sharedState().signKey.get();
        const int loaded = sharedState().certLoaded;

        // Only the file dialog is expected, so a password dialog opening after the cancel would
        // fail here.
        wxTEST_DIALOG(clickButton(dialog, "ID_BUTTON7"), ExpectFileChoice::Cancel("Vybrat soubor"));
        std::string seen = "not asked";
        // The right password is entered and then cancelled. If the program ignored the cancel, the
        // file would load and the checks below would see the other owner.
        wxTEST_DIALOG(clickButton(dialog, "ID_BUTTON7"), ExpectFileChoice(other),
                      ExpectPassword("heslo", wxID_CANCEL, &seen));
        EXPECT_EQ(seen, "");

        EXPECT_EQ(labels(), before);
        EXPECT_EQ(sharedState().signCert.get(), cert);
        EXPECT_EQ(sharedState().signKey.get(), key);
        EXPECT_EQ(sharedState().certLoaded, loaded);

        // Prepares the second round, which then starts with a certificate loaded. It also shows
        // that loading still works after two cancels.
        wxTEST_DIALOG(clickButton(dialog, "ID_BUTTON7"), ExpectFileChoice(good),
                      ExpectPassword("heslo"));
        EXPECT_EQ(sharedState().certLoaded, 1);
    }
}

TEST_F(CertFromFileTest, AnUnusableCertificateIsShownButMayNotSign) {
    struct Case {
        const char* name;
        // Both offsets are added to the present time, so a negative one lies in the past. In the
        // case "both" the validity begins tomorrow and ended yesterday, which fails both checks
        // and brings two boxes, the one about the start first.
        long notBeforeOffset;
        long notAfterOffset;
        std::vector<std::pair<std::string, std::string>> boxes;
    };
    const Case cases[] = {
        {"not yet valid", kDay, 365 * kDay, {{kNotYetValid, "Chyba"}}},
        {"expired", -365 * kDay, -kDay, {{kExpired, "Expirovaný certifikát"}}},
        {"both", kDay, -kDay, {{kNotYetValid, "Chyba"}, {kExpired, "Expirovaný certifikát"}}},
    };
    CertRecipe valid;
    valid.subject = {{"CN", "Platný Certifikát"}};
    const std::string good = pfx("platný.pfx", valid, "heslo");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A good certificate is loaded before each case. It sets certLoaded to 1, so the 0
        // expected later has to come from the bad file, and it puts a known owner in the label for
        // the warnings to record.
        wxTEST_DIALOG(clickButton(dialog, "ID_BUTTON7"), ExpectFileChoice(good),
                      ExpectPassword("heslo"));
        ASSERT_EQ(sharedState().certLoaded, 1);

        CertRecipe recipe;
        recipe.subject = {{"CN", "Vypršelý Čestmír"}};
        recipe.notBeforeOffset = c.notBeforeOffset;
        recipe.notAfterOffset = c.notAfterOffset;
        const std::string bad = pfx("neplatný.pfx", recipe, "heslo");
        std::vector<std::string> ownerWhileShown;
        // The expectations are written out as macro arguments, so their number is fixed in the
        // source and each count of boxes needs its own call.
        if (c.boxes.size() == 1) {
            wxTEST_DIALOG(
                clickButton(dialog, "ID_BUTTON7"), ExpectFileChoice(bad), ExpectPassword("heslo"),
                ExpectWarning(c.boxes[0].first, c.boxes[0].second, dialog, &ownerWhileShown));
        } else {
            wxTEST_DIALOG(
                clickButton(dialog, "ID_BUTTON7"), ExpectFileChoice(bad), ExpectPassword("heslo"),
                ExpectWarning(c.boxes[0].first, c.boxes[0].second, dialog, &ownerWhileShown),
                ExpectWarning(c.boxes[1].first, c.boxes[1].second, dialog, &ownerWhileShown));
        }
        // The labels change only after the boxes are closed.
        EXPECT_EQ(ownerWhileShown, std::vector<std::string>(c.boxes.size(), "Platný Certifikát"));
        // The flag is what bars signing. The certificate itself stays in the state, so the labels
        // can describe the file the user chose.
        EXPECT_EQ(sharedState().certLoaded, 0);
        ASSERT_NE(sharedState().signCert, nullptr);
        EXPECT_EQ(labelText("ID_STATICTEXT2"), "neplatný.pfx");
        EXPECT_EQ(labelText("ID_STATICTEXT6"), "Vypršelý Čestmír");
        // The end date depends on the day the test runs, so only its form is checked: the label
        // must start with this text, and any date written like 05. 03. 2025 adds the same 12
        // characters.
        EXPECT_EQ(labelText("ID_STATICTEXT7").rfind("Platnost certifikátu do: ", 0), 0u);
        EXPECT_EQ(labelText("ID_STATICTEXT7").size(),
                  std::string("Platnost certifikátu do: 05. 03. 2025").size());
    }
}

// A certificate ending in ten days loads and may sign; once the labels show
// it, a message says when it ends.
TEST_F(CertFromFileTest, ACertificateEndingSoonIsLoadedAndSaysWhenItEnds) {
    CertRecipe recipe;
    recipe.subject = {{"CN", "Končící Certifikát"}};
    // Ten days is inside the 30 days the message speaks of, yet still in the future, so the
    // certificate counts as valid.
    recipe.notAfterOffset = 10 * kDay;
    const std::string path = pfx("končící.pfx", recipe, "heslo");
    // The end is set relative to the present, so its text cannot be a constant. The file is read
    // back directly, and the date in it is formatted by expiryDateText() for both the message and
    // the label.
    const auto loaded = loadPkcs12(path, "heslo");
    ASSERT_TRUE(loaded.contents.cert);
    const std::string ends = expiryDateText(X509_get0_notAfter(loaded.contents.cert.get()));
    std::vector<std::string> ownerWhileShown;
    wxTEST_DIALOG(clickButton(dialog, "ID_BUTTON7"), ExpectFileChoice(path),
                  ExpectPassword("heslo"),
                  ExpectWarning("Platnost certifikátu skončí " + ends +
                                    ", za méně než 30 dní. Potom jím už nepůjde podepisovat; "
                                    "obstarejte si včas nový certifikát.",
                                "Platnost certifikátu končí", dialog, &ownerWhileShown));
    // The new owner is already in the label while this box is open. The warnings for an unusable
    // certificate come before the labels change, so there the old owner is seen.
    EXPECT_EQ(ownerWhileShown, std::vector<std::string>{"Končící Certifikát"});
    EXPECT_EQ(sharedState().certLoaded, 1);
    EXPECT_EQ(labels(), (std::vector<std::string>{"končící.pfx", "Končící Certifikát",
                                                  "Platnost certifikátu do: " + ends}));
}

// What the store loader relies on: the check runs on whatever signCert holds.
TEST_F(CertFromFileTest, TheCheckWorksOnAnyNewCertificate) {
    CertRecipe noName;
    noName.subject = {{"O", "Firma bez jména"}};
    noName.notAfter = "491231235959Z";
    // The certificate goes straight into the state, without a file or a dialog, and
    // runValidityCheck() must derive the flag, the subject and the labels from it alone.
    sharedState().signCert = testcerts::makeCert(noName, testcerts::sharedKey());
    // A leftover subject that the check has to replace even though the new certificate has no CN.
    sharedState().certSubject = "Předchozí";
    dialog->runValidityCheck();
    EXPECT_EQ(sharedState().certLoaded, 1);
    // The organization is not used in place of the missing CN, so the subject and the owner label
    // are both empty.
    EXPECT_EQ(sharedState().certSubject, "");
    EXPECT_EQ(labelText("ID_STATICTEXT6"), "");
    EXPECT_EQ(labelText("ID_STATICTEXT7"), "Platnost certifikátu do: 31. 12. 2049");

    CertRecipe old;
    // Two-digit years from 50 up belong to the 1900s, so this validity is the whole of 1950 and
    // ended long ago, while 49 above meant 2049.
    old.notBefore = "500101000000Z";
    old.notAfter = "501231235959Z";
    sharedState().signCert = testcerts::makeCert(old, testcerts::sharedKey());
    std::vector<ShownMessage> shown;
    wxTEST_DIALOG(dialog->runValidityCheck(),
                  ExpectMessage(kExpired, "Expirovaný certifikát", &shown));
    EXPECT_EQ(sharedState().certLoaded, 0);
    // The recipe sets no subject, so this is the name a default recipe gives.
    EXPECT_EQ(labelText("ID_STATICTEXT6"), "Jan Testovací");
    EXPECT_EQ(labelText("ID_STATICTEXT7"), "Platnost certifikátu do: 31. 12. 1950");
}

TEST_F(CertFromFileTest, AFileWithoutAKeyIsReportedAndNothingStaleRemains) {
    CertRecipe recipe;
    recipe.notAfter = "20500101000000Z";
    const std::string good = pfx("dobrý.pfx", recipe, "heslo");
    auto cert = testcerts::makeCert(named("Bez klíče"), testcerts::sharedKey());
    const std::string certOnly = dir.file("jen certifikát.pfx");
    // The null key leaves the private key out. The file decodes and the password fits, so the
    // missing key is the only reason to refuse it.
    writeBytes(certOnly, testcerts::makePkcs12(cert.get(), nullptr, "heslo"));

    wxTEST_DIALOG(clickButton(dialog, "ID_BUTTON7"), ExpectFileChoice(good),
                  ExpectPassword("heslo"));
    ASSERT_EQ(sharedState().certLoaded, 1);

    wxTEST_DIALOG(clickButton(dialog, "ID_BUTTON7"), ExpectFileChoice(certOnly),
                  ExpectPassword("heslo"),
                  ExpectMessage("Soubor neobsahuje privátní klíč, certifikát z něj nelze "
                                "použít k podpisu.",
                                "Message"));
    // The earlier certificate is dropped as well. Were its key kept beside a new certificate, or
    // its flag left at 1, signing could go on with something other than the file just chosen.
    EXPECT_EQ(sharedState().certLoaded, 0);
    EXPECT_EQ(sharedState().signCert, nullptr);
    EXPECT_EQ(sharedState().signKey, nullptr);
    // The source label names the refused file, while the owner and the expiry go back to their
    // placeholder texts.
    EXPECT_EQ(labels(), (std::vector<std::string>{"jen certifikát.pfx", "Jméno nenačteno",
                                                  "Platnost nenačtena"}));
    // The password has to be cleared from the field on this failure path too, not only after a
    // successful load.
    ASSERT_NE(passwordDialog(), nullptr);
    EXPECT_EQ(passwordDialog()->GetValue(), "");

    // The program goes on: the next good file loads.
    wxTEST_DIALOG(clickButton(dialog, "ID_BUTTON7"), ExpectFileChoice(good),
                  ExpectPassword("heslo"));
    EXPECT_EQ(sharedState().certLoaded, 1);
}

TEST_F(CertFromFileTest, AFileOverTheCapIsRefusedAndTheEarlierCertificateStays) {
    CertRecipe recipe;
    recipe.notAfter = "20500101000000Z";
    const std::string good = pfx("dobrý.pfx", recipe, "heslo");
    wxTEST_DIALOG(clickButton(dialog, "ID_BUTTON7"), ExpectFileChoice(good),
                  ExpectPassword("heslo"));
    ASSERT_EQ(sharedState().certLoaded, 1);
    const std::vector<std::string> before = labels();
    // Kept for comparison only. The same address afterwards means that the certificate was not
    // reloaded or replaced.
    X509* const loaded = sharedState().signCert.get();

    const std::string huge = dir.file("obří.pfx");
    // One byte over the limit, the smallest size that must be refused.
    writeBytes(huge, std::vector<unsigned char>(kMaxPkcs12Size + 1, 0x30));
    // Minutes of key derivation per try, refused before any of it. Nothing
    // encrypted: the MAC's count is all the file asks for.
    const std::string slow = dir.file("pomalý.pfx");
    auto cert = testcerts::makeCert({}, testcerts::sharedKey());
    // Only the iteration count of the MAC is raised; the password typed below is the right one, so
    // a refusal cannot be blamed on it. The same count appears in the expected message.
    writeBytes(slow,
               testcerts::withIterations(testcerts::makePkcs12(cert.get(), testcerts::sharedKey(),
                                                               "heslo", P12Kind::Plain),
                                         testcerts::IterationsOf::Mac, 2147483647, "heslo"));
    const struct {
        std::string path;
        std::string message;
    } cases[] = {
        {huge, "Soubor " + huge +
                   " je příliš velký (více než 1 MB), certifikát z něj nebyl "
                   "načten. Soubor s certifikátem PKCS#12 mívá jen několik kB."},
        {slow, "Soubor " + slow +
                   " požaduje 2147483647 iterací odvozování klíče, certifikát z něj nebyl "
                   "načten. Skutečné soubory s certifikátem PKCS#12 jich mají nejvýš několik set "
                   "tisíc."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // The message comes after the password dialog, so both refusals happen once the password
        // has been entered.
        wxTEST_DIALOG(clickButton(dialog, "ID_BUTTON7"), ExpectFileChoice(c.path),
                      ExpectPassword("heslo"), ExpectMessage(c.message, "Message"));
        // Unlike a file without a key, a refused file leaves the flag, the certificate, the key
        // and all three labels as they were.
        EXPECT_EQ(sharedState().certLoaded, 1);
        EXPECT_EQ(sharedState().signCert.get(), loaded);
        EXPECT_NE(sharedState().signKey, nullptr);
        EXPECT_EQ(labels(), before);
        EXPECT_EQ(passwordDialog()->GetValue(), "");
    }
}

// A file that cannot be opened, decoded or unlocked ends the program with
// status 1, after its message, with the crypto library's reasons on stderr.
struct Fatal {
    const char* name;
    const char* file;  // in the test's folder
    // The text entered in the password dialog, which need not be the file's password.
    const char* typed;
    // A regular expression searched for in what the child process writes to standard error, so
    // dots and brackets meant literally are escaped.
    const char* stderrPattern;
};
// GoogleTest finds this overload through the namespace of Fatal, so it has to stay beside the
// type. Without it a failure would print the struct's raw bytes.
void PrintTo(const Fatal& f, std::ostream* os) {
    *os << f.name;
}

// CertFromFileTest is already a test fixture, so only the parameter interface is added; its
// helpers and its folder remain available.
class CertFromFileFatalTest : public CertFromFileTest,
                              public ::testing::WithParamInterface<Fatal> {};

TEST_P(CertFromFileFatalTest, EndsTheProgramWithStatusOne) {
    const Fatal& c = GetParam();
    // Another certificate loaded before must not get in the way of the exit.
    wxTEST_DIALOG(clickButton(dialog, "ID_BUTTON7"),
                  ExpectFileChoice(pfx("předchozí.pfx", {}, "x")), ExpectPassword("x"));
    ASSERT_EQ(sharedState().certLoaded, 1);

    auto cert = testcerts::makeCert({}, testcerts::sharedKey());
    // Every case gets the full set of files and picks one by name. The missing file of one case is
    // simply a name that is not written here.
    writeBytes(dir.file("heslo.pfx"),
               testcerts::makePkcs12(cert.get(), testcerts::sharedKey(), "heslo"));
    writeBytes(dir.file("starý.pfx"),
               testcerts::makePkcs12(cert.get(), testcerts::sharedKey(), "heslo", P12Kind::Legacy));
    writeText(dir.file("cert.pem"), testcerts::toPem(cert.get()));
    writeBytes(dir.file("cert.der"), testcerts::toDer(cert.get()));
    // Nothing writes to this pipe, so a plain blocking open for reading would wait forever. The
    // expected message shows it refused for not being a regular file.
    ASSERT_EQ(mkfifo(dir.file("roura.pfx").c_str(), 0600), 0);

    const std::string path = dir.file(c.file);
    // The click runs in a child process, because the program really exits and would otherwise take
    // the test run with it. EchoMessage puts the box's text on the child's standard error, where
    // the pattern can find it ahead of the library's reasons.
    EXPECT_EXIT(wxTEST_DIALOG(clickButton(dialog, "ID_BUTTON7"), ExpectFileChoice(path),
                              ExpectPassword(c.typed), EchoMessage()),
                ::testing::ExitedWithCode(1), c.stderrPattern);
}

// The empty first argument leaves the suite without a prefix, and the function at the end names
// each test after its case, so those names may hold only letters, digits and underscores. The
// wrong password "Heslo" differs from the real one only in its capital letter. The folder name
// varies between runs, so the patterns accept any text for that part.
INSTANTIATE_TEST_SUITE_P(
    , CertFromFileFatalTest,
    ::testing::Values(
        Fatal{"WrongPassword", "heslo.pfx", "Heslo",
              "\\[box Message\\] Certifikát nelze zpracovat\\. Zadali jste správné heslo\\?\n"
              "(.|\n)*PKCS12_parse:mac verify failure"},
        Fatal{"WrongPasswordLegacy", "starý.pfx", "heslo2",
              "\\[box Message\\] Certifikát nelze zpracovat\\. Zadali jste správné heslo\\?\n"
              "(.|\n)*mac verify failure"},
        Fatal{"EmptyFieldForAPasswordFile", "heslo.pfx", "",
              "\\[box Message\\] Certifikát nelze zpracovat\\. Zadali jste správné heslo\\?\n"
              "(.|\n)*mac verify failure"},
        Fatal{"PemFile", "cert.pem", "heslo",
              "\\[box Message\\] Nelze načíst PKCS#12 soubor\n(.|\n)*error:"},
        Fatal{"DerCertificateAlone", "cert.der", "heslo",
              "\\[box Message\\] Nelze načíst PKCS#12 soubor\n(.|\n)*error:"},
        Fatal{"MissingFile", "chybí.pfx", "heslo",
              "\\[box Message\\] Nelze načíst soubor /tmp/tarnovel-test-[^/]+/chybí\\.pfx\n"
              "(.|\n)*chybí\\.pfx: "},
        Fatal{"Fifo", "roura.pfx", "heslo",
              "\\[box Message\\] Nelze načíst soubor /tmp/tarnovel-test-[^/]+/roura\\.pfx\n"
              "(.|\n)*roura\\.pfx: není to běžný soubor"}),
    [](const ::testing::TestParamInfo<Fatal>& info) { return std::string(info.param.name); });

}  // namespace
