/*
 * Signs one submission in a fixed order: certificate validity, lock, size, content, name clashes,
 * and only then the archive and the signature. A check that fails returns at once with its own
 * kind, before either output is written. The session's map of written files outlives the call and
 * ties the submissions of a batch together.
 */
#include "filing/SignStep.h"

#include <ctime>

#include <sys/stat.h>

#include "common/FileModeLimit.h"
#include "common/Files.h"
#include "filing/SubmissionLock.h"
#include "sign/BasePath.h"

namespace {

// Takes the outcome by value, so the paths, validity and check results filled in so far reach the
// caller along with the refusal.
SignOutcome refused(SignOutcome out, SignOutcomeKind kind) {
    out.kind = kind;
    out.verdict = Verdict::InputProblem;
    return out;
}

}  // namespace

SignOutcome SigningSession::sign(const std::string& xmlPath, bool controlStatement) {
    SignOutcome out;
    out.xmlPath = xmlPath;
    out.signaturePath = signaturePath(xmlPath);
    if (controlStatement) out.archivePath = archivePath(xmlPath);

    // A certificate outside its validity signs nothing, whenever it was loaded.
    out.validity = checkValidity(signer_.cert);
    if (!out.validity.maySign()) return refused(out, SignOutcomeKind::CertificateNotValid);

    // Held in a local until the method returns, so the checks, the archive and the signature all
    // happen under one lock.
    const FileLock lock = lockSubmission(xmlPath);
    if (lock.status() == FileLock::Status::Busy) return refused(out, SignOutcomeKind::Busy);
    if (!lock.locked()) {
        out.error = lock.error();
        return refused(out, SignOutcomeKind::LockFailed);
    }

    // A submission too large for the archive is refused before it is read through.
    struct stat st {};
    // A failed stat or something other than a regular file passes through here and is left to
    // checkSubmission. A file of exactly kMaxArchiveInput bytes is still accepted.
    if (controlStatement && stat(xmlPath.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<unsigned long long>(st.st_size) > kMaxArchiveInput) {
        out.archive = ArchiveResult::SourceTooLarge;
        out.kind = SignOutcomeKind::ArchiveFailed;
        out.verdict = Verdict::InputProblem;
        return out;
    }

    out.check = checkSubmission(xmlPath);
    if (out.check.problem != SubmissionProblem::None) {
        out.error = out.check.error;
        return refused(out, SignOutcomeKind::NotASubmission);
    }
    // Writing to a name that is the submission itself would destroy the input.
    if (sameFile(out.signaturePath, xmlPath) ||
        (controlStatement && sameFile(out.archivePath, xmlPath)))
        return refused(out, SignOutcomeKind::SignatureIsInput);

    const std::string signatureId = identityOf(out.signaturePath);
    const std::string archiveId = controlStatement ? identityOf(out.archivePath) : std::string();
    for (const std::string& id : {signatureId, archiveId}) {
        // An empty identity, as for the archive when there is no control statement, is not looked
        // up.
        const auto taken = id.empty() ? written_.end() : written_.find(id);
        if (taken != written_.end()) {
            out.otherSubmission = taken->second;
            // The same file named twice was signed once, which is all it needs.
            if (sameFile(taken->second, xmlPath)) {
                // The verdict keeps its default, Done: a batch that names one file twice succeeds
                // both times and writes once.
                out.kind = SignOutcomeKind::SignedAlready;
                return out;
            }
            return refused(out, SignOutcomeKind::OutputTaken);
        }
    }

    // Asked after the session's own map, so a name already used for another submission in this
    // batch is reported as OutputTaken. A signature recognised as ours may be replaced, which lets
    // a submission be signed again.
    out.existing = classifyExistingSignature(out.signaturePath, xmlPath, signer_.cert);
    if (out.existing.kind != ExistingFile::None && out.existing.kind != ExistingFile::OurSignature)
        return refused(out, SignOutcomeKind::SignatureNameTaken);

    // What is made from the submission is no more open to others than it is.
    const mode_t modeLimit = fileModeLimitOf(xmlPath);
    std::string signedFile = xmlPath;
    if (controlStatement) {
        out.archive = addFileToZip(xmlPath, out.archivePath, archiveEntryName(xmlPath), modeLimit);
        if (out.archive.kind != ArchiveResult::Added) {
            out.error = out.archive.error;
            out.kind = SignOutcomeKind::ArchiveFailed;
            out.verdict = Verdict::InputProblem;
            return out;
        }
        // With a control statement the signature covers the ZIP archive, not the XML, so the
        // archive has to be complete before signFile runs.
        signedFile = out.archivePath;
    }

    out.sign = signFile(signer_.cert, signer_.key, signedFile, out.signaturePath, modeLimit,
                        std::time(nullptr), &out.error);
    if (out.sign != SignResult::Signed) {
        out.kind = SignOutcomeKind::SigningFailed;
        out.verdict = Verdict::InputProblem;
        return out;
    }
    // Recorded only after signing succeeded, so a failed attempt does not make a later one look
    // signed already.
    written_[signatureId] = xmlPath;
    if (!archiveId.empty()) written_[archiveId] = xmlPath;
    return out;
}
