// A path's folder and file name, as the file system reads the path.
#pragma once

#include <string>

// "." for a bare name, "/" for a name at the root.
inline std::string parentFolder(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The path up to and with its last "/", to put another name in the same
// folder; empty for a bare name.
inline std::string folderPrefix(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The name after the last "/".
inline std::string fileName(const std::string& path) {
    return path.substr(folderPrefix(path).size());
}
