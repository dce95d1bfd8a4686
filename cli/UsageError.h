// A command line the program cannot take, said in Czech like every other
// message (the option parser's own words are English).
#pragma once

#include <string>

#include <CLI/CLI.hpp>

namespace cli {

std::string czechUsageError(const CLI::ParseError& error);

}  // namespace cli
