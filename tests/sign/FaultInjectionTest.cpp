// Failures brought about for real while the program works: a full disk, a
// read-only folder, a folder that goes away, a token pulled out after login,
// a certificate file replaced. Each must end in its message with every file
// that was there before still whole.
#include "tests/support/GuiTest.h"
#include "tests/support/MainDialogFixture.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <sys/mount.h>
#include <sys/stat.h>

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/textctrl.h>

#include "common/CryptoInit.h"
#include "ui/SharedState.h"
#include "submit/FallbackFolder.h"
#include "cert/Pkcs12File.h"
#include "platform/TokenStore.h"
#include "submit/Endpoint.h"
#include "tests/platform/SoftHsm.h"
#include "tests/sign/SignCheck.h"
#include "tests/submit/Receipts.h"
#include "tests/submit/TestServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCerts.h"
#include "ui/CertPicker.h"
#include "ui/MainDialog.h"

using signcheck::listFolder;

namespace {

const char kSigned[] =
    "Soubor byl podepsán. Pokračujte k odeslání, nebo soubor zkontrolujte na stránkách EPO.";
const char kCannotSign[] = "nelze podepsat podepisovaný soubor";
const char kCannotCreate[] = "nelze vytvořit soubor pro uložení podepsaných dat";
const char kArchiveUnwritable[] =
    "nelze uložit archiv zip s podepisovaným souborem, nic nebylo podepsáno";

// A mount on a test folder, taken down again at the end. Tests run as root
// here, and root writes through any permission bits: only a mount stops it.
class Mount {
public:
    // A tmpfs of the given size in bytes.
    static std::unique_ptr<Mount> tmpfs(const std::string& at, size_t bytes, std::string& why) {
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
        if (mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) != 0) {
            why = std::string("tmpfs: ") + std::strerror(errno);
            return nullptr;
        }
        return std::unique_ptr<Mount>(new Mount(at));
    }
    // The folder itself, made read-only through a bind mount.
    static std::unique_ptr<Mount> readOnly(const std::string& at, std::string& why) {
        if (mount(at.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            why = std::string("bind: ") + std::strerror(errno);
            return nullptr;
        }
        auto m = std::unique_ptr<Mount>(new Mount(at));
        if (mount(nullptr, at.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
            why = std::string("read-only remount: ") + std::strerror(errno);
            return nullptr;
        }
        return m;
    }
    ~Mount() { umount2(at_.c_str(), MNT_DETACH); }
    Mount(const Mount&) = delete;
    Mount& operator=(const Mount&) = delete;

private:
    explicit Mount(std::string at) : at_(std::move(at)) {}
    std::string at_;
};

// Fills the file system holding `folder` until it refuses another byte.
void fillUp(const std::string& folder) {
    FILE* f = std::fopen((folder + "/zaplneni").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::setvbuf(f, nullptr, _IONBF, 0);
    const std::vector<char> block(4096, 'z');
    while (std::fwrite(block.data(), 1, block.size(), f) == block.size()) {
    }
    std::fwrite(block.data(), 1, 1, f);  // the last partial block
    std::fclose(f);
}

std::string noise(size_t bytes) {
    std::string s(bytes, ' ');
    std::mt19937 rng(7);
    for (char& c : s) c = static_cast<char>('a' + rng() % 26);
    return s;
}

// Answers "Ano" to the question before filing again.
class AnswerYes : public wxExpectModalBase<wxMessageDialog, AnswerYes> {
protected:
    int OnInvoked(wxMessageDialog* dlg) const override {
        EXPECT_NE(dlg->GetMessage().utf8_string().find("Opravdu ho podat znovu?"),
                  std::string::npos);
        return wxID_YES;
    }
};

// Picks the first certificate entry and confirms it.
class PickFirst : public wxExpectModalBase<CertVyber, PickFirst> {
protected:
    int OnInvoked(CertVyber* dlg) const override {
        auto* choice = dynamic_cast<wxChoice*>(findChild(dlg, "ID_CHOICE1"));
        EXPECT_TRUE(choice && choice->GetCount() > 1);
        if (choice && choice->GetCount() > 1) choice->SetSelection(1);
        clickButton(dlg, "ID_BUTTON1");
        return wxID_CANCEL;
    }
};

class FaultInjectionTest : public MainDialogFixture {
protected:
    void SetUp() override {
        MainDialogFixture::SetUp();
        cert = testcerts::makeCert({}, testcerts::sharedKey());
        work = dir.file("prace");
        std::filesystem::create_directory(work);
        // A receipt with nowhere to go beside the submission goes there.
        setenv("XDG_DATA_HOME", dir.file("data").c_str(), 1);
    }
    void TearDown() override {
        unsetenv("XDG_DATA_HOME");
        MainDialogFixture::TearDown();
    }
    std::string xml() const { return work + "/podani.xml"; }
    std::string p7s() const { return work + "/podani.p7s"; }
    std::string zip() const { return work + "/podani.zip"; }
    std::string confirmation() const { return work + "/podani-potvrzeni.p7s"; }

    void loadCertificate() {
        sharedState().signCert = ossl::upRef(cert.get());
        sharedState().setSignKey(ossl::upRef(testcerts::sharedKey()));
        sharedState().certLoaded = 1;
    }
    void chooseSubmission() {
        sharedState().xmlPath = wxString::FromUTF8(xml());
        sharedState().xmlLoaded = 1;
    }
    void tick(bool on) {
        static_cast<wxCheckBox*>(findChild(dialog, "ID_CHECKBOX1"))->SetValue(on);
    }
    void sign(const std::string& text, const std::string& caption = "Message") {
        std::vector<ShownMessage> shown;
        wxTEST_DIALOG(clickButton(dialog, "ID_BUTTON3"), ExpectMessage(text, caption, &shown));
        EXPECT_EQ(shown.size(), 1u);
    }
    // A signature, an archive and a confirmation from an earlier, good run.
    void earlierFiles() {
        loadCertificate();
        chooseSubmission();
        tick(true);
        sign(kSigned, "Hotovo");
        tick(false);
        writeText(confirmation(), "dřívější potvrzení");
    }
    struct Snapshot {
        std::vector<std::string> names;
        std::vector<std::vector<unsigned char>> contents;
        bool operator==(const Snapshot& o) const {
            return names == o.names && contents == o.contents;
        }
    };
    Snapshot snapshot(const std::string& folder) {
        Snapshot s;
        s.names = listFolder(folder);
        for (const std::string& n : s.names) s.contents.push_back(readBytes(folder + "/" + n));
        return s;
    }
    // Sends to a local server that answers with a receipt; the receipt must
    // then be saved. The control-statement box says which file was signed.
    void send(TestServer& server, const std::string& text) {
        const receipts::Facility facility =
            receipts::makeFacility(receipts::kFacility, dir.file("zarizeni-ca.pem"));
        endpoint::Target target;
        target.url = server.baseUrl() + "/dpr/epo_podani";
        target.caBundle = server.caBundle();
        target.limits.overallTimeoutMs = 20000;
        dialog->setPortal(target);
        dialog->Show();
        sharedState().xmlSigned = 1;
        static_cast<wxTextCtrl*>(findChild(dialog, "ID_TEXTCTRL1"))->SetValue("jan@firma.cz");
        server.willAnswer({200, receipts::receipt(facility, "123")});
        std::vector<ShownMessage> shown;
        if (answerYesToTheQuestion) {
            wxTEST_DIALOG(clickButton(dialog, "ID_BUTTON4"), AnswerYes(),
                          ExpectMessage::Any(&shown));
        } else {
            wxTEST_DIALOG(clickButton(dialog, "ID_BUTTON4"), ExpectMessage::Any(&shown));
        }
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text.rfind(text, 0), 0u) << shown[0].text;
    }

    TempDir dir;  // outlives the dialog
    std::string work;
    bool answerYesToTheQuestion = false;
    ossl::X509Ptr cert;
};

TEST_F(FaultInjectionTest, AFullDiskLosesNoEarlierFile) {
    std::string why;
    auto disk = Mount::tmpfs(work, 512 * 1024, why);
    if (!disk) GTEST_SKIP() << "no tmpfs can be mounted here (" << why << ")";
    writeText(xml(), "<KH1>" + noise(60 * 1024) + "</KH1>");
    earlierFiles();
    fillUp(work);
    const Snapshot before = snapshot(work);

    // A full disk says so.
    sign(kCannotCreate + std::string(" (na disku není místo)"));
    tick(true);
    sign(kArchiveUnwritable + std::string(" (na disku není místo)"));
    // The receipt goes to the user's fallback folder instead.
    TestServer server;
    send(server, "Odesláno. Soubor s potvrzením o odeslání: " +
                     dir.file("data/tarnovel/potvrzeni/" + fallbackNamePrefix(work + "/podani") +
                              "-potvrzeni-123.p7s"));
    EXPECT_EQ(snapshot(work), before);
}

TEST_F(FaultInjectionTest, AReadOnlyFolderLosesNoEarlierFile) {
    writeText(xml(), "<KH1/>");
    earlierFiles();
    const Snapshot before = snapshot(work);
    std::string why;
    auto ro = Mount::readOnly(work, why);
    if (!ro) GTEST_SKIP() << "no read-only bind mount here (" << why << ")";

    // Nothing can be made in the folder, the archive neither.
    sign(kCannotCreate + std::string(" (disk je jen pro čtení)"));
    tick(true);
    sign(kCannotCreate + std::string(" (disk je jen pro čtení)"));
    // Nothing leaves while its answer could not be kept.
    TestServer server;
    send(server, "Odpověď EET brány by nešlo uložit vedle podání: " + work +
                     " (disk je jen pro čtení). Nic nebylo odesláno.");
    EXPECT_EQ(server.requests().size(), 0u);
    ro.reset();
    EXPECT_EQ(snapshot(work), before);
}

TEST_F(FaultInjectionTest, AFolderThatVanishesAfterTheChoiceLosesNoEarlierFile) {
    writeText(xml(), "<KH1/>");
    earlierFiles();
    const Snapshot before = snapshot(work);
    // Moved away (an unplugged disk, a folder renamed in the file manager).
    const std::string moved = dir.file("jinde");
    std::filesystem::rename(work, moved);

    sign(kCannotCreate + std::string(" (soubor nebo složka neexistuje)"));
    tick(true);
    sign(kCannotCreate + std::string(" (soubor nebo složka neexistuje)"));
    EXPECT_FALSE(std::filesystem::exists(work));
    EXPECT_EQ(snapshot(moved), before);
}

TEST_F(FaultInjectionTest, ATokenRemovedAfterLoginLosesNoEarlierFile) {
    initCryptoLibrary();
    SoftHsm hsm;
    hsm.initToken("Vyjímatelný", "1234");
    EVP_PKEY* key = testcerts::sharedKey();
    testcerts::CertRecipe recipe;
    recipe.subject = {{"CN", "Jan Novák"}, {"organizationIdentifier", "NTRCZ-1"}};
    auto tokenCert = testcerts::makeCert(recipe, key);
    hsm.importCerts("Vyjímatelný", "1234", {{tokenCert.get(), "01"}});
    hsm.importKey("Vyjímatelný", "1234", key, "01");

    writeText(xml(), "<KH1/>");
    chooseSubmission();
    wxTEST_DIALOG(clickButton(dialog, "ID_BUTTON1"), PickFirst(), ExpectPassword("1234"));
    ASSERT_EQ(sharedState().certLoaded, 1);
    // The earlier files, signed on the token.
    tick(true);
    sign(kSigned, "Hotovo");
    tick(false);
    writeText(confirmation(), "dřívější potvrzení");
    const Snapshot before = snapshot(work);

    std::filesystem::remove_all(hsm.tokenFolder());
    std::filesystem::create_directory(hsm.tokenFolder());
    sign(kCannotSign);
    EXPECT_EQ(snapshot(work), before);
    sharedState().setSignKey(nullptr);
}

TEST_F(FaultInjectionTest, ACertificateFileReplacedWhileTheProgramRunsChangesNothingLoaded) {
    writeText(xml(), "<KH1/>");
    chooseSubmission();
    const std::string pfx = dir.file("certifikat.pfx");
    auto first = testcerts::makeCert(testcerts::named("První"), testcerts::sharedKey());
    writeBytes(pfx, testcerts::makePkcs12(first.get(), testcerts::sharedKey(), "heslo"));
    wxTEST_DIALOG(clickButton(dialog, "ID_BUTTON7"), ExpectFileChoice(pfx),
                  ExpectPassword("heslo"));
    ASSERT_EQ(sharedState().certLoaded, 1);

    // Replaced by a file the program cannot use, then by another certificate.
    writeBytes(pfx, std::vector<unsigned char>(kMaxPkcs12Size + 1, 0x30));
    sign(kSigned, "Hotovo");
    EXPECT_TRUE(signcheck::readSignature(p7s(), first.get()).verifies);
    std::vector<ShownMessage> shown;
    wxTEST_DIALOG(clickButton(dialog, "ID_BUTTON7"), ExpectFileChoice(pfx), ExpectPassword("heslo"),
                  ExpectMessage::Any(&shown));
    EXPECT_EQ(X509_cmp(sharedState().signCert.get(), first.get()), 0);
    const auto earlier = readBytes(p7s());

    ossl::EvpPkeyPtr otherKey = testcerts::makeRsaKey();
    // Renewed: the same holder, a new key.
    auto second = testcerts::makeCert(testcerts::named("První"), otherKey.get());
    writeBytes(pfx, testcerts::makePkcs12(second.get(), otherKey.get(), "heslo"));
    // Loaded in memory: signing still uses the first until the file is loaded again.
    sign(kSigned, "Hotovo");
    EXPECT_TRUE(signcheck::readSignature(p7s(), first.get()).verifies);
    wxTEST_DIALOG(clickButton(dialog, "ID_BUTTON7"), ExpectFileChoice(pfx),
                  ExpectPassword("heslo"));
    EXPECT_EQ(X509_cmp(sharedState().signCert.get(), second.get()), 0);
    sign(kSigned, "Hotovo");
    EXPECT_TRUE(signcheck::readSignature(p7s(), second.get()).verifies);
    EXPECT_NE(readBytes(p7s()), earlier);
}

// The confirmation is made by sending, but follows the same rule as the
// signature and the archive.
class ConfirmationModeTest : public FaultInjectionTest {};

TEST_F(ConfirmationModeTest, TheConfirmationOfAPrivateSubmissionStaysPrivate) {
    const mode_t oldMask = umask(022);
    writeText(xml(), "<KH1/>");
    ASSERT_EQ(chmod(xml().c_str(), 0600), 0);
    loadCertificate();
    chooseSubmission();
    sign(kSigned, "Hotovo");
    TestServer server;
    send(server, "Odesláno. Soubor s potvrzením o odeslání: " + confirmation());
    EXPECT_EQ(std::filesystem::status(confirmation()).permissions(), std::filesystem::perms(0600));
    // One that exists keeps its mode (filed again, so the question comes first).
    ASSERT_EQ(chmod(confirmation().c_str(), 0640), 0);
    answerYesToTheQuestion = true;
    send(server, "Odesláno. Soubor s potvrzením o odeslání: " + confirmation());
    EXPECT_EQ(std::filesystem::status(confirmation()).permissions(), std::filesystem::perms(0640));
    umask(oldMask);
}

}  // namespace
