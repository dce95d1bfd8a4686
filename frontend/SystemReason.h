// The system's reason for a failed file operation (an errno), in Czech, so
// that "cannot write" always says why: a full disk, no permission, a file gone.
#pragma once

#include <string>

std::string systemReason(int error);
