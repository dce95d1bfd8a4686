#include "submit/Sending.h"

#include <filesystem>
#include <string_view>

#include "common/Files.h"
#include "sign/BasePath.h"
#include "sign/ControlArchive.h"
#include "submit/ArchiveContent.h"
#include "submit/AnswerScan.h"
#include "submit/EmailEncoding.h"
#include "submit/Portal.h"
#include "submit/SignedContent.h"

namespace {
constexpr std::string_view kConfirmationSuffix = "-potvrzeni.p7s";

// What an earlier file is kept under: a receipt's number, an
// acknowledgement's ID, or "puvodni" for anything else.
std::string receiptNumberIn(const std::string& earlier) {
    const auto r = readReceiptUnchained(earlier);
    return r && !r->number.empty() ? r->number : "puvodni";
}
std::string offlineIdIn(const std::string& earlier) {
    const Answer a = readAnswer(earlier);
    return a.kind == AnswerKind::Offline ? a.offlineId : "puvodni";
}

void concludeReceipt(const Answer& a, const std::string& body, const SendPlan& plan,
                     SendOutcome& out) {
    const Receipt& r = a.receipt;
    out.receipt = r;
    const std::string& base = plan.basePath;
    if (r.testFacility) {
        out.kind = SendOutcomeKind::TestFacility;
        return;
    }
    if (plan.dryRun) {
        // Not asked for, but it may prove a filing: kept under its own name.
        const std::string number = r.number.empty() ? "zkouska" : r.number;
        out.kind = SendOutcomeKind::DryRunReceipt;
        const std::string stem = base + "-potvrzeni-" + fileNamePart(number);
        out.savedPath = stem + ".p7s";
        out.kept = keepReplacing(out.savedPath, body, stem, ".p7s", "dalsi", plan.modeLimit);
        return;
    }
    out.savedPath = plan.confirmationPath;
    out.kept = keepReplacing(out.savedPath, body, base + "-potvrzeni", ".p7s", receiptNumberIn,
                             plan.modeLimit);
    if (!out.kept.ok)
        out.kind = SendOutcomeKind::ReceiptNotSaved;
    else if (!r.signatureValid || !r.hasFiling)
        out.kind = SendOutcomeKind::ReceiptUnverifiable;
    else
        out.kind = SendOutcomeKind::Filed;
}

void concludeOffline(const Answer& a, const std::string& body, const SendPlan& plan,
                     SendOutcome& out) {
    out.kind = SendOutcomeKind::Offline;
    out.offlineId = a.offlineId;
    out.offlinePassword = a.offlinePassword;
    out.savedPath = plan.basePath + "-predani.xml";
    // An earlier acknowledgement is kept under its own ID_predani.
    out.kept = keepReplacing(out.savedPath, body, plan.basePath + "-predani", ".xml", offlineIdIn,
                             plan.modeLimit);
}
}  // namespace

std::optional<PlanProblem> planSending(const SendChoice& choice, const endpoint::Target& target,
                                       SendPlan& plan) {
    if (choice.email.empty()) return PlanProblem{PlanRefusal::NoEmail, {}};
    std::string offending;
    const auto encoded = encodeEmail(choice.email, &offending);
    if (!encoded) return PlanProblem{PlanRefusal::EmailCharacter, offending};

    // Opened once: what is compared below is what is sent, read as it goes.
    const std::string signature = signaturePath(choice.xmlPath);
    OpenSignature opened = openSignature(signature, kMaxSignatureBytes);
    switch (opened.status) {
        case SignatureStatus::Ok:
            break;
        case SignatureStatus::Unreadable:
            return PlanProblem{PlanRefusal::SignatureUnreadable, signature};
        case SignatureStatus::TooLarge:
            return PlanProblem{PlanRefusal::SignatureTooLarge, signature};
    }

    // The signature must be the one of the file as it is now: the XML, or
    // the archive beside it, which must in turn hold exactly the XML as it
    // is now.
    const std::string archive = archivePath(choice.xmlPath);
    if (choice.controlStatement || !contentMatches(opened, choice.xmlPath)) {
        const bool archiveSigned =
            (choice.controlStatement || choice.eitherSigned) && contentMatches(opened, archive);
        if (!archiveSigned)
            return PlanProblem{PlanRefusal::StaleSignature,
                               choice.controlStatement ? archive : choice.xmlPath};
        if (!archiveHoldsExactly(archive, archiveEntryName(choice.xmlPath), choice.xmlPath))
            return PlanProblem{PlanRefusal::StaleSignature, choice.xmlPath};
    }

    plan.request.url = target.url + "?" + portal::kEmailParam + "=" + *encoded;
    if (choice.dryRun)
        plan.request.url += std::string("&") + portal::kTestParam + "=" + portal::kTestOn;
    plan.request.caBundle = target.caBundle;
    plan.request.limits = target.limits;
    plan.request.proxy = target.proxy;
    plan.request.body.file = opened.file;
    plan.request.body.size = static_cast<uint64_t>(opened.st.st_size);
    plan.request.body.st = opened.st;
    plan.dryRun = choice.dryRun;
    plan.receiptRoots = target.receiptRoots;
    std::error_code ec;
    std::filesystem::path confirmation =
        std::filesystem::absolute(confirmationPath(choice.xmlPath), ec);
    if (ec) confirmation = confirmationPath(choice.xmlPath);
    plan.confirmationPath = confirmation.lexically_normal().string();
    plan.basePath =
        plan.confirmationPath.substr(0, plan.confirmationPath.size() - kConfirmationSuffix.size());
    plan.modeLimit = fileModeLimitOf(choice.xmlPath);
    return std::nullopt;
}

std::optional<EarlierFiling> earlierFiling(const SendPlan& plan) {
    if (plan.dryRun) return std::nullopt;
    const CappedRead file = readFileUpTo(plan.confirmationPath, portal::kMaxAnswerBytes);
    if (file.status != CappedReadStatus::Ok) return std::nullopt;
    const auto r = readReceiptUnchained(std::string(file.data.begin(), file.data.end()));
    if (!r || r->testFacility || r->number.empty()) return std::nullopt;
    return EarlierFiling{r->number, r->date};
}

SendOutcome concludeSending(const TransferResult& result, const SendPlan& plan) {
    SendOutcome out;
    out.dryRun = plan.dryRun;
    out.transfer.status = result.status;
    out.transfer.reason = result.reason;
    out.transfer.requestSent = result.requestSent;
    out.transfer.httpStatus = result.httpStatus;
    out.transfer.error = result.error;
    out.transfer.proxy = result.proxy;
    out.transfer.proxyStatus = result.proxyStatus;
    switch (result.status) {
        case TransferStatus::Answered:
            break;
        case TransferStatus::Cancelled:
            out.kind = SendOutcomeKind::Cancelled;
            return out;
        case TransferStatus::Running:
        case TransferStatus::TimedOut:
        case TransferStatus::Failed:
            out.kind = SendOutcomeKind::NoConnection;
            return out;
    }

    const Answer answer = readAnswer(result.body, plan.receiptRoots);
    if (answer.kind == AnswerKind::Receipt) {
        concludeReceipt(answer, result.body, plan, out);
        return out;
    }
    out.gatewayMessages = gatewayMessages(result.body);
    switch (answer.kind) {
        case AnswerKind::ErrorList:
            out.kind = SendOutcomeKind::ErrorList;
            out.cleanTestCheck = isCleanTestCheck(answer.findings);
            out.stops = anyStops(answer.findings);
            break;
        case AnswerKind::Offline:
            concludeOffline(answer, result.body, plan, out);
            break;
        case AnswerKind::Receipt:
        case AnswerKind::Other:
            out.kind = SendOutcomeKind::UnexpectedAnswer;
            break;
    }
    return out;
}

bool isFiled(const SendOutcome& o) {
    switch (o.kind) {
        case SendOutcomeKind::Filed:
        case SendOutcomeKind::Offline:
            return true;
        case SendOutcomeKind::ReceiptNotSaved:
            return o.receipt.hasFiling;
        default:
            return false;
    }
}

bool isRefusedByPortal(const SendOutcome& o) {
    switch (o.kind) {
        case SendOutcomeKind::ErrorList:
            return !o.dryRun && !o.cleanTestCheck && o.stops;
        case SendOutcomeKind::UnexpectedAnswer:
            return o.transfer.httpStatus >= 400 && o.transfer.httpStatus < 500;
        default:
            return false;
    }
}
