// Reads a standard zip archive held in memory: flat entry names, entries
// stored or deflated (inflated with zlib). Nothing is copied: the bytes must
// outlive the archive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace SkinUI {

class ZipArchive {
public:
    // Skin files and archive entries larger than this are refused.
    static constexpr size_t kMaxEntrySize = 4 * 1024 * 1024;

    struct Entry {
        std::string name;  // as stored (UTF-8 or code page 437 bytes)
        uint16_t method = 0;
        uint32_t crc32 = 0;
        uint32_t compressedSize = 0;
        uint32_t uncompressedSize = 0;
        uint32_t localHeaderOffset = 0;
    };

    enum class ExtractResult { Ok, Failed };

    ZipArchive() = default;
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    // Reads the central directory. Fails, leaving the archive closed, when
    // the bytes are not a well-formed archive.
    bool Open(const uint8_t* data, size_t size);
    void Close();
    bool IsOpen() const { return data_ != nullptr; }

    const std::vector<Entry>& Entries() const { return entries_; }
    // Finds an entry by name, ignoring ASCII letter case.
    const Entry* Find(std::u16string_view name) const;
    // Extracts an entry into `out` (resized to its uncompressed size). Fails
    // on an unknown method, a corrupt stream, a size or checksum mismatch,
    // or an entry larger than kMaxEntrySize.
    ExtractResult Extract(const Entry& entry, std::vector<uint8_t>& out) const;

private:
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    std::vector<Entry> entries_;
};

}  // namespace SkinUI
