// Where an answer of the portal goes when it cannot be kept beside the
// submission (a folder gone read-only, a name too long for the file system):
// a folder of the user's own, so that a receipt is never thrown away.
#pragma once

#include <string>

#include "submit/KeptFile.h"

// $XDG_DATA_HOME/tarnovel/potvrzeni, by default ~/.local/share/tarnovel/potvrzeni;
// empty when there is no home folder to put it in.
std::string fallbackFolder();

// Keeps bytes there under a name of their own, never replacing anything:
// the submission's file name (from basePath, cut when long) + kind + "-" +
// id + ext, e.g. podani-potvrzeni-123.p7s, or ...-2, -3. Missing folders are
// made private to the user (0700), the file 0600.
KeptFile keepInFallbackFolder(const std::string& basePath, const std::string& kind,
                              const std::string& ext, const std::string& bytes,
                              const std::string& id);
