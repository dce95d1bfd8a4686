// The control statement travels as a ZIP archive that holds the submission.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "common/FileModeLimit.h"

struct ArchiveResult {
    enum Kind {
        Added,             // the archive holds the file's current bytes under entryName, alone
        SourceUnreadable,  // the file to add could not be read; nothing was touched
        SourceTooLarge,    // the file to add is over kMaxArchiveInput; nothing was touched
        NotAnArchive,      // a file of the archive's name exists but is no ZIP archive; left
                           // as it was
        OtherEntries,      // the existing archive holds entries of other names (otherEntries),
                           // which the portal would get too; left as it was
        ArchiveNotAFile,   // a folder, a FIFO, a device or a socket has the archive's name;
                           // not read, left as it was
        ArchiveTooLarge,   // the existing archive is over kMaxArchiveInput; left as it was
        WriteFailed        // the archive could not be written, or what was made did not read
                           // back; an existing one is left as it was
    };
    Kind kind;
    std::vector<std::string> otherEntries;  // OtherEntries: each name once, in archive order
    int error = 0;  // SourceUnreadable, WriteFailed: the system's reason (errno), when known

    // Every kind but OtherEntries is the whole result.
    ArchiveResult(Kind k) : kind(k) {}
};

// Both the submission and an existing archive are held in memory whole while
// the archive is made; larger ones are refused.
constexpr size_t kMaxArchiveInput = size_t{256} << 20;

// The entry name for a submission: its file name without the folder.
std::string archiveEntryName(const std::string& xmlPath);

// Puts the bytes of sourcePath, unchanged and deflated at level 6, into the
// ZIP archive archivePath under entryName (UTF-8), creating the archive when
// there is none. The submitted archive holds the submission alone: an existing
// archive may hold entries of entryName only (earlier versions could leave it
// twice), which are all replaced by the one new entry; an archive with any
// other entry is left as it was. The new archive is built in memory and written through an
// AtomicFile, so a failure leaves the old one as it was and a success is on disk, folder and all. A
// new archive gets at most the permission bits modeLimit. Nothing is written unless the new archive
// opens again and holds the bytes under entryName once.
ArchiveResult addFileToZip(const std::string& sourcePath, const std::string& archivePath,
                           const std::string& entryName, mode_t modeLimit = kNoFileModeLimit);

// Receives the new archive's bytes in order; false stops the writing.
using ArchiveSink = std::function<bool(const unsigned char* bytes, size_t size)>;

// What addFileToZip does, in memory: existing holds the old archive's bytes
// (null when there is none), data the submission's. The old archive is only
// read; the new one is made afresh. On Added the sink has
// received the whole new archive; on any other result it may have received a
// part, which the caller must drop.
ArchiveResult addToArchive(const std::vector<unsigned char>* existing,
                           const std::vector<unsigned char>& data, const std::string& entryName,
                           const ArchiveSink& sink);
