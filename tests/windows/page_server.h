// A small HTTP server on loopback for the browser tests: fixed pages by
// path, one connection at a time, on a free port or a given one. It keeps
// the path of every request.
//
// A test server never blocks on a peer. Under Wine a connection whose
// process has ended can stay established with nothing ever arriving on it,
// so every step on a connection waits a bounded time, and the server's
// thread looks at its stop flag every few milliseconds.
#pragma once

#include <winsock2.h>

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/windows/test_support.h"

namespace kts::test {

// How long a test server waits for a peer's next bytes, or for room to send.
constexpr DWORD kPeerWaitMs = 5000;

// A listening socket on loopback, on a free port or a given one.
SOCKET ListenOnLoopback(u_short port, u_short* boundPort);
// The next connection, or INVALID_SOCKET once `stop` is set or on error.
SOCKET AcceptUnlessStopped(SOCKET listener, const std::atomic<bool>& stop);
// A request head (up to its blank line), as far as it arrived within
// kPeerWaitMs of silence and before `stop`.
std::string ReceiveHead(SOCKET client, const std::atomic<bool>& stop);
// Sends all of `data`, giving up after kPeerWaitMs without progress.
void SendAll(SOCKET client, const std::string& data);

using Pages = std::map<std::string, std::string>;

class PageServer {
public:
    explicit PageServer(Pages pages = {}, u_short port = 0);
    PageServer(const PageServer&) = delete;
    PageServer& operator=(const PageServer&) = delete;
    ~PageServer();

    // Adds or replaces a page while the server runs.
    void Set(const std::string& path, std::string body);
    // Unknown paths get this page instead of a 404 (whose page has a title
    // that a browser must not show).
    void SetFallback(std::string body);

    // An address of this server, with the host name given.
    std::string Url(const std::string& path, const char* host = "127.0.0.1") const;
    std::wstring WideUrl(const std::string& path, const char* host = "127.0.0.1") const;

    bool Listening() const { return port_ != 0; }
    // The request paths (with their queries) so far, in order.
    std::vector<std::string> Requests();
    size_t CountRequests(const std::string& path);
    // When `path` was first asked for (system time, as file times are
    // kept), or 0 when it has not been.
    ULONGLONG FirstRequestTime(const std::string& path);
    // Waits until `path` has been asked for `count` times in all, pumping
    // this thread's messages meanwhile (pages report to windows of it).
    bool WaitForRequests(const std::string& path, size_t count, DWORD timeoutMs,
                         KTS_WAIT_SITE_PARAMS);

private:
    void Serve();

    std::mutex mutex_;
    Pages pages_;                          // guarded by mutex_
    std::optional<std::string> fallback_;  // guarded by mutex_
    std::vector<std::string> requests_;    // guarded by mutex_
    std::vector<ULONGLONG> requestTimes_;  // guarded by mutex_, one for each request
    std::atomic<bool> stop_{false};
    SOCKET listener_ = INVALID_SOCKET;
    u_short port_ = 0;
    std::thread thread_;
};

}  // namespace kts::test
