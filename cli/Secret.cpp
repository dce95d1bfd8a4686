#include "cli/Secret.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include "common/Files.h"

namespace cli {

namespace {
// A password or PIN is short; anything longer is no secret file.
constexpr size_t kMaxSecret = 4096;

size_t lineLength(const char* data, size_t size) {
    size_t n = 0;
    while (n < size && data[n] != '\n') ++n;
    if (n > 0 && data[n - 1] == '\r') --n;
    return n;
}
}  // namespace

bool readSecretFile(const std::string& path, SecretBytes& secret, std::string& error) {
    CappedRead file = readFileUpTo(path, kMaxSecret);
    const bool ok = file.status == CappedReadStatus::Ok;
    if (ok) {
        const char* data = reinterpret_cast<const char*>(file.data.data());
        secret.assign(data, lineLength(data, file.data.size()));
    } else {
        error = file.status == CappedReadStatus::TooLarge ? "soubor je příliš velký"
                                                          : std::strerror(errno ? errno : ENOENT);
    }
    if (!file.data.empty()) OPENSSL_cleanse(file.data.data(), file.data.size());
    return ok;
}

bool readSecretFromTerminal(const std::string& prompt, SecretBytes& secret) {
    const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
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
    while (n < sizeof buf) {
        const ssize_t r = read(fd, &c, 1);
        if (r < 0 && errno == EINTR) continue;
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
    return ended;
}

}  // namespace cli
