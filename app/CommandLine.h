// The dialog program's command line: another portal address for when the
// portal moves again, and the usual --help and --version. Decided before any
// window exists, so both work without a display.
#pragma once

#include <string>
#include <vector>

#include "submit/Endpoint.h"

struct CommandLine {
    bool run = true;     // false: print and exit with exitStatus
    int exitStatus = 0;  // 0 for --help and --version, 2 for a usage error
    std::string output;  // for standard output
    std::string errors;  // for standard error
    endpoint::Target portal = endpoint::production();
};

// args holds the program name first. sslCertFile is OpenSSL's SSL_CERT_FILE
// from the environment (null or empty: the system's trust store).
CommandLine parseCommandLine(const std::vector<std::string>& args, const char* sslCertFile);
