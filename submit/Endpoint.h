// Where submissions go. The program talks to one fixed endpoint; nothing in
// its settings, environment or command line can redirect it.
#pragma once

#include <string>

#include "submit/Transfer.h"

namespace endpoint {

constexpr const char kScheme[] = "https";
constexpr const char kHost[] = "adisepo.mfcr.cz";
constexpr const char kPath[] = "/adistc/epo_podani";

// Everything a sending needs to know about the other side.
struct Target {
    std::string baseUrl;   // scheme://host[:port], no trailing slash
    std::string caBundle;  // PEM file of trusted CAs; empty: the system's store
    TransferLimits limits;
};

// The production endpoint with the system's trust store and the normal limits.
Target production();

// What the send button uses: production(), unless a test has pointed it
// elsewhere with overrideForTests().
Target current();

// TEST ONLY. The GUI tests point the send button at a local server with
// their own CA and short limits; nullptr restores the production endpoint.
// The program itself never calls this.
void overrideForTests(const Target* target);

}  // namespace endpoint
