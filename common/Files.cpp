#include "common/Files.h"

#include <sys/stat.h>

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

CappedRead readFileUpTo(const std::string& path, size_t maxBytes) {
    CappedRead result;
    FilePtr f(std::fopen(path.c_str(), "rb"));
    if (!f) return result;
    result.status = CappedReadStatus::ReadFailed;
    struct stat st {};
    if (fstat(fileno(f.get()), &st) != 0 || !S_ISREG(st.st_mode)) return result;
    if (static_cast<unsigned long long>(st.st_size) > maxBytes) {
        result.status = CappedReadStatus::TooLarge;
        return result;
    }
    std::vector<unsigned char> data;
    data.reserve(static_cast<size_t>(st.st_size));
    unsigned char chunk[64 * 1024];
    size_t n;
    // The size may grow while we read; the cap holds all the same.
    while ((n = std::fread(chunk, 1, sizeof chunk, f.get())) > 0) {
        if (n > maxBytes - data.size()) {
            result.status = CappedReadStatus::TooLarge;
            return result;
        }
        data.insert(data.end(), chunk, chunk + n);
    }
    if (std::ferror(f.get())) return result;
    result.status = CappedReadStatus::Ok;
    result.data = std::move(data);
    return result;
}
