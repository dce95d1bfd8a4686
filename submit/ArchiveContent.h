// What a control statement's archive holds, checked against the submission
// beside it: the signature covers the archive, and the archive must be the
// submission as it is now.
#pragma once

#include <string>

// Whether the ZIP archive at archivePath has exactly one entry, named
// entryName, whose bytes are those of the file at filePath now. Both must be
// regular files; the entry is read and compared in chunks, its checksum
// included, never held whole.
bool archiveHoldsExactly(const std::string& archivePath, const std::string& entryName,
                         const std::string& filePath);
