#include "tests/windows/page_server.h"

#include "tests/windows/test_support.h"

#include <ws2tcpip.h>

#include <algorithm>

namespace kts::test {

PageServer::PageServer(Pages pages, u_short port) : pages_(std::move(pages)) {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    int size = sizeof(address);
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) == 0 &&
        listen(listener_, 16) == 0) {
        port_ = ntohs(address.sin_port);
    }
    thread_ = std::thread([this] { Serve(); });
}

PageServer::~PageServer() {
    closesocket(listener_);
    thread_.join();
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

size_t PageServer::CountRequests(const std::string& path) {
    const std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<size_t>(std::count(requests_.begin(), requests_.end(), path));
}

bool PageServer::WaitForRequests(const std::string& path, size_t count, DWORD timeoutMs) {
    return PumpUntil([&] { return CountRequests(path) >= count; }, timeoutMs);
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
        const SOCKET client = accept(listener_, nullptr, nullptr);
        if (client == INVALID_SOCKET) {
            return;
        }
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
            const int got = recv(client, buffer, sizeof(buffer), 0);
            if (got <= 0) {
                break;
            }
            request.append(buffer, static_cast<size_t>(got));
        }
        const size_t start = request.find(' ') + 1;
        const std::string path = request.substr(start, request.find(' ', start) - start);
        std::string body = "<title>missing</title>";
        bool found = false;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(path);
            const auto page = pages_.find(path);
            if (page != pages_.end()) {
                body = page->second;
                found = true;
            } else if (fallback_) {
                body = *fallback_;
                found = true;
            }
        }
        const std::string answer =
            std::string(found ? "HTTP/1.0 200 OK" : "HTTP/1.0 404 Not Found") +
            "\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\nConnection: close\r\n\r\n" + body;
        send(client, answer.data(), static_cast<int>(answer.size()), 0);
        shutdown(client, SD_SEND);
        closesocket(client);
    }
}

}  // namespace kts::test
