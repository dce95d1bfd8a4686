#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/TestApp.h"

wxIMPLEMENT_APP_NO_MAIN(testApp);

int main(int argc, char** argv) {
    const CommandLine commandLine =
        parseCommandLine(std::vector<std::string>(argv, argv + argc), std::getenv("SSL_CERT_FILE"));
    if (!commandLine.run) {
        std::fputs(commandLine.output.c_str(), stdout);
        std::fputs(commandLine.errors.c_str(), stderr);
        return commandLine.exitStatus;
    }
    // The toolkit sees no options: ours are handled, and it has none to offer.
    wxApp::SetInstance(new testApp(commandLine.portal));
    int toolkitArgc = 1;
    char* toolkitArgv[] = {argv[0], nullptr};
    return wxEntry(toolkitArgc, toolkitArgv);
}
