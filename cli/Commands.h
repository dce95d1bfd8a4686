// The command line's commands. Each reports through out and returns the run's
// exit code.
#pragma once

#include <string>
#include <vector>

#include "cli/Output.h"
#include "submit/Endpoint.h"

namespace cli {

struct SignOptions {
    std::string pfx, passwordFile;
    std::string token, pinFile;
    bool controlStatement = false;
    std::vector<std::string> files;
};
int signCommand(const SignOptions& options, Output& out);

struct SendOptions {
    std::string email;
    bool dryRun = false;
    bool again = false;
    bool skipFiled = false;  // a submission filed before is left alone, as done
    bool keepGoing = false;  // past a portal that cannot be reached
    endpoint::Target portal;
    std::vector<std::string> files;
};
int sendCommand(const SendOptions& options, Output& out);

// Asks the portal about each submission filed earlier: its state, or the
// receipt of a large filing handed over.
struct StatusOptions {
    endpoint::Target portal;
    std::vector<std::string> files;
};
int statusCommand(const StatusOptions& options, Output& out);

int receiptCommand(const std::vector<std::string>& files, Output& out);

int verifyCommand(const std::vector<std::string>& files, Output& out);

int certsCommand(Output& out);

}  // namespace cli
