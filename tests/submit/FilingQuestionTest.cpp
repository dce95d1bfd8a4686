// Asking the portal about a filing: where the questions go, how their form is
// written, and what is read out of the state answer in any of its shapes.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "submit/FilingQuery.h"
#include "submit/FilingState.h"
#include "tests/submit/Receipts.h"
#include "tests/support/TempDir.h"

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

Fields fieldsOf(const FilingState& state) {
    Fields fields;
    for (const StateField& f : state.fields) fields.emplace_back(f.name, f.value);
    return fields;
}

TEST(FilingQuestion, GoesBesideTheSubmissionAddressWhateverItIs) {
    const struct {
        const char* submit;
        const char* state;
        const char* handOver;
    } cases[] = {
        {"https://mojedane.gov.cz/dpr/epo_podani", "https://mojedane.gov.cz/dpr/epo_stav",
         "https://mojedane.gov.cz/dpr/epo_prijeti"},
        {"https://127.0.0.1:8443/jinde/epo_podani", "https://127.0.0.1:8443/jinde/epo_stav",
         "https://127.0.0.1:8443/jinde/epo_prijeti"},
        {"https://zkus.example.cz/dpr/", "https://zkus.example.cz/dpr/epo_stav",
         "https://zkus.example.cz/dpr/epo_prijeti"},
        {"https://example.cz", "https://example.cz/epo_stav", "https://example.cz/epo_prijeti"},
        {"https://example.cz/", "https://example.cz/epo_stav", "https://example.cz/epo_prijeti"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.submit);
        EXPECT_EQ(questionUrl(c.submit, FilingQuestion::State), c.state);
        EXPECT_EQ(questionUrl(c.submit, FilingQuestion::HandOverReceipt), c.handOver);
    }
}

TEST(FilingQuestion, IsAFormWhoseValuesCannotBreakIt) {
    endpoint::Target target;
    target.url = "https://example.cz/dpr/epo_podani";
    target.caBundle = "/ca.pem";
    target.proxy = "http://proxy:3128";
    target.limits.overallTimeoutMs = 1234;
    const TransferRequest r =
        filingQuestion(target, FilingQuestion::State, "2026/00 12", "a+b&H=c=d é%");
    EXPECT_EQ(r.url, "https://example.cz/dpr/epo_stav");
    EXPECT_EQ(r.body.bytes, "C=2026%2F00%2012&H=a%2Bb%26H%3Dc%3Dd%20%C3%A9%25");
    EXPECT_EQ(r.body.length(), r.body.bytes.size());
    EXPECT_FALSE(r.body.file);
    EXPECT_EQ(r.body.contentType, "application/x-www-form-urlencoded");
    EXPECT_EQ(r.caBundle, "/ca.pem");
    EXPECT_EQ(r.proxy, "http://proxy:3128");
    EXPECT_EQ(r.limits.overallTimeoutMs, 1234);
    EXPECT_EQ(formValue("Ab-09._~"), "Ab-09._~");
}

TEST(StateAnswer, IsReadFromAttributesOrChildElementsInAnyEncoding) {
    const Fields processed = {{"por_podani", "17"},         {"typ_podani", "DPHDP3"},
                              {"d_podani", "15.12.2026"},   {"cas_podani", "10:11:12"},
                              {"stav_podpre", "2"},         {"stav_podpre_text", "Předzpracováno"},
                              {"stav_podapl", "3"},         {"stav_podapl_text", "Zpracováno"},
                              {"d_pripodapl", "16.12.2026"}};
    // "Odmítnuto – chybí příloha" in Windows-1250.
    const std::string cp1250 = "Odm\xedtnuto \x96 chyb\xed p\xf8\xedloha";
    const struct {
        const char* what;
        std::string body;
        ApplicationState application;
        Fields fields;
    } cases[] = {
        {"attributes of the root",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<StavPodani por_podani=\"17\" "
         "typ_podani=\"DPHDP3\" d_podani=\"15.12.2026\" cas_podani=\"10:11:12\" "
         "stav_podpre=\"2\" stav_podpre_text=\"Předzpracováno\" stav_podapl=\"3\" "
         "stav_podapl_text=\"Zpracováno\" d_pripodapl=\"16.12.2026\"/>",
         ApplicationState::Processed, processed},
        {"child elements, pretty-printed",
         "<odpoved>\n  <stav_podapl_text>\n    Zpracováno\n  </stav_podapl_text>\n"
         "  <stav_podapl>3</stav_podapl>\n  <d_pripodapl>16.12.2026</d_pripodapl>\n"
         "  <stav_podpre_text><![CDATA[Předzpracováno]]></stav_podpre_text>\n"
         "  <stav_podpre>2</stav_podpre>\n  <cas_podani>10:11:12</cas_podani>\n"
         "  <d_podani>15.12.2026</d_podani>\n  <typ_podani>DPHDP3</typ_podani>\n"
         "  <por_podani>17</por_podani>\n</odpoved>",
         ApplicationState::Processed, processed},
        {"both at once; the attribute comes first",
         "<a stav_podapl=\"1\"><stav_podapl>3</stav_podapl><stav_podapl_text>Přijato"
         "</stav_podapl_text></a>",
         ApplicationState::NotYet,
         {{"stav_podapl", "1"}, {"stav_podapl_text", "Přijato"}}},
        {"declared Windows-1250",
         "<?xml version=\"1.0\" encoding=\"windows-1250\"?><a><stav_podapl>2</stav_podapl>"
         "<stav_podapl_text>" +
             cp1250 + "</stav_podapl_text></a>",
         ApplicationState::Rejected,
         {{"stav_podapl", "2"}, {"stav_podapl_text", "Odmítnuto – chybí příloha"}}},
        {"control characters never pass",
         "<a stav_podapl=\"3\" stav_podapl_text=\"Hotovo&#x1b;[2J&#10;konec\"/>",
         ApplicationState::Processed,
         {{"stav_podapl", "3"}, {"stav_podapl_text", "Hotovo\xEF\xBF\xBD[2J konec"}}},
        {"a state this program does not know, and fields it does not know",
         "<a xmlns=\"urn:x\" stav_podapl=\"7\" nove_pole=\"x\"><dalsi>y</dalsi>"
         "<slozene><b/></slozene></a>",
         ApplicationState::Other,
         {{"stav_podapl", "7"}, {"nove_pole", "x"}, {"dalsi", "y"}}},
        {"the same state given twice",
         "<a stav_podapl=\"3\"><stav_podapl>3</stav_podapl><stav_podapl> 3 </stav_podapl></a>",
         ApplicationState::Processed,
         {{"stav_podapl", "3"}}},
        {"no application state at all",
         "<a stav_podpre_text=\"Přijato\"/>",
         ApplicationState::Missing,
         {{"stav_podpre_text", "Přijato"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const StateAnswer a = readStateAnswer(c.body);
        ASSERT_EQ(a.kind, StateAnswerKind::State);
        EXPECT_EQ(a.state.application, c.application);
        EXPECT_EQ(fieldsOf(a.state), c.fields);
    }
}

TEST(StateAnswer, AnythingElseIsNoState) {
    TempDir dir;
    const auto facility = receipts::makeFacility(receipts::kFacility, dir.file("root.pem"));
    const struct {
        const char* what;
        std::string body;
        StateAnswerKind kind;
    } cases[] = {
        {"empty", "", StateAnswerKind::Other},
        {"an HTML page", "<html><body><h1>Služba není dostupná</h1></body></html>",
         StateAnswerKind::Other},
        {"cut off", "<a stav_podapl=\"3\" stav_podapl_text=\"Zprac", StateAnswerKind::Other},
        {"garbage", std::string("\x00\xff\xfe<\x01>", 6), StateAnswerKind::Other},
        {"a receipt", receipts::receipt(facility, "1"), StateAnswerKind::Other},
        {"findings",
         "<Chyby><Chyba Typ=\"K\" Zkr=\"HESLO\"><Text>Neplatné heslo</Text></Chyba>"
         "</Chyby>",
         StateAnswerKind::ErrorList},
        // A portal that says two things at once has said nothing for sure.
        {"a state as two elements, different",
         "<a><stav_podapl>2</stav_podapl><stav_podapl>3</stav_podapl></a>", StateAnswerKind::Other},
        {"one attribute twice", "<a stav_podapl=\"3\" stav_podapl=\"2\"/>", StateAnswerKind::Other},
        {"a date twice, different",
         "<a stav_podapl=\"3\"><d_podani>1.1.2026</d_podani><d_podani>2.1.2026</d_podani></a>",
         StateAnswerKind::Other},
        {"two roots", "<a stav_podapl=\"3\"/><a stav_podapl=\"2\"/>", StateAnswerKind::Other},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const StateAnswer a = readStateAnswer(c.body);
        EXPECT_EQ(a.kind, c.kind);
        EXPECT_TRUE(a.state.fields.empty());
    }
    const StateAnswer list = readStateAnswer(cases[5].body);
    ASSERT_EQ(list.findings.size(), 1u);
    EXPECT_EQ(list.findings[0].code, "HESLO");
    EXPECT_EQ(list.findings[0].text, "Neplatné heslo");
}

}  // namespace
