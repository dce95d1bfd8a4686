/*
 * Stores the path and raises the flag that signing and sending test for 1.
 */
#include "ui/SubmissionChoice.h"

#include "ui/SharedState.h"

void recordSubmissionChoice(SharedState& state, const wxString& fullPath) {
    state.xmlPath = fullPath;
    state.xmlLoaded = 1;
}
