/*
 * Turns off core files with two process settings, stopping at the first failure.
 */
#include "common/CoreDumps.h"

#include <cerrno>

#include <sys/prctl.h>
#include <sys/resource.h>

int forbidCoreDumps() {
    const rlimit none{0, 0};
    if (setrlimit(RLIMIT_CORE, &none) != 0) return errno;
    if (prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) return errno;
    return 0;
}
