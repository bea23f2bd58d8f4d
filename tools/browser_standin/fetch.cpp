// The stand-in's page fetching, with libcurl.
#include "tools/browser_standin/fetch.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>

namespace standin {
namespace {

// The cap is 8u << 20 = 8,388,608 bytes (8 MiB) of body per fetch.
constexpr size_t kMaxPageBytes = 8u << 20;

// libcurl write callback. It appends only what fits under the cap but reports every byte as taken,
// because returning less than size * count makes libcurl abort the transfer with a write error.
size_t Collect(char* data, size_t size, size_t count, void* target) {
    auto* body = static_cast<std::string*>(target);
    const size_t bytes = size * count;
    // A page beyond the limit is cut there, as a truncated page.
    const size_t room = kMaxPageBytes - std::min(kMaxPageBytes, body->size());
    body->append(data, std::min(bytes, room));
    return bytes;
}

}  // namespace

FetchResult Fetch(const std::string& url) {
    FetchResult result;
    result.finalUrl = url;
    if (url == "about:blank") {
        result.ok = true;
        return result;
    }
    static std::once_flag once;
    // curl_global_init runs once per process, even when several threads fetch at the same time.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CURL* curl = curl_easy_init();
    if (curl == nullptr) {
        return result;
    }
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 5L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 15L);
    // Timeouts must not use signals, since the fetch runs on the caller's thread.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https,file");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &result.body);
    const CURLcode code = curl_easy_perform(curl);
    // The status stays 0 when no response code was received.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
    char* effective = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK &&
        effective != nullptr) {
        result.finalUrl = effective;
    }
    curl_easy_cleanup(curl);
    // Success needs both a clean transfer and a status below 400. A file: fetch reports status 0,
    // so it passes.
    result.ok = code == CURLE_OK && result.status < 400;
    return result;
}

}  // namespace standin
