// Reading the files the user works with, as the steps beside the submission
// need them. Only regular files are read: a FIFO or a device named as a
// certificate, a submission or a receipt would otherwise hang the program or
// feed it without end.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "common/UniqueFd.h"

enum class OpenStatus {
    Ok,
    CannotOpen,  // missing, or not to be opened for reading; error says why
    NotRegular,  // a folder, a FIFO, a device or a socket
};

struct RegularFile {
    OpenStatus status = OpenStatus::CannotOpen;
    int error = 0;  // errno when status is CannotOpen
    UniqueFd fd;    // open for reading, blocking, when status is Ok
    struct stat st {};
};

// Opens path for reading when it is a regular file. The open itself never
// waits, so a FIFO without a writer is refused instead of hanging.
RegularFile openRegularFile(const std::string& path);

// A whole file read into memory only up to a cap, so that an oversized input
// is refused with a message rather than exhausting memory.
enum class CappedReadStatus {
    Ok,
    CannotOpen,  // missing, or not to be opened for reading; error says why
    NotRegular,  // a folder, a FIFO, a device or a socket: not read
    ReadFailed,  // a read error; error says why
    TooLarge     // more than the cap; data is left empty
};
struct CappedRead {
    CappedReadStatus status = CappedReadStatus::CannotOpen;
    int error = 0;  // errno for CannotOpen and ReadFailed
    std::vector<unsigned char> data;
};
CappedRead readFileUpTo(const std::string& path, size_t maxBytes);

// One name for one file, however the path was written: the folder's real
// path and the file's name (the path as given when the folder is not there).
std::string identityOf(const std::string& path);
// Whether a and b are one file: the same inode when both exist, otherwise
// the same identity.
bool sameFile(const std::string& a, const std::string& b);
