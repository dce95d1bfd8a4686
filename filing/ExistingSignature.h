// Signing writes the signature file over the one made before; it must never
// write over anything else that happens to bear that name: a receipt of the
// portal (signing a-potvrzeni.xml would name its signature a-potvrzeni.p7s),
// or any file that is not a signature of a submission.
#pragma once

#include <string>

enum class ExistingFile {
    None,          // nothing of that name: it may be made
    OurSignature,  // a signature of a submission (XML, or its archive): it may be replaced
    Receipt,       // the portal's sealed receipt
    Other,         // anything else, a folder or a FIFO included
};

ExistingFile classifyExistingSignature(const std::string& signaturePath);
