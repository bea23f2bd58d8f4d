/*
 * A small HTTP/1.0 server on the loopback interface for tests. A background thread accepts one
 * connection at a time, reads the request head, records the path and its arrival time, and answers
 * with the page set for that path, else the fallback body, else a 404 "missing" page, then closes
 * the connection. Pages, fallback and the request log are shared with the test thread under one
 * mutex, so Set and SetFallback may change answers while the server runs. The destructor raises
 * `stop_`, which the 20 ms select steps notice, and joins the thread before closing the listener.
 */
#include "tests/windows/page_server.h"

#include "tests/windows/test_support.h"

#include <ws2tcpip.h>

#include <algorithm>

namespace kts::test {

namespace {

// Waits until the socket can be read (or a connection accepted), for at
// most `timeoutMs`, in short steps so that `stop` is seen at once.
bool WaitReadable(SOCKET socket, const std::atomic<bool>& stop, DWORD timeoutMs) {
    // Elapsed time is an unsigned difference, so it stays right across one wrap of GetTickCount;
    // with INFINITE the limit is in effect never reached, and only `stop` or readiness ends the
    // wait.
    const DWORD start = GetTickCount();
    while (!stop) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(socket, &readable);
        timeval step{0, 20 * 1000};
        const int ready = select(0, &readable, nullptr, nullptr, &step);
        // A positive count means readable; SOCKET_ERROR (-1) ends the wait with false instead of
        // looping on a broken socket.
        if (ready != 0) {
            return ready > 0;
        }
        if (GetTickCount() - start >= timeoutMs) {
            return false;
        }
    }
    return false;
}

}  // namespace

// Port 0 lets the system choose, and the chosen port is read back through getsockname. On any
// failure `boundPort` stays 0 and the socket, possibly INVALID_SOCKET, is still returned for the
// caller to close.
SOCKET ListenOnLoopback(u_short port, u_short* boundPort) {
    *boundPort = 0;
    const SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    int size = sizeof(address);
    if (listener != INVALID_SOCKET &&
        bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) == 0 &&
        listen(listener, 16) == 0) {
        *boundPort = ntohs(address.sin_port);
    }
    return listener;
}

SOCKET AcceptUnlessStopped(SOCKET listener, const std::atomic<bool>& stop) {
    while (!stop) {
        if (WaitReadable(listener, stop, INFINITE)) {
            const SOCKET client = accept(listener, nullptr, nullptr);
            if (client == INVALID_SOCKET) {
                return INVALID_SOCKET;
            }
            // A send timeout keeps a peer that stops reading from holding SendAll, and so the
            // serving thread, for longer than kPeerWaitMs per send.
            const DWORD wait = kPeerWaitMs;
            setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&wait),
                       sizeof(wait));
            return client;
        }
    }
    return INVALID_SOCKET;
}

std::string ReceiveHead(SOCKET client, const std::atomic<bool>& stop) {
    std::string head;
    char buffer[4096];
    // Reading stops at the blank line, at 65536 bytes or more (one last recv can bring it to 65536
    // + 4095), on a closed peer, or after kPeerWaitMs without data.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536 &&
           WaitReadable(client, stop, kPeerWaitMs)) {
        const int got = recv(client, buffer, sizeof(buffer), 0);
        if (got <= 0) {
            break;
        }
        head.append(buffer, static_cast<size_t>(got));
    }
    return head;
}

void SendAll(SOCKET client, const std::string& data) {
    for (size_t sent = 0; sent < data.size();) {
        // Chunks of at most 64 KiB keep the length within int; a partial send resumes from `sent`,
        // and an error or timeout drops the rest without a report.
        const int n = send(client, data.data() + sent,
                           static_cast<int>(std::min<size_t>(data.size() - sent, 65536)), 0);
        if (n <= 0) {
            return;
        }
        sent += static_cast<size_t>(n);
    }
}

PageServer::PageServer(Pages pages, u_short port) : pages_(std::move(pages)) {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    listener_ = ListenOnLoopback(port, &port_);
    // The thread starts last, so `listener_` and `port_` are set before Serve reads them.
    thread_ = std::thread([this] { Serve(); });
}

PageServer::~PageServer() {
    // The thread is joined before the listener is closed, so Serve never waits on a closed socket.
    stop_ = true;
    thread_.join();
    closesocket(listener_);
    WSACleanup();
}

void PageServer::Set(const std::string& path, std::string body) {
    const std::lock_guard<std::mutex> lock(mutex_);
    pages_[path] = std::move(body);
}

void PageServer::SetFallback(std::string body) {
    const std::lock_guard<std::mutex> lock(mutex_);
    fallback_ = std::move(body);
}

std::vector<std::string> PageServer::Requests() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

ULONGLONG PageServer::FirstRequestTime(const std::string& path) {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto first = std::find(requests_.begin(), requests_.end(), path);
    // `requestTimes_` runs parallel to `requests_` by index; 0 means the path was never requested.
    return first == requests_.end() ? 0 : requestTimes_[first - requests_.begin()];
}

size_t PageServer::CountRequests(const std::string& path) {
    const std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<size_t>(std::count(requests_.begin(), requests_.end(), path));
}

bool PageServer::WaitForRequests(const std::string& path, size_t count, DWORD timeoutMs,
                                 const char* waitFile, int waitLine) {
    return PumpUntil([&] { return CountRequests(path) >= count; }, timeoutMs, KTS_WAIT_SITE);
}

std::string PageServer::Url(const std::string& path, const char* host) const {
    return "http://" + std::string(host) + ":" + std::to_string(port_) + path;
}

std::wstring PageServer::WideUrl(const std::string& path, const char* host) const {
    const std::string url = Url(path, host);
    return std::wstring(url.begin(), url.end());
}

void PageServer::Serve() {
    for (;;) {
        const SOCKET client = AcceptUnlessStopped(listener_, stop_);
        if (client == INVALID_SOCKET) {
            return;
        }
        // The time is taken on accept, before the head arrives, so it marks the connection rather
        // than the end of the head.
        FILETIME now{};
        GetSystemTimeAsFileTime(&now);
        const std::string request = ReceiveHead(client, stop_);
        if (request.find(' ') == std::string::npos) {
            closesocket(client);  // a peer that sent no request
            continue;
        }
        // For "GET /a HTTP/1.0", start is 4 and the path is "/a"; without a second space the path
        // runs to the end of the head.
        const size_t start = request.find(' ') + 1;
        const std::string path = request.substr(start, request.find(' ', start) - start);
        std::string body = "<title>missing</title>";
        bool found = false;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(path);
            requestTimes_.push_back(
                ULARGE_INTEGER{{now.dwLowDateTime, now.dwHighDateTime}}.QuadPart);
            const auto page = pages_.find(path);
            if (page != pages_.end()) {
                body = page->second;
                found = true;
            } else if (fallback_) {
                body = *fallback_;
                found = true;
            }
        }
        // The body length and Connection: close let the client stop reading; shutdown sends the
        // end of the stream before the socket is closed.
        SendAll(client, std::string(found ? "HTTP/1.0 200 OK" : "HTTP/1.0 404 Not Found") +
                            "\r\nContent-Type: text/html\r\nContent-Length: " +
                            std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        shutdown(client, SD_SEND);
        closesocket(client);
    }
}

}  // namespace kts::test
