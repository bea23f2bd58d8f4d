// The client's requests on the network a player may have: the proxy of the
// user's Internet Settings (fixed with a bypass list, or a configuration
// script), HTTPS servers whose certificates the client checks through the
// chain engine, and redirects. The servers and proxies are those of
// tools/net_site.py, which scripts/lib/with-net-site.sh starts around each
// test (KTS_NET_SITE). Each test puts the prefix's proxy settings and trusted
// authorities back as it found them.
#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>
#include <wincrypt.h>
#include <wininet.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "services/file_io.h"
#include "services/http.h"
#include "services/update.h"
#include "tests/windows/service_test_support.h"
#include "tests/windows/test_support.h"

namespace {

using kts::test::TempFolder;
using kts::test::Utf8;
using kts::test::Wide;
using std::chrono::seconds;

constexpr wchar_t kInternetSettings[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
constexpr wchar_t kConnections[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
// The subject of the throw-away authority that tools/net_site.py makes.
constexpr char kAuthoritySubject[] = "kts test authority";

// Deterministic content that differs at every offset.
std::string Pattern(size_t size) {
    std::string data(size, '\0');
    uint32_t x = 12345;
    for (char& c : data) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 16);
    }
    return data;
}

// The bytes are exactly `expected`; a mismatch is told by its sizes and
// first differing offset rather than by the bytes themselves.
testing::AssertionResult SameBytes(const std::string& got, const std::string& expected) {
    if (got == expected) {
        return testing::AssertionSuccess();
    }
    size_t i = 0;
    while (i < got.size() && i < expected.size() && got[i] == expected[i]) ++i;
    return testing::AssertionFailure()
           << got.size() << " bytes against " << expected.size() << ", first difference at " << i;
}

// One registry value as it was: present or not, its type and bytes.
struct SavedValue {
    SavedValue(const wchar_t* keyPath, const wchar_t* valueName) : key(keyPath), name(valueName) {}
    const wchar_t* key;
    const wchar_t* name;
    bool present = false;
    DWORD type = 0;
    std::vector<BYTE> data;
};

// The user's proxy settings in the prefix, as Internet Options keeps them:
// the Internet Settings values and the connection record that WinHTTP and
// WinINet read. Taken when made, put back exactly when destroyed (a key that
// did not exist is removed again).
class InternetSettings {
public:
    InternetSettings() {
        connectionsExisted_ = KeyExists(kConnections);
        for (SavedValue& value : values_) {
            HKEY opened = nullptr;
            DWORD size = 0;
            if (RegOpenKeyExW(HKEY_CURRENT_USER, value.key, 0, KEY_READ, &opened) !=
                ERROR_SUCCESS) {
                continue;
            }
            const kts::ScopedRegKey key(opened);
            if (RegQueryValueExW(key.Get(), value.name, nullptr, &value.type, nullptr, &size) ==
                ERROR_SUCCESS) {
                value.data.resize(size);
                value.present = RegQueryValueExW(key.Get(), value.name, nullptr, &value.type,
                                                 value.data.data(), &size) == ERROR_SUCCESS;
                value.data.resize(size);
            }
        }
    }
    InternetSettings(const InternetSettings&) = delete;
    InternetSettings& operator=(const InternetSettings&) = delete;
    ~InternetSettings() {
        for (const SavedValue& value : values_) {
            if (value.present) {
                RegSetKeyValueW(HKEY_CURRENT_USER, value.key, value.name, value.type,
                                value.data.data(), static_cast<DWORD>(value.data.size()));
            } else {
                RegDeleteKeyValueW(HKEY_CURRENT_USER, value.key, value.name);
            }
        }
        if (!connectionsExisted_) {
            RegDeleteKeyW(HKEY_CURRENT_USER, kConnections);
        }
    }

    // No proxy and no automatic configuration.
    void Direct() { Write(1, "", "", ""); }
    void FixedProxy(const std::string& proxy, const std::string& bypass) {
        Write(1 | 2, proxy, bypass, "");
    }
    void Script(const std::string& script, const std::string& proxy = "") {
        Write(proxy.empty() ? 1 | 4 : 1 | 2 | 4, proxy, "", script);
    }

private:
    static bool KeyExists(const wchar_t* path) {
        HKEY opened = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &opened) != ERROR_SUCCESS) {
            return false;
        }
        RegCloseKey(opened);
        return true;
    }
    static void SetText(const wchar_t* name, const std::string& text) {
        const std::wstring wide = Wide(text);
        if (text.empty()) {
            RegDeleteKeyValueW(HKEY_CURRENT_USER, kInternetSettings, name);
            return;
        }
        RegSetKeyValueW(HKEY_CURRENT_USER, kInternetSettings, name, REG_SZ, wide.c_str(),
                        static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)));
    }
    static void AppendDword(std::vector<BYTE>& record, DWORD value) {
        const BYTE* bytes = reinterpret_cast<const BYTE*>(&value);
        record.insert(record.end(), bytes, bytes + sizeof(value));
    }
    static void AppendText(std::vector<BYTE>& record, const std::string& text) {
        AppendDword(record, static_cast<DWORD>(text.size()));
        record.insert(record.end(), text.begin(), text.end());
    }

    // Flags: 1 direct, 2 a fixed proxy, 4 a configuration script.
    void Write(DWORD flags, const std::string& proxy, const std::string& bypass,
               const std::string& script) {
        const DWORD enable = (flags & 2) != 0 ? 1 : 0;
        RegSetKeyValueW(HKEY_CURRENT_USER, kInternetSettings, L"ProxyEnable", REG_DWORD, &enable,
                        sizeof(enable));
        SetText(L"ProxyServer", proxy);
        SetText(L"ProxyOverride", bypass);
        SetText(L"AutoConfigURL", script);
        std::vector<BYTE> record;
        AppendDword(record, 0x46);
        AppendDword(record, ++counter_);
        AppendDword(record, flags);
        AppendText(record, proxy);
        AppendText(record, bypass);
        AppendText(record, script);
        record.resize(record.size() + 32, 0);
        RegSetKeyValueW(HKEY_CURRENT_USER, kConnections, L"DefaultConnectionSettings", REG_BINARY,
                        record.data(), static_cast<DWORD>(record.size()));
    }

    SavedValue values_[5] = {{kInternetSettings, L"ProxyEnable"},
                             {kInternetSettings, L"ProxyServer"},
                             {kInternetSettings, L"ProxyOverride"},
                             {kInternetSettings, L"AutoConfigURL"},
                             {kConnections, L"DefaultConnectionSettings"}};
    bool connectionsExisted_ = false;
    DWORD counter_ = 0x100;
};

struct StoreCloser {
    void operator()(HCERTSTORE store) const { CertCloseStore(store, 0); }
};
using ScopedStore = std::unique_ptr<void, StoreCloser>;

// The user's roots as the registry holds them. Through the system store
// (a collection), Wine reports a deletion done that it never writes back.
ScopedStore OpenUserRoots() {
    return ScopedStore(CertOpenStore(CERT_STORE_PROV_SYSTEM_REGISTRY_W, 0, 0,
                                     CERT_SYSTEM_STORE_CURRENT_USER, L"Root"));
}

// Removes every certificate of the throw-away authority from the user's
// roots (one that an ended run left too); how many there were.
int RemoveTestAuthorities() {
    const ScopedStore store = OpenUserRoots();
    int removed = 0;
    PCCERT_CONTEXT found = nullptr;
    while (store && (found = CertFindCertificateInStore(store.get(), X509_ASN_ENCODING, 0,
                                                        CERT_FIND_SUBJECT_STR_A, kAuthoritySubject,
                                                        nullptr)) != nullptr) {
        CertDeleteCertificateFromStore(found);  // frees `found` too
        ++removed;
    }
    return removed;
}

// The throw-away authority trusted by the user for as long as this lives.
class TrustedAuthority {
public:
    explicit TrustedAuthority(const std::string& der) {
        const ScopedStore store = OpenUserRoots();
        added_ =
            store && CertAddEncodedCertificateToStore(
                         store.get(), X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                         static_cast<DWORD>(der.size()), CERT_STORE_ADD_NEW, nullptr);
    }
    TrustedAuthority(const TrustedAuthority&) = delete;
    TrustedAuthority& operator=(const TrustedAuthority&) = delete;
    ~TrustedAuthority() { RemoveTestAuthorities(); }
    bool Added() const { return added_; }

private:
    bool added_ = false;
};

// Wine keeps the chain engine's revocation verdicts as files in the user's
// CryptnetUrlCache, and Wine 8 files the verdict of every certificate under
// one name with the status "not revoked", for the revocation list's
// lifetime: after one check that fetched a list, no certificate is found
// revoked any more. A test starts without those files, clears them before
// each check that must reach the revocation server, and puts back what was
// there.
class RevocationCache {
public:
    RevocationCache() {
        PWSTR path = nullptr;
        if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppDataLow, 0, nullptr, &path))) {
            folder_ = std::wstring(path) + L"\\Microsoft\\CryptnetUrlCache\\Content";
        }
        CoTaskMemFree(path);
        for (const std::wstring& name : Files()) {
            saved_[name] = kts::test::ReadWholeFile(folder_ + L"\\" + name);
        }
        Clear();
    }
    RevocationCache(const RevocationCache&) = delete;
    RevocationCache& operator=(const RevocationCache&) = delete;
    ~RevocationCache() {
        Clear();
        for (const auto& [name, bytes] : saved_) {
            kts::test::WriteTextFile(folder_ + L"\\" + name, bytes);
        }
    }
    void Clear() const {
        for (const std::wstring& name : Files()) {
            DeleteFileW((folder_ + L"\\" + name).c_str());
        }
    }

private:
    std::vector<std::wstring> Files() const {
        std::vector<std::wstring> names;
        WIN32_FIND_DATAW data{};
        kts::ScopedFindFile find(FindFirstFileW((folder_ + L"\\*").c_str(), &data));
        if (folder_.empty() || !find) {
            return names;
        }
        do {
            if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
                names.push_back(data.cFileName);
            }
        } while (FindNextFileW(find.Get(), &data));
        return names;
    }

    std::wstring folder_;
    std::map<std::wstring, std::string> saved_;
};

// The servers of tools/net_site.py, from the folder KTS_NET_SITE names.
class NetSite {
public:
    NetSite() {
        wchar_t value[MAX_PATH] = {};
        const DWORD n = GetEnvironmentVariableW(L"KTS_NET_SITE", value, MAX_PATH);
        folder_ = std::wstring(value, n < MAX_PATH ? n : 0);
        for (wchar_t& c : folder_) {
            if (c == L'/') c = L'\\';
        }
        std::ifstream ports(std::filesystem::path(folder_ + L"\\site\\ports.txt"));
        std::string name;
        int port = 0;
        while (ports >> name >> port) ports_[name] = port;
    }
    bool Running() const { return ports_.count("closed") != 0; }
    int Port(const std::string& server) const { return ports_.at(server); }
    std::string Url(const std::string& server, const std::string& path,
                    const std::string& host = "good.localhost") const {
        const char* scheme = server == "plain" ? "http://" : "https://";
        return scheme + host + ":" + std::to_string(Port(server)) + path;
    }
    // A proxy of the site as Internet Settings names it.
    std::string Proxy(const std::string& server) const {
        return "127.0.0.1:" + std::to_string(Port(server));
    }
    std::string Authority() const { return kts::test::ReadWholeFile(folder_ + L"\\site\\ca.der"); }
    void AddFile(const std::string& name, const std::string& content) const {
        kts::test::WriteTextFile(folder_ + L"\\files\\" + Wide(name), content);
    }
    // The recorded requests of one server or proxy, one JSON object each.
    std::vector<std::string> Hits(const std::string& via) const {
        const std::string log = kts::test::ReadWholeFile(folder_ + L"\\site\\hits.log");
        const std::string tag = "{\"via\": \"" + via + "\"";
        std::vector<std::string> hits;
        size_t start = 0;
        for (size_t end; (end = log.find('\n', start)) != std::string::npos; start = end + 1) {
            if (log.compare(start, tag.size(), tag) == 0) {
                hits.push_back(log.substr(start, end - start));
            }
        }
        return hits;
    }
    // How many recorded requests of `via` contain `text`.
    size_t Count(const std::string& via, const std::string& text) const {
        size_t count = 0;
        for (const std::string& hit : Hits(via)) {
            count += hit.find(text) != std::string::npos ? 1 : 0;
        }
        return count;
    }
    // The revocation list's address, as the revoked certificate names it.
    std::wstring RevocationListUrl() const {
        return L"http://127.0.0.1:" + std::to_wstring(Port("plain")) + L"/ca.crl";
    }

private:
    std::wstring folder_;
    std::map<std::string, int> ports_;
};

class NetworkTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(site_.Running()) << "run through scripts/lib/with-net-site.sh";
        RemoveTestAuthorities();
        settings_.Direct();
        site_.AddFile("pkg.bin", package_);
    }
    void TearDown() override {
        EXPECT_EQ(RemoveTestAuthorities(), 0) << "the test's authority was removed";
        // The chain engine fetched the revocation lists through WinINet,
        // which keeps them in the user's cache.
        DeleteUrlCacheEntryW(site_.RevocationListUrl().c_str());
    }

    std::string LocalPath(const std::string& name) const { return Utf8(local_ / Wide(name)); }
    std::string Read(const std::string& path) const { return kts::test::ReadWholeFile(Wide(path)); }
    bool Exists(const std::string& path) const { return kts::test::Exists(Wide(path)); }
    void Download(const std::string& url, const std::string& path,
                  const kts::DownloadLimits& limits = kts::DownloadLimits()) {
        ASSERT_EQ(kts::StartResumableDownload(url.c_str(), path.c_str(), limits), 0) << url;
        ASSERT_TRUE(kts::WaitForDownload(path, seconds(90))) << url;
    }
    std::string RedirectTo(const std::string& target) const {
        return site_.Url("plain", "/_to?" + target, "pkg.localhost");
    }
    int32_t Size() const { return static_cast<int32_t>(package_.size()); }

    NetSite site_;
    InternetSettings settings_;
    RevocationCache revocations_;
    TempFolder local_{L"net"};
    const std::string package_ = Pattern(300000);
};

// The client trusts what the user's roots vouch for, through an
// intermediate authority that the server sends, for both of its names.
TEST_F(NetworkTest, TrustedServerGivesSizeAndResumedDownload) {
    TrustedAuthority authority(site_.Authority());
    ASSERT_TRUE(authority.Added());
    const std::string url = site_.Url("good", "/files/pkg.bin");
    EXPECT_EQ(kts::HttpQueryContentLength(url.c_str()), Size());
    EXPECT_EQ(
        kts::HttpQueryContentLength(site_.Url("good", "/files/pkg.bin", "cdn.localhost").c_str()),
        Size());
    const std::string path = LocalPath("resumed.bin");
    ASSERT_TRUE(kts::test::WriteTextFile(Wide(path), package_.substr(0, 123457)));
    Download(url, path);
    EXPECT_TRUE(SameBytes(Read(path), package_));
    EXPECT_EQ(site_.Count("good", "Range: bytes=123457-"), 1u);
}

// Nothing of an answer from a server the client does not trust is kept: a
// partial file stays as it was, no file is made, and no request reaches the
// server at all.
TEST_F(NetworkTest, RefusedCertificatesKeepNothing) {
    TrustedAuthority authority(site_.Authority());
    ASSERT_TRUE(authority.Added());
    const std::string prefix = package_.substr(0, 5000);
    // An authority nobody trusts, another host's certificate, an expired
    // one, a revoked one.
    for (const char* server : {"untrusted", "wronghost", "expired", "revoked"}) {
        SCOPED_TRACE(server);
        const std::string url = site_.Url(server, "/files/pkg.bin");
        revocations_.Clear();
        EXPECT_EQ(kts::HttpQueryContentLength(url.c_str()), -1);
        const std::string partial = LocalPath(std::string("partial-") + server);
        ASSERT_TRUE(kts::test::WriteTextFile(Wide(partial), prefix));
        revocations_.Clear();
        Download(url, partial);
        EXPECT_TRUE(SameBytes(Read(partial), prefix));
        const std::string fresh = LocalPath(std::string("fresh-") + server);
        revocations_.Clear();
        Download(url, fresh);
        EXPECT_FALSE(Exists(fresh));
        revocations_.Clear();
        EXPECT_NE(kts::HttpGet(url.c_str()), CURLE_OK);
        EXPECT_EQ(site_.Hits(server).size(), 0u) << "no request reached the server";
    }
    EXPECT_GE(site_.Count("plain", "/ca.crl"), 1u) << "the revocation list was fetched";
}

// Without the authority among the user's roots the chain ends nowhere.
TEST_F(NetworkTest, UntrustedAuthorityIsRefused) {
    const std::string url = site_.Url("good", "/files/pkg.bin");
    EXPECT_EQ(kts::HttpQueryContentLength(url.c_str()), -1);
    const std::string path = LocalPath("untrusted.bin");
    Download(url, path);
    EXPECT_FALSE(Exists(path));
    EXPECT_EQ(site_.Hits("good").size(), 0u);
}

// Revocation is checked where it can be: a revocation server that cannot be
// reached does not block the update.
TEST_F(NetworkTest, UnreachableRevocationServerDoesNotBlock) {
    TrustedAuthority authority(site_.Authority());
    ASSERT_TRUE(authority.Added());
    const std::string url = site_.Url("offline", "/files/pkg.bin");
    EXPECT_EQ(kts::HttpQueryContentLength(url.c_str()), Size());
    const std::string path = LocalPath("offline.bin");
    Download(url, path);
    EXPECT_TRUE(SameBytes(Read(path), package_));
}

TEST_F(NetworkTest, RedirectsLeadOnlyToHttpAndHttps) {
    TrustedAuthority authority(site_.Authority());
    ASSERT_TRUE(authority.Added());
    const std::string secret = LocalPath("secret.bin");
    ASSERT_TRUE(kts::test::WriteTextFile(Wide(secret), "not for the update folder"));
    std::string fileUrl = "file:///" + secret;
    for (char& c : fileUrl) {
        if (c == '\\') c = '/';
    }
    struct Case {
        std::string url;
        bool followed;
    };
    const Case cases[] = {
        {RedirectTo(site_.Url("good", "/files/pkg.bin")), true},
        {RedirectTo(RedirectTo(site_.Url("good", "/files/pkg.bin", "cdn.localhost"))), true},
        {RedirectTo(fileUrl), false},
        {RedirectTo("ftp://cdn.localhost/pkg.bin"), false},
        {RedirectTo(site_.Url("untrusted", "/files/pkg.bin")), false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(kts::HttpQueryContentLength(c.url.c_str()), c.followed ? Size() : -1);
        const std::string path = LocalPath("redirected-" + std::to_string(n++));
        Download(c.url, path);
        EXPECT_TRUE(SameBytes(Read(path), c.followed ? package_ : ""));
    }
    // Five redirects are followed, a sixth is not.
    std::string url = site_.Url("good", "/files/pkg.bin");
    for (int i = 0; i < 5; ++i) url = RedirectTo(url);
    EXPECT_EQ(kts::HttpQueryContentLength(url.c_str()), Size());
    EXPECT_EQ(kts::HttpQueryContentLength(RedirectTo(url).c_str()), -1);
}

// Every kind of request takes the fixed proxy, over TLS through a tunnel;
// an address of the bypass list and loopback go direct.
TEST_F(NetworkTest, FixedProxyCarriesEveryRequest) {
    TrustedAuthority authority(site_.Authority());
    ASSERT_TRUE(authority.Added());
    settings_.FixedProxy(site_.Proxy("proxy"), "direct.localhost;<local>");
    const std::string statistics =
        site_.Url("plain", "/col_gg.aspx?t=5&c=1960l1&u=ab&m=", "stat.localhost");
    EXPECT_EQ(kts::HttpGet(statistics.c_str()), CURLE_OK);
    EXPECT_EQ(site_.Count("proxy", "\"GET\", \"target\": \"" + statistics + "\""), 1u);

    const std::string plain = site_.Url("plain", "/files/pkg.bin", "pkg.localhost");
    EXPECT_EQ(kts::HttpQueryContentLength(plain.c_str()), Size());
    EXPECT_EQ(site_.Count("proxy", "\"HEAD\", \"target\": \"" + plain + "\""), 1u);
    const std::string tls = site_.Url("good", "/files/pkg.bin");
    EXPECT_EQ(kts::HttpQueryContentLength(tls.c_str()), Size());
    const std::string tunnel =
        "\"CONNECT\", \"target\": \"good.localhost:" + std::to_string(site_.Port("good")) + "\"";
    EXPECT_EQ(site_.Count("proxy", tunnel), 1u);

    // Downloads and their resumptions, plain and over TLS.
    for (const std::string& url : {plain, tls}) {
        SCOPED_TRACE(url);
        const std::string path = LocalPath(url == plain ? "plain.bin" : "tls.bin");
        ASSERT_TRUE(kts::test::WriteTextFile(Wide(path), package_.substr(0, 99999)));
        Download(url, path);
        EXPECT_TRUE(SameBytes(Read(path), package_));
    }
    EXPECT_EQ(site_.Count("proxy", "\"GET\", \"target\": \"" + plain + "\""), 1u);
    EXPECT_EQ(site_.Count("proxy", tunnel), 2u);
    EXPECT_EQ(site_.Count("plain", "Range: bytes=99999-"), 1u);
    EXPECT_EQ(site_.Count("good", "Range: bytes=99999-"), 1u);

    // Passed by: the bypass list's host and loopback.
    const size_t throughProxy = site_.Hits("proxy").size();
    for (const char* host : {"direct.localhost", "127.0.0.1", "localhost"}) {
        EXPECT_EQ(kts::HttpQueryContentLength(site_.Url("plain", "/files/pkg.bin", host).c_str()),
                  Size())
            << host;
    }
    EXPECT_EQ(site_.Hits("proxy").size(), throughProxy);
}

// The statistics server receives the very bytes it would without a proxy.
TEST_F(NetworkTest, StatisticsRequestArrivesUnchanged) {
    const std::string url = site_.Url(
        "plain", "/col_gg.aspx?t=6&c=1960l1&u=00000001000306a9&m=0A1B2C3D4E5F&url=ttp%3A%2F%2Fx",
        "stat.localhost");
    EXPECT_EQ(kts::HttpGet(url.c_str()), CURLE_OK);
    settings_.FixedProxy(site_.Proxy("proxy"), "");
    EXPECT_EQ(kts::HttpGet(url.c_str()), CURLE_OK);
    const std::vector<std::string> hits = site_.Hits("plain");
    ASSERT_EQ(hits.size(), 2u);
    const auto head = [](const std::string& hit) { return hit.substr(hit.find("\"head\"")); };
    EXPECT_EQ(head(hits[0]), head(hits[1]));
    EXPECT_EQ(site_.Hits("proxy").size(), 1u);
}

// A player who changes networks needs no restart: each request reads the
// settings anew.
TEST_F(NetworkTest, SettingsAreReadAtEachRequest) {
    const std::string url = site_.Url("plain", "/files/pkg.bin", "pkg.localhost");
    const char* phases[] = {"direct", "proxy", "direct", "proxy"};
    size_t expected = 0;
    for (const char* phase : phases) {
        SCOPED_TRACE(phase);
        if (std::string(phase) == "proxy") {
            settings_.FixedProxy(site_.Proxy("proxy"), "");
            ++expected;
        } else {
            settings_.Direct();
        }
        EXPECT_EQ(kts::HttpQueryContentLength(url.c_str()), Size());
        EXPECT_EQ(site_.Hits("proxy").size(), expected);
    }
    EXPECT_EQ(site_.Hits("plain").size(), 4u);
}

// A proxy that refuses the connection, one that refuses every request and
// one that never answers fail as an unreachable host does: the same answer
// to the update check, nothing written, within the same bounds.
TEST_F(NetworkTest, FailingProxyIsLikeAnUnreachableHost) {
    kts::test::SetTestTimeLimit(300);
    const std::string url = site_.Url("plain", "/files/pkg.bin", "pkg.localhost");
    const std::string unreachable =
        "http://pkg.localhost:" + std::to_string(site_.Port("closed")) + "/files/pkg.bin";
    const kts::DownloadLimits limits{3, 3};
    const std::string prefix = package_.substr(0, 1000);
    const auto check = [&](const std::string& address, const std::string& tag) {
        SCOPED_TRACE(tag);
        EXPECT_EQ(kts::HttpQueryContentLength(address.c_str()), -1);
        const std::string partial = LocalPath("partial-" + tag);
        EXPECT_TRUE(kts::test::WriteTextFile(Wide(partial), prefix));
        Download(address, partial, limits);
        EXPECT_TRUE(SameBytes(Read(partial), prefix));
        const auto start = std::chrono::steady_clock::now();
        kts::HttpGet(address.c_str());
        EXPECT_LT(std::chrono::steady_clock::now() - start, seconds(30));
        // The update check starts a download, as for a host it cannot reach.
        const std::wstring folder = local_ / Wide(tag);
        ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
        const kts::UpdatePackage package(address, "", Utf8(folder) + "\\");
        kts::UpdateMemory memory;
        EXPECT_EQ(kts::CheckPackage(package, memory), kts::UpdateStep::DownloadStarted);
        ASSERT_TRUE(kts::WaitForDownload(package.LocalPath(), seconds(90)));
        EXPECT_FALSE(Exists(package.LocalPath()));
    };
    check(unreachable, "unreachable");
    for (const char* proxy : {"closed", "refusing", "silent"}) {
        settings_.FixedProxy(site_.Proxy(proxy), "");
        check(url, proxy);
    }
    EXPECT_EQ(site_.Hits("plain").size(), 0u) << "nothing passed a failing proxy";
}

// A configuration script picks the proxy for each address; when the script
// cannot be had, the fixed proxy holds.
TEST_F(NetworkTest, ConfigurationScriptPicksTheProxy) {
    const std::string script = site_.Url("plain", "/proxy.pac", "127.0.0.1");
    settings_.Script(script);
    const std::string proxied = site_.Url("plain", "/files/pkg.bin", "pkg.localhost");
    const std::string direct = site_.Url("plain", "/files/pkg.bin", "direct.localhost");
    EXPECT_EQ(kts::HttpQueryContentLength(proxied.c_str()), Size());
    EXPECT_EQ(kts::HttpQueryContentLength(direct.c_str()), Size());
    EXPECT_EQ(site_.Count("proxy", proxied), 1u);
    EXPECT_EQ(site_.Count("proxy", direct), 0u);

    const std::string missing =
        "http://127.0.0.1:" + std::to_string(site_.Port("closed")) + "/proxy.pac";
    settings_.Script(missing, site_.Proxy("proxy"));
    EXPECT_EQ(kts::HttpQueryContentLength(direct.c_str()), Size());
    EXPECT_EQ(site_.Count("proxy", direct), 1u);

    // A script server that never answers holds a request no longer than
    // its own time limit, the look-up included.
    const std::string silent =
        "http://127.0.0.1:" + std::to_string(site_.Port("silent")) + "/proxy.pac";
    settings_.Script(silent);
    const auto start = std::chrono::steady_clock::now();
    kts::HttpGet(direct.c_str());
    EXPECT_LT(std::chrono::steady_clock::now() - start, seconds(kts::kHttpGetLimit) + seconds(2));
    EXPECT_EQ(kts::HttpQueryContentLength(direct.c_str()), Size());
}

}  // namespace
