// `tarnovel-cli status` as a user runs it: the built program asking the
// HTTPS stand-in about submissions filed or handed over before, its lines,
// JSON objects and exit codes, and what it keeps. It never files anything.
#include <filesystem>

#include "tests/cli/CliRun.h"

namespace {

// ID_predani and Heslo come back as C and H in the question about a hand-over, so the body
// "C=P-5&H=tajne" expected further down follows from these two values.
const char kHandOver[] = "<Odpoved><Potvrzeni ID_predani=\"P-5\" Heslo=\"tajne\"/></Odpoved>";

class CliStatusTest : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        // Whatever reached the submission address would come back as a filing.
        server.willAnswer(CannedAnswer(200, receipts::receipt(facility, "SPATNE")));
    }
    // Runs after each test of the fixture, also when an assertion in its body stopped it early.
    // The request line is printed on failure, which shows what was posted.
    void TearDown() override {
        for (const ReceivedRequest& r : server.requests())
            EXPECT_FALSE(has(r.requestLine, "epo_podani")) << r.requestLine;
    }
    // Options go before the files: with {"--json"} and one file the command is status --portal URL
    // --json FILE.
    std::vector<std::string> statusArgs(const std::vector<std::string>& files,
                                        std::vector<std::string> extra = {}) const {
        // The submission address is what the user configures. The program swaps its last path
        // segment for the service it asks, so /dpr/epo_podani leads to /dpr/epo_stav or
        // /dpr/epo_prijeti.
        std::vector<std::string> a{"status", "--portal", server.baseUrl() + "/dpr/epo_podani"};
        a.insert(a.end(), extra.begin(), extra.end());
        a.insert(a.end(), files.begin(), files.end());
        return a;
    }
};

TEST_F(CliStatusTest, SaysTheStateThePortalGivesWithItsExitCode) {
    const auto files = submissions(1);
    writeText(base(files[0]) + "-potvrzeni.p7s",
              receipts::receipt(facility, "2026000123", "15.12.2026", "Xy12"));
    // Exit status 0 covers both a processed filing and one still waiting, 2 means rejected, and 3
    // means that no known state could be read. The outcome is looked for in the JSON run and the
    // text in the plain one.
    const struct {
        const char* what;
        CannedAnswer answer;
        int exit;
        const char* outcome;
        const char* says;
    } cases[] = {
        {"not processed yet, as attributes",
         {200,
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?><stav por_podani=\"4\" "
          "d_podani=\"15.12.2026\" "
          "cas_podani=\"10:11\" stav_podapl=\"1\" stav_podapl_text=\"Čeká na zpracování\"/>"},
         0,
         "not-processed-yet",
         "podání číslo 2026000123 (15.12.2026): Daňová aplikace: Čeká na zpracování; Podáno: "
         "15.12.2026 10:11. Podatelna podání přijala, daňová aplikace ho zatím nezpracovala."},
        {"rejected, as child elements",
         {200,
          "<stav><stav_podapl>2</stav_podapl><pozn_pripodapl>Chybí příloha"
          "</pozn_pripodapl></stav>"},
         2,
         "rejected",
         "Daňová aplikace: odmítnuto; Poznámka: Chybí příloha"},
        {"processed",
         {200, "<stav stav_podapl=\"3\" stav_podapl_text=\"Zpracováno\"/>"},
         0,
         "processed",
         "Daňová aplikace podání zpracovala."},
        {"a state nobody knows",
         {200, "<stav stav_podapl=\"5\"/>"},
         3,
         "unknown-state",
         "„5“, který program nezná"},
        {"a page",
         {200, "<html><body>Údržba</body></html>"},
         3,
         "unexpected-answer",
         "není stav podání (HTTP 200)"},
        {"a server error", {503, "Service Unavailable"}, 3, "unexpected-answer", "HTTP 503"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // One answer serves both runs of the case, so the plain and the JSON form must agree on
        // the exit status.
        server.willAnswerAt("epo_stav", c.answer);
        const CliRun r = runCli(dir, statusArgs(files), serverEnv());
        EXPECT_EQ(r.exit, c.exit) << r.out << r.err;
        EXPECT_TRUE(has(r.out, files[0] + ": ")) << r.out;
        EXPECT_TRUE(has(r.out, c.says)) << r.out;
        const CliRun j = runCli(dir, statusArgs(files, {"--json"}), serverEnv());
        EXPECT_EQ(j.exit, c.exit);
        EXPECT_TRUE(has(j.out, std::string("\"outcome\":\"") + c.outcome + "\"")) << j.out;
    }
    const auto requests = server.requests();
    // Six cases with two runs each make twelve, so each run asks exactly once, even after the 503
    // or the HTML page.
    ASSERT_EQ(requests.size(), 12u);
    for (const ReceivedRequest& q : requests) {
        EXPECT_EQ(q.requestLine, "POST /dpr/epo_stav HTTP/1.1");
        EXPECT_EQ(q.body, "C=2026000123&H=Xy12");
    }

    // --json gives every field the portal gave, known or not; its texts never
    // reach the terminal raw.
    server.willAnswerAt("epo_stav", {200,
                                     "<stav stav_podapl=\"3\" nove=\"x\"><stav_podapl_text>"
                                     "Zpracováno&#x1b;[31m</stav_podapl_text>"
                                     "<c_ufo_prij>451</c_ufo_prij></stav>"});
    const CliRun j = runCli(dir, statusArgs(files, {"--json"}), serverEnv());
    // The expected order is not the order of the answer: c_ufo_prij came last there, and nove, an
    // attribute of the root, ends the object. The bytes EF BF BD are U+FFFD in UTF-8, put where
    // the escape character was; the harmless rest "[31m" stays.
    EXPECT_TRUE(has(j.out,
                    "\"state\":{\"c_ufo_prij\":\"451\",\"stav_podapl\":\"3\","
                    "\"stav_podapl_text\":\"Zpracováno\xEF\xBF\xBD[31m\",\"nove\":\"x\"}"))
        << j.out;
    EXPECT_TRUE(has(j.out, "\"asked\":\"state\",\"number\":\"2026000123\"")) << j.out;
    const CliRun plain = runCli(dir, statusArgs(files), serverEnv());
    EXPECT_FALSE(has(plain.out, "\x1b")) << plain.out;

    // A receipt's number is the portal's too: sent as it is, never shown raw.
    writeText(base(files[0]) + "-potvrzeni.p7s",
              receipts::receipt(facility, "77&#x1b;[2J", "1.1.2027", "Xy12"));
    const CliRun odd = runCli(dir, statusArgs(files), serverEnv());
    // The number goes out percent-encoded, escape as %1B and the bracket as %5B, so the portal
    // gets back exactly what it issued, while the screen shows the replacement character.
    EXPECT_EQ(server.requests().back().body, "C=77%1B%5B2J&H=Xy12");
    EXPECT_TRUE(has(odd.out, "podání číslo 77\xEF\xBF\xBD[2J (1.1.2027)")) << odd.out;
    EXPECT_FALSE(has(odd.out, "\x1b")) << odd.out;

    // Another address of the portal: the question goes beside it.
    const CliRun moved = runCli(
        dir, {"status", "--portal", server.baseUrl() + "/jinde/epo_podani", files[0]}, serverEnv());
    // The last answer, with stav_podapl 3, still stands for epo_stav, so exit status 0 shows the
    // question also found it under /jinde.
    EXPECT_EQ(moved.exit, 0) << moved.out << moved.err;
    EXPECT_EQ(server.requests().back().requestLine, "POST /jinde/epo_stav HTTP/1.1");
}

// The first submission has a stored hand-over and no receipt, so status asks epo_prijeti instead
// of epo_stav. The gateway first says it is not processed, then hands out the receipt.
TEST_F(CliStatusTest, AHandOverGetsItsReceiptOnceTheFilingIsProcessed) {
    const auto files = submissions(2);
    // Signed now so that the send at the end is stopped by the stored receipt and not by an absent
    // signature.
    ASSERT_EQ(runCli(dir, {"sign", "--pfx", dir.file("cert.pfx"), "--password-file",
                           dir.file("heslo"), files[0]})
                  .exit,
              0);
    writeText(base(files[0]) + "-predani.xml", kHandOver);
    server.willAnswerAt("epo_prijeti",
                        {200,
                         "<Chyby><Chyba Typ=\"I\" Zkr=\"NEZPRAC\"><Text>Podání ještě "
                         "nebylo zpracováno</Text></Chyba></Chyby>"});
    // The second was never filed: nothing to ask; the batch goes on past it.
    const CliRun waiting = runCli(dir, statusArgs(files), serverEnv());
    EXPECT_EQ(waiting.exit, 3) << waiting.out << waiting.err;
    const auto lines = waiting.lines();
    // Two files give three lines: the gateway's message and the program's own conclusion for the
    // first, one line for the second.
    ASSERT_EQ(lines.size(), 3u) << waiting.out;
    EXPECT_EQ(lines[0], files[0] +
                            ": Zpráva z EET brány: Podání ještě nebylo zpracováno "
                            "informace NEZPRAC");
    EXPECT_TRUE(has(lines[1], "potvrzení o podání zatím nevydala")) << lines[1];
    EXPECT_TRUE(has(lines[2], files[1] + ": U podání " + files[1] + " není uložené")) << lines[2];
    EXPECT_FALSE(fileExists(base(files[0]) + "-potvrzeni.p7s"));
    // One request for two files: the second has neither a receipt nor a hand-over beside it, so
    // nothing goes out for it.
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].requestLine, "POST /dpr/epo_prijeti HTTP/1.1");
    EXPECT_EQ(server.requests()[0].body, "C=P-5&H=tajne");

    const std::string receipt = receipts::receipt(facility, "2026000777", "18.12.2026");
    server.willAnswerAt("epo_prijeti", CannedAnswer(200, receipt));
    // The second file is left out from here on, or its own result would show in the exit status.
    const std::vector<std::string> first{files[0]};
    const CliRun fetched = runCli(dir, statusArgs(first, {"--json"}), serverEnv());
    EXPECT_EQ(fetched.exit, 0) << fetched.out << fetched.err;
    EXPECT_TRUE(has(fetched.out, "\"outcome\":\"receipt-fetched\"")) << fetched.out;
    EXPECT_TRUE(has(fetched.out, "\"handover_id\":\"P-5\"")) << fetched.out;
    EXPECT_TRUE(has(fetched.out, "\"number\":\"2026000777\",\"date\":\"18.12.2026\""))
        << fetched.out;
    EXPECT_TRUE(has(fetched.out, "\"saved\":\"" + base(files[0]) + "-potvrzeni.p7s\""));
    // The receipt must be stored byte for byte, as its seal covers the exact content. Comparing
    // inside EXPECT_TRUE keeps a failure from printing the binary data.
    EXPECT_TRUE(slurp(base(files[0]) + "-potvrzeni.p7s") == receipt);
    // Fetching the receipt leaves the hand-over file as it was.
    EXPECT_EQ(slurp(base(files[0]) + "-predani.xml"), kHandOver);

    // A filing is never made by asking: sending it now wants --again.
    const CliRun again = runCli(dir, sendArgs(first), serverEnv());
    // The receipt fetched by status counts like one from a direct filing, so send refuses, and
    // TearDown confirms that no request reached the submission address.
    EXPECT_EQ(again.exit, 1);
    EXPECT_TRUE(has(again.out, "\"outcome\":\"already-filed\"")) << again.out;
}

}  // namespace
