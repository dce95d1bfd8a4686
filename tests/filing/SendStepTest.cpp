// The checks of the send step before anything leaves: a filing the portal
// confirmed before is found in whatever was kept for the submission, and
// asks for consent before a second one.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

#include "filing/SendStep.h"
#include "tests/submit/Receipts.h"
#include "tests/submit/SignedSubmission.h"
#include "tests/support/TempDir.h"

namespace {

// Each case runs twice, first as a real sending and then as a dry run, with at most one answer
// file beside the submission. Since prepareSending looks only at the folder and is given a target
// that is never reached, the outcome depends on that one file.
TEST(SendStep, AReceiptOrHandOverKeptBesideAsksBeforeFilingAgain) {
    TempDir dir;
    const auto facility = receipts::makeFacility(receipts::kFacility, dir.file("root.pem"));
    const auto test = receipts::makeFacility(receipts::kTestFacility, dir.file("test.pem"));
    const std::string xml = dir.file("podani.xml");
    writeText(xml, "<Pisemnost/>");
    // The signature carries the same text as podani.xml, so preparation gets as far as Ready in
    // each case and the earlier filing is the only thing that varies.
    writeBytes(dir.file("podani.p7s"), bytesOf(derPkcs7("<Pisemnost/>")));
    endpoint::Target nowhere = endpoint::production();  // never reached
    // Receipts are judged against the root of the facility made above, because the test can seal
    // only with keys it made itself.
    nowhere.receiptRoots = facility.caPemPath;
    struct Case {
        const char* what;
        std::string name;  // beside the submission; empty: nothing kept
        std::string content;
        // What should be found, or nullopt for no earlier filing. Only handOver, number and date
        // are compared below; the other values in the initialisers are not. For a hand-over the
        // number is its ID_predani, here P-77, and the date is empty.
        std::optional<EarlierFilingFound> earlier;
    } const cases[] = {
        {"nothing kept", "", "", std::nullopt},
        {"an old answer that is no receipt", "podani-potvrzeni.p7s", "starší odpověď",
         std::nullopt},
        {"a receipt", "podani-potvrzeni.p7s", receipts::receipt(facility, "2026000042", "1.4.2026"),
         EarlierFilingFound{false, "2026000042", "1.4.2026", "", "", true}},
        {"the test facility's receipt: nothing was filed", "podani-potvrzeni.p7s",
         receipts::receipt(test, "1"), std::nullopt},
        {"an error list", "podani-potvrzeni.p7s", "<Chyby><Chyba Typ=\"K\"/></Chyby>",
         std::nullopt},
        {"a hand-over of a large filing", "podani-predani.xml",
         "<Odpoved><Potvrzeni ID_predani=\"P-77\" Heslo=\"x\"/></Odpoved>",
         EarlierFilingFound{true, "P-77", "", "", "", true}},
    };
    for (const Case& c : cases) {
        // The dry run has to come last: the kept file is removed only in that pass, so swapping
        // the two would leave the real sending without it.
        for (const bool dryRun : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (dryRun ? ", dry run" : ""));
            if (!c.name.empty()) writeText(dir.file(c.name), c.content);
            SendRequest request;
            request.xmlPath = xml;
            request.email = "jan@x.cz";
            request.dryRun = dryRun;
            const PrepareOutcome prepared = prepareSending(request, nowhere);
            ASSERT_EQ(prepared.kind, PrepareKind::Ready);
            ASSERT_TRUE(prepared.prepared);
            const auto& earlier = prepared.prepared->earlier;
            // Both must agree on having a value before the block below reads c.earlier, which is
            // empty in the cases without a filing.
            ASSERT_EQ(earlier.has_value(), c.earlier.has_value());
            if (earlier) {
                EXPECT_EQ(earlier->handOver, c.earlier->handOver);
                EXPECT_EQ(earlier->number, c.earlier->number);
                EXPECT_EQ(earlier->date, c.earlier->date);
            }
            // A dry run files nothing: it needs no consent.
            EXPECT_EQ(needsConsentToFileAgain(*prepared.prepared), c.earlier && !dryRun);
            // Without this the next case would still find this one's answer.
            if (!c.name.empty() && dryRun) std::remove(dir.file(c.name).c_str());
        }
    }

    // A receipt altered after sealing still names a filing that may have happened.
    writeText(dir.file("podani-potvrzeni.p7s"),
              receipts::altered(receipts::receipt(facility, "5")));
    // The hand-over of the last case is gone by now, so the altered receipt is the only answer in
    // the folder. dryRun keeps its default here, and consent is expected.
    SendRequest request;
    request.xmlPath = xml;
    request.email = "jan@x.cz";
    const PrepareOutcome prepared = prepareSending(request, nowhere);
    ASSERT_EQ(prepared.kind, PrepareKind::Ready);
    ASSERT_TRUE(prepared.prepared->earlier);
    // False shows that the find comes from the receipt and not from a hand-over.
    EXPECT_FALSE(prepared.prepared->earlier->handOver);
    EXPECT_TRUE(needsConsentToFileAgain(*prepared.prepared));
}

// Answers are found by the submission's name; another submission whose name
// starts the same (podani-potvrzeni-2.xml beside podani.xml) keeps answers
// that start the same too, and they are no filing of this one.
TEST(SendStep, OnlyTheSubmissionsOwnAnswersCountAsItsFiling) {
    TempDir dir;
    const auto facility = receipts::makeFacility(receipts::kFacility, dir.file("root.pem"));
    const std::string xml = dir.file("podani.xml");
    writeText(xml, "<Pisemnost/>");
    writeBytes(dir.file("podani.p7s"), bytesOf(derPkcs7("<Pisemnost/>")));
    // Unlike in the test above, the root made here is not passed on to the target; what is
    // compared is only whether an earlier filing is found, not what it says.
    endpoint::Target nowhere = endpoint::production();  // never reached
    const std::string receipt = receipts::receipt(facility, "2026000042", "1.4.2026");
    const std::string handOver = "<Odpoved><Potvrzeni ID_predani=\"P-77\" Heslo=\"x\"/></Odpoved>";
    // content refers to one of the two strings above, so both must outlive the table. Names count
    // as ours when a number follows the marker, even with -2 after it. A second marker makes the
    // file another submission's: podani-potvrzeni-2-potvrzeni.p7s belongs to
    // podani-potvrzeni-2.xml.
    const struct {
        const char* name;
        const std::string& content;
        bool ours;
    } cases[] = {
        {"podani-potvrzeni-2026000042.p7s", receipt, true},
        {"podani-potvrzeni-2026000042-2.p7s", receipt, true},
        {"podani-predani-P-77.xml", handOver, true},
        {"podani-potvrzeni2-potvrzeni.p7s", receipt, false},
        {"podani-potvrzeni-2-potvrzeni.p7s", receipt, false},
        {"podani-potvrzeni-2-potvrzeni-2026000042.p7s", receipt, false},
        {"podani-predani-leden-predani.xml", handOver, false},
        {"podani-predani-leden-predani-P-77.xml", handOver, false},
        {"podani-predanix.xml", handOver, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeText(dir.file(c.name), c.content);
        SendRequest request;
        request.xmlPath = xml;
        request.email = "jan@x.cz";
        const PrepareOutcome prepared = prepareSending(request, nowhere);
        // Another submission's answers must not stop this one either: preparation is Ready in both
        // kinds of case, and only the earlier filing differs.
        ASSERT_EQ(prepared.kind, PrepareKind::Ready);
        EXPECT_EQ(prepared.prepared->earlier.has_value(), c.ours);
        std::remove(dir.file(c.name).c_str());
    }
}

}  // namespace
