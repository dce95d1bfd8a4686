/*
 * Tests how an answer from the portal is understood and then stored. A sealed receipt is opened,
 * its seal checked and its filing read; any other body is sorted into an error list, an offline
 * acknowledgement or something else, and the findings of an error list decide whether the filing
 * stops. The last tests turn to the disk, where a new answer takes the main name only after the
 * earlier file has been put aside. Receipts are sealed on the spot by facilities made for the
 * test, each with its own file of roots.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "submit/Answer.h"
#include "submit/KeptFile.h"
#include "tests/submit/Receipts.h"
#include "tests/support/TempDir.h"

namespace {

// The order of the members matters: facility writes its roots into dir while it is being
// initialised, so dir has to be declared first.
class ReceiptTest : public ::testing::Test {
protected:
    TempDir dir;
    receipts::Facility facility =
        receipts::makeFacility(receipts::kFacility, dir.file("roots.pem"));
};

TEST_F(ReceiptTest, ReadsTheFilingAndWhoSealedIt) {
    const auto r = readReceipt(receipts::receipt(facility, "123456789", "15.12.2026", "Ab9x"),
                               facility.caPemPath);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->signatureValid);
    EXPECT_TRUE(r->hasFiling);
    EXPECT_EQ(r->number, "123456789");
    EXPECT_EQ(r->date, "15.12.2026");
    EXPECT_EQ(r->password, "Ab9x");
    // The signer is shown as two names joined by a comma, the facility's own name first.
    EXPECT_EQ(r->sealedBy, std::string(receipts::kFacility) + ", Finanční správa (test)");
    EXPECT_FALSE(r->testFacility);
    EXPECT_TRUE(r->chainTrusted);
}

TEST_F(ReceiptTest, ChainIsTrustedOnlyWhenTheRootIsInTheStore) {
    // The system's store does not hold the tests' CA (nor, usually, the
    // Czech qualified roots): the seal still verifies, the chain does not.
    const auto r = readReceipt(receipts::receipt(facility, "1"));
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->signatureValid);
    EXPECT_FALSE(r->chainTrusted);

    // This facility bears the same name but has roots of its own. The receipt is checked against
    // those, so a matching name must not be enough for the chain.
    TempDir other;
    const auto stranger = receipts::makeFacility(receipts::kFacility, other.file("roots.pem"));
    const auto r2 = readReceipt(receipts::receipt(facility, "1"), stranger.caPemPath);
    ASSERT_TRUE(r2);
    EXPECT_TRUE(r2->signatureValid);
    EXPECT_FALSE(r2->chainTrusted);
}

TEST_F(ReceiptTest, TellsAlteredTestModeForeignAndIncompleteReceiptsApart) {
    TempDir other;
    const auto test = receipts::makeFacility(receipts::kTestFacility, other.file("roots.pem"));
    const auto ascii = receipts::makeFacility("Testovaci zarizeni - NELZE UCINIT PLATNE PODANI",
                                              other.file("roots2.pem"));
    // In capitals with their accents, and with the accents as combining marks.
    const auto capitals = receipts::makeFacility("Testovací zařízení – NELZE UČINIT PLATNÉ PODÁNÍ",
                                                 other.file("roots3.pem"));
    // Here each accent is a separate mark after its letter (U+030C after c, U+0301 after e and i),
    // the words are in lower case and two blanks precede one of them. Recognising the name
    // therefore means levelling case, accents and runs of blanks before comparing.
    const auto decomposed = receipts::makeFacility(
        "Testovací zařízení - nelze uc\xCC\x8Cinit  platne\xCC\x81 podani\xCC\x81",
        other.file("roots4.pem"));
    // Anyone may seal a PKCS#7: the filer's own certificate, say.
    const auto stranger = receipts::makeFacility("Jana Účetní", other.file("roots5.pem"));
    const auto upperFacility = receipts::makeFacility("SPOLEČNÉ TECHNICKÉ ZAŘÍZENÍ SPRÁVCŮ DANĚ",
                                                      other.file("roots6.pem"));
    // The flags are independent of each other. An altered receipt still reports a filing and the
    // facility's name, so hasFiling and sealedByFacility prove nothing unless signatureValid holds
    // as well. A receipt without a password, or with Podani under another root element, has a
    // valid seal but no filing.
    struct Case {
        const char* what;
        std::string der;
        bool signatureValid, hasFiling, testFacility, sealedByFacility;
    } const cases[] = {
        {"content altered after sealing", receipts::altered(receipts::receipt(facility, "555")),
         false, true, false, true},
        {"test facility", receipts::receipt(test, "1"), true, true, true, false},
        {"test facility named without diacritics", receipts::receipt(ascii, "1"), true, true, true,
         false},
        {"test facility named in capitals", receipts::receipt(capitals, "1"), true, true, true,
         false},
        {"test facility with combining accents and doubled blanks",
         receipts::receipt(decomposed, "1"), true, true, true, false},
        {"sealed by someone else", receipts::receipt(stranger, "77777"), true, true, false, false},
        {"the facility named in capitals", receipts::receipt(upperFacility, "2"), true, true, false,
         true},
        {"no password",
         receipts::seal(facility, "<Pisemnost><Podani Cislo=\"1\" Datum=\"d\"/></Pisemnost>"), true,
         false, false, true},
        {"Podani outside Pisemnost",
         receipts::seal(facility, "<Jine><Podani Cislo=\"1\" Datum=\"d\" Heslo=\"h\"/></Jine>"),
         true, false, false, true},
        {"content is no XML", receipts::seal(facility, "potvrzení"), true, false, false, true},
    };
    // Every receipt is read against the roots of the fixture's facility, whoever sealed it. For
    // the others the chain cannot be traced, which is why chainTrusted is not compared here.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = readReceipt(c.der, facility.caPemPath);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->signatureValid, c.signatureValid);
        EXPECT_EQ(r->hasFiling, c.hasFiling);
        EXPECT_EQ(r->testFacility, c.testFacility);
        EXPECT_EQ(r->sealedByFacility, c.sealedByFacility);
    }
    // Altering turns 555 into 655, and the reader returns the altered number. What is read from a
    // receipt with a broken seal is the content as it came, not as it was sealed.
    EXPECT_EQ(readReceipt(receipts::altered(receipts::receipt(facility, "555")))->number, "655");
}

TEST_F(ReceiptTest, AnswersOfEveryKind) {
    const std::string receipt = receipts::receipt(facility, "42");
    // The kind depends on the exact spelling of the element names and on XML that is complete, so
    // lower-case names and a document cut short both end up as Other. The garbage row passes its
    // length, 12, because its zero byte would otherwise end the string after four bytes.
    struct Case {
        const char* what;
        std::string body;
        AnswerKind kind;
    } const cases[] = {
        {"receipt", receipt, AnswerKind::Receipt},
        {"error list", "<Chyby><Chyba Typ=\"K\" Zkr=\"X\"><Text>t</Text></Chyba></Chyby>",
         AnswerKind::ErrorList},
        {"offline acknowledgement",
         "<?xml version=\"1.0\"?><Odpoved><Potvrzeni ID_predani=\"77\" Heslo=\"h\"/></Odpoved>",
         AnswerKind::Offline},
        {"acknowledgement without its ID", "<Odpoved><Potvrzeni Heslo=\"h\"/></Odpoved>",
         AnswerKind::Other},
        {"HTML page", "<html><body><h1>Údržba</h1></body></html>", AnswerKind::Other},
        {"empty", "", AnswerKind::Other},
        {"garbage", std::string("\x30\x82\xff\xff\x00garbage", 12), AnswerKind::Other},
        {"cut-off receipt", receipt.substr(0, receipt.size() / 2), AnswerKind::Other},
        {"lower-case names", "<chyby><chyba Typ=\"K\"/></chyby>", AnswerKind::Other},
        {"unfinished XML", "<Chyby><Chyba Typ=\"K\">", AnswerKind::Other},
        {"entity bomb in a DOCTYPE",
         "<!DOCTYPE Chyby [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">"
         "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]><Chyby><Chyba Typ=\"P\"><Text>&c;</Text>"
         "</Chyba></Chyby>",
         AnswerKind::ErrorList},
        {"external entity",
         "<!DOCTYPE Chyby [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><Chyby><Chyba "
         "Typ=\"I\" Zkr=\"&x;\"/></Chyby>",
         AnswerKind::ErrorList},
        {"unterminated DOCTYPE", "<!DOCTYPE Chyby [<!ENTITY", AnswerKind::Other},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(readAnswer(c.body, facility.caPemPath).kind, c.kind);
    }
    // The ID is text and not a number: "0123-77" must keep its leading zero and its dash.
    const Answer offline =
        readAnswer("<Odpoved><Potvrzeni ID_predani=\"0123-77\" Heslo=\"tajne\"/></Odpoved>");
    EXPECT_EQ(offline.offlineId, "0123-77");
    EXPECT_EQ(offline.offlinePassword, "tajne");
    // Nothing is read from outside: the entity stays unexpanded.
    const Answer external = readAnswer(cases[11].body);
    ASSERT_EQ(external.findings.size(), 1u);
    // Lines such as "root:" would come from the password file that the entity points to; finding
    // one in the code would mean that the file had been read.
    EXPECT_EQ(external.findings[0].code.find("root:"), std::string::npos);
}

// Only I, N and P let a filing through. A type the reader does not know, such as X, and an empty
// one stop it as well, so a new kind of error cannot pass for a warning.
TEST(ErrorList, StopsOnStructureCriticalAndServerErrorsOnly) {
    struct Case {
        const char* type;
        bool stops;
    } const cases[] = {{"I", false}, {"N", false}, {"P", false}, {"S", true},
                       {"K", true},  {"E", true},  {"X", true},  {"", true}};
    std::string all = "<Chyby>";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        const std::string one = std::string("<Chyby><Chyba Typ=\"") + c.type +
                                "\" Zkr=\"Z1\" Radek=\"3\"><Text>text</Text></Chyba></Chyby>";
        const Answer a = readAnswer(one);
        ASSERT_EQ(a.findings.size(), 1u);
        EXPECT_EQ(a.findings[0].type, c.type);
        EXPECT_EQ(a.findings[0].code, "Z1");
        EXPECT_EQ(a.findings[0].stops, c.stops);
        // With a single finding in the list, the answer for the whole list must equal that
        // finding's own flag.
        EXPECT_EQ(anyStops(a.findings), c.stops);
    }
    const Answer warnings =
        readAnswer("<Chyby><Chyba Typ=\"P\" Zkr=\"A\"/><Chyba Typ=\"I\" Zkr=\"B\"/></Chyby>");
    EXPECT_FALSE(anyStops(warnings.findings));
    EXPECT_FALSE(isCleanTestCheck(warnings.findings));
    // One stopping finding is enough, even when it comes after a warning.
    const Answer mixed =
        readAnswer("<Chyby><Chyba Typ=\"P\" Zkr=\"A\"/><Chyba Typ=\"S\" Zkr=\"B\"/></Chyby>");
    EXPECT_TRUE(anyStops(mixed.findings));
    EXPECT_TRUE(isCleanTestCheck(
        readAnswer("<Chyby><Chyba Typ=\"I\" Zkr=\"TEST_REZIM\"><Text>Testovací režim</Text>"
                   "</Chyba></Chyby>")
            .findings));
    // The TEST_REZIM note makes a check clean only when no warning stands beside it; here the
    // added P spoils it.
    EXPECT_FALSE(isCleanTestCheck(
        readAnswer("<Chyby><Chyba Typ=\"I\" Zkr=\"TEST_REZIM\"/><Chyba Typ=\"P\" Zkr=\"A\"/>"
                   "</Chyby>")
            .findings));
}

// An error list as a person reads it: whatever its encoding, with entities,
// character references and CDATA decoded, and where each finding points.
TEST(ErrorList, ReadsEachFindingAsWritten) {
    // The encoded rows hold raw bytes, for example ED for í and 9A for š in windows-1250, split
    // where the next letter would be read as a hex digit. Controls become U+FFFD whether they come
    // as a raw byte (1B) or as a reference (&#x9b;). A line break becomes one blank here, whereas
    // gatewayMessages drops it.
    struct Case {
        const char* what;
        std::string body;
        std::string text;
    } const cases[] = {
        {"entities and character references",
         "<Chyby><Chyba Typ=\"K\" Zkr=\"Z\"><Text>V &lt;VetaD&gt; chyb&#237; &quot;k_uladis&quot;"
         "</Text></Chyba></Chyby>",
         "V <VetaD> chybí \"k_uladis\""},
        {"CDATA",
         "<Chyby><Chyba Typ=\"K\" Zkr=\"Z\"><Text><![CDATA[Věta <D> "
         "chybí]]></Text></Chyba></Chyby>",
         "Věta <D> chybí"},
        {"text and CDATA mixed",
         "<Chyby><Chyba Typ=\"K\" Zkr=\"Z\"><Text>a <![CDATA[<b>]]> c</Text></Chyba></Chyby>",
         "a <b> c"},
        {"windows-1250 as declared",
         "<?xml version=\"1.0\" encoding=\"windows-1250\"?><Chyby><Chyba Typ=\"K\" Zkr=\"Z\">"
         "<Text>Chyb\xED \xFA"
         "daj \x9A"
         "e\xE8</Text></Chyba></Chyby>",
         "Chybí údaj šeč"},
        {"ISO-8859-2 as declared",
         "<?xml version='1.0' encoding='ISO-8859-2'?><Chyby><Chyba Typ=\"K\" Zkr=\"Z\">"
         "<Text>\xB9\xE8\xF8</Text></Chyba></Chyby>",
         "ščř"},
        {"UTF-8 with a byte-order mark",
         "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?><Chyby><Chyba Typ=\"K\" "
         "Zkr=\"Z\"><Text>Řádek</Text></Chyba></Chyby>",
         "Řádek"},
        {"one malformed byte spoils only itself",
         "<Chyby><Chyba Typ=\"K\" Zkr=\"Z\"><Text>ch\xFFyba</Text></Chyba></Chyby>",
         "ch\xEF\xBF\xBDyba"},
        {"an escape sequence from the portal does not pass",
         "<Chyby><Chyba Typ=\"K\" Zkr=\"Z\"><Text>\x1B[2Jsmazáno&#x9b;</Text></Chyba></Chyby>",
         "\xEF\xBF\xBD[2Jsmazáno\xEF\xBF\xBD"},
        {"lines of a text become one",
         "<Chyby><Chyba Typ=\"K\" Zkr=\"Z\"><Text>a\r\nb</Text></Chyba></Chyby>", "a b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Answer a = readAnswer(c.body);
        // Both assertions come before the index, since reading findings[0] of an empty list would
        // be undefined.
        ASSERT_EQ(a.kind, AnswerKind::ErrorList);
        ASSERT_EQ(a.findings.size(), 1u);
        EXPECT_EQ(a.findings[0].text, c.text);
    }
    // Each attribute goes to a field of its own: Oddil to section, Polozka to item, Radek to row,
    // DoplInfo to detail. The second finding has none of these and no Text, and must give empty
    // strings without borrowing from the first.
    const Answer pointed = readAnswer(
        "<Chyby><Chyba Typ=\"N\" Zkr=\"KH07\" Oddil=\"A.4\" Polozka=\"dan1\" Radek=\"12\" "
        "DoplInfo=\"CZ1234\"><Text>Nesouhlasí</Text></Chyba><Chyba Typ=\"I\" Zkr=\"I1\"/></Chyby>");
    ASSERT_EQ(pointed.findings.size(), 2u);
    const Finding& f = pointed.findings[0];
    EXPECT_EQ(f.type, "N");
    EXPECT_EQ(f.code, "KH07");
    EXPECT_EQ(f.section, "A.4");
    EXPECT_EQ(f.item, "dan1");
    EXPECT_EQ(f.row, "12");
    EXPECT_EQ(f.detail, "CZ1234");
    EXPECT_EQ(f.text, "Nesouhlasí");
    EXPECT_EQ(pointed.findings[1].text, "");
    EXPECT_EQ(pointed.findings[1].section, "");
}

TEST(KeptFile, NamesFromPortalNumbersAreSafe) {
    // Replacement works byte by byte, so č and í give two underscores each and "čís lo" becomes
    // "____s_lo". Only a leading dot is replaced, later ones stay: "../../etc/x" becomes
    // "_._.._etc_x", which holds no slash and so cannot leave the folder. An empty number gets a
    // fixed word.
    const std::pair<const char*, const char*> cases[] = {
        {"123456789", "123456789"}, {"../../etc/x", "_._.._etc_x"}, {"", "bez-cisla"},
        {".skryty", "_skryty"},     {"čís lo", "____s_lo"},         {"a/b\\c:d", "a_b_c_d"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(fileNamePart(in), out) << in;
    // A name is cut at 64 bytes, so a very long number still leaves room for the stem and the
    // extension.
    EXPECT_EQ(fileNamePart(std::string(200, '7')).size(), 64u);
}

TEST(KeptFile, TheEarlierFileIsKeptUnderItsNumberAndNeverOverwritten) {
    TempDir dir;
    const std::string target = dir.file("p-potvrzeni.p7s"), stem = dir.file("p-potvrzeni");
    const AnswerNames names{target, stem, ".p7s"};
    auto text = [](const std::string& path) {
        const auto b = readBytes(path);
        return std::string(b.begin(), b.end());
    };
    // This claims the number 1 for whatever lies under the main name, even when that is the second
    // answer. The clash it causes is wanted: the third call then finds the name with that number
    // already in use.
    auto earlierIsOne = [](const std::string&) { return std::string("1"); };
    // Nothing lies under the main name yet, so the answer goes straight there and there is no file
    // to put aside.
    KeptFile k = keepAnswer(names, "první", "1", earlierIsOne);
    ASSERT_TRUE(k.ok) << k.error;
    EXPECT_EQ(k.path, target);
    EXPECT_EQ(k.asidePath, "");
    k = keepAnswer(names, "druhé", "2", earlierIsOne);
    ASSERT_TRUE(k.ok) << k.error;
    EXPECT_EQ(k.asidePath, stem + "-1.p7s");
    k = keepAnswer(names, "třetí", "3", earlierIsOne);  // the number's name is taken
    ASSERT_TRUE(k.ok) << k.error;
    // The counter starts at 2: "-1" is taken by the first answer, so the second one goes to "-1-2"
    // and the first stays untouched.
    EXPECT_EQ(k.asidePath, stem + "-1-2.p7s");
    EXPECT_EQ(text(stem + "-1.p7s"), "první");
    EXPECT_EQ(text(stem + "-1-2.p7s"), "druhé");
    EXPECT_EQ(text(target), "třetí");
    // Their own names were only a step on the way.
    EXPECT_FALSE(fileExists(stem + "-2.p7s"));
    EXPECT_FALSE(fileExists(stem + "-3.p7s"));
    // The same answer again needs no second copy.
    k = keepAnswer(names, "třetí", "3", earlierIsOne);
    EXPECT_TRUE(k.ok);
    EXPECT_EQ(k.asidePath, "");
    EXPECT_FALSE(fileExists(stem + "-3.p7s"));
}

TEST(KeptFile, WhenTheEarlierFileCannotBeKeptNothingIsReplaced) {
    TempDir dir;
    const std::string target = dir.file("p-potvrzeni.p7s"), stem = dir.file("p-potvrzeni");
    writeText(target, "jediný důkaz");
    // Every name it could be kept under is taken.
    writeText(stem + "-9.p7s", "jiné");
    // The plain name is taken and so are the numbered ones from -9-2 to -9-999, so the search for
    // a free name has to give up.
    for (int n = 2; n < 1000; ++n) writeText(stem + "-9-" + std::to_string(n) + ".p7s", "jiné");
    // The earlier file reports the number 9 and the new one is 10, so the names that are blocked
    // and the name the new answer may use do not overlap.
    const KeptFile k = keepAnswer({target, stem, ".p7s"}, "nové", "10",
                                  [](const std::string&) { return std::string("9"); });
    // The new answer stays under its own name, and says why not under the main one.
    EXPECT_TRUE(k.ok);
    EXPECT_EQ(k.path, stem + "-10.p7s");
    // ok only says that the answer is on disk. That it is not under the main name shows in path,
    // and the reason in errorCode and error, so a caller has to look at those too.
    EXPECT_EQ(k.errorCode, EEXIST);
    EXPECT_FALSE(k.error.empty());
    // The earlier file is the only copy of its content, so it must still be in place once keeping
    // it aside has failed.
    const auto b = readBytes(target);
    EXPECT_EQ(std::string(b.begin(), b.end()), "jediný důkaz");
    const auto own = readBytes(stem + "-10.p7s");
    EXPECT_EQ(std::string(own.begin(), own.end()), "nové");
}

}  // namespace
