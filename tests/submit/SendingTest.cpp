#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include <unistd.h>

#include <curl/curl.h>

#include "submit/Sending.h"
#include "tests/submit/SignedSubmission.h"
#include "tests/support/TempDir.h"

namespace {

// The reasons that tests here cannot bring about for real (a name lookup
// would leave the machine), straight from libcurl's codes.
TEST(FailureReasons, ComeFromLibcurlsCodes) {
    const std::pair<CURLcode, FailureReason> cases[] = {
        {CURLE_COULDNT_RESOLVE_HOST, FailureReason::HostNotFound},
        {CURLE_COULDNT_CONNECT, FailureReason::Refused},
        {CURLE_PEER_FAILED_VERIFICATION, FailureReason::Untrusted},
        {CURLE_SSL_CONNECT_ERROR, FailureReason::Untrusted},
        {CURLE_OPERATION_TIMEDOUT, FailureReason::TimedOut},
        {CURLE_FILESIZE_EXCEEDED, FailureReason::TooLarge},
        {CURLE_PARTIAL_FILE, FailureReason::Broken},
        {CURLE_RECV_ERROR, FailureReason::Broken},
        {CURLE_GOT_NOTHING, FailureReason::Broken},
        {CURLE_OUT_OF_MEMORY, FailureReason::Other},
    };
    for (const auto& [code, reason] : cases) EXPECT_EQ(failureReason(code, false), reason) << code;
    EXPECT_EQ(failureReason(CURLE_WRITE_ERROR, true), FailureReason::TooLarge);
}

TEST(SendingPlan, TargetsTheFixedEndpointAndNamesFilesFromTheSubmission) {
    TempDir dir;
    writeText(dir.file("podani.xml"), "<a/>");
    writeBytes(dir.file("podani.p7s"), bytesOf(derPkcs7("<a/>")));
    char* previous = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    SendPlan plan, dry;
    SendChoice choice;
    choice.xmlPath = "podani.xml";
    choice.email = " ";
    const auto refused = planSending(choice, endpoint::production(), plan);
    choice.dryRun = true;
    const auto dryRefused = planSending(choice, endpoint::production(), dry);
    ASSERT_EQ(chdir(previous), 0);
    std::free(previous);
    ASSERT_FALSE(refused);
    ASSERT_FALSE(dryRefused);
    EXPECT_EQ(plan.request.url, "https://mojedane.gov.cz/dpr/epo_podani?email=%20");
    EXPECT_EQ(dry.request.url, "https://mojedane.gov.cz/dpr/epo_podani?email=%20&test=1");
    EXPECT_FALSE(plan.dryRun);
    EXPECT_TRUE(dry.dryRun);
    EXPECT_EQ(plan.request.caBundle, "");
    EXPECT_EQ(plan.receiptRoots, "");
    EXPECT_EQ(plan.request.limits.maxAnswerBytes, 16u * 1024 * 1024);
    EXPECT_EQ(plan.request.limits.connectTimeoutMs, kConnectTimeoutMs);
    EXPECT_EQ(plan.request.limits.overallTimeoutMs, kOverallTimeoutMs);
    EXPECT_EQ(plan.request.limits.stallSeconds, kStallSeconds);
    EXPECT_EQ(asString(plan.request.body), asString(readBytes(dir.file("podani.p7s"))));
    // The full path, even for a submission named relative to the working folder.
    EXPECT_EQ(plan.confirmationPath, dir.file("podani-potvrzeni.p7s"));
    EXPECT_EQ(plan.basePath, dir.file("podani"));
}

// Which file a signature must cover: the XML, the archive beside it when the
// control statement is ticked, or either for a caller that cannot tell.
TEST(SendingPlan, TheSignatureMustCoverTheFileAsItIsNow) {
    TempDir dir;
    const std::string xml = dir.file("podani.xml"), zip = dir.file("podani.zip");
    writeText(xml, "<a/>");
    writeText(zip, "PK archiv");
    struct Case {
        const char* what;
        std::string signedContent;
        bool controlStatement, eitherSigned;
        std::optional<std::string> staleFile;  // nothing: accepted
    } const cases[] = {
        {"the XML signed", "<a/>", false, false, std::nullopt},
        {"the XML signed, either accepted", "<a/>", false, true, std::nullopt},
        {"the archive signed, as ticked", "PK archiv", true, false, std::nullopt},
        {"the archive signed, not ticked", "PK archiv", false, false, xml},
        {"the archive signed, either accepted", "PK archiv", false, true, std::nullopt},
        {"the XML signed, but ticked", "<a/>", true, true, zip},
        {"neither as it is now", "<b/>", false, true, xml},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(dir.file("podani.p7s"), bytesOf(derPkcs7(c.signedContent)));
        SendChoice choice;
        choice.xmlPath = xml;
        choice.email = "jan@x.cz";
        choice.controlStatement = c.controlStatement;
        choice.eitherSigned = c.eitherSigned;
        SendPlan plan;
        const auto problem = planSending(choice, endpoint::production(), plan);
        if (!c.staleFile) {
            EXPECT_FALSE(problem);
            continue;
        }
        ASSERT_TRUE(problem);
        EXPECT_EQ(problem->kind, PlanRefusal::StaleSignature);
        EXPECT_EQ(problem->detail, *c.staleFile);
    }
}

}  // namespace
