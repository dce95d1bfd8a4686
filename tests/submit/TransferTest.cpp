// One sending on the wire, against the stand-in portal: what reaches it, and
// how a sending ends when the other side fails, lies or goes silent.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "submit/Sending.h"
#include "tests/submit/SignedSubmission.h"
#include "tests/submit/TestServer.h"
#include "tests/support/TempDir.h"

namespace {

// Keeps an XML file and its matching signature in a fresh directory for each test. A test picks a
// server, turns it into a target with targetOf, lets requestFor run the real planning step, and
// passes the result to runTransfer.
class TransferTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The signed content has to equal the file byte for byte, line ending included, or
        // planning would refuse the signature as stale.
        writeText(xml, "<Pisemnost><DPFDP5/></Pisemnost>\r\n");
        writeBytes(dir.file("podani.p7s"),
                   bytesOf(derPkcs7("<Pisemnost><DPFDP5/></Pisemnost>\r\n")));
    }

    endpoint::Target targetOf(const TestServer& server) {
        endpoint::Target t;
        t.url = server.baseUrl() + "/dpr/epo_podani";
        t.caBundle = server.caBundle();
        t.limits.overallTimeoutMs = 20000;  // a safeguard only
        return t;
    }

    // The request the send step makes for this target.
    TransferRequest requestFor(const endpoint::Target& target,
                               const std::string& email = "jan@x.cz") {
        // The choice names the XML file alone; planSending finds podani.p7s beside it.
        SendChoice choice;
        choice.xmlPath = xml;
        choice.email = email;
        SendPlan plan;
        const auto problem = planSending(choice, target, plan);
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_FALSE(problem);
        return plan.request;
    }

    // Must stay above xml: members are initialised in order of declaration, and xml calls
    // dir.file().
    TempDir dir;
    std::string xml = dir.file("podani.xml");
};

TEST_F(TransferTest, PostsTheSignatureByteForByteWithTheHeadersItNeedsAndNoMore) {
    // Every byte value, and big enough that a client waiting for 100-continue would show.
    std::mt19937 rng(7);
    std::string content(1536 * 1024, '\0');
    // The first 256 bytes count from 0 to 255, so each value is sure to occur; the rest come from
    // a fixed seed and are the same on every run.
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i < 256 ? i : rng());
    writeBytes(xml, bytesOf(content));
    const std::string signature = derPkcs7(content);
    // Both files are replaced together, since the signature from SetUp does not cover the new
    // content.
    writeBytes(dir.file("podani.p7s"), bytesOf(signature));

    TestServer server;
    server.willAnswer({200, "<Chyby/>"});
    const TransferResult result =
        runTransfer(requestFor(targetOf(server), "Jan Novák+daně@firma.cz "), {});
    EXPECT_EQ(result.status, TransferStatus::Answered) << result.error;
    EXPECT_EQ(result.httpStatus, 200);
    EXPECT_EQ(result.body, "<Chyby/>");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    // The e-mail in Windows-1250, every byte outside the unreserved set escaped.
    EXPECT_EQ(requests[0].requestLine,
              "POST /dpr/epo_podani?email=Jan%20Nov%E1k%2Bdan%EC%40firma.cz%20 HTTP/1.1");
    // The whole list is compared, order included, so an added User-Agent or Expect header fails
    // the test.
    const std::vector<std::string> headers = {
        "Host: 127.0.0.1:" + std::to_string(server.port()),
        "Accept: */*",
        "Content-Type: application/pkcs7-signature",
        "Content-Length: " + std::to_string(signature.size()),
    };
    EXPECT_EQ(requests[0].headers, headers);
    // Compared inside EXPECT_TRUE so that a mismatch does not print over a megabyte of binary
    // data.
    EXPECT_TRUE(requests[0].body == signature);
}

// Where no connection to the portal is made, the sending ends with the
// reason and nothing has gone out: it cannot have been filed.
TEST_F(TransferTest, NoConnectionEndsWithItsReasonAndSendsNothing) {
    TestServer server;
    TestServer otherHost(TestServer::Certificate::ForOtherHost);
    TestProxy refusing(TestProxy::Mode::Refuse);
    const std::string refusingAt = "127.0.0.1:" + std::to_string(refusing.port());
    // Taken after the servers have started, so the port cannot be one that they are listening on.
    const std::string closedAt = "127.0.0.1:" + std::to_string(closedPort());
    struct Case {
        const char* what;
        endpoint::Target target;
        FailureReason reason;
        std::string proxy;  // as named in the result, without its password
        long proxyStatus;
    };
    std::vector<Case> cases;
    // The cases start from a working target and spoil one thing, so the reason reported can come
    // from that alone.
    endpoint::Target closed = targetOf(server);
    closed.url = "https://" + closedAt + "/dpr/epo_podani";
    cases.push_back({"a closed port", closed, FailureReason::Refused, "", 0});
    endpoint::Target wrongCa = targetOf(server);
    // The server's certificate is in order here; what is missing is trust in the CA that issued
    // it.
    wrongCa.caBundle = server.otherCaBundle();
    cases.push_back({"a certificate from an unknown CA", wrongCa, FailureReason::Untrusted, "", 0});
    cases.push_back(
        {"a certificate for another host", targetOf(otherHost), FailureReason::Untrusted, "", 0});
    endpoint::Target plainHttp = targetOf(server);
    // The port is the real server's, so something does listen there: the failure comes from the
    // scheme, not from a refused connection.
    plainHttp.url = "http://127.0.0.1:" + std::to_string(server.port()) + "/dpr/epo_podani";
    cases.push_back({"plain HTTP is never used", plainHttp, FailureReason::Other, "", 0});
    endpoint::Target viaRefusing = targetOf(server);
    // The user name and password must be gone from the proxy named in the result, while the 403 of
    // the proxy is passed on.
    viaRefusing.proxy = "http://jana:tajne@" + refusingAt;
    cases.push_back({"a proxy refusing the tunnel", viaRefusing, FailureReason::Proxy,
                     "http://" + refusingAt, 403});
    endpoint::Target viaClosed = targetOf(server);
    viaClosed.proxy = closedAt;
    cases.push_back({"a proxy where nothing listens", viaClosed, FailureReason::Proxy,
                     "http://" + closedAt, 0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TransferResult r = runTransfer(requestFor(c.target), {});
        EXPECT_EQ(r.status, TransferStatus::Failed);
        EXPECT_EQ(r.reason, c.reason) << r.error;
        EXPECT_FALSE(r.requestSent);
        EXPECT_FALSE(r.error.empty());
        EXPECT_EQ(r.proxy, c.proxy);
        EXPECT_EQ(r.proxyStatus, c.proxyStatus);
        // The error text may be shown or logged, so the proxy password must not turn up in it
        // either.
        EXPECT_EQ(r.error.find("tajne"), std::string::npos) << r.error;
    }
    // Checked once after the loop, so it covers all the cases together.
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(otherHost.requests().empty());
    // Exactly one CONNECT is expected: the other cases do not go through this proxy, and the
    // refused one is not tried again.
    EXPECT_EQ(refusing.requests(),
              std::vector<std::string>{"CONNECT 127.0.0.1:" + std::to_string(server.port()) +
                                       " HTTP/1.1"});
}

// Faults of the server itself, once the request is out: each ends the
// sending with its reason, and the request counts as sent (it may have
// been filed).
TEST_F(TransferTest, ASlowBrokenOrOversizedAnswerEndsTheSendingWithItsReason) {
    const std::string answer = "<Chyby><Chyba Typ=\"I\" Zkr=\"A\"/></Chyby>";
    auto body = [](size_t n) { return std::string(n, 'x'); };
    TransferLimits normal;
    normal.overallTimeoutMs = 20000;
    TransferLimits quick = normal;
    // 300 ms against an answer held back for 30 seconds, so the overall limit is sure to run out
    // first.
    quick.overallTimeoutMs = 300;
    // libcurl averages the speed over several seconds: a high floor keeps it short.
    TransferLimits stall = normal;
    // Fewer than 1000 bytes a second for 2 seconds counts as a stall. An answer trickling in at
    // one byte a second is caught as well, though the connection is never quite silent.
    stall.stallSeconds = 2;
    stall.stallBytesPerSecond = 1000;
    CannedAnswer cut{200, answer};
    // The answer is 39 bytes long and its full length is announced, but the connection drops after
    // 19, so the client can tell that the rest is missing.
    cut.closeAfter = static_cast<long long>(answer.size() / 2);
    CannedAnswer trickle{200, answer};
    trickle.trickle = 1;
    CannedAnswer huge{200, body(64 * 1024)};
    // The server repeats a 64 KiB block until it has sent 100 MiB, so the answer file itself stays
    // small.
    huge.repeatTo = 100LL * 1024 * 1024;
    CannedAnswer hugeUnannounced = huge;
    // With no Content-Length the size cannot be refused up front; the cap has to hold while the
    // body is being read.
    hugeUnannounced.noLength = true;
    // 16,777,217 bytes, one more than the default cap of 16 MiB. It is the default that counts
    // here, as these cases leave maxAnswerBytes alone.
    CannedAnswer justOver{200, body(16 * 1024 * 1024 + 1)};
    justOver.noLength = true;
    struct Case {
        const char* what;
        CannedAnswer answer;
        TransferLimits limits;
        TransferStatus status;
        FailureReason reason;
    } const cases[] = {
        {"no answer in time",
         {200, answer, {}, 30},
         quick,
         TransferStatus::TimedOut,
         FailureReason::TimedOut},
        {"headers, then silence",
         {200, answer, {}, 0, 30},
         stall,
         TransferStatus::TimedOut,
         FailureReason::TimedOut},
        {"one byte a second", trickle, stall, TransferStatus::TimedOut, FailureReason::TimedOut},
        {"connection closed mid-answer", cut, normal, TransferStatus::Failed,
         FailureReason::Broken},
        {"100 MB announced", huge, normal, TransferStatus::Failed, FailureReason::TooLarge},
        {"100 MB unannounced", hugeUnannounced, normal, TransferStatus::Failed,
         FailureReason::TooLarge},
        {"one byte over the cap", justOver, normal, TransferStatus::Failed,
         FailureReason::TooLarge},
    };
    TestServer server;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.willAnswer(c.answer);
        endpoint::Target target = targetOf(server);
        // Replaces all the limits, including the overall timeout set by targetOf, which is why
        // each set above has its own.
        target.limits = c.limits;
        const TransferResult r = runTransfer(requestFor(target), {});
        EXPECT_EQ(r.status, c.status) << r.error;
        EXPECT_EQ(r.reason, c.reason) << r.error;
        EXPECT_TRUE(r.requestSent);
        // An answer that did not arrive whole is never offered as the body. What did arrive may be
        // in partialBody, which is held to the same cap.
        EXPECT_TRUE(r.body.empty());
        EXPECT_LE(r.partialBody.size(), target.limits.maxAnswerBytes);
    }
}

TEST_F(TransferTest, AnAnswerOfExactlyTheCapIsReadAndOneByteMoreIsNot) {
    TestServer server;
    endpoint::Target target = targetOf(server);
    // A small cap of its own lets both sides of the boundary be tested cheaply: 1000 bytes pass,
    // 1001 do not.
    target.limits.maxAnswerBytes = 1000;
    const std::string exactly(1000, 'a');
    server.willAnswer({200, exactly});
    TransferResult r = runTransfer(requestFor(target), {});
    EXPECT_EQ(r.status, TransferStatus::Answered) << r.error;
    EXPECT_EQ(r.body, exactly);
    server.willAnswer({200, exactly + "a"});
    r = runTransfer(requestFor(target), {});
    EXPECT_EQ(r.status, TransferStatus::Failed);
    EXPECT_EQ(r.reason, FailureReason::TooLarge);
}

// A redirect is an answer like any other: the signature goes to the
// portal's address alone.
TEST_F(TransferTest, ARedirectIsNotFollowed) {
    TestServer server;
    server.willAnswer(
        {302, "<a href=\"/jinam\">jinam</a>", {{"Location", server.baseUrl() + "/jinam"}}});
    const TransferResult r = runTransfer(requestFor(targetOf(server)), {});
    EXPECT_EQ(r.status, TransferStatus::Answered) << r.error;
    EXPECT_EQ(r.httpStatus, 302);
    const auto requests = server.requests();
    // The redirect points back to this same server, so following it would show up as a second
    // recorded request.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].requestLine, "POST /dpr/epo_podani?email=jan%40x.cz HTTP/1.1");
}

// The user cancels while the portal says nothing: the sending ends then,
// not when a time limit runs out, and counts as sent.
TEST_F(TransferTest, CancelEndsTheSendingAtOnce) {
    TestServer server;
    // The answer is held back for 30 seconds, longer than the 20 second limit, so a cancel that
    // went unnoticed would end as TimedOut and fail the status check.
    server.willAnswer({200, "potvrzení", {}, 30});
    int calls = 0;
    const TransferResult r = runTransfer(
        requestFor(targetOf(server)), [&] { return ++calls < 3 || server.requests().empty(); }, 20);
    // The callback returns true to carry on. It first returns false on the third call or later,
    // and not before the server has recorded the request, which is why requestSent must be true.
    EXPECT_EQ(r.status, TransferStatus::Cancelled) << r.error;
    EXPECT_TRUE(r.requestSent);
    EXPECT_TRUE(r.body.empty());
}

}  // namespace
