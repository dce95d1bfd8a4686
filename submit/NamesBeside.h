// Whether files can be made under the names an answer of the portal may
// take beside the submission. Asked before anything is sent: once the
// portal has filed it, a receipt with nowhere to go is a receipt at risk.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct NameProblem {
    std::string path;  // the folder or the name at fault
    int error = 0;     // errno: ENAMETOOLONG, EACCES, EROFS, ENOTDIR, EISDIR, EEXIST...
};

// Nothing when every path (all in one folder) can be made or replaced by a
// regular file: the folder exists and may be written and searched, each name
// fits the file system's NAME_MAX and PATH_MAX, and none is taken by a
// folder or other non-regular file (EISDIR for a folder, EEXIST otherwise).
std::optional<NameProblem> whyNamesCannotBeMade(const std::vector<std::string>& paths);
