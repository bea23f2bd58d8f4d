// The client's requests over TLS and across redirects, against the servers
// of tools/net_site.py. Natively libcurl's TLS library checks the
// certificates; under Wine the client's own check does (the Windows tests of
// the same cases). Revocation is checked only there.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "services/http.h"
#include "tests/native/net_site.h"
#include "tests/native/operator_site.h"

namespace kts {
namespace {

using std::chrono::seconds;
using test::NetSite;
using test::Pattern;
using test::ReadFile;

// The bytes are exactly `expected`; a mismatch is told by its sizes and
// first differing offset rather than by the bytes themselves.
testing::AssertionResult SameBytes(const std::string& got, const std::string& expected) {
    if (got == expected) {
        return testing::AssertionSuccess();
    }
    size_t i = 0;
    while (i < got.size() && i < expected.size() && got[i] == expected[i]) ++i;
    return testing::AssertionFailure() << got.size() << " bytes against " << expected.size()
                                       << ", first difference at " << i;
}

class NetworkTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(site_.Running());
        site_.AddFile("pkg.bin", package_);
    }

    std::string LocalPath(const std::string& name) const { return site_.Scratch() + "/" + name; }
    void Download(const std::string& url, const std::string& path) {
        ASSERT_EQ(StartResumableDownload(url.c_str(), path.c_str()), 0) << url;
        ASSERT_TRUE(WaitForDownload(path, seconds(60))) << url;
    }
    // An address on the plain server that redirects to `target`.
    std::string RedirectTo(const std::string& target) const {
        return site_.Url("plain", "/_to?" + target, "pkg.localhost");
    }

    NetSite site_;
    const std::string package_ = Pattern(300000, 7);
};

TEST_F(NetworkTest, TrustedServerGivesSizeAndResumedDownload) {
    const std::string url = site_.Url("good", "/files/pkg.bin");
    EXPECT_EQ(HttpQueryContentLength(url.c_str()), static_cast<int32_t>(package_.size()));
    const std::string path = LocalPath("resumed.bin");
    std::ofstream(path, std::ios::binary) << package_.substr(0, 100001);
    Download(url, path);
    EXPECT_TRUE(SameBytes(ReadFile(path), package_));
    const auto hits = site_.Hits("good");
    ASSERT_FALSE(hits.empty());
    EXPECT_NE(hits.back().find("Range: bytes=100001-"), std::string::npos) << hits.back();
    // The cdn.localhost name is in the certificate too.
    EXPECT_EQ(HttpQueryContentLength(site_.Url("good", "/files/pkg.bin", "cdn.localhost").c_str()),
              static_cast<int32_t>(package_.size()));
}

// Whatever a refused server would send, nothing of it is kept: a partial
// file stays as it was, and no file is made.
TEST_F(NetworkTest, RefusedCertificatesKeepNothing) {
    const std::string prefix = package_.substr(0, 5000);
    for (const char* server : {"untrusted", "wronghost", "expired"}) {
        SCOPED_TRACE(server);
        const std::string url = site_.Url(server, "/files/pkg.bin");
        EXPECT_EQ(HttpQueryContentLength(url.c_str()), -1);
        const std::string partial = LocalPath(std::string("partial-") + server);
        std::ofstream(partial, std::ios::binary) << prefix;
        Download(url, partial);
        EXPECT_TRUE(SameBytes(ReadFile(partial), prefix));
        const std::string fresh = LocalPath(std::string("fresh-") + server);
        Download(url, fresh);
        EXPECT_FALSE(std::filesystem::exists(fresh));
        EXPECT_NE(HttpGet(url.c_str()), CURLE_OK);
        EXPECT_TRUE(site_.Hits(server).empty()) << "no request reached the server";
    }
}

TEST_F(NetworkTest, RedirectsLeadOnlyToHttpAndHttps) {
    const std::string secret = LocalPath("secret.bin");
    std::ofstream(secret, std::ios::binary) << "not for the update folder";
    struct Case {
        std::string url;
        bool followed;
    };
    const Case cases[] = {
        {RedirectTo(site_.Url("good", "/files/pkg.bin")), true},
        {RedirectTo(site_.Url("plain", "/files/pkg.bin", "cdn.localhost")), true},
        {RedirectTo(RedirectTo(site_.Url("good", "/files/pkg.bin"))), true},
        {RedirectTo("file://" + secret), false},
        {RedirectTo("FILE://" + secret), false},
        {RedirectTo("ftp://cdn.localhost/pkg.bin"), false},
        {RedirectTo("gopher://cdn.localhost/pkg.bin"), false},
        {RedirectTo(site_.Url("untrusted", "/files/pkg.bin")), false},
        {RedirectTo(site_.Url("good", "/files/pkg.bin", "elsewhere.localhost")), false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(HttpQueryContentLength(c.url.c_str()),
                  c.followed ? static_cast<int32_t>(package_.size()) : -1);
        const std::string path = LocalPath("redirected-" + std::to_string(n++));
        Download(c.url, path);
        if (c.followed) {
            EXPECT_TRUE(SameBytes(ReadFile(path), package_));
        } else {
            EXPECT_FALSE(std::filesystem::exists(path));
        }
    }
}

TEST_F(NetworkTest, AtMostFiveRedirects) {
    std::string url = site_.Url("good", "/files/pkg.bin");
    for (int redirects = 1; redirects <= 6; ++redirects) {
        url = RedirectTo(url);
        SCOPED_TRACE(redirects);
        const bool followed = redirects <= 5;
        EXPECT_EQ(HttpQueryContentLength(url.c_str()),
                  followed ? static_cast<int32_t>(package_.size()) : -1);
        const std::string path = LocalPath("chain-" + std::to_string(redirects));
        Download(url, path);
        EXPECT_EQ(std::filesystem::exists(path), followed);
    }
}

}  // namespace
}  // namespace kts
