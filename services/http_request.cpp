#include "services/http_request.h"

#include <atomic>
#include <cstdio>
#include <string_view>
#include <utility>

#include "services/http_headers.h"
#include "services/proxy.h"
#include "services/tls_check.h"

namespace kts {
namespace {

using Clock = std::chrono::steady_clock;

// The longest that finding the proxy of one address may take (an automatic
// configuration script fetched and run, say).
constexpr std::chrono::milliseconds kProxyLookupLimit{5000};

// Discards the body of an HttpGet without a write function.
size_t DiscardBody(char*, size_t size, size_t count, void*) { return size * count; }

size_t ReadLengthHeader(char* data, size_t size, size_t count, void* target) {
    const std::string_view line(data, size * count);
    auto* result = static_cast<int32_t*>(target);
    // Only the final answer counts: a redirect's length is its own body's.
    if (IsStatusLine(line)) {
        *result = 0;
    }
    int32_t value = 0;
    if (ReadContentLengthLine(line, &value)) {
        *result = value;
    }
    return count;
}

// libcurl calls this once the connection of a request stands (TLS
// handshake done) and before the request is sent on it. The scheme and
// address are libcurl's own for the request; a TLS connection without a host
// to check its certificate against is refused.
int CheckConnection(void* handle, char*, char*, int, int) {
    const char* scheme = nullptr;
    const char* url = nullptr;
    curl_easy_getinfo(handle, CURLINFO_SCHEME, &scheme);
    curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &url);
    const bool tls = scheme != nullptr &&
                     (std::string_view(scheme) == "HTTPS" || std::string_view(scheme) == "https");
    const std::optional<UrlParts> parts = url != nullptr ? SplitUrl(url) : std::nullopt;
    if (tls && (!parts || parts->host.empty())) {
        return CURL_PREREQFUNC_ABORT;
    }
    return ServerCertificateAccepted(handle, tls, parts ? parts->host : std::string())
               ? CURL_PREREQFUNC_OK
               : CURL_PREREQFUNC_ABORT;
}

// How many ScopedTransferStop objects live: while one does, every stoppable
// transfer ends itself.
std::atomic<int> g_transferStops{0};

// libcurl calls this during a transfer, also while it connects or waits for
// data (about once a second then); non-zero aborts the transfer.
int AbortWhenStopping(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return g_transferStops > 0 ? 1 : 0;
}

std::chrono::milliseconds Until(Clock::time_point deadline) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
}

}  // namespace

EasyHandle NewEasyHandle() {
    // libcurl's global set-up is not thread-safe; a function-local static is.
    static const CURLcode globalInit = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (globalInit != CURLE_OK) {
        return nullptr;
    }
    return EasyHandle(curl_easy_init());
}

bool IsFollowableRedirect(const std::string& url) {
    const std::optional<UrlParts> parts = SplitUrl(url);
    return parts && (parts->scheme == "http" || parts->scheme == "https");
}

ScopedTransferStop::ScopedTransferStop() { ++g_transferStops; }
ScopedTransferStop::~ScopedTransferStop() { --g_transferStops; }

CURLcode PerformTransfer(CURL* handle, std::string url, const TransferRules& rules) {
    curl_easy_setopt(handle, CURLOPT_PREREQFUNCTION, &CheckConnection);
    curl_easy_setopt(handle, CURLOPT_PREREQDATA, handle);
    // A proxy's answer to CONNECT is not an answer of the server.
    curl_easy_setopt(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    if (rules.stoppable) {
        curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &AbortWhenStopping);
        curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    }
    ConfigureTls(handle);
    for (int redirects = 0;; ++redirects) {
        if (rules.stoppable && g_transferStops > 0) {
            return CURLE_ABORTED_BY_CALLBACK;
        }
        std::chrono::milliseconds budget = kProxyLookupLimit;
        if (rules.deadline) {
            budget = std::min(budget, Until(*rules.deadline));
        }
        if (const std::optional<std::string> proxy = SystemProxyForUrl(url, budget)) {
            curl_easy_setopt(handle, CURLOPT_PROXY, proxy->c_str());
        }
        if (rules.deadline) {
            const std::chrono::milliseconds left = Until(*rules.deadline);
            if (left.count() <= 0) {
                return CURLE_OPERATION_TIMEDOUT;
            }
            curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
        }
        curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
        const CURLcode result = curl_easy_perform(handle);
        long status = 0;
        const char* next = nullptr;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &next);
        if (!rules.followRedirects || next == nullptr || status < 300 || status > 399) {
            return result;
        }
        if (redirects == kMaxRedirects) {
            return CURLE_TOO_MANY_REDIRECTS;
        }
        if (!IsFollowableRedirect(next)) {
            return CURLE_UNSUPPORTED_PROTOCOL;
        }
        url = next;
    }
}

int HttpGet(const char* url, HttpWriteFunction writeFunction, void* writeTarget, bool verbose) {
    const Clock::time_point deadline = Clock::now() + kHttpGetLimit;
    EasyHandle handle = NewEasyHandle();
    if (!handle) {
        return CURLE_FAILED_INIT;
    }
    if (verbose) {
        curl_easy_setopt(handle.get(), CURLOPT_VERBOSE, 1L);
        curl_easy_setopt(handle.get(), CURLOPT_DEBUGFUNCTION, &HttpTrace);
    }
    // libcurl's own default writes the body to standard output.
    curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION,
                     writeFunction != nullptr ? writeFunction : &DiscardBody);
    if (writeTarget != nullptr) {
        curl_easy_setopt(handle.get(), CURLOPT_WRITEDATA, writeTarget);
    }
    curl_easy_setopt(handle.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle.get(), CURLOPT_CONNECTTIMEOUT,
                     static_cast<long>(kHttpGetLimit.count()));
    TransferRules rules;
    rules.deadline = deadline;
    return PerformTransfer(handle.get(), url, rules);
}

int HttpTrace(CURL*, curl_infotype type, char* data, size_t size, void*) {
    const char* tag = nullptr;
    switch (type) {
        case CURLINFO_TEXT:
            tag = "[TEXT]";
            break;
        case CURLINFO_HEADER_IN:
            tag = "[HEADER_IN]";
            break;
        case CURLINFO_HEADER_OUT:
            tag = "[HEADER_OUT]";
            break;
        case CURLINFO_DATA_IN:
            tag = "[DATA_IN]";
            break;
        case CURLINFO_DATA_OUT:
            tag = "[DATA_OUT]";
            break;
        default:
            return 0;
    }
    // The block is not NUL-terminated: write exactly its bytes.
    std::fputs(tag, stdout);
    std::fwrite(data, 1, size, stdout);
    std::fputc('\n', stdout);
    return 0;
}

int32_t HttpQueryContentLength(const char* url) {
    // The query decides an update check: bound it, the redirects and the
    // proxy look-ups included.
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
    EasyHandle handle = NewEasyHandle();
    if (!handle) {
        return -1;
    }
    int32_t result = 0;
    curl_easy_setopt(handle.get(), CURLOPT_NOBODY, 1L);
    curl_easy_setopt(handle.get(), CURLOPT_HEADERFUNCTION, &ReadLengthHeader);
    curl_easy_setopt(handle.get(), CURLOPT_HEADERDATA, &result);
    curl_easy_setopt(handle.get(), CURLOPT_HEADER, 0L);
    // Do not take an error page's length for the file's.
    curl_easy_setopt(handle.get(), CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(handle.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle.get(), CURLOPT_CONNECTTIMEOUT, 3L);
    TransferRules rules;
    rules.followRedirects = true;
    rules.stoppable = true;
    rules.deadline = deadline;
    if (PerformTransfer(handle.get(), url, rules) != CURLE_OK) {
        return -1;
    }
    return result;
}

}  // namespace kts
