// The folder a path puts its file in, as the file system reads the path.
#pragma once

#include <string>

// "." for a bare name, "/" for a name at the root.
inline std::string parentFolder(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}
