// The portal's address from the command line, its trust store from
// OpenSSL's SSL_CERT_FILE and the proxy from the usual environment
// variables, read the same way by both front ends.
#pragma once

#include <optional>
#include <string>

#include "submit/Endpoint.h"

struct PortalOption {
    endpoint::Target target = endpoint::production();
    std::string error;  // why the address cannot be the portal's (Czech); empty when it can
};

// url: as given on the command line, empty for the published address.
// sslCertFile: SSL_CERT_FILE from the environment (null or empty: the system's store).
// The proxy comes from https_proxy, all_proxy and no_proxy (submit/Proxy.h).
PortalOption portalFromOptions(const std::string& url, const char* sslCertFile);

// Why the trust store named by SSL_CERT_FILE cannot be used (Czech): the
// file is missing, unreadable or no regular file. Checked before anything
// is sent, at that moment. Nothing when it can be read, or none is named.
std::optional<std::string> trustFileProblem(const endpoint::Target& target);
