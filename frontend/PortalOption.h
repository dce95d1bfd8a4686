// The portal's address from the command line and its trust store from
// OpenSSL's SSL_CERT_FILE, read the same way by both front ends.
#pragma once

#include <string>

#include "submit/Endpoint.h"

struct PortalOption {
    endpoint::Target target = endpoint::production();
    std::string error;  // why the address cannot be the portal's (Czech); empty when it can
};

// url: as given on the command line, empty for the published address.
// sslCertFile: SSL_CERT_FILE from the environment (null or empty: the system's store).
PortalOption portalFromOptions(const std::string& url, const char* sslCertFile);
