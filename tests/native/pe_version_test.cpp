#include "services/pe_version.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace kts {
namespace {

void Put16(std::string& bytes, size_t at, uint32_t value) {
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>(value >> 8 & 0xFF);
}
void Put32(std::string& bytes, size_t at, uint32_t value) {
    Put16(bytes, at, value & 0xFFFF);
    Put16(bytes, at + 2, value >> 16);
}

// A VS_VERSIONINFO block with the fixed part's file version.
std::string VersionInfo(uint32_t high, uint32_t low) {
    std::string block(92, '\0');
    Put16(block, 0, 92);  // wLength
    Put16(block, 2, 52);  // wValueLength: VS_FIXEDFILEINFO
    const char16_t key[] = u"VS_VERSION_INFO";
    for (size_t i = 0; i < 16; ++i) Put16(block, 6 + 2 * i, key[i]);
    Put32(block, 40, 0xFEEF04BD);
    Put32(block, 44, 0x00010000);
    Put32(block, 48, high);
    Put32(block, 52, low);
    return block;
}

// A small PE image as a linker lays one out: headers, then a ".rsrc"
// section at file offset 0x200 and address 0x1000 that holds the resource
// tree type 16 > id 1 > language 0x804 > the version block.
struct PeLayout {
    uint16_t magic = 0x10B;  // PE32; 0x20B for PE32+
    uint32_t type = 16;
    std::string versionInfo = VersionInfo(0x00010002, 0x00030004);
};

std::string MakePe(const PeLayout& layout = PeLayout()) {
    const bool wide = layout.magic == 0x20B;
    const uint32_t optionalSize = wide ? 240 : 224;
    std::string pe(0x200, '\0');
    pe[0] = 'M';
    pe[1] = 'Z';
    Put32(pe, 0x3C, 0x80);
    std::memcpy(&pe[0x80], "PE\0\0", 4);
    Put16(pe, 0x86, 1);  // one section
    Put16(pe, 0x94, optionalSize);
    const size_t optional = 0x98;
    Put16(pe, optional, layout.magic);
    const size_t count = optional + (wide ? 108 : 92);
    Put32(pe, count, 16);
    Put32(pe, count + 4 + 2 * 8, 0x1000);  // the resource directory's address
    Put32(pe, count + 4 + 2 * 8 + 4, 0x100);
    const size_t section = optional + optionalSize;
    std::memcpy(&pe[section], ".rsrc\0\0\0", 8);
    // Three directories of one entry each, the data entry, then the block.
    std::string rsrc(0x60, '\0');
    Put16(rsrc, 0x0E, 1);
    Put32(rsrc, 0x10, layout.type);
    Put32(rsrc, 0x14, 0x80000018);
    Put16(rsrc, 0x18 + 0x0E, 1);
    Put32(rsrc, 0x18 + 0x10, 1);
    Put32(rsrc, 0x18 + 0x14, 0x80000030);
    Put16(rsrc, 0x30 + 0x0E, 1);
    Put32(rsrc, 0x30 + 0x10, 0x804);
    Put32(rsrc, 0x30 + 0x14, 0x48);
    Put32(rsrc, 0x48, 0x1060);  // the block's address
    Put32(rsrc, 0x4C, static_cast<uint32_t>(layout.versionInfo.size()));
    rsrc += layout.versionInfo;
    rsrc.resize((rsrc.size() + 0x1FF) & ~size_t{0x1FF}, '\0');
    Put32(pe, section + 8, static_cast<uint32_t>(rsrc.size()));  // VirtualSize
    Put32(pe, section + 12, 0x1000);
    Put32(pe, section + 16, static_cast<uint32_t>(rsrc.size()));  // SizeOfRawData
    Put32(pe, section + 20, 0x200);
    return pe + rsrc;
}

class MemorySource : public ByteSource {
public:
    explicit MemorySource(const std::string& bytes) : bytes_(bytes) {}
    bool ReadAt(uint64_t offset, void* buffer, size_t size) override {
        if (offset > bytes_.size() || size > bytes_.size() - offset) return false;
        std::memcpy(buffer, bytes_.data() + offset, size);
        return true;
    }

private:
    const std::string& bytes_;
};

std::optional<FileVersion> VersionOf(const std::string& bytes) {
    MemorySource source(bytes);
    return PeFileVersion(source);
}

TEST(FileVersion, OrderedAsReleasesAre) {
    const FileVersion v1_0_0{0x00010000, 0};
    const FileVersion v1_0_1{0x00010000, 0x00010000};
    const FileVersion v1_2_0{0x00010002, 0};
    const FileVersion v2_0_0{0x00020000, 0};
    EXPECT_TRUE(v1_0_0 < v1_0_1);
    EXPECT_TRUE(v1_0_1 < v1_2_0);
    EXPECT_TRUE(v1_2_0 < v2_0_0);
    EXPECT_FALSE(v1_0_1 < v1_0_1);
    EXPECT_TRUE(v1_0_1 == (FileVersion{0x00010000, 0x00010000}));
    EXPECT_TRUE((FileVersion{0x0000FFFF, 0xFFFFFFFF}) < v1_0_0) << "the major part counts first";
}

TEST(PeFileVersion, ReadsThe32And64BitLayouts) {
    for (const uint16_t magic : {0x10B, 0x20B}) {
        PeLayout layout;
        layout.magic = magic;
        const std::optional<FileVersion> version = VersionOf(MakePe(layout));
        ASSERT_TRUE(version) << magic;
        EXPECT_EQ(version->high, 0x00010002u);
        EXPECT_EQ(version->low, 0x00030004u);
    }
}

// Each way a file can fail to be a program with a version: no version read,
// and no read past what the file holds.
TEST(PeFileVersion, BrokenAndHostileFilesHaveNoVersion) {
    const std::string good = MakePe();
    struct Case {
        const char* what;
        std::string bytes;
    };
    std::vector<Case> cases;
    const auto changed = [&](const char* what, size_t at, uint32_t value, bool wide = false) {
        std::string bytes = good;
        wide ? Put32(bytes, at, value) : Put16(bytes, at, value);
        cases.push_back({what, bytes});
    };
    cases.push_back({"empty", ""});
    cases.push_back({"not MZ", "ZM" + good.substr(2)});
    changed("PE header past the end", 0x3C, 0xFFFFFFF0, true);
    changed("no PE signature", 0x80, 0x4550 + 1);
    changed("no sections", 0x86, 0);
    changed("too many sections", 0x86, 5000);
    changed("an unknown optional header", 0x98, 0x107);
    changed("optional header too short", 0x94, 0x60);
    changed("only two data directories", 0x98 + 92, 2, true);
    changed("no resource directory", 0x98 + 92 + 4 + 16, 0, true);
    changed("resources outside every section", 0x98 + 92 + 4 + 16, 0x9000, true);
    changed("the section's bytes past the end", 0x98 + 224 + 20, 0x100000, true);
    changed("no version type", 0x200 + 0x10, 3, true);
    changed("the type a data entry", 0x200 + 0x14, 0x18, true);
    changed("the language a directory", 0x200 + 0x30 + 0x14, 0x80000048, true);
    changed("a directory of no entries", 0x200 + 0x18 + 0x0E, 0);
    changed("a directory of 60000 entries", 0x200 + 0x18 + 0x0E, 60000);
    changed("a directory past its section", 0x200 + 0x14, 0x80000FF0, true);
    changed("the block's address outside", 0x200 + 0x48, 0x50000, true);
    changed("the block too large", 0x200 + 0x4C, 0x7FFFFFFF, true);
    changed("the block too small", 0x200 + 0x4C, 40, true);
    for (const auto& [what, block] : std::vector<std::pair<const char*, std::string>>{
             {"another key",
              [] {
                  std::string b = VersionInfo(1, 1);
                  Put16(b, 6, 'W');
                  return b;
              }()},
             {"no signature",
              [] {
                  std::string b = VersionInfo(1, 1);
                  Put32(b, 40, 0xFEEF04BC);
                  return b;
              }()},
             {"a length past the block",
              [] {
                  std::string b = VersionInfo(1, 1);
                  Put16(b, 0, 200);
                  return b;
              }()},
             {"no fixed part",
              [] {
                  std::string b = VersionInfo(1, 1);
                  Put16(b, 2, 0);
                  return b;
              }()},
         }) {
        PeLayout layout;
        layout.versionInfo = block;
        cases.push_back({what, MakePe(layout)});
    }
    for (const Case& c : cases) {
        EXPECT_FALSE(VersionOf(c.bytes)) << c.what;
    }
    // Cut short anywhere before the block ends.
    for (size_t size = 0; size < 0x200 + 0x60 + 92; ++size) {
        EXPECT_FALSE(VersionOf(good.substr(0, size))) << "cut at " << size;
    }
    EXPECT_TRUE(VersionOf(good.substr(0, 0x200 + 0x60 + 92))) << "whole up to the block's end";
}

TEST(PeFileVersion, ReadsAnOpenFile) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    const std::string bytes = MakePe();
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    const std::optional<FileVersion> version = PeFileVersion(file);
    ASSERT_TRUE(version);
    EXPECT_EQ(version->Packed(), 0x0001000200030004ull);
    std::fclose(file);
    EXPECT_FALSE(PeFileVersion(static_cast<std::FILE*>(nullptr)));
}

TEST(VersionFromVersionInfo, NeedsTheWholeFixedPart) {
    const std::string block = VersionInfo(0x00020001, 7);
    const auto* data = reinterpret_cast<const uint8_t*>(block.data());
    const std::optional<FileVersion> version = VersionFromVersionInfo(data, block.size());
    ASSERT_TRUE(version);
    EXPECT_EQ(version->high, 0x00020001u);
    EXPECT_EQ(version->low, 7u);
    EXPECT_FALSE(VersionFromVersionInfo(data, 91)) << "cut short";
    EXPECT_FALSE(VersionFromVersionInfo(nullptr, 92));
}

}  // namespace
}  // namespace kts
