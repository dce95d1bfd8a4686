// The portal's answers other than a receipt, as the portal writes them, read
// by the built tarnovel-cli: error lists in the encoding their header
// declares, with entities, character references and CDATA, and hand-overs
// of a large filing, which count as a filing.
#include <gtest/gtest.h>

#include <iconv.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "tests/cli/CliRun.h"

namespace {

using nlohmann::json;

// The text in windows-1250, as the portal may send it.
std::string inWindows1250(const std::string& utf8) {
    // iconv_open takes the target encoding first and the source second.
    const iconv_t cd = iconv_open("WINDOWS-1250", "UTF-8");
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
    // windows-1250 has one byte per character, so the result is not longer than the UTF-8 text and
    // the buffer is sure to be large enough.
    std::string in = utf8, out(utf8.size(), '\0');
    char* from = in.data();
    char* to = out.data();
    size_t left = in.size(), room = out.size();
    // Moves both pointers on and counts both sizes down. A character missing from windows-1250
    // makes it give -1.
    EXPECT_NE(iconv(cd, &from, &left, &to, &room), static_cast<size_t>(-1));
    iconv_close(cd);
    // What is left of `room` was not written. "Kč" has three bytes in UTF-8 and two here, so room
    // ends as 1 and the string is cut from 3 to 2.
    out.resize(out.size() - room);
    return out;
}

// The one JSON object tarnovel-cli printed for one file.
json onlyLine(const CliRun& r) {
    const auto lines = r.lines();
    EXPECT_EQ(lines.size(), 1u) << r.out << r.err;
    // Without a line the caller gets an empty object, so its lookups fall back to their defaults
    // and fail as ordinary checks. The false makes parse return a discarded value for malformed
    // text instead of throwing.
    return lines.empty() ? json::object() : json::parse(lines[0], nullptr, false);
}

// Each test starts with one submission that is already signed, so it only has to choose the
// portal's answer and send.
class CliAnswersTest : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        xml = submissions(1)[0];
        // Sending needs the signed file this leaves, so a failed signing stops the test here with
        // the command's output.
        const CliRun signedNow = runCli(dir, {"sign", "--pfx", dir.file("cert.pfx"),
                                              "--password-file", dir.file("heslo"), xml});
        ASSERT_EQ(signedNow.exit, 0) << signedNow.out << signedNow.err;
    }

    CliRun send(std::vector<std::string> extra = {}) {
        return runCli(dir, sendArgs({xml}, std::move(extra)), serverEnv());
    }

    // Path of the one submission; base(xml) with an ending gives the names of the files saved
    // beside it.
    std::string xml;
};

// The whole text is converted, header included, so the bytes agree with the encoding it declares.
// It carries the three kinds of escape together: entities such as &lt;, the reference &#237; for í
// in the middle of a word, and a CDATA section whose < and & stand for themselves.
const std::string kStoppingList = inWindows1250(
    "<?xml version=\"1.0\" encoding=\"windows-1250\"?>\n"
    "<Chyby>\n"
    " <Chyba Typ=\"K\" Zkr=\"ZK\" Oddil=\"A.4\" Polozka=\"dan1\" Radek=\"12\">"
    "<Text>Věta &lt;VetaD&gt; nemá údaj &quot;dan1&quot;, doplňte ho na ř&#237;dku 12</Text>"
    "</Chyba>\n"
    " <Chyba Typ=\"P\" Zkr=\"UPOZ\"><Text><![CDATA[Částka <kc_dan> & záloha se liší o 1 Kč]]>"
    "</Text></Chyba>\n"
    "</Chyby>\n");

// What a reader of the list above must get: "ř&#237;dku" has become "řídku", and attributes the
// portal left out are present as empty strings.
const json kStoppingFindings = json::parse(R"([
    {"type": "K", "code": "ZK", "section": "A.4", "item": "dan1", "row": "12", "detail": "",
     "text": "Věta <VetaD> nemá údaj \"dan1\", doplňte ho na řídku 12"},
    {"type": "P", "code": "UPOZ", "section": "", "item": "", "row": "", "detail": "",
     "text": "Částka <kc_dan> & záloha se liší o 1 Kč"}])");

// UTF-8 behind a byte-order mark, a code given as a character reference.
const std::string kWarnings =
    "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?><Chyby><Chyba Typ=\"N\" "
    "Zkr=\"Z&#268;\" Oddil=\"&quot;II&quot;\" Radek=\"3\" DoplInfo=\"viz &lt;Veta1&gt;\">"
    "<Text>Daň &amp; zálohy</Text></Chyba></Chyby>";

// References are resolved in attributes as in text: "Z&#268;" gives the code "ZČ", and &quot;
// leaves real quotation marks around II.
const json kWarningFindings = json::parse(R"([
    {"type": "N", "code": "ZČ", "section": "\"II\"", "item": "", "row": "3",
     "detail": "viz <Veta1>", "text": "Daň & zálohy"}])");

TEST_F(CliAnswersTest, FindingsReachScriptsAsThePortalMeantThem) {
    struct Case {
        const char* what;
        std::string answer;
        bool dryRun;
        int exit;
        const char* outcome;
        // Refers to the constants above, which live as long as the program.
        const json& findings;
    } const cases[] = {
        {"errors in windows-1250 stop a filing", kStoppingList, false, 2, "refused",
         kStoppingFindings},
        {"and fail a check", kStoppingList, true, 2, "check-failed", kStoppingFindings},
        {"warnings alone leave a filing unknown", kWarnings, false, 3, "warnings-only",
         kWarningFindings},
        {"and pass a check", kWarnings, true, 0, "checked-with-warnings", kWarningFindings},
    };
    // The same file is sent each time without --again, so none of these answers may count as a
    // filing, not even the one whose outcome is unknown.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The status is 200 for errors too, so the outcome has to come from the body.
        server.willAnswer(CannedAnswer(200, c.answer));
        const CliRun r =
            send(c.dryRun ? std::vector<std::string>{"--test"} : std::vector<std::string>{});
        EXPECT_EQ(r.exit, c.exit) << r.out << r.err;
        const json line = onlyLine(r);
        EXPECT_EQ(line.value("outcome", ""), c.outcome) << r.out;
        EXPECT_EQ(line.value("findings", json()), c.findings) << r.out;
        EXPECT_FALSE(fileExists(base(xml) + "-potvrzeni.p7s"));
    }

    // Without --json each finding has a line of its own before the file's.
    server.willAnswer(CannedAnswer(200, kStoppingList));
    // Called with its own arguments because send produces the JSON form.
    const CliRun text = runCli(dir,
                               {"send", "--email", "jana@example.cz", "--portal",
                                server.baseUrl() + "/dpr/epo_podani", xml},
                               serverEnv());
    EXPECT_EQ(text.exit, 2);
    const auto lines = text.lines();
    // Two findings and the file's own line. An assertion, since the lines are indexed below.
    ASSERT_EQ(lines.size(), 3u) << text.out;
    EXPECT_EQ(lines[0], xml +
                            ": Zpráva z EET brány: Věta <VetaD> nemá údaj \"dan1\", doplňte ho na "
                            "řídku 12 kritická chyba ZK, oddíl A.4, položka dan1, řádek 12");
    // This finding has no section, item or row, so those words are left out of the line and not
    // printed empty.
    EXPECT_EQ(lines[1], xml +
                            ": Zpráva z EET brány: Částka <kc_dan> & záloha se liší o 1 Kč "
                            "propustná chyba UPOZ");
    EXPECT_TRUE(has(lines[2], "zastavila")) << lines[2];
}

TEST_F(CliAnswersTest, AHandOverIsAFilingAndNeverACleanCheck) {
    // The name under which the latest hand-over is kept beside the submission.
    const std::string handedOver = base(xml) + "-predani.xml";
    const std::string first =
        "<?xml version=\"1.0\"?><Odpoved><Potvrzeni ID_predani=\"P-0001\" Heslo=\"abc\"/>"
        "</Odpoved>";
    const std::string second =
        "<Odpoved><Potvrzeni ID_predani=\"P-0002\" Heslo=\"xyz\"/></Odpoved>";

    // Asked only to check, the portal took it all the same: kept, to be looked up.
    server.willAnswer(CannedAnswer(200, first));
    const CliRun dryRun = send({"--test"});
    // Exit code 3, as for other unknown outcomes: a check was asked for, but the portal may have
    // taken the filing, so neither success nor failure would be true.
    EXPECT_EQ(dryRun.exit, 3) << dryRun.out << dryRun.err;
    json line = onlyLine(dryRun);
    EXPECT_EQ(line.value("outcome", ""), "dry-run-handover");
    EXPECT_EQ(line.value("verdict", ""), "unknown");
    EXPECT_EQ(line.value("handover_id", ""), "P-0001");
    EXPECT_EQ(line.value("saved", ""), handedOver);
    EXPECT_TRUE(has(line.value("message", ""), "Na zkušební odeslání takto odpovědět neměla"))
        << dryRun.out;
    EXPECT_EQ(slurp(handedOver), first);

    // That hand-over is a filing: sent again only with --again.
    const CliRun refused = send();
    EXPECT_EQ(refused.exit, 1) << refused.out;
    line = onlyLine(refused);
    EXPECT_EQ(line.value("outcome", ""), "already-filed");
    EXPECT_TRUE(has(line.value("message", ""), "ID předání P-0001")) << refused.out;
    EXPECT_TRUE(has(line.value("message", ""), "--again")) << refused.out;
    EXPECT_EQ(server.requests().size(), 1u);

    server.willAnswer(CannedAnswer(200, second));
    const CliRun again = send({"--again"});
    EXPECT_EQ(again.exit, 0) << again.out << again.err;
    line = onlyLine(again);
    EXPECT_EQ(line.value("outcome", ""), "accepted-later");
    EXPECT_EQ(line.value("verdict", ""), "done");
    EXPECT_EQ(line.value("handover_id", ""), "P-0002");
    EXPECT_EQ(line.value("saved", ""), handedOver);
    // The earlier hand-over moves to a name with its own ID before the new one takes the usual
    // place, so sending again loses no proof of the first.
    EXPECT_EQ(line.value("kept_aside", ""), base(xml) + "-predani-P-0001.xml");
    EXPECT_EQ(slurp(handedOver), second);
    EXPECT_EQ(slurp(base(xml) + "-predani-P-0001.xml"), first);
    EXPECT_EQ(server.requests().size(), 2u);

    // The latest hand-over is the one named.
    const CliRun thirdTime = send();
    // Two hand-overs are on disk now, and the message has to take its ID from the one under the
    // usual name, not from the one set aside.
    EXPECT_EQ(thirdTime.exit, 1) << thirdTime.out;
    EXPECT_TRUE(has(onlyLine(thirdTime).value("message", ""), "ID předání P-0002"))
        << thirdTime.out;
    EXPECT_EQ(server.requests().size(), 2u);
}

// Who sealed a receipt and whether the seal was traced to a root, on both of
// the command line's ways to it; the roots come from SSL_CERT_FILE.
TEST_F(CliAnswersTest, AReceiptNamesItsSealerAndWhetherItsSealWasTracedToARoot) {
    const std::string withRoot = dir.file("s-korenem.pem");
    // The variable names a single bundle, so the test server's authority is in it beside the
    // facility's root.
    writeText(withRoot, slurp(server.caBundle()) + slurp(facility.caPemPath));
    struct Case {
        const char* what;
        std::string trustFile;
        bool traced;
        const char* says;
    } const cases[] = {
        {"the facility's root not among the trusted", server.caBundle(), false,
         ", cesta ke kořenové autoritě neověřena"},
        {"the facility's root in SSL_CERT_FILE", withRoot, true, ", ověřeno ke kořenové autoritě"},
    };
    const std::string confirmation = base(xml) + "-potvrzeni.p7s";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::map<std::string, std::string> env{{"SSL_CERT_FILE", c.trustFile}};
        server.willAnswer(CannedAnswer(200, receipts::receipt(facility, "4711")));
        // The second case finds the receipt saved by the first and would be refused without
        // --again.
        const CliRun sent = runCli(dir, sendArgs({xml}, {"--again"}), env);
        EXPECT_EQ(sent.exit, 0) << sent.out << sent.err;
        // Reads the receipt just saved, with the same roots, so both commands have to say the same
        // about the seal. An untraced chain is reported in the message and does not change the
        // exit code.
        const CliRun read = runCli(dir, {"receipt", "--json", confirmation}, env);
        EXPECT_EQ(read.exit, 0) << read.out << read.err;
        for (const json& line : {onlyLine(sent), onlyLine(read)}) {
            // The seal's subject as it reads: the facility's name first.
            const std::string sealer = line.value("sealed_by", "");
            // rfind with position 0 matches only at the very start, so this tests for a prefix.
            EXPECT_EQ(sealer.rfind(receipts::kFacility, 0), 0u) << line;
            // The default is the opposite of what is expected, so a missing key fails the check
            // instead of passing for false.
            EXPECT_EQ(line.value("chain_trusted", !c.traced), c.traced) << line;
            EXPECT_TRUE(has(line.value("message", ""), "zapečetil " + sealer + c.says)) << line;
        }
    }

    // Sealed by anyone but the facility, even under a trusted root: kept, no
    // filing, and yet it may prove one: the next sending asks first.
    const auto stranger = receipts::makeFacility("Jana Účetní", dir.file("jana-root.pem"));
    // The stranger's root replaces the facility's in the bundle. The chain can now be traced,
    // which leaves the sealer's name as the only thing wrong with the receipt.
    writeText(withRoot, slurp(server.caBundle()) + slurp(stranger.caPemPath));
    const std::map<std::string, std::string> env{{"SSL_CERT_FILE", withRoot}};
    const std::string forgedReceipt = receipts::receipt(stranger, "77777");
    server.willAnswer(CannedAnswer(200, forgedReceipt));
    const CliRun forged = runCli(dir, sendArgs({xml}, {"--again"}), env);
    EXPECT_EQ(forged.exit, 3) << forged.out << forged.err;
    const json line = onlyLine(forged);
    EXPECT_EQ(line.value("outcome", ""), "receipt-unverifiable");
    EXPECT_TRUE(has(line.value("message", ""),
                    "nezapečetilo ho Společné technické zařízení "
                    "správců daně, ale Jana Účetní"))
        << forged.out;
    // Kept byte for byte under the usual receipt name, in place of the earlier one. EXPECT_EQ
    // would print both binary files on a failure.
    EXPECT_TRUE(slurp(confirmation) == forgedReceipt);
    // Sent without --again: the doubtful receipt is enough to hold the filing back, and the
    // message gives its number so that it can be looked up.
    const CliRun again = runCli(dir, sendArgs({xml}), env);
    EXPECT_EQ(again.exit, 1) << again.out;
    EXPECT_EQ(onlyLine(again).value("outcome", ""), "already-filed");
    EXPECT_TRUE(has(again.out, "číslo 77777")) << again.out;
}

}  // namespace
