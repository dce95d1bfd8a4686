// Whether a certificate may sign now, and what the dialog shows of it.
#pragma once

#include <string>

#include <openssl/x509.h>

struct CertValidity {
    // notBefore lies after the current second, or cannot be read.
    bool notYetValid = false;
    // notAfter lies at or before the current second, or cannot be read.
    bool expired = false;
    // The first common name of the subject (UTF-8); empty without one.
    std::string owner;
    // Day, month and year of notAfter in UTC: "05. 03. 2025"; empty when unreadable.
    std::string expiryDate;

    bool maySign() const { return !notYetValid && !expired; }
};

// A null certificate counts as one whose times cannot be read.
CertValidity checkValidity(const X509* cert);
