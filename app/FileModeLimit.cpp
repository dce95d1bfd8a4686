#include "app/FileModeLimit.h"

#include <sys/stat.h>

namespace {
// Handlers run one at a time on the GUI thread; limits nest at most.
std::optional<mode_t>& active() {
    static std::optional<mode_t> mode;
    return mode;
}
}  // namespace

FileModeLimit::FileModeLimit(const std::string& submissionPath) : previous_(active()) {
    struct stat st {};
    active() = stat(submissionPath.c_str(), &st) == 0 ? (st.st_mode & 0777) : mode_t{0600};
}

FileModeLimit::~FileModeLimit() {
    active() = previous_;
}

mode_t FileModeLimit::current() {
    return active().value_or(0777);
}
