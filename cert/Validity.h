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
    // Day and month of notAfter as stored (UTC), then its year: "05. 03. 2025".
    std::string expiryDate;

    bool maySign() const { return !notYetValid && !expired; }
};

// A null certificate counts as one whose times cannot be read.
CertValidity checkValidity(const X509* cert);

std::string expiryDateText(const ASN1_TIME* notAfter);
std::string ownerName(const X509* cert);

// The year out of the library's printed form of a time
// ("Mar  5 12:00:00 2025 GMT" -> "2025").
std::string yearFromPrintedTime(const std::string& printed);
