// The proxy a sending goes through. Chosen here from the usual environment
// variables, the way libcurl would choose it for an https address, so that a
// failure can name the proxy instead of blaming the portal.
#pragma once

#include <functional>
#include <string>

// Looks up an environment variable: its value, or null when it is not set.
using EnvironmentLookup = std::function<const char*(const char* name)>;

// libcurl's proxy string for url, or empty for a direct connection: the first
// of https_proxy, HTTPS_PROXY, all_proxy, ALL_PROXY that is set (set but
// empty: none), unless no_proxy (or NO_PROXY, when no_proxy is not set) names
// the host: "*" for every host, or a list separated by commas or spaces of
// names (a name covers its subdomains; a leading dot is ignored), IP addresses
// and IP ranges (192.168.0.0/16).
std::string proxyFor(const std::string& url, const EnvironmentLookup& environment);

// The proxy as it may be shown: scheme://host[:port], without user name or
// password. The string itself when it cannot be parsed, less anything up to
// an "@".
std::string proxyAddress(const std::string& proxy);
