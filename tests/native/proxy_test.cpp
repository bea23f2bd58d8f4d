#include "services/proxy.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace kts {
namespace {

TEST(SplitUrl, ReadsAddressesAsATransferDoes) {
    struct Case {
        const char* url;
        bool readable;
        const char* scheme;
        const char* host;
        long port;
    };
    const Case cases[] = {
        {"http://pkg.localhost:8080/files/a.exe", true, "http", "pkg.localhost", 8080},
        {"https://cdn.example/a.exe?x=1", true, "https", "cdn.example", 443},
        {"HTTP://Cdn.Example/", true, "http", "Cdn.Example", 80},
        {"cdn.example/a.exe", true, "http", "cdn.example", 80},
        {"http://user:secret@cdn.example:81/", true, "http", "cdn.example", 81},
        {"http://[::1]:3128/", true, "http", "[::1]", 3128},
        {"http://127.0.0.1/", true, "http", "127.0.0.1", 80},
        {"file:///srv/update/a.exe", true, "file", "", 0},
        {"", false, "", "", 0},
        {"http://", false, "", "", 0},
        {"http://a b.example/", false, "", "", 0},
        {"http://cdn.example:99999/", false, "", "", 0},
        {"http://cdn.example:-1/", false, "", "", 0},
        {"ht!tp://cdn.example/", false, "", "", 0},
        {"http://[::1/", false, "", "", 0},
    };
    for (const Case& c : cases) {
        const std::optional<UrlParts> parts = SplitUrl(c.url);
        ASSERT_EQ(parts.has_value(), c.readable) << c.url;
        if (!parts) continue;
        EXPECT_EQ(parts->scheme, c.scheme) << c.url;
        EXPECT_EQ(parts->host, c.host) << c.url;
        EXPECT_EQ(parts->port, c.port) << c.url;
    }
}

TEST(ProxyFromList, PicksTheEntryForTheScheme) {
    struct Case {
        const char* list;
        const char* scheme;
        const char* proxy;
    };
    const Case cases[] = {
        // One proxy for every scheme; port 80 when none is named.
        {"proxy.lan:8080", "http", "http://proxy.lan:8080"},
        {"proxy.lan:8080", "https", "http://proxy.lan:8080"},
        {"proxy.lan", "http", "http://proxy.lan:80"},
        {"  proxy.lan:8080  ", "http", "http://proxy.lan:8080"},
        // One per scheme, as Internet Options writes them.
        {"http=hp:1;https=sp:2;ftp=fp:3", "https", "http://sp:2"},
        {"http=hp:1;https=sp:2;ftp=fp:3", "http", "http://hp:1"},
        {"HTTP=hp:1 HTTPS=sp:2", "https", "http://sp:2"},
        {"http=hp:1", "https", ""},
        {"ftp=fp:3", "http", ""},
        // The first of several; an entry for the scheme before one for all.
        {"a.lan:1;b.lan:2", "http", "http://a.lan:1"},
        {"a.lan:1;https=s.lan:2", "https", "http://s.lan:2"},
        {"http=h.lan:1;a.lan:9", "https", "http://a.lan:9"},
        // SOCKS only when nothing else serves the scheme.
        {"http=hp:1;socks=sk:9", "https", "socks4://sk:9"},
        {"socks=sk", "http", "socks4://sk:1080"},
        {"socks=sk:9;https=sp:2", "https", "http://sp:2"},
        // A scheme of the proxy itself, a path after it.
        {"http=http://hp:1/", "http", "http://hp:1"},
        {"https://secure.lan:8443", "http", "https://secure.lan:8443"},
        {"https://secure.lan", "http", "https://secure.lan:443"},
        {"socks5://sk.lan", "https", "socks5://sk.lan:1080"},
        {"ftp://fp.lan:21", "http", ""},
        {"gopher=g:1;ftp://fp.lan:21", "http", ""},
        // IPv6 addresses, with and without a port.
        {"[::1]:3128", "http", "http://[::1]:3128"},
        {"[::1]", "http", "http://[::1]:80"},
        // Broken lists.
        {"", "http", ""},
        {";;  ;\t", "http", ""},
        {"http=", "http", ""},
        {"=x.lan:1", "http", ""},
        {":8080", "http", ""},
        {"http=:8080", "http", ""},
        {"http://", "http", ""},
        {"user@proxy.lan:8080", "http", ""},
        {"proxy.lan:80a", "http", ""},
        {"proxy.lan:123456", "http", ""},
        {"proxy.lan:8080:1", "http", ""},
        {"[::1", "http", ""},
        {"[::1]x", "http", ""},
        {"[::g]:1", "http", ""},
        {"pro xy.lan", "http", "http://pro:80"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ProxyFromList(c.list, c.scheme), c.proxy) << c.list << " for " << c.scheme;
    }
}

TEST(BypassesProxy, MatchesTheListAndLoopback) {
    struct Case {
        const char* list;
        const char* url;
        bool bypassed;
    };
    const Case cases[] = {
        // Loopback always goes direct, unless the list says "<-loopback>".
        {"", "http://localhost/", true},
        {"", "http://LOCALHOST:8080/", true},
        {"", "http://127.0.0.1:18080/", true},
        {"", "http://127.1.2.3/", true},
        {"", "http://[::1]/", true},
        {"", "http://pkg.localhost/", false},
        {"", "http://127.0.0.1.example/", false},
        {"<-loopback>", "http://localhost/", false},
        {"<-LOOPBACK>;<local>", "http://127.0.0.1/", false},
        // "<local>": a name without a dot.
        {"<local>", "http://intranet/", true},
        {"<local>", "http://intranet.lan/", false},
        {"<Local>", "http://files:8080/", true},
        // Patterns, in any letter case.
        {"*.example.com", "http://www.example.com/", true},
        {"*.example.com", "http://WWW.EXAMPLE.COM/", true},
        {"*.example.com", "http://example.com/", false},
        {"*.example.com", "http://www.example.com.evil/", false},
        {"example.com", "http://www.example.com/", false},
        {"10.*", "http://10.1.2.3/", true},
        {"10.*", "http://110.1.2.3/", false},
        {"*", "http://anything.example/", true},
        {"w*w.*.com", "http://www.example.com/", true},
        {"*a*b", "http://aaab/", true},
        // A scheme or a port narrows an entry.
        {"https://secure.example", "https://secure.example/", true},
        {"https://secure.example", "http://secure.example/", false},
        {"host.example:8080", "http://host.example:8080/", true},
        {"host.example:8080", "http://host.example/", false},
        {"host.example:80", "http://host.example/", true},
        {"host.example:0080", "http://host.example/", true},
        {"host.example:99999999999999999999", "http://host.example/", false},
        {"[fe80::1]:81", "http://[fe80::1]:81/", true},
        // Every separator Internet Options and users write.
        {"a.example, b.example;c.example d.example", "http://c.example/", true},
        {"a.example, b.example;c.example\td.example", "http://d.example/", true},
        {"a.example,b.example", "http://b.example/", true},
        // Broken entries name nothing.
        {";;,, ;", "http://cdn.example/", false},
        {":8080", "http://cdn.example:8080/", false},
        {"https://", "https://cdn.example/", false},
    };
    for (const Case& c : cases) {
        const std::optional<UrlParts> parts = SplitUrl(c.url);
        ASSERT_TRUE(parts) << c.url;
        EXPECT_EQ(BypassesProxy(c.list, *parts), c.bypassed) << c.list << " for " << c.url;
    }
}

TEST(BypassesProxy, HostilePatternsEndQuickly) {
    // Backtracking over many stars must stay linear in what it tries.
    std::string pattern;
    for (int i = 0; i < 2000; ++i) pattern += "*a";
    pattern += "b";
    UrlParts address{"http", std::string(5000, 'a'), 80};
    EXPECT_FALSE(BypassesProxy(pattern, address));
    address.host += 'b';
    EXPECT_TRUE(BypassesProxy(pattern, address));
}

TEST(ChooseProxy, AutomaticAnswerThenFixedProxyThenDirect) {
    using Kind = AutoProxyAnswer::Kind;
    ProxySettings fixed;
    fixed.proxy = "http=hp.lan:3128;https=sp.lan:3129";
    fixed.bypass = "direct.localhost;<local>";
    const ProxySettings none;
    struct Case {
        const ProxySettings* settings;
        AutoProxyAnswer automatic;
        const char* url;
        const char* proxy;
    };
    const Case cases[] = {
        {&none, {}, "http://pkg.localhost/a.exe", ""},
        {&fixed, {}, "http://pkg.localhost/a.exe", "http://hp.lan:3128"},
        {&fixed, {}, "https://pkg.localhost/a.exe", "http://sp.lan:3129"},
        {&fixed, {}, "http://direct.localhost/a.exe", ""},
        {&fixed, {}, "http://intranet/a.exe", ""},
        {&fixed, {}, "http://127.0.0.1:18080/col_gg.aspx", ""},
        // Only http and https take a proxy; an unreadable address none.
        {&fixed, {}, "file:///srv/a.exe", ""},
        {&fixed, {}, "http://a b/", ""},
        // What the automatic configuration answers comes first, for every
        // address; when it fails the fixed settings hold.
        {&fixed, {Kind::Direct, ""}, "http://pkg.localhost/a.exe", ""},
        {&none,
         {Kind::Proxy, "pac.lan:8080"},
         "https://pkg.localhost/a.exe",
         "http://pac.lan:8080"},
        {&fixed,
         {Kind::Proxy, "pac.lan:8080;other.lan:1"},
         "http://direct.localhost/",
         "http://pac.lan:8080"},
        {&fixed,
         {Kind::Failed, "pac.lan:8080"},
         "http://pkg.localhost/a.exe",
         "http://hp.lan:3128"},
        {&none, {Kind::Failed, ""}, "http://pkg.localhost/a.exe", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChooseProxy(*c.settings, c.automatic, c.url), c.proxy)
            << c.url << " with " << c.settings->proxy << " / " << c.automatic.proxy;
    }
}

}  // namespace
}  // namespace kts
