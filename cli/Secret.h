// Passwords and PINs never come on the command line: from a file the user
// names (a pipe too, or standard input), or typed at the terminal without echo.
#pragma once

#include <string>

#include "common/SecretBytes.h"

namespace cli {

enum class SecretFailure {
    None,
    CannotOpen,  // error says why
    ReadFailed,  // error says why (a folder: EISDIR)
    TooLong,     // no line end within the first kMaxSecret bytes
    NotText,     // a NUL byte in the line: no password, some binary file
};

struct SecretRead {
    SecretFailure failure = SecretFailure::None;
    int error = 0;  // errno for CannotOpen and ReadFailed
    bool ok() const { return failure == SecretFailure::None; }
};

// The first line (without its line end) of the file at path, or of standard
// input for "-". Any file that can be read will do: a regular file, a FIFO,
// a pipe (/dev/fd/N from the shell's <(…)). Reading stops at the first line
// end, so a writer that keeps the pipe open is not waited for; a FIFO is
// waited for until someone opens it to write, as any reader of it does.
SecretRead readSecretFile(const std::string& path, SecretBytes& secret);

// Why the secret could not be read, in Czech, naming the file.
std::string secretFailureText(const std::string& path, const SecretRead& read);

// A secret named by --password-file or --pin-file, read at the first
// question and given again from memory after it: a pipe gives its line only
// once, and a token that asks again must get the same PIN, not an empty one.
class SecretFile {
public:
    explicit SecretFile(std::string path) : path_(std::move(path)) {}
    const std::string& path() const { return path_; }
    SecretRead read(SecretBytes& secret);

private:
    std::string path_;
    bool read_ = false;
    SecretRead result_;
    SecretBytes kept_;
};

// Asks on the controlling terminal with echo off. False when there is no
// terminal to ask on, or the input ends before a line.
bool readSecretFromTerminal(const std::string& prompt, SecretBytes& secret);

}  // namespace cli
