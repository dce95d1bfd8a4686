#include "cli/Secret.h"

#include <cerrno>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include "common/UniqueFd.h"
#include "frontend/SystemReason.h"

namespace cli {

namespace {
// A password or PIN is short; anything longer is no secret file.
constexpr size_t kMaxSecret = 4096;

volatile sig_atomic_t caughtSignal = 0;
extern "C" void noteSignal(int sig) {
    caughtSignal = sig;
}

// While echo is off, a Ctrl-C (or a hang-up, a kill, a Ctrl-Z) must not leave
// the terminal silent: the signal only interrupts the reading, and is
// delivered as usual once the terminal is as it was.
class SignalsHeld {
public:
    SignalsHeld() {
        caughtSignal = 0;
        struct sigaction note {};
        note.sa_handler = noteSignal;
        sigemptyset(&note.sa_mask);
        note.sa_flags = 0;  // no SA_RESTART: read() returns with EINTR
        for (size_t i = 0; i < kCount; ++i) sigaction(kSignals[i], &note, &saved_[i]);
    }
    ~SignalsHeld() {
        for (size_t i = 0; i < kCount; ++i) sigaction(kSignals[i], &saved_[i], nullptr);
    }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    static constexpr int kSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP, SIGTTIN, SIGTTOU};
    static constexpr size_t kCount = sizeof kSignals / sizeof kSignals[0];
    struct sigaction saved_[kCount];
};

size_t lineLength(const char* data, size_t size) {
    size_t n = 0;
    while (n < size && data[n] != '\n') ++n;
    if (n > 0 && data[n - 1] == '\r') --n;
    return n;
}
}  // namespace

SecretRead readSecretFile(const std::string& path, SecretBytes& secret) {
    SecretRead result;
    UniqueFd owned;
    int fd = STDIN_FILENO;
    if (path != "-") {
        int opened;
        do {
            opened = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        } while (opened < 0 && errno == EINTR);
        if (opened < 0) return {SecretFailure::CannotOpen, errno};
        owned.reset(opened);
        fd = opened;
    }
    char buf[kMaxSecret];
    size_t n = 0;
    bool ended = false;  // a line end, or the end of the input
    while (n < sizeof buf && !ended) {
        const ssize_t r = read(fd, buf + n, sizeof buf - n);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Standard input shared with a writer that made it non-blocking.
            pollfd ready{fd, POLLIN, 0};
            poll(&ready, 1, -1);
            continue;
        }
        if (r < 0) {
            result = {SecretFailure::ReadFailed, errno};
            break;
        }
        ended = r == 0 || std::memchr(buf + n, '\n', static_cast<size_t>(r)) != nullptr;
        n += static_cast<size_t>(r);
    }
    if (result.ok()) {
        const size_t length = lineLength(buf, n);
        if (std::memchr(buf, '\0', length))
            result.failure = SecretFailure::NotText;
        else if (!ended)
            result.failure = SecretFailure::TooLong;
        else
            secret.assign(buf, length);
    }
    OPENSSL_cleanse(buf, sizeof buf);
    return result;
}

std::string secretFailureText(const std::string& path, const SecretRead& read) {
    const std::string what = path == "-" ? "Standardní vstup" : "Soubor " + path;
    switch (read.failure) {
        case SecretFailure::None:
            break;
        case SecretFailure::CannotOpen:
            return what + " nelze otevřít: " + systemReason(read.error) + ".";
        case SecretFailure::ReadFailed:
            return what + " nelze přečíst: " + systemReason(read.error) + ".";
        case SecretFailure::TooLong:
            return what + " nelze přečíst: první řádek je delší než " + std::to_string(kMaxSecret) +
                   " bajtů, heslo ani PIN to není.";
        case SecretFailure::NotText:
            return what + " nelze přečíst: obsahuje nulové bajty, není to heslo ani PIN.";
    }
    return {};
}

SecretRead SecretFile::read(SecretBytes& secret) {
    if (!read_) {
        result_ = readSecretFile(path_, kept_);
        read_ = true;
    }
    if (result_.ok()) secret.assign(kept_.c_str(), kept_.size());
    return result_;
}

bool readSecretFromTerminal(const std::string& prompt, SecretBytes& secret) {
    const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    std::optional<SignalsHeld> held(std::in_place);
    termios old{};
    const bool isTerminal = tcgetattr(fd, &old) == 0;
    if (isTerminal) {
        termios quiet = old;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    // Asked only once echo is off: what is typed from now on is kept.
    [[maybe_unused]] const ssize_t w = write(fd, prompt.data(), prompt.size());
    char buf[kMaxSecret];
    size_t n = 0;
    bool ended = false;
    char c;
    while (n < sizeof buf && !caughtSignal) {
        const ssize_t r = read(fd, &c, 1);
        if (r < 0 && errno == EINTR && !caughtSignal) continue;
        if (r <= 0) break;
        if (c == '\n') {
            ended = true;
            break;
        }
        buf[n++] = c;
    }
    if (isTerminal) tcsetattr(fd, TCSAFLUSH, &old);
    close(fd);
    if (ended) secret.assign(buf, lineLength(buf, n));
    OPENSSL_cleanse(buf, sizeof buf);
    held.reset();
    // Delivered now with its usual effect: Ctrl-C ends the program, Ctrl-Z
    // stops it (and, continued, it goes on without the secret).
    if (const int sig = caughtSignal) raise(sig);
    return ended;
}

}  // namespace cli
