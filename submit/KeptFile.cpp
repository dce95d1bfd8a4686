#include "submit/KeptFile.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/AtomicFile.h"
#include "common/Files.h"
#include "common/ParentFolder.h"
#include "common/UniqueFd.h"
#include "submit/Portal.h"

namespace {
size_t nameMax(const std::string& folder) {
    const long max = pathconf(folder.c_str(), _PC_NAME_MAX);
    return max > 0 ? static_cast<size_t>(max) : NAME_MAX;
}

// stem-id.ext, or stem-id-n.ext; a long id is cut so that the name fits
// the file system (the names checked before sending leave room for 40).
std::string numberedName(const std::string& stem, std::string id, int n, const std::string& ext,
                         size_t max) {
    const std::string suffix = (n > 1 ? "-" + std::to_string(n) : std::string()) + ext;
    const size_t fixed = fileName(stem).size() + 1 + suffix.size();
    if (fixed + id.size() > max && id.size() > 1) id.resize(max > fixed + 1 ? max - fixed : 1);
    return stem + "-" + id + suffix;
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

int syncFolder(const std::string& folder) {
    const UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir || fsync(dir.get()) != 0) return errno ? errno : EIO;
    return 0;
}

// The open file's bytes from its start, at most cap: 0, or EFBIG when there
// is more, or the read's errno.
int readFrom(int fd, size_t cap, std::string& out) {
    out.clear();
    char chunk[64 * 1024];
    for (off_t at = 0;;) {
        const ssize_t n = pread(fd, chunk, sizeof chunk, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return 0;
        if (static_cast<size_t>(n) > cap - out.size()) return EFBIG;
        out.append(chunk, static_cast<size_t>(n));
        at += n;
    }
}

bool holds(const std::string& path, const std::string& bytes) {
    const CappedRead there = readFileUpTo(path, portal::kMaxAnswerBytes);
    return there.status == CappedReadStatus::Ok && there.data.size() == bytes.size() &&
           std::memcmp(there.data.data(), bytes.data(), bytes.size()) == 0;
}

// File systems that have no hard links say so in these ways.
bool noHardLinks(int error) {
    return error == EPERM || error == EXDEV || error == ENOTSUP || error == EOPNOTSUPP ||
           error == EMLINK || error == ENOSYS;
}

struct Failure {
    std::string text;
    int code = 0;
};
Failure failure(const std::string& path, int code) {
    return {path + ": " + std::strerror(code), code};
}

// A second name for the file at from, or a copy of bytes where there are no
// hard links; never replaces (EEXIST). 0 or errno.
int secondName(const std::string& from, const std::string& to, const std::string& bytes,
               mode_t modeLimit, std::string& error) {
    if (link(from.c_str(), to.c_str()) == 0) return 0;
    const int linkError = errno;
    if (!noHardLinks(linkError)) {
        error = failure(to, linkError).text;
        return linkError;
    }
    int code = 0;
    if (writeNewFileAtomically(to, bytes.data(), bytes.size(), &error, modeLimit, &code)) return 0;
    return code;
}

struct Own {
    KeptFile kept;
    bool created = false;  // made here, so its extra name may go again
};

Own placeOwn(const std::string& stem, const std::string& ext, const std::string& bytes,
             const std::string& id, mode_t modeLimit) {
    Own own;
    const std::string part = fileNamePart(id);
    const size_t max = nameMax(parentFolder(stem));
    for (int n = 1; n < 1000; ++n) {
        const std::string path = numberedName(stem, part, n, ext, max);
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0) {
            int code = 0;
            std::string error;
            if (writeNewFileAtomically(path, bytes.data(), bytes.size(), &error, modeLimit,
                                       &code)) {
                own.kept.ok = true;
                own.kept.path = path;
                own.created = true;
                return own;
            }
            if (code != EEXIST) {
                own.kept.error = error;
                own.kept.errorCode = code;
                return own;
            }
        }
        // Taken; by the same bytes, they are kept already.
        if (holds(path, bytes)) {
            own.kept.ok = true;
            own.kept.path = path;
            return own;
        }
    }
    own.kept.error = stem + "-" + part + ext + ": " + std::strerror(EEXIST);
    own.kept.errorCode = EEXIST;
    return own;
}

// Locks the open earlier file against the other writers here; they hold it
// only for a few file-system calls. A file system without locks goes on
// without (0), a lock held for ever gives up with EWOULDBLOCK.
int lockEarlier(int fd) {
    for (int attempt = 0; attempt < 1000; ++attempt) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
        if (errno == EINTR) continue;
        if (errno == ENOLCK || errno == EINVAL || errno == EOPNOTSUPP) return 0;
        if (errno != EWOULDBLOCK) return errno;
        usleep(10 * 1000);
    }
    return EWOULDBLOCK;
}

// Gives the earlier file at names.main (open at fd, locked) a name of its
// own unless it has one; that name goes to aside.
bool keepEarlier(const AnswerNames& names, int fd, const struct stat& held,
                 const EarlierName& earlierName, mode_t modeLimit, std::string& aside,
                 Failure& why) {
    std::string earlier;
    const int read = readFrom(fd, portal::kMaxAnswerBytes, earlier);
    if (read != 0 && read != EFBIG) {
        why = failure(names.main, read);
        return false;
    }
    const bool whole = read == 0;
    const std::string part = fileNamePart(earlierName(whole ? earlier : std::string()));
    const size_t max = nameMax(parentFolder(names.main));
    for (int n = 1; n < 1000; ++n) {
        const std::string path = numberedName(names.stem, part, n, names.ext, max);
        struct stat st {};
        if (lstat(path.c_str(), &st) == 0) {
            // Kept there already (a link, or a copy of the same bytes)?
            struct stat target {};
            const bool same = (stat(path.c_str(), &target) == 0 && sameFile(target, held)) ||
                              (whole && holds(path, earlier));
            if (same) {
                aside = path;
                return true;
            }
            continue;
        }
        // A copy needs the whole file, however large.
        if (!whole && readFrom(fd, SIZE_MAX, earlier) != 0) earlier.clear();
        const int made = secondName(names.main, path, earlier, modeLimit, why.text);
        if (made == EEXIST) continue;
        if (made != 0) {
            why.code = made;
            return false;
        }
        // The second name is on disk before the main one changes.
        if (const int synced = syncFolder(parentFolder(path))) {
            why = failure(parentFolder(path), synced);
            return false;
        }
        aside = path;
        return true;
    }
    why = failure(names.stem + "-" + part + names.ext, EEXIST);
    return false;
}

// Puts own (the new answer) at names.main where nothing lies: neither a
// rename nor a second name ever replaces. 0, EEXIST, or errno.
int placeWhereFree(const AnswerNames& names, const Own& own, const std::string& bytes,
                   mode_t modeLimit, Failure& why) {
    const std::string& from = own.kept.path;
    if (own.created &&
        renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, names.main.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (own.created && errno != EINVAL && errno != ENOSYS) {
        why = failure(names.main, errno);
        return why.code;
    }
    const int made = secondName(from, names.main, bytes, modeLimit, why.text);
    if (made != 0) {
        why.code = made;
        return made;
    }
    if (own.created) unlink(from.c_str());
    return 0;
}

// Gives the main name to own, the earlier file there first kept under its
// own name. True once own is under the main name (why then tells of a folder
// that could not be synced); false with why when it is still under its own.
bool takeMainName(const AnswerNames& names, const std::string& bytes, const Own& own,
                  const EarlierName& earlierName, mode_t modeLimit, std::string& aside,
                  Failure& why) {
    const std::string folder = parentFolder(names.main);
    for (int attempt = 0; attempt < 100; ++attempt) {
        UniqueFd fd(::open(names.main.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (!fd) {
            if (errno != ENOENT) {
                why = failure(names.main, errno);
                return false;
            }
            const int placed = placeWhereFree(names, own, bytes, modeLimit, why);
            if (placed == EEXIST) continue;  // another answer came first: keep that one too
            if (placed != 0) return false;
            // In place; a folder that cannot be synced is noted, not undone.
            if (const int synced = syncFolder(folder)) why = failure(folder, synced);
            return true;
        }
        struct stat held {
        }, named{};
        if (fstat(fd.get(), &held) != 0) {
            why = failure(names.main, errno);
            return false;
        }
        if (!S_ISREG(held.st_mode)) {
            why = failure(names.main, S_ISDIR(held.st_mode) ? EISDIR : EEXIST);
            return false;
        }
        if (const int locked = lockEarlier(fd.get())) {
            why = failure(names.main, locked);
            return false;
        }
        // Replaced while we waited: start again with the one there now.
        if (stat(names.main.c_str(), &named) != 0 || !sameFile(held, named)) continue;
        std::string earlier;
        if (readFrom(fd.get(), portal::kMaxAnswerBytes, earlier) == 0 && earlier == bytes) {
            if (own.created) unlink(own.kept.path.c_str());
            return true;
        }
        if (!keepEarlier(names, fd.get(), held, earlierName, modeLimit, aside, why)) return false;
        if (own.created) {
            // It takes the earlier one's place with its permission bits (and
            // owner, where the OS lets us), as a file written over it would.
            if (held.st_uid != geteuid() || held.st_gid != getegid()) {
                [[maybe_unused]] const int owned =
                    chown(own.kept.path.c_str(), held.st_uid, held.st_gid);
            }
            [[maybe_unused]] const int moded = chmod(own.kept.path.c_str(), held.st_mode & 0777);
            if (::rename(own.kept.path.c_str(), names.main.c_str()) != 0) {
                why = failure(names.main, errno);
                return false;
            }
        } else if (!writeFileAtomically(names.main, bytes.data(), bytes.size(), &why.text,
                                        modeLimit, &why.code)) {
            return false;
        }
        if (const int synced = syncFolder(folder)) why = failure(folder, synced);
        return true;
    }
    why = failure(names.main, EAGAIN);
    return false;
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

KeptFile keepUnderOwnName(const std::string& stem, const std::string& ext, const std::string& bytes,
                          const std::string& id, mode_t modeLimit) {
    return placeOwn(stem, ext, bytes, id, modeLimit).kept;
}

KeptFile keepAnswer(const AnswerNames& names, const std::string& bytes, const std::string& id,
                    const EarlierName& earlierName, mode_t modeLimit) {
    // The same answer again needs no second copy.
    if (holds(names.main, bytes)) {
        KeptFile same;
        same.ok = true;
        same.path = names.main;
        return same;
    }
    const Own own = placeOwn(names.stem, names.ext, bytes, id, modeLimit);
    if (!own.kept.ok) return own.kept;
    KeptFile kept = own.kept;
    Failure why;
    if (takeMainName(names, bytes, own, earlierName, modeLimit, kept.asidePath, why)) {
        kept.path = names.main;
        kept.error = why.text;
        kept.errorCode = why.code;
        return kept;
    }
    // Still kept, under its own name; the main name stays as it was.
    kept.error = why.text.empty() ? failure(names.main, why.code ? why.code : EIO).text : why.text;
    kept.errorCode = why.code ? why.code : EIO;
    return kept;
}
