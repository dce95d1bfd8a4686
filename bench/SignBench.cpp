// Signing speed and peak memory, side by side with `openssl cms -sign` and
// with the floor any signer of this kind has: digesting the file once
// (`openssl sha256`) plus copying it with fsync (`dd conv=fsync`). Every run
// is a child process, measured the same way: wall time around fork/exec/wait,
// peak RSS from wait4(). The floor's time is the sum of its two commands, its
// memory the larger of the two.
//
//   sign_bench [--runs N] [--sizes 1,100,1024] [--keep]
//   sign_bench --sign cert.pem key.pem input output   (the child's part)
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include "common/Ossl.h"
#include "sign/Pkcs7Signer.h"

namespace {

// The return value becomes the child's exit status: 2 when the certificate or key cannot be opened
// or parsed, 1 when signFile() gives anything but Signed.
int signChild(const char* certPath, const char* keyPath, const char* in, const char* out) {
    ossl::BioPtr cb(BIO_new_file(certPath, "r"));
    ossl::BioPtr kb(BIO_new_file(keyPath, "r"));
    if (!cb || !kb) return 2;
    ossl::X509Ptr cert(PEM_read_bio_X509(cb.get(), nullptr, nullptr, nullptr));
    ossl::EvpPkeyPtr key(PEM_read_bio_PrivateKey(kb.get(), nullptr, nullptr, nullptr));
    if (!cert || !key) return 2;
    return signFile(cert.get(), key.get(), in, out) == SignResult::Signed ? 0 : 1;
}

// The defaults describe a child that could not be started or waited for: its status of -1 counts
// as a failure in main(), which accepts only 0.
struct Run {
    double seconds = 0;
    long maxRssKb = 0;
    int status = -1;
};

// Runs args[0], looked up in PATH, and waits for it to end. wait4() reports the peak memory of
// this one child, where getrusage() with RUSAGE_CHILDREN would give the largest of all children so
// far.
Run runChild(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    // execvp() takes char* but leaves the strings alone. The pointers belong to args, which must
    // stay unchanged until the call.
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    Run r;
    // Nothing left to write back from an earlier run competes with this one.
    sync();
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[0], argv.data());
        // _exit() skips the flushing of the stdio buffers inherited from the parent, so table text
        // still waiting there is not printed twice. 127 is what a shell reports for a command it
        // cannot find.
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return r;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.maxRssKb = usage.ru_maxrss;
    // A child ended by a signal gets 128 plus the signal's number, as in a shell: SIGKILL, number
    // 9, becomes 137 and cannot pass for success.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

bool makeKeyAndCert(const std::string& certPath, const std::string& keyPath) {
    ossl::EvpPkeyPtr key(EVP_RSA_gen(2048));
    ossl::X509Ptr cert(X509_new());
    if (!key || !cert) return false;
    // X.509 versions are encoded from zero, so 2 means version 3.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 365L * 24 * 3600);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>("Benchmark"), -1, -1, 0);
    X509_set_issuer_name(cert.get(), name);
    X509_set_pubkey(cert.get(), key.get());
    // The signature covers the fields set above, so signing has to come last. Issuer and subject
    // are the same name and the key signs its own certificate, which makes it self-signed.
    if (!X509_sign(cert.get(), key.get(), EVP_sha256())) return false;
    ossl::BioPtr cb(BIO_new_file(certPath.c_str(), "w"));
    ossl::BioPtr kb(BIO_new_file(keyPath.c_str(), "w"));
    // Without a cipher the key is written unencrypted, so neither signing command has to ask for a
    // passphrase.
    return cb && kb && PEM_write_bio_X509(cb.get(), cert.get()) &&
           PEM_write_bio_PrivateKey(kb.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
}

// The size seeds the generator, so the same size gives the same bytes in every benchmark. One
// chunk is 1 MB, that is 131072 words of 8 bytes, and is refilled for each megabyte.
bool makeInput(const std::string& path, size_t megabytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::mt19937_64 rng(megabytes);
    std::vector<uint64_t> chunk((1 << 20) / sizeof(uint64_t));
    bool ok = true;
    for (size_t i = 0; i < megabytes && ok; ++i) {
        for (auto& w : chunk) w = rng();
        ok = std::fwrite(chunk.data(), sizeof(uint64_t), chunk.size(), f) == chunk.size();
    }
    // On disk before the first run, so no run pays for the writing back.
    return std::fflush(f) == 0 && fsync(fileno(f)) == 0 && std::fclose(f) == 0 && ok;
}

// Takes a copy, because sorting would reorder the caller's samples. An even count gives the upper
// of the two middle values: 1, 2, 3, 4 gives 3. The list must not be empty.
template <typename T>
T median(std::vector<T> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The signer is measured by starting this same program again with --sign. The /proc link finds it
// whatever the PATH or working directory; readlink() adds no terminating zero, so the string is
// built from the length. Where the link cannot be read, argv[0] has to do.
std::string selfPath(const char* argv0) {
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string(argv0);
}

}  // namespace

int main(int argc, char** argv) {
    // Decided before the benchmark's own setup, so the measured child does nothing but sign.
    if (argc == 6 && std::strcmp(argv[1], "--sign") == 0)
        return signChild(argv[2], argv[3], argv[4], argv[5]);

    int runs = 5;
    bool keep = false;
    std::vector<size_t> sizes{1, 100, 1024};
    for (int i = 1; i < argc; ++i) {
        // An option that lacks its value fails the i + 1 test and falls through to the usage
        // message.
        if (!std::strcmp(argv[i], "--runs") && i + 1 < argc) {
            // atoi() gives 0 for text that is no number; max() turns that and negative counts into
            // one run, so median() always has a sample.
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (!std::strcmp(argv[i], "--sizes") && i + 1 < argc) {
            sizes.clear();
            std::stringstream list(argv[++i]);
            for (std::string s; std::getline(list, s, ',');) sizes.push_back(std::stoul(s));
        } else if (!std::strcmp(argv[i], "--keep")) {
            keep = true;
        } else {
            std::fprintf(stderr, "usage: %s [--runs N] [--sizes 1,100,1024] [--keep]\n", argv[0]);
            return 2;
        }
    }

    const char* tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/sign-bench-XXXXXX";
    // mkdtemp() writes the final name over the X characters in dir itself and creates the
    // directory for the current user only.
    if (!mkdtemp(dir.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string cert = dir + "/cert.pem", key = dir + "/key.pem";
    if (!makeKeyAndCert(cert, key)) {
        std::fprintf(stderr, "cannot make the key and certificate\n");
        return 1;
    }
    const std::string self = selfPath(argv[0]);

    std::printf("RSA 2048, SHA-256, content embedded, DER; median of %d runs each\n", runs);
    std::printf("floor = `openssl sha256` + `dd bs=1M conv=fsync` of the same file\n\n");
    std::printf("%7s  %8s %9s   %8s %9s   %8s %9s   %8s %8s\n", "size", "ours s", "ours KB",
                "floor s", "floor KB", "cms s", "cms KB", "÷floor", "÷cms");
    constexpr double kTimeTarget = 1.5;  // × the floor
    constexpr long kMemoryTargetKb = 16 * 1024;
    bool allWithinTarget = true;
    std::vector<long> ourPeaks;
    for (size_t mb : sizes) {
        const std::string in = dir + "/input-" + std::to_string(mb) + "mb.bin";
        const std::string ours = in + ".p7s", ref = in + ".cms.der", copy = in + ".copy";
        if (!makeInput(in, mb)) {
            std::fprintf(stderr, "cannot write %s\n", in.c_str());
            return 1;
        }
        // Kinds is the count of the values before it: it sizes the two arrays, which the others
        // index.
        enum { Ours, Cms, Floor, Kinds };
        std::vector<double> time[Kinds];
        std::vector<long> rss[Kinds];
        for (int r = 0; r < runs; ++r) {
            // Rotate the order so none always runs with the warmest cache.
            for (int k = 0; k < Kinds; ++k) {
                // Run 0 goes Ours, Cms, Floor; run 1 goes Cms, Floor, Ours; run 2 goes Floor,
                // Ours, Cms; run 3 starts over.
                const int which = (k + r) % Kinds;
                Run run;
                const char* what = "";
                if (which == Ours) {
                    what = "signer";
                    run = runChild({self, "--sign", cert, key, in, ours});
                } else if (which == Cms) {
                    what = "openssl cms";
                    run = runChild({"openssl", "cms", "-sign", "-binary", "-nodetach", "-outform",
                                    "DER", "-md", "sha256", "-nosmimecap", "-signer", cert,
                                    "-inkey", key, "-in", in, "-out", ref});
                } else {
                    what = "floor";
                    const Run digest = runChild({"openssl", "sha256", "-out", "/dev/null", in});
                    const Run copied = runChild(
                        {"dd", "if=" + in, "of=" + copy, "bs=1M", "conv=fsync", "status=none"});
                    run.seconds = digest.seconds + copied.seconds;
                    run.maxRssKb = std::max(digest.maxRssKb, copied.maxRssKb);
                    // A failure of either command fails the floor; the digest's status is the one
                    // reported if both fail.
                    run.status = digest.status != 0 ? digest.status : copied.status;
                }
                if (run.status != 0) {
                    std::fprintf(stderr, "%s failed (status %d)\n", what, run.status);
                    return 1;
                }
                time[which].push_back(run.seconds);
                rss[which].push_back(run.maxRssKb);
            }
        }
        // The output must be a signature OpenSSL accepts, over the same bytes.
        const std::string check = "openssl cms -verify -inform DER -noverify -binary -in '" + ours +
                                  "' -out '" + in + ".back' 2>/dev/null && cmp -s '" + in + "' '" +
                                  in + ".back'";
        // The certificate is self-signed, so -noverify leaves out its chain while the signature is
        // still checked. The status is 0 only if that succeeds and cmp finds the extracted content
        // equal to the input.
        if (std::system(check.c_str()) != 0) {
            std::fprintf(stderr, "the signature of %zu MB does not verify\n", mb);
            return 1;
        }
        const double t = median(time[Ours]), tf = median(time[Floor]), tc = median(time[Cms]);
        const long m = median(rss[Ours]), mf = median(rss[Floor]), mc = median(rss[Cms]);
        ourPeaks.push_back(m);
        // One size that misses a limit keeps the flag false for good. With a floor of 2 s the
        // signer may take up to 3 s, and its peak must stay below 16384 KB.
        allWithinTarget = allWithinTarget && t <= kTimeTarget * tf && m < kMemoryTargetKb;
        std::printf("%5zuMB  %8.3f %9ld   %8.3f %9ld   %8.3f %9ld   %8.2f %8.2f\n", mb, t, m, tf,
                    mf, tc, mc, t / tf, t / tc);
        std::fflush(stdout);
        if (!keep) {
            for (const auto& p : {in, ours, ref, copy, in + ".back"}) std::remove(p.c_str());
        }
    }
    // Not growing: the largest input peaks within 1 MB of the smallest.
    const long growth = ourPeaks.empty() ? 0 : ourPeaks.back() - ourPeaks.front();
    allWithinTarget = allWithinTarget && growth < 1024;
    std::printf("\npeak memory growth from the smallest to the largest size: %ld KB\n", growth);
    std::printf("target: time <= %.1f x floor, peak < %ld KB, growth < 1024 KB: %s\n", kTimeTarget,
                kMemoryTargetKb, allWithinTarget ? "met" : "NOT met");
    if (!keep) {
        std::remove(cert.c_str());
        std::remove(key.c_str());
        rmdir(dir.c_str());
    } else {
        std::printf("files kept in %s\n", dir.c_str());
    }
    // 3 sets a missed target apart from a failed step (1) and a usage error (2).
    return allWithinTarget ? 0 : 3;
}
