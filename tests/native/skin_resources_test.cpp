// Where skin files come from: loose files, an archive file, an archive in
// memory; every read error with its message.
#include <gtest/gtest.h>

#include <zlib.h>

#include <filesystem>
#include <fstream>

#include "base/text.h"
#include "tests/native/fixtures.h"
#include "ui/markup.h"
#include "ui/skin_resources.h"

namespace {

using kts::test::MakeZip;
using SkinUI::SkinResources;

// Fixture that gives each test an empty folder under the system temp directory and a freshly reset
// SkinResources, so the static path and archive settings of one test never reach the next.
class SkinResourcesTest : public testing::Test {
protected:
    void SetUp() override {
        // The folder name carries the fixture object's address, so two fixtures alive at the same
        // time in one process get different folders.
        dir_ = std::filesystem::temp_directory_path() /
               ("kts-resources-" + std::to_string(reinterpret_cast<uintptr_t>(this)));
        std::filesystem::create_directories(dir_);
        // Reset runs both before and after each test because SkinResources keeps its settings in
        // static state shared by the whole process.
        SkinResources::Reset();
    }
    void TearDown() override {
        SkinResources::Reset();
        std::filesystem::remove_all(dir_);
    }
    void Write(const std::string& name, const std::string& bytes) const {
        std::ofstream(dir_ / name, std::ios::binary) << bytes;
    }
    void Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        Write(name, std::string(bytes.begin(), bytes.end()));
    }
    std::u16string Path() const { return kts::Utf8ToUtf16(dir_.string()); }
    // Turns a failed ReadFile into the marker "!" and leaves the message in *error. The message is
    // cleared first so that a stale one from an earlier call cannot satisfy EXPECT_STREQ.
    static std::string Read(std::u16string_view name, const char** error) {
        std::vector<uint8_t> out;
        *error = nullptr;
        if (!SkinResources::ReadFile(name, out, error)) {
            return "!";
        }
        return std::string(out.begin(), out.end());
    }

    std::filesystem::path dir_;
};

// An empty path stays empty and gets no lone separator. A path already ending in a backslash or a
// slash is kept as it is. A path with no separator gets a backslash, as "C:\\skins" shows.
TEST_F(SkinResourcesTest, ResourcePathGetsOneTrailingSeparator) {
    const struct {
        const char16_t* given;
        const char16_t* kept;
    } cases[] = {{u"", u""},
                 {u"C:\\skins", u"C:\\skins\\"},
                 {u"C:\\skins\\", u"C:\\skins\\"},
                 {u"/tmp/", u"/tmp/"}};
    for (const auto& c : cases) {
        SkinResources::SetResourcePath(c.given);
        EXPECT_EQ(SkinResources::ResourcePath(), c.kept);
    }
}

TEST_F(SkinResourcesTest, LooseFilesAndTheirErrors) {
    SkinResources::SetResourcePath(Path());
    Write("a.xml", "<a/>");
    Write("empty.xml", "");
    // The limit is inclusive: limit.xml, at exactly kMaxEntrySize bytes, reads whole. big.xml, one
    // byte over, fails. Loose files share the limit defined on ZipArchive.
    Write("big.xml", std::string(SkinUI::ZipArchive::kMaxEntrySize + 1, 'x'));
    Write("limit.xml", std::string(SkinUI::ZipArchive::kMaxEntrySize, 'x'));
    const char* error = nullptr;
    EXPECT_EQ(Read(u"a.xml", &error), "<a/>");
    EXPECT_EQ(Read(u"limit.xml", &error).size(), SkinUI::ZipArchive::kMaxEntrySize);
    const struct {
        const char16_t* name;
        const char* error;
    } failures[] = {{u"missing.xml", "Error opening file"},
                    {u"empty.xml", "File is empty"},
                    {u"big.xml", "File too large"}};
    // A missing file, an empty file and an oversize file each give "!" and a message of their own.
    for (const auto& f : failures) {
        EXPECT_EQ(Read(f.name, &error), "!");
        EXPECT_STREQ(error, f.error);
    }
}

TEST_F(SkinResourcesTest, ArchiveFileKeptOpenOrReadEachTime) {
    SkinResources::SetResourcePath(Path());
    Write("skin.zip", MakeZip({{"Main.xml", "<main/>"}, {"empty.png", ""}}));
    const char* error = nullptr;
    // Both archive modes must behave alike. Entry names match regardless of ASCII case, so
    // "MAIN.XML" finds "Main.xml". A missing entry and an empty entry fail with different
    // messages.
    for (bool keepOpen : {true, false}) {
        SkinResources::SetResourceZip(u"skin.zip", keepOpen);
        EXPECT_EQ(Read(u"MAIN.XML", &error), "<main/>");
        EXPECT_EQ(Read(u"main.xml", &error), "<main/>");
        EXPECT_EQ(Read(u"other.xml", &error), "!");
        EXPECT_STREQ(error, "Could not find ziped file");
        EXPECT_EQ(Read(u"empty.png", &error), "!");
        EXPECT_STREQ(error, "File is empty");
    }
    // An archive read for each file sees a changed file; a kept one does not.
    Write("skin.zip", MakeZip({{"main.xml", "<changed/>"}}));
    // The loop ended with keepOpen false, so this read opens the archive again and sees the
    // rewritten file.
    EXPECT_EQ(Read(u"main.xml", &error), "<changed/>");
    SkinResources::SetResourceZip(u"nothere.zip", false);
    EXPECT_EQ(Read(u"main.xml", &error), "!");
    EXPECT_STREQ(error, "Error opening zip file");
    // These bytes begin like a zip archive but are not one, so opening fails even in kept-open
    // mode, with the same message as a missing archive.
    Write("corrupt.zip", "PK\x03\x04 not an archive");
    SkinResources::SetResourceZip(u"corrupt.zip", true);
    EXPECT_EQ(Read(u"main.xml", &error), "!");
    EXPECT_STREQ(error, "Error opening zip file");
}

// An in-memory archive is reported under the name "membuffer". A later call with another buffer
// returns true but leaves the first archive in place.
TEST_F(SkinResourcesTest, TheFirstArchiveInMemoryStays) {
    ASSERT_TRUE(SkinResources::SetResourceZip(MakeZip({{"main.xml", "<first/>"}})));
    EXPECT_EQ(SkinResources::ResourceZipName(), u"membuffer");
    // A second window's copy is not used.
    EXPECT_TRUE(SkinResources::SetResourceZip(MakeZip({{"main.xml", "<second/>"}})));
    const char* error = nullptr;
    EXPECT_EQ(Read(u"main.xml", &error), "<first/>");

    // After Reset, bytes that are not an archive are refused. Nothing can then be read, and the
    // message is the same as for a bad archive file.
    SkinResources::Reset();
    EXPECT_FALSE(SkinResources::SetResourceZip(std::vector<uint8_t>{'n', 'o', 'p', 'e'}));
    EXPECT_EQ(Read(u"main.xml", &error), "!");
    EXPECT_STREQ(error, "Error opening zip file");
}

// CMarkup::LoadFromFile reads through SkinResources. A UTF-8 byte order mark before the root is
// skipped, file names match regardless of case, and a missing entry passes the archive's own
// message through to GetLastErrorMessage.
TEST_F(SkinResourcesTest, MarkupLoadsThroughTheResources) {
    ASSERT_TRUE(SkinResources::SetResourceZip(MakeZip(
        {{"bom.xml", "\xEF\xBB\xBF<Window a=\"1\"/>"}, {"plain.xml", "<Window a=\"1\"/>"}})));
    for (const char16_t* name : {u"bom.xml", u"PLAIN.XML"}) {
        SkinUI::CMarkup markup;
        ASSERT_TRUE(markup.LoadFromFile(name));
        EXPECT_EQ(std::u16string(markup.GetRoot().GetName()), u"Window");
        EXPECT_EQ(std::u16string(markup.GetRoot().GetAttributeValue(u"a")), u"1");
    }
    SkinUI::CMarkup markup;
    EXPECT_FALSE(markup.LoadFromFile(u"gone.xml"));
    EXPECT_EQ(markup.GetLastErrorMessage(), u"Could not find ziped file");
}

}  // namespace
