// What an outcome means, decided once here for every step of a filing: the
// window shows it in its messages, the command line in its exit code.
#pragma once

enum class Verdict {
    Done,             // what was asked for happened
    InputProblem,     // nothing was done: an input is missing, unusable or busy
    RefusedByPortal,  // the portal answered and filed nothing
    Unknown,          // no connection, or the outcome is not known: check before trying again
};

// The worse of two, in the order above: a batch is as bad as its worst file.
inline Verdict worse(Verdict a, Verdict b) {
    return static_cast<int>(a) > static_cast<int>(b) ? a : b;
}
