// A file written whole or not at all. The data goes to a temporary file in
// the target's folder; commit() flushes it to disk, renames it over the
// target and syncs the folder, so the rename itself survives a crash. Until
// the rename, and whenever anything before it fails, the old file stays as it
// was and the temporary file is removed.
//
// A replaced file keeps its permission bits (and owner, where the OS lets
// us). A new file gets what the umask gives, cut down to modeLimit (the bits
// of the submission it is made from, common/FileModeLimit.h).
#pragma once

#include <cstdio>
#include <string>

#include "common/FileModeLimit.h"

class AtomicFile {
public:
    // targetPath is a file-system path (bytes as the OS takes them).
    explicit AtomicFile(std::string targetPath, mode_t modeLimit = kNoFileModeLimit);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Creates the temporary file. Fails when the folder cannot be written to,
    // or when the target exists and may not be written.
    bool open();
    // The open temporary file, for writing.
    FILE* stream() const { return file_; }
    const std::string& tempPath() const { return tempPath_; }
    // Flushes, syncs, renames over the target and syncs the folder. False on
    // any failure. A failure before the rename leaves the target untouched;
    // after it (the folder cannot be synced) the new content is in place but
    // may not survive a crash, which the caller must not report as saved.
    bool commit();
    // The reason for the last failure, as the OS gave it.
    const std::string& error() const { return error_; }

private:
    void discard();
    bool fail(const char* what);

    std::string target_;
    std::string tempPath_;
    FILE* file_ = nullptr;
    std::string error_;
    mode_t modeLimit_;
};

// Writes bytes to path through an AtomicFile. On failure, error (if given)
// receives the reason.
bool writeFileAtomically(const std::string& path, const void* data, size_t size,
                         std::string* error = nullptr, mode_t modeLimit = kNoFileModeLimit);
