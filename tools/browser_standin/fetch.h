// Fetching a page for the stand-in browser control: libcurl on the calling
// thread, which waits for it.
#pragma once

#include <string>

namespace standin {

struct FetchResult {
    bool ok = false;
    long status = 0;
    std::string body;
    std::string finalUrl;
};

// Fetches an address (http, https, file or about:blank), following redirects.
FetchResult Fetch(const std::string& url);

}  // namespace standin
