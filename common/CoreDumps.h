// A secret held in memory (a token's PIN kept for a whole batch) must not
// land in a core file, nor be read by another process of the same user.
#pragma once

// Sets the core file limit to zero and marks the process not dumpable (no
// core file, no ptrace attach, /proc/PID owned by root). The process's own
// /proc/self/fd stays usable. 0, or the errno of the step that failed.
int forbidCoreDumps();
