/*
 * Checks what is decided before and after a transfer, without making one: how libcurl's codes map
 * to failure reasons, and what planSending puts into a plan or refuses. The planning tests write a
 * submission and its signature into a temporary folder, fill a SendChoice and examine the
 * resulting SendPlan or the refusal's kind and detail. Table-driven cases cover the refusals, and
 * two of those tables also compare the folder before and after, since planning must leave nothing
 * behind. The signatures are made by derPkcs7 over whatever content a case wants covered.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

#include <curl/curl.h>

#include "sign/ControlArchive.h"
#include "submit/Sending.h"
#include "tests/sign/SignCheck.h"
#include "tests/submit/SignedSubmission.h"
#include "tests/support/TempDir.h"

namespace {

// What the request would post, read from its open file.
std::string bodyOf(const RequestBody& body) {
    // pread starts at offset 0 whatever the file's current position and does not move it. A short
    // read counts as a failure just like an error, because body.size must be the exact length.
    std::string bytes(body.size, '\0');
    if (!body.file || pread(body.file->get(), bytes.data(), bytes.size(), 0) !=
                          static_cast<ssize_t>(bytes.size()))
        ADD_FAILURE() << "the body cannot be read";
    return bytes;
}

// A ZIP archive holding these entries (name, bytes), as a file.
void writeArchive(const std::string& path,
                  const std::vector<std::pair<std::string, std::string>>& entries) {
    // Removing the old file first keeps entries of an earlier case out of the new archive.
    std::remove(path.c_str());
    signcheck::makeZip(path, entries);
}

// The reasons that tests here cannot bring about for real (a name lookup
// would leave the machine), straight from libcurl's codes.
TEST(FailureReasons, ComeFromLibcurlsCodes) {
    // Several codes share one reason: both proxy codes give Proxy, both TLS codes give Untrusted,
    // and a partial, failed or empty answer gives Broken. Out of memory stands for the codes that
    // end up as Other.
    const std::pair<CURLcode, FailureReason> cases[] = {
        {CURLE_COULDNT_RESOLVE_HOST, FailureReason::HostNotFound},
        {CURLE_COULDNT_RESOLVE_PROXY, FailureReason::Proxy},
        {CURLE_PROXY, FailureReason::Proxy},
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
    // libcurl reports a write error when the callback refuses data. With the flag set, that
    // refusal means the answer went over its limit, so the reason is TooLarge.
    EXPECT_EQ(failureReason(CURLE_WRITE_ERROR, true), FailureReason::TooLarge);
}

TEST(SendingPlan, TargetsTheFixedEndpointAndNamesFilesFromTheSubmission) {
    TempDir dir;
    writeText(dir.file("podani.xml"), "<a/>");
    writeBytes(dir.file("podani.p7s"), bytesOf(derPkcs7("<a/>")));
    // getcwd with a null buffer allocates the string, hence the free below. The working folder
    // belongs to the whole process and has to be restored before dir deletes the folder.
    char* previous = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    SendPlan plan, dry;
    SendChoice choice;
    choice.xmlPath = "podani.xml";
    // A single space is not an empty address: it is accepted and encoded as %20.
    choice.email = " ";
    // The results are only stored here and asserted after the change back. A failing ASSERT
    // returns from the test at once and would leave the process inside the temporary folder.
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
    // Nothing waits for ever: the connection, a stalled transfer and the
    // whole sending each have a limit (libcurl takes 0 as none), and the
    // answer is cut off at 16 MB.
    const TransferLimits& limits = plan.request.limits;
    EXPECT_GT(limits.connectTimeoutMs, 0);
    EXPECT_GT(limits.stallSeconds, 0);
    EXPECT_GT(limits.stallBytesPerSecond, 0);
    EXPECT_GT(limits.overallTimeoutMs, 0);
    // A connection limit at or above the overall one could never be the first to run out.
    EXPECT_LT(limits.connectTimeoutMs, limits.overallTimeoutMs);
    EXPECT_EQ(limits.maxAnswerBytes, 16u * 1024 * 1024);
    EXPECT_EQ(plan.request.proxy, "");
    EXPECT_EQ(bodyOf(plan.request.body), asString(readBytes(dir.file("podani.p7s"))));
    // The full path, even for a submission named relative to the working folder.
    EXPECT_EQ(plan.confirmationPath, dir.file("podani-potvrzeni.p7s"));
    // The base path is the submission's full path without ".xml"; podani.xml gives podani, from
    // which podani-potvrzeni.p7s is formed.
    EXPECT_EQ(plan.basePath, dir.file("podani"));
}

// A target's own limits are the ones the sending keeps to.
TEST(SendingPlan, TakesTheTargetsLimits) {
    TempDir dir;
    writeText(dir.file("podani.xml"), "<a/>");
    writeBytes(dir.file("podani.p7s"), bytesOf(derPkcs7("<a/>")));
    endpoint::Target target = endpoint::production();
    // Each limit gets a different value, so two fields copied into each other's place would show
    // up.
    target.limits.maxAnswerBytes = 1000;
    target.limits.connectTimeoutMs = 1;
    target.limits.stallBytesPerSecond = 2;
    target.limits.stallSeconds = 3;
    target.limits.overallTimeoutMs = 4;
    SendChoice choice;
    choice.xmlPath = dir.file("podani.xml");
    choice.email = "jan@x.cz";
    SendPlan plan;
    ASSERT_FALSE(planSending(choice, target, plan));
    const TransferLimits& limits = plan.request.limits;
    EXPECT_EQ(limits.maxAnswerBytes, 1000u);
    EXPECT_EQ(limits.connectTimeoutMs, 1);
    EXPECT_EQ(limits.stallBytesPerSecond, 2);
    EXPECT_EQ(limits.stallSeconds, 3);
    EXPECT_EQ(limits.overallTimeoutMs, 4);
}

// What stops a sending before anything leaves, and what it names; nothing
// on disk changes.
TEST(SendingPlan, RefusesWhatCannotBeSentAndTouchesNothing) {
    TempDir dir;
    const std::string xml = dir.file("podani.xml"), signature = dir.file("podani.p7s");
    const std::string content = "<Pisemnost><DPFDP5/></Pisemnost>\r\n";
    // arrange spoils one thing in an otherwise valid submission, and detail is what the refusal
    // must name: a path, the offending character, or nothing for a missing e-mail. The character
    // is expected as its complete UTF-8 sequence of two bytes, not just the first one.
    struct Case {
        const char* what;
        std::string email;
        std::function<void()> arrange;
        PlanRefusal refusal;
        std::string detail;
    } const cases[] = {
        {"an empty e-mail", "", [] {}, PlanRefusal::NoEmail, ""},
        {"an e-mail outside Windows-1250", "jan@\xD0\x96.cz", [] {}, PlanRefusal::EmailCharacter,
         "\xD0\x96"},
        {"no signature file", "jan@x.cz", [&] { std::remove(signature.c_str()); },
         PlanRefusal::SignatureUnreadable, signature},
        {"an empty signature file", "jan@x.cz", [&] { writeText(signature, ""); },
         PlanRefusal::SignatureUnreadable, signature},
        {"a folder at the signature's name", "jan@x.cz",
         [&] {
             // The file has to go first, since mkdir fails on a name that is taken.
             std::remove(signature.c_str());
             mkdir(signature.c_str(), 0700);
         },
         PlanRefusal::SignatureUnreadable, signature},
        {"a signature larger than can be sent", "jan@x.cz",
         [&] {
             // Sparse: no disk space is used, and the file is never read.
             ASSERT_EQ(truncate(signature.c_str(), static_cast<off_t>(kMaxSignatureBytes) + 1), 0);
         },
         PlanRefusal::SignatureTooLarge, signature},
        {"the XML edited after signing", "jan@x.cz", [&] { writeText(xml, content + " "); },
         PlanRefusal::StaleSignature, xml},
        {"the XML shortened after signing", "jan@x.cz", [&] { writeText(xml, content.substr(1)); },
         PlanRefusal::StaleSignature, xml},
        {"the XML gone", "jan@x.cz", [&] { std::remove(xml.c_str()); }, PlanRefusal::StaleSignature,
         xml},
        {"the signature of another file", "jan@x.cz",
         [&] { writeBytes(signature, bytesOf(derPkcs7("<Jina/>"))); }, PlanRefusal::StaleSignature,
         xml},
        {"the signature replaced by something else", "jan@x.cz",
         [&] { writeText(signature, "podpis\x01\x02"); }, PlanRefusal::StaleSignature, xml},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the folder that one case leaves at the signature's name, which would block
        // writing the file. In the other cases the name is a regular file or free; rmdir then
        // fails and changes nothing.
        rmdir(signature.c_str());
        writeText(xml, content);
        writeBytes(signature, bytesOf(derPkcs7(content)));
        c.arrange();
        // Taken after arrange, so only what planSending does can make a difference. Folders and
        // files of 1024 bytes or more are listed with empty contents, which keeps the huge sparse
        // signature from being read while a vanished or added name is still noticed.
        std::map<std::string, std::string> before;
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            before[e.path().filename().string()] = e.is_regular_file() && e.file_size() < 1024
                                                       ? asString(readBytes(e.path().string()))
                                                       : "";
        SendChoice choice;
        choice.xmlPath = xml;
        choice.email = c.email;
        SendPlan plan;
        const auto problem = planSending(choice, endpoint::production(), plan);
        // ASSERT rather than EXPECT, because the next lines dereference problem.
        ASSERT_TRUE(problem);
        EXPECT_EQ(problem->kind, c.refusal);
        EXPECT_EQ(problem->detail, c.detail);
        std::map<std::string, std::string> after;
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            after[e.path().filename().string()] = e.is_regular_file() && e.file_size() < 1024
                                                      ? asString(readBytes(e.path().string()))
                                                      : "";
        EXPECT_EQ(after, before);
    }
}

// Which file a signature must cover: the XML, the archive beside it when the
// control statement is ticked, or either for a caller that cannot tell. An
// archive signed must hold exactly the XML as it is now, and nothing else.
TEST(SendingPlan, TheSignatureMustCoverTheFileAsItIsNow) {
    TempDir dir;
    const std::string xml = dir.file("podani.xml"), zip = dir.file("podani.zip");
    const std::string now = "<a/>", before = "<a>dřív</a>";
    // The ticked box takes precedence over eitherSigned: with both set and only the XML signed,
    // the archive is the file reported. In the other refused cases the XML is named, including
    // those where the archive's signature is valid but its contents differ from the XML of now.
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> archive;  // entries
        bool archiveSigned;                                        // else the XML as it is now
        bool controlStatement, eitherSigned;
        std::optional<std::string> staleFile;  // nothing: accepted
    } const cases[] = {
        {"the XML signed", {{"podani.xml", now}}, false, false, false, std::nullopt},
        {"the XML signed, either accepted",
         {{"podani.xml", now}},
         false,
         false,
         true,
         std::nullopt},
        {"the archive signed, as ticked", {{"podani.xml", now}}, true, true, false, std::nullopt},
        {"the archive signed, not ticked", {{"podani.xml", now}}, true, false, false, xml},
        {"the archive signed, either accepted",
         {{"podani.xml", now}},
         true,
         false,
         true,
         std::nullopt},
        {"the XML signed, but ticked", {{"podani.xml", now}}, false, true, true, zip},
        {"ticked, the archive holds the XML before its edit",
         {{"podani.xml", before}},
         true,
         true,
         false,
         xml},
        {"either, the archive holds the XML before its edit",
         {{"podani.xml", before}},
         true,
         false,
         true,
         xml},
        {"ticked, the archive holds the XML and more",
         {{"podani.xml", now}, {"jine.xml", now}},
         true,
         true,
         false,
         xml},
        {"either, the archive holds the XML under another name",
         {{"jine.xml", now}},
         true,
         false,
         true,
         xml},
        {"ticked, the archive holds the XML and one byte more",
         {{"podani.xml", now + " "}},
         true,
         true,
         false,
         xml},
        {"ticked, the archive is empty", {}, true, true, false, xml},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeText(xml, now);
        // An end-of-central-directory record with no entries is the smallest valid ZIP: 4
        // signature bytes and 18 zero bytes, 22 in all.
        if (c.archive.empty()) {
            writeText(zip, "PK\x05\x06" + std::string(18, '\0'));  // an empty ZIP
        } else {
            writeArchive(zip, c.archive);
        }
        // Read back only after the archive has been written, so the signature covers the exact
        // bytes on disk. In the cases with archiveSigned false it covers the XML text, and the
        // archive merely lies beside it.
        const std::string content = c.archiveSigned ? asString(readBytes(zip)) : now;
        writeBytes(dir.file("podani.p7s"), bytesOf(derPkcs7(content)));
        SendChoice choice;
        choice.xmlPath = xml;
        choice.email = "jan@x.cz";
        choice.controlStatement = c.controlStatement;
        choice.eitherSigned = c.eitherSigned;
        SendPlan plan;
        const auto problem = planSending(choice, endpoint::production(), plan);
        // Accepted cases end here; the rest go on to dereference both problem and staleFile.
        if (!c.staleFile) {
            EXPECT_FALSE(problem);
            continue;
        }
        ASSERT_TRUE(problem);
        EXPECT_EQ(problem->kind, PlanRefusal::StaleSignature);
        EXPECT_EQ(problem->detail, *c.staleFile);
    }

    // Neither file as it is now.
    writeBytes(dir.file("podani.p7s"), bytesOf(derPkcs7("<b/>")));
    SendChoice either;
    either.xmlPath = xml;
    either.email = "jan@x.cz";
    either.eitherSigned = true;
    SendPlan plan;
    const auto problem = planSending(either, endpoint::production(), plan);
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->kind, PlanRefusal::StaleSignature);
    EXPECT_EQ(problem->detail, xml);
}

// Once the portal has filed a submission, a receipt with nowhere to go is a
// receipt at risk: nothing is sent when the answer could not be kept beside it.
TEST(SendingPlan, NothingIsSentWhenTheAnswerCouldNotBeKeptBeside) {
    // The lengths follow from a limit of 255 bytes for a file name. "-potvrzeni.p7s" adds 14, so
    // 245 gives 259 and fails. The name with a 40-digit receipt number adds 11 + 40 + 4 = 55: 201
    // gives 256, one too many, and 200 gives exactly 255 and is accepted.
    struct Case {
        const char* what;
        size_t nameLength;  // of the submission's name without ".xml"
        std::function<void(const std::string& base)> arrange;
        std::string faultySuffix;  // after the base path; nothing: accepted
        int error;
    } const cases[] = {
        {"a folder at the receipt's name", 6,
         [](const std::string& base) { mkdir((base + "-potvrzeni.p7s").c_str(), 0700); },
         "-potvrzeni.p7s", EISDIR},
        {"a FIFO at the receipt's name", 6,
         [](const std::string& base) { mkfifo((base + "-potvrzeni.p7s").c_str(), 0600); },
         "-potvrzeni.p7s", EEXIST},
        {"a folder at the acknowledgement's name", 6,
         [](const std::string& base) { mkdir((base + "-predani.xml").c_str(), 0700); },
         "-predani.xml", EISDIR},
        {"a name too long once -potvrzeni.p7s is added", 245, [](const std::string&) {},
         "-potvrzeni.p7s", ENAMETOOLONG},
        {"no room for a long receipt number", 201, [](const std::string&) {},
         "-potvrzeni-" + std::string(40, '0') + ".p7s", ENAMETOOLONG},
        {"room for everything", 200, [](const std::string&) {}, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case, so an obstacle created by one cannot affect the next.
        TempDir dir;
        const std::string base = dir.file(std::string(c.nameLength, 'p'));
        writeText(base + ".xml", "<a/>");
        writeBytes(base + ".p7s", bytesOf(derPkcs7("<a/>")));
        c.arrange(base);
        // Counting the entries is enough to show that a file created to try out a name was not
        // left behind, and it avoids opening the FIFO, which could block.
        size_t before = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path()))
            ++before;
        SendChoice choice;
        choice.xmlPath = base + ".xml";
        choice.email = "jan@x.cz";
        SendPlan plan;
        const auto problem = planSending(choice, endpoint::production(), plan);
        if (c.faultySuffix.empty()) {
            // The detail is streamed only when the check fails, which is when problem holds a
            // refusal, so an accepted plan never dereferences an empty result.
            EXPECT_FALSE(problem) << problem->detail;
            continue;
        }
        ASSERT_TRUE(problem);
        EXPECT_EQ(problem->kind, PlanRefusal::AnswerCannotBeKept);
        // The full name that could not be used is reported, not just the base. With 245 characters
        // the numbered name would be too long as well, but the plain receipt name is the one
        // reported.
        EXPECT_EQ(problem->detail, base + c.faultySuffix);
        // The error tells the obstacles apart: a folder gives EISDIR, something else that is not a
        // regular file gives EEXIST, and an overlong name gives ENAMETOOLONG.
        EXPECT_EQ(problem->error, c.error);
        size_t after = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path()))
            ++after;
        EXPECT_EQ(after, before);
    }
}

}  // namespace
