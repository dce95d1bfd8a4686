#include "submit/Transfer.h"

#include <algorithm>
#include <cerrno>

#include <unistd.h>

#include "submit/Proxy.h"

RequestBody inMemoryBody(std::string bytes, std::string contentType) {
    RequestBody body;
    body.bytes = std::move(bytes);
    body.contentType = std::move(contentType);
    return body;
}

Transfer::Transfer(TransferRequest request) : request_(std::move(request)) {
    const CurlLoad& load = loadCurl();
    if (!load.loaded) {
        result_.status = TransferStatus::Failed;
        result_.reason = FailureReason::Other;
        result_.error = load.error;
        return;
    }
    const CurlLibrary& curl = load.library;
    multi_.reset(curl.multi_init());
    easy_.reset(curl.easy_init());
    headers_.reset(
        curl.slist_append(nullptr, ("Content-Type: " + request_.body.contentType).c_str()));
    // Without this, larger bodies first wait for a "100 Continue".
    const bool expectRemoved = headers_ && curl.slist_append(headers_.get(), "Expect:");
    if (!multi_ || !easy_ || !expectRemoved) {
        result_.status = TransferStatus::Failed;
        result_.error = "out of memory";
        return;
    }
    CURL* e = easy_.get();
    const TransferLimits& lim = request_.limits;
    bool ok = true;
    auto set = [&ok](CURLcode rc) { ok = ok && rc == CURLE_OK; };
    set(curl.easy_setopt(e, CURLOPT_URL, request_.url.c_str()));
    // A connection of its own for each filing, closed after its answer: on a
    // kept-alive one, bytes a server or proxy sent past an answer's length
    // would be read as the answer to the next filing.
    set(curl.easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L));
    set(curl.easy_setopt(e, CURLOPT_FORBID_REUSE, 1L));
    // The proxy is decided by the caller (an empty one means none, not
    // libcurl's own look into the environment), so a failure can name it.
    set(curl.easy_setopt(e, CURLOPT_PROXY, request_.proxy.c_str()));
    set(curl.easy_setopt(e, CURLOPT_NOPROXY, ""));
    set(curl.easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https"));
    set(curl.easy_setopt(e, CURLOPT_POST, 1L));
    set(curl.easy_setopt(e, CURLOPT_READFUNCTION, &Transfer::onRead));
    set(curl.easy_setopt(e, CURLOPT_READDATA, this));
    set(curl.easy_setopt(e, CURLOPT_SEEKFUNCTION, &Transfer::onSeek));
    set(curl.easy_setopt(e, CURLOPT_SEEKDATA, this));
    set(curl.easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request_.body.length())));
    set(curl.easy_setopt(e, CURLOPT_HTTPHEADER, headers_.get()));
    set(curl.easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L));
    set(curl.easy_setopt(e, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2)));
    set(curl.easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L));
    set(curl.easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L));
    if (!request_.caBundle.empty())
        set(curl.easy_setopt(e, CURLOPT_CAINFO, request_.caBundle.c_str()));
    set(curl.easy_setopt(e, CURLOPT_NOSIGNAL, 1L));
    set(curl.easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, lim.connectTimeoutMs));
    set(curl.easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, lim.stallBytesPerSecond));
    set(curl.easy_setopt(e, CURLOPT_LOW_SPEED_TIME, lim.stallSeconds));
    set(curl.easy_setopt(e, CURLOPT_TIMEOUT_MS, lim.overallTimeoutMs));
    // A declared length over the cap ends the transfer before any byte;
    // onData cuts off an answer of unknown length.
    set(curl.easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE,
                         static_cast<curl_off_t>(lim.maxAnswerBytes)));
    set(curl.easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::onData));
    set(curl.easy_setopt(e, CURLOPT_WRITEDATA, this));
    set(curl.easy_setopt(e, CURLOPT_ERRORBUFFER, errorBuffer_));
    if (!ok) {
        result_.status = TransferStatus::Failed;
        result_.error = "cannot set up the transfer";
        return;
    }
    if (curl.multi_add_handle(multi_.get(), e) != CURLM_OK) {
        result_.status = TransferStatus::Failed;
        result_.error = "cannot start the transfer";
        return;
    }
    attached_ = true;
}

Transfer::~Transfer() {
    detach();
}

void Transfer::detach() {
    if (attached_) loadedCurl().multi_remove_handle(multi_.get(), easy_.get());
    attached_ = false;
}

size_t Transfer::onData(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<Transfer*>(self);
    const size_t n = size * count;
    if (n > t->request_.limits.maxAnswerBytes - t->result_.body.size()) {
        t->tooLarge_ = true;
        return 0;  // libcurl ends the transfer with a write error
    }
    t->result_.body.append(data, n);
    return n;
}

size_t Transfer::onRead(char* buffer, size_t size, size_t count, void* self) {
    auto* t = static_cast<Transfer*>(self);
    const RequestBody& body = t->request_.body;
    const uint64_t left = body.length() - std::min(body.length(), t->bodyRead_);
    const size_t want = static_cast<size_t>(std::min<uint64_t>(left, size * count));
    if (want == 0) return 0;
    if (!body.file) {
        body.bytes.copy(buffer, want, static_cast<size_t>(t->bodyRead_));
        t->bodyRead_ += want;
        return want;
    }
    ssize_t got = -1;
    if (*body.file) {
        do {
            got = pread(body.file->get(), buffer, want, static_cast<off_t>(t->bodyRead_));
        } while (got < 0 && errno == EINTR);
    }
    if (got <= 0) {
        t->bodyChanged_ = true;  // unreadable, or shorter than it was
        return CURL_READFUNC_ABORT;
    }
    t->bodyRead_ += static_cast<uint64_t>(got);
    if (t->bodyRead_ == body.size) {
        // The last bytes go out only when nothing was written to the file
        // since it was checked: what is sent is what was compared.
        struct stat now {};
        if (fstat(body.file->get(), &now) != 0 || now.st_size != body.st.st_size ||
            now.st_ctim.tv_sec != body.st.st_ctim.tv_sec ||
            now.st_ctim.tv_nsec != body.st.st_ctim.tv_nsec) {
            t->bodyChanged_ = true;
            return CURL_READFUNC_ABORT;
        }
    }
    return static_cast<size_t>(got);
}

// libcurl rewinds the body when it must send it again (an authenticating proxy).
int Transfer::onSeek(void* self, curl_off_t offset, int origin) {
    auto* t = static_cast<Transfer*>(self);
    if (origin != SEEK_SET || offset < 0 ||
        static_cast<uint64_t>(offset) > t->request_.body.length())
        return CURL_SEEKFUNC_FAIL;
    t->bodyRead_ = static_cast<uint64_t>(offset);
    return CURL_SEEKFUNC_OK;
}

bool Transfer::step(int waitMs) {
    if (result_.status != TransferStatus::Running) return false;
    const CurlLibrary& curl = loadedCurl();
    int running = 0;
    if (curl.multi_perform(multi_.get(), &running) != CURLM_OK) {
        finish(CURLE_FAILED_INIT);
        return false;
    }
    int queued = 0;
    while (CURLMsg* msg = curl.multi_info_read(multi_.get(), &queued)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy_.get()) {
            finish(msg->data.result);
            return false;
        }
    }
    if (running == 0) {
        finish(CURLE_FAILED_INIT);
        return false;
    }
    curl.multi_poll(multi_.get(), nullptr, 0, waitMs, nullptr);
    return true;
}

void Transfer::cancel() {
    if (result_.status != TransferStatus::Running) return;
    noteWhatWasSent();
    detach();
    result_.status = TransferStatus::Cancelled;
    // The answer may have come whole before the user gave up on the rest.
    result_.partialBody = std::move(result_.body);
    result_.body.clear();
}

void Transfer::noteWhatWasSent() {
    long headerBytes = 0;
    curl_off_t bodyBytes = 0;
    const CurlLibrary& curl = loadedCurl();
    curl.easy_getinfo(easy_.get(), CURLINFO_REQUEST_SIZE, &headerBytes);
    curl.easy_getinfo(easy_.get(), CURLINFO_SIZE_UPLOAD_T, &bodyBytes);
    result_.requestSent = headerBytes > 0 || bodyBytes > 0;
}

void Transfer::finish(CURLcode code) {
    noteWhatWasSent();
    detach();
    if (code == CURLE_OK) {
        result_.status = TransferStatus::Answered;
        loadedCurl().easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &result_.httpStatus);
        return;
    }
    result_.reason = failureReason(code, tooLarge_);
    if (bodyChanged_) result_.reason = FailureReason::BodyChanged;
    if (!request_.proxy.empty()) {
        // Through a proxy, the only connection made is the one to the proxy,
        // and a tunnel it refused reached nothing beyond it.
        loadedCurl().easy_getinfo(easy_.get(), CURLINFO_HTTP_CONNECTCODE, &result_.proxyStatus);
        const bool tunnelRefused =
            result_.proxyStatus != 0 && (result_.proxyStatus < 200 || result_.proxyStatus >= 300);
        if (tunnelRefused || code == CURLE_COULDNT_CONNECT) result_.reason = FailureReason::Proxy;
        if (result_.reason == FailureReason::Proxy) {
            result_.proxy = proxyAddress(request_.proxy);
            result_.requestSent = false;
        }
    }
    result_.status = result_.reason == FailureReason::TimedOut ? TransferStatus::TimedOut
                                                               : TransferStatus::Failed;
    result_.error = errorBuffer_[0] ? errorBuffer_ : loadedCurl().easy_strerror(code);
    // A broken-off answer is no answer, but what came is kept aside.
    result_.partialBody = std::move(result_.body);
    result_.body.clear();
}

TransferResult withoutBodies(const TransferResult& result) {
    TransferResult r;
    r.status = result.status;
    r.reason = result.reason;
    r.requestSent = result.requestSent;
    r.httpStatus = result.httpStatus;
    r.error = result.error;
    r.proxy = result.proxy;
    r.proxyStatus = result.proxyStatus;
    return r;
}

FailureReason failureReason(CURLcode code, bool tooLarge) {
    if (tooLarge) return FailureReason::TooLarge;
    switch (code) {
        case CURLE_OK:
            return FailureReason::None;
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
            return FailureReason::Untrusted;
        case CURLE_COULDNT_RESOLVE_HOST:
            return FailureReason::HostNotFound;
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_PROXY:
            return FailureReason::Proxy;
        case CURLE_COULDNT_CONNECT:
            return FailureReason::Refused;
        case CURLE_OPERATION_TIMEDOUT:
            return FailureReason::TimedOut;
        case CURLE_FILESIZE_EXCEEDED:
            return FailureReason::TooLarge;
        case CURLE_PARTIAL_FILE:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            return FailureReason::Broken;
        default:
            return FailureReason::Other;
    }
}

TransferResult runTransfer(TransferRequest request, const std::function<bool()>& keepGoing,
                           int pollMs) {
    Transfer transfer(std::move(request));
    while (transfer.step(pollMs))
        if (keepGoing && !keepGoing()) transfer.cancel();
    return transfer.result();
}
