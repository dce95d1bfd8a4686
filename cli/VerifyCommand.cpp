/*
 * Checks signature files one by one and reports what was found. verifyCommand starts the
 * cryptographic library, passes each file to verifySignatureFile and lets reportOf turn the result
 * into a word for scripts, a Czech text and JSON details. The files do not depend on each other,
 * so a bad signature does not stop the rest.
 */
#include <cerrno>
#include <ctime>
#include <string>

#include "cert/CertTimes.h"
#include "cli/CommandStart.h"
#include "cli/Commands.h"
#include "filing/VerifyStep.h"
#include "frontend/VerifyTexts.h"

namespace cli {

namespace {

std::string outcomeName(const SignatureVerification& v) {
    switch (v.kind) {
        case VerifyKind::Verified:
            return "verified";
        case VerifyKind::ContentDiffers:
        case VerifyKind::ArchiveStale:
            return "content-differs";
        case VerifyKind::NoContentFile:
            return "no-content-file";
        case VerifyKind::Unreadable:
            // Asked before the error number, so something that is not a regular file gets its own
            // word whatever the error says.
            if (v.notAFile) return "not-a-file";
            return v.error == ENOENT ? "missing" : "unreadable";
        case VerifyKind::NotASignature:
            return "not-a-signature";
        case VerifyKind::NoSignerCertificate:
            return "no-signer-certificate";
        case VerifyKind::SealBroken:
            return "invalid";
    }
    return "invalid";
}

// ISO 8601 in UTC, for scripts.
std::string isoTime(std::int64_t seconds) {
    return utcText(seconds, "%Y-%m-%dT%H:%M:%SZ");
}

FileReport reportOf(const SignatureVerification& v) {
    FileReport r;
    r.file = v.signaturePath;
    r.outcome = outcomeName(v);
    r.verdict = v.verdict;
    r.text = texts::verifyText(v, pathAsGiven);
    JsonLine& j = r.details;
    // Without a signer the certificate's details and the signing time are all left out. The time
    // also needs its own flag, as a signature may carry none.
    if (!v.signer.empty()) {
        j.text("signer", v.signer).text("subject", v.subject).text("issuer", v.issuer);
        if (v.hasSigningTime) j.text("signing_time", isoTime(v.signingTime));
    }
    if (!v.content.empty()) {
        j.path("content", v.content);
        j.flag("archive", v.archive);
        // True only when the whole verification succeeded. A broken seal gives false as well, so
        // false alone does not prove that the content was changed.
        j.flag("content_matches", v.kind == VerifyKind::Verified);
    }
    if (!v.submission.empty()) j.path("submission", v.submission);
    return r;
}

}  // namespace

int verifyCommand(const std::vector<std::string>& files, Output& out) {
    if (!cryptoStarted(out)) return out.exitCode();
    Progress progress(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        progress.show(i, files[i]);
        const SignatureVerification v = verifySignatureFile(files[i]);
        progress.clear();
        out.file(reportOf(v));
    }
    out.summary();
    return out.exitCode();
}

}  // namespace cli
