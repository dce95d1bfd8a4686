#include "common/Files.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/ParentFolder.h"

RegularFile openRegularFile(const std::string& path) {
    RegularFile file;
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a
    // writer, and a device may act on being opened.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd) {
        file.error = errno;
        return file;
    }
    if (fstat(fd.get(), &file.st) != 0) {
        file.error = errno;
        return file;
    }
    if (!S_ISREG(file.st.st_mode)) {
        file.status = OpenStatus::NotRegular;
        return file;
    }
    const int flags = fcntl(fd.get(), F_GETFL);
    if (flags < 0 || fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        file.error = errno;
        return file;
    }
    file.status = OpenStatus::Ok;
    file.fd = std::move(fd);
    return file;
}

namespace {
// Reads the open file to its end, at most maxBytes; false on a read error
// (errno set) or when there is more (tooLarge set).
bool readUpTo(int fd, size_t maxBytes, std::vector<unsigned char>& data, bool& tooLarge) {
    unsigned char chunk[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        // The size may grow while we read; the cap holds all the same.
        if (static_cast<size_t>(n) > maxBytes - data.size()) {
            tooLarge = true;
            return false;
        }
        data.insert(data.end(), chunk, chunk + n);
    }
}
}  // namespace

CappedRead readFileUpTo(const std::string& path, size_t maxBytes) {
    CappedRead result;
    RegularFile file = openRegularFile(path);
    if (file.status == OpenStatus::NotRegular) {
        result.status = CappedReadStatus::NotRegular;
        return result;
    }
    if (file.status != OpenStatus::Ok) {
        result.error = file.error;
        return result;
    }
    if (static_cast<unsigned long long>(file.st.st_size) > maxBytes) {
        result.status = CappedReadStatus::TooLarge;
        return result;
    }
    std::vector<unsigned char> data;
    data.reserve(static_cast<size_t>(file.st.st_size));
    bool tooLarge = false;
    if (!readUpTo(file.fd.get(), maxBytes, data, tooLarge)) {
        result.status = tooLarge ? CappedReadStatus::TooLarge : CappedReadStatus::ReadFailed;
        result.error = tooLarge ? 0 : errno;
        return result;
    }
    result.status = CappedReadStatus::Ok;
    result.data = std::move(data);
    return result;
}

std::string identityOf(const std::string& path) {
    char real[PATH_MAX];
    if (!realpath(parentFolder(path).c_str(), real)) return path;
    return std::string(real) + "/" + fileName(path);
}

bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    if (stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    return identityOf(a) == identityOf(b);
}
