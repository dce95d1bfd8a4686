#include "submit/Transfer.h"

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
        curl.slist_append(nullptr, (std::string("Content-Type: ") + portal::kContentType).c_str()));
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
    if (request_.share) set(curl.easy_setopt(e, CURLOPT_SHARE, request_.share));
    set(curl.easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https"));
    set(curl.easy_setopt(e, CURLOPT_POST, 1L));
    set(curl.easy_setopt(e, CURLOPT_POSTFIELDS, request_.body.data()));
    set(curl.easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request_.body.size())));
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
    result_.status = result_.reason == FailureReason::TimedOut ? TransferStatus::TimedOut
                                                               : TransferStatus::Failed;
    result_.error = errorBuffer_[0] ? errorBuffer_ : loadedCurl().easy_strerror(code);
    // A broken-off answer is no answer, but what came is kept aside.
    result_.partialBody = std::move(result_.body);
    result_.body.clear();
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
        case CURLE_COULDNT_RESOLVE_PROXY:
            return FailureReason::HostNotFound;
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
