// What the send step makes of each kind of answer, and what it leaves on
// disk: the same folder through a run of answers, checked file by file after
// each, so that a receipt lost or replaced anywhere on the way shows.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include <sys/stat.h>

#include "submit/FallbackFolder.h"
#include "common/Files.h"
#include "filing/SendStep.h"
#include "submit/Sending.h"
#include "tests/submit/Receipts.h"
#include "tests/submit/TestServer.h"
#include "tests/support/TempDir.h"

namespace {

using Folder = std::map<std::string, std::string>;

// Reads the folder into a map from file name to content. Comparing two such maps finds an extra
// file, an absent one and a changed byte alike, whatever order the directory lists its entries in.
Folder folderOf(const std::string& path) {
    Folder files;
    for (const auto& entry : std::filesystem::directory_iterator(path)) {
        const auto bytes = readBytes(entry.path().string());
        files[entry.path().filename().string()] = std::string(bytes.begin(), bytes.end());
    }
    return files;
}

// Names and sizes, for a failure message (the contents are mostly DER).
std::string describe(const Folder& folder) {
    std::string text;
    for (const auto& [name, content] : folder)
        text += "  " + name + " (" + std::to_string(content.size()) + " bytes)\n";
    return text;
}

// The folder holds exactly these files with these contents.
void expectFolderHolds(const std::string& path, const Folder& expected) {
    const Folder now = folderOf(path);
    // The maps are compared inside EXPECT_TRUE because EXPECT_EQ would print both of them on
    // failure, binary receipts included; names and sizes are printed instead.
    EXPECT_TRUE(now == expected) << "in the folder:\n"
                                 << describe(now) << "expected:\n"
                                 << describe(expected);
}

// A transfer that ran to its end with a response. Status 200 is the default, so tests name a
// status only where it matters.
TransferResult answered(const std::string& body, long status = 200) {
    TransferResult r;
    r.status = TransferStatus::Answered;
    r.requestSent = true;
    r.httpStatus = status;
    r.body = body;
    return r;
}

// A transfer that went out but did not finish. What had arrived goes into partialBody and not
// body, and a cancelled transfer gets no failure reason because nothing broke.
TransferResult ended(TransferStatus status, const std::string& partialBody = {}) {
    TransferResult r;
    r.status = status;
    r.requestSent = true;
    if (status != TransferStatus::Cancelled) r.reason = FailureReason::Broken;
    r.partialBody = partialBody;
    return r;
}

// Masking with 07777 drops the file type and keeps the permission bits. If stat fails the result
// is 07777, which equals neither 0600 nor 0700, so an absent file fails the comparison instead of
// slipping through.
mode_t modeOf(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 07777;
}

// An environment variable set for as long as it lives (unset: nothing).
class ScopedEnv {
public:
    // The old value is copied into a string at once, because the memory getenv points to may
    // change with the next setenv. Whether there was a value is remembered too, since an empty
    // variable and an unset one are not the same.
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    // Puts the variable back as it was, or removes it if there was none. Objects in one scope are
    // destroyed in reverse order, so two of them on the same variable unwind correctly.
    ~ScopedEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name has to outlive the object; the tests pass string
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

TEST(ConcludeSending, KeepsEveryReceiptAndReplacesNothingWithWhatIsNone) {
    // The roots live in a folder of their own, because the comparison after each step counts every
    // file in dir.
    TempDir dir, roots;
    const auto facility = receipts::makeFacility(receipts::kFacility, roots.file("root.pem"));
    const auto test = receipts::makeFacility(receipts::kTestFacility, roots.file("test.pem"));
    const std::string old = "starší soubor, který není potvrzením";
    const std::string first = receipts::receipt(facility, "111");
    const std::string second = receipts::receipt(facility, "222");
    const std::string altered = receipts::altered(receipts::receipt(facility, "333"));
    const std::string errorList =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Chyby><Chyba Typ=\"K\" Zkr=\"ZK\">"
        "<Text>Chybí povinný údaj</Text></Chyba></Chyby>";
    const std::string handOver =
        "<?xml version=\"1.0\"?><Odpoved><Potvrzeni ID_predani=\"P-0001\" "
        "Heslo=\"abc\"/></Odpoved>";
    const std::string secondHandOver =
        "<Odpoved><Potvrzeni ID_predani=\"P-0002\" Heslo=\"xyz\"/></Odpoved>";
    // A file that is no receipt already holds the confirmation's name. It has no number to be
    // filed under, so the first step must move it to the "-puvodni" name.
    writeText(dir.file("podani-potvrzeni.p7s"), old);

    SendPlan plan;
    plan.basePath = dir.file("podani");
    plan.confirmationPath = dir.file("podani-potvrzeni.p7s");
    plan.receiptRoots = roots.file("root.pem");

    // This is the state of the folder as it should be, carried from one step to the next.
    Folder expected = {{"podani-potvrzeni.p7s", old}};
    // The steps build on each other and cannot be reordered: the second receipt pushes the first
    // to "-111", the altered one pushes the second to "-222". A step with no changes must leave
    // the folder exactly as it was. The kind alone does not settle the verdict: an unexpected
    // answer is Unknown with status 200 but RefusedByPortal with 400.
    struct Step {
        const char* what;
        TransferResult result;
        SendOutcomeKind kind;
        Verdict verdict;
        Folder changes;  // files written by this step
    } const steps[] = {
        {"a first receipt; the file that lay there is kept aside",
         answered(first),
         SendOutcomeKind::Filed,
         Verdict::Done,
         {{"podani-potvrzeni.p7s", first}, {"podani-potvrzeni-puvodni.p7s", old}}},
        {"a second receipt; the first moves to a name with its number",
         answered(second),
         SendOutcomeKind::Filed,
         Verdict::Done,
         {{"podani-potvrzeni.p7s", second}, {"podani-potvrzeni-111.p7s", first}}},
        {"an altered receipt is kept, but is no filing",
         answered(altered),
         SendOutcomeKind::ReceiptUnverifiable,
         Verdict::Unknown,
         {{"podani-potvrzeni.p7s", altered}, {"podani-potvrzeni-222.p7s", second}}},
        {"the test facility's receipt",
         answered(receipts::receipt(test, "999")),
         SendOutcomeKind::TestFacility,
         Verdict::RefusedByPortal,
         {}},
        {"an error list that stops the filing",
         answered(errorList),
         SendOutcomeKind::ErrorList,
         Verdict::RefusedByPortal,
         {}},
        {"a maintenance page",
         answered("<html><body>Probíhá údržba</body></html>"),
         SendOutcomeKind::UnexpectedAnswer,
         Verdict::Unknown,
         {}},
        {"a refusal in HTTP",
         answered("Bad Request", 400),
         SendOutcomeKind::UnexpectedAnswer,
         Verdict::RefusedByPortal,
         {}},
        {"an empty answer", answered(""), SendOutcomeKind::UnexpectedAnswer, Verdict::Unknown, {}},
        {"a large filing handed over: the answer under a name of its own, no receipt replaced",
         answered(handOver),
         SendOutcomeKind::Offline,
         Verdict::Done,
         {{"podani-predani.xml", handOver}}},
        {"a second hand-over; the first moves to a name with its ID",
         answered(secondHandOver),
         SendOutcomeKind::Offline,
         Verdict::Done,
         {{"podani-predani.xml", secondHandOver}, {"podani-predani-P-0001.xml", handOver}}},
        {"no connection",
         ended(TransferStatus::Failed),
         SendOutcomeKind::NoConnection,
         Verdict::Unknown,
         {}},
        {"a limit ran out",
         ended(TransferStatus::TimedOut),
         SendOutcomeKind::NoConnection,
         Verdict::Unknown,
         {}},
        {"cancelled",
         ended(TransferStatus::Cancelled),
         SendOutcomeKind::Cancelled,
         Verdict::Unknown,
         {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const SendOutcome outcome = concludeSending(step.result, plan);
        EXPECT_EQ(outcome.kind, step.kind);
        EXPECT_EQ(verdictOf(outcome), step.verdict);
        // The changes are laid over the earlier state, so files from earlier steps stay expected.
        // After the last step that makes six files: the confirmation, three put aside, and two
        // hand-overs.
        for (const auto& [name, content] : step.changes) expected[name] = content;
        expectFolderHolds(dir.path(), expected);
    }
}

// A dry run files nothing, so it keeps nothing: only a real receipt that
// came back all the same is kept, under its number and never as the
// confirmation, for it may prove a filing.
TEST(ConcludeSending, ADryRunKeepsOnlyARealReceiptAndUnderItsNumber) {
    TempDir dir, roots;
    const auto facility = receipts::makeFacility(receipts::kFacility, roots.file("root.pem"));
    const auto test = receipts::makeFacility(receipts::kTestFacility, roots.file("test.pem"));
    const std::string earlier = receipts::receipt(facility, "111");
    // A real confirmation from before lies under the main name, and the dry run must leave it
    // there whatever comes back.
    writeText(dir.file("podani-potvrzeni.p7s"), earlier);
    SendPlan plan;
    plan.basePath = dir.file("podani");
    plan.confirmationPath = dir.file("podani-potvrzeni.p7s");
    plan.receiptRoots = roots.file("root.pem");
    plan.dryRun = true;
    const std::string real = receipts::receipt(facility, "R7");
    Folder expected = {{"podani-potvrzeni.p7s", earlier}};
    // The same kinds are judged differently from a real sending: the test facility's receipt is
    // Done here, while in a real sending it means RefusedByPortal. A real receipt is Unknown,
    // because a dry run should not have produced one.
    struct Step {
        const char* what;
        std::string answer;
        SendOutcomeKind kind;
        Verdict verdict;
        Folder changes;
    } const steps[] = {
        {"a clean check",
         "<Chyby><Chyba Typ=\"I\" Zkr=\"TEST_REZIM\"><Text>Testovací režim</Text></Chyba></Chyby>",
         SendOutcomeKind::ErrorList,
         Verdict::Done,
         {}},
        {"errors that would stop it",
         "<Chyby><Chyba Typ=\"S\" Zkr=\"A\"><Text>Chybí řádek</Text></Chyba></Chyby>",
         SendOutcomeKind::ErrorList,
         Verdict::RefusedByPortal,
         {}},
        {"the test facility's receipt",
         receipts::receipt(test, "T1"),
         SendOutcomeKind::TestFacility,
         Verdict::Done,
         {}},
        {"a real receipt",
         real,
         SendOutcomeKind::DryRunReceipt,
         Verdict::Unknown,
         {{"podani-potvrzeni-R7.p7s", real}}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const SendOutcome outcome = concludeSending(answered(step.answer), plan);
        EXPECT_EQ(outcome.kind, step.kind);
        EXPECT_TRUE(outcome.dryRun);
        EXPECT_EQ(verdictOf(outcome), step.verdict);
        for (const auto& [name, content] : step.changes) expected[name] = content;
        expectFolderHolds(dir.path(), expected);
    }
    // The same receipt comes a second time. Its name is already held by the same bytes, so it
    // keeps that path and gets no counter.
    const SendOutcome kept = concludeSending(answered(real), plan);
    EXPECT_EQ(kept.savedPath, dir.file("podani-potvrzeni-R7.p7s"));
    EXPECT_TRUE(kept.kept.ok);
}

// The outcome carries what the front ends put in words: the portal's
// findings and its words in text tags, what the receipt or hand-over names,
// and how the transfer went (without its body).
TEST(ConcludeSending, TheOutcomeCarriesWhatThePortalSaidAndHowTheTransferWent) {
    TempDir dir, roots;
    const auto facility = receipts::makeFacility(receipts::kFacility, roots.file("root.pem"));
    // No roots are set at first; the receipt further down is read once without them and once with
    // them.
    SendPlan plan;
    plan.basePath = dir.file("podani");
    plan.confirmationPath = dir.file("podani-potvrzeni.p7s");

    const SendOutcome findings = concludeSending(
        answered("<Chyby><Chyba Typ=\"P\" Zkr=\"ZP\"><Text>Součet</Text></Chyba><Chyba "
                 "Typ=\"K\" Zkr=\"ZK\" Radek=\"3\"><Text>Chybí údaj</Text></Chyba></Chyby>"),
        plan);
    EXPECT_EQ(findings.kind, SendOutcomeKind::ErrorList);
    ASSERT_EQ(findings.findings.size(), 2u);
    EXPECT_EQ(findings.findings[0].text, "Součet");
    EXPECT_EQ(findings.findings[1].code, "ZK");
    EXPECT_EQ(findings.findings[1].row, "3");
    // The first finding, P, would let the filing through; the second, K, stops it, and the outcome
    // speaks for the whole list.
    EXPECT_TRUE(findings.stops);
    EXPECT_FALSE(findings.cleanTestCheck);
    const SendOutcome testMode = concludeSending(
        answered("<Chyby><Chyba Typ=\"I\" Zkr=\"TEST_REZIM\"><Text>Testovací režim</Text>"
                 "</Chyba></Chyby>"),
        plan);
    EXPECT_TRUE(testMode.cleanTestCheck);
    EXPECT_FALSE(testMode.stops);

    // The portal's own words, whatever the status.
    const SendOutcome serverError = concludeSending(
        answered("<r><text>Služba není\r\n dostupná</text><TEXT>znovu</TEXT></r>", 503), plan);
    EXPECT_EQ(serverError.kind, SendOutcomeKind::UnexpectedAnswer);
    EXPECT_EQ(serverError.transfer.httpStatus, 503);
    // The line break inside the message is dropped, and the blank that remains is the one written
    // after it. The tag in capitals counts too, so there are two messages.
    EXPECT_EQ(serverError.gatewayMessages,
              (std::vector<std::string>{"Služba není dostupná", "znovu"}));
    const SendOutcome handOver =
        concludeSending(answered("<Odpoved><text>Převzato</text><Potvrzeni ID_predani=\"P-9\" "
                                 "Heslo=\"h\"/></Odpoved>"),
                        plan);
    EXPECT_EQ(handOver.kind, SendOutcomeKind::Offline);
    EXPECT_EQ(handOver.offlineId, "P-9");
    EXPECT_EQ(handOver.offlinePassword, "h");
    // An answer that is recognised as an acknowledgement is scanned for messages all the same, so
    // the portal's remark is not lost.
    EXPECT_EQ(handOver.gatewayMessages, std::vector<std::string>{"Převzato"});

    // The receipt's seal is traced to the roots of the plan, or else the system's.
    const std::string receipt = receipts::receipt(facility, "42", "1.4.2026", "tajne");
    const SendOutcome untraced = concludeSending(answered(receipt), plan);
    EXPECT_EQ(untraced.kind, SendOutcomeKind::Filed);
    // Being Filed depends on the seal and the filing, not on the chain: a receipt that cannot be
    // traced to a root is still a proof worth keeping, and the flag passes the doubt on.
    EXPECT_FALSE(untraced.receipt.chainTrusted);
    plan.receiptRoots = roots.file("root.pem");
    const SendOutcome traced = concludeSending(answered(receipt), plan);
    EXPECT_EQ(traced.kind, SendOutcomeKind::Filed);
    EXPECT_TRUE(traced.receipt.chainTrusted);
    EXPECT_EQ(traced.receipt.number, "42");
    EXPECT_EQ(traced.receipt.date, "1.4.2026");
    EXPECT_EQ(traced.receipt.password, "tajne");
    // The same bytes already lie under the confirmation's name from the call before, and the path
    // reported is still that name.
    EXPECT_EQ(traced.savedPath, plan.confirmationPath);

    // Filled in by hand because ended() marks the request as sent. A tunnel refused by the proxy
    // means that it did not go out, and requestSent must still say so in the outcome.
    TransferResult viaProxy;
    viaProxy.status = TransferStatus::Failed;
    viaProxy.reason = FailureReason::Proxy;
    viaProxy.error = "CONNECT tunnel failed, response 403";
    viaProxy.proxy = "http://127.0.0.1:3128";
    viaProxy.proxyStatus = 403;
    const SendOutcome noConnection = concludeSending(viaProxy, plan);
    EXPECT_EQ(noConnection.kind, SendOutcomeKind::NoConnection);
    EXPECT_EQ(noConnection.transfer.reason, FailureReason::Proxy);
    EXPECT_FALSE(noConnection.transfer.requestSent);
    EXPECT_EQ(noConnection.transfer.error, viaProxy.error);
    EXPECT_EQ(noConnection.transfer.proxy, viaProxy.proxy);
    EXPECT_EQ(noConnection.transfer.proxyStatus, 403);
}

TEST(ConcludeSending, TheFallbackFolderIsTheUsersDataFolder) {
    // The first row ends in a slash, which must not be doubled in the result. A relative path and
    // an unset variable both lead to the folder under HOME, and std::nullopt stands for the unset
    // one.
    struct Case {
        const char* what;
        std::optional<std::string> dataHome;
        std::string expected;
    } const cases[] = {
        {"XDG_DATA_HOME", "/data/jana/", "/data/jana/tarnovel/potvrzeni"},
        {"a relative one is ignored", "data", "/home/jana/.local/share/tarnovel/potvrzeni"},
        {"none", std::nullopt, "/home/jana/.local/share/tarnovel/potvrzeni"},
    };
    const ScopedEnv home("HOME", "/home/jana");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Lives for one round only, so each row starts from the variable as it was before the
        // test.
        const ScopedEnv data("XDG_DATA_HOME", c.dataHome);
        EXPECT_EQ(fallbackFolder(), c.expected);
    }
}

// A name too long for the file system once "-potvrzeni" is added: the
// answer goes to the user's fallback folder, which says where and why.
TEST(ConcludeSending, AnAnswerThatCannotBeKeptBesideGoesToTheFallbackFolder) {
    TempDir dir, roots, data;
    const auto facility = receipts::makeFacility(receipts::kFacility, roots.file("root.pem"));
    const ScopedEnv dataHome("XDG_DATA_HOME", data.path());
    // File names are usually limited to 255 bytes. 245 fit on their own, but "-potvrzeni.p7s" adds
    // 14 and makes 259, and even the shorter "-predani.xml" makes 257, so every name beside the
    // submission is too long.
    const std::string name(245, 'p');
    SendPlan plan;
    plan.basePath = dir.file(name);
    plan.confirmationPath = plan.basePath + "-potvrzeni.p7s";
    plan.receiptRoots = roots.file("root.pem");
    const std::string spare = data.file("tarnovel/potvrzeni");
    // The name cut short, and a mark of the submission's full path.
    const std::string start = spare + "/" + fallbackNamePrefix(plan.basePath);
    // rfind at position 0 is a test for a prefix: the name is cut to its first 120 characters and
    // a dash follows before the mark, which leaves room for the number and the extension.
    EXPECT_EQ(fallbackNamePrefix(plan.basePath).rfind(name.substr(0, 120) + "-", 0), 0u);
    const std::string first = receipts::receipt(facility, "111");
    const std::string again = receipts::receipt(facility, "111");  // sealed anew: other bytes
    const std::string offline = "<Odpoved><Potvrzeni ID_predani=\"P-1\" Heslo=\"x\"/></Odpoved>";
    const std::string dryRun = receipts::receipt(facility, "R7");
    // besidePath is where the answer should have gone and savedPath where it went. In the fallback
    // folder every file carries its number at once. The same bytes again reuse the name, while a
    // different receipt of the same number gets "-2" and replaces nothing.
    struct Case {
        const char* what;
        std::string body;
        bool dryRun;
        SendOutcomeKind kind;
        std::string besidePath, savedPath;
    } const cases[] = {
        {"a receipt", first, false, SendOutcomeKind::Filed, plan.confirmationPath,
         start + "-potvrzeni-111.p7s"},
        {"the same receipt again", first, false, SendOutcomeKind::Filed, plan.confirmationPath,
         start + "-potvrzeni-111.p7s"},
        {"another receipt of that number", again, false, SendOutcomeKind::Filed,
         plan.confirmationPath, start + "-potvrzeni-111-2.p7s"},
        {"an acknowledgement", offline, false, SendOutcomeKind::Offline,
         plan.basePath + "-predani.xml", start + "-predani-P-1.xml"},
        {"a real receipt to a dry run", dryRun, true, SendOutcomeKind::DryRunReceipt,
         plan.basePath + "-potvrzeni-R7.p7s", start + "-potvrzeni-R7.p7s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The rows share one plan, so the flag is set for each of them; the last row leaves it on.
        plan.dryRun = c.dryRun;
        const SendOutcome outcome = concludeSending(answered(c.body), plan);
        EXPECT_EQ(outcome.kind, c.kind);
        EXPECT_TRUE(outcome.kept.ok) << outcome.kept.error;
        EXPECT_TRUE(outcome.inFallbackFolder);
        EXPECT_EQ(outcome.besidePath, c.besidePath);
        EXPECT_EQ(outcome.besideError, ENAMETOOLONG);
        EXPECT_EQ(outcome.savedPath, c.savedPath);
        // Cutting off the folder and its slash leaves the bare file name. If that name is absent,
        // the map gives an empty string, which differs from the body and so fails the check.
        EXPECT_TRUE(folderOf(spare)[c.savedPath.substr(spare.size() + 1)] == c.body);
        // Receipts and acknowledgements contain the password to the filing, so only the owner may
        // read the files, and only the owner may enter the folder.
        EXPECT_EQ(modeOf(c.savedPath), 0600u);
    }
    // Five rows leave four files, because the second row brought the bytes of the first.
    EXPECT_EQ(folderOf(spare).size(), 4u) << describe(folderOf(spare));
    EXPECT_EQ(modeOf(spare), 0700u);
    // The failed attempts beside the submission must not leave an empty or partial file there.
    EXPECT_TRUE(folderOf(dir.path()).empty()) << describe(folderOf(dir.path()));

    // Only when that fails too is the receipt not saved; the outcome says why.
    writeText(data.file("soubor"), "");
    const ScopedEnv blocked("XDG_DATA_HOME", data.file("soubor"));
    const ScopedEnv blockedToo("TMPDIR", data.file("soubor"));
    // The last row above was a dry run; this receipt has to count as a real sending.
    plan.dryRun = false;
    const SendOutcome lost = concludeSending(answered(receipts::receipt(facility, "222")), plan);
    EXPECT_EQ(lost.kind, SendOutcomeKind::ReceiptNotSaved);
    // The filing took place even though its proof could not be stored. Number and password must
    // therefore stay in the outcome, as the user has no other copy, while the verdict is Unknown
    // and not Done.
    EXPECT_TRUE(lost.receipt.hasFiling) << "filed, and told so";
    EXPECT_EQ(lost.receipt.number, "222");
    EXPECT_FALSE(lost.receipt.password.empty());
    EXPECT_EQ(verdictOf(lost), Verdict::Unknown);
    EXPECT_FALSE(lost.inFallbackFolder);
    // Nothing lies under this path; it names the place where the confirmation was meant to go.
    EXPECT_EQ(lost.savedPath, plan.confirmationPath);
    // The message has to give both reasons, the name that was too long beside the submission and
    // the fallback folder that could not be used, or the user would learn only half of what to put
    // right.
    EXPECT_NE(lost.kept.error.find(std::strerror(ENAMETOOLONG)), std::string::npos)
        << lost.kept.error;
    EXPECT_NE(lost.kept.error.find(std::strerror(ENOTDIR)), std::string::npos) << lost.kept.error;
}

// The connection broke after the whole receipt had come (say the TLS
// connection dropped without its closing message), or the user gave up
// waiting for the rest: that receipt is the proof of the filing and is kept.
// Anything less is no answer.
TEST(ConcludeSending, AWholeReceiptThatCameBeforeTheConnectionBrokeIsKept) {
    TempDir dir, roots;
    const auto facility = receipts::makeFacility(receipts::kFacility, roots.file("root.pem"));
    const auto test = receipts::makeFacility(receipts::kTestFacility, roots.file("test.pem"));
    SendPlan plan;
    plan.basePath = dir.file("podani");
    plan.confirmationPath = dir.file("podani-potvrzeni.p7s");
    plan.receiptRoots = roots.file("root.pem");
    const std::string whole = receipts::receipt(facility, "111");
    // A partial body counts only if it is exactly one real receipt with a seal that verifies: half
    // of it, or the whole with "<html>" after it, is turned down. An error list is turned down as
    // well, since its end may not have arrived. Where the receipt is not accepted, the way the
    // transfer ended decides the kind.
    struct Case {
        const char* what;
        TransferResult result;
        SendOutcomeKind kind;
    } const cases[] = {
        {"half a receipt", ended(TransferStatus::Failed, whole.substr(0, whole.size() / 2)),
         SendOutcomeKind::NoConnection},
        {"a receipt whose seal does not verify",
         ended(TransferStatus::Failed, receipts::altered(whole)), SendOutcomeKind::NoConnection},
        {"the test facility's receipt",
         ended(TransferStatus::Failed, receipts::receipt(test, "999")),
         SendOutcomeKind::NoConnection},
        {"an error list", ended(TransferStatus::Failed, "<Chyby><Chyba Typ=\"K\"/></Chyby>"),
         SendOutcomeKind::NoConnection},
        {"a receipt at the start of a longer answer",
         ended(TransferStatus::Failed, whole + "<html>"), SendOutcomeKind::NoConnection},
        {"a whole receipt, then a stall", ended(TransferStatus::TimedOut, whole),
         SendOutcomeKind::Filed},
        {"a whole receipt, then the connection broke", ended(TransferStatus::Failed, whole),
         SendOutcomeKind::Filed},
        {"a whole receipt, then the user cancelled", ended(TransferStatus::Cancelled, whole),
         SendOutcomeKind::Filed},
        {"half a receipt, then the user cancelled",
         ended(TransferStatus::Cancelled, whole.substr(0, whole.size() / 2)),
         SendOutcomeKind::Cancelled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each round starts with an empty folder, so a receipt from the round before cannot pass
        // for one saved now. Removing a file that does not exist is no error.
        std::filesystem::remove(plan.confirmationPath);
        const SendOutcome outcome = concludeSending(c.result, plan);
        EXPECT_EQ(outcome.kind, c.kind);
        // Compares two truths: the verdict is Done for the rows that end as Filed and for none of
        // the others.
        EXPECT_EQ(verdictOf(outcome) == Verdict::Done, c.kind == SendOutcomeKind::Filed);
        const Folder expected =
            c.kind == SendOutcomeKind::Filed ? Folder{{"podani-potvrzeni.p7s", whole}} : Folder{};
        EXPECT_TRUE(folderOf(dir.path()) == expected) << describe(folderOf(dir.path()));
    }

    // The same from a real server, the whole receipt followed by a break.
    TestServer server;
    CannedAnswer unannounced(200, whole);  // then no TLS closing message
    unannounced.noLength = true;
    unannounced.closeAfter = static_cast<long long>(whole.size());
    CannedAnswer shortOfItsLength(200, whole);
    // The server announces 100 bytes more than it sends and then closes, so the client can tell
    // that the answer was cut short.
    shortOfItsLength.declaredLength = static_cast<long long>(whole.size()) + 100;
    shortOfItsLength.closeAfter = static_cast<long long>(whole.size());
    struct Break {
        const char* what;
        CannedAnswer answer;
        bool failed;  // libcurl calls it a failure (of the first, only some versions)
    } const breaks[] = {
        {"no length, no closing message", unannounced, false},
        {"cut off before its announced length", shortOfItsLength, true},
    };
    for (const Break& b : breaks) {
        SCOPED_TRACE(b.what);
        server.willAnswer(b.answer);
        TransferRequest request;
        request.url = server.baseUrl() + "/dpr/epo_podani";
        request.caBundle = server.caBundle();
        // The request body is a file in a folder of its own, because dir is compared as a whole
        // afterwards.
        const TempDir elsewhere;
        writeText(elsewhere.file("telo"), "x");
        RegularFile body = openRegularFile(elsewhere.file("telo"));
        // The size must agree with the single byte written above.
        request.body.size = 1;
        request.body.st = body.st;
        // The open descriptor passes from body to the request, which shares ownership of it; body
        // must not be used for reading after this.
        request.body.file = std::make_shared<const UniqueFd>(std::move(body.fd));
        request.limits.overallTimeoutMs = 20000;  // a safeguard only
        const TransferResult result = runTransfer(request, {});
        if (b.failed) {
            EXPECT_EQ(result.status, TransferStatus::Failed) << result.error;
            EXPECT_TRUE(result.partialBody == whole);
        }
        std::filesystem::remove(plan.confirmationPath);
        // Whether the receipt came back in body or in partialBody, the result has to be the same,
        // so this part is checked for both breaks.
        const SendOutcome outcome = concludeSending(result, plan);
        EXPECT_EQ(outcome.kind, SendOutcomeKind::Filed);
        EXPECT_TRUE(folderOf(dir.path()) == (Folder{{"podani-potvrzeni.p7s", whole}}));
    }

    // The whole receipt, then silence on an open connection: cancelled once it is in.
    CannedAnswer silent(200, whole);
    // The client goes on waiting for 100 bytes that will not come, and as the connection stays
    // open, only the cancellation ends the transfer.
    silent.declaredLength = static_cast<long long>(whole.size()) + 100;
    silent.keepAlive = true;
    server.willAnswer(silent);
    TransferRequest request;
    request.url = server.baseUrl() + "/dpr/epo_podani";
    request.caBundle = server.caBundle();
    request.body = inMemoryBody("x", "text/plain");
    request.limits.overallTimeoutMs = 20000;  // a safeguard only
    const auto started = std::chrono::steady_clock::now();
    // The callback returns true to go on and false to cancel. It turns false after two seconds,
    // time enough for the small receipt to arrive and far below the limit of twenty, so the
    // transfer ends as Cancelled and not as TimedOut.
    const TransferResult result = runTransfer(
        request,
        [&] { return std::chrono::steady_clock::now() - started < std::chrono::seconds(2); }, 20);
    ASSERT_EQ(result.status, TransferStatus::Cancelled) << result.error;
    EXPECT_TRUE(result.partialBody == whole);
    // The break above left the same receipt under this name, so without removing it the check
    // below would hold even if nothing were saved.
    std::filesystem::remove(plan.confirmationPath);
    // The user cancelled, yet the outcome is Filed: the proof had already come, and reporting a
    // cancellation could lead to the same filing being sent twice.
    EXPECT_EQ(concludeSending(result, plan).kind, SendOutcomeKind::Filed);
    EXPECT_TRUE(folderOf(dir.path()) == (Folder{{"podani-potvrzeni.p7s", whole}}));
}

}  // namespace
