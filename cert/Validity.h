// Whether a certificate may sign now, and what the dialog shows of it.
#pragma once

#include <string>

#include <openssl/x509.h>

// How long before its end a certificate that may sign is said to end soon.
constexpr long kEndsSoonDays = 30;

struct CertValidity {
    // notBefore lies after the current second, or cannot be read.
    bool notYetValid = false;
    // notAfter lies at or before the current second, or cannot be read.
    bool expired = false;
    // The first common name of the subject (UTF-8); empty without one.
    std::string owner;
    // Day, month and year of notAfter in UTC: "05. 03. 2025"; empty when unreadable.
    std::string expiryDate;
    // It may sign now, but its validity ends within kEndsSoonDays: time to
    // get the next one. daysLeft: the days until then, a day begun counted
    // whole (1 on its last day); -1 for a certificate that may not sign.
    bool endsSoon = false;
    long daysLeft = -1;

    bool maySign() const { return !notYetValid && !expired; }
};

// A null certificate counts as one whose times cannot be read.
CertValidity checkValidity(const X509* cert);
