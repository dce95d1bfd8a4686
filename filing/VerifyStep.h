// Checking a signature file as `tarnovel-cli verify` does: its seal against
// the certificate it carries, who signed it and when, and whether what it
// signs is still the file beside it (the submission, or the control
// statement's archive). The content is read from the signature file as it is
// checked, never held whole, so a signature of gigabytes is checked too.
#pragma once

#include <cstdint>
#include <string>

#include "filing/Verdict.h"

enum class VerifyKind {
    Verified,  // the seal verifies and the file beside (content) is what it signs
    // The seal verifies, but no file beside is what it signs: the submission
    // changed since (content names the one compared).
    ContentDiffers,
    // The seal verifies and signs the archive (content), but the archive no
    // longer holds the submission beside it (submission) as it is now.
    ArchiveStale,
    NoContentFile,        // the seal verifies, but no submission or archive lies beside it
    Unreadable,           // the file cannot be read: error (errno), or notAFile
    NotASignature,        // no signedData with its content inside
    NoSignerCertificate,  // the signer's certificate is not in it
    SealBroken,           // the seal does not verify: the signature or its content was altered
};

struct SignatureVerification {
    VerifyKind kind = VerifyKind::Unreadable;
    Verdict verdict = Verdict::InputProblem;
    std::string signaturePath;
    int error = 0;          // Unreadable: errno, 0 when none applies
    bool notAFile = false;  // Unreadable: a folder, FIFO or device
    std::string signer;     // the signer's display name
    std::string subject;    // the signer's whole subject
    std::string issuer;     // who issued the signer's certificate
    bool hasSigningTime = false;
    std::int64_t signingTime = 0;  // seconds since 1970, UTC
    std::string content;           // the file beside that was compared (or matched)
    bool archive = false;          // the content signed is the control statement's archive
    std::string submission;        // ArchiveStale: the submission the archive should hold
};

// Verifies the signature file at path. The file beside is the signature's
// base name with ".xml" in any case of its letters, or with ".zip" (a
// control statement's archive, which must then hold the XML as it is now).
// Exactly the Verified outcome is Done; any other is an input problem.
SignatureVerification verifySignatureFile(const std::string& path);
