// A file written whole or not at all, and never half-way visible.
//
// The data goes to a file without a name (O_TMPFILE) in the target's folder,
// so a crash while it is written leaves nothing behind. Where the file
// system has no such files, a hidden file ".tarnovel-XXXXXX" takes its
// place; a file without a name gets such a hidden name too on its way to
// replacing the target. Either is locked (flock) until it has its final
// name, and any AtomicFile opening in that folder removes the hidden files
// whose lock it can take: their writer died. A live writer's file is never
// touched.
//
// commit() flushes the data to disk, gives it the target's name (replacing
// what was there) and syncs the folder, so the new name survives a crash.
// commitNew() does the same but never replaces: it fails with EEXIST when
// the name exists. Until then, and whenever anything before it fails, the
// old file stays as it was and nothing of the new one is left.
//
// A replaced file keeps its permission bits (and owner, where the OS lets
// us). A new file gets what the umask gives (the kernel applies it when the
// file is made; the umask is never read or changed here, which would race
// with other threads), cut down to modeLimit (the bits of the submission it
// is made from, common/FileModeLimit.h). A target that may not be written to
// is not replaced.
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

    // Creates the file to write. Fails when the folder cannot be written to,
    // or when the target exists and may not be written.
    bool open();
    // The open file, for writing.
    FILE* stream() const { return file_; }
    // Flushes, syncs, puts the file in place of the target and syncs the
    // folder. False on any failure. A failure before the file takes the
    // name leaves the target untouched; after it (the folder cannot be
    // synced) the new content is in place but may not survive a crash,
    // which the caller must not report as saved.
    bool commit();
    // The same, but the name must be free: EEXIST when it is taken, and
    // whatever holds it stays as it is.
    bool commitNew();
    // The reason for the last failure, as the OS gave it, and its errno.
    const std::string& error() const { return error_; }
    int errorCode() const { return errorCode_; }

private:
    bool finishWriting();
    bool commitWith(bool replace);
    bool syncFolder();
    void discard();
    bool fail(const std::string& what);
    bool failWith(int code, const std::string& what);

    std::string target_;
    std::string folder_;
    std::string tempPath_;  // the hidden file, when there is no O_TMPFILE
    std::string procPath_;  // /proc/self/fd/N of the file without a name
    FILE* file_ = nullptr;
    std::string error_;
    int errorCode_ = 0;
    mode_t modeLimit_;
};

// Writes bytes to path through an AtomicFile, replacing what is there. On
// failure, error and errorCode (if given) receive the reason and its errno.
bool writeFileAtomically(const std::string& path, const void* data, size_t size,
                         std::string* error = nullptr, mode_t modeLimit = kNoFileModeLimit,
                         int* errorCode = nullptr);
// The same for a name that must be free (EEXIST when it is taken).
bool writeNewFileAtomically(const std::string& path, const void* data, size_t size,
                            std::string* error = nullptr, mode_t modeLimit = kNoFileModeLimit,
                            int* errorCode = nullptr);
