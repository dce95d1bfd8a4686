#pragma once

#include <cstdio>
#include <memory>

#include "common/FreeWith.h"

inline void closeFile(FILE* f) {
    std::fclose(f);
}
// An open C file, closed on every path.
using FilePtr = std::unique_ptr<FILE, FreeWith<FILE, closeFile>>;
