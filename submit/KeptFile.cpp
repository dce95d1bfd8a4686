#include "submit/KeptFile.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include "common/AtomicFile.h"
#include "common/Files.h"
#include "submit/Portal.h"

namespace {
bool exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// A second name for the earlier file. link() never replaces an existing
// name; where the file system has no hard links the file is copied.
bool keepAside(const std::string& from, const std::string& to, std::string& error,
               mode_t modeLimit) {
    if (link(from.c_str(), to.c_str()) == 0) return true;
    if (errno == EEXIST) return false;
    const auto bytes = readWholeFile(from);
    if (!bytes) {
        error = from + ": " + std::strerror(errno ? errno : EIO);
        return false;
    }
    if (exists(to)) return false;
    return writeFileAtomically(to, bytes->data(), bytes->size(), &error, modeLimit);
}
}  // namespace

std::string fileNamePart(const std::string& text) {
    std::string out;
    for (unsigned char c : text.substr(0, 64)) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
        out += plain ? static_cast<char>(c) : '_';
    }
    if (out.empty()) return "bez-cisla";
    if (out[0] == '.') out[0] = '_';
    return out;
}

KeptFile keepReplacing(const std::string& target, const std::string& bytes, const std::string& stem,
                       const std::string& ext, const EarlierName& earlierName, mode_t modeLimit) {
    KeptFile k;
    struct stat st {};
    if (stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        // Read once: to see whether it is the same answer, and to name it.
        // A file larger than any answer cannot be the same one.
        const CappedRead read = readFileUpTo(target, portal::kMaxAnswerBytes);
        const std::string earlier = read.status == CappedReadStatus::Ok
                                        ? std::string(read.data.begin(), read.data.end())
                                        : std::string();
        const bool same = read.status == CappedReadStatus::Ok && earlier == bytes;
        if (!same) {
            const std::string base = stem + "-" + fileNamePart(earlierName(earlier));
            for (int n = 1; n < 1000 && k.asidePath.empty(); ++n) {
                const std::string candidate = base + (n == 1 ? "" : "-" + std::to_string(n)) + ext;
                if (exists(candidate)) continue;
                if (keepAside(target, candidate, k.error, modeLimit))
                    k.asidePath = candidate;
                else if (!k.error.empty())
                    return k;
            }
            if (k.asidePath.empty()) {
                if (k.error.empty()) k.error = target + ": no free name to keep it under";
                return k;
            }
        }
    }
    k.ok = writeFileAtomically(target, bytes.data(), bytes.size(), &k.error, modeLimit);
    if (!k.ok && !k.asidePath.empty()) {
        // The earlier file is still in place: its second name would only
        // leave a stray copy behind.
        unlink(k.asidePath.c_str());
        k.asidePath.clear();
    }
    return k;
}

KeptFile keepReplacing(const std::string& target, const std::string& bytes, const std::string& stem,
                       const std::string& ext, const std::string& earlierId, mode_t modeLimit) {
    return keepReplacing(
        target, bytes, stem, ext, [&earlierId](const std::string&) { return earlierId; },
        modeLimit);
}
