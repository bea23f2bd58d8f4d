/*
 * Walks a PE file's headers, section table and resource tree through a ByteSource to reach its
 * version resource, then reads the file version from that block's fixed part. PeReader::Version
 * calls ReadHeaders first, which fills the section list and resource root that ReadRva and
 * FindEntry depend on. Every image address becomes a file offset through the section table, and
 * each count or size is bounded before it drives a loop or an allocation.
 */
#include "services/pe_version.h"

#include <climits>
#include <cstring>
#include <vector>

namespace kts {
namespace {

constexpr uint32_t kFixedFileInfoSignature = 0xFEEF04BD;
constexpr uint32_t kResourceTypeVersion = 16;
// The 6-byte header plus the 16 UTF-16 units of the key with its zero make 38 bytes, padded to a
// 4-byte boundary.
constexpr size_t kFixedInfoOffset = 40;  // after the header and "VS_VERSION_INFO"
constexpr size_t kFixedInfoSize = 52;
// Limits that no real program reaches, so that a hostile file cannot make
// the reader loop or read much.
constexpr uint32_t kMaxSections = 96;
constexpr uint32_t kMaxDirectoryEntries = 4096;
constexpr uint32_t kMaxVersionInfoSize = 64 * 1024;

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t U32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

struct Section {
    uint32_t virtualAddress;
    uint32_t rawSize;
    uint32_t rawOffset;
};

class PeReader {
public:
    explicit PeReader(ByteSource& file) : file_(file) {}

    std::optional<FileVersion> Version() {
        uint32_t resourceRva = 0;
        if (!ReadHeaders(&resourceRva) || resourceRva == 0) {
            return std::nullopt;
        }
        // A set high bit in OffsetToData marks a subdirectory whose offset, from the resource
        // root, is the low 31 bits; the type and name levels must have it and the language level
        // must not.
        uint32_t names = 0;
        uint32_t languages = 0;
        uint32_t data = 0;
        // Type, then name, then language: two directories and a data entry.
        if (!FindEntry(0, kResourceTypeVersion, &names) || !(names & 0x80000000u) ||
            !FindEntry(names & 0x7FFFFFFFu, kAnyEntry, &languages) || !(languages & 0x80000000u) ||
            !FindEntry(languages & 0x7FFFFFFFu, kAnyEntry, &data) || (data & 0x80000000u)) {
            return std::nullopt;
        }
        uint8_t entry[16];
        // The data entry holds the block's RVA and size; that RVA counts from the image base, not
        // from the resource root.
        if (!ReadRva(resourceRva_ + data, entry, sizeof(entry))) {
            return std::nullopt;
        }
        const uint32_t rva = U32(entry);
        const uint32_t size = U32(entry + 4);
        // Bounds the allocation before it is made; a smaller block could not hold the fixed part.
        if (size < kFixedInfoOffset + kFixedInfoSize || size > kMaxVersionInfoSize) {
            return std::nullopt;
        }
        std::vector<uint8_t> block(size);
        if (!ReadRva(rva, block.data(), block.size())) {
            return std::nullopt;
        }
        return VersionFromVersionInfo(block.data(), block.size());
    }

private:
    static constexpr uint32_t kAnyEntry = UINT32_MAX;

    bool ReadHeaders(uint32_t* resourceRva) {
        uint8_t dos[64];
        if (!file_.ReadAt(0, dos, sizeof(dos)) || dos[0] != 'M' || dos[1] != 'Z') {
            return false;
        }
        // The DOS header's field at 0x3C holds the file offset of the PE signature.
        const uint64_t pe = U32(dos + 0x3C);
        uint8_t headers[24];
        // The 4-byte signature and the 20-byte file header: section count at 6, optional header
        // size at 20.
        if (!file_.ReadAt(pe, headers, sizeof(headers)) || std::memcmp(headers, "PE\0\0", 4) != 0) {
            return false;
        }
        sectionCount_ = U16(headers + 6);
        const uint32_t optionalSize = U16(headers + 20);
        if (sectionCount_ == 0 || sectionCount_ > kMaxSections) {
            return false;
        }
        // Up to the resource directory, whose place differs between 32- and
        // 64-bit images: the third data directory.
        uint8_t optional[136];
        if (optionalSize < 2 || !file_.ReadAt(pe + 24, optional, 2)) {
            return false;
        }
        size_t countAt = 0;
        // The optional header's magic decides the layout: NumberOfRvaAndSizes sits at 92 in a
        // 32-bit image and at 108 in a 64-bit one.
        switch (U16(optional)) {
            case 0x10B:
                countAt = 92;
                break;
            case 0x20B:
                countAt = 108;
                break;
            default:
                return false;
        }
        // The resource entry is the third 8-byte data directory after the count: 92 + 4 + 16 = 112
        // for a 32-bit image, 128 for a 64-bit one, whose 8 bytes end at 136, the buffer's size.
        const size_t resourceAt = countAt + 4 + 2 * 8;
        // An image declaring fewer than three data directories has no resource entry.
        if (optionalSize < resourceAt + 8 || !file_.ReadAt(pe + 24, optional, resourceAt + 8) ||
            U32(optional + countAt) < 3) {
            return false;
        }
        *resourceRva = U32(optional + resourceAt);
        uint8_t table[kMaxSections * 40];
        // The section table follows the optional header, 40 bytes per section; the capped count
        // keeps it within the fixed table.
        if (!file_.ReadAt(pe + 24 + optionalSize, table, sectionCount_ * 40)) {
            return false;
        }
        for (uint32_t i = 0; i < sectionCount_; ++i) {
            const uint8_t* s = table + i * 40;
            // VirtualAddress, SizeOfRawData and PointerToRawData; only raw sizes are kept, so
            // ReadRva reaches only bytes present in the file.
            sections_[i] = {U32(s + 12), U32(s + 16), U32(s + 20)};
        }
        resourceRva_ = *resourceRva;
        return true;
    }

    // Reads bytes given by their address in the loaded image, from the
    // section's bytes in the file; none of them may lie past the section's.
    bool ReadRva(uint64_t rva, void* buffer, size_t size) {
        for (uint32_t i = 0; i < sectionCount_; ++i) {
            const Section& s = sections_[i];
            // The subtraction happens only once rva is known not to be below the section, and the
            // size test compares against what remains, so neither can wrap.
            if (rva >= s.virtualAddress && rva - s.virtualAddress < s.rawSize &&
                size <= s.rawSize - (rva - s.virtualAddress)) {
                return file_.ReadAt(s.rawOffset + (rva - s.virtualAddress), buffer, size);
            }
        }
        return false;
    }

    // The OffsetToData of the directory's entry with `id` (any: the first).
    bool FindEntry(uint32_t directory, uint32_t id, uint32_t* offsetToData) {
        uint8_t header[16];
        if (!ReadRva(static_cast<uint64_t>(resourceRva_) + directory, header, sizeof(header))) {
            return false;
        }
        // Named and ID entries are searched together; a named entry's field has its high bit set,
        // so it never equals the small type ID sought.
        const uint32_t count = static_cast<uint32_t>(U16(header + 12)) + U16(header + 14);
        if (count == 0 || count > kMaxDirectoryEntries) {
            return false;
        }
        for (uint32_t i = 0; i < count; ++i) {
            // Entries follow the 16-byte header, 8 bytes each: the name or ID, then OffsetToData.
            uint8_t entry[8];
            if (!ReadRva(static_cast<uint64_t>(resourceRva_) + directory + 16 + 8 * i, entry,
                         sizeof(entry))) {
                return false;
            }
            if (id == kAnyEntry || U32(entry) == id) {
                *offsetToData = U32(entry + 4);
                return true;
            }
        }
        return false;
    }

    ByteSource& file_;
    Section sections_[kMaxSections] = {};
    uint32_t sectionCount_ = 0;
    uint32_t resourceRva_ = 0;
};

}  // namespace

std::optional<FileVersion> VersionFromVersionInfo(const uint8_t* data, size_t size) {
    static const char16_t kKey[] = u"VS_VERSION_INFO";
    if (data == nullptr || size < kFixedInfoOffset + kFixedInfoSize) {
        return std::nullopt;
    }
    // wLength bounds the whole block and wValueLength the fixed part; both must cover what the
    // fixed part needs.
    const size_t length = U16(data);
    const size_t valueLength = U16(data + 2);
    if (length < kFixedInfoOffset + kFixedInfoSize || length > size ||
        valueLength < kFixedInfoSize) {
        return std::nullopt;
    }
    // The comparison includes the key's terminating zero, 16 units in all.
    for (size_t i = 0; i < sizeof(kKey) / sizeof(kKey[0]); ++i) {
        if (U16(data + 6 + 2 * i) != kKey[i]) {
            return std::nullopt;
        }
    }
    const uint8_t* fixed = data + kFixedInfoOffset;
    if (U32(fixed) != kFixedFileInfoSignature) {
        return std::nullopt;
    }
    // FileVersionMS and FileVersionLS sit at 8 and 12 in the fixed part; 0x00010002 and 0x00030004
    // read as 1.2.3.4.
    return FileVersion{U32(fixed + 8), U32(fixed + 12)};
}

std::optional<FileVersion> PeFileVersion(ByteSource& file) { return PeReader(file).Version(); }

std::optional<FileVersion> PeFileVersion(std::FILE* file) {
    class FileSource : public ByteSource {
    public:
        explicit FileSource(std::FILE* file) : file_(file) {}
        bool ReadAt(uint64_t offset, void* buffer, size_t size) override {
            // Offsets count from the file's start; fseek takes a long, so larger offsets fail
            // rather than wrap, and a short read fails the request.
            return offset <= LONG_MAX &&
                   std::fseek(file_, static_cast<long>(offset), SEEK_SET) == 0 &&
                   std::fread(buffer, 1, size, file_) == size;
        }

    private:
        std::FILE* file_;
    };
    if (file == nullptr) {
        return std::nullopt;
    }
    FileSource source(file);
    return PeFileVersion(source);
}

}  // namespace kts
