// Reading the files the user works with, as the steps beside the submission
// need them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <wx/string.h>

#include "app/FilePtr.h"

// A path as the file system takes it. A path that cannot be converted comes
// back empty, which names no file, so the step using it fails and says so.
std::string fileSystemPath(const wxString& path);

// The whole content of a regular file. Nothing for a missing file, a folder
// (which fopen() happily opens) or a read error.
std::optional<std::vector<unsigned char>> readWholeFile(const std::string& path);

enum class ReadStatus { Ok, Unreadable, TooLarge };

// The whole content of a regular file of at most maxBytes; a larger one is
// not read at all.
ReadStatus readFileUpTo(const std::string& path, size_t maxBytes, std::vector<unsigned char>& out);
