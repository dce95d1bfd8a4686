// A real HTTPS server on 127.0.0.1 (tests/submit/https_server.py) with a CA
// made on the spot. It records every request and answers as told.
#pragma once

#include <string>
#include <vector>

#include "tests/support/TempDir.h"

struct ReceivedRequest {
    std::string requestLine;           // "POST /path?query HTTP/1.1"
    std::vector<std::string> headers;  // "Name: value", in the order sent
    std::string body;
};

struct CannedAnswer {
    CannedAnswer(int status = 200, std::string body = {},
                 std::vector<std::pair<std::string, std::string>> headers = {},
                 double delaySeconds = 0, double stallAfterHeaders = 0)
        : status(status),
          body(std::move(body)),
          headers(std::move(headers)),
          delaySeconds(delaySeconds),
          stallAfterHeaders(stallAfterHeaders) {}
    int status;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    double delaySeconds;       // before anything is sent
    double stallAfterHeaders;  // between the headers and the body
    // The body repeated up to this many bytes, made by the server as it
    // sends (0: the body once).
    long long repeatTo = 0;
    long long closeAfter = -1;      // the connection drops after this many body bytes
    double trickle = 0;             // one body byte, then this many seconds, and so on
    bool noLength = false;          // no Content-Length: the body ends with the connection
    long long declaredLength = -1;  // the Content-Length announced (-1: the body's own)
    bool keepAlive = false;         // the connection stays open for the next request
    // Sent after the body, past its Content-Length: a server or proxy that
    // sends too much.
    std::string excess;
};

class TestServer {
public:
    enum class Certificate {
        ForLocalhost,  // subjectAltName IP:127.0.0.1, issued by caBundle()
        ForOtherHost,  // issued by caBundle() but for another name
    };
    explicit TestServer(Certificate cert = Certificate::ForLocalhost);
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    std::string baseUrl() const;  // https://127.0.0.1:PORT
    int port() const { return port_; }
    // PEM file of the CA that issued the server certificate.
    const std::string& caBundle() const { return caPem_; }
    // PEM file of an unrelated CA.
    const std::string& otherCaBundle() const { return otherCaPem_; }

    void willAnswer(const CannedAnswer& answer);
    // The answer to requests whose path ends in segment ("epo_stav"), in
    // place of willAnswer's.
    void willAnswerAt(const std::string& segment, const CannedAnswer& answer);
    std::vector<ReceivedRequest> requests() const;
    // TLS connections accepted so far.
    int connections() const;

private:
    void writeAnswer(const std::string& name, const CannedAnswer& answer);

    TempDir dir_;
    std::string caPem_;
    std::string otherCaPem_;
    int pid_ = -1;
    int port_ = 0;
};

// An HTTP proxy on 127.0.0.1 (tests/submit/proxy_server.py).
class TestProxy {
public:
    enum class Mode {
        Refuse,  // every CONNECT answered 403
        Tunnel,  // the tunnel opened, bytes relayed both ways
    };
    explicit TestProxy(Mode mode);
    ~TestProxy();
    TestProxy(const TestProxy&) = delete;
    TestProxy& operator=(const TestProxy&) = delete;

    int port() const { return port_; }
    // The request lines received so far ("CONNECT 127.0.0.1:PORT HTTP/1.1").
    std::vector<std::string> requests() const;

private:
    TempDir dir_;
    int pid_ = -1;
    int port_ = 0;
};

// A port on 127.0.0.1 where nothing listens (it was free a moment ago).
int closedPort();
