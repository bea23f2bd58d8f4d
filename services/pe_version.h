// The file version of a Windows program as its version resource gives it,
// read without the Windows loader: an update package comes from the network
// and is read as untrusted bytes, never mapped as an image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>

namespace kts {

// MAJOR.MINOR.BUILD.REVISION, ordered as releases are.
struct FileVersion {
    uint32_t high = 0;  // MAJOR << 16 | MINOR
    uint32_t low = 0;   // BUILD << 16 | REVISION

    uint64_t Packed() const { return static_cast<uint64_t>(high) << 32 | low; }
    friend bool operator<(FileVersion a, FileVersion b) { return a.Packed() < b.Packed(); }
    friend bool operator==(FileVersion a, FileVersion b) { return a.Packed() == b.Packed(); }
};

// The file version of a VS_VERSIONINFO block (the bytes of an RT_VERSION
// resource): nothing when the block is cut short, its key is not
// "VS_VERSION_INFO" or its fixed part lacks the 0xFEEF04BD signature.
std::optional<FileVersion> VersionFromVersionInfo(const uint8_t* data, size_t size);

// A file read at offsets.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Reads `size` bytes at `offset` into `buffer`; false unless all of them
    // could be read.
    virtual bool ReadAt(uint64_t offset, void* buffer, size_t size) = 0;
};

// The file version in the version resource of a PE file (32- or 64-bit):
// the first RT_VERSION entry, its first language. Nothing when the file is
// no PE image, has no resource section or no readable version resource.
// Reads a few kilobytes, however large the file.
std::optional<FileVersion> PeFileVersion(ByteSource& file);
// The same for an open file, read from wherever it stands.
std::optional<FileVersion> PeFileVersion(std::FILE* file);

}  // namespace kts
