#include "sign/ControlArchive.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include <sys/stat.h>
#include <zip.h>

#include "common/AtomicFile.h"
#include "common/Files.h"
#include "common/FreeWith.h"
#include "common/ParentFolder.h"

namespace {

inline void discardZip(zip_t* za) {
    zip_discard(za);
}
using ZipPtr = std::unique_ptr<zip_t, FreeWith<zip_t, discardZip>>;
using ZipSourcePtr = std::unique_ptr<zip_source_t, FreeWith<zip_source_t, zip_source_free>>;
inline void closeZipFile(zip_file_t* f) {
    zip_fclose(f);
}
using ZipFilePtr = std::unique_ptr<zip_file_t, FreeWith<zip_file_t, closeZipFile>>;

bool exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// Whether the archive libzip left in `built` opens again, consistent, and
// holds `data` under entryName and nothing else. Only such an archive is
// handed on to be signed, whatever libzip did while writing it.
bool readsBack(zip_source_t* built, const std::string& entryName,
               const std::vector<unsigned char>& data) {
    zip_error_t zerr;
    zip_error_init(&zerr);
    ZipPtr za(zip_open_from_source(built, ZIP_RDONLY | ZIP_CHECKCONS, &zerr));
    zip_error_fini(&zerr);
    if (!za) return false;
    zip_source_keep(built);  // the archive's reference; ours stays for the sink

    if (zip_get_num_entries(za.get(), 0) != 1) return false;
    const char* name = zip_get_name(za.get(), 0, 0);
    if (!name || entryName != name) return false;
    ZipFilePtr entry(zip_fopen_index(za.get(), 0, 0));
    if (!entry) return false;
    // Compared chunk by chunk; the last read also checks the CRC.
    unsigned char chunk[64 * 1024];
    size_t at = 0;
    zip_int64_t n = 0;
    while ((n = zip_fread(entry.get(), chunk, sizeof chunk)) > 0) {
        const size_t got = static_cast<size_t>(n);
        if (got > data.size() - at || std::memcmp(chunk, data.data() + at, got) != 0) return false;
        at += got;
    }
    return n == 0 && at == data.size();
}

// Whether an existing archive may be replaced by one holding the submission:
// it must be a ZIP archive whose entries all have entryName. Added stands for
// yes; the old archive is only read.
ArchiveResult checkOldArchive(const std::vector<unsigned char>& old, const std::string& entryName) {
    if (old.size() > kMaxArchiveInput) return ArchiveResult::ArchiveTooLarge;
    // An empty file is no archive; libzip would take an empty buffer for a new one.
    if (old.empty()) return ArchiveResult::NotAnArchive;
    zip_error_t zerr;
    zip_error_init(&zerr);
    ZipSourcePtr buffer(zip_source_buffer_create(old.data(), old.size(), 0, &zerr));
    zip_error_fini(&zerr);
    if (!buffer) return ArchiveResult::WriteFailed;
    // By its directory alone, as any unzip program lists it. (The consistency
    // check would also refuse one name twice, which earlier versions left.)
    zip_error_init(&zerr);
    ZipPtr za(zip_open_from_source(buffer.get(), ZIP_RDONLY, &zerr));
    zip_error_fini(&zerr);
    if (!za) return ArchiveResult::NotAnArchive;
    buffer.release();  // the archive owns it now

    ArchiveResult result(ArchiveResult::Added);
    const zip_int64_t count = zip_get_num_entries(za.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(za.get(), static_cast<zip_uint64_t>(i), 0);
        if (!name) return ArchiveResult::NotAnArchive;
        if (entryName == name) continue;
        result.kind = ArchiveResult::OtherEntries;
        auto& others = result.otherEntries;
        if (std::find(others.begin(), others.end(), name) == others.end()) others.push_back(name);
    }
    return result;
}

// Hands the archive that libzip left in `built` to the sink, chunk by chunk.
bool emitArchive(zip_source_t* built, const ArchiveSink& sink) {
    if (zip_source_open(built) < 0) return false;
    bool ok = true;
    unsigned char chunk[64 * 1024];
    zip_int64_t n = 0;
    while (ok && (n = zip_source_read(built, chunk, sizeof chunk)) > 0)
        ok = sink(chunk, static_cast<size_t>(n));
    zip_source_close(built);
    return ok && n == 0;
}

}  // namespace

std::string archiveEntryName(const std::string& xmlPath) {
    return fileName(xmlPath);
}

ArchiveResult addFileToZip(const std::string& sourcePath, const std::string& archivePath,
                           const std::string& entryName, mode_t modeLimit) {
    // Read first: an unreadable submission must not leave a half-made archive.
    const CappedRead source = readFileUpTo(sourcePath, kMaxArchiveInput);
    if (source.status == CappedReadStatus::TooLarge) return ArchiveResult::SourceTooLarge;
    if (source.status != CappedReadStatus::Ok) {
        ArchiveResult unreadable(ArchiveResult::SourceUnreadable);
        unreadable.error = source.error;
        return unreadable;
    }

    // The existing archive is read into memory, and only read.
    CappedRead old;
    const bool existed = exists(archivePath);
    if (existed) {
        old = readFileUpTo(archivePath, kMaxArchiveInput);
        if (old.status == CappedReadStatus::TooLarge) return ArchiveResult::ArchiveTooLarge;
        if (old.status == CappedReadStatus::NotRegular) return ArchiveResult::ArchiveNotAFile;
        if (old.status != CappedReadStatus::Ok) return ArchiveResult::NotAnArchive;
    }

    // libzip's own temporary file is never synced; ours is, and so is the folder.
    AtomicFile out(archivePath, modeLimit);
    bool opened = false;
    int writeError = 0;
    const ArchiveSink toFile = [&](const unsigned char* bytes, size_t size) {
        if (!opened && !(opened = out.open())) {
            writeError = out.errorCode();
            return false;
        }
        if (std::fwrite(bytes, 1, size, out.stream()) == size) return true;
        writeError = errno;
        return false;
    };
    ArchiveResult result =
        addToArchive(existed ? &old.data : nullptr, source.data, entryName, toFile);
    if (result.kind == ArchiveResult::WriteFailed) result.error = writeError;
    if (result.kind != ArchiveResult::Added) return result;
    if (opened && out.commit()) return ArchiveResult::Added;
    ArchiveResult failed(ArchiveResult::WriteFailed);
    failed.error = out.errorCode();
    return failed;
}

ArchiveResult addToArchive(const std::vector<unsigned char>* existing,
                           const std::vector<unsigned char>& data, const std::string& entryName,
                           const ArchiveSink& sink) {
    if (data.size() > kMaxArchiveInput) return ArchiveResult::SourceTooLarge;
    if (existing) {
        const ArchiveResult old = checkOldArchive(*existing, entryName);
        if (old.kind != ArchiveResult::Added) return old;
    }

    // Nothing of the old archive is kept, so the new one is made afresh.
    // (libzip's update in place keeps leading entries up to where their local
    // headers say they end; headers that disagree with the directory kept
    // other bytes too, even an old end record, and the archive did not open.)
    zip_error_t zerr;
    zip_error_init(&zerr);
    ZipSourcePtr buffer(zip_source_buffer_create(nullptr, 0, 0, &zerr));
    zip_error_fini(&zerr);
    if (!buffer) return ArchiveResult::WriteFailed;
    zip_error_init(&zerr);
    ZipPtr za(zip_open_from_source(buffer.get(), ZIP_TRUNCATE, &zerr));
    zip_error_fini(&zerr);
    if (!za) return ArchiveResult::WriteFailed;
    // The archive now holds the buffer too; ours must outlive zip_close().
    zip_source_keep(buffer.get());

    // libzip reads the data only in zip_close(); `data` outlives it.
    ZipSourcePtr entry(
        zip_source_buffer(za.get(), data.empty() ? nullptr : data.data(), data.size(), 0));
    if (!entry) return ArchiveResult::WriteFailed;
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
    if (!readsBack(buffer.get(), entryName, data)) return ArchiveResult::WriteFailed;
    return emitArchive(buffer.get(), sink) ? ArchiveResult::Added : ArchiveResult::WriteFailed;
}
