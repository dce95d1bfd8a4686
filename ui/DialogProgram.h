// The dialog program as the entry point sees it, without the toolkit's
// headers.
#pragma once

#include "submit/Endpoint.h"

// Starts the toolkit and shows the main dialog; its end is the process's exit
// status (-1 when closed). argv0 is the program's name; the toolkit sees no
// other argument.
int runDialogProgram(char* argv0, endpoint::Target portal);
