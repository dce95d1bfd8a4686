// Where an answer of the portal goes when it cannot be kept beside the
// submission (a folder gone read-only, a name too long for the file system):
// a folder of the user's own, so that a receipt is never thrown away.
#pragma once

#include <string>
#include <vector>

#include "submit/KeptFile.h"

// $XDG_DATA_HOME/tarnovel/potvrzeni, by default ~/.local/share/tarnovel/potvrzeni;
// empty when there is no home folder to put it in.
std::string fallbackFolder();

// Where answers go, in order: that folder, then, when it cannot be used, a
// private folder of the user's among the temporary files ($TMPDIR or /tmp,
// tarnovel-<uid>/potvrzeni), taken only when it is the user's own, 0700.
std::vector<std::string> fallbackFolders();

// Keeps bytes in the first of them that takes them, under a name of their
// own, never replacing anything: the submission's file name (from basePath,
// cut when long), a mark of its full path, kind, "-" id and ext, e.g.
// podani-1a2b3c4d-potvrzeni-123.p7s, or ...-2, -3. Missing folders are made
// private to the user (0700), the file 0600.
KeptFile keepInFallbackFolder(const std::string& basePath, const std::string& kind,
                              const std::string& ext, const std::string& bytes,
                              const std::string& id);

// The start of the names kept there for the submission at basePath: its file
// name, cut when long, and a mark of its full path.
std::string fallbackNamePrefix(const std::string& basePath);

// Every answer kept there for the submission at basePath (absolute).
std::vector<std::string> fallbackAnswersOf(const std::string& basePath);
