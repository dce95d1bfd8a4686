// One POST to the portal, driven step by step from the caller's thread (the
// GUI thread keeps dispatching events between steps): a signature file, or a
// small form asking about a filing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <sys/stat.h>

#include "common/UniqueFd.h"
#include "submit/Curl.h"
#include "submit/Portal.h"

// How long a sending may take. A portal that accepts the connection and then
// says nothing must not keep the program waiting for ever.
constexpr long kConnectTimeoutMs = 30 * 1000;
// Stalled: fewer than kStallBytesPerSecond for kStallSeconds in a row.
constexpr long kStallBytesPerSecond = 1;
constexpr long kStallSeconds = 60;
constexpr long kOverallTimeoutMs = 5 * 60 * 1000;

struct TransferLimits {
    size_t maxAnswerBytes = portal::kMaxAnswerBytes;
    long connectTimeoutMs = kConnectTimeoutMs;
    long stallBytesPerSecond = kStallBytesPerSecond;
    long stallSeconds = kStallSeconds;
    long overallTimeoutMs = kOverallTimeoutMs;
};

// What is posted: the first `size` bytes of an open regular file, read as
// they are sent, so that a large signature never sits in memory. The file is
// the one that was checked; a change to it before its last byte is read
// (its size or change time differ from `st`) stops the sending.
// Without a file, the small body held in `bytes` (a form) is posted.
struct RequestBody {
    std::shared_ptr<const UniqueFd> file;  // shared by the copies of a request
    uint64_t size = 0;
    struct stat st {};
    std::string bytes;
    std::string contentType = portal::kContentType;

    uint64_t length() const { return file ? size : bytes.size(); }
};

// A body held in memory, of the given content type.
RequestBody inMemoryBody(std::string bytes, std::string contentType);

struct TransferRequest {
    std::string url;       // full URL with the query
    std::string caBundle;  // empty: the system's trust store
    // libcurl's proxy string ("http://host:port", credentials allowed);
    // empty: straight to the portal, whatever the environment says.
    std::string proxy;
    RequestBody body;
    TransferLimits limits;
};

enum class TransferStatus {
    Running,
    Answered,   // an HTTP answer came, whatever its status
    Failed,     // no connection, TLS refused, connection dropped
    TimedOut,   // a limit of TransferLimits ran out
    Cancelled,  // cancel() was called
};

// Why no answer came, as far as the user can act on it.
enum class FailureReason {
    None,
    Untrusted,     // the server's certificate or name did not verify, or TLS failed
    HostNotFound,  // the name does not resolve
    Refused,       // nothing listens there
    TimedOut,      // a limit of TransferLimits ran out
    TooLarge,      // the answer grew past maxAnswerBytes
    Broken,        // the connection broke off
    Other,
    // The proxy did not open the way to the portal: its name does not
    // resolve, nothing listens there, or it refused the tunnel (proxyStatus).
    // Nothing reached the portal.
    Proxy,
    // The signature file could not be read or changed while it was sent; the
    // sending stopped before its last byte.
    BodyChanged,
};

struct TransferResult {
    TransferStatus status = TransferStatus::Running;
    FailureReason reason = FailureReason::None;
    // Some of the request left this machine: when no answer came, the
    // portal may have filed it all the same.
    bool requestSent = false;
    long httpStatus = 0;
    std::string body;   // the answer's body, byte for byte
    std::string error;  // libcurl's explanation when no answer came
    // Proxy: the proxy's address without credentials, and the status it
    // answered the tunnel request with (0: none).
    std::string proxy;
    long proxyStatus = 0;
    // What arrived of the body before the transfer failed, timed out or was
    // cancelled: no answer, but a receipt may lie whole in it.
    std::string partialBody;
};

// The result without its bodies: what an outcome keeps of its transfer.
TransferResult withoutBodies(const TransferResult& result);

// The reason for a libcurl result code; tooLarge when our own cap stopped it.
FailureReason failureReason(CURLcode code, bool tooLarge);

class Transfer {
public:
    explicit Transfer(TransferRequest request);
    ~Transfer();
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    // Waits up to waitMs for network activity and moves the transfer on.
    // False once it has ended (see result()).
    bool step(int waitMs);
    // Ends the transfer at once; the connection is dropped.
    void cancel();
    const TransferResult& result() const { return result_; }

private:
    static size_t onData(char* data, size_t size, size_t count, void* self);
    static size_t onRead(char* buffer, size_t size, size_t count, void* self);
    static int onSeek(void* self, curl_off_t offset, int origin);
    void finish(CURLcode code);
    void noteWhatWasSent();
    void detach();

    TransferRequest request_;
    // Released in reverse: the easy handle before what it points to.
    curlptr::SlistPtr headers_;
    curlptr::MultiPtr multi_;
    curlptr::EasyPtr easy_;
    bool attached_ = false;
    bool tooLarge_ = false;
    bool bodyChanged_ = false;
    uint64_t bodyRead_ = 0;  // the body's bytes handed to libcurl
    char errorBuffer_[CURL_ERROR_SIZE] = {};
    TransferResult result_;
};

// Runs a whole transfer. keepGoing is called between steps (about every
// pollMs); returning false cancels.
TransferResult runTransfer(TransferRequest request, const std::function<bool()>& keepGoing,
                           int pollMs = 50);
