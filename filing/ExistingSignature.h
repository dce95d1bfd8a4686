// Signing writes the signature file over the one made before; it must never
// write over anything else that happens to bear that name: a receipt of the
// portal (signing a-potvrzeni.xml would name its signature a-potvrzeni.p7s),
// someone else's signature, the signature of another file of the same name
// (a.xml and a.txt, x.xml and x.XML sign into one name), or any file that is
// no signature of a submission.
#pragma once

#include <string>

#include <openssl/x509.h>

enum class ExistingFile {
    None,               // nothing of that name: it may be made
    OurSignature,       // this signer's signature of a submission: it may be replaced
    Receipt,            // the portal's sealed receipt
    OthersSignature,    // signed by someone else (signer says who)
    AnotherSubmission,  // the signature of another file beside (submission says which)
    Other,              // anything else, a folder or a FIFO included
};

struct ExistingSignature {
    ExistingFile kind = ExistingFile::None;
    std::string signer;      // OthersSignature: the signer's name
    std::string submission;  // AnotherSubmission: the file it signs
};

// What lies at signaturePath, for signing xmlPath with the certificate signer.
ExistingSignature classifyExistingSignature(const std::string& signaturePath,
                                            const std::string& xmlPath, const X509* signer);
