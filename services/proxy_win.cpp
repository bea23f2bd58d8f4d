#include <windows.h>

#include <winhttp.h>

#include <algorithm>
#include <atomic>
#include <climits>

#include "base/system_library.h"
#include "base/win_handles.h"
#include "services/proxy.h"

namespace kts {
namespace {

// WinHTTP's proxy functions, from the system's winhttp.dll loaded at the
// first request that needs them: the client makes no request through
// WinHTTP itself, and loading it with the program would lengthen every start.
class WinHttpApi {
public:
    WinHttpApi() {
        whole_ = library_.Bind(getUserConfig, "WinHttpGetIEProxyConfigForCurrentUser") &
                 library_.Bind(open, "WinHttpOpen") &
                 library_.Bind(setTimeouts, "WinHttpSetTimeouts") &
                 library_.Bind(getProxyForUrl, "WinHttpGetProxyForUrl") &
                 library_.Bind(closeHandle, "WinHttpCloseHandle");
    }
    explicit operator bool() const { return whole_; }

    decltype(&::WinHttpGetIEProxyConfigForCurrentUser) getUserConfig = nullptr;
    decltype(&::WinHttpOpen) open = nullptr;
    decltype(&::WinHttpSetTimeouts) setTimeouts = nullptr;
    decltype(&::WinHttpGetProxyForUrl) getProxyForUrl = nullptr;
    decltype(&::WinHttpCloseHandle) closeHandle = nullptr;

private:
    SystemLibrary library_{L"winhttp.dll"};
    bool whole_ = false;
};

// A text that WinHTTP allocated for its caller, freed with GlobalFree.
class GlobalText {
public:
    explicit GlobalText(wchar_t* text) : text_(text) {}
    GlobalText(const GlobalText&) = delete;
    GlobalText& operator=(const GlobalText&) = delete;
    ~GlobalText() {
        if (text_ != nullptr) {
            GlobalFree(text_);
        }
    }
    std::string Utf8() const { return Utf16ToUtf8(U(text_)); }

private:
    wchar_t* text_;
};

// What the automatic configuration answers for `url`: auto-detection first
// when it is on, then the configuration script's address.
AutoProxyAnswer AskAutomaticConfiguration(const WinHttpApi& api, bool detect,
                                          const std::wstring& script, const std::string& url,
                                          std::chrono::milliseconds budget) {
    HINTERNET session = api.open(L"", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                 WINHTTP_NO_PROXY_BYPASS, 0);
    if (session == nullptr) {
        return {};
    }
    const int limit = static_cast<int>(std::clamp<long long>(budget.count(), 1, INT_MAX));
    api.setTimeouts(session, limit, limit, limit, limit);
    WINHTTP_AUTOPROXY_OPTIONS options{};
    if (detect) {
        options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
        options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    }
    if (!script.empty()) {
        options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
        options.lpszAutoConfigUrl = script.c_str();
    }
    options.fAutoLogonIfChallenged = TRUE;
    WINHTTP_PROXY_INFO info{};
    const BOOL answered = api.getProxyForUrl(session, WideFromUtf8(url).c_str(), &options, &info);
    api.closeHandle(session);
    const GlobalText proxy(info.lpszProxy), bypass(info.lpszProxyBypass);
    AutoProxyAnswer answer;
    if (!answered) {
        return answer;
    }
    answer.proxy = proxy.Utf8();
    answer.kind = info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY && !answer.proxy.empty()
                      ? AutoProxyAnswer::Kind::Proxy
                      : AutoProxyAnswer::Kind::Direct;
    return answer;
}

// A look-up that the caller and its thread share; the last to let go of it
// frees it.
struct Lookup {
    LONG holders = 2;
    const WinHttpApi* api = nullptr;
    bool detect = false;
    std::wstring script;
    std::string url;
    std::chrono::milliseconds budget{0};
    ScopedHandle done{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    AutoProxyAnswer answer;  // written by the thread before `done`
};

void LetGo(Lookup* lookup) {
    if (InterlockedDecrement(&lookup->holders) == 0) {
        delete lookup;
    }
}

DWORD WINAPI RunLookup(void* parameter) {
    auto* lookup = static_cast<Lookup*>(parameter);
    lookup->answer = AskAutomaticConfiguration(*lookup->api, lookup->detect, lookup->script,
                                               lookup->url, lookup->budget);
    SetEvent(lookup->done.Get());
    LetGo(lookup);
    return 0;
}

// The automatic configuration's answer within `budget`: the look-up runs on
// a thread of its own, which is left to finish alone when it takes longer
// (WinHTTP's own time limits do not hold for the script's download under
// Wine), and the answer then counts as failed.
AutoProxyAnswer AskWithin(const WinHttpApi& api, bool detect, std::wstring script, std::string url,
                          std::chrono::milliseconds budget) {
    if (budget.count() <= 0) {
        return {};
    }
    auto* lookup = new Lookup;
    lookup->api = &api;
    lookup->detect = detect;
    lookup->script = std::move(script);
    lookup->url = std::move(url);
    lookup->budget = budget;
    const HANDLE thread =
        lookup->done ? CreateThread(nullptr, 0, &RunLookup, lookup, 0, nullptr) : nullptr;
    if (thread == nullptr) {
        delete lookup;
        return {};
    }
    CloseHandle(thread);
    AutoProxyAnswer answer;
    if (WaitForSingleObject(lookup->done.Get(), static_cast<DWORD>(budget.count())) ==
        WAIT_OBJECT_0) {
        answer = lookup->answer;
    }
    LetGo(lookup);
    return answer;
}

// When auto-detection alone found no configuration, it is not tried again
// for a while: on a network without one a try can take seconds, which every
// request would pay. The settings themselves are still read each time.
constexpr ULONGLONG kDetectionPauseMs = 5 * 60 * 1000;
std::atomic<ULONGLONG> g_detectionFailedAt{0};  // GetTickCount64's, 0 for none

bool DetectionPaused() {
    const ULONGLONG failedAt = g_detectionFailedAt;
    return failedAt != 0 && GetTickCount64() - failedAt < kDetectionPauseMs;
}

}  // namespace

std::optional<std::string> SystemProxyForUrl(const std::string& url,
                                             std::chrono::milliseconds budget) {
    const std::optional<UrlParts> parts = SplitUrl(url);
    if (!parts || (parts->scheme != "http" && parts->scheme != "https")) {
        return std::string();
    }
    const WinHttpApi& api = LoadedOnce<WinHttpApi>();
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
    if (!api || !api.getUserConfig(&config)) {
        return std::string();
    }
    const GlobalText script(config.lpszAutoConfigUrl), proxy(config.lpszProxy),
        bypass(config.lpszProxyBypass);
    ProxySettings settings;
    settings.autoDetect = config.fAutoDetect != FALSE;
    settings.autoConfigUrl = script.Utf8();
    settings.proxy = proxy.Utf8();
    settings.bypass = bypass.Utf8();
    const bool detect = settings.autoDetect && !DetectionPaused();
    AutoProxyAnswer automatic;
    if (detect || !settings.autoConfigUrl.empty()) {
        automatic = AskWithin(api, detect, WideFromUtf8(settings.autoConfigUrl), url, budget);
        if (detect && settings.autoConfigUrl.empty()) {
            g_detectionFailedAt = automatic.kind == AutoProxyAnswer::Kind::Failed
                                      ? std::max<ULONGLONG>(GetTickCount64(), 1)
                                      : 0;
        }
    }
    return ChooseProxy(settings, automatic, url);
}

}  // namespace kts
