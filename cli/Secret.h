// Passwords and PINs never come on the command line: from a file the user
// names, or typed at the terminal without echo.
#pragma once

#include <string>

#include "common/SecretBytes.h"

namespace cli {

// The file's first line (without its line end). False, with the reason in
// error, when it cannot be read.
bool readSecretFile(const std::string& path, SecretBytes& secret, std::string& error);

// Asks on the controlling terminal with echo off. False when there is no
// terminal to ask on, or the input ends before a line.
bool readSecretFromTerminal(const std::string& prompt, SecretBytes& secret);

}  // namespace cli
