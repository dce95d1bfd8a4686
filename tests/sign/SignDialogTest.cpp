/*
 * Drives the main dialog's signing button and checks three things after each press: the message
 * shown, the files in a temporary folder, and the xmlSigned flag. The fixture puts the
 * certificate, key and submission path straight into the shared state, then sign() clicks the
 * button and expects one message. Results are read back with the signcheck helpers, and whole
 * folder listings are compared so that stray temporary files show up. Since the shared state
 * outlives a single press, tests that press repeatedly set or reset it between cases.
 */
#include "tests/support/GuiTest.h"
#include "tests/support/MainDialogFixture.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <wx/checkbox.h>

#include "ui/SharedState.h"
#include "sign/ControlArchive.h"
#include "sign/Pkcs7Signer.h"
#include "tests/sign/SignCheck.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCerts.h"
#include "ui/MainDialog.h"

using signcheck::listFolder;
using signcheck::readSignature;

namespace {

const char kPrecondition[] =
    "Před podepsáním je třeba načíst certifikát a také podepisovaný xml soubor!";
const char kSigned[] =
    "Soubor byl podepsán. Pokračujte k odeslání, nebo soubor zkontrolujte na stránkách EPO.";
// The reading, creating and archive texts are beginnings, to which the cases below add the
// system's reason in parentheses; kCannotSign is expected as it stands.
const char kCannotRead[] = "nelze načíst podepisovaný soubor";
const char kCannotSign[] = "nelze podepsat podepisovaný soubor";
const char kCannotCreate[] = "nelze vytvořit soubor pro uložení podepsaných dat";
const char kArchiveUnwritable[] =
    "nelze uložit archiv zip s podepisovaným souborem, nic nebylo "
    "podepsáno";

// The message carries the full path, so it has to be built for each temporary folder.
std::string notAnArchive(const std::string& path) {
    return "soubor " + path + " není archiv zip, nebyl změněn ani podepsán";
}

std::vector<unsigned char> bytesOf(const std::string& s) {
    return {s.begin(), s.end()};
}

// The certificate is made anew for each test over a shared key, which is also the default of
// loadCertificate, so the pair matches unless a test passes another key.
class SignDialogTest : public MainDialogFixture {
protected:
    void SetUp() override {
        MainDialogFixture::SetUp();
        cert = testcerts::makeCert({}, testcerts::sharedKey());
    }

    // What the certificate loaders and the file choice leave behind.
    void loadCertificate(EVP_PKEY* key = testcerts::sharedKey()) {
        // The shared state gets its own reference, so the fixture's cert stays usable for
        // readSignature afterwards and for loading again after a reset.
        sharedState().signCert = ossl::upRef(cert.get());
        sharedState().setSignKey(ossl::upRef(key));
        sharedState().certLoaded = 1;
    }
    void chooseSubmission(const std::string& path) {
        // The path is converted explicitly as UTF-8, so names with Czech letters do not depend on
        // the locale.
        sharedState().xmlPath = wxString::FromUTF8(path);
        sharedState().xmlLoaded = 1;
    }
    void tickControlStatement(bool on = true) {
        // SetValue sends no checkbox event, unlike a click by the user; the cast relies on this ID
        // belonging to a wxCheckBox.
        static_cast<wxCheckBox*>(findChild(dialog, "ID_CHECKBOX1"))->SetValue(on);
    }
    // Presses "Podepsat" and expects exactly one message box.
    void sign(const std::string& text, const std::string& caption = "Message") {
        // The list collects the boxes that appear, so a second message after the expected one
        // would fail the count.
        std::vector<ShownMessage> shown;
        wxTEST_DIALOG(clickButton(dialog, "ID_BUTTON3"), ExpectMessage(text, caption, &shown));
        EXPECT_EQ(shown.size(), 1u);
    }
    std::string folder(const std::string& name) {
        const std::string path = dir.file(name);
        std::filesystem::create_directories(path);
        return path;
    }

    // Outlives the dialog (GTK's file chooser reads its last folder late).
    TempDir dir;
    ossl::X509Ptr cert;
};

// Only the last extension is replaced: podani.oprava.xml gives podani.oprava.p7s. A name without
// an extension gets one added, and the dot in the folder a.b must not be taken for the start of an
// extension. The last case covers a space and accented letters.
TEST_F(SignDialogTest, WritesTheSignatureBesideTheSubmission) {
    const struct {
        const char* folder;
        const char* file;
        const char* signature;
    } cases[] = {
        {"prosty", "podani.xml", "podani.p7s"},
        {"oprava", "podani.oprava.xml", "podani.oprava.p7s"},
        {"a.b", "podani", "podani.p7s"},
        {"cesky", "přiznání DPH.xml", "přiznání DPH.p7s"},
    };
    loadCertificate();
    // The CRLF line ends would reveal any newline translation between the file and the signed
    // content.
    const auto content = bytesOf("<?xml version=\"1.0\"?>\r\n<Pisemnost/>\r\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string where = folder(c.folder);
        writeBytes(where + "/" + c.file, content);
        chooseSubmission(where + "/" + c.file);
        // The previous case left the flag at 1, which would hide a press that fails to set it.
        sharedState().xmlSigned = 0;

        sign(kSigned, "Hotovo");
        EXPECT_EQ(sharedState().xmlSigned, 1);
        const auto sig = readSignature(where + "/" + c.signature, cert.get());
        EXPECT_TRUE(sig.parsedAsDer);
        EXPECT_TRUE(sig.verifies);
        EXPECT_EQ(sig.content, content);
        // listFolder returns sorted names, so the expected pair is sorted too. Comparing the full
        // listing also catches leftover files.
        std::vector<std::string> expected{c.file, c.signature};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(listFolder(where), expected);
    }
}

TEST_F(SignDialogTest, AControlStatementIsSignedAsAnArchiveHoldingTheSubmission) {
    loadCertificate();
    const std::string xml = dir.file("podani.xml");
    chooseSubmission(xml);
    tickControlStatement();

    writeText(xml, "<KH1>\r\n</KH1>\r\n");
    sign(kSigned, "Hotovo");
    // The second press finds the archive from the first. It must replace the entry, not add
    // another of the same name, which the names list would show as a duplicate.
    writeText(xml, "<KH1 oprava=\"1\">\r\n</KH1>\r\n");
    sign(kSigned, "Hotovo");
    EXPECT_EQ(sharedState().xmlSigned, 1);

    const auto zip = signcheck::readZip(dir.file("podani.zip"));
    ASSERT_TRUE(zip.opened);
    EXPECT_EQ(zip.names, std::vector<std::string>{"podani.xml"});
    EXPECT_EQ(zip.entries.at("podani.xml").data, bytesOf("<KH1 oprava=\"1\">\r\n</KH1>\r\n"));
    const auto sig = readSignature(dir.file("podani.p7s"), cert.get());
    EXPECT_TRUE(sig.verifies);
    // The signature embeds the finished archive byte for byte, so the archive must not change
    // after it was signed.
    EXPECT_EQ(sig.content, readBytes(dir.file("podani.zip")));
    EXPECT_EQ(listFolder(dir.path()),
              (std::vector<std::string>{"podani.p7s", "podani.xml", "podani.zip"}));

    // Unticked, the archive is left alone and the XML itself is signed.
    const auto archive = readBytes(dir.file("podani.zip"));
    tickControlStatement(false);
    sign(kSigned, "Hotovo");
    // The archive still holds the same entry name, so only a comparison of its bytes shows that it
    // was not rewritten.
    EXPECT_EQ(readBytes(dir.file("podani.zip")), archive);
    EXPECT_EQ(readSignature(dir.file("podani.p7s"), cert.get()).content, readBytes(xml));
}

// Each case misses one condition for signing, and each runs with the box unticked and ticked,
// since the archive path must be stopped by the same check.
TEST_F(SignDialogTest, WithoutAUsableCertificateOrAChosenFileNothingIsTouched) {
    const struct {
        const char* what;
        bool cert;
        int certLoaded;
        int xmlLoaded;
    } cases[] = {
        {"no certificate", false, 0, 1},
        {"certificate outside its validity", true, 0, 1},
        {"no submission chosen", true, 1, 0},
    };
    const std::string xml = dir.file("podani.xml");
    writeText(xml, "<a/>");
    // The old entry differs from the submission, so an archive updated before the check would no
    // longer match the saved bytes.
    signcheck::makeZip(dir.file("podani.zip"), {{"podani.xml", "<stare/>"}});
    const auto archive = readBytes(dir.file("podani.zip"));
    for (bool box : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what + std::string(box ? ", box ticked" : ""));
            // Without the reset, the certificate loaded by an earlier case would still be there
            // when "no certificate" runs with the box ticked.
            resetSharedState();
            if (c.cert) loadCertificate();
            // This comes after loadCertificate, which sets the flag to 1. A certificate that is
            // present with the flag at 0 stands for one outside its validity.
            sharedState().certLoaded = c.certLoaded;
            chooseSubmission(xml);
            sharedState().xmlLoaded = c.xmlLoaded;
            tickControlStatement(box);

            sign(kPrecondition);
            EXPECT_EQ(sharedState().xmlSigned, 0);
            EXPECT_EQ(listFolder(dir.path()),
                      (std::vector<std::string>{"podani.xml", "podani.zip"}));
            EXPECT_EQ(readBytes(dir.file("podani.zip")), archive);
        }
    }
}

// Each case first makes a valid signature, then breaks one thing and presses the button. The
// earlier signature, the folder listing and the flag must all come through unchanged.
TEST_F(SignDialogTest, AFailureKeepsTheEarlierSignatureAndTheSignedFlag) {
    const auto otherKey = testcerts::makeRsaKey();
    const std::string gone = " (soubor nebo složka neexistuje)";
    // Letters in no order: an archive of them is about as large as they are.
    const auto noise = [](size_t n) {
        std::string text(n, 'a');
        // Unsigned arithmetic wraps without undefined behaviour, and the fixed start value gives
        // the same text on every run. The first step yields 1103527590; shifted right by 16 that
        // is 16838, and 16838 % 26 = 16 gives 'q'.
        unsigned v = 1;
        for (char& c : text)
            c = static_cast<char>('a' + ((v = v * 1103515245u + 12345u) >> 16) % 26);
        return text;
    };
    // The message is a function of the folder because some texts contain the path. An empty
    // prepare means that the folder is used as it is.
    struct Case {
        const char* what;
        bool box;
        std::function<void(const std::string& where)> prepare;  // folder with podani.xml
        std::function<std::string(const std::string& where)> message;
        bool fullDisk = false;
        bool wrongKey = false;
    };
    // Wraps a fixed text as such a function; the inner lambda holds its own copy, so it may
    // outlive the argument.
    const auto text = [](const std::string& t) { return [t](const std::string&) { return t; }; };
    const std::vector<Case> cases = {
        {"key of another certificate", false, {}, text(kCannotSign), false, true},
        {"submission gone", false,
         [](const std::string& w) { std::filesystem::remove(w + "/podani.xml"); },
         text(kCannotRead + gone)},
        {"submission gone, control statement", true,
         [](const std::string& w) { std::filesystem::remove(w + "/podani.xml"); },
         text(kCannotRead + gone)},
        {"signature name taken by a folder", false,
         [](const std::string& w) {
             // The earlier signature occupies the name, so it has to go before a folder can be
             // created there.
             std::filesystem::remove(w + "/podani.p7s");
             std::filesystem::create_directory(w + "/podani.p7s");
         },
         [](const std::string& w) {
             return "Soubor " + w +
                    "/podani.p7s není podpis tohoto podání; podpis ho nesmí přepsat. Nic "
                    "nebylo podepsáno. Soubor přesuňte jinam.";
         }},
        {"disk full while writing the signature", false,
         [](const std::string& w) {
             // The submission is embedded in the signature uncompressed, so even 200 KiB of one
             // repeated letter exceeds the 64 KiB limit set below.
             writeText(w + "/podani.xml", "<a>" + std::string(200 * 1024, 'x') + "</a>");
         },
         text(kCannotCreate + std::string(" (soubor by byl větší, než systém dovolí)")), true},
        {"disk full while writing the archive", true,
         [&](const std::string& w) {
             // A run of one letter would deflate to far less than the limit. Random letters out of
             // 26 carry about 4.7 bits each, so 200 * 1024 of them still need about 117 KiB, well
             // over 64 KiB.
             writeText(w + "/podani.xml", "<a>" + noise(200 * 1024) + "</a>");
         },
         text(kArchiveUnwritable + std::string(" (soubor by byl větší, než systém dovolí)")), true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A folder of its own for each case keeps one case's damage out of the next.
        const std::string where = folder("f" + std::to_string(n++));
        writeText(where + "/podani.xml", "<a/>");
        ASSERT_EQ(signFile(cert.get(), testcerts::sharedKey(), where + "/podani.xml",
                           where + "/podani.p7s"),
                  SignResult::Signed);
        // The signature is saved before prepare, which may remove it, while the listing is taken
        // after prepare, so that it describes the folder as the button finds it.
        const auto earlier = readBytes(where + "/podani.p7s");
        if (c.prepare) c.prepare(where);
        const auto before = listFolder(where);
        resetSharedState();
        // The certificate stays the same; with otherKey the pair no longer matches.
        loadCertificate(c.wrongKey ? otherKey.get() : testcerts::sharedKey());
        chooseSubmission(where + "/podani.xml");
        tickControlStatement(c.box);

        // Both starting values are needed: with 0 alone a failure that clears the flag would pass,
        // and with 1 alone one that sets it would.
        for (int signedBefore : {0, 1}) {
            sharedState().xmlSigned = signedBefore;
            if (c.fullDisk) {
                // The limit lasts only for this block. The larger submission was written before
                // it, and the checks afterwards run with the old limit restored.
                signcheck::FileSizeLimit limit(64 * 1024);
                sign(c.message(where));
            } else {
                sign(c.message(where));
            }
            EXPECT_EQ(sharedState().xmlSigned, signedBefore);
            EXPECT_EQ(listFolder(where), before);
            // In the case where a folder has taken the name there is no signature file to compare.
            if (std::filesystem::is_regular_file(where + "/podani.p7s")) {
                EXPECT_EQ(readBytes(where + "/podani.p7s"), earlier);
            }
        }
    }
}

// The file has the archive's name but plain text inside, so it belongs to the user and must keep
// its bytes.
TEST_F(SignDialogTest, AFileOfTheArchivesNameThatIsNoArchiveIsNeitherChangedNorSigned) {
    loadCertificate();
    const std::string xml = dir.file("podani.xml");
    writeText(xml, "<KH1/>");
    writeText(dir.file("podani.zip"), "poznámky, žádný archiv");
    chooseSubmission(xml);
    tickControlStatement();

    sign(notAnArchive(dir.file("podani.zip")));
    EXPECT_EQ(readBytes(dir.file("podani.zip")), bytesOf("poznámky, žádný archiv"));
    EXPECT_FALSE(fileExists(dir.file("podani.p7s")));
    EXPECT_EQ(sharedState().xmlSigned, 0);
}

// An archive with other files (the portal would get them too), or no file at
// all but a FIFO or a folder: left as it is, with a message, nothing signed.
TEST_F(SignDialogTest, WhatCannotBecomeTheSubmissionsArchiveIsNeitherChangedNorSigned) {
    loadCertificate();
    const std::string xml = dir.file("podani.xml"), zip = dir.file("podani.zip");
    writeText(xml, "<KH1/>");
    chooseSubmission(xml);
    tickControlStatement();
    // The FIFO and the folder share this text, which names the path but not which of the two was
    // found.
    const std::string notAFile =
        "soubor " + zip +
        " není běžný soubor (je to složka, roura nebo zařízení), nebyl změněn ani podepsán";
    const struct {
        const char* what;
        std::function<void()> make;
        std::string message;
    } cases[] = {
        {"other files",
         [&] {
             // Seven files besides the submission are more than the message lists: it names the
             // first five in archive order and ends with an ellipsis.
             std::vector<std::pair<std::string, std::string>> entries{{"podani.xml", "<stare/>"}};
             for (int i = 1; i <= 7; ++i)
                 entries.push_back({"příloha " + std::to_string(i) + ".pdf", ""});
             signcheck::makeZip(zip, entries);
         },
         "Archiv " + zip +
             " obsahuje i jiné soubory (příloha 1.pdf, příloha 2.pdf, příloha 3.pdf, příloha "
             "4.pdf, příloha 5.pdf, …); podání musí být v archivu samo. Archiv přesuňte jinam a "
             "podepište znovu."},
        {"FIFO", [&] { ASSERT_EQ(mkfifo(zip.c_str(), 0600), 0); }, notAFile},
        {"folder", [&] { std::filesystem::create_directory(zip); }, notAFile},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the previous case made, be it a file, a FIFO or an empty folder; on the
        // first pass there is nothing to remove, which is no error. makeZip and mkfifo both need
        // the name to be free.
        std::filesystem::remove(zip);
        c.make();
        // The bytes are read only from a regular file, because opening a FIFO for reading would
        // block with no writer. For the other two the type alone is compared.
        const auto type = std::filesystem::status(zip).type();
        const auto bytes = type == std::filesystem::file_type::regular
                               ? readBytes(zip)
                               : std::vector<unsigned char>();

        sign(c.message);
        EXPECT_EQ(std::filesystem::status(zip).type(), type);
        if (type == std::filesystem::file_type::regular) {
            EXPECT_EQ(readBytes(zip), bytes);
        }
        EXPECT_FALSE(fileExists(dir.file("podani.p7s")));
        EXPECT_EQ(sharedState().xmlSigned, 0);
    }
}

// New files take their permissions from the submission. With 0600 both the signature and the
// archive must be 0600, although the umask alone would let others read them.
TEST_F(SignDialogTest, WhatIsMadeFromAPrivateSubmissionStaysPrivate) {
    // The umask belongs to the whole process. A known value makes the modes predictable, and the
    // old one is put back at the end.
    const mode_t oldMask = umask(022);
    loadCertificate();
    const std::string xml = dir.file("podani.xml");
    writeText(xml, "<KH1/>");
    chooseSubmission(xml);
    tickControlStatement();
    struct Case {
        mode_t submission;
        mode_t made;
    } const cases[] = {{0600, 0600}, {0640, 0640}, {0644, 0644}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.submission);
        // Both results must be created anew in each round, since existing files keep their mode,
        // as the last part checks.
        std::filesystem::remove(dir.file("podani.p7s"));
        std::filesystem::remove(dir.file("podani.zip"));
        ASSERT_EQ(chmod(xml.c_str(), c.submission), 0);
        sign(kSigned, "Hotovo");
        EXPECT_EQ(std::filesystem::status(dir.file("podani.p7s")).permissions(),
                  static_cast<std::filesystem::perms>(c.made));
        EXPECT_EQ(std::filesystem::status(dir.file("podani.zip")).permissions(),
                  static_cast<std::filesystem::perms>(c.made));
    }
    // Files that exist keep the mode the user gave them.
    ASSERT_EQ(chmod(xml.c_str(), 0600), 0);
    // 0604 and 0664 differ from each other, from the submission's 0600 and from the usual 0644, so
    // a mode taken from any of those would be noticed.
    ASSERT_EQ(chmod(dir.file("podani.p7s").c_str(), 0604), 0);
    ASSERT_EQ(chmod(dir.file("podani.zip").c_str(), 0664), 0);
    sign(kSigned, "Hotovo");
    EXPECT_EQ(std::filesystem::status(dir.file("podani.p7s")).permissions(),
              static_cast<std::filesystem::perms>(0604));
    EXPECT_EQ(std::filesystem::status(dir.file("podani.zip")).permissions(),
              static_cast<std::filesystem::perms>(0664));
    umask(oldMask);
}

// Both inputs of the archive step are tried at one byte over the cap: first the submission, then
// an existing archive.
TEST_F(SignDialogTest, AnArchiveInputOverTheCapIsRefusedAndNothingIsSigned) {
    loadCertificate();
    const std::string xml = dir.file("podani.xml");
    const std::string zip = dir.file("podani.zip");
    chooseSubmission(xml);
    tickControlStatement();
    // Sparse: the size counts, not the blocks.
    const auto grow = [](const std::string& path) {
        // truncate lengthens the file with zeros that need not be written, so exceeding the cap
        // costs neither time nor disk space.
        ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(kMaxArchiveInput) + 1), 0);
    };

    writeText(xml, "");
    grow(xml);
    sign(
        "xml soubor je pro vložení do archivu zip příliš velký (více než 256 MB), nic "
        "nebylo podepsáno");
    // The refusal must come before an archive or a temporary file is left in the folder.
    EXPECT_EQ(listFolder(dir.path()), std::vector<std::string>{"podani.xml"});

    // The submission is small again, so this time only the archive can cause the refusal.
    writeText(xml, "<KH1/>");
    writeText(zip, "");
    grow(zip);
    sign("soubor " + zip + " je příliš velký (více než 256 MB), nebyl změněn ani podepsán");
    // The size is enough to show that the archive was not replaced, without reading more than 256
    // MB into memory.
    EXPECT_EQ(std::filesystem::file_size(zip), kMaxArchiveInput + 1);
    EXPECT_EQ(listFolder(dir.path()), (std::vector<std::string>{"podani.xml", "podani.zip"}));
    EXPECT_EQ(sharedState().xmlSigned, 0);
}

}  // namespace
