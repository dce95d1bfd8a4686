// How a front end shows a path inside a sentence: the window converts the
// file system's bytes for display, the command line prints them as they are.
#pragma once

#include <functional>
#include <string>

using ShownPath = std::function<std::string(const std::string& path)>;

// The path's bytes unchanged.
inline std::string pathAsGiven(const std::string& path) {
    return path;
}
