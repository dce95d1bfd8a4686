#include "sign/ControlArchive.h"

#include <memory>
#include <vector>

#include <sys/stat.h>
#include <zip.h>

#include "common/AtomicFile.h"
#include "common/Files.h"
#include "common/FreeWith.h"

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

// Writes the archive that libzip left in `built` through an AtomicFile: libzip's
// own temporary file is never synced, ours is, and so is the folder.
bool writeArchive(zip_source_t* built, const std::string& archivePath, mode_t modeLimit) {
    if (zip_source_open(built) < 0) return false;
    AtomicFile out(archivePath, modeLimit);
    bool ok = out.open();
    unsigned char chunk[64 * 1024];
    zip_int64_t n = 0;
    while (ok && (n = zip_source_read(built, chunk, sizeof chunk)) > 0)
        ok = std::fwrite(chunk, 1, static_cast<size_t>(n), out.stream()) == static_cast<size_t>(n);
    zip_source_close(built);
    return ok && n == 0 && out.commit();
}

}  // namespace

std::string archiveEntryName(const std::string& xmlPath) {
    const size_t sep = xmlPath.find_last_of('/');
    return sep == std::string::npos ? xmlPath : xmlPath.substr(sep + 1);
}

ArchiveResult addFileToZip(const std::string& sourcePath, const std::string& archivePath,
                           const std::string& entryName, mode_t modeLimit) {
    // Read first: an unreadable submission must not leave a half-made archive.
    const CappedRead source = readFileUpTo(sourcePath, kMaxArchiveInput);
    if (source.status == CappedReadStatus::TooLarge) return ArchiveResult::SourceTooLarge;
    if (source.status != CappedReadStatus::Ok) return ArchiveResult::SourceUnreadable;
    const std::vector<unsigned char>& data = source.data;

    // The existing archive is copied into memory and libzip works on the copy.
    CappedRead old;
    const bool existed = exists(archivePath);
    if (existed) {
        old = readFileUpTo(archivePath, kMaxArchiveInput);
        if (old.status == CappedReadStatus::TooLarge) return ArchiveResult::ArchiveTooLarge;
        // An empty file is no archive; libzip would take an empty buffer for a new one.
        if (old.status != CappedReadStatus::Ok || old.data.empty())
            return ArchiveResult::NotAnArchive;
    }
    zip_error_t zerr;
    zip_error_init(&zerr);
    ZipSourcePtr buffer(zip_source_buffer_create(old.data.empty() ? nullptr : old.data.data(),
                                                 old.data.size(), 0, &zerr));
    zip_error_fini(&zerr);
    if (!buffer) return ArchiveResult::WriteFailed;
    zip_error_init(&zerr);
    ZipPtr za(zip_open_from_source(buffer.get(), ZIP_CREATE, &zerr));
    zip_error_fini(&zerr);
    if (!za) return existed ? ArchiveResult::NotAnArchive : ArchiveResult::WriteFailed;
    // The archive now holds the buffer too; ours must outlive zip_close().
    zip_source_keep(buffer.get());

    // Every older entry of this name goes, also duplicates left by earlier versions.
    const zip_int64_t count = zip_get_num_entries(za.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(za.get(), static_cast<zip_uint64_t>(i), 0);
        if (name && entryName == name && zip_delete(za.get(), static_cast<zip_uint64_t>(i)) != 0)
            return ArchiveResult::WriteFailed;
    }

    // libzip reads the data only in zip_close(); `data` outlives it.
    ZipSourcePtr entry(
        zip_source_buffer(za.get(), data.empty() ? nullptr : data.data(), data.size(), 0));
    if (!entry) return ArchiveResult::WriteFailed;
    // A delete followed by an add keeps level 6; ZIP_FL_OVERWRITE would not.
    const zip_int64_t index =
        zip_file_add(za.get(), entryName.c_str(), entry.get(), ZIP_FL_ENC_UTF_8);
    if (index < 0) return ArchiveResult::WriteFailed;
    entry.release();  // the archive owns it now
    if (zip_set_file_compression(za.get(), static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 6) !=
        0)
        return ArchiveResult::WriteFailed;

    // zip_close() writes the new archive into the buffer source, not to disk.
    if (zip_close(za.get()) != 0) return ArchiveResult::WriteFailed;
    za.release();
    return writeArchive(buffer.get(), archivePath, modeLimit) ? ArchiveResult::Added
                                                              : ArchiveResult::WriteFailed;
}
