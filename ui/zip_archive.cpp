#include "ui/zip_archive.h"

#include <zlib.h>

#include <algorithm>
#include <utility>

#include "base/text.h"

namespace SkinUI {

namespace {

constexpr uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr uint32_t kEndRecordSignature = 0x06054b50;
constexpr size_t kLocalHeaderSize = 30;
constexpr size_t kCentralHeaderSize = 46;
constexpr size_t kEndRecordSize = 22;
constexpr size_t kMaxCommentSize = 0xFFFF;
constexpr uint16_t kFlagEncrypted = 0x0001;
constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodDeflated = 8;
// Zip64 archives put these values in the 16- and 32-bit fields and the real
// ones elsewhere; an archive this small never needs them.
constexpr uint16_t kZip64Marker16 = 0xFFFF;
constexpr uint32_t kZip64Marker32 = 0xFFFFFFFF;

uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t Read32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// True when [begin, begin + length) lies inside [0, limit); computed in 64
// bits so that 32-bit offsets and lengths cannot wrap.
bool FitsIn(uint64_t begin, uint64_t length, uint64_t limit) {
    return begin <= limit && length <= limit - begin;
}

uint8_t LowerAscii(uint8_t c) {
    return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c - 'A' + 'a') : c;
}

bool EqualsIgnoringAsciiCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(static_cast<uint8_t>(a[i])) != LowerAscii(static_cast<uint8_t>(b[i]))) {
            return false;
        }
    }
    return true;
}

// Where an entry's data lies, read from its local header.
struct DataRange {
    uint64_t headerBegin = 0;
    uint64_t dataBegin = 0;
    uint64_t dataEnd = 0;
};

// Checks the local header at the entry's offset and that the header and the
// compressed data lie below `limit`.
bool LocateData(const uint8_t* data, uint64_t limit, const ZipArchive::Entry& entry,
                DataRange* range) {
    const uint64_t offset = entry.localHeaderOffset;
    if (!FitsIn(offset, kLocalHeaderSize, limit)) return false;
    const uint8_t* header = data + offset;
    if (Read32(header) != kLocalHeaderSignature) return false;
    const uint64_t nameLength = Read16(header + 26);
    const uint64_t extraLength = Read16(header + 28);
    const uint64_t dataBegin = offset + kLocalHeaderSize + nameLength + extraLength;
    if (!FitsIn(dataBegin, entry.compressedSize, limit)) return false;
    range->headerBegin = offset;
    range->dataBegin = dataBegin;
    range->dataEnd = dataBegin + entry.compressedSize;
    return true;
}

// Inflates a raw deflate stream that must produce exactly out.size() bytes
// and use all of its input.
bool Inflate(const uint8_t* input, uint32_t inputSize, std::vector<uint8_t>& out) {
    const size_t expected = out.size();
    // One spare byte keeps the buffer non-empty for zlib even for an empty
    // entry, and shows a stream that runs on past the declared size.
    out.resize(expected + 1);
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return false;
    stream.next_in = const_cast<Bytef*>(input);
    stream.avail_in = static_cast<uInt>(inputSize);
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = inflate(&stream, Z_FINISH);
    const bool ok = status == Z_STREAM_END && stream.avail_in == 0 && stream.total_out == expected;
    inflateEnd(&stream);
    out.resize(expected);
    return ok;
}

}  // namespace

bool ZipArchive::Open(const uint8_t* data, size_t size) {
    Close();
    if (data == nullptr || size < kEndRecordSize) return false;

    // The end record is the last thing in the archive, followed only by its
    // comment; search backwards for a record whose comment ends the data.
    const size_t lowest =
        size - kEndRecordSize > kMaxCommentSize ? size - kEndRecordSize - kMaxCommentSize : 0;
    const uint8_t* end = nullptr;
    for (size_t pos = size - kEndRecordSize + 1; pos-- > lowest;) {
        const uint8_t* candidate = data + pos;
        if (Read32(candidate) == kEndRecordSignature &&
            pos + kEndRecordSize + Read16(candidate + 20) == size) {
            end = candidate;
            break;
        }
    }
    if (end == nullptr) return false;

    const uint16_t diskNumber = Read16(end + 4);
    const uint16_t directoryDisk = Read16(end + 6);
    const uint16_t entriesOnDisk = Read16(end + 8);
    const uint16_t entryCount = Read16(end + 10);
    const uint32_t directorySize = Read32(end + 12);
    const uint32_t directoryOffset = Read32(end + 16);
    if (diskNumber != 0 || directoryDisk != 0 || entriesOnDisk != entryCount) return false;
    if (entryCount == kZip64Marker16 || directorySize == kZip64Marker32 ||
        directoryOffset == kZip64Marker32) {
        return false;
    }
    const uint64_t endOffset = static_cast<uint64_t>(end - data);
    if (!FitsIn(directoryOffset, directorySize, endOffset)) return false;

    std::vector<Entry> entries;
    std::vector<DataRange> ranges;
    entries.reserve(entryCount);
    ranges.reserve(entryCount);
    uint64_t pos = directoryOffset;
    const uint64_t directoryEnd = pos + directorySize;
    for (uint32_t i = 0; i < entryCount; ++i) {
        if (!FitsIn(pos, kCentralHeaderSize, directoryEnd)) return false;
        const uint8_t* header = data + pos;
        if (Read32(header) != kCentralHeaderSignature) return false;
        const uint16_t nameLength = Read16(header + 28);
        const uint16_t extraLength = Read16(header + 30);
        const uint16_t commentLength = Read16(header + 32);
        const uint16_t startDisk = Read16(header + 34);
        const uint64_t recordSize =
            kCentralHeaderSize + static_cast<uint64_t>(nameLength) + extraLength + commentLength;
        if (!FitsIn(pos, recordSize, directoryEnd) || startDisk != 0) return false;

        Entry entry;
        entry.method = Read16(header + 10);
        entry.crc32 = Read32(header + 16);
        entry.compressedSize = Read32(header + 20);
        entry.uncompressedSize = Read32(header + 24);
        entry.localHeaderOffset = Read32(header + 42);
        if (entry.compressedSize == kZip64Marker32 || entry.uncompressedSize == kZip64Marker32 ||
            entry.localHeaderOffset == kZip64Marker32) {
            return false;
        }
        entry.name.assign(reinterpret_cast<const char*>(header + kCentralHeaderSize), nameLength);

        // Every entry's header and data must lie before the directory.
        DataRange range;
        if (!LocateData(data, directoryOffset, entry, &range)) return false;
        entries.push_back(std::move(entry));
        ranges.push_back(range);
        pos += recordSize;
    }
    // The directory holds exactly the declared number of records.
    if (pos != directoryEnd) return false;

    // No two entries may share bytes.
    std::sort(ranges.begin(), ranges.end(),
              [](const DataRange& a, const DataRange& b) { return a.headerBegin < b.headerBegin; });
    for (size_t i = 1; i < ranges.size(); ++i) {
        if (ranges[i].headerBegin < ranges[i - 1].dataEnd) return false;
    }

    data_ = data;
    size_ = size;
    entries_ = std::move(entries);
    return true;
}

void ZipArchive::Close() {
    data_ = nullptr;
    size_ = 0;
    entries_.clear();
}

const ZipArchive::Entry* ZipArchive::Find(std::u16string_view name) const {
    const std::string wanted = kts::Utf16ToUtf8(name);
    for (const Entry& entry : entries_) {
        if (EqualsIgnoringAsciiCase(entry.name, wanted)) return &entry;
    }
    return nullptr;
}

ZipArchive::ExtractResult ZipArchive::Extract(const Entry& entry, std::vector<uint8_t>& out) const {
    out.clear();
    if (!IsOpen() || entry.uncompressedSize > kMaxEntrySize) return ExtractResult::Failed;

    // The entry may come from the caller rather than from Entries(), so its
    // offsets are checked against the buffer again.
    DataRange range;
    if (!LocateData(data_, size_, entry, &range)) return ExtractResult::Failed;
    const uint8_t* header = data_ + range.headerBegin;
    const uint16_t flags = Read16(header + 6);
    if ((flags & kFlagEncrypted) != 0) return ExtractResult::Failed;

    const uint8_t* input = data_ + range.dataBegin;
    out.resize(entry.uncompressedSize);
    bool ok = false;
    if (entry.method == kMethodStored) {
        ok = entry.compressedSize == entry.uncompressedSize;
        if (ok) std::copy(input, input + entry.compressedSize, out.begin());
    } else if (entry.method == kMethodDeflated) {
        ok = Inflate(input, entry.compressedSize, out);
    }
    if (ok) {
        const uLong crc = crc32(0L, out.data(), static_cast<uInt>(out.size()));
        ok = crc == entry.crc32;
    }
    if (!ok) {
        out.clear();
        return ExtractResult::Failed;
    }
    return ExtractResult::Ok;
}

}  // namespace SkinUI
