#include "tests/submit/TestServer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/ec.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include "common/Ossl.h"

extern char** environ;

namespace {

ossl::EvpPkeyPtr ecKey() {
    return ossl::EvpPkeyPtr(EVP_EC_gen("P-256"));
}

// The context names issuer and cert for extension values that refer to them. X509_add_ext stores a
// copy, so ext is freed here. A failed ASSERT_NE records the failure and leaves this function
// alone; the caller carries on.
void addExt(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    ASSERT_NE(ext, nullptr) << value;
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// Self-signed when issuer is null.
ossl::X509Ptr makeCert(const char* cn, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey,
                       long serial, const std::vector<std::pair<int, const char*>>& exts) {
    ossl::X509Ptr cert(X509_new());
    // The version field counts from zero: 2 means X.509 v3, which extensions require.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    // Valid from an hour ago until a day from now, so a small clock difference does not make the
    // certificate not yet valid.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24L * 3600);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
    // Without an issuer the certificate's own subject is copied, so the CN must already have been
    // added above.
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
    X509_set_pubkey(cert.get(), key);
    for (const auto& [nid, value] : exts)
        addExt(cert.get(), issuer ? issuer : cert.get(), nid, value);
    // Signing comes last because the signature covers every field set above. The issuer and
    // issuerKey arguments belong together: both null for self-signed, both given otherwise.
    X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256());
    return cert;
}

void writePem(const std::string& path, X509* cert) {
    ossl::BioPtr bio(BIO_new_file(path.c_str(), "w"));
    ASSERT_TRUE(bio);
    PEM_write_bio_X509(bio.get(), cert);
}

// No cipher and no passphrase: the key is written unencrypted, so the server can load it
// unattended.
void writeKey(const std::string& path, EVP_PKEY* key) {
    ossl::BioPtr bio(BIO_new_file(path.c_str(), "w"));
    ASSERT_TRUE(bio);
    PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
}

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // The loop variable is unsigned so that bytes from 0x80 up give a valid index: 0xE1 becomes
    // digits[14] and digits[1], "e1".
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string jsonString(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Starts argv[0] with its standard output on a pipe and returns the port it
// prints on its first line (0 when it does not come up).
int startPrinting(std::vector<std::string> args, int& pid) {
    int fds[2];
    if (pipe(fds) != 0) {
        ADD_FAILURE() << "pipe";
        return 0;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<char*> argv;
    // The pointers lead into args, which is this function's own copy and outlives the spawn.
    // posix_spawn does not search PATH, so args[0] must be a full path.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t child = -1;
    const int rc = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end has to go: while it is open, read would not report end of file if the
    // child died without printing.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        ADD_FAILURE() << "cannot start " << args[1];
        return 0;
    }
    // Set only after a successful start; otherwise the caller's -1 stays and stop() does nothing.
    pid = child;
    // A safeguard against a server that never comes up, not a timing check.
    std::string line;
    pollfd p{fds[0], POLLIN, 0};
    // The 20 seconds apply to each wait, not to the whole loop. A newline, end of file, an error
    // or a timeout ends it.
    while (line.find('\n') == std::string::npos && poll(&p, 1, 20000) > 0) {
        char buf[64];
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        line.append(buf, n);
    }
    close(fds[0]);
    // "54321\n" gives 54321; an empty line gives 0, which the constructors report as a failed
    // start.
    return std::atoi(line.c_str());
}

void stop(int pid) {
    // The guard matters: kill with -1 would signal every process the user may signal, and with 0
    // the whole process group.
    if (pid > 0) {
        kill(pid, SIGTERM);
        int status = 0;
        // Waits until the child is gone, which also reaps it, so it no longer uses the directory
        // when that is destroyed.
        waitpid(pid, &status, 0);
    }
}

// A file that does not exist reads as an empty string, so a log not yet written counts as no
// entries.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

TestServer::TestServer(Certificate which) {
    // libcurl honours the system's proxy settings; the test server is reached directly.
    for (const char* var : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "http_proxy"})
        unsetenv(var);
    const std::vector<std::pair<int, const char*>> caExts = {
        {NID_basic_constraints, "critical,CA:TRUE"},
        {NID_key_usage, "critical,keyCertSign,cRLSign"}};
    auto caKey = ecKey();
    // The other CA signs nothing but itself. A client that trusts it alone must reject the server
    // certificate.
    auto ca = makeCert("Tarnovel Test CA", caKey.get(), nullptr, nullptr, 1, caExts);
    auto otherKey = ecKey();
    auto other = makeCert("Tarnovel Other CA", otherKey.get(), nullptr, nullptr, 2, caExts);
    auto serverKey = ecKey();
    const char* san = which == Certificate::ForLocalhost ? "IP:127.0.0.1" : "DNS:elsewhere.invalid";
    auto serverCert = makeCert("127.0.0.1", serverKey.get(), ca.get(), caKey.get(), 3,
                               {{NID_basic_constraints, "CA:FALSE"},
                                {NID_ext_key_usage, "serverAuth"},
                                {NID_subject_alt_name, san}});
    caPem_ = dir_.file("ca.pem");
    otherCaPem_ = dir_.file("other-ca.pem");
    writePem(caPem_, ca.get());
    writePem(otherCaPem_, other.get());
    writePem(dir_.file("server.pem"), serverCert.get());
    writeKey(dir_.file("server.key"), serverKey.get());
    // A default answer, status 200 with an empty body, is in place before the server can take its
    // first request.
    willAnswer({});

    const std::string script = TARNOVEL_SOURCE_DIR "/tests/submit/https_server.py";
    port_ = startPrinting(
        {"/usr/bin/python3", script, dir_.file("server.pem"), dir_.file("server.key"), dir_.path()},
        pid_);
    if (port_ <= 0) ADD_FAILURE() << "test server did not start";
}

TestServer::~TestServer() {
    stop(pid_);
}

TestProxy::TestProxy(Mode mode) {
    const std::string script = TARNOVEL_SOURCE_DIR "/tests/submit/proxy_server.py";
    port_ = startPrinting(
        {"/usr/bin/python3", script, mode == Mode::Tunnel ? "tunnel" : "refuse", dir_.path()},
        pid_);
    if (port_ <= 0) ADD_FAILURE() << "test proxy did not start";
}

TestProxy::~TestProxy() {
    stop(pid_);
}

std::vector<std::string> TestProxy::requests() const {
    std::vector<std::string> out;
    std::istringstream in(slurp(dir_.file("requests")));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

std::string TestServer::baseUrl() const {
    return "https://127.0.0.1:" + std::to_string(port_);
}

void TestServer::willAnswer(const CannedAnswer& a) {
    writeAnswer("answer.json", a);
}

void TestServer::willAnswerAt(const std::string& segment, const CannedAnswer& a) {
    writeAnswer("answer-" + segment + ".json", a);
}

void TestServer::writeAnswer(const std::string& name, const CannedAnswer& a) {
    // Bodies travel as hex so that any byte survives JSON. std::to_string writes a double with six
    // decimals, so a delay of 0.3 becomes 0.300000.
    std::string json = "{\"status\": " + std::to_string(a.status) + ", \"body_hex\": \"" +
                       hex(a.body) + "\", \"delay\": " + std::to_string(a.delaySeconds) +
                       ", \"stall_after_headers\": " + std::to_string(a.stallAfterHeaders) +
                       ", \"repeat_to\": " + std::to_string(a.repeatTo) +
                       ", \"close_after\": " + std::to_string(a.closeAfter) +
                       ", \"trickle\": " + std::to_string(a.trickle) +
                       ", \"no_length\": " + (a.noLength ? "true" : "false") +
                       ", \"declared_length\": " + std::to_string(a.declaredLength) +
                       ", \"keep_alive\": " + (a.keepAlive ? "true" : "false") +
                       ", \"excess_hex\": \"" + hex(a.excess) + "\", \"headers\": [";
    // Two headers come out as [["A", "1"], ["B", "2"]]: the comma goes before every pair but the
    // first.
    for (size_t i = 0; i < a.headers.size(); ++i)
        json += (i ? ", [" : "[") + jsonString(a.headers[i].first) + ", " +
                jsonString(a.headers[i].second) + "]";
    json += "]}";
    // Whole or nothing: the server may read it at any moment.
    writeText(dir_.file(name + ".tmp"), json);
    // A rename within one directory replaces the old file in one step, so a later answer for the
    // same name takes the place of the earlier one.
    std::rename(dir_.file(name + ".tmp").c_str(), dir_.file(name).c_str());
}

std::vector<ReceivedRequest> TestServer::requests() const {
    std::vector<ReceivedRequest> out;
    // Requests are numbered from 1, and the first missing .head file ends the list: with
    // request-1.head and request-2.head present, two entries are returned.
    for (int n = 1; fileExists(dir_.file("request-" + std::to_string(n) + ".head")); ++n) {
        ReceivedRequest r;
        std::istringstream head(slurp(dir_.file("request-" + std::to_string(n) + ".head")));
        std::getline(head, r.requestLine);
        for (std::string line; std::getline(head, line);) r.headers.push_back(line);
        r.body = slurp(dir_.file("request-" + std::to_string(n) + ".body"));
        out.push_back(std::move(r));
    }
    return out;
}

// Binding with port 0 lets the kernel choose a free port, and getsockname tells which. The socket
// never listens and is closed before the port is returned.
int closedPort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    close(s);
    return ntohs(addr.sin_port);
}

int TestServer::connections() const {
    std::ifstream in(dir_.file("connections"));
    // The zero stands when the file does not exist yet, since the failed stream leaves n
    // untouched.
    int n = 0;
    in >> n;
    return n;
}
