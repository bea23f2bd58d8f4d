/*
 * Tests the statistics service. UrlEncode escapes its input byte by byte. ExternalUrlValue turns a
 * reported address into a query value, and StatisticsUrl puts the query keys in a fixed order. A
 * background worker sends the posted requests. The last two tests run against a local
 * test::OperatorSite and read back the request lines it recorded as Hits, so they check what the
 * endpoint actually received.
 */
#include "services/statistics.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/native/operator_site.h"

namespace kts {
namespace {

// Letters, digits and "-_.~" pass through and a space becomes '+'. Every other byte, including
// NUL, high bytes and each byte of a UTF-8 sequence, becomes %XX with uppercase hex digits.
TEST(UrlEncode, EncodesEveryByteButTheUnreservedOnes) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"AZaz09-_.~", "AZaz09-_.~"},
        {"a b", "a+b"},
        {"?", "%3F"},
        {"&", "%26"},
        {"=/:+%", "%3D%2F%3A%2B%25"},
        {std::string("\x7F\x80\xFF", 3), "%7F%80%FF"},
        {"\xE4\xB8\xAD", "%E4%B8%AD"},
        {std::string("a\0b", 3), "a%00b"},
        {"\t\r\n", "%09%0D%0A"},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(UrlEncode(input), expected) << input;
    }
}

// One byte per character below 256, as the operator's endpoint reads the
// value; an address with any character above gives an empty value.
TEST(ExternalUrlValue, DropsTheFirstCharacterAndKeepsTheLengthRule) {
    const std::u16string len255 = u"http://a/" + std::u16string(246, u'x');
    // 255 copies of U+00E9: the first is dropped and each of the other 254 is sent as the single
    // byte %E9.
    const std::u16string latin = std::u16string(255, u'\u00E9');
    std::string latinExpected;
    for (int i = 0; i < 254; ++i) latinExpected += "%E9";
    const std::pair<std::u16string, std::string> cases[] = {
        {u"http://ext.example/a b?q=1&r=2", "ttp%3A%2F%2Fext.example%2Fa+b%3Fq%3D1%26r%3D2"},
        {u"h", ""},
        {u"", ""},
        {u"h\u00E9", "%E9"},
        {u"http://x.example/caf\u00E9?\u00FF\u0080", "ttp%3A%2F%2Fx.example%2Fcaf%E9%3F%FF%80"},
        {u"\u4E2Dx", ""},
        {u"http://x.example/\u0100", ""},
        {u"http://x.example/\U0001F600y", ""},
        {u"http://x.example/\xD800", ""},
        {std::u16string(u"http://a\0b\u4E2D", 11), "ttp%3A%2F%2Fa"},
        {len255, UrlEncode("ttp://a/" + std::string(246, 'x'))},
        {len255 + u"x", ""},
        {latin, latinExpected},
        {latin + u"\u00E9", ""},
    };
    for (const auto& [address, expected] : cases) {
        EXPECT_EQ(ExternalUrlValue(address), expected) << address.size() << " characters";
    }
}

// The keys come in the order t, c, u, m, and url is added only for StatExternalUrl. The
// client-start type sends t=5 and the external-address type t=6. An empty m is still sent as "m=".
TEST(StatisticsUrl, KeysInOrderForBothTypes) {
    const std::u16string address = u"https://x.example/?a=1";
    EXPECT_EQ(StatisticsUrl("stat.example:81", StatClientStart, "0123456789abcdef", "0A1B2C3D4E5F",
                            nullptr),
              "http://stat.example:81/col_gg.aspx?t=5&c=1960l1&u=0123456789abcdef&m=0A1B2C3D4E5F");
    EXPECT_EQ(StatisticsUrl("s", StatExternalUrl, "u", "", &address),
              "http://s/col_gg.aspx?t=6&c=1960l1&u=u&m=&url=ttps%3A%2F%2Fx.example%2F%3Fa%3D1");
}

// The requests as the operator's endpoint receives them.
TEST(StatisticsUrl, ReachTheEndpointAsSent) {
    test::OperatorSite site;
    ASSERT_TRUE(site.Running());
    const std::string host = "127.0.0.1:" + std::to_string(site.Port());
    // At 256 characters this address is one over the limit, so its request must arrive with an
    // empty url value, as hits[1] checks.
    const std::u16string longAddress(256, u'a');
    const std::u16string address = u"http://evil.example/p q";
    EXPECT_EQ(
        HttpGet(StatisticsUrl(host, StatClientStart, "00000001000306a9", "", nullptr).c_str()),
        CURLE_OK);
    EXPECT_EQ(HttpGet(StatisticsUrl(host, StatExternalUrl, "c", "M", &longAddress).c_str()),
              CURLE_OK);
    EXPECT_EQ(HttpGet(StatisticsUrl(host, StatExternalUrl, "c", "M", &address).c_str()), CURLE_OK);
    const std::vector<std::string> hits = site.Hits();
    ASSERT_EQ(hits.size(), 3u);
    // Each hit holds the request target in double quotes, so matching the closing quote proves
    // that nothing follows the last key.
    EXPECT_NE(hits[0].find("\"/col_gg.aspx?t=5&c=1960l1&u=00000001000306a9&m=\""),
              std::string::npos)
        << hits[0];
    EXPECT_NE(hits[1].find("\"/col_gg.aspx?t=6&c=1960l1&u=c&m=M&url=\""), std::string::npos)
        << hits[1];
    EXPECT_NE(hits[2].find("&url=ttp%3A%2F%2Fevil.example%2Fp+q\""), std::string::npos) << hits[2];
}

// The statistics worker: the caller goes on while the host is stalled, what
// it posts then is kept up to the queue's bound and dropped (and counted)
// beyond it, and the requests reach the endpoint in the order they were
// posted.
TEST(StatisticsWorker, RequestsLeaveInOrderAndAFloodIsBounded) {
    test::OperatorSite site(2.0);
    ASSERT_TRUE(site.Running());
    // Waits up to 20 seconds for earlier requests to finish, so none of them shows up among this
    // test's hits or takes a place in the queue.
    ASSERT_TRUE(WaitForUsageReports(std::chrono::steady_clock::now() + std::chrono::seconds(20)))
        << "no request of an earlier test is still under way";
    ASSERT_TRUE(PostStatisticsRequest(site.Base() + "/_m/stall/col_gg.aspx?t=6&url=stalled"));
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Polls every 20 ms until the site has seen the stalled request. The worker is then known to
    // be busy with it rather than still holding it in the queue.
    while (site.Hits().empty() && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(site.Hits().size(), 1u) << "the stalled request is being sent";

    // The drop counter is process-wide, so only its growth during this test is compared.
    const size_t droppedBefore = DroppedStatisticsRequests();
    size_t kept = 0;
    // PostStatisticsRequest returns whether the request was queued, so the sum counts how many of
    // the 40 were kept while the worker is stalled.
    for (int i = 0; i < 40; ++i) {
        kept += PostStatisticsRequest(site.Base() + "/col_gg.aspx?t=6&url=" + std::to_string(i));
    }
    EXPECT_EQ(kept, kMaxWaitingReports);
    EXPECT_EQ(DroppedStatisticsRequests() - droppedBefore, 40 - kMaxWaitingReports)
        << "each dropped request is counted";
    // With a deadline of now, the wait returns false at once, which shows the queue has not
    // drained yet.
    EXPECT_FALSE(WaitForUsageReports(std::chrono::steady_clock::now()));
    ASSERT_TRUE(WaitForUsageReports(std::chrono::steady_clock::now() + std::chrono::seconds(20)));

    const std::vector<std::string> hits = site.Hits();
    // The stalled request comes first, then the kept ones in the order they were posted. The kept
    // ones are the first kMaxWaitingReports posted; the later ones were dropped and never arrive.
    ASSERT_EQ(hits.size(), 1 + kMaxWaitingReports);
    EXPECT_NE(hits[0].find("url=stalled\""), std::string::npos) << hits[0];
    for (size_t i = 0; i < kMaxWaitingReports; ++i) {
        EXPECT_NE(hits[1 + i].find("\"/col_gg.aspx?t=6&url=" + std::to_string(i) + "\""),
                  std::string::npos)
            << hits[1 + i];
    }
}

}  // namespace
}  // namespace kts
