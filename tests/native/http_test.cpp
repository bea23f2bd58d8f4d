/*
 * Tests the HTTP layer built on libcurl: the parsers for Content-Length and Content-Range lines,
 * the rule for what a download does with each answer's body, and the trace callback. It also runs
 * plain GETs, length queries and background resumable downloads against a local OperatorSite.
 * FileUrl takes a modes string that tells the site how to answer: stall, redirects, missing or odd
 * lengths, error statuses or a dropped connection. Hits records the requests the site received.
 * StartResumableDownload begins a transfer, and WaitForDownload or StopDownloads ends it; after
 * each download here, the local file must be a prefix of the package.
 */
#include "services/http.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/native/operator_site.h"

namespace kts {
namespace {

using std::chrono::seconds;
using test::OperatorSite;
using test::Pattern;
using test::ReadFile;

TEST(ContentLengthLine, OnlyTheExactPrefixCounts) {
    struct Case {
        std::string line;
        bool matches;
        int32_t value;
    };
    // Only the exact spelling "Content-Length: " matches. Leading spaces are skipped, digits are
    // read up to the first non-digit, and an empty value gives 0. A value past INT32_MAX, such as
    // 2147483648, gives -1.
    const Case cases[] = {
        {"Content-Length: 1234\r\n", true, 1234},
        {"Content-Length: 0\r\n", true, 0},
        {"Content-Length: 12abc\r\n", true, 12},
        {"Content-Length: \r\n", true, 0},
        {"Content-Length:  77\r\n", true, 77},
        {"Content-Length: 2147483647\r\n", true, 2147483647},
        {"Content-Length: 2147483648\r\n", true, -1},
        {"Content-Length: 99999999999999999999999\r\n", true, -1},
        {"Content-Length: ", true, 0},
        {"content-length: 1234\r\n", false, 0},
        {"CONTENT-LENGTH: 1234\r\n", false, 0},
        {"Content-Length:1234\r\n", false, 0},
        {"X-Content-Length: 1234\r\n", false, 0},
        {"Content-Lengt", false, 0},
        {"", false, 0},
    };
    for (const Case& c : cases) {
        int32_t value = 0;
        EXPECT_EQ(ReadContentLengthLine(c.line, &value), c.matches) << c.line;
        if (c.matches) EXPECT_EQ(value, c.value) << c.line;
    }
    // At most 255 characters after the prefix are read.
    int32_t value = 0;
    // The spaces fill the whole read window, so the digit sits just past it and is never seen.
    ASSERT_TRUE(ReadContentLengthLine("Content-Length: " + std::string(255, ' ') + "5", &value));
    EXPECT_EQ(value, 0);
}

TEST(ContentRangeLine, FirstBytePosition) {
    // Unlike Content-Length, this name matches in any case and with or without a space. A start is
    // read only from a "bytes N-M" form. An unsatisfied "*" range, a missing dash, another unit or
    // a start too large gives no match, which -1 marks here.
    const std::pair<std::string, int64_t> cases[] = {
        {"Content-Range: bytes 100-199/200\r\n", 100},
        {"content-range: bytes 0-0/1\r\n", 0},
        {"CONTENT-RANGE:bytes 7-9/10\r\n", 7},
        {"Content-Range: bytes */200\r\n", -1},
        {"Content-Range: bytes 5\r\n", -1},
        {"Content-Range: items 1-2/3\r\n", -1},
        {"Content-Range: bytes 99999999999-1/2\r\n", -1},
        {"X-Content-Range: bytes 1-2/3\r\n", -1},
        {"", -1},
    };
    for (const auto& [line, start] : cases) {
        int64_t value = -1;
        EXPECT_EQ(ReadContentRangeStart(line, &value), start >= 0) << line;
        if (start >= 0) EXPECT_EQ(value, start) << line;
    }
}

TEST(DownloadAnswer, OnlyTheRequestedRangeIsAppended) {
    struct Case {
        long status;
        int64_t rangeStart;
        int32_t offset;
        BodyAction action;
    };
    // 206 appends only when the range starts exactly at the local offset. 200 replaces the file
    // whatever the offset. Every 3xx is skipped so that the redirect can be followed. Any other
    // status, including 204 and 299, is refused.
    const Case cases[] = {
        {206, 100, 100, BodyAction::Append}, {206, 0, 0, BodyAction::Append},
        {206, 0, 100, BodyAction::Refuse},   {206, -1, 100, BodyAction::Refuse},
        {200, -1, 100, BodyAction::Replace}, {200, -1, 0, BodyAction::Replace},
        {404, -1, 0, BodyAction::Refuse},    {416, -1, 100, BodyAction::Refuse},
        {500, -1, 100, BodyAction::Refuse},  {204, -1, 0, BodyAction::Refuse},
        {299, -1, 0, BodyAction::Refuse},    {400, -1, 0, BodyAction::Refuse},
        // A redirect's own body is passed over; the redirect is followed.
        {302, -1, 0, BodyAction::Skip},      {301, 0, 0, BodyAction::Skip},
        {307, -1, 100, BodyAction::Skip},    {399, -1, 0, BodyAction::Skip},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ActionForAnswer(c.status, c.rangeStart, c.offset), c.action)
            << c.status << " from " << c.rangeStart << " at " << c.offset;
    }
}

TEST(HttpTrace, OneTaggedLinePerBlockOfExactlyItsBytes) {
    struct Case {
        curl_infotype type;
        const char* line;
    };
    // Each info type is printed as its bracketed name followed by the data. SSL data and
    // CURLINFO_END print nothing at all.
    const Case cases[] = {
        {CURLINFO_TEXT, "[TEXT]abc\n"},
        {CURLINFO_HEADER_IN, "[HEADER_IN]abc\n"},
        {CURLINFO_HEADER_OUT, "[HEADER_OUT]abc\n"},
        {CURLINFO_DATA_IN, "[DATA_IN]abc\n"},
        {CURLINFO_DATA_OUT, "[DATA_OUT]abc\n"},
        {CURLINFO_SSL_DATA_IN, ""},
        {CURLINFO_END, ""},
    };
    // The block is not NUL-terminated: only its three bytes may show.
    char block[] = {'a', 'b', 'c', 'X', 'Y'};
    for (const Case& c : cases) {
        // Captures stdout so that the printed line can be compared exactly for each type.
        testing::internal::CaptureStdout();
        // The handle and user pointer are null, and the callback returns 0 for every type.
        EXPECT_EQ(HttpTrace(nullptr, c.type, block, 3, nullptr), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line) << c.type;
    }
}

// Each test gets a running OperatorSite that serves a 300000-byte pattern as pkg.bin, plus its own
// temporary folder for local files, which is removed after the test.
class HttpTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(site_.Running());
        char pattern[] = "/tmp/kts-local-XXXXXX";
        // mkdtemp fills in the X's of the writable pattern and returns it.
        local_ = mkdtemp(pattern);
        site_.AddFile("pkg.bin", package_);
    }
    void TearDown() override { std::filesystem::remove_all(local_); }

    std::string LocalPath(const std::string& name = "pkg.bin") const { return local_ + "/" + name; }
    // Runs one download to its end.
    void Download(const std::string& url, const std::string& path) {
        // 0 means the transfer started. The wait then blocks for up to 60 seconds until it ends,
        // whether it ends well or not.
        ASSERT_EQ(StartResumableDownload(url.c_str(), path.c_str()), 0);
        ASSERT_TRUE(WaitForDownload(path, seconds(60)));
    }

    OperatorSite site_;
    std::string local_;
    // Member initialisers run at construction, so the package is ready when SetUp hands it to the
    // site.
    const std::string package_ = Pattern(300000);
};

TEST_F(HttpTest, GetGivesUpOnAStalledServer) {
    const auto start = std::chrono::steady_clock::now();
    // The stalled answer never completes, so HttpGet must end with a timeout. The bounds show that
    // the limit is at least 2.5 seconds and well under 30.
    EXPECT_EQ(HttpGet(site_.FileUrl("pkg.bin", "stall").c_str()), CURLE_OPERATION_TIMEDOUT);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, std::chrono::milliseconds(2500));
    EXPECT_LT(elapsed, seconds(30));
}

TEST_F(HttpTest, GetFollowsNoRedirectAndReportsFailures) {
    // A redirect answer counts as success for HttpGet, and no second request is sent.
    EXPECT_EQ(HttpGet(site_.FileUrl("pkg.bin", "redir2").c_str()), CURLE_OK);
    EXPECT_EQ(site_.Hits().size(), 1u) << "the redirect is not followed";
    // Nothing listens on port 1 of the loopback address, so the connection is refused.
    EXPECT_EQ(HttpGet("http://127.0.0.1:1/"), CURLE_COULDNT_CONNECT);
    EXPECT_EQ(HttpGet("notascheme://x"), CURLE_UNSUPPORTED_PROTOCOL);
}

TEST_F(HttpTest, RemoteLengthCases) {
    const int32_t size = static_cast<int32_t>(package_.size());
    // The result is the final answer's Content-Length, reached through redirects as with redir3.
    // It is 0 when that answer carries no usable length; a lower-case header name is not read, as
    // with ReadContentLengthLine. It is -1 when no final answer comes: nine redirects, an error
    // status, a missing file or no server.
    const std::pair<std::string, int32_t> cases[] = {
        {site_.FileUrl("pkg.bin"), size},
        {site_.FileUrl("pkg.bin", "redir3"), size},
        {site_.FileUrl("pkg.bin", "nolength"), 0},
        {site_.FileUrl("pkg.bin", "lowerlength"), 0},
        {site_.FileUrl("pkg.bin", "xlength"), 0},
        // The redirects carry a length of their own; the final answer none.
        {site_.FileUrl("pkg.bin", "redir2+nolength"), 0},
        {site_.FileUrl("pkg.bin", "redir9"), -1},
        {site_.FileUrl("pkg.bin", "404"), -1},
        {site_.FileUrl("missing.bin"), -1},
        {"http://127.0.0.1:1/pkg.bin", -1},
    };
    for (const auto& [url, expected] : cases) {
        EXPECT_EQ(HttpQueryContentLength(url.c_str()), expected) << url;
    }
}

TEST_F(HttpTest, LocalFileSize) {
    // A missing file counts as size 0, while a folder gives -1.
    EXPECT_EQ(GetLocalFileSize(LocalPath("none").c_str()), 0);
    std::ofstream(LocalPath("five"), std::ios::binary) << "12345";
    EXPECT_EQ(GetLocalFileSize(LocalPath("five").c_str()), 5);
    EXPECT_EQ(GetLocalFileSize(local_.c_str()), -1) << "a folder";
}

TEST_F(HttpTest, DownloadsAndResumesByteIdentical) {
    Download(site_.FileUrl("pkg.bin"), LocalPath());
    EXPECT_EQ(ReadFile(LocalPath()), package_);

    const std::string partial = LocalPath("part.bin");
    // With 123457 bytes already on disk, the download must ask only for the rest with a range
    // starting there, and the last recorded request must show it.
    std::ofstream(partial, std::ios::binary) << package_.substr(0, 123457);
    Download(site_.FileUrl("pkg.bin"), partial);
    EXPECT_EQ(ReadFile(partial), package_);
    EXPECT_NE(site_.Hits().back().find("\"range\": \"bytes=123457-\""), std::string::npos)
        << site_.Hits().back();
}

// What each answer leaves in a partial file (the first 1000 bytes).
TEST_F(HttpTest, DownloadWritesOnlyThePackage) {
    struct Case {
        const char* modes;
        const char* file;
        bool complete;   // the file ends whole
        bool untouched;  // the partial file is left as it was
    };
    // norange, the redirects and the missing or lower-case lengths still end with the whole
    // package. Error answers, a missing file and a stall leave the 1000-byte prefix as it was. A
    // dropped connection may add bytes but may not finish the file.
    const Case cases[] = {
        {"norange", "pkg.bin", true, false},     {"redir2", "pkg.bin", true, false},
        {"lowerlength", "pkg.bin", true, false}, {"nolength", "pkg.bin", true, false},
        {"404", "pkg.bin", false, true},         {"416", "pkg.bin", false, true},
        {"", "missing.bin", false, true},        {"drop", "pkg.bin", false, false},
        {"stall", "pkg.bin", false, true},
    };
    const std::string prefix = package_.substr(0, 1000);
    for (const Case& c : cases) {
        // Each case writes its own file, named from its modes and file.
        const std::string path = LocalPath(std::string("p-") + c.modes + c.file);
        std::ofstream(path, std::ios::binary) << prefix;
        Download(site_.FileUrl(c.file, c.modes), path);
        const std::string got = ReadFile(path);
        if (c.complete) EXPECT_EQ(got, package_) << c.modes;
        if (c.untouched) EXPECT_EQ(got, prefix) << c.modes;
        // Whatever happened, the file is a prefix of the package.
        EXPECT_EQ(got, package_.substr(0, got.size())) << c.modes;
        // A download never shrinks what was already on disk.
        EXPECT_GE(got.size(), prefix.size()) << c.modes;
    }
}

TEST_F(HttpTest, NoBodyCreatesNoFile) {
    // An error answer brings no body, so no file appears where none existed.
    for (const char* modes : {"404", "416"}) {
        const std::string path = LocalPath(std::string("n-") + modes);
        Download(site_.FileUrl("pkg.bin", modes), path);
        EXPECT_FALSE(std::filesystem::exists(path)) << modes;
    }
    // An empty package also leaves no file behind.
    site_.AddFile("empty.bin", "");
    Download(site_.FileUrl("empty.bin"), LocalPath("empty.bin"));
    EXPECT_FALSE(std::filesystem::exists(LocalPath("empty.bin")));
}

TEST_F(HttpTest, OneDownloadPerFile) {
    const std::string path = LocalPath("once.bin");
    const std::string stalled = site_.FileUrl("pkg.bin", "stall");
    // The stalled transfer keeps running, so a second start for the same path returns 1 instead of
    // starting another.
    ASSERT_EQ(StartResumableDownload(stalled.c_str(), path.c_str()), 0);
    EXPECT_TRUE(IsDownloadRunning(path));
    EXPECT_EQ(StartResumableDownload(site_.FileUrl("pkg.bin").c_str(), path.c_str()), 1);
    ASSERT_TRUE(WaitForDownload(path, seconds(60)));
    EXPECT_FALSE(IsDownloadRunning(path));
    // Once the first transfer has ended, the path is free and a new download completes the file.
    Download(site_.FileUrl("pkg.bin"), path);
    EXPECT_EQ(ReadFile(path), package_);
}

// At exit every download is stopped, with what it wrote kept for the next
// start to resume from; the stall outlasts the wait, so only the stop can
// have ended it.
TEST(StopDownloads, EndsRunningDownloadsAndKeepsTheirBytes) {
    OperatorSite site(60.0);
    ASSERT_TRUE(site.Running());
    const std::string package = Pattern(1000);
    site.AddFile("pkg.bin", package);
    char pattern[] = "/tmp/kts-local-XXXXXX";
    const std::string local = mkdtemp(pattern);
    const std::string stalled = local + "/stalled.bin";
    std::ofstream(stalled, std::ios::binary) << package.substr(0, 100);
    ASSERT_EQ(StartResumableDownload(site.FileUrl("pkg.bin", "stall").c_str(), stalled.c_str()), 0);
    const auto asked = std::chrono::steady_clock::now();
    // Polls every 20 ms, for up to 20 seconds, until the site has seen the request, so that the
    // stop acts on a transfer actually in progress.
    while (site.Hits().empty() && std::chrono::steady_clock::now() - asked < seconds(20)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(site.Hits().size(), 1u) << "the stalled request arrived";

    // True here means every running download ended within 20 seconds.
    EXPECT_TRUE(StopDownloads(seconds(20)));
    EXPECT_FALSE(IsDownloadRunning(stalled));
    // The 100 bytes written before the start are kept untouched for a later resume.
    EXPECT_EQ(ReadFile(stalled), package.substr(0, 100));

    // Later downloads are not stopped.
    const std::string later = local + "/later.bin";
    ASSERT_EQ(StartResumableDownload(site.FileUrl("pkg.bin").c_str(), later.c_str()), 0);
    ASSERT_TRUE(WaitForDownload(later, seconds(60)));
    EXPECT_EQ(ReadFile(later), package);
    // With nothing running, the stop succeeds at once, even with a 1-second limit.
    EXPECT_TRUE(StopDownloads(seconds(1))) << "nothing runs";
    std::filesystem::remove_all(local);
}

TEST_F(HttpTest, UnwritableTargetStopsTheTransfer) {
    // The download ends without creating the missing folders.
    Download(site_.FileUrl("pkg.bin"), local_ + "/no/such/folder/pkg.bin");
    EXPECT_FALSE(std::filesystem::exists(local_ + "/no"));
}

}  // namespace
}  // namespace kts
