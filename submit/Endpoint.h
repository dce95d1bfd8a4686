// Where submissions go: the portal's submission address, which the user may
// replace on the command line when the portal moves again, and the trust
// store that its TLS certificate is checked against.
#pragma once

#include <string>

#include "submit/Portal.h"
#include "submit/Transfer.h"

namespace endpoint {

// The portal's submission address as it is published today.
constexpr const char* kDefaultUrl = portal::kSubmitUrl;

// Everything a sending needs to know about the other side.
struct Target {
    std::string url;       // https://host[:port]/path, no query
    std::string caBundle;  // PEM file of trusted CAs; empty: the system's store
    // PEM file of the roots a receipt's seal is checked against; empty: the
    // system's store.
    std::string receiptRoots;
    // The proxy to go through (TransferRequest::proxy); empty: none.
    std::string proxy;
    TransferLimits limits;
};

// The published address with the system's trust store and the normal limits.
Target production();

// Why an address given by the user cannot be the portal's.
enum class UrlProblem {
    None,
    Malformed,  // not a URL at all
    NotHttps,   // submissions never travel unencrypted
    NoHost,
    HasQuery,        // the program adds the query itself
    HasCredentials,  // a user name or password would end up in logs
    NoParser,        // libcurl, whose parser decides, cannot be loaded (loadCurl())
};

// Checks an address for the portal. On None, normalised receives it as
// libcurl will use it.
UrlProblem checkUrl(const std::string& url, std::string* normalised = nullptr);

}  // namespace endpoint
