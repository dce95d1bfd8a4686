// tarnovel-cli as a user runs it: the built program in a child process, with
// real PKCS#12 files, a SoftHSM token and the HTTPS stand-in on 127.0.0.1.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <termios.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <map>
#include <string>
#include <vector>

#include "cert/Pkcs12File.h"
#include "common/CryptoInit.h"
#include "common/FilePtr.h"
#include "platform/TokenStore.h"
#include "tests/platform/SoftHsm.h"
#include "tests/sign/SignCheck.h"
#include "tests/submit/Receipts.h"
#include "tests/submit/TestServer.h"
#include "tests/support/Pkcs12Iterations.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCerts.h"
#include "tests/cli/CliRun.h"

namespace {

// One batch goes through sign, send, receipt and a second send. The steps build on each other:
// send needs the signatures, receipt reads what send stored, and the second send is refused
// because of it.
TEST_F(CliTest, ABatchIsSignedSentEachOverItsOwnConnectionAndItsReceiptsKeptPastAMissingFile) {
    std::vector<std::string> files = submissions(4);
    // Put in the middle so that there are files before and after it. From here files has five
    // entries, and files[4] is the fourth real submission.
    files.insert(files.begin() + 2, dir.file("chybi.xml"));

    const CliRun sign = runCli(dir, [&] {
        std::vector<std::string> a{
            "sign", "--json", "--pfx", dir.file("cert.pfx"), "--password-file", dir.file("heslo")};
        a.insert(a.end(), files.begin(), files.end());
        return a;
    }());
    // One file that could not be signed sets the exit status of the whole batch, although the four
    // others were signed.
    EXPECT_EQ(sign.exit, 1) << sign.err;
    const auto signLines = sign.lines();
    // An ASSERT, as the loop below indexes the lines by file and would run past the end of a
    // shorter output.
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
        // The check uses the test's own certificate, and the content carried inside the signature
        // must equal the submission as it is on disk.
        const auto sig = signcheck::readSignature(base(files[i]) + ".p7s", cert.get());
        EXPECT_TRUE(sig.verifies);
        EXPECT_EQ(sig.content, readBytes(files[i]));
    }

    // ECDSA seals differ each time: one receipt, kept to compare with.
    const std::string receipt4711 = receipts::receipt(facility, "4711");
    // A second number, used for the repeated filing, so that the new receipt and the one moved
    // aside can be told apart.
    const std::string receipt4712 = receipts::receipt(facility, "4712");
    // The same answer is given to all four requests, so each submission gets an identical receipt
    // beside it.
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
            // Sending looks for the signature, which signing did not make for this file. The line
            // carries its own exit value, so a script can tell which file caused the overall
            // status.
            EXPECT_TRUE(has(sendLines[i], "\"outcome\":\"not-signed\""));
            EXPECT_TRUE(has(sendLines[i], "\"exit\":1"));
            continue;
        }
        EXPECT_TRUE(has(sendLines[i], "\"outcome\":\"filed\"")) << sendLines[i];
        EXPECT_TRUE(has(sendLines[i], "\"number\":\"4711\""));
        EXPECT_TRUE(has(sendLines[i], "\"date\":\"15.12.2026\""));
        EXPECT_TRUE(slurp(base(files[i]) + "-potvrzeni.p7s") == receipt4711);
    }
    // What went out is each signature file, byte for byte, each over a
    // connection of its own, though the stand-in keeps them open.
    const auto requests = server.requests();
    // Four requests for five files: the unsigned one sends nothing.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_TRUE(requests[0].body == slurp(base(files[0]) + ".p7s"));
    // Requests are counted without the file that was skipped: requests 0, 1, 2 and 3 belong to
    // files 0, 1, 3 and 4.
    EXPECT_TRUE(requests[3].body == slurp(base(files[4]) + ".p7s"));
    // The address travels in the query, so its @ has to be encoded as %40.
    EXPECT_TRUE(has(requests[0].requestLine, "email=jana%40example.cz"));
    EXPECT_EQ(server.connections(), 4);

    // The receipts verify; a damaged one is an error and the others still print.
    writeBytes(dir.file("poskozene-potvrzeni.p7s"), [&] {
        // The damaged receipt is derived from the good one, so the alteration alone can account
        // for the different verdict.
        const std::string s = receipts::altered(receipt4711);
        return std::vector<unsigned char>(s.begin(), s.end());
    }());
    const CliRun shown = runCli(dir, {"receipt", "--json", base(files[0]) + "-potvrzeni.p7s",
                                      dir.file("poskozene-potvrzeni.p7s")});
    EXPECT_EQ(shown.exit, 1);
    const auto readLines = shown.lines();
    ASSERT_EQ(readLines.size(), 2u) << shown.out;
    // Lines follow the order of the arguments, the intact receipt first, although the exit status
    // already reports the damaged one.
    EXPECT_TRUE(has(readLines[0], "\"outcome\":\"valid\""));
    EXPECT_TRUE(has(readLines[0], "\"number\":\"4711\""));
    EXPECT_TRUE(has(readLines[0], receipts::kFacility));
    EXPECT_TRUE(has(readLines[1], "\"outcome\":\"invalid\""));
    // A file that cannot be read says why.
    const CliRun unreadable = runCli(dir, {"receipt", dir.path(), dir.file("chybi-potvrzeni.p7s")});
    // The first argument is a folder and the second does not exist; each must get its own reason
    // in the same run.
    EXPECT_EQ(unreadable.exit, 1);
    EXPECT_TRUE(has(unreadable.out, "není to běžný soubor")) << unreadable.out;
    EXPECT_TRUE(has(unreadable.out, "soubor nebo složka neexistuje")) << unreadable.out;

    // Filed once: the batch is sent again only with --again, and no receipt is lost.
    const std::vector<std::string> first{files[0]};
    const CliRun twice = runCli(dir, sendArgs(first), serverEnv());
    EXPECT_EQ(twice.exit, 1);
    EXPECT_TRUE(has(twice.out, "\"outcome\":\"already-filed\"")) << twice.out;
    // Still the four requests of the first round: the refusal comes from the stored receipt,
    // before anything is sent.
    EXPECT_EQ(server.requests().size(), 4u);
    server.willAnswer(CannedAnswer(200, receipt4712));
    const CliRun again = runCli(dir, sendArgs(first, {"--again"}), serverEnv());
    EXPECT_EQ(again.exit, 0) << again.out;
    // The newest receipt takes the plain name. The earlier one is moved to a name that holds its
    // own number, here 4711, and kept_aside in the output tells where it went.
    EXPECT_TRUE(slurp(base(files[0]) + "-potvrzeni.p7s") == receipt4712);
    EXPECT_TRUE(slurp(base(files[0]) + "-potvrzeni-4711.p7s") == receipt4711);
    EXPECT_TRUE(has(again.out, "\"kept_aside\":\"" + base(files[0]) + "-potvrzeni-4711.p7s\""));
}

// With --json the error comes on standard output as a code for scripts and a text for people. The
// second run has no --json, and its message is looked for on standard error.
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
    // The message has to name the option that would let a script go on without a terminal.
    EXPECT_TRUE(has(noTty.err, "--password-file")) << noTty.err;
    EXPECT_FALSE(fileExists(base(files[0]) + ".p7s"));
}

// What is typed at the prompt (a PIN kept for the whole batch) must not land
// in a core file nor be read by another process of the user: the program
// waiting at the prompt has no core limit left and is not dumpable.
TEST_F(CliTest, AProgramWaitingAtItsPromptCannotBeDumped) {
    const auto files = submissions(1);
    int master = -1;
    // The child gets a pseudo-terminal as its controlling terminal, so the program finds someone
    // to ask and stops at its prompt. The test reads what it prints from master.
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // An ordinary user, so that the owner of /proc/PID tells: root for a
        // process that is not dumpable, the user for one that is.
        if (getuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
            _exit(126);
        execl(TARNOVEL_CLI_EXE, TARNOVEL_CLI_EXE, "sign", "--pfx", dir.file("cert.pfx").c_str(),
              files[0].c_str(), static_cast<char*>(nullptr));
        // _exit leaves at once, without running exit handlers or flushing output buffers that the
        // child inherited from the test process.
        _exit(127);
    }
    std::string seen;
    char buf[512];
    // The prompt may arrive in several pieces, so the text is collected until it is whole. Waiting
    // for it matters: looked at earlier, the process might not have set its limits yet. A silence
    // of 30 seconds ends the loop, and the assertion further down reports it.
    while (!has(seen, "Heslo k souboru")) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 30000) != 1) break;
        const ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break;
        seen.append(buf, static_cast<size_t>(n));
    }
    // All that is needed from /proc is read before the kill: once waitpid has reaped the child,
    // its entry is gone.
    const std::string proc = "/proc/" + std::to_string(pid);
    struct stat status {};
    const int statResult = stat((proc + "/status").c_str(), &status);
    std::ifstream limitsFile(proc + "/limits");
    std::string limit;
    // The label "Max core file size" is 18 characters long, so what remains is the soft limit, the
    // hard limit and the unit.
    for (std::string line; std::getline(limitsFile, line);)
        if (line.rfind("Max core file size", 0) == 0) limit = line.substr(18);
    // The child is ended and reaped before the first assertion about it, so a failed one cannot
    // leave a program waiting at its prompt.
    kill(pid, SIGKILL);
    int exit = 0;
    waitpid(pid, &exit, 0);
    close(master);

    ASSERT_TRUE(has(seen, "Heslo k souboru")) << seen;
    ASSERT_EQ(statResult, 0);
    EXPECT_EQ(status.st_uid, 0u) << "dumpable";
    std::istringstream fields(limit);
    std::string soft, hard;
    fields >> soft >> hard;
    EXPECT_EQ(soft, "0") << limit;
    // The hard limit counts too: with only the soft one at zero, the process could raise it again.
    EXPECT_EQ(hard, "0") << limit;
}

// The statuses a script relies on: 2 when the portal refuses, 3 when no usable answer came, 1 when
// the cause lies on the user's side, 0 for success and for help.
TEST_F(CliTest, ExitCodesSayWhatThePortalDid) {
    const auto files = submissions(2);
    std::vector<std::string> args{"sign", "--pfx", dir.file("cert.pfx"), "--password-file",
                                  dir.file("heslo")};
    args.insert(args.end(), files.begin(), files.end());
    ASSERT_EQ(runCli(dir, args).exit, 0);

    // The HTTP status alone does not decide. A 200 with an error message is a refusal and a 200
    // with a page is an unexpected answer, while 403 counts as refused and 503 as a server error.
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
        // No case may leave a receipt. Besides being wrong in itself, one would make the next case
        // stop as already filed.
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
    // The signature beside files[1] still holds the earlier content, and the comparison with the
    // file on disk stops the sending.
    const CliRun stale = runCli(dir, sendArgs({files[1]}), serverEnv());
    EXPECT_EQ(stale.exit, 1);
    EXPECT_TRUE(has(stale.out, "\"outcome\":\"stale-signature\"")) << stale.out;

    // Usage errors.
    EXPECT_EQ(runCli(dir, {"send", files[0]}).exit, 1) << "no e-mail";
    EXPECT_EQ(runCli(dir, {"sign", files[0]}).exit, 1) << "no certificate";
    const CliRun help = runCli(dir, {"send", "--help"});
    EXPECT_EQ(help.exit, 0);
    EXPECT_TRUE(has(help.out, "--again"));
    // The help text has to explain the exit statuses, as scripts are written from it.
    EXPECT_TRUE(has(help.out, "3  spojení se nezdařilo"));
}

// A server or proxy that sends more than an answer's length on a kept-alive
// connection: what follows must never be read as the next filing's answer.
TEST_F(CliTest, EachFilingGetsTheAnswerToItsOwnRequest) {
    const auto files = submissions(2);
    std::vector<std::string> args{"sign", "--pfx", dir.file("cert.pfx"), "--password-file",
                                  dir.file("heslo")};
    args.insert(args.end(), files.begin(), files.end());
    ASSERT_EQ(runCli(dir, args).exit, 0);

    const std::string receipt = receipts::receipt(facility, "4711");
    CannedAnswer refused(403, "zamítnuto");
    refused.keepAlive = true;
    // A complete second response follows the refusal on the same connection. A program that reused
    // the connection would take it for the answer to the second submission and store receipt 4711
    // for a filing that was refused. The length is computed from the receipt so that the extra
    // response is well-formed.
    refused.excess =
        "HTTP/1.1 200 OK\r\nContent-Type: application/pkcs7-signature\r\n"
        "Content-Length: " +
        std::to_string(receipt.size()) + "\r\n\r\n" + receipt;
    server.willAnswer(refused);
    const CliRun r = runCli(dir, sendArgs(files), serverEnv());
    EXPECT_EQ(r.exit, 2) << r.out << r.err;
    const auto lines = r.lines();
    ASSERT_EQ(lines.size(), 2u) << r.out;
    // The second file is the one at stake: it must get its own 403 and no receipt, like the first.
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i]);
        EXPECT_TRUE(has(lines[i], "\"outcome\":\"refused\"")) << lines[i];
        EXPECT_TRUE(has(lines[i], "\"http_status\":403")) << lines[i];
        EXPECT_FALSE(fileExists(base(files[i]) + "-potvrzeni.p7s"));
    }
    EXPECT_EQ(server.requests().size(), 2u);
    // Two requests over two connections: the bytes left over from the first answer are dropped
    // together with its connection.
    EXPECT_EQ(server.connections(), 2);
}

// A trust store that cannot be read, and a proxy that does not let the
// sending through, are named as the cause before anything reaches the portal.
TEST_F(CliTest, AFailureNamesItsCause) {
    const auto files = submissions(1);
    std::vector<std::string> args{
        "sign", "--pfx", dir.file("cert.pfx"), "--password-file", dir.file("heslo"), files[0]};
    ASSERT_EQ(runCli(dir, args).exit, 0);
    // A receipt is ready, so any request that got through would show as a filing.
    server.willAnswer(CannedAnswer(200, receipts::receipt(facility, "4711")));

    writeText(dir.file("zamceno.pem"), "");
    chmod(dir.file("zamceno.pem").c_str(), 0);
    const bool root = geteuid() == 0;  // root reads it all the same
    // Three ways for the file named by SSL_CERT_FILE to be unusable: it does not exist, it is a
    // folder, or it may not be read. Each has its own ending of the message after the path.
    struct TrustCase {
        std::string file, says;
    } const trustCases[] = {
        {dir.file("chybi.pem"), " (proměnná prostředí SSL_CERT_FILE) neexistuje."},
        {dir.path(), " (proměnná prostředí SSL_CERT_FILE) není obyčejný soubor."},
        {root ? "" : dir.file("zamceno.pem"),
         " (proměnná prostředí SSL_CERT_FILE) nelze přečíst (přístup odepřen)."},
    };
    for (const TrustCase& c : trustCases) {
        // Run as root, the row with the locked file is left out, since mode 0 does not stop root
        // from reading.
        if (c.file.empty()) continue;
        SCOPED_TRACE(c.file);
        const CliRun r = runCli(dir, sendArgs(files), {{"SSL_CERT_FILE", c.file}});
        // Status 1 and not 3: the trust store is a matter of the user's own setup, and no
        // connection was tried.
        EXPECT_EQ(r.exit, 1);
        EXPECT_TRUE(has(r.out, "\"error\":\"ssl-cert-file\"")) << r.out;
        EXPECT_TRUE(has(r.out, "Soubor s důvěryhodnými certifikáty " + c.file + c.says)) << r.out;
    }
    EXPECT_TRUE(server.requests().empty());

    TestProxy refusing(TestProxy::Mode::Refuse);
    const std::string refusingAt = "127.0.0.1:" + std::to_string(refusing.port());
    const std::string closedAt = "127.0.0.1:" + std::to_string(closedPort());
    struct ProxyCase {
        const char* what;
        std::map<std::string, std::string> env;
        std::string says;
    } const proxyCases[] = {
        {"refuses the tunnel",
         {{"https_proxy", "http://jana:tajne@" + refusingAt}},
         "Proxy server http://" + refusingAt + " spojení s EET bránou nezprostředkoval (HTTP 403)"},
        {"nothing listens",
         {{"HTTPS_PROXY", closedAt}},
         "Proxy server http://" + closedAt + " spojení s EET bránou nezprostředkoval. "},
        {"all_proxy, nothing listens",
         {{"all_proxy", "http://" + closedAt}},
         "Proxy server http://" + closedAt + " spojení s EET bránou nezprostředkoval. "},
    };
    for (const ProxyCase& c : proxyCases) {
        SCOPED_TRACE(c.what);
        auto env = serverEnv();
        // insert adds the proxy variable beside the entries of serverEnv and leaves those that
        // exist unchanged.
        env.insert(c.env.begin(), c.env.end());
        const CliRun r = runCli(dir, sendArgs(files), env);
        EXPECT_EQ(r.exit, 3) << r.out;
        EXPECT_TRUE(has(r.out, "\"outcome\":\"no-connection\"")) << r.out;
        EXPECT_TRUE(has(r.out, c.says)) << r.out;
        // The address in the first row carries a user name and a password. The message repeats the
        // host and port, and the password must not show anywhere in the output.
        EXPECT_FALSE(has(r.out, "tajne")) << r.out;
        // Nothing reached the portal: no advice to check whether it was filed.
        EXPECT_FALSE(has(r.out, "Podání mohlo na podatelnu dorazit")) << r.out;
    }
    // Just the first row talks to this proxy. Its one request names the host and port alone; the
    // path and the e-mail address would travel inside the tunnel, which was refused.
    EXPECT_EQ(refusing.requests(),
              std::vector<std::string>{"CONNECT 127.0.0.1:" + std::to_string(server.port()) +
                                       " HTTP/1.1"});
    EXPECT_TRUE(server.requests().empty());

    // Past no_proxy the proxy is not asked; through one that lets it, it files.
    auto direct = serverEnv();
    direct.insert({{"https_proxy", "http://" + refusingAt}, {"no_proxy", "localhost,127.0.0.1"}});
    const CliRun bypassed = runCli(dir, sendArgs(files, {"--test"}), direct);
    EXPECT_TRUE(has(bypassed.out, "\"http_status\":200")) << bypassed.out;
    // Still the single request from the loop above: the run with no_proxy did not ask the proxy.
    EXPECT_EQ(refusing.requests().size(), 1u);
    TestProxy tunnel(TestProxy::Mode::Tunnel);
    auto through = serverEnv();
    through.insert({"https_proxy", "http://127.0.0.1:" + std::to_string(tunnel.port())});
    // The dry run above was answered with a real receipt: it may have filed.
    const CliRun filed = runCli(dir, sendArgs(files, {"--again"}), through);
    EXPECT_EQ(filed.exit, 0) << filed.out;
    EXPECT_TRUE(has(filed.out, "\"outcome\":\"filed\"")) << filed.out;
    // The proxy was asked once, and the filing that followed went through its tunnel.
    EXPECT_EQ(tunnel.requests().size(), 1u);
    // One request from the dry run past the proxy and one from the filing through the tunnel.
    EXPECT_EQ(server.requests().size(), 2u);
}

// Once the portal has filed it, a receipt with nowhere to go would be lost:
// such a submission is not sent at all, and the user is told why.
TEST_F(CliTest, NothingIsSentWhenTheReceiptCouldNotBeKeptBeside) {
    // The account is used by the read-only case, and asUser hands it to runCli. A null entry
    // leaves the user as it is.
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    // The folder is read-only; for root, whom permissions do not stop, the
    // program runs as nobody.
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.file("jen-ke-cteni").c_str(), 0755), 0);
    // In the second row the base name has 245 characters. With ".p7s" it makes 249 and fits the
    // usual limit of 255 bytes, so signing works; with "-potvrzeni.p7s" it makes 259 and no longer
    // fits.
    struct Case {
        const char* what;
        std::string xml;
        std::function<void(const std::string& base)> arrange;
        std::string reason;
        const passwd* asUser;
    } const cases[] = {
        {"a folder at the receipt's name", dir.file("podani.xml"),
         [](const std::string& base) { mkdir((base + "-potvrzeni.p7s").c_str(), 0755); },
         "na tom místě je složka", nullptr},
        {"a name too long once -potvrzeni.p7s is added", dir.file(std::string(245, 'p') + ".xml"),
         [](const std::string&) {}, "název je příliš dlouhý", nullptr},
        {"a read-only folder", dir.file("jen-ke-cteni/podani.xml"),
         [this](const std::string&) { chmod(dir.file("jen-ke-cteni").c_str(), 0555); },
         "přístup odepřen", nobody},
    };
    server.willAnswer(CannedAnswer(200, receipts::receipt(facility, "4711")));
    // The portal's certificate must be readable by whoever runs the program.
    writeBytes(dir.file("ca.pem"), readBytes(server.caBundle()));
    ASSERT_EQ(chmod(dir.file("ca.pem").c_str(), 0644), 0);
    // Points to the copy in the test folder, so the run as nobody and the others read the same
    // readable file.
    const std::map<std::string, std::string> env{{"SSL_CERT_FILE", dir.file("ca.pem")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeText(c.xml, "<Pisemnost/>");
        // The submission must be readable for nobody as well, or the run would fail for a reason
        // other than the one tested.
        ASSERT_EQ(chmod(c.xml.c_str(), 0644), 0);
        ASSERT_EQ(runCli(dir, {"sign", "--pfx", dir.file("cert.pfx"), "--password-file",
                               dir.file("heslo"), c.xml})
                      .exit,
                  0);
        // The obstacle is put up only after signing. In a read-only folder the signature could not
        // have been written, and the send would stop at its absence.
        c.arrange(base(c.xml));
        const CliRun r = runCli(dir, sendArgs({c.xml}), env, c.asUser);
        EXPECT_EQ(r.exit, 1) << r.out << r.err;
        EXPECT_TRUE(has(r.out, "\"outcome\":\"cannot-keep-answer\"")) << r.out;
        EXPECT_TRUE(has(r.out, c.reason)) << r.out;
        EXPECT_TRUE(has(r.out, "Nic nebylo odesláno.")) << r.out;
        // Checked in each case: a single request would mean a filing whose receipt has nowhere to
        // go.
        EXPECT_TRUE(server.requests().empty());
    }
}

// Killed while it writes the signature of a large file, the program leaves
// nothing behind: no signature, no hidden temporary file.
TEST_F(CliTest, KilledWhileSigningItLeavesNoStrayFile) {
    const std::string xml = dir.file("velke.xml");
    // Long enough to read for the kill to come mid-way; well-formed, as
    // nothing else is signed.
    {
        // The handle lives in a block of its own, so the file is closed and flushed before the
        // program starts reading it.
        FilePtr f(std::fopen(xml.c_str(), "wb"));
        ASSERT_TRUE(f);
        // One mebibyte of blanks, written 300 times, gives a file of about 300 MiB.
        const std::string blanks(1 << 20, ' ');
        std::fputs("<Pisemnost>", f.get());
        for (int i = 0; i < 300; ++i) std::fwrite(blanks.data(), 1, blanks.size(), f.get());
        std::fputs("</Pisemnost>", f.get());
    }
    // The folder is compared as a sorted list, because a directory is walked in no fixed order.
    // Names beginning with "cli." are left out here and in the search for the open file below.
    const auto listed = [&] {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            if (e.path().filename().string().rfind("cli.", 0) != 0)
                names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    const auto names = listed();
    // startCli returns while the program is still running, which leaves the test in charge of
    // killing and reaping it.
    const pid_t pid = startCli(
        dir, {"sign", "--pfx", dir.file("cert.pfx"), "--password-file", dir.file("heslo"), xml});
    // Until the program has the signature's file open in that folder.
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    bool writing = false;
    // Up to 30000 looks with a pause of a millisecond, so about half a minute before the test
    // gives up.
    for (int i = 0; i < 30000 && !writing; ++i) {
        // Descriptors come and go while the folder is walked, and the program may end. With the
        // error code, opening the folder or reading a link that is gone gives an empty result
        // instead of an exception.
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(fds, ec)) {
            const auto target = std::filesystem::read_symlink(e.path(), ec).string();
            // The file is found by exclusion: anything open inside the test folder that is neither
            // the submission nor a "cli." file. Its name is not needed, so a temporary file
            // without a final name is recognised too.
            writing = writing || (target.rfind(dir.path() + "/", 0) == 0 && target != xml &&
                                  target.find("cli.") == std::string::npos);
        }
        if (!writing) usleep(1000);
    }
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    // Both assertions come after the child is reaped. If nothing was open yet, or the program
    // ended by itself, the listing below would prove nothing about a kill half-way.
    ASSERT_TRUE(writing) << "the signature was never written";
    ASSERT_TRUE(WIFSIGNALED(status)) << "it ended before it could be killed";
    // Only the empty lock file a killed program cannot remove, until the next
    // program working in the folder clears it away.
    auto withLock = names;
    withLock.push_back(".velke.tarnovel-lock");
    std::sort(withLock.begin(), withLock.end());
    // The whole listing is compared, so a stray file under any name not excluded above fails the
    // test.
    EXPECT_EQ(listed(), withLock);
    EXPECT_EQ(std::filesystem::file_size(dir.file(".velke.tarnovel-lock")), 0u);
    // A small submission in the same folder starts the next program, which should find and remove
    // the lock of the killed one.
    writeText(dir.file("male.xml"), "<Pisemnost/>");
    ASSERT_EQ(runCli(dir, {"sign", "--pfx", dir.file("cert.pfx"), "--password-file",
                           dir.file("heslo"), dir.file("male.xml")})
                  .exit,
              0);
    auto after = names;
    after.push_back("male.p7s");
    after.push_back("male.xml");
    std::sort(after.begin(), after.end());
    // Just the new submission and its signature have been added: the old lock is gone, and the
    // second program left none of its own.
    EXPECT_EQ(listed(), after);
}

// The transfer is incomplete by its length, yet the receipt in it is whole. Reporting a failure
// here would lead the user to file a second time.
TEST_F(CliTest, AReceiptThatCameWholeBeforeTheConnectionBrokeIsKept) {
    const auto files = submissions(1);
    ASSERT_EQ(runCli(dir, {"sign", "--pfx", dir.file("cert.pfx"), "--password-file",
                           dir.file("heslo"), files[0]})
                  .exit,
              0);
    const std::string receipt = receipts::receipt(facility, "4711");
    CannedAnswer broken(200, receipt);
    // The header promises 100 bytes more than the receipt has, and the connection closes right
    // after the receipt: with 3000 bytes, 3100 are announced and 3000 arrive.
    broken.declaredLength = static_cast<long long>(receipt.size()) + 100;
    broken.closeAfter = static_cast<long long>(receipt.size());
    server.willAnswer(broken);
    const CliRun r = runCli(dir, sendArgs(files), serverEnv());
    // The receipt itself decides the outcome, not the broken connection, so the run ends like any
    // successful filing.
    EXPECT_EQ(r.exit, 0) << r.out << r.err;
    EXPECT_TRUE(has(r.out, "\"outcome\":\"filed\"")) << r.out;
    EXPECT_TRUE(slurp(base(files[0]) + "-potvrzeni.p7s") == receipt);
}

// The control statement is signed as an archive that holds it alone; any
// other file in an existing archive would reach the portal too.
TEST_F(CliTest, AControlStatementIsSignedOnlyInAnArchiveThatHoldsItAlone) {
    // The three submissions meet three situations: no archive yet, an archive with other files in
    // it, and something under the archive's name that is not a file.
    const auto files = submissions(3, "kh-");
    // The archive already holds an entry named like the submission, with older content. That one
    // is no obstacle; the message below lists just the two others.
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
    const CliRun r = runCli(dir, args, {});
    EXPECT_EQ(r.exit, 1) << r.out << r.err;
    const auto lines = r.lines();
    ASSERT_EQ(lines.size(), 3u) << r.out;

    EXPECT_TRUE(has(lines[0], "\"outcome\":\"signed\"")) << lines[0];
    // The new archive contains the submission under its plain file name, without a folder.
    const auto z = signcheck::readZip(base(files[0]) + ".zip");
    EXPECT_EQ(z.names, std::vector<std::string>{"kh-1.xml"});
    const auto sig = signcheck::readSignature(base(files[0]) + ".p7s", cert.get());
    EXPECT_TRUE(sig.verifies);
    // What is signed is the archive and not the XML inside it, so the signature's content must
    // equal the .zip on disk.
    EXPECT_EQ(sig.content, readBytes(base(files[0]) + ".zip"));

    EXPECT_TRUE(has(lines[1], "\"outcome\":\"archive-has-other-files\"")) << lines[1];
    EXPECT_TRUE(has(lines[1], "(priloha.pdf, obr.png)")) << lines[1];
    EXPECT_TRUE(has(lines[1], "Archiv přesuňte jinam")) << lines[1];
    // The user's archive stays byte for byte as it was, with the old entry still in it.
    EXPECT_EQ(readBytes(base(files[1]) + ".zip"), before);
    EXPECT_FALSE(fileExists(base(files[1]) + ".p7s"));

    EXPECT_TRUE(has(lines[2], "\"outcome\":\"archive-not-a-file\"")) << lines[2];
    // The pipe is still there: the program neither replaced it with an archive nor removed it.
    EXPECT_EQ(std::filesystem::status(base(files[2]) + ".zip").type(),
              std::filesystem::file_type::fifo);
    EXPECT_FALSE(fileExists(base(files[2]) + ".p7s"));
}

// A certificate file that is no file, or asks for minutes of key derivation
// per try: a message, exit status 1, nothing signed, nothing waited for.
TEST_F(CliTest, ACertificateFileThatCannotBeUsedSignsNothingAndNeverHangs) {
    const auto files = submissions(1);
    // Opening a pipe for reading blocks until somebody writes, so the program has to look at the
    // kind of file before it opens it this way.
    ASSERT_EQ(mkfifo(dir.file("roura.pfx").c_str(), 0600), 0);
    // The count 2147483647 is the largest signed 32-bit number. The password given for the file
    // does not matter to the outcome, as the program has to turn the file down before deriving a
    // key with it.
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
                                {});
        EXPECT_EQ(r.exit, 1) << r.out << r.err;
        EXPECT_TRUE(has(r.out, std::string("\"error\":\"") + c.error + "\"")) << r.out;
        EXPECT_TRUE(has(r.out, c.text)) << r.out;
        EXPECT_FALSE(fileExists(base(files[0]) + ".p7s"));
    }
}

// The tests share one set of tokens and find a certificate by the name that the program itself
// lists. Signatures are checked against the certificate read through the platform code, apart from
// the command line.
class CliTokenTest : public CliTest {
protected:
    // Static, so it runs once before the first test of the suite and not before each one. Whatever
    // a test changed on the tokens would be seen by the tests after it.
    static void SetUpTestSuite() { storetokens::setUpShared(); }
    static void TearDownTestSuite() { storetokens::tearDownShared(); }

    std::string janUri() { return uriOf("Jan Novák"); }
    // Runs certs --json and searches its lines for the name, relying on one JSON object per line.
    // A name that is not listed records a failure and gives an empty string, with which the
    // calling test goes on.
    std::string uriOf(const std::string& name) {
        const CliRun certs = runCli(dir, {"certs", "--json"});
        EXPECT_EQ(certs.exit, 0) << certs.err;
        for (const std::string& line : certs.lines())
            if (has(line, "\"name\":\"" + name + "\"")) {
                // The marker "uri":" is 7 characters long, so at is the first character of the
                // value, which runs to the next quotation mark.
                const size_t at = line.find("\"uri\":\"") + 7;
                return line.substr(at, line.find('"', at) - at);
            }
        ADD_FAILURE() << name << " not listed: " << certs.out;
        return {};
    }
    // Gives null when the store has no such certificate or its bytes do not parse, so callers
    // assert on the result before using it.
    ossl::X509Ptr tokenCert(const std::string& subject) {
        const auto found = platform::findStoreCertificate("cert://" + subject,
                                                          platform::StoreLocation::CurrentUser);
        if (!found.found) return nullptr;
        // d2i_X509 moves the pointer it is given past the bytes it read, so it gets a local copy
        // and not the vector's own address.
        const unsigned char* der = found.certificate.der.data();
        return ossl::X509Ptr(
            d2i_X509(nullptr, &der, static_cast<long>(found.certificate.der.size())));
    }
};

TEST_F(CliTokenTest, ABatchIsSignedOnTheTokenWithOnePin) {
    const std::string uri = janUri();
    // The address is pinned exactly, since users keep it in scripts. In the token's name í becomes
    // %C3%AD, its two UTF-8 bytes, and the blank becomes %20.
    EXPECT_EQ(uri, "pkcs11:token=Osobn%C3%AD%20token;id=%01;type=cert");
    const auto files = submissions(3);
    // The line break imitates a file written with an editor or echo; it must not be taken as part
    // of the PIN.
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
    // Index 5 is the path after --pin-file: sign, --json, --token, the address and --pin-file take
    // 0 to 4. Inserting an option before it would shift the index and the resize below.
    args[5] = dir.file("spatny-pin");
    // Fresh submissions, because the first three already have signatures and could not show that
    // nothing was signed this time.
    const auto others = submissions(2, "jine-");
    // Cuts the list back to the command and its options, which drops the three files of the first
    // run.
    args.resize(6);
    args.insert(args.end(), others.begin(), others.end());
    const CliRun wrong = runCli(dir, args);
    EXPECT_EQ(wrong.exit, 1);
    EXPECT_TRUE(has(wrong.out, "\"error\":\"wrong-pin\"")) << wrong.out;
    EXPECT_FALSE(fileExists(base(others[0]) + ".p7s"));
}

// A key that wants its PIN at every use signs the whole batch with the one
// PIN given, each file on the token.
TEST_F(CliTokenTest, AKeyWantingItsPinAtEveryUseSignsTheBatchWithOnePin) {
    const std::string uri = uriOf("Kvalifikovaný Podpis");
    const auto files = submissions(2);
    writeText(dir.file("pin"), std::string(storetokens::kPin1) + "\n");
    std::vector<std::string> args{"sign", "--json", "--token", uri, "--pin-file", dir.file("pin")};
    args.insert(args.end(), files.begin(), files.end());
    const CliRun r = runCli(dir, args);
    EXPECT_EQ(r.exit, 0) << r.out << r.err;
    const ossl::X509Ptr signer = tokenCert("Kvalifikovaný Podpis");
    ASSERT_TRUE(signer);
    for (const auto& f : files) {
        // Asserted before reading, so a signature that was not made is reported together with the
        // program's own output.
        ASSERT_TRUE(fileExists(base(f) + ".p7s")) << r.out << r.err;
        const auto sig = signcheck::readSignature(base(f) + ".p7s", signer.get());
        EXPECT_TRUE(sig.verifies) << f;
        EXPECT_EQ(sig.content, readBytes(f));
    }
}

// Starts the command line on a terminal of its own, as a user runs it: a
// pseudo-terminal whose other end is master.
pid_t startOnTerminal(std::vector<std::string> args, int& master) {
    // The array points into the strings of args, which therefore must not change once it is
    // filled. The parameter is taken by value to give execv writable characters.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        execv(argv[0], argv.data());
        _exit(127);
    }
    // Reached by the parent alone, also with -1 when no child could be made, which callers check.
    // They also have to reap the child and close master.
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
    // Echo has to be off at this point; otherwise finding it on at the end would say nothing about
    // its being restored.
    EXPECT_FALSE(during.c_lflag & ECHO);
    // The interrupt character is taken from the terminal's own settings. Written to master it acts
    // like the key press: the terminal sends SIGINT to the program in the foreground.
    const char ctrlC = during.c_cc[VINTR];
    ASSERT_EQ(write(master, &ctrlC, 1), 1);
    int status = 0;
    // Up to 300 looks, 100 ms apart, so the program has about 30 seconds to end.
    for (int i = 0; i < 300 && waitpid(pid, &status, WNOHANG) == 0; ++i) usleep(100 * 1000);
    // Zero means the child is still running. If the loop has already reaped it, this call returns
    // -1 and leaves status as the loop got it.
    if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        ADD_FAILURE() << "Ctrl-C did not end the program";
    }
    termios after{};
    // The settings belong to the terminal and outlast the program, but they must be read before
    // master is closed.
    ASSERT_EQ(tcgetattr(master, &after), 0);
    close(master);
    // The program has to die of the signal itself and not exit with a number, because that is how
    // a shell learns that the user interrupted it.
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
        // When the program ends and its side of the terminal closes, read fails on Linux instead
        // of reporting an end of file; both leave the loop.
        if (n <= 0) break;
        seen.append(buf, static_cast<size_t>(n));
        // seen keeps the prompt, so the flag is needed to send the PIN only once. A program that
        // asked again for the next file would get no answer, and the time limit above would end
        // it.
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
    // Counts the prompts in the whole output: three files must need one.
    for (size_t at = seen.find("PIN tokenu"); at != std::string::npos;
         at = seen.find("PIN tokenu", at + 1))
        ++prompts;
    EXPECT_EQ(prompts, 1u) << seen;
    // Had the terminal echoed, the typed PIN would have come back through master and stood in
    // seen.
    EXPECT_FALSE(has(seen, storetokens::kPin1)) << "echoed: " << seen;
    for (const auto& f : files) EXPECT_TRUE(fileExists(base(f) + ".p7s")) << f;
}

}  // namespace
