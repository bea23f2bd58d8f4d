// The client's own requests over libcurl's easy interface: a short GET whose
// answer is not read, and the size of a remote file. Every transfer, the
// downloads' too, goes through PerformTransfer: each address through the
// proxy that the user's settings give for it, and over TLS only to a server
// whose certificate the client accepts. Addresses are UTF-8.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace kts {

// The time limit of an HttpGet, connection and proxy look-up included.
inline constexpr std::chrono::seconds kHttpGetLimit{3};

// The most redirects that a transfer follows.
inline constexpr int kMaxRedirects = 5;

using HttpWriteFunction = size_t (*)(char* data, size_t size, size_t count, void* target);

// A GET limited to 3 seconds, connection and proxy look-up included, that
// follows no redirect. Returns the libcurl result code (0 for success), or
// CURLE_FAILED_INIT when no easy handle could be made.
int HttpGet(const char* url, HttpWriteFunction writeFunction = nullptr, void* writeTarget = nullptr,
            bool verbose = false);

// libcurl's debug callback for a verbose HttpGet: one tagged line on
// standard output per block. Always returns 0.
int HttpTrace(CURL* handle, curl_infotype type, char* data, size_t size, void* userdata);

// The Content-Length of the final answer to a HEAD request (redirects
// followed): 0 when that answer carries none, -1 when the transfer failed or
// the answer is an error status.
int32_t HttpQueryContentLength(const char* url);

// True for an address that a redirect may lead to: http and https only.
bool IsFollowableRedirect(const std::string& url);

struct EasyCleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;

// A new easy handle (libcurl set up for the process first); null when none
// could be made.
EasyHandle NewEasyHandle();

// While one lives, every size query and download under way ends itself
// within about a second, keeping what it wrote, and those that start end at
// once: at exit, so that no worker is left inside a transfer.
class ScopedTransferStop {
public:
    ScopedTransferStop();
    ~ScopedTransferStop();
    ScopedTransferStop(const ScopedTransferStop&) = delete;
    ScopedTransferStop& operator=(const ScopedTransferStop&) = delete;
};

// How PerformTransfer goes about a transfer.
struct TransferRules {
    // Up to kMaxRedirects redirects to http and https addresses are followed
    // (CURLE_TOO_MANY_REDIRECTS beyond, CURLE_UNSUPPORTED_PROTOCOL for
    // another scheme); otherwise the first answer is the result.
    bool followRedirects = false;
    // Ends itself while a ScopedTransferStop lives (CURLE_ABORTED_BY_CALLBACK).
    bool stoppable = false;
    // Bounds the whole, proxy look-ups included (CURLE_OPERATION_TIMEDOUT).
    std::optional<std::chrono::steady_clock::time_point> deadline;
};

// Performs the transfer set up on `handle` for `url`, setting options on
// the handle for this call. Each hop takes the proxy that the user's
// settings give for its address, read anew, and a TLS connection carries
// the request only once its server's certificate is accepted
// (CURLE_ABORTED_BY_CALLBACK otherwise).
CURLcode PerformTransfer(CURL* handle, std::string url, const TransferRules& rules);

}  // namespace kts
