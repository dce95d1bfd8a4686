// Asking the portal about a filing made earlier: the state of a filing by its
// number, or the receipt of a large filing handed over by its ID. Each is a
// small form posted to an address beside the submission's.
#pragma once

#include <string>

#include "submit/Endpoint.h"
#include "submit/Transfer.h"

enum class FilingQuestion {
    State,            // epo_stav, by the receipt's number and password
    HandOverReceipt,  // epo_prijeti, by the hand-over's ID and password
};

// The address of a question: the submission address with its last path
// segment replaced (https://host/dpr/epo_podani -> https://host/dpr/epo_stav).
std::string questionUrl(const std::string& submitUrl, FilingQuestion question);

// A form value: ASCII letters, digits and "-._~" as they are, every other
// byte of the UTF-8 as %XX (upper case).
std::string formValue(const std::string& value);

// The request asking the question at the target's address with its trust
// store, proxy and limits: C=<number>&H=<password>.
TransferRequest filingQuestion(const endpoint::Target& target, FilingQuestion question,
                               const std::string& number, const std::string& password);
