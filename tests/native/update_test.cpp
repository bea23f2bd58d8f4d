#include "services/update.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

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
        {"http://cdn.example/setup.exe?v=2", ""},
        {std::string("http://cdn.example/a\x01.exe"), ""},
        {"http://cdn.example/\xE6\x9B\xB4\xE6\x96\xB0.exe", "\xE6\x9B\xB4\xE6\x96\xB0.exe"},
        {"", ""},
    };
    for (const auto& [url, name] : cases) {
        EXPECT_EQ(PackageFileName(url), name) << url;
    }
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
            const UpdateStep step = CheckPackage(package);
            if (step == UpdateStep::Install) return i;
            EXPECT_NE(step, UpdateStep::Unusable);
            EXPECT_TRUE(WaitForDownload(package.LocalPath(), seconds(60)));
        }
        return 0;
    }

    OperatorSite site_{2.0};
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
        const UpdatePackage package(site_.FileUrl(name, c.modes), "", folder_);
        EXPECT_EQ(ChecksUntilInstall(package, 5), c.checks);
        const std::string got = ReadFile(package.LocalPath());
        EXPECT_EQ(got, package_.substr(0, got.size())) << "never anything but the package";
        if (c.checks != 0) EXPECT_EQ(got, package_);
    }
}

TEST_F(UpdateCheckTest, ASecondCheckStartsNoSecondDownload) {
    const UpdatePackage package(site_.FileUrl("setup.exe", "stall"), "", folder_);
    EXPECT_EQ(CheckPackage(package), UpdateStep::DownloadStarted);
    EXPECT_EQ(CheckPackage(package), UpdateStep::DownloadRunning);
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
        const UpdatePackage package(site_.FileUrl("setup.exe"), c.md5, folder_);
        if (c.staleInstalled) {
            EXPECT_EQ(CheckPackage(package), UpdateStep::Install);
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
        EXPECT_EQ(CheckPackage(package), UpdateStep::DownloadStarted);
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
        EXPECT_TRUE(StreamMatchesChecksum(held.get(), Md5Hex("0123456789")));
    }
    const ScopedFile writer = OpenFile(path, "wb");
    ASSERT_TRUE(writer) << "free again";
    EXPECT_EQ(ReadFile(path), "");
    std::filesystem::remove_all(folder);
}

TEST(PackageFile, StreamChecksum) {
    char pattern[] = "/tmp/kts-sum-XXXXXX";
    const std::string folder = mkdtemp(pattern);
    const std::string path = folder + "/p.exe";
    std::ofstream(path, std::ios::binary) << "message digest";
    const std::string right = "f96b697d7cb7938d525a2f31aaf161d0";
    struct Case {
        std::string md5;
        bool matches;
    };
    const Case cases[] = {{right, true},
                          {"F96B697D7CB7938D525A2F31AAF161D0", true},
                          {std::string(32, '0'), false},
                          {"", true},
                          {"not a checksum", true}};
    for (const Case& c : cases) {
        const ScopedFile file = OpenFileDenyingWrites(path);
        ASSERT_TRUE(file);
        EXPECT_EQ(StreamMatchesChecksum(file.get(), c.md5), c.matches) << c.md5;
    }
    std::filesystem::remove_all(folder);
}

TEST_F(UpdateCheckTest, UnusableAddresses) {
    for (const char* url : {"http://h/", "http://h/a\\b.exe", ""}) {
        EXPECT_EQ(CheckPackage(UpdatePackage(url, "", folder_)), UpdateStep::Unusable) << url;
    }
}

}  // namespace
}  // namespace kts
