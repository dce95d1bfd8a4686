// tarnovel-cli as a user runs it: the built program in a child process, with
// real PKCS#12 files, a SoftHSM token and the HTTPS stand-in on 127.0.0.1.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "cert/Pkcs12File.h"
#include "common/CryptoInit.h"
#include "tests/submit/Receipts.h"
#include "tests/submit/TestServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCerts.h"

struct CliRun {
    int exit = -1;
    std::string out, err;
    std::vector<std::string> lines() const {
        std::vector<std::string> v;
        size_t start = 0;
        while (start < out.size()) {
            const size_t end = out.find('\n', start);
            v.push_back(out.substr(start, end - start));
            if (end == std::string::npos) break;
            start = end + 1;
        }
        return v;
    }
};

inline std::string slurp(const std::string& path) {
    const auto bytes = readBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// Starts the program with args; env entries are set for the child only. As
// root, asUser runs it as that user instead. Its standard input is stdinFd,
// or /dev/null for -1.
inline pid_t startCli(const TempDir& dir, const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env = {},
                      const passwd* asUser = nullptr, int stdinFd = -1) {
    const std::string outPath = dir.file("cli.out"), errPath = dir.file("cli.err");
    const pid_t pid = fork();
    if (pid == 0) {
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int in = stdinFd >= 0 ? stdinFd : open("/dev/null", O_RDONLY);
        dup2(out, 1), dup2(err, 2), dup2(in, 0);
        setsid();  // no controlling terminal: a prompt has nowhere to go
        // A receipt with nowhere to go beside its submission stays in the test's folder.
        setenv("XDG_DATA_HOME", dir.file("data").c_str(), 1);
        for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
        if (asUser && geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(asUser->pw_gid) != 0 ||
             setuid(asUser->pw_uid) != 0))
            _exit(126);
        std::vector<char*> argv{const_cast<char*>(TARNOVEL_CLI_EXE)};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// Runs the program to its end (see startCli). A program that hangs (on a
// FIFO, say) fails the test instead of hanging it.
inline CliRun runCli(const TempDir& dir, const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env = {},
                     const passwd* asUser = nullptr, int stdinFd = -1) {
    const pid_t pid = startCli(dir, args, env, asUser, stdinFd);
    int status = 0;
    for (int waited = 0; waitpid(pid, &status, WNOHANG) == 0; ++waited) {
        if (waited == 600) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            ADD_FAILURE() << "tarnovel-cli did not end within a minute";
            break;
        }
        usleep(100 * 1000);
    }
    CliRun r;
    r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = slurp(dir.file("cli.out"));
    r.err = slurp(dir.file("cli.err"));
    return r;
}

// sign with the fixture's certificate (cert.pfx) and its password file.
inline std::vector<std::string> signArgs(const TempDir& dir, const std::vector<std::string>& files,
                                         const std::vector<std::string>& extra = {}) {
    std::vector<std::string> a{"sign", "--pfx", dir.file("cert.pfx"), "--password-file",
                               dir.file("heslo")};
    a.insert(a.end(), extra.begin(), extra.end());
    a.insert(a.end(), files.begin(), files.end());
    return a;
}

inline bool has(const std::string& line, const std::string& part) {
    return line.find(part) != std::string::npos;
}

class CliTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(initCryptoLibrary());
        cert = testcerts::makeCert(testcerts::named("Jana Účetní, NTRCZ-12345678"),
                                   testcerts::sharedKey());
        writeBytes(dir.file("cert.pfx"),
                   testcerts::makePkcs12(cert.get(), testcerts::sharedKey(), "tajné heslo"));
        writeText(dir.file("heslo"), "tajné heslo\n");
        writeText(dir.file("spatne-heslo"), "jiné\n");
    }

    // n submissions podani-1.xml ... with their own content.
    std::vector<std::string> submissions(int n, const std::string& prefix = "podani-") {
        std::vector<std::string> v;
        for (int i = 1; i <= n; ++i) {
            v.push_back(dir.file(prefix + std::to_string(i) + ".xml"));
            writeText(v.back(), "<Pisemnost><DPFDP5 c=\"" + std::to_string(i) + "\"/></Pisemnost>");
        }
        return v;
    }

    static std::string base(const std::string& xml) { return xml.substr(0, xml.size() - 4); }

    std::map<std::string, std::string> serverEnv() const {
        return {{"SSL_CERT_FILE", server.caBundle()}};
    }
    std::vector<std::string> sendArgs(const std::vector<std::string>& files,
                                      std::vector<std::string> extra = {}) const {
        std::vector<std::string> a{"send",     "--json",
                                   "--email",  "jana@example.cz",
                                   "--portal", server.baseUrl() + "/dpr/epo_podani"};
        a.insert(a.end(), extra.begin(), extra.end());
        a.insert(a.end(), files.begin(), files.end());
        return a;
    }

    TempDir dir;
    ossl::X509Ptr cert;
    TestServer server;
    receipts::Facility facility =
        receipts::makeFacility(receipts::kFacility, dir.file("facility-root.pem"));
};
