#pragma once

#include <wx/string.h>

struct SharedState;

// Records the chosen submission file. The file is neither opened nor checked
// here; signing finds out whether it can be read. Nothing else changes: a
// loaded certificate stays loaded and an earlier signing still counts.
void recordSubmissionChoice(SharedState& state, const wxString& fullPath);
