// Invariants the fuzz targets check: a broken one stops the run with the
// reason, and the fuzzer keeps the input that broke it.
#pragma once

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(cond, what)                                                                   \
    do {                                                                                         \
        if (!(cond)) {                                                                           \
            std::fprintf(stderr, "%s:%d: invariant broken: %s (%s)\n", __FILE__, __LINE__, what, \
                         #cond);                                                                 \
            std::abort();                                                                        \
        }                                                                                        \
    } while (0)
