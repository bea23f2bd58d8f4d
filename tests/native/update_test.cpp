#include "services/update.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/text.h"
#include "services/file_io.h"
#include "services/http.h"
#include "services/md5.h"
#include "tests/native/operator_site.h"

namespace kts {
namespace {

using std::chrono::seconds;
using test::OperatorSite;
using test::Pattern;
using test::ReadFile;

TEST(PackageFileName, TheLastPartOfTheAddress) {
    const std::pair<std::string, std::string> cases[] = {
        {"http://cdn.example/up/kts-2.0.exe", "kts-2.0.exe"},
        {"kts.exe", "kts.exe"},
        {"http://cdn.example/up/", ""},
        {"http://cdn.example/up/..", ""},
        {"http://cdn.example/up/.", ""},
        {"http://cdn.example/a\\..\\..\\evil.exe", ""},
        {"http://cdn.example/c:evil.exe", ""},
        {"http://cdn.example/setup.exe?v=2", "setup.exe"},
        {"http://cdn.example/up/setup.exe?token=a/b.exe#x", "setup.exe"},
        {"http://cdn.example/up/setup.exe#part", "setup.exe"},
        {"http://cdn.example/up/setup.exe#a?b", "setup.exe"},
        {"http://cdn.example/up/setup.exe?", "setup.exe"},
        {"http://cdn.example/up/?file=setup.exe", ""},
        {"http://cdn.example/up/#setup.exe", ""},
        {"http://cdn.example/up/con?x=1", ""},
        {"http://cdn.example/up/..?x=1", ""},
        {"http://cdn.example/up/a%3F.exe", "a%3F.exe"},
        {std::string("http://cdn.example/a\x01.exe"), ""},
        {"http://cdn.example/\xE6\x9B\xB4\xE6\x96\xB0.exe", "\xE6\x9B\xB4\xE6\x96\xB0.exe"},
        {"", ""},
    };
    for (const auto& [url, name] : cases) {
        EXPECT_EQ(PackageFileName(url), name) << url;
    }
}

// A name that Windows opens as a device, or that it trims to another name,
// would download into a port, a printer or nothing, at every check.
TEST(PackageFileName, RefusesDeviceNamesAndNamesWindowsTrims) {
    const char* refused[] = {
        "NUL",        "nul",        "con",         "CON.exe", "Prn.txt",    "aux",
        "com1",       "COM9.exe",   "lpt1.exe",    "LPT9",    "nul.tar.gz", "con .exe",
        "CONIN$",     "conout$.x",  "com\xB9.exe", "LPT\xB2",  // superscript digits in Latin-1
        "setup.exe.", "setup.exe ", "setup. ",     "nul ",    "lpt5.",
    };
    for (const char* name : refused) {
        const std::string url = std::string("http://cdn.example/up/") + name;
        EXPECT_EQ(PackageFileName(url), "") << url;
    }
    for (const char* name : {"com0.exe", "com10.exe", "lpt.exe", "console.exe", "nula.exe", "a.con",
                             "con-setup.exe", "nul_.exe", "x.nul"}) {
        EXPECT_EQ(PackageFileName(std::string("http://cdn.example/up/") + name), name);
    }
}

// The name is UTF-8 text in the update folder: names that differ stay apart
// on Windows, where the path is turned into UTF-16; bytes that are no UTF-8
// make no path, instead of all turning into U+FFFD.
TEST(UpdatePackage, DistinctNamesGiveDistinctLocalPaths) {
    const std::string names[] = {
        "\xE9.exe",
        "\xE8.exe",
        "\xC3\xA9.exe",
        "\xC3\xA8.exe",
        "\xC0\xAF.exe",
        "\xED\xA0\x80.exe",
        "\xFF.exe",
        "\xEF\xBF\xBD.exe",
        "\xE6\x9B\xB4.exe",
        "\xE6\x9B.exe",
        "\xF0\x9F\x98\x80.exe",
        "x.exe",
    };
    std::vector<std::u16string> paths;
    for (const std::string& name : names) {
        const UpdatePackage package("http://h/" + name, "", "/data/update/");
        if (package.LocalPath().empty()) {
            continue;
        }
        const std::u16string wide = Utf8ToUtf16(package.LocalPath());
        EXPECT_EQ(Utf16ToUtf8(wide), package.LocalPath()) << "spelt the same both ways: " << name;
        for (const std::u16string& other : paths) {
            EXPECT_NE(wide, other) << name;
        }
        paths.push_back(wide);
    }
    EXPECT_EQ(paths.size(), 6u) << "the UTF-8 names and the plain one make paths";
    UpdateMemory memory;
    EXPECT_EQ(CheckPackage(UpdatePackage("http://h/\xE9.exe", "", "/data/update/"), memory),
              UpdateStep::Unusable)
        << "a name with no path starts no check";
}

TEST(UpdatePackage, LocalPathAndItsLimits) {
    EXPECT_EQ(UpdatePackage("http://h/p/a.exe", "", "/data/update/").LocalPath(),
              "/data/update/a.exe");
    EXPECT_EQ(UpdatePackage("http://h/p/", "", "/data/update/").LocalPath(), "");
    EXPECT_EQ(UpdatePackage("http://h/p/a.exe", "", "").LocalPath(), "") << "no update folder";
    const std::string url255 = "http://h/" + std::string(242, 'a') + ".exe";
    ASSERT_EQ(url255.size(), 255u);
    EXPECT_NE(UpdatePackage(url255, "", "/u/").LocalPath(), "");
    EXPECT_EQ(UpdatePackage(url255 + "x", "", "/u/").LocalPath(), "") << "address too long";
    // Counted in characters, so that a Chinese folder name is not cut short.
    std::string folder = "/";
    for (int i = 0; i < 120; ++i) folder += "\xE7\x94\xA8";  // three bytes, one character
    folder += "/";
    EXPECT_NE(UpdatePackage("http://h/a.exe", "", folder).LocalPath(), "");
    EXPECT_EQ(UpdatePackage("http://h/" + std::string(140, 'a'), "", folder).LocalPath(), "");
}

// A whole package goes to the installer only when it is newer than the
// running client: twice at most for one md5 (an install that failed is
// tried once more), once for a package or a client without a version, and
// never twice in one process.
TEST(UpdatePackage, JudgeHandOver) {
    const FileVersion v1{0x00010000, 0};
    const FileVersion v2{0x00010000, 0x00010000};
    const std::optional<FileVersion> none;
    struct Case {
        std::optional<FileVersion> package, client;
        int before;
        bool inThisProcess;
        HandOver expected;
    };
    const Case cases[] = {
        {v2, v1, 0, false, HandOver::Run},
        {v2, v1, 1, false, HandOver::Run},
        {v2, v1, 2, false, HandOver::HandedEnough},
        {v2, v1, 0, true, HandOver::HandedEnough},
        {v1, v1, 0, false, HandOver::NotNewer},
        {v1, v2, 0, false, HandOver::NotNewer},
        {v1, v2, 0, true, HandOver::NotNewer},
        {none, v1, 0, false, HandOver::Run},
        {none, v1, 1, false, HandOver::HandedEnough},
        {v2, none, 0, false, HandOver::Run},
        {v2, none, 1, false, HandOver::HandedEnough},
        {none, none, 0, true, HandOver::HandedEnough},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(JudgeHandOver(c.package, c.client, c.before, c.inThisProcess), c.expected)
            << (&c - cases);
    }
}

TEST(UpdatePackage, InstallerParameters) {
    EXPECT_EQ(InstallerParameters(u"kts.exe"),
              u" /sp- /VERYSILENT /norestart /appid={5B1E7C20-8D4A-4F3B-9C61-2A7E0D9F4B18}"
              u" /appname=kts.exe");
}

class UpdateCheckTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(site_.Running());
        char pattern[] = "/tmp/kts-update-XXXXXX";
        folder_ = std::string(mkdtemp(pattern)) + "/";
        site_.AddFile("setup.exe", package_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // Runs checks, each after the previous download ended, until one says
    // install; returns how many it took, or 0 when none did.
    int ChecksUntilInstall(const UpdatePackage& package, int most) {
        for (int i = 1; i <= most; ++i) {
            const UpdateStep step = CheckPackage(package, memory_);
            if (step == UpdateStep::Install) return i;
            EXPECT_NE(step, UpdateStep::Unusable);
            EXPECT_TRUE(WaitForDownload(package.LocalPath(), seconds(60)));
        }
        return 0;
    }

    OperatorSite site_{2.0};
    UpdateMemory memory_;
    std::string folder_;
    const std::string package_ = Pattern(200000, 7);
};

// Each way the server misbehaves ends with the package whole and installed,
// or with nothing installed.
TEST_F(UpdateCheckTest, EachServerModeEndsSafely) {
    struct Case {
        const char* modes;
        int checks;  // until install; 0 for never within five
    };
    const Case cases[] = {
        {"", 2},        {"drop", 3},        {"norange", 2},
        {"redir3", 2},  {"404", 0},         {"416", 0},
        {"stall", 0},   {"nolength", 0},    {"lowerlength", 0},
        {"xlength", 0}, {"redir2+drop", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.modes);
        // A file of its own, so that each case meets its modes afresh.
        const std::string name = "setup-" + std::to_string(&c - cases) + ".exe";
        site_.AddFile(name, package_);
        memory_ = {};
        const UpdatePackage package(site_.FileUrl(name, c.modes), "", folder_);
        EXPECT_EQ(ChecksUntilInstall(package, 5), c.checks);
        const std::string got = ReadFile(package.LocalPath());
        EXPECT_EQ(got, package_.substr(0, got.size())) << "never anything but the package";
        if (c.checks != 0) EXPECT_EQ(got, package_);
    }
}

TEST_F(UpdateCheckTest, ASecondCheckStartsNoSecondDownload) {
    const UpdatePackage package(site_.FileUrl("setup.exe", "stall"), "", folder_);
    EXPECT_EQ(CheckPackage(package, memory_), UpdateStep::DownloadStarted);
    EXPECT_EQ(CheckPackage(package, memory_), UpdateStep::DownloadRunning);
    EXPECT_TRUE(WaitForDownload(package.LocalPath(), seconds(60)));
}

TEST_F(UpdateCheckTest, TheChecksumDecidesForAFileOfTheRightSize) {
    const std::string right = Md5Hex(package_);
    std::string upper = right;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string stale = Pattern(package_.size(), 99);  // same name and size
    struct Case {
        std::string md5;
        bool staleInstalled;
    };
    const Case cases[] = {
        {right, false}, {upper, false},          {"", true},
        {"abc", true},  {right.substr(1), true}, {right + "0", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.md5);
        const std::string path = folder_ + "setup.exe";
        std::ofstream(path, std::ios::binary) << stale;
        memory_ = {};
        const UpdatePackage package(site_.FileUrl("setup.exe"), c.md5, folder_);
        if (c.staleInstalled) {
            EXPECT_EQ(CheckPackage(package, memory_), UpdateStep::Install);
            continue;
        }
        EXPECT_FALSE(package.IsDownloadComplete());
        EXPECT_EQ(ChecksUntilInstall(package, 3), 2) << "discarded, fetched afresh, installed";
        EXPECT_EQ(ReadFile(path), package_);
        EXPECT_TRUE(package.IsDownloadComplete());
    }
    // A package that never matches its checksum is never installed.
    const UpdatePackage wrong(site_.FileUrl("setup.exe"), std::string(32, '0'), folder_);
    EXPECT_EQ(ChecksUntilInstall(wrong, 4), 0);
}

// A package this process downloaded and then refused is not fetched again
// for the same address and checksum; another checksum for the address, or
// another process, fetches it anew.
TEST_F(UpdateCheckTest, ARefusedPackageIsNotDownloadedAgain) {
    const std::string wrong(32, '0');
    const UpdatePackage package(site_.FileUrl("setup.exe"), wrong, folder_);
    const auto gets = [&] {
        int count = 0;
        for (const std::string& hit : site_.Hits()) {
            count += hit.find("\"GET\"") != std::string::npos &&
                     hit.find("/files/setup.exe") != std::string::npos;
        }
        return count;
    };
    EXPECT_EQ(CheckPackage(package, memory_), UpdateStep::DownloadStarted);
    ASSERT_TRUE(WaitForDownload(package.LocalPath(), seconds(60)));
    EXPECT_EQ(CheckPackage(package, memory_), UpdateStep::Refused);
    EXPECT_FALSE(std::filesystem::exists(package.LocalPath())) << "deleted";
    EXPECT_EQ(CheckPackage(package, memory_), UpdateStep::Refused);
    EXPECT_EQ(gets(), 1);
    const size_t hits = site_.Hits().size();
    EXPECT_EQ(CheckPackage(package, memory_), UpdateStep::Refused);
    EXPECT_EQ(site_.Hits().size(), hits) << "not even the size asked";

    const UpdatePackage right(site_.FileUrl("setup.exe"), Md5Hex(package_), folder_);
    EXPECT_EQ(ChecksUntilInstall(right, 3), 2) << "the right checksum is fetched";
    UpdateMemory another;
    const UpdatePackage again(site_.FileUrl("setup.exe"), wrong, folder_);
    EXPECT_EQ(CheckPackage(again, another), UpdateStep::DownloadStarted)
        << "the stale file deleted, fetched once by a new process";
    EXPECT_TRUE(WaitForDownload(again.LocalPath(), seconds(60)));
    EXPECT_EQ(gets(), 3);
}

TEST_F(UpdateCheckTest, ALongerStaleFileIsReplaced) {
    std::ofstream(folder_ + "setup.exe", std::ios::binary) << package_ << "tail";
    const UpdatePackage package(site_.FileUrl("setup.exe"), "", folder_);
    EXPECT_EQ(ChecksUntilInstall(package, 3), 2);
    EXPECT_EQ(ReadFile(package.LocalPath()), package_);
}

// Another launcher writing the package (here a writer on a file description
// of its own, as another process has) keeps this one from appending to it.
TEST_F(UpdateCheckTest, NoDownloadWritesIntoAPackageAnotherIsWriting) {
    const std::string path = folder_ + "setup.exe";
    const std::string half = package_.substr(0, package_.size() / 2);
    std::ofstream(path, std::ios::binary) << half;
    {
        const ScopedFile other = OpenFile(path, "ab");
        ASSERT_TRUE(other);
        const UpdatePackage package(site_.FileUrl("setup.exe"), Md5Hex(package_), folder_);
        EXPECT_EQ(CheckPackage(package, memory_), UpdateStep::DownloadStarted);
        EXPECT_TRUE(WaitForDownload(package.LocalPath(), seconds(60)));
        EXPECT_EQ(ReadFile(path), half) << "nothing appended, nothing truncated";
        EXPECT_FALSE(OpenFileDenyingWrites(path)) << "no reader holds it while it is written";
    }
    // Once the other writer is done, the download resumes and completes.
    const UpdatePackage package(site_.FileUrl("setup.exe"), Md5Hex(package_), folder_);
    EXPECT_EQ(ChecksUntilInstall(package, 3), 2);
    EXPECT_EQ(ReadFile(path), package_);
}

TEST(PackageFile, OneWriterAtATimeAndNoWriterUnderACheck) {
    char pattern[] = "/tmp/kts-lock-XXXXXX";
    const std::string folder = mkdtemp(pattern);
    const std::string path = folder + "/p.exe";
    std::ofstream(path, std::ios::binary) << "0123456789";
    {
        const ScopedFile writer = OpenFile(path, "ab");
        ASSERT_TRUE(writer);
        EXPECT_FALSE(OpenFile(path, "ab"));
        EXPECT_FALSE(OpenFile(path, "wb"));
        EXPECT_EQ(ReadFile(path), "0123456789") << "a refused \"wb\" empties nothing";
        EXPECT_TRUE(OpenFile(path, "rb")) << "plain readers still read";
        EXPECT_FALSE(OpenFileDenyingWrites(path));
    }
    {
        const ScopedFile held = OpenFileDenyingWrites(path);
        ASSERT_TRUE(held);
        EXPECT_TRUE(OpenFileDenyingWrites(path)) << "checks share";
        EXPECT_FALSE(OpenFile(path, "ab"));
        EXPECT_TRUE(StreamIsAcceptedPackage(held.get(), {10, Md5Hex("0123456789")}));
    }
    const ScopedFile writer = OpenFile(path, "wb");
    ASSERT_TRUE(writer) << "free again";
    EXPECT_EQ(ReadFile(path), "");
    std::filesystem::remove_all(folder);
}

// The last check before the start: the held file is still the one its check
// accepted, in size and in md5, read from the first byte however often.
TEST(PackageFile, StreamIsTheAcceptedPackage) {
    char pattern[] = "/tmp/kts-sum-XXXXXX";
    const std::string folder = mkdtemp(pattern);
    const std::string path = folder + "/p.exe";
    std::ofstream(path, std::ios::binary) << "message digest";
    const std::string right = "f96b697d7cb7938d525a2f31aaf161d0";
    struct Case {
        AcceptedPackage accepted;
        bool matches;
    };
    const Case cases[] = {
        {{14, right}, true},
        {{13, right}, false},
        {{15, right}, false},
        {{14, "F96B697D7CB7938D525A2F31AAF161D0"}, false},
        {{14, std::string(32, '0')}, false},
        {{14, ""}, false},
        {{-1, ""}, false},
        {{0, Md5Hex("")}, false},
    };
    const ScopedFile file = OpenFileDenyingWrites(path);
    ASSERT_TRUE(file);
    for (const Case& c : cases) {
        EXPECT_EQ(StreamIsAcceptedPackage(file.get(), c.accepted), c.matches)
            << c.accepted.size << " " << c.accepted.md5;
    }
    const std::optional<AcceptedPackage> read = ReadPackage(file.get());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->size, 14);
    EXPECT_EQ(read->md5, right);
    EXPECT_FALSE(ReadPackage(nullptr));
    std::filesystem::remove_all(folder);
}

// What a check accepts is the file it judged, also when the announced text
// is no checksum; a file replaced after the check is no longer that package.
TEST_F(UpdateCheckTest, TheAcceptedPackageIsTheJudgedFile) {
    for (const std::string& md5 : {Md5Hex(package_), std::string(), std::string("abc")}) {
        SCOPED_TRACE(md5);
        const UpdatePackage package(site_.FileUrl("setup.exe"), md5, folder_);
        std::ofstream(package.LocalPath(), std::ios::binary) << package_;
        AcceptedPackage accepted;
        ASSERT_EQ(CheckPackage(package, memory_, &accepted), UpdateStep::Install);
        EXPECT_EQ(accepted.size, static_cast<int64_t>(package_.size()));
        EXPECT_EQ(accepted.md5, Md5Hex(package_));
        std::ofstream(package.LocalPath(), std::ios::binary) << package_.substr(1);
        const ScopedFile shorter = OpenFileDenyingWrites(package.LocalPath());
        EXPECT_FALSE(StreamIsAcceptedPackage(shorter.get(), accepted)) << "another size";
    }
}

TEST_F(UpdateCheckTest, UnusableAddresses) {
    for (const char* url : {"http://h/", "http://h/a\\b.exe", ""}) {
        EXPECT_EQ(CheckPackage(UpdatePackage(url, "", folder_), memory_), UpdateStep::Unusable)
            << url;
    }
}

}  // namespace
}  // namespace kts
