/*
 * Follows symbolic links and keeps just the nine permission bits.
 */
#include "common/FileModeLimit.h"

#include <sys/stat.h>

mode_t fileModeLimitOf(const std::string& submissionPath) {
    struct stat st {};
    return stat(submissionPath.c_str(), &st) == 0 ? (st.st_mode & 0777) : mode_t{0600};
}
