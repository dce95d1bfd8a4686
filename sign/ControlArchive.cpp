#include "sign/ControlArchive.h"

#include <memory>
#include <vector>

#include <sys/stat.h>
#include <zip.h>

#include <wx/filename.h>

#include "app/Files.h"

namespace {

inline void discardZip(zip_t* za) {
    zip_discard(za);
}
using ZipPtr = std::unique_ptr<zip_t, FreeWith<zip_t, discardZip>>;
using ZipSourcePtr = std::unique_ptr<zip_source_t, FreeWith<zip_source_t, zip_source_free>>;

bool exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

}  // namespace

wxString archiveEntryName(const wxString& xmlPath) {
    const size_t sep = xmlPath.find_last_of(wxFileName::GetPathSeparators());
    return sep == wxString::npos ? xmlPath : xmlPath.substr(sep + 1);
}

ArchiveResult addFileToZip(const std::string& sourcePath, const std::string& archivePath,
                           const std::string& entryName) {
    // Read first: an unreadable submission must not leave a half-made archive.
    const std::optional<std::vector<unsigned char>> read = readWholeFile(sourcePath);
    if (!read) return ArchiveResult::SourceUnreadable;
    const std::vector<unsigned char>& data = *read;

    // Without ZIP_TRUNCATE an existing file that is no archive is refused, not wiped.
    int error = 0;
    ZipPtr za(zip_open(archivePath.c_str(), ZIP_CREATE, &error));
    if (!za) return exists(archivePath) ? ArchiveResult::NotAnArchive : ArchiveResult::WriteFailed;

    // Every older entry of this name goes, also duplicates left by earlier versions.
    const zip_int64_t count = zip_get_num_entries(za.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(za.get(), static_cast<zip_uint64_t>(i), 0);
        if (name && entryName == name && zip_delete(za.get(), static_cast<zip_uint64_t>(i)) != 0)
            return ArchiveResult::WriteFailed;
    }

    // libzip reads the buffer only in zip_close(); `data` outlives it.
    ZipSourcePtr source(
        zip_source_buffer(za.get(), data.empty() ? nullptr : data.data(), data.size(), 0));
    if (!source) return ArchiveResult::WriteFailed;
    // A delete followed by an add keeps level 6; ZIP_FL_OVERWRITE would not.
    const zip_int64_t index =
        zip_file_add(za.get(), entryName.c_str(), source.get(), ZIP_FL_ENC_UTF_8);
    if (index < 0) return ArchiveResult::WriteFailed;
    source.release();  // the archive owns it now
    if (zip_set_file_compression(za.get(), static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 6) !=
        0)
        return ArchiveResult::WriteFailed;

    // zip_close() writes a temporary file beside the archive and renames it.
    if (zip_close(za.get()) != 0) return ArchiveResult::WriteFailed;
    za.release();
    return ArchiveResult::Added;
}
