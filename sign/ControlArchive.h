// The control statement travels as a ZIP archive that holds the submission.
#pragma once

#include <string>

#include <wx/string.h>

enum class ArchiveResult {
    Added,             // the archive holds the file's current bytes under entryName
    SourceUnreadable,  // the file to add could not be read; nothing was touched
    NotAnArchive,      // a file of the archive's name exists but is no ZIP archive; left as it was
    WriteFailed        // the archive could not be written; an existing one is left as it was
};

// The entry name for a submission: its file name without the folder.
wxString archiveEntryName(const wxString& xmlPath);

// Puts the bytes of sourcePath, unchanged and deflated at level 6, into the
// ZIP archive archivePath under entryName (UTF-8), creating the archive when
// there is none. An entry of the same name is replaced, others are kept: two
// entries of one name would make the submitted archive ambiguous. The archive
// is rewritten through a temporary file, so a failure leaves it as it was.
ArchiveResult addFileToZip(const std::string& sourcePath, const std::string& archivePath,
                           const std::string& entryName);
