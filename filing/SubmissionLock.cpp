#include "filing/SubmissionLock.h"

#include "sign/BasePath.h"

std::string lockPathFor(const std::string& xmlPath) {
    const std::string base = basePath(xmlPath);
    const size_t slash = base.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "" : base.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? base : base.substr(slash + 1);
    // Hidden, so that a glob such as "sign *" never takes it for a submission.
    return folder + "." + name + ".tarnovel-lock";
}

FileLock lockSubmission(const std::string& xmlPath) {
    return FileLock::acquire(lockPathFor(xmlPath));
}
