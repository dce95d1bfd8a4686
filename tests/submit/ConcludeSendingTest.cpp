// What the send step makes of each kind of answer, and what it leaves on
// disk: the same folder through a run of answers, checked file by file after
// each, so that a receipt lost or replaced anywhere on the way shows.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "submit/Sending.h"
#include "tests/submit/Receipts.h"
#include "tests/support/TempDir.h"

namespace {

using Folder = std::map<std::string, std::string>;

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

TransferResult answered(const std::string& body, long status = 200) {
    TransferResult r;
    r.status = TransferStatus::Answered;
    r.requestSent = true;
    r.httpStatus = status;
    r.body = body;
    return r;
}

TransferResult ended(TransferStatus status) {
    TransferResult r;
    r.status = status;
    r.requestSent = true;
    return r;
}

TEST(ConcludeSending, KeepsEveryReceiptAndReplacesNothingWithWhatIsNone) {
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
    writeText(dir.file("podani-potvrzeni.p7s"), old);

    SendPlan plan;
    plan.basePath = dir.file("podani");
    plan.confirmationPath = dir.file("podani-potvrzeni.p7s");
    plan.receiptRoots = roots.file("root.pem");

    Folder expected = {{"podani-potvrzeni.p7s", old}};
    struct Step {
        const char* what;
        TransferResult result;
        SendOutcomeKind kind;
        bool filed, refused;
        Folder changes;  // files written by this step
    } const steps[] = {
        {"a first receipt; the file that lay there is kept aside",
         answered(first),
         SendOutcomeKind::Filed,
         true,
         false,
         {{"podani-potvrzeni.p7s", first}, {"podani-potvrzeni-puvodni.p7s", old}}},
        {"a second receipt; the first moves to a name with its number",
         answered(second),
         SendOutcomeKind::Filed,
         true,
         false,
         {{"podani-potvrzeni.p7s", second}, {"podani-potvrzeni-111.p7s", first}}},
        {"an altered receipt is kept, but is no filing",
         answered(altered),
         SendOutcomeKind::ReceiptUnverifiable,
         false,
         false,
         {{"podani-potvrzeni.p7s", altered}, {"podani-potvrzeni-222.p7s", second}}},
        {"the test facility's receipt",
         answered(receipts::receipt(test, "999")),
         SendOutcomeKind::TestFacility,
         false,
         false,
         {}},
        {"an error list that stops the filing",
         answered(errorList),
         SendOutcomeKind::ErrorList,
         false,
         true,
         {}},
        {"a maintenance page",
         answered("<html><body>Probíhá údržba</body></html>"),
         SendOutcomeKind::UnexpectedAnswer,
         false,
         false,
         {}},
        {"a refusal in HTTP",
         answered("Bad Request", 400),
         SendOutcomeKind::UnexpectedAnswer,
         false,
         true,
         {}},
        {"an empty answer", answered(""), SendOutcomeKind::UnexpectedAnswer, false, false, {}},
        {"no connection",
         ended(TransferStatus::Failed),
         SendOutcomeKind::NoConnection,
         false,
         false,
         {}},
        {"a limit ran out",
         ended(TransferStatus::TimedOut),
         SendOutcomeKind::NoConnection,
         false,
         false,
         {}},
        {"cancelled",
         ended(TransferStatus::Cancelled),
         SendOutcomeKind::Cancelled,
         false,
         false,
         {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const SendOutcome outcome = concludeSending(step.result, plan);
        EXPECT_EQ(outcome.kind, step.kind);
        EXPECT_EQ(isFiled(outcome), step.filed);
        EXPECT_EQ(isRefusedByPortal(outcome), step.refused);
        for (const auto& [name, content] : step.changes) expected[name] = content;
        const Folder now = folderOf(dir.path());
        EXPECT_TRUE(now == expected) << "in the folder:\n"
                                     << describe(now) << "expected:\n"
                                     << describe(expected);
    }
}

}  // namespace
