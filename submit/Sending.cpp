#include "submit/Sending.h"

#include <filesystem>
#include <string_view>

#include <openssl/err.h>
#include <openssl/pkcs7.h>

#include "common/Files.h"
#include "common/Ossl.h"
#include "sign/BasePath.h"
#include "sign/ControlArchive.h"
#include "submit/ArchiveContent.h"
#include "submit/AnswerScan.h"
#include "submit/EmailEncoding.h"
#include "submit/FallbackFolder.h"
#include "submit/NamesBeside.h"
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

// Keeps the answer as beside says, or when that failed, in the fallback
// folder as the submission's kind-id.ext.
void keepOrElse(const KeptFile& beside, const std::string& besidePath, const std::string& kind,
                const std::string& ext, const std::string& id, const std::string& body,
                const SendPlan& plan, SendOutcome& out) {
    out.kept = beside;
    out.savedPath = beside.ok ? beside.path : besidePath;
    if (beside.ok) return;
    KeptFile spare = keepInFallbackFolder(plan.basePath, kind, ext, body, id);
    if (!spare.ok) {
        out.kept.error += "; " + spare.error;
        return;
    }
    out.inFallbackFolder = true;
    out.besidePath = besidePath;
    out.besideError = beside.errorCode;
    spare.error = beside.error;
    spare.errorCode = beside.errorCode;
    out.kept = spare;
    out.savedPath = spare.path;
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
    const std::string stem = base + "-potvrzeni";
    if (plan.dryRun) {
        // Not asked for, but it may prove a filing: kept under its own name.
        const std::string number = r.number.empty() ? "zkouska" : r.number;
        out.kind = SendOutcomeKind::DryRunReceipt;
        keepOrElse(keepUnderOwnName(stem, ".p7s", body, number, plan.modeLimit),
                   stem + "-" + fileNamePart(number) + ".p7s", "-potvrzeni", ".p7s", number, body,
                   plan, out);
        return;
    }
    keepOrElse(keepAnswer({plan.confirmationPath, stem, ".p7s"}, body, r.number, receiptNumberIn,
                          plan.modeLimit),
               plan.confirmationPath, "-potvrzeni", ".p7s", r.number, body, plan, out);
    if (!out.kept.ok)
        out.kind = SendOutcomeKind::ReceiptNotSaved;
    else if (!r.signatureValid || !r.hasFiling || !r.sealedByFacility)
        out.kind = SendOutcomeKind::ReceiptUnverifiable;
    else
        out.kind = SendOutcomeKind::Filed;
}

void concludeOffline(const Answer& a, const std::string& body, const SendPlan& plan,
                     SendOutcome& out) {
    out.kind = SendOutcomeKind::Offline;
    out.offlineId = a.offlineId;
    out.offlinePassword = a.offlinePassword;
    // An earlier acknowledgement is kept under its own ID_predani.
    const std::string main = plan.basePath + "-predani.xml";
    keepOrElse(keepAnswer({main, plan.basePath + "-predani", ".xml"}, body, a.offlineId,
                          offlineIdIn, plan.modeLimit),
               main, "-predani", ".xml", a.offlineId, body, plan, out);
}

// A receipt that arrived whole before the connection broke: its seal
// verifies, it names a filing, and not from the test facility. It is as
// good as any other, and may be the only proof of the filing.
bool isWholeReceipt(const Answer& a) {
    return a.kind == AnswerKind::Receipt && a.receipt.signatureValid && a.receipt.hasFiling &&
           a.receipt.sealedByFacility && !a.receipt.testFacility;
}

// Whether body is one PKCS#7 structure and nothing after it: a receipt read
// from the start of a longer, broken-off answer is not the whole answer.
bool isOneStructure(const std::string& body) {
    const auto* start = reinterpret_cast<const unsigned char*>(body.data());
    const unsigned char* p = start;
    const ossl::Pkcs7Ptr p7(d2i_PKCS7(nullptr, &p, static_cast<long>(body.size())));
    ERR_clear_error();
    return p7 && static_cast<size_t>(p - start) == body.size();
}
}  // namespace

void placeAnswers(const std::string& xmlPath, SendPlan& plan) {
    std::error_code ec;
    std::filesystem::path confirmation = std::filesystem::absolute(confirmationPath(xmlPath), ec);
    if (ec) confirmation = confirmationPath(xmlPath);
    plan.confirmationPath = confirmation.lexically_normal().string();
    plan.basePath =
        plan.confirmationPath.substr(0, plan.confirmationPath.size() - kConfirmationSuffix.size());
    plan.modeLimit = fileModeLimitOf(xmlPath);
}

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
    placeAnswers(choice.xmlPath, plan);
    // Every name an answer may take, with room for a long number.
    const std::string longNumber(40, '0');
    const auto names = whyNamesCannotBeMade({
        plan.confirmationPath,
        plan.basePath + "-potvrzeni-" + longNumber + ".p7s",
        plan.basePath + "-predani.xml",
        plan.basePath + "-predani-" + longNumber + ".xml",
    });
    if (names) return PlanProblem{PlanRefusal::AnswerCannotBeKept, names->path, names->error};
    return std::nullopt;
}

SendOutcome concludeSending(const TransferResult& result, const SendPlan& plan) {
    SendOutcome out;
    out.dryRun = plan.dryRun;
    out.transfer = withoutBodies(result);
    switch (result.status) {
        case TransferStatus::Answered:
            break;
        case TransferStatus::Running:
        case TransferStatus::TimedOut:
        case TransferStatus::Failed:
        case TransferStatus::Cancelled:
            // Cancelled too: the user may give up waiting for the end of an
            // answer whose receipt has come whole.
            if (result.reason != FailureReason::TooLarge && isOneStructure(result.partialBody)) {
                const Answer partial = readAnswer(result.partialBody, plan.receiptRoots);
                if (isWholeReceipt(partial)) {
                    concludeReceipt(partial, result.partialBody, plan, out);
                    return out;
                }
            }
            out.kind = result.status == TransferStatus::Cancelled ? SendOutcomeKind::Cancelled
                                                                  : SendOutcomeKind::NoConnection;
            return out;
    }

    const Answer answer = readAnswer(result.body, plan.receiptRoots);
    if (answer.kind == AnswerKind::Receipt) {
        concludeReceipt(answer, result.body, plan, out);
        return out;
    }
    switch (answer.kind) {
        case AnswerKind::ErrorList:
            out.kind = SendOutcomeKind::ErrorList;
            out.findings = answer.findings;
            out.cleanTestCheck = isCleanTestCheck(answer.findings);
            out.stops = anyStops(answer.findings);
            break;
        case AnswerKind::Offline:
            out.gatewayMessages = gatewayMessages(result.body);
            concludeOffline(answer, result.body, plan, out);
            break;
        case AnswerKind::Receipt:
        case AnswerKind::Other:
            out.gatewayMessages = gatewayMessages(result.body);
            out.kind = SendOutcomeKind::UnexpectedAnswer;
            break;
    }
    return out;
}
