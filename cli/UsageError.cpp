/*
 * Turns the exceptions of the CLI11 parser into Czech sentences. The exception's class, found by
 * dynamic_cast, gives the kind of mistake; the option names are cut out of the English message
 * around fixed words. The code therefore depends on CLI11's wording, and a change of the library
 * can call for new markers here.
 */
#include "cli/UsageError.h"

namespace cli {

namespace {
// What precedes `marker` in the parser's message (an option's name), or
// nothing when the message has another form.
std::string before(const std::string& message, const std::string& marker) {
    const size_t at = message.find(marker);
    return at == std::string::npos ? std::string() : message.substr(0, at);
}

// The counterpart of before: with the marker " requires ", the message "--a requires --b" gives
// "--b" here and "--a" there. Without the marker the result is empty.
std::string after(const std::string& message, const std::string& marker) {
    const size_t at = message.find(marker);
    return at == std::string::npos ? std::string() : message.substr(at + marker.size());
}
}  // namespace

std::string czechUsageError(const CLI::ParseError& error) {
    const std::string message = error.what();
    const std::string help = " Nápovědu vypíše volba --help.";
    if (dynamic_cast<const CLI::RequiredError*>(&error)) {
        // Has to come before the general case: "A subcommand is required" would otherwise give the
        // name "A subcommand", which has no dash, and the user would be told to name a file.
        if (message.rfind("A subcommand", 0) == 0)
            return "Zadejte příkaz: certs, sign, send, receipt, status nebo verify." + help;
        const std::string name = before(message, " is required");
        if (!name.empty()) {
            // A leading dash marks an option. A required name without one is a positional
            // argument, here the files.
            if (name.rfind("-", 0) == 0) return "Chybí povinná volba " + name + "." + help;
            return "Zadejte alespoň jeden soubor." + help;
        }
    }
    if (dynamic_cast<const CLI::ExtrasError*>(&error)) {
        const std::string extras = after(message, "expected: ");
        return "Tomuto argumentu program nerozumí: " + extras +
               " (soubor začínající pomlčkou zadejte za --)." + help;
    }
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error)) {
        const std::string name = before(message, ":");
        // The same exception class covers too many values and too few, so the wording tells them
        // apart, in either case of the letters.
        if (message.find("At Most") != std::string::npos ||
            message.find("at most") != std::string::npos)
            return "Volba " + name + " je zadána víckrát." + help;
        if (!name.empty()) return "Volbě " + name + " chybí hodnota." + help;
    }
    if (dynamic_cast<const CLI::ExcludesError*>(&error)) {
        const std::string first = before(message, " excludes ");
        const std::string second = after(message, " excludes ");
        return "Volby " + first + " a " + second + " nelze použít spolu." + help;
    }
    if (dynamic_cast<const CLI::RequiresError*>(&error)) {
        const std::string first = before(message, " requires ");
        const std::string second = after(message, " requires ");
        return "Volba " + first + " patří jen k volbě " + second + "." + help;
    }
    // Whatever was not recognised above still shows the parser's own message, so the user has
    // something to go by.
    return "Příkazová řádka není v pořádku (" + message + ")." + help;
}

}  // namespace cli
