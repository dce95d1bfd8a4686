#include "submit/ArchiveContent.h"

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include "common/Files.h"
#include "common/FreeWith.h"

namespace {
inline void discardZip(zip_t* za) {
    zip_discard(za);
}
using ZipPtr = std::unique_ptr<zip_t, FreeWith<zip_t, discardZip>>;
inline void closeEntry(zip_file_t* f) {
    zip_fclose(f);
}
using ZipFilePtr = std::unique_ptr<zip_file_t, FreeWith<zip_file_t, closeEntry>>;

constexpr size_t kChunk = 256 * 1024;

// Reads up to size bytes, fewer only at the end of the file; -1 on an error.
ssize_t readFully(int fd, unsigned char* into, size_t size) {
    size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, into + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(got);
}
}  // namespace

bool archiveHoldsExactly(const std::string& archivePath, const std::string& entryName,
                         const std::string& filePath) {
    RegularFile archive = openRegularFile(archivePath);
    const RegularFile file = openRegularFile(filePath);
    if (archive.status != OpenStatus::Ok || file.status != OpenStatus::Ok) return false;

    // libzip takes the descriptor over and closes it with the archive.
    int err = 0;
    ZipPtr za(zip_fdopen(archive.fd.get(), ZIP_RDONLY | ZIP_CHECKCONS, &err));
    if (!za) return false;
    archive.fd.release();

    if (zip_get_num_entries(za.get(), 0) != 1) return false;
    const char* name = zip_get_name(za.get(), 0, 0);
    if (!name || entryName != name) return false;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za.get(), 0, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) ||
        st.size != static_cast<zip_uint64_t>(file.st.st_size))
        return false;

    ZipFilePtr entry(zip_fopen_index(za.get(), 0, 0));
    if (!entry) return false;
    // At least one byte, so that the end of the entry is read too.
    const size_t chunk = static_cast<size_t>(std::min<zip_uint64_t>(kChunk, st.size + 1));
    std::vector<unsigned char> packed(chunk), plain(chunk);
    for (;;) {
        // libzip checks the entry's checksum as it reaches its end.
        const zip_int64_t n = zip_fread(entry.get(), packed.data(), packed.size());
        if (n < 0) return false;
        const ssize_t m = readFully(file.fd.get(), plain.data(), static_cast<size_t>(n));
        if (m != static_cast<ssize_t>(n)) return false;
        if (n == 0) break;
        if (std::memcmp(packed.data(), plain.data(), static_cast<size_t>(n)) != 0) return false;
    }
    // Nothing past the entry's end in the file either.
    unsigned char extra;
    return readFully(file.fd.get(), &extra, 1) == 0;
}
