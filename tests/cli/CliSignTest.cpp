// Signing from the command line as a user meets it: certificates that may not
// sign, globs that catch the program's own files, names that collide, odd
// names and FIFOs, and what the batch says at its end.
#include <sys/stat.h>

#include <filesystem>

#include "submit/FallbackFolder.h"
#include "tests/cli/CliRun.h"
#include "tests/platform/SoftHsm.h"
#include "tests/sign/SignCheck.h"

namespace {

// Runs sign, and in places send and verify, over folders and names that could lead the program to
// overwrite a file, confuse two submissions or file one twice. The tests lay files out in the
// fixture's temporary folder, start the program through runCli, and check its output together with
// what then lies on disk. Several replace the fixture's cert.pfx, which signArgs always names, so
// the order of writing the certificate and running matters. Each test gets a fresh fixture, so
// nothing carries over from one test to the next.
const std::string kXml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Pisemnost><DPHDP3/></Pisemnost>\n";

// A snapshot from file name to bytes, for comparing a folder before and after a run. The program's
// captured output is left out because runCli rewrites it each time; subfolders and FIFOs are
// skipped too.
std::map<std::string, std::vector<unsigned char>> contentsOf(const std::string& folder) {
    std::map<std::string, std::vector<unsigned char>> files;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.is_regular_file() && e.path().filename() != "cli.out" &&
            e.path().filename() != "cli.err")
            files[e.path().filename().string()] = readBytes(e.path().string());
    return files;
}

TEST_F(CliTest, ACertificateOutsideItsValiditySignsNothing) {
    struct Case {
        const char* what;
        // Offsets in seconds from now: 24L * 3600 is 86400, one day ahead. Negative values lie in
        // the past.
        long notBefore, notAfter;
        const char* error;
        const char* message;
    } const cases[] = {
        {"expired two years ago", -3L * 365 * 24 * 3600, -2L * 365 * 24 * 3600,
         "certificate-expired", "Pokoušíte se pro podpis použít expirovaný certifikát!"},
        {"valid from tomorrow", 24L * 3600, 365L * 24 * 3600, "certificate-not-yet-valid",
         "Certifikát ještě není platný!"},
    };
    // Written once and never signed, so a .p7s found after either case could only come from a
    // certificate that must not sign.
    const auto files = submissions(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testcerts::CertRecipe recipe = testcerts::named("Jana Účetní, NTRCZ-12345678");
        recipe.notBeforeOffset = c.notBefore;
        recipe.notAfterOffset = c.notAfter;
        const auto outside = testcerts::makeCert(recipe, testcerts::sharedKey());
        // Replaces the fixture's certificate under the same name and with the same password, so
        // the arguments from signArgs fit unchanged and only the validity can stop the run.
        writeBytes(dir.file("cert.pfx"),
                   testcerts::makePkcs12(outside.get(), testcerts::sharedKey(), "tajné heslo"));
        std::vector<std::string> args = signArgs(dir, files, {"--json"});
        const CliRun r = runCli(dir, args);
        EXPECT_EQ(r.exit, 1);
        EXPECT_TRUE(has(r.out, std::string("\"error\":\"") + c.error + "\"")) << r.out;
        EXPECT_TRUE(has(r.out, c.message)) << r.out;
        // The certificate is refused for the run as a whole, so not even the first file may be
        // signed.
        for (const auto& f : files) EXPECT_FALSE(fileExists(base(f) + ".p7s"));
    }
}

TEST_F(CliTest, AGlobOverAFiledSubmissionSignsTheSubmissionAloneAndTouchesNoOtherFile) {
    // What a folder holds after a filing, and the password file beside it.
    writeText(dir.file("a.xml"), kXml);
    // Leaves a.p7s behind, which the later glob picks up as an argument and the later run has to
    // replace.
    ASSERT_EQ(runCli(dir, signArgs(dir, {dir.file("a.xml")})).exit, 0);
    writeText(dir.file("a-potvrzeni.p7s"), receipts::receipt(facility, "4711"));
    // Signing this file would write a-potvrzeni.p7s, the name the receipt holds; hence
    // signature-name-taken below.
    writeText(dir.file("a-potvrzeni.xml"), kXml);
    writeText(dir.file("a-predani.xml"),
              "<Odpoved><Potvrzeni ID_predani=\"7\" Heslo=\"h\"/></Odpoved>");
    writeText(dir.file("a.txt"), "tajné heslo\n");
    // Changed after the first signing, so the second signature has to differ from the first.
    writeText(dir.file("a.xml"), kXml + "<!-- opraveno -->\n");
    // Taken after the last file is laid out and before the run under test; taken any earlier, the
    // comparison would blame the program for the test's own writes.
    const auto before = contentsOf(dir.path());

    // As the shell expands "sign a*".
    std::vector<std::string> glob;
    // rfind with position 0 matches only at the start of the name, so cert.pfx and the fixture's
    // password files stay out. The map is sorted, which gives the order a shell would in the C
    // locale, with a.xml last of the six.
    for (const auto& [name, content] : before)
        if (name.rfind("a", 0) == 0) glob.push_back(dir.file(name));
    const CliRun r = runCli(dir, signArgs(dir, glob, {"--json"}));
    // One file is signed, yet the five refused ones make the run end with 1.
    EXPECT_EQ(r.exit, 1) << r.out << r.err;
    std::map<std::string, std::string> outcomes;
    for (const std::string& line : r.lines())
        for (const auto& [name, content] : before)
            if (has(line, "\"file\":\"" + dir.file(name) + "\"")) {
                // 11 is the length of the marker "outcome":" with its quotes and colon, so the
                // position lands on the first letter of the value.
                const size_t at = line.find("\"outcome\":\"") + 11;
                outcomes[name] = line.substr(at, line.find('"', at) - at);
            }
    EXPECT_EQ(outcomes, (std::map<std::string, std::string>{
                            {"a-potvrzeni.p7s", "not-a-submission"},
                            {"a-potvrzeni.xml", "signature-name-taken"},
                            {"a-predani.xml", "not-a-submission"},
                            {"a.p7s", "not-a-submission"},
                            {"a.txt", "not-xml"},
                            {"a.xml", "signed"},
                        }))
        << r.out;
    auto after = contentsOf(dir.path());
    // The signature was really made anew, not merely reported as signed.
    EXPECT_NE(after["a.p7s"], before.at("a.p7s"));
    // Puts the old signature back into the snapshot, so that comparing the whole maps shows a
    // change, loss or addition of any other file.
    after["a.p7s"] = before.at("a.p7s");
    EXPECT_EQ(after, before) << "only a.p7s may change";
    EXPECT_TRUE(has(r.err, "souborů 6")) << r.err;
    EXPECT_TRUE(has(r.err, "signed 1")) << r.err;
}

// The two names differ only in the case of their extension, so both would be signed into
// dvojce.p7s. This needs a file system that tells case apart; elsewhere the second write would
// replace the first file.
TEST_F(CliTest, TwoSubmissionsNeverEndUpInOneSignature) {
    writeText(dir.file("dvojce.xml"), kXml);
    writeText(dir.file("dvojce.XML"), "<Pisemnost><jina/></Pisemnost>");
    const CliRun r =
        runCli(dir, signArgs(dir, {dir.file("dvojce.xml"), dir.file("dvojce.XML")}, {"--json"}));
    EXPECT_EQ(r.exit, 1);
    const auto lines = r.lines();
    ASSERT_EQ(lines.size(), 2u) << r.out;
    EXPECT_TRUE(has(lines[0], "\"outcome\":\"signed\""));
    EXPECT_TRUE(has(lines[1], "\"outcome\":\"duplicate-output\"")) << lines[1];
    // The outcome lines alone would not show whose content was kept; the signature itself must
    // hold the first file, not the second.
    const auto sig = signcheck::readSignature(dir.file("dvojce.p7s"), cert.get());
    EXPECT_EQ(sig.content, readBytes(dir.file("dvojce.xml")));
}

TEST_F(CliTest, OddNamesComeBackExactlyAndAFifoIsRefusedWithoutWaiting) {
    // Given as a bare relative name, this would be read as an option if no -- stood before it.
    writeText(dir.file("-pomlcka.xml"), kXml);
    const std::string latin2 = dir.file("p\xf8izn\xe1n\xed.xml");  // not UTF-8
    writeText(latin2, kXml);
    // Nobody ever writes to this FIFO, so a program that opened it for reading in the plain way
    // would hang until runCli kills it.
    ASSERT_EQ(mkfifo(dir.file("roura.xml").c_str(), 0600), 0);
    // Built without files, so that -- can follow the options and precede the names.
    std::vector<std::string> args = signArgs(dir, {}, {"--json"});
    args.push_back("--");
    args.push_back("-pomlcka.xml");
    args.push_back(latin2);
    args.push_back(dir.file("roura.xml"));
    // Relative names are taken in the folder the program runs in.
    const std::string cwd = std::filesystem::current_path();
    // The child inherits the folder of the test process, so the change has to surround the run.
    std::filesystem::current_path(dir.path());
    const CliRun r = runCli(dir, args);
    // Restored before the first assertion: a failing ASSERT leaves the test at once, and later
    // tests would then start in this folder.
    std::filesystem::current_path(cwd);
    EXPECT_EQ(r.exit, 1) << r.out << r.err;
    const auto lines = r.lines();
    ASSERT_EQ(lines.size(), 3u) << r.out;
    EXPECT_TRUE(has(lines[0], "\"file\":\"-pomlcka.xml\",\"outcome\":\"signed\"")) << lines[0];
    EXPECT_TRUE(fileExists(dir.file("-pomlcka.p7s")));
    // The exact bytes of a name that is no UTF-8, in hexadecimal beside it.
    std::string hex;
    // unsigned matters here: as a signed char, 0xf8 would be negative and index outside the
    // digits.
    for (unsigned char c : latin2) {
        static const char digits[] = "0123456789abcdef";
        // High half first: 0xf8 gives f and 8.
        hex += {digits[c >> 4], digits[c & 15]};
    }
    EXPECT_TRUE(has(lines[1], "\"file_hex\":\"" + hex + "\"")) << lines[1];
    EXPECT_TRUE(has(lines[1], "\"outcome\":\"signed\"")) << lines[1];
    EXPECT_TRUE(has(lines[2], "\"outcome\":\"not-a-file\"")) << lines[2];

    // Verified and sent, the names come back as given, the file beside too.
    server.willAnswer(CannedAnswer(200, receipts::receipt(facility, "4711")));
    std::filesystem::current_path(dir.path());
    const CliRun verified = runCli(dir, {"verify", "--json", "--", "-pomlcka.p7s",
                                         latin2.substr(0, latin2.size() - 4) + ".p7s"});
    // sendArgs places its extra arguments after the options and before the files, which is where
    // -- has to stand.
    const CliRun sent = runCli(dir, sendArgs({"-pomlcka.xml"}, {"--"}), serverEnv());
    std::filesystem::current_path(cwd);
    EXPECT_EQ(verified.exit, 0) << verified.out << verified.err;
    const auto verifiedLines = verified.lines();
    ASSERT_EQ(verifiedLines.size(), 2u) << verified.out;
    EXPECT_TRUE(has(verifiedLines[0], "\"file\":\"-pomlcka.p7s\",\"outcome\":\"verified\""))
        << verifiedLines[0];
    EXPECT_TRUE(has(verifiedLines[0], "\"content\":\"-pomlcka.xml\"")) << verifiedLines[0];
    // The XML found beside the signature has the same name as the one signed, so the same
    // hexadecimal string is expected again.
    EXPECT_TRUE(has(verifiedLines[1], "\"content_hex\":\"" + hex + "\"")) << verifiedLines[1];
    EXPECT_EQ(sent.exit, 0) << sent.out << sent.err;
    EXPECT_TRUE(has(sent.out, "\"file\":\"-pomlcka.xml\",\"outcome\":\"filed\"")) << sent.out;
    EXPECT_TRUE(fileExists(dir.file("-pomlcka-potvrzeni.p7s")));
}

// The missing file stands between two good ones, and a single line of output shows that the file
// after it was still handled without complaint.
TEST_F(CliTest, QuietSaysOnlyWhatFailedAndUsageErrorsAreJsonToo) {
    const auto files = submissions(2);
    const CliRun quiet =
        runCli(dir, signArgs(dir, {files[0], dir.file("chybi.xml"), files[1]}, {"--quiet"}));
    EXPECT_EQ(quiet.exit, 1);
    EXPECT_EQ(quiet.lines().size(), 1u) << quiet.out;
    EXPECT_TRUE(has(quiet.out, "chybi.xml")) << quiet.out;
    EXPECT_EQ(quiet.err, "");

    // Leaves out the address that send requires. With --json the complaint goes to standard output
    // as an object and standard error stays empty, so a script has one place to read.
    const CliRun usage = runCli(dir, {"send", "--json", files[0]});
    EXPECT_EQ(usage.exit, 1);
    EXPECT_EQ(usage.err, "");
    EXPECT_TRUE(has(usage.out, "{\"command\":\"send\",\"error\":\"usage\"")) << usage.out;
    EXPECT_TRUE(has(usage.out, "--email")) << usage.out;

    // Without a command, every command is named.
    const CliRun none = runCli(dir, {"--json"});
    EXPECT_EQ(none.exit, 1);
    EXPECT_TRUE(has(none.out, "{\"command\":\"\",\"error\":\"usage\"")) << none.out;
    for (const char* command : {"certs", "sign", "send", "receipt", "status", "verify"})
        EXPECT_TRUE(has(none.out, command)) << command << ": " << none.out;
}

// Shares one set of tokens among the tests of this suite, as making them anew for each test is not
// needed; the rest of the fixture is still fresh each time.
class CliTokenSignTest : public CliTest {
protected:
    static void SetUpTestSuite() { storetokens::setUpShared(); }
    static void TearDownTestSuite() { storetokens::tearDownShared(); }
};

TEST_F(CliTokenSignTest, ATokenCertificateOutsideItsValiditySignsNothingAndAsksNoPin) {
    writeText(dir.file("pin"), std::string(storetokens::kPin1) + "\n");
    const auto files = submissions(1);
    for (const char* id : {"%04", "%06"}) {
        SCOPED_TRACE(id);
        const std::string uri = std::string("pkcs11:token=Osobn%C3%AD%20token;id=") + id;
        // No PIN file and no terminal: a program that asked would fail otherwise.
        const CliRun r = runCli(dir, {"sign", "--json", "--token", uri, files[0]});
        EXPECT_EQ(r.exit, 1);
        // The match ends at the hyphen, so it accepts both certificate-expired and
        // certificate-not-yet-valid.
        EXPECT_TRUE(has(r.out, "\"error\":\"certificate-")) << r.out;
        EXPECT_FALSE(fileExists(base(files[0]) + ".p7s"));
    }
}

}  // namespace

namespace {

// Whatever kept the proof of an earlier filing, and wherever it lies, the
// submission is not filed again without --again.
TEST_F(CliTest, AnyReceiptOrHandOverKeptForTheSubmissionStopsASecondFiling) {
    // One signed submission serves all the cases; they differ only in the proof that lies on disk.
    const auto files = submissions(1);
    ASSERT_EQ(runCli(dir, signArgs(dir, files)).exit, 0);
    // The local name hides the function of the fixture, which is why the call has to be qualified.
    const std::string base = CliTest::base(files[0]);
    const std::string receipt = receipts::receipt(facility, "12345", "1.12.2026");
    struct Case {
        const char* what;
        std::string path;
        std::string content;
        std::string says;
    } const cases[] = {
        {"left under its number alone (a crash before it took the confirmation's name)",
         base + "-potvrzeni-12345.p7s", receipt, "číslo 12345"},
        {"kept from a dry run that was answered with a real receipt",
         base + "-potvrzeni-12345-2.p7s", receipt, "číslo 12345"},
        {"kept in the fallback folder",
         dir.file("data/tarnovel/potvrzeni/" + fallbackNamePrefix(base) + "-potvrzeni-12345.p7s"),
         receipt, "číslo 12345"},
        {"a hand-over kept under its ID", base + "-predani-P-7.xml",
         "<Odpoved><Potvrzeni ID_predani=\"P-7\" Heslo=\"h\"/></Odpoved>", "ID předání P-7"},
    };
    // An answer that would count as a filing is ready, so a program that overlooked the proof
    // would succeed visibly instead of failing for another reason.
    server.willAnswer(CannedAnswer(200, receipts::receipt(facility, "99999")));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Needed for the fallback folder, which lies under the data directory that startCli sets
        // through XDG_DATA_HOME; for the other cases the folder is already there.
        std::filesystem::create_directories(std::filesystem::path(c.path).parent_path());
        writeText(c.path, c.content);
        const CliRun r = runCli(dir, sendArgs(files), serverEnv());
        EXPECT_EQ(r.exit, 1) << r.out << r.err;
        EXPECT_TRUE(has(r.out, "\"outcome\":\"already-filed\"")) << r.out;
        EXPECT_TRUE(has(r.out, c.says)) << r.out;
        // Refused before any connection carried a submission, not after the server had answered.
        EXPECT_TRUE(server.requests().empty());
        // Each case must stop the send by its own proof alone. The last removal also clears the
        // way for the send below, which has to go out.
        std::filesystem::remove(c.path);
    }
    // A receipt sealed by anyone but the facility proves nothing: kept, not taken as filed.
    const auto stranger = receipts::makeFacility("Jana Účetní", dir.file("jana-root.pem"));
    server.willAnswer(CannedAnswer(200, receipts::receipt(stranger, "77777")));
    const CliRun forged = runCli(dir, sendArgs(files), serverEnv());
    // The server did answer, but the outcome is neither success nor a plain refusal: exit 3, as
    // with the unproven filing in the batch tests.
    EXPECT_EQ(forged.exit, 3) << forged.out;
    EXPECT_TRUE(has(forged.out, "\"outcome\":\"receipt-unverifiable\"")) << forged.out;
    EXPECT_TRUE(has(forged.out, "nezapečetilo ho Společné technické zařízení správců daně"))
        << forged.out;
}

}  // namespace

namespace {

// A certificate ending in ten days still signs; the run says once when it
// ends: a line on standard error, or for scripts a JSON object of its own.
TEST_F(CliTest, ACertificateEndingSoonSignsAndSaysOnceWhenItEnds) {
    testcerts::CertRecipe recipe = testcerts::named("Jana Účetní, NTRCZ-12345678");
    // Ten days ahead, inside the 30 days that the warning speaks of.
    recipe.notAfterOffset = 10L * 24 * 3600;
    const auto ending = testcerts::makeCert(recipe, testcerts::sharedKey());
    writeBytes(dir.file("cert.pfx"),
               testcerts::makePkcs12(ending.get(), testcerts::sharedKey(), "tajné heslo"));
    const auto files = submissions(2);
    const std::string warning = "Platnost certifikátu skončí ";

    const CliRun plain = runCli(dir, signArgs(dir, files));
    // The warning does not count as a failure: exit 0, and one outcome line for each of the two
    // files.
    EXPECT_EQ(plain.exit, 0) << plain.out << plain.err;
    EXPECT_EQ(plain.lines().size(), 2u) << plain.out;
    EXPECT_FALSE(has(plain.out, warning)) << "standard output is for outcomes";
    // This has to be an ASSERT: were the warning missing, the first find below would give npos,
    // adding 1 would wrap to 0, and the check for a second warning would pass for the wrong
    // reason.
    ASSERT_TRUE(has(plain.err, "tarnovel-cli: " + warning)) << plain.err;
    // Searches again from one character past the first match; finding nothing means that two files
    // still brought a single warning.
    EXPECT_EQ(plain.err.find(warning, plain.err.find(warning) + 1), std::string::npos)
        << "once per run";
    EXPECT_TRUE(has(plain.err, "za méně než 30 dní")) << plain.err;
    for (const auto& f : files) EXPECT_TRUE(fileExists(base(f) + ".p7s"));

    const CliRun json = runCli(dir, signArgs(dir, files, {"--json"}));
    EXPECT_EQ(json.exit, 0) << json.out << json.err;
    const auto lines = json.lines();
    // One object for the warning and one for each of the two files.
    ASSERT_EQ(lines.size(), 3u) << json.out;
    // Matching at position 0 shows that the warning comes first, as an object of its own ahead of
    // the outcomes.
    EXPECT_EQ(lines[0].rfind("{\"command\":\"sign\",\"warning\":\"certificate-ends-soon\","
                             "\"ends\":\"",
                             0),
              0u)
        << lines[0];
    // The comma is part of the match, so a value such as 100 would not pass for 10.
    EXPECT_TRUE(has(lines[0], "\"days_left\":10,")) << lines[0];
    EXPECT_TRUE(has(lines[1], "\"outcome\":\"signed\"")) << lines[1];
    EXPECT_FALSE(has(json.err, warning)) << json.err;

    // A year ahead, nothing is said.
    writeBytes(dir.file("cert.pfx"),
               testcerts::makePkcs12(cert.get(), testcerts::sharedKey(), "tajné heslo"));
    // The fixture's own certificate is back in cert.pfx, and the same files are signed again over
    // the signatures already there.
    const CliRun calm = runCli(dir, signArgs(dir, files));
    EXPECT_EQ(calm.exit, 0);
    EXPECT_FALSE(has(calm.err, warning)) << calm.err;
}

}  // namespace
