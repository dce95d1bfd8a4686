#include "submit/Transfer.h"

namespace {
void initCurlOnce() {
    static const CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT);
    (void)rc;
}
}  // namespace

Transfer::Transfer(TransferRequest request) : request_(std::move(request)) {
    initCurlOnce();
    multi_.reset(curl_multi_init());
    easy_.reset(curl_easy_init());
    headers_.reset(curl_slist_append(nullptr, "Content-Type: application/pkcs7-signature"));
    // Without this, larger bodies first wait for a "100 Continue".
    const bool expectRemoved = headers_ && curl_slist_append(headers_.get(), "Expect:");
    if (!multi_ || !easy_ || !expectRemoved) {
        result_.status = TransferStatus::Failed;
        result_.error = "out of memory";
        return;
    }
    CURL* e = easy_.get();
    const TransferLimits& lim = request_.limits;
    bool ok = true;
    auto set = [&ok](CURLcode rc) { ok = ok && rc == CURLE_OK; };
    set(curl_easy_setopt(e, CURLOPT_URL, request_.url.c_str()));
    set(curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https"));
    set(curl_easy_setopt(e, CURLOPT_POST, 1L));
    set(curl_easy_setopt(e, CURLOPT_POSTFIELDS, request_.body.data()));
    set(curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request_.body.size())));
    set(curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers_.get()));
    set(curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L));
    set(curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L));
    set(curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L));
    if (!request_.caBundle.empty())
        set(curl_easy_setopt(e, CURLOPT_CAINFO, request_.caBundle.c_str()));
    set(curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L));
    set(curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, lim.connectTimeoutMs));
    set(curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, lim.stallBytesPerSecond));
    set(curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, lim.stallSeconds));
    set(curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, lim.overallTimeoutMs));
    set(curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::onData));
    set(curl_easy_setopt(e, CURLOPT_WRITEDATA, this));
    set(curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errorBuffer_));
    if (!ok) {
        result_.status = TransferStatus::Failed;
        result_.error = "cannot set up the transfer";
        return;
    }
    if (curl_multi_add_handle(multi_.get(), e) != CURLM_OK) {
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
    if (attached_) curl_multi_remove_handle(multi_.get(), easy_.get());
    attached_ = false;
}

size_t Transfer::onData(char* data, size_t size, size_t count, void* self) {
    static_cast<Transfer*>(self)->result_.body.append(data, size * count);
    return size * count;
}

bool Transfer::step(int waitMs) {
    if (result_.status != TransferStatus::Running) return false;
    int running = 0;
    if (curl_multi_perform(multi_.get(), &running) != CURLM_OK) {
        finish(CURLE_FAILED_INIT);
        return false;
    }
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi_.get(), &queued)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy_.get()) {
            finish(msg->data.result);
            return false;
        }
    }
    if (running == 0) {
        finish(CURLE_FAILED_INIT);
        return false;
    }
    curl_multi_poll(multi_.get(), nullptr, 0, waitMs, nullptr);
    return true;
}

void Transfer::cancel() {
    if (result_.status != TransferStatus::Running) return;
    detach();
    result_.status = TransferStatus::Cancelled;
    result_.body.clear();
}

void Transfer::finish(CURLcode code) {
    detach();
    if (code == CURLE_OK) {
        result_.status = TransferStatus::Answered;
        curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &result_.httpStatus);
        return;
    }
    result_.status =
        code == CURLE_OPERATION_TIMEDOUT ? TransferStatus::TimedOut : TransferStatus::Failed;
    result_.error = errorBuffer_[0] ? errorBuffer_ : curl_easy_strerror(code);
    // A broken-off answer is no answer.
    result_.body.clear();
}

TransferResult runTransfer(TransferRequest request, const std::function<bool()>& keepGoing,
                           int pollMs) {
    Transfer transfer(std::move(request));
    while (transfer.step(pollMs))
        if (keepGoing && !keepGoing()) transfer.cancel();
    return transfer.result();
}
