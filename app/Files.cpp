/*
 * Converts wxWidgets paths and reads regular files whole through stdio, in chunks of 64 KB. Both
 * readers check the file type on the already open descriptor, so the check and the reading concern
 * the same file. The size found there only reserves memory or refuses early; the reading goes on
 * until fread() returns 0, and ferror() then tells an error from the end.
 */
#include "app/Files.h"

#include <sys/stat.h>

std::string fileSystemPath(const wxString& path) {
    const wxCharBuffer buffer = path.fn_str();
    return buffer.data() ? std::string(buffer.data(), buffer.length()) : std::string();
}

std::optional<std::vector<unsigned char>> readWholeFile(const std::string& path) {
    FilePtr f(std::fopen(path.c_str(), "rb"));
    if (!f) return std::nullopt;
    struct stat st {};
    if (fstat(fileno(f.get()), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    std::vector<unsigned char> data;
    data.reserve(static_cast<size_t>(st.st_size));
    unsigned char chunk[64 * 1024];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f.get())) > 0)
        data.insert(data.end(), chunk, chunk + n);
    if (std::ferror(f.get())) return std::nullopt;
    return data;
}

ReadStatus readFileUpTo(const std::string& path, size_t maxBytes, std::vector<unsigned char>& out) {
    out.clear();
    FilePtr f(std::fopen(path.c_str(), "rb"));
    if (!f) return ReadStatus::Unreadable;
    struct stat st {};
    if (fstat(fileno(f.get()), &st) != 0 || !S_ISREG(st.st_mode)) return ReadStatus::Unreadable;
    if (static_cast<unsigned long long>(st.st_size) > maxBytes) return ReadStatus::TooLarge;
    out.reserve(static_cast<size_t>(st.st_size));
    unsigned char chunk[64 * 1024];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f.get())) > 0) {
        // out never holds more than maxBytes, so this subtraction cannot wrap around. With
        // maxBytes 100 and 90 bytes held, a chunk of 11 is refused and one of 10 still fits.
        if (n > maxBytes - out.size()) {  // it grew while being read
            out.clear();
            return ReadStatus::TooLarge;
        }
        out.insert(out.end(), chunk, chunk + n);
    }
    if (std::ferror(f.get())) {
        out.clear();
        return ReadStatus::Unreadable;
    }
    return ReadStatus::Ok;
}
