/*
 * Checks the shared folder first, then each path's length and whatever already lies there, and
 * returns the first problem found without creating anything.
 */
#include "submit/NamesBeside.h"

#include <cerrno>
#include <climits>

#include <sys/stat.h>
#include <unistd.h>

#include "common/ParentFolder.h"

namespace {
long limitOr(const std::string& folder, int name, long fallback) {
    errno = 0;
    const long value = pathconf(folder.c_str(), name);
    // pathconf gives -1 both for an error and for no fixed limit; either way the fallback applies.
    return value > 0 ? value : fallback;
}
}  // namespace

std::optional<NameProblem> whyNamesCannotBeMade(const std::vector<std::string>& paths) {
    if (paths.empty()) return std::nullopt;
    const std::string folder = parentFolder(paths.front());
    struct stat st {};
    if (stat(folder.c_str(), &st) != 0) return NameProblem{folder, errno};
    if (!S_ISDIR(st.st_mode)) return NameProblem{folder, ENOTDIR};
    // Root passes any permission bits, but not a read-only mount (EROFS).
    if (access(folder.c_str(), W_OK | X_OK) != 0) return NameProblem{folder, errno};
    const long nameMax = limitOr(folder, _PC_NAME_MAX, NAME_MAX);
    const long pathMax = limitOr(folder, _PC_PATH_MAX, PATH_MAX);
    for (const std::string& path : paths) {
        // NAME_MAX leaves out the ending null byte but PATH_MAX counts it: with 255 and 4096, a
        // 255-byte name passes and a 4096-byte path fails.
        if (fileName(path).size() > static_cast<size_t>(nameMax) ||
            path.size() >= static_cast<size_t>(pathMax))
            return NameProblem{path, ENAMETOOLONG};
        // The stat through a link overwrites st, so a link to a folder gives EISDIR.
        if (lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) &&
            !(S_ISLNK(st.st_mode) && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)))
            return NameProblem{path, S_ISDIR(st.st_mode) ? EISDIR : EEXIST};
    }
    return std::nullopt;
}
