// tarnovel-cli as a user runs it: the built program in a child process, with
// real PKCS#12 files, a SoftHSM token and the HTTPS stand-in on 127.0.0.1.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cert/Pkcs12File.h"
#include "common/CryptoInit.h"
#include "platform/TokenStore.h"
#include "tests/platform/SoftHsm.h"
#include "tests/sign/SignCheck.h"
#include "tests/submit/Receipts.h"
#include "tests/submit/TestServer.h"
#include "tests/support/Pkcs12Iterations.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCerts.h"

namespace {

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

std::string slurp(const std::string& path) {
    const auto bytes = readBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// Runs the program with args; env entries are set for the child only. A run
// given a limit is killed after that many seconds (exit -1) rather than hang.
CliRun runCli(const TempDir& dir, const std::vector<std::string>& args,
              const std::map<std::string, std::string>& env = {}, unsigned limitSeconds = 0) {
    const std::string outPath = dir.file("cli.out"), errPath = dir.file("cli.err");
    const pid_t pid = fork();
    if (pid == 0) {
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int in = open("/dev/null", O_RDONLY);
        dup2(out, 1), dup2(err, 2), dup2(in, 0);
        setsid();  // no controlling terminal: a prompt has nowhere to go
        for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
        if (limitSeconds) alarm(limitSeconds);  // outlives the exec
        std::vector<char*> argv{const_cast<char*>(TARNOVEL_CLI_EXE)};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    CliRun r;
    r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = slurp(outPath);
    r.err = slurp(errPath);
    return r;
}

bool has(const std::string& line, const std::string& part) {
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

TEST_F(CliTest, ABatchIsSignedSentOverOneConnectionAndItsReceiptsKeptPastAMissingFile) {
    std::vector<std::string> files = submissions(4);
    files.insert(files.begin() + 2, dir.file("chybi.xml"));

    const CliRun sign = runCli(dir, [&] {
        std::vector<std::string> a{
            "sign", "--json", "--pfx", dir.file("cert.pfx"), "--password-file", dir.file("heslo")};
        a.insert(a.end(), files.begin(), files.end());
        return a;
    }());
    EXPECT_EQ(sign.exit, 1) << sign.err;
    const auto signLines = sign.lines();
    ASSERT_EQ(signLines.size(), 5u) << sign.out;
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i]);
        EXPECT_TRUE(has(signLines[i], "\"file\":\"" + files[i] + "\""));
        if (i == 2) {
            EXPECT_TRUE(has(signLines[i], "\"outcome\":\"missing\""));
            EXPECT_FALSE(fileExists(dir.file("chybi.p7s")));
            continue;
        }
        EXPECT_TRUE(has(signLines[i], "\"outcome\":\"signed\""));
        const auto sig = signcheck::readSignature(base(files[i]) + ".p7s", cert.get());
        EXPECT_TRUE(sig.verifies);
        EXPECT_EQ(sig.content, readBytes(files[i]));
    }

    // ECDSA seals differ each time: one receipt, kept to compare with.
    const std::string receipt4711 = receipts::receipt(facility, "4711");
    const std::string receipt4712 = receipts::receipt(facility, "4712");
    CannedAnswer answer(200, receipt4711);
    answer.keepAlive = true;
    server.willAnswer(answer);
    const CliRun sent = runCli(dir, sendArgs(files), serverEnv());
    EXPECT_EQ(sent.exit, 1) << sent.out << sent.err;
    const auto sendLines = sent.lines();
    ASSERT_EQ(sendLines.size(), 5u) << sent.out;
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i]);
        if (i == 2) {
            EXPECT_TRUE(has(sendLines[i], "\"outcome\":\"not-signed\""));
            EXPECT_TRUE(has(sendLines[i], "\"exit\":1"));
            continue;
        }
        EXPECT_TRUE(has(sendLines[i], "\"outcome\":\"filed\"")) << sendLines[i];
        EXPECT_TRUE(has(sendLines[i], "\"number\":\"4711\""));
        EXPECT_TRUE(has(sendLines[i], "\"date\":\"15.12.2026\""));
        EXPECT_TRUE(slurp(base(files[i]) + "-potvrzeni.p7s") == receipt4711);
    }
    // What went out is each signature file, byte for byte, over one connection.
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_TRUE(requests[0].body == slurp(base(files[0]) + ".p7s"));
    EXPECT_TRUE(requests[3].body == slurp(base(files[4]) + ".p7s"));
    EXPECT_TRUE(has(requests[0].requestLine, "email=jana%40example.cz"));
    EXPECT_EQ(server.connections(), 1);

    // The receipts verify; a damaged one is an error and the others still print.
    writeBytes(dir.file("poskozene-potvrzeni.p7s"), [&] {
        const std::string s = receipts::altered(receipt4711);
        return std::vector<unsigned char>(s.begin(), s.end());
    }());
    const CliRun shown = runCli(dir, {"receipt", "--json", base(files[0]) + "-potvrzeni.p7s",
                                      dir.file("poskozene-potvrzeni.p7s")});
    EXPECT_EQ(shown.exit, 1);
    const auto readLines = shown.lines();
    ASSERT_EQ(readLines.size(), 2u) << shown.out;
    EXPECT_TRUE(has(readLines[0], "\"outcome\":\"valid\",\"number\":\"4711\""));
    EXPECT_TRUE(has(readLines[0], receipts::kFacility));
    EXPECT_TRUE(has(readLines[1], "\"outcome\":\"invalid\""));

    // Filed once: the batch is sent again only with --again, and no receipt is lost.
    const std::vector<std::string> first{files[0]};
    const CliRun twice = runCli(dir, sendArgs(first), serverEnv());
    EXPECT_EQ(twice.exit, 1);
    EXPECT_TRUE(has(twice.out, "\"outcome\":\"already-filed\"")) << twice.out;
    EXPECT_EQ(server.requests().size(), 4u);
    server.willAnswer(CannedAnswer(200, receipt4712));
    const CliRun again = runCli(dir, sendArgs(first, {"--again"}), serverEnv());
    EXPECT_EQ(again.exit, 0) << again.out;
    EXPECT_TRUE(slurp(base(files[0]) + "-potvrzeni.p7s") == receipt4712);
    EXPECT_TRUE(slurp(base(files[0]) + "-potvrzeni-4711.p7s") == receipt4711);
    EXPECT_TRUE(has(again.out, "\"kept_aside\":\"" + base(files[0]) + "-potvrzeni-4711.p7s\""));
}

TEST_F(CliTest, AWrongPasswordSignsNothing) {
    const auto files = submissions(2);
    const CliRun r = runCli(dir, {"sign", "--json", "--pfx", dir.file("cert.pfx"),
                                  "--password-file", dir.file("spatne-heslo"), files[0], files[1]});
    EXPECT_EQ(r.exit, 1);
    EXPECT_TRUE(has(r.out, "\"error\":\"wrong-password\"")) << r.out;
    EXPECT_TRUE(has(r.out, "Zadali jste správné heslo?"));
    EXPECT_FALSE(fileExists(base(files[0]) + ".p7s"));

    // Without a password file and without a terminal there is no one to ask.
    const CliRun noTty = runCli(dir, {"sign", "--pfx", dir.file("cert.pfx"), files[0]});
    EXPECT_EQ(noTty.exit, 1);
    EXPECT_TRUE(has(noTty.err, "--password-file")) << noTty.err;
    EXPECT_FALSE(fileExists(base(files[0]) + ".p7s"));
}

TEST_F(CliTest, ExitCodesSayWhatThePortalDid) {
    const auto files = submissions(2);
    std::vector<std::string> args{"sign", "--pfx", dir.file("cert.pfx"), "--password-file",
                                  dir.file("heslo")};
    args.insert(args.end(), files.begin(), files.end());
    ASSERT_EQ(runCli(dir, args).exit, 0);

    struct Case {
        const char* what;
        CannedAnswer answer;
        int exit;
        const char* outcome;
    } const cases[] = {
        {"refused with errors",
         CannedAnswer(
             200, "<Chyby><Chyba Typ=\"E\" Zkr=\"X\"><Text>Chybný podpis</Text></Chyba></Chyby>"),
         2, "refused"},
        {"refused by HTTP", CannedAnswer(403, "zakázáno"), 2, "refused"},
        {"server error", CannedAnswer(503, ""), 3, "server-error"},
        {"not a receipt", CannedAnswer(200, "<html/>"), 3, "unexpected-answer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.willAnswer(c.answer);
        const CliRun r = runCli(dir, sendArgs(files), serverEnv());
        EXPECT_EQ(r.exit, c.exit) << r.out;
        EXPECT_TRUE(has(r.out, std::string("\"outcome\":\"") + c.outcome + "\"")) << r.out;
        EXPECT_FALSE(fileExists(base(files[0]) + "-potvrzeni.p7s"));
    }
    // The gateway's words reach the script.
    server.willAnswer(cases[0].answer);
    EXPECT_TRUE(
        has(runCli(dir, sendArgs(files), serverEnv()).out, "\"messages\":[\"Chybný podpis\"]"));

    // Nobody listening: a connection failure.
    std::vector<std::string> closed{
        "send",   "--json",   "--email",
        "a@b.cz", "--portal", "https://127.0.0.1:" + std::to_string(closedPort()) + "/x",
        files[0]};
    const CliRun refused = runCli(dir, closed, serverEnv());
    EXPECT_EQ(refused.exit, 3);
    EXPECT_TRUE(has(refused.out, "\"outcome\":\"no-connection\"")) << refused.out;

    // A changed submission is not sent.
    writeText(files[1], "<Pisemnost>jinak</Pisemnost>");
    server.willAnswer(CannedAnswer(200, receipts::receipt(facility, "1")));
    const CliRun stale = runCli(dir, sendArgs({files[1]}), serverEnv());
    EXPECT_EQ(stale.exit, 1);
    EXPECT_TRUE(has(stale.out, "\"outcome\":\"stale-signature\"")) << stale.out;

    // Usage errors.
    EXPECT_EQ(runCli(dir, {"send", files[0]}).exit, 1) << "no e-mail";
    EXPECT_EQ(runCli(dir, {"sign", files[0]}).exit, 1) << "no certificate";
    const CliRun help = runCli(dir, {"send", "--help"});
    EXPECT_EQ(help.exit, 0);
    EXPECT_TRUE(has(help.out, "--again"));
    EXPECT_TRUE(has(help.out, "3  spojení se nezdařilo"));
}

// The control statement is signed as an archive that holds it alone; any
// other file in an existing archive would reach the portal too.
TEST_F(CliTest, AControlStatementIsSignedOnlyInAnArchiveThatHoldsItAlone) {
    const auto files = submissions(3, "kh-");
    signcheck::makeZip(base(files[1]) + ".zip",
                       {{"kh-2.xml", "<stara/>"}, {"priloha.pdf", "%PDF"}, {"obr.png", ""}});
    const auto before = readBytes(base(files[1]) + ".zip");
    // Read, it would wait for a writer for ever.
    ASSERT_EQ(mkfifo((base(files[2]) + ".zip").c_str(), 0600), 0);
    std::vector<std::string> args{"sign",
                                  "--json",
                                  "--pfx",
                                  dir.file("cert.pfx"),
                                  "--password-file",
                                  dir.file("heslo"),
                                  "--control-statement"};
    args.insert(args.end(), files.begin(), files.end());
    const CliRun r = runCli(dir, args, {}, 60);
    EXPECT_EQ(r.exit, 1) << r.out << r.err;
    const auto lines = r.lines();
    ASSERT_EQ(lines.size(), 3u) << r.out;

    EXPECT_TRUE(has(lines[0], "\"outcome\":\"signed\"")) << lines[0];
    const auto z = signcheck::readZip(base(files[0]) + ".zip");
    EXPECT_EQ(z.names, std::vector<std::string>{"kh-1.xml"});
    const auto sig = signcheck::readSignature(base(files[0]) + ".p7s", cert.get());
    EXPECT_TRUE(sig.verifies);
    EXPECT_EQ(sig.content, readBytes(base(files[0]) + ".zip"));

    EXPECT_TRUE(has(lines[1], "\"outcome\":\"archive-has-other-files\"")) << lines[1];
    EXPECT_TRUE(has(lines[1], "(priloha.pdf, obr.png)")) << lines[1];
    EXPECT_TRUE(has(lines[1], "Archiv přesuňte jinam")) << lines[1];
    EXPECT_EQ(readBytes(base(files[1]) + ".zip"), before);
    EXPECT_FALSE(fileExists(base(files[1]) + ".p7s"));

    EXPECT_TRUE(has(lines[2], "\"outcome\":\"archive-not-a-file\"")) << lines[2];
    EXPECT_EQ(std::filesystem::status(base(files[2]) + ".zip").type(),
              std::filesystem::file_type::fifo);
    EXPECT_FALSE(fileExists(base(files[2]) + ".p7s"));
}

// A certificate file that is no file, or asks for minutes of key derivation
// per try: a message, exit status 1, nothing signed, nothing waited for.
TEST_F(CliTest, ACertificateFileThatCannotBeUsedSignsNothingAndNeverHangs) {
    const auto files = submissions(1);
    ASSERT_EQ(mkfifo(dir.file("roura.pfx").c_str(), 0600), 0);
    writeBytes(dir.file("pomaly.pfx"),
               testcerts::withIterations(
                   testcerts::makePkcs12(cert.get(), testcerts::sharedKey(), "tajné heslo"),
                   testcerts::IterationsOf::ShroudedKeys, 2147483647, "tajné heslo"));
    const struct {
        const char* pfx;
        const char* error;
        const char* text;
    } cases[] = {
        {"roura.pfx", "pfx-unreadable", "není to běžný soubor"},
        {"pomaly.pfx", "pfx-too-many-iterations", "iterací odvozování klíče"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pfx);
        const CliRun r = runCli(dir,
                                {"sign", "--json", "--pfx", dir.file(c.pfx), "--password-file",
                                 dir.file("heslo"), files[0]},
                                {}, 60);
        EXPECT_EQ(r.exit, 1) << r.out << r.err;
        EXPECT_TRUE(has(r.out, std::string("\"error\":\"") + c.error + "\"")) << r.out;
        EXPECT_TRUE(has(r.out, c.text)) << r.out;
        EXPECT_FALSE(fileExists(base(files[0]) + ".p7s"));
    }
}

class CliTokenTest : public CliTest {
protected:
    static void SetUpTestSuite() { storetokens::setUpShared(); }
    static void TearDownTestSuite() { storetokens::tearDownShared(); }

    std::string janUri() {
        const CliRun certs = runCli(dir, {"certs", "--json"});
        EXPECT_EQ(certs.exit, 0) << certs.err;
        for (const std::string& line : certs.lines())
            if (has(line, "\"name\":\"Jan Novák\"")) {
                const size_t at = line.find("\"uri\":\"") + 7;
                return line.substr(at, line.find('"', at) - at);
            }
        ADD_FAILURE() << "Jan Novák not listed: " << certs.out;
        return {};
    }
};

TEST_F(CliTokenTest, ABatchIsSignedOnTheTokenWithOnePin) {
    const std::string uri = janUri();
    EXPECT_EQ(uri, "pkcs11:token=Osobn%C3%AD%20token;id=%01;type=cert");
    const auto files = submissions(3);
    writeText(dir.file("pin"), std::string(storetokens::kPin1) + "\n");
    std::vector<std::string> args{"sign", "--json", "--token", uri, "--pin-file", dir.file("pin")};
    args.insert(args.end(), files.begin(), files.end());
    const CliRun r = runCli(dir, args);
    EXPECT_EQ(r.exit, 0) << r.out << r.err;
    ASSERT_EQ(r.lines().size(), 3u) << r.out;
    const auto jan =
        platform::findStoreCertificate("cert://Jan Novák", platform::StoreLocation::CurrentUser);
    ASSERT_TRUE(jan.found);
    const unsigned char* der = jan.certificate.der.data();
    ossl::X509Ptr janCert(d2i_X509(nullptr, &der, static_cast<long>(jan.certificate.der.size())));
    ASSERT_TRUE(janCert);
    for (const auto& f : files) {
        const auto sig = signcheck::readSignature(base(f) + ".p7s", janCert.get());
        EXPECT_TRUE(sig.verifies) << f;
        EXPECT_EQ(sig.content, readBytes(f));
    }

    writeText(dir.file("spatny-pin"), "9999\n");
    args[5] = dir.file("spatny-pin");
    const auto others = submissions(2, "jine-");
    args.resize(6);
    args.insert(args.end(), others.begin(), others.end());
    const CliRun wrong = runCli(dir, args);
    EXPECT_EQ(wrong.exit, 1);
    EXPECT_TRUE(has(wrong.out, "\"error\":\"wrong-pin\"")) << wrong.out;
    EXPECT_FALSE(fileExists(base(others[0]) + ".p7s"));
}

// Starts the command line on a terminal of its own, as a user runs it: a
// pseudo-terminal whose other end is master.
pid_t startOnTerminal(std::vector<std::string> args, int& master) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// Ctrl-C at the prompt ends the program as usual, and the terminal echoes
// again: the shell the user returns to is not left silent.
TEST_F(CliTokenTest, CtrlCAtThePromptGivesTheTerminalItsEchoBack) {
    const auto files = submissions(1);
    int master = -1;
    const pid_t pid =
        startOnTerminal({TARNOVEL_CLI_EXE, "sign", "--token", janUri(), files[0]}, master);
    ASSERT_GE(pid, 0);
    std::string seen;
    char buf[512];
    while (!has(seen, "PIN tokenu")) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 30000) != 1) break;
        const ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break;
        seen.append(buf, static_cast<size_t>(n));
    }
    ASSERT_TRUE(has(seen, "PIN tokenu")) << seen;
    termios during{};
    ASSERT_EQ(tcgetattr(master, &during), 0);
    EXPECT_FALSE(during.c_lflag & ECHO);
    const char ctrlC = during.c_cc[VINTR];
    ASSERT_EQ(write(master, &ctrlC, 1), 1);
    int status = 0;
    for (int i = 0; i < 300 && waitpid(pid, &status, WNOHANG) == 0; ++i) usleep(100 * 1000);
    if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        ADD_FAILURE() << "Ctrl-C did not end the program";
    }
    termios after{};
    ASSERT_EQ(tcgetattr(master, &after), 0);
    close(master);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    EXPECT_TRUE(after.c_lflag & ECHO) << "the terminal was left without echo";
    EXPECT_FALSE(fileExists(base(files[0]) + ".p7s"));
}

TEST_F(CliTokenTest, ThePinIsAskedOnceOnTheTerminalWithoutEcho) {
    const std::string uri = janUri();
    const auto files = submissions(3);
    int master = -1;
    std::vector<std::string> args{TARNOVEL_CLI_EXE, "sign", "--json", "--token", uri};
    args.insert(args.end(), files.begin(), files.end());
    const pid_t pid = startOnTerminal(args, master);
    ASSERT_GE(pid, 0);
    std::string seen;
    char buf[512];
    bool answered = false;
    for (;;) {
        // A program that waits for ever fails the test rather than hanging it.
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 30000) != 1) {
            ADD_FAILURE() << "no answer from the program: " << seen;
            kill(pid, SIGKILL);
            break;
        }
        const ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break;
        seen.append(buf, static_cast<size_t>(n));
        if (!answered && has(seen, "PIN tokenu")) {
            const std::string pin = std::string(storetokens::kPin1) + "\n";
            ASSERT_EQ(write(master, pin.data(), pin.size()), static_cast<ssize_t>(pin.size()));
            answered = true;
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    close(master);
    EXPECT_EQ(WEXITSTATUS(status), 0) << seen;
    EXPECT_TRUE(answered) << seen;
    size_t prompts = 0;
    for (size_t at = seen.find("PIN tokenu"); at != std::string::npos;
         at = seen.find("PIN tokenu", at + 1))
        ++prompts;
    EXPECT_EQ(prompts, 1u) << seen;
    EXPECT_FALSE(has(seen, storetokens::kPin1)) << "echoed: " << seen;
    for (const auto& f : files) EXPECT_TRUE(fileExists(base(f) + ".p7s")) << f;
}

}  // namespace
