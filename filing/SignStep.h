// Signing a submission, as "Podepsat" and `tarnovel-cli sign` do it: the
// checks before anything is written, the control statement's archive, the
// signature file beside the submission. A session signs with one certificate
// and remembers what it wrote, so that no two submissions of one batch end up
// in one signature file.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "cert/Validity.h"
#include "filing/ExistingSignature.h"
#include "filing/SigningIdentity.h"
#include "filing/SubmissionCheck.h"
#include "filing/Verdict.h"
#include "sign/ControlArchive.h"
#include "sign/Pkcs7Signer.h"

enum class SignOutcomeKind {
    Signed,
    CertificateNotValid,  // validity says how; nothing was written
    Busy,                 // another program works on this submission now
    LockFailed,           // the lock beside the submission cannot be made; error says why
    NotASubmission,       // check says why
    SignatureIsInput,     // the signature's name is the submission itself
    SignedAlready,        // the same file was signed earlier in this session: nothing to do
    OutputTaken,          // another submission of this session was signed into that name
    SignatureNameTaken,   // a receipt or another file lies at the signature's name (existing)
    ArchiveFailed,        // the control statement's archive: archive says why
    SigningFailed,        // sign says why
};

struct SignOutcome {
    SignOutcomeKind kind = SignOutcomeKind::Signed;
    Verdict verdict = Verdict::Done;
    std::string xmlPath;
    std::string signaturePath;
    std::string archivePath;  // with a control statement
    CertValidity validity;
    SubmissionCheck check;
    ExistingSignature existing;
    ArchiveResult archive = ArchiveResult::Added;
    SignResult sign = SignResult::Signed;
    int error = 0;                // errno, where the system gave a reason
    std::string otherSubmission;  // OutputTaken: the one signed into that name first
};

class SigningSession {
public:
    explicit SigningSession(Signer signer) : signer_(signer) {}

    // Signs the submission at xmlPath beside itself: the XML, or with
    // controlStatement the ZIP archive that holds it.
    SignOutcome sign(const std::string& xmlPath, bool controlStatement);

private:
    Signer signer_;
    // The files written in this session, by their folder's real path and
    // name, with the submission each was made for.
    std::map<std::string, std::string> written_;
};
