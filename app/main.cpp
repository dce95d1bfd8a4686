// The dialog program's entry point: its own options first, then the dialog.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "common/CoreDumps.h"
#include "frontend/SystemReason.h"
#include "ui/DialogProgram.h"

int main(int argc, char** argv) {
    // A token's PIN must not land in a core file.
    if (const int e = forbidCoreDumps())
        std::fprintf(stderr, "Výpis paměti programu (core dump) nelze zakázat: %s\n",
                     systemReason(e).c_str());
    const CommandLine commandLine =
        parseCommandLine(std::vector<std::string>(argv, argv + argc), std::getenv("SSL_CERT_FILE"));
    if (!commandLine.run) {
        std::fputs(commandLine.output.c_str(), stdout);
        std::fputs(commandLine.errors.c_str(), stderr);
        return commandLine.exitStatus;
    }
    return runDialogProgram(argv[0], commandLine.portal);
}
