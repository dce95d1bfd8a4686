// Reading the files the user works with, as the steps beside the submission
// need them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/FilePtr.h"

// The whole content of a regular file. Nothing for a missing file, a folder
// (which fopen() happily opens) or a read error.
std::optional<std::vector<unsigned char>> readWholeFile(const std::string& path);

// A whole file read into memory only up to a cap, so that an oversized (or
// endless: a device, a pipe) input is refused with a message rather than
// exhausting memory.
enum class CappedReadStatus {
    Ok,
    CannotOpen,  // missing, or not to be opened for reading
    ReadFailed,  // a folder or another file that is not a regular one, or a read error
    TooLarge     // more than the cap; data is left empty
};
struct CappedRead {
    CappedReadStatus status = CappedReadStatus::CannotOpen;
    std::vector<unsigned char> data;
};
CappedRead readFileUpTo(const std::string& path, size_t maxBytes);
