// Batches as accountants run them: filed submissions left alone, a batch that
// stops where the portal is not there, passwords and PINs from pipes, and
// signatures verified before they are sent.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>

#include "tests/cli/CliRun.h"
#include "tests/platform/SoftHsm.h"

namespace {

// Drives the built program through whole batches of send, sign and verify, and judges each run by
// its exit code, its JSON lines and the count it leaves on standard error. A test writes its
// submissions first and, where it sends or verifies, runs sign over them, since send and verify
// work on the .p7s kept beside each XML. field() then reads single values out of the JSON lines,
// while the fixture's server, a refusing proxy and DroppingPortal count what reached them, which
// tells a file left alone from one that was tried. Signatures and receipts stay in the test's
// folder between runs, so later steps depend on what earlier ones left there.
std::string field(const std::string& line, const std::string& key) {
    // Both quotes and the colon belong to the marker, so a key is matched whole: "content" does
    // not stop at "content_matches" or "content_hex".
    const std::string marker = "\"" + key + "\":";
    const size_t at = line.find(marker);
    if (at == std::string::npos) return "<none>";
    size_t start = at + marker.size();
    // Numbers and booleans stand without quotes and end at the next comma or brace: from
    // "exit":3,"file" the result is 3.
    if (line[start] != '"') return line.substr(start, line.find_first_of(",}", start) - start);
    ++start;
    // Text ends at the next quote and nothing is unescaped, so the values looked up must hold no
    // escaped quote.
    return line.substr(start, line.find('"', start) - start);
}

// A portal that takes each connection and drops it at once, saying nothing;
// it counts the connections.
class DroppingPortal {
public:
    DroppingPortal() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The port stays zero, so bind lets the kernel choose a free one and tests running side by
        // side do not collide.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        // The order matters: the chosen port can be read back only after bind, and listening
        // before the thread starts lets early connections wait in the queue. A constructor cannot
        // use the ASSERT macros, which return, hence ADD_FAILURE.
        if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd_, 16) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length) != 0)
            ADD_FAILURE() << "no listening socket";
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] {
            for (;;) {
                const int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
                // Once the destructor shuts the socket down, accept4 fails and the loop ends; a
                // mere interruption by a signal is retried.
                if (c < 0) {
                    if (errno == EINTR) continue;
                    return;  // shut down
                }
                // Counted before the close: a client that has seen its connection end is already
                // in the number the test reads.
                ++accepted_;
                close(c);
            }
        });
    }
    ~DroppingPortal() {
        // On Linux, shutdown wakes the thread blocked in accept4, which close alone need not do.
        // The descriptor is closed only after the join, so its number cannot be given to another
        // file while the thread still uses it.
        shutdown(fd_, SHUT_RDWR);
        thread_.join();
        close(fd_);
    }
    // The thread holds this and the destructor closes fd_, so there must be exactly one owner.
    DroppingPortal(const DroppingPortal&) = delete;
    DroppingPortal& operator=(const DroppingPortal&) = delete;

    int port() const { return port_; }
    int accepted() const { return accepted_; }

private:
    int fd_ = -1;
    int port_ = 0;
    // Written by the accepting thread and read by the test's own, hence atomic.
    std::atomic<int> accepted_{0};
    std::thread thread_;
};

// Three submissions in three states: the first has a receipt beside it, the second a hand-over,
// the third nothing. Only the third may reach the server, and the request count, which runs on
// through the whole test, must stay at 1 after each later step.
TEST_F(CliTest, SkipFiledLeavesWhatWasFiledAloneAndCountsItDone) {
    const auto files = submissions(3);
    ASSERT_EQ(runCli(dir, signArgs(dir, files)).exit, 0);
    const std::string receipt = receipts::receipt(facility, "4711", "1.12.2026");
    writeText(base(files[0]) + "-potvrzeni.p7s", receipt);
    const std::string handOver = base(files[1]) + "-predani-P-7.xml";
    writeText(handOver, "<Odpoved><Potvrzeni ID_predani=\"P-7\" Heslo=\"h\"/></Odpoved>");
    server.willAnswer(CannedAnswer(200, receipts::receipt(facility, "4712")));

    const CliRun r = runCli(dir, sendArgs(files, {"--skip-filed"}), serverEnv());
    EXPECT_EQ(r.exit, 0) << r.out << r.err;
    const auto lines = r.lines();
    ASSERT_EQ(lines.size(), 3u) << r.out;
    EXPECT_EQ(field(lines[0], "outcome"), "filed-earlier") << lines[0];
    EXPECT_EQ(field(lines[0], "exit"), "0");
    EXPECT_EQ(field(lines[0], "number"), "4711");
    EXPECT_EQ(field(lines[0], "date"), "1.12.2026");
    // The line names the file that proved the earlier filing, so a user can look it up.
    EXPECT_EQ(field(lines[0], "earlier"), base(files[0]) + "-potvrzeni.p7s");
    EXPECT_EQ(field(lines[1], "outcome"), "filed-earlier") << lines[1];
    EXPECT_EQ(field(lines[1], "number"), "P-7");
    EXPECT_EQ(field(lines[1], "handover"), "true");
    EXPECT_EQ(field(lines[1], "earlier"), handOver);
    EXPECT_EQ(field(lines[2], "outcome"), "filed") << lines[2];
    // Only the one not filed went out; the receipt kept stays as it was.
    const auto requests = server.requests();
    // One request for three files; its body below shows that it carried the third signature.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].body == slurp(base(files[2]) + ".p7s"));
    EXPECT_TRUE(slurp(base(files[0]) + "-potvrzeni.p7s") == receipt);
    EXPECT_TRUE(has(r.err, "souborů 3 – filed-earlier 2, filed 1")) << r.err;

    // A dry run leaves them alone too: a filed submission has nothing left to check.
    const CliRun dry = runCli(dir, sendArgs(files, {"--skip-filed", "--test"}), serverEnv());
    // All three count as filed now, the third because the first run filed it and kept its receipt.
    EXPECT_EQ(dry.exit, 0) << dry.out;
    for (const std::string& line : dry.lines())
        EXPECT_EQ(field(line, "outcome"), "filed-earlier") << line;
    EXPECT_EQ(server.requests().size(), 1u);

    // A receipt altered since it was sealed proves no filing: still not sent
    // on its own, but the filing is left to be checked in the portal.
    writeText(base(files[2]) + "-potvrzeni.p7s",
              receipts::altered(receipts::receipt(facility, "4712")));
    const CliRun unproven = runCli(dir, sendArgs({files[2]}, {"--skip-filed"}), serverEnv());
    // Exit 3 sets the unproven filing apart from the proven ones, which end with 0.
    EXPECT_EQ(unproven.exit, 3) << unproven.out;
    EXPECT_EQ(field(unproven.out, "outcome"), "filed-earlier-unproven") << unproven.out;
    EXPECT_TRUE(has(unproven.out, "nepovažujte za podané")) << unproven.out;
    EXPECT_EQ(server.requests().size(), 1u);

    // A glob over the folder catches the hand-over kept beside: it is said to
    // be the portal's answer, not a submission waiting for its signature.
    const CliRun answer = runCli(dir, sendArgs({handOver}, {"--skip-filed"}), serverEnv());
    EXPECT_EQ(answer.exit, 1) << answer.out;
    EXPECT_EQ(field(answer.out, "outcome"), "not-a-submission") << answer.out;
    EXPECT_TRUE(has(answer.out, "je odpověď podatelny, ne podání")) << answer.out;
    EXPECT_EQ(server.requests().size(), 1u);

    // Skipping and filing again at once cannot both be meant.
    const CliRun both = runCli(dir, sendArgs(files, {"--skip-filed", "--again"}), serverEnv());
    EXPECT_EQ(both.exit, 1);
    EXPECT_TRUE(has(both.out, "{\"command\":\"send\",\"error\":\"usage\"")) << both.out;
    EXPECT_TRUE(has(both.out, "--skip-filed")) << both.out;
    // The contradiction is found before anything is sent, so the count has not moved.
    EXPECT_EQ(server.requests().size(), 1u);
}

// A portal that cannot be reached is not tried again for each submission:
// one attempt, the rest not sent. An answer, a refusal included, is no reason
// to stop; --keep-going tries each all the same.
TEST_F(CliTest, ABatchStopsWhereThePortalCannotBeReached) {
    // Signed once for all ten runs, five cases each without and with --keep-going; no run may file
    // anything, or the next would start from a different state.
    const auto files = submissions(3);
    ASSERT_EQ(runCli(dir, signArgs(dir, files)).exit, 0);
    DroppingPortal dropping;
    TestProxy refusing(TestProxy::Mode::Refuse);
    const std::string portal = server.baseUrl() + "/dpr/epo_podani";
    struct Case {
        const char* what;
        std::string portal;
        std::map<std::string, std::string> env;
        CannedAnswer answer;
        const char* outcome;
        // What reached the stand-in so far; null where nothing can count it.
        std::function<size_t()> attempts;
        // Whether this failure ends a batch that runs without --keep-going. It also settles the
        // exit code, 3 or 2, which --keep-going does not change.
        bool stops;
    } const cases[] = {
        {"nothing listens",
         "https://127.0.0.1:" + std::to_string(closedPort()) + "/x",
         {},
         {},
         "no-connection",
         nullptr,
         true},
        {"a portal that drops every connection",
         "https://127.0.0.1:" + std::to_string(dropping.port()) + "/x",
         {},
         {},
         "no-connection",
         [&] { return static_cast<size_t>(dropping.accepted()); },
         true},
        {"a proxy that refuses the way",
         portal,
         {{"https_proxy", "http://127.0.0.1:" + std::to_string(refusing.port())}},
         {},
         "no-connection",
         [&] { return refusing.requests().size(); },
         true},
        {"a gateway whose portal is unavailable (503)",
         portal,
         {},
         CannedAnswer(503, ""),
         "server-error",
         [&] { return server.requests().size(); },
         true},
        {"a refusal (403)",
         portal,
         {},
         CannedAnswer(403, "zakázáno"),
         "refused",
         [&] { return server.requests().size(); },
         false},
    };
    for (const Case& c : cases) {
        for (const bool keepGoing : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (keepGoing ? ", --keep-going" : ""));
            server.willAnswer(c.answer);
            // The counters are never reset, so only the difference over one run tells how many
            // attempts it made.
            const size_t before = c.attempts ? c.attempts() : 0;
            auto env = serverEnv();
            // insert adds the case's proxy setting and would not replace an entry already there,
            // so the server's CA bundle stays in force.
            env.insert(c.env.begin(), c.env.end());
            std::vector<std::string> args{"send",     "--json", "--email", "jana@example.cz",
                                          "--portal", c.portal};
            if (keepGoing) args.push_back("--keep-going");
            args.insert(args.end(), files.begin(), files.end());
            const CliRun r = runCli(dir, args, env);
            // 3 where the portal could not be reached or was unavailable, 2 where it answered with
            // a refusal.
            EXPECT_EQ(r.exit, c.stops ? 3 : 2) << r.out << r.err;
            const auto lines = r.lines();
            ASSERT_EQ(lines.size(), 3u) << r.out;
            // Only an unreachable or unavailable portal without --keep-going cuts the batch short;
            // the other combinations try all three files.
            const bool stopped = c.stops && !keepGoing;
            // The first file is tried in each combination, so it carries the real outcome and not
            // not-sent.
            EXPECT_EQ(field(lines[0], "outcome"), c.outcome) << lines[0];
            for (size_t i = 1; i < 3; ++i) {
                EXPECT_EQ(field(lines[i], "file"), files[i]);
                if (!stopped) {
                    EXPECT_EQ(field(lines[i], "outcome"), c.outcome) << lines[i];
                    continue;
                }
                EXPECT_EQ(field(lines[i], "outcome"), "not-sent") << lines[i];
                EXPECT_EQ(field(lines[i], "exit"), "3");
                // Each unsent file points back to the one at which the batch stopped, here the
                // first.
                EXPECT_EQ(field(lines[i], "stopped_at"), files[0]);
                EXPECT_TRUE(has(lines[i], "--keep-going")) << lines[i];
            }
            if (c.attempts) {
                // With the dropping portal the first run takes the count from 0 to 1, a difference
                // of 1; with --keep-going it goes from 1 to 4, a difference of 3.
                EXPECT_EQ(c.attempts() - before, stopped ? 1u : 3u);
            }
            if (stopped) {
                EXPECT_TRUE(has(r.err, "not-sent 2")) << r.err;
            }
            // No failure may leave a receipt: it would claim a filing, and the next send would
            // then stop at already-filed.
            for (const auto& f : files) EXPECT_FALSE(fileExists(base(f) + "-potvrzeni.p7s"));
        }
    }
}

// The password from standard input, a pipe of the shell's <(…), a FIFO: read
// up to the first line end, never waiting for a writer that stays open.
TEST_F(CliTest, APasswordComesFromAPipeAndAFileThatCannotBeReadSaysWhy) {
    const auto files = submissions(1);
    const std::string signature = base(files[0]) + ".p7s";
    const std::string line = "tajné heslo\n";
    // The line is short enough for the pipe's buffer, so the write returns before anyone reads.
    // The write end stays open, so the reader sees no end of file and has to stop at the line end.
    auto openPipe = [&](int fds[2]) {
        EXPECT_EQ(pipe(fds), 0);
        EXPECT_EQ(write(fds[1], line.data(), line.size()), static_cast<ssize_t>(line.size()));
    };
    struct Source {
        const char* what;
        // The --password-file value; stdinFd and the fds to close after are set.
        std::function<std::string(int& stdinFd, std::vector<int>& open)> arrange;
    } const sources[] = {
        {"standard input, a pipe whose writer stays open",
         [&](int& in, std::vector<int>& open) {
             int fds[2];
             openPipe(fds);
             in = fds[0];
             // Handed back for closing after the run; closing the write end earlier would give the
             // program an end of file and hide a reader that waits for one.
             open = {fds[0], fds[1]};
             return std::string("-");
         }},
        {"/dev/fd/N of the shell's <(…), its writer still open",
         [&](int&, std::vector<int>& open) {
             int fds[2];
             openPipe(fds);
             open = {fds[0], fds[1]};
             // The path works in the child because pipe sets no close-on-exec flag: the descriptor
             // survives fork and exec under the same number.
             return "/dev/fd/" + std::to_string(fds[0]);
         }},
        {"a FIFO whose writer stays open",
         [&](int&, std::vector<int>& open) {
             const std::string fifo = dir.file("heslo.fifo");
             EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
             // On Linux a FIFO opened for both reading and writing does not wait for another end.
             // O_CLOEXEC keeps this writer out of the child, and the leading colons are needed
             // because the parameter open hides the function.
             const int w = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
             EXPECT_EQ(write(w, line.data(), line.size()), static_cast<ssize_t>(line.size()));
             open = {w};
             return fifo;
         }},
        {"a file whose first line is followed by much else",
         [&](int&, std::vector<int>&) {
             // The file is far longer than the 4096 bytes allowed below, yet it is accepted, as
             // that limit concerns the first line alone.
             writeText(dir.file("dlouhy"), line + std::string(100000, 'x'));
             return dir.file("dlouhy");
         }},
        {"a file without a line end",
         [&](int&, std::vector<int>&) {
             // The end of the file closes the password just as a line end would.
             writeText(dir.file("bez-konce"), "tajné heslo");
             return dir.file("bez-konce");
         }},
    };
    for (const Source& s : sources) {
        SCOPED_TRACE(s.what);
        int in = -1;
        std::vector<int> open;
        const std::string file = s.arrange(in, open);
        const CliRun r = runCli(
            dir,
            {"sign", "--json", "--pfx", dir.file("cert.pfx"), "--password-file", file, files[0]},
            {}, nullptr, in);
        for (const int fd : open) close(fd);
        EXPECT_EQ(r.exit, 0) << r.out << r.err;
        EXPECT_TRUE(fileExists(signature));
        // Removed so that the next source has to produce the signature itself, and so that the
        // failures below start without one.
        std::filesystem::remove(signature);
    }

    ASSERT_EQ(mkdir(dir.file("slozka").c_str(), 0700), 0);
    // 5000 bytes before the line end, over the limit of 4096.
    writeText(dir.file("radek"), std::string(5000, 'x') + "\n");
    struct Failure {
        std::string file;
        std::string says;
    } const failures[] = {
        {dir.file("slozka"), "Soubor " + dir.file("slozka") +
                                 " nelze přečíst: na tom místě je "
                                 "složka."},
        {"/dev/zero", "Soubor /dev/zero nelze přečíst: obsahuje nulové bajty"},
        {dir.file("chybi"),
         "Soubor " + dir.file("chybi") + " nelze otevřít: soubor nebo složka neexistuje."},
        {dir.file("radek"), "první řádek je delší než 4096 bajtů"},
    };
    // A directory, an endless device without a line end, a missing file and a line too long: each
    // must end the run with its own reason, before any signature is written.
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.file);
        const CliRun r = runCli(dir, {"sign", "--json", "--pfx", dir.file("cert.pfx"),
                                      "--password-file", f.file, files[0]});
        EXPECT_EQ(r.exit, 1) << r.out << r.err;
        EXPECT_EQ(field(r.out, "error"), "secret-file") << r.out;
        EXPECT_TRUE(has(r.out, f.says)) << r.out;
        EXPECT_FALSE(fileExists(signature));
    }
}

// The tokens are set up once for the whole suite and shared by its tests, while the certificate,
// folder and server of CliTest are still made anew for each test.
class CliTokenBatchTest : public CliTest {
protected:
    static void SetUpTestSuite() { storetokens::setUpShared(); }
    static void TearDownTestSuite() { storetokens::tearDownShared(); }
};

// The PIN from standard input signs the whole batch, also with a key that
// wants its PIN at every signature.
TEST_F(CliTokenBatchTest, ThePinComesFromStandardInputOnceForTheBatch) {
    const auto files = submissions(3);
    // The ids are percent-encoded bytes, as PKCS#11 URIs write them; the two keys differ in how
    // often they want the PIN.
    for (const char* id : {"%01", "%09"}) {
        SCOPED_TRACE(id);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const std::string pin = std::string(storetokens::kPin1) + "\n";
        // The PIN is written a single time for three files. Since the write end stays open, a
        // program that read it again for the second file would wait until runCli kills it.
        ASSERT_EQ(write(fds[1], pin.data(), pin.size()), static_cast<ssize_t>(pin.size()));
        std::vector<std::string> args{
            "sign",       "--json",
            "--token",    std::string("pkcs11:token=Osobn%C3%AD%20token;type=cert;id=") + id,
            "--pin-file", "-"};
        args.insert(args.end(), files.begin(), files.end());
        const CliRun r = runCli(dir, args, {}, nullptr, fds[0]);
        close(fds[0]);
        close(fds[1]);
        EXPECT_EQ(r.exit, 0) << r.out << r.err;
        for (const auto& f : files) {
            EXPECT_TRUE(fileExists(base(f) + ".p7s")) << f;
            // Cleared so that the second key cannot pass on signatures made with the first.
            std::filesystem::remove(base(f) + ".p7s");
        }
    }
}

// Each file ends up in a different state: the first untouched, the second edited after signing,
// the third signed as an archive, the fourth with its signature damaged. A fifth name does not
// exist at all.
TEST_F(CliTest, VerifyNamesTheSignerAndWhetherTheFileBesideIsWhatWasSigned) {
    const auto files = submissions(4);
    ASSERT_EQ(runCli(dir, signArgs(dir, {files[0], files[1], files[3]})).exit, 0);
    ASSERT_EQ(runCli(dir, signArgs(dir, {files[2]}, {"--control-statement"})).exit, 0);
    writeText(files[1], "<Pisemnost>opraveno</Pisemnost>");
    // One byte of the content inside the signature changed.
    auto altered = readBytes(base(files[3]) + ".p7s");
    const std::string bytes(altered.begin(), altered.end());
    // Flips the lowest bit, turning DPFDP5 into EPFDP5. The length stays the same, so the
    // structure still parses and only the digest no longer fits. The search works because the
    // signed content lies unencoded in the signature.
    altered[bytes.find("DPFDP5")] ^= 1;
    writeBytes(base(files[3]) + ".p7s", altered);

    std::vector<std::string> args{"verify", "--json"};
    for (const auto& f : files) args.push_back(base(f) + ".p7s");
    args.push_back(dir.file("chybi.p7s"));
    const CliRun r = runCli(dir, args);
    // Two of the five verify, but one failure is enough for exit 1.
    EXPECT_EQ(r.exit, 1) << r.out << r.err;
    const auto lines = r.lines();
    ASSERT_EQ(lines.size(), 5u) << r.out;
    struct Expected {
        const char* outcome;
        const char* exit;
        std::string content;
        const char* matches;
    } const expected[] = {
        {"verified", "0", files[0], "true"},
        {"content-differs", "1", files[1], "false"},
        {"verified", "0", base(files[2]) + ".zip", "true"},
        {"invalid", "1", "<none>", "<none>"},
        {"missing", "1", "<none>", "<none>"},
    };
    // The lines come in the order of the arguments, so the index ties each one to its expected
    // row.
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        EXPECT_EQ(field(lines[i], "command"), "verify");
        EXPECT_EQ(field(lines[i], "outcome"), expected[i].outcome);
        EXPECT_EQ(field(lines[i], "exit"), expected[i].exit);
        EXPECT_EQ(field(lines[i], "content"), expected[i].content);
        EXPECT_EQ(field(lines[i], "content_matches"), expected[i].matches);
        // The second file belongs here too: its signature holds and names its signer, only the XML
        // beside it has changed since.
        if (i < 3) {
            EXPECT_EQ(field(lines[i], "signer"), "Jana Účetní, NTRCZ-12345678");
            // Only the length is compared, since the time differs from run to run.
            EXPECT_EQ(field(lines[i], "signing_time").size(), 20u);
        }
    }
    EXPECT_EQ(field(lines[2], "archive"), "true");
    EXPECT_TRUE(has(r.err, "souborů 5 – verified 2, content-differs 1, invalid 1, missing 1"))
        << r.err;

    // For people: a line each; --quiet keeps only what failed, and no summary.
    args.erase(args.begin() + 1);
    const CliRun people = runCli(dir, args);
    EXPECT_TRUE(has(people.out, base(files[0]) + ".p7s: podpis platí, podepsal Jana Účetní"))
        << people.out;
    args.push_back("--quiet");
    const CliRun quiet = runCli(dir, args);
    EXPECT_EQ(quiet.exit, 1);
    // Five files less the two that verify leave three lines.
    EXPECT_EQ(quiet.lines().size(), 3u) << quiet.out;
    EXPECT_EQ(quiet.err, "");
    // With only sound signatures the same command ends with 0.
    const CliRun good = runCli(dir, {"verify", base(files[0]) + ".p7s", base(files[2]) + ".p7s"});
    EXPECT_EQ(good.exit, 0) << good.out;

    // No file given at all is a usage error, not an empty batch that succeeds.
    const CliRun usage = runCli(dir, {"verify", "--json"});
    EXPECT_EQ(usage.exit, 1);
    EXPECT_TRUE(has(usage.out, "{\"command\":\"verify\",\"error\":\"usage\"")) << usage.out;
}

}  // namespace
