// Signing speed and peak memory against `openssl cms -sign` on the same file
// and key. Each signer runs in its own child process, so both are measured
// the same way: wall time around fork/exec/wait, peak RSS from wait4().
//
//   sign_bench [--runs N] [--sizes 1,100] [--keep]
//   sign_bench --sign cert.pem key.pem input output   (the child's part)
#include <algorithm>
#include <chrono>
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

int signChild(const char* certPath, const char* keyPath, const char* in, const char* out) {
    ossl::BioPtr cb(BIO_new_file(certPath, "r"));
    ossl::BioPtr kb(BIO_new_file(keyPath, "r"));
    if (!cb || !kb) return 2;
    ossl::X509Ptr cert(PEM_read_bio_X509(cb.get(), nullptr, nullptr, nullptr));
    ossl::EvpPkeyPtr key(PEM_read_bio_PrivateKey(kb.get(), nullptr, nullptr, nullptr));
    if (!cert || !key) return 2;
    return signFile(cert.get(), key.get(), in, out) == SignResult::Signed ? 0 : 1;
}

struct Run {
    double seconds = 0;
    long maxRssKb = 0;
    int status = -1;
};

Run runChild(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    Run r;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return r;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.maxRssKb = usage.ru_maxrss;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

bool makeKeyAndCert(const std::string& certPath, const std::string& keyPath) {
    ossl::EvpPkeyPtr key(EVP_RSA_gen(2048));
    ossl::X509Ptr cert(X509_new());
    if (!key || !cert) return false;
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 365L * 24 * 3600);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>("Benchmark"), -1, -1, 0);
    X509_set_issuer_name(cert.get(), name);
    X509_set_pubkey(cert.get(), key.get());
    if (!X509_sign(cert.get(), key.get(), EVP_sha256())) return false;
    ossl::BioPtr cb(BIO_new_file(certPath.c_str(), "w"));
    ossl::BioPtr kb(BIO_new_file(keyPath.c_str(), "w"));
    return cb && kb && PEM_write_bio_X509(cb.get(), cert.get()) &&
           PEM_write_bio_PrivateKey(kb.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
}

bool makeInput(const std::string& path, size_t megabytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::mt19937_64 rng(megabytes);
    std::vector<unsigned char> chunk(1 << 20);
    bool ok = true;
    for (size_t i = 0; i < megabytes && ok; ++i) {
        for (auto& b : chunk) b = static_cast<unsigned char>(rng());
        ok = std::fwrite(chunk.data(), 1, chunk.size(), f) == chunk.size();
    }
    return std::fclose(f) == 0 && ok;
}

template <typename T>
T median(std::vector<T> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::string selfPath(const char* argv0) {
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string(argv0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::strcmp(argv[1], "--sign") == 0)
        return signChild(argv[2], argv[3], argv[4], argv[5]);

    int runs = 5;
    bool keep = false;
    std::vector<size_t> sizes{1, 100};
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--runs") && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (!std::strcmp(argv[i], "--sizes") && i + 1 < argc) {
            sizes.clear();
            std::stringstream list(argv[++i]);
            for (std::string s; std::getline(list, s, ',');) sizes.push_back(std::stoul(s));
        } else if (!std::strcmp(argv[i], "--keep")) {
            keep = true;
        } else {
            std::fprintf(stderr, "usage: %s [--runs N] [--sizes 1,100] [--keep]\n", argv[0]);
            return 2;
        }
    }

    const char* tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/sign-bench-XXXXXX";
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

    std::printf("RSA 2048, SHA-256, content embedded, DER; median of %d runs each\n\n", runs);
    std::printf("%6s  %-12s %9s %11s   %-12s %9s %11s   %6s %6s\n", "size", "signer", "wall s",
                "max RSS KB", "reference", "wall s", "max RSS KB", "time×", "mem×");
    bool allWithinTarget = true;
    for (size_t mb : sizes) {
        const std::string in = dir + "/input-" + std::to_string(mb) + "mb.bin";
        const std::string ours = in + ".p7s", ref = in + ".cms.der";
        if (!makeInput(in, mb)) {
            std::fprintf(stderr, "cannot write %s\n", in.c_str());
            return 1;
        }
        std::vector<double> ourTime, refTime;
        std::vector<long> ourRss, refRss;
        for (int r = 0; r < runs; ++r) {
            // Alternate the order so neither always runs with a warmer cache.
            for (int which = 0; which < 2; ++which) {
                const bool oursNow = (which == 0) == (r % 2 == 0);
                const Run run =
                    oursNow ? runChild({self, "--sign", cert, key, in, ours})
                            : runChild({"openssl", "cms", "-sign", "-binary", "-nodetach",
                                        "-outform", "DER", "-md", "sha256", "-nosmimecap", "-signer",
                                        cert, "-inkey", key, "-in", in, "-out", ref});
                if (run.status != 0) {
                    std::fprintf(stderr, "%s failed (status %d)\n", oursNow ? "signer" : "openssl",
                                 run.status);
                    return 1;
                }
                (oursNow ? ourTime : refTime).push_back(run.seconds);
                (oursNow ? ourRss : refRss).push_back(run.maxRssKb);
            }
        }
        // The output must be a signature OpenSSL accepts, over the same bytes.
        const std::string check = "openssl cms -verify -inform DER -noverify -binary -in '" + ours +
                                  "' -out '" + in + ".back' 2>/dev/null && cmp -s '" + in + "' '" +
                                  in + ".back'";
        if (std::system(check.c_str()) != 0) {
            std::fprintf(stderr, "the signature of %zu MB does not verify\n", mb);
            return 1;
        }
        const double t = median(ourTime), tr = median(refTime);
        const long m = median(ourRss), mr = median(refRss);
        const double timeRatio = t / tr, memRatio = static_cast<double>(m) / mr;
        allWithinTarget = allWithinTarget && timeRatio <= 1.1 && memRatio <= 1.2;
        std::printf("%4zuMB  %-12s %9.3f %11ld   %-12s %9.3f %11ld   %6.2f %6.2f\n", mb, "tarnovel",
                    t, m, "openssl cms", tr, mr, timeRatio, memRatio);
        std::fflush(stdout);
        if (!keep) {
            for (const auto& p : {in, ours, ref, in + ".back"}) std::remove(p.c_str());
        }
    }
    std::printf("\ntarget: time× <= 1.10, mem× <= 1.20: %s\n", allWithinTarget ? "met" : "NOT met");
    if (!keep) {
        std::remove(cert.c_str());
        std::remove(key.c_str());
        rmdir(dir.c_str());
    } else {
        std::printf("files kept in %s\n", dir.c_str());
    }
    return 0;
}
