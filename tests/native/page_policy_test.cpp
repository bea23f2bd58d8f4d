// The page's own rules without Windows: which addresses are the operator's,
// which enter a game, which page is the servers page, and the update record
// that its META elements give.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "base/text.h"
#include "browser/navigation_policy.h"
#include "browser/server_page.h"
#include "ipc/payload.h"
#include "kts_hosts.h"

namespace {

using kts::DocumentElement;

// Widens each byte to one UTF-16 unit, so only ASCII input converts to the same characters.
std::u16string U(const std::string& text) { return std::u16string(text.begin(), text.end()); }

const std::string kMain = kts::kMainDomain;
const std::string kCdn = kts::kCdnDomain;
const std::string kGame = kts::kGameDomain;

TEST(NavigationPolicy, OperatorAddresses) {
    struct Case {
        std::string address;
        bool operatorSite;
    };
    // An address counts only with http, at least one label before the domain, and a "/" after it.
    // The outside.example address passes because its query holds "x." plus the domain plus "/",
    // and the match may start anywhere after the scheme. A line break in the path fails the match.
    const Case cases[] = {
        {"http://www." + kMain + "/wd/kts.html", true},
        {"http://a.b.c." + kMain + "/any/path?q=1", true},
        {"HTTP://WWW." + kMain + "/X", true},
        {"http://img." + kCdn + "/a.png", true},
        {"http://s9." + kGame + "/", true},
        {"http://" + kMain + "/wd/kts.html", false},
        {"http://www." + kMain, false},
        {"http://www." + kMain + ":8080/x", false},
        {"https://www." + kMain + "/wd/kts.html", false},
        {"http://outside.example/?next=x." + kMain + "/", true},
        {"http://outside.example/page.html", false},
        {"about:blank", false},
        {"", false},
        {"ftp://www." + kMain + "/", false},
        {"http://www." + kMain + "/line\nbreak", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kts::IsOperatorUrl(U(c.address)), c.operatorSite) << c.address;
    }
}

// std::regex_match with the ECMAScript expression that the matcher answers
// for, compiled once per domain.
class Expression {
public:
    explicit Expression(const std::string& domain)
        : pattern_(L"http://.*." + std::wstring(domain.begin(), domain.end()) + L"/.*",
                   std::regex::icase) {}
    bool Matches(const std::u16string& address) const {
        // Each UTF-16 unit becomes one wchar_t, so surrogate halves and line terminators reach the
        // regex as single characters.
        return std::regex_match(std::wstring(address.begin(), address.end()), pattern_);
    }

private:
    std::wregex pattern_;
};

// Replaces every from unit with to in a copy; it is used to put other characters where the
// domain's dots were.
std::u16string Replaced(std::u16string text, char16_t from, char16_t to) {
    for (char16_t& c : text) {
        if (c == from) c = to;
    }
    return text;
}

// Addresses around one domain: its dots taken by other characters, line
// terminators, other letter cases (the C locale folds A-Z only, so KELVIN
// SIGN is no "k" and U+0130 no "i"), other ports, nothing or one character
// before it, no scheme, no "/" after it, and lengths around the limit.
std::vector<std::u16string> AddressesAround(const std::string& domainText) {
    const std::u16string domain = U(domainText);
    std::u16string upper = domain;
    for (char16_t& c : upper) {
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - (u'a' - u'A'));
    }
    // For "kiosk.example:80" this gives "kiosk.example". A domain without a colon is kept whole,
    // since find returns npos.
    const std::u16string noPort = domain.substr(0, domain.find(u':'));
    // Twenty-three hosts; with the five schemes and nine tails below, they make 1035 addresses
    // before the length cases.
    const std::u16string hosts[] = {
        u"w." + domain,
        u"w." + Replaced(domain, u'.', u'X'),
        u"w." + Replaced(domain, u'.', u'\n'),
        u"w." + Replaced(domain, u'.', u'\r'),
        u"w." + Replaced(domain, u'.', u'\u2028'),
        u"w." + Replaced(domain, u'.', u'\u2029'),
        u"w." + Replaced(domain, u'.', u'\u0085'),
        u"w." + Replaced(domain, u'.', u'\0'),
        u"w." + Replaced(domain, u'.', u'\xD83D'),
        u"w\n." + domain,
        u"\u2028." + domain,
        u"W." + upper,
        u"w." + Replaced(domain, u'k', u'\u212A'),
        u"w." + Replaced(domain, u'i', u'\u0130'),
        u"w." + Replaced(domain, u's', u'\u017F'),
        u"w." + noPort,
        u"w." + domain + u"0",
        u"w." + domain + u"." + domain,
        domain,
        u"." + domain,
        u"x" + domain,
        domain + domain,
        u"",
    };
    const std::u16string schemes[] = {u"http://", u"HtTp://", u"https://", u"http:/", u""};
    const std::u16string tails[] = {u"/",   u"/a",       u"",    u"?/",           u":1/",
                                    u"/\n", u"/\u2029x", u"/\r", u"/\u0085\u00FC"};
    std::vector<std::u16string> addresses;
    for (const std::u16string& scheme : schemes) {
        for (const std::u16string& host : hosts) {
            for (const std::u16string& tail : tails) {
                addresses.push_back(scheme + host + tail);
            }
        }
    }
    const std::u16string base = u"http://w." + domain + u"/";
    for (size_t size :
         {kts::kMaxMatchedAddress - 1, kts::kMaxMatchedAddress, kts::kMaxMatchedAddress + 1}) {
        addresses.push_back(base + std::u16string(size - base.size(), u'a'));
        addresses.push_back(base + std::u16string(size - base.size() - 1, u'a') + u"\n");
        const std::u16string late = u"." + domain + u"/";
        addresses.push_back(u"http://" + std::u16string(size - 7 - late.size(), u'a') + late);
    }
    return addresses;
}

// The matcher gives the answers of the expressions, and the configured
// domains pass the length rule on top.
TEST(NavigationPolicy, SameAnswersAsTheExpressions) {
    const std::string domains[] = {kMain, kCdn, kGame};
    const Expression expressions[] = {Expression(kMain), Expression(kCdn), Expression(kGame)};
    for (const std::string& domain : domains) {
        for (const std::u16string& address : AddressesAround(domain)) {
            bool expected = false;
            // Each address is checked against all three domains, since one built around one domain
            // may still match another.
            for (const Expression& expression : expressions) {
                expected = expected || expression.Matches(address);
            }
            // The length limit belongs to IsOperatorUrl only; the expressions have none.
            expected = expected && address.size() <= kts::kMaxMatchedAddress;
            EXPECT_EQ(kts::IsOperatorUrl(address), expected) << kts::Utf16ToUtf8(address);
        }
    }
}

// Other domains, for the letters that fold outside ASCII elsewhere ("k",
// "i"), repeated and adjacent wildcards, and an empty domain.
TEST(NavigationPolicy, OtherDomainsSameAnswersAsTheExpressions) {
    // These domains need not be configured, so MatchesOperatorPattern is compared directly,
    // without the length rule of IsOperatorUrl.
    for (const std::string domain : {"kiosk.example:80", "a.a", "..", "k", "Ki.X", ""}) {
        const Expression expression(domain);
        for (const std::u16string& address : AddressesAround(domain)) {
            EXPECT_EQ(kts::MatchesOperatorPattern(address, domain), expression.Matches(address))
                << domain << " " << kts::Utf16ToUtf8(address);
        }
    }
    struct Case {
        std::u16string address;
        const char* domain;
        bool matches;
    };
    const Case cases[] = {
        {u"http://w.ki.x/", "ki.x", true},
        {u"http://w.KI.X/", "ki.x", true},
        {u"http://w.\u212Ai.x/", "ki.x", false},
        {u"http://w.k\u0130.x/", "ki.x", false},
        {u"http://w.ki\u00B7x/", "ki.x", true},
        {u"http://w.ki\u2028x/", "ki.x", false},
        {u"http://aaaa/", "a.a", true},
        {u"http://aaa/", "a.a", false},
        {u"http://a//", "", true},
        {u"http:///", "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kts::MatchesOperatorPattern(c.address, c.domain), c.matches)
            << c.domain << " " << kts::Utf16ToUtf8(c.address);
        // Both the matcher and the expression are held to the hand-written answer, so a wrong
        // expression cannot pass unnoticed.
        EXPECT_EQ(Expression(c.domain).Matches(c.address), c.matches)
            << c.domain << " " << kts::Utf16ToUtf8(c.address);
    }
}

TEST(NavigationPolicy, OverLongAddressesAreNotMatched) {
    const std::string base = "http://www." + kMain + "/";
    // fits is exactly kMaxMatchedAddress characters long, the longest address still matched.
    const std::string fits = base + std::string(kts::kMaxMatchedAddress - base.size(), 'a');
    EXPECT_TRUE(kts::IsOperatorUrl(U(fits)));
    // One more character, or a huge one, is answered without recursing.
    EXPECT_FALSE(kts::IsOperatorUrl(U(fits + "a")));
    // 1 << 20 gives 1048576 letters.
    EXPECT_FALSE(kts::IsOperatorUrl(U(base + std::string(1 << 20, 'a'))));
}

TEST(NavigationPolicy, GameEntryAddresses) {
    // substr(4) drops "http", so "https" + main.substr(4) is the same address over https.
    const std::string main = std::string("http://") + kts::kMainHost;
    const std::string entry = std::string("http://") + kts::kGameEntryHost;
    struct Case {
        std::string address;
        bool entersGame;
    };
    // Only a case-sensitive "/playgame" on the main host or "/redirect/quick.html" on the entry
    // host counts, over http and with anything after it. The outside.example case shows that the
    // match is not tied to the start of the address.
    const Case cases[] = {
        {main + "/playgame", true},
        {main + "/playgame?server=1", true},
        {main + "/playgamex", true},
        {entry + "/redirect/quick.html?server=3", true},
        {"http://outside.example/?go=" + main + "/playgame", true},
        {main + "/PlayGame", false},
        {main + "/redirect/quick.html", false},
        {entry + "/playgame", false},
        {"https" + main.substr(4) + "/playgame", false},
        {main + "/wd/servers", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kts::IsGameEntryUrl(U(c.address)), c.entersGame) << c.address;
    }
}

TEST(ServerPage, Recognised) {
    const std::string servers = std::string("http://") + kts::kMainHost + "/wd/servers";
    struct Case {
        std::string address;
        bool recognised;
    };
    // The path must begin with the case-sensitive "/wd/servers" on the main host over http; a
    // query or a deeper path may follow.
    const Case cases[] = {
        {servers, true},
        {servers + "?tab=2", true},
        {servers + "/more", true},
        {"https" + servers.substr(4), false},
        {"http://other.example/wd/servers", false},
        {std::string("http://") + kts::kMainHost + "/wd/Servers", false},
        {std::string("http://") + kts::kMainHost + "/wd/serv", false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kts::IsServersPageUrl(U(c.address)), c.recognised) << c.address;
    }
}

// Builds an element from a tag, a name and a content. The tag defaults to "META", and the cases
// below also pass other letter cases and LINK.
DocumentElement Meta(const char16_t* name, const char16_t* content, const char16_t* tag = u"META") {
    return DocumentElement{tag, std::u16string(name), std::u16string(content)};
}

TEST(ServerPage, RecordFromTheElements) {
    const std::u16string longUrl = u"http://cdn/" + std::u16string(500, u'a');
    struct Case {
        const char* name;
        std::vector<DocumentElement> elements;
        bool sent;
        std::u16string md5;
        std::u16string url;
    };
    // A record is sent only when a non-empty checksum is found, with or without an address. Tags
    // match in any case and names match exactly, and a later element replaces an earlier one. A
    // checksum over 49 characters or an address over 511 drops the whole record rather than being
    // cut.
    const Case cases[] = {
        {"both",
         {Meta(u"vezodev-md5", u"abc"), Meta(u"vezodev-updateurl", u"http://cdn/k.exe")},
         true,
         u"abc",
         u"http://cdn/k.exe"},
        {"address only", {Meta(u"vezodev-updateurl", u"http://cdn/k.exe")}, false, u"", u""},
        {"checksum only", {Meta(u"vezodev-md5", u"abc")}, true, u"abc", u""},
        {"none", {DocumentElement{u"BODY", u"", u""}}, false, u"", u""},
        {"tag in any case",
         {Meta(u"vezodev-md5", u"abc", u"meta"), Meta(u"vezodev-updateurl", u"u1", u"Meta")},
         true,
         u"abc",
         u"u1"},
        {"name in another case is another name",
         {Meta(u"VEZODEV-MD5", u"abc"), Meta(u"vezodev-md5 ", u"x")},
         false,
         u"",
         u""},
        {"a later element wins",
         {Meta(u"vezodev-md5", u"one"), Meta(u"vezodev-updateurl", u"u1"),
          Meta(u"vezodev-md5", u"two"), Meta(u"vezodev-updateurl", u"u2")},
         true,
         u"two",
         u"u2"},
        {"a later empty checksum empties it",
         {Meta(u"vezodev-md5", u"one"), Meta(u"vezodev-md5", u"")},
         false,
         u"",
         u""},
        {"other tags with the names count for nothing",
         {Meta(u"vezodev-md5", u"abc"), Meta(u"vezodev-updateurl", u"u", u"LINK")},
         true,
         u"abc",
         u""},
        {"unreadable name or content is skipped",
         {DocumentElement{u"META", std::nullopt, u"x"}, Meta(u"vezodev-md5", u"abc"),
          DocumentElement{u"META", u"vezodev-md5", std::nullopt}},
         true,
         u"abc",
         u""},
        {"49 checksum characters fit",
         {Meta(u"vezodev-md5", std::u16string(49, u'f').c_str())},
         true,
         std::u16string(49, u'f'),
         u""},
        {"50 do not", {Meta(u"vezodev-md5", std::u16string(50, u'f').c_str())}, false, u"", u""},
        {"511 address characters fit",
         {Meta(u"vezodev-md5", u"m"),
          Meta(u"vezodev-updateurl", std::u16string(511, u'u').c_str())},
         true,
         u"m",
         std::u16string(511, u'u')},
        {"512 do not: a cut address would fetch the wrong file",
         {Meta(u"vezodev-md5", u"m"),
          Meta(u"vezodev-updateurl", std::u16string(512, u'u').c_str())},
         false,
         u"",
         u""},
        {"an address of 500 characters",
         {Meta(u"vezodev-md5", u"m"), Meta(u"vezodev-updateurl", longUrl.c_str())},
         true,
         u"m",
         longUrl},
    };
    for (const Case& c : cases) {
        // Each case builds the record and, when one is expected, reads it back as raw bytes of its
        // full size through ReadUpdateInfo, so the writer and the reader must agree on both texts.
        const auto record = kts::ServerPageRecord(c.elements);
        ASSERT_EQ(record.has_value(), c.sent) << c.name;
        if (record) {
            // What the launcher reads back from the block.
            const auto texts = kts::ReadUpdateInfo(&*record, sizeof(*record));
            ASSERT_TRUE(texts) << c.name;
            EXPECT_EQ(texts->md5, c.md5) << c.name;
            // An absent address is expected back as empty text.
            EXPECT_EQ(texts->updateUrl, c.url) << c.name;
        }
    }
}

}  // namespace
