/*
 * Tests ZipArchive against archives built in memory by a small zip writer that uses zlib for raw
 * deflate and CRC-32. BuildZip returns a Zip holding the bytes plus the offsets of every local
 * header, directory record and the end record, so a case can patch one header field and check how
 * Open or Extract reacts. The tests cover name lookup, extraction of stored, deflated and empty
 * entries, the entry size limit, truncated and malformed archives, entries whose data is damaged
 * while the directory is sound, and entries altered by the caller before Extract.
 */
#include "ui/zip_archive.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace SkinUI {
namespace {

using Bytes = std::vector<uint8_t>;
using Extracted = ZipArchive::ExtractResult;

// One entry to write: its name, its uncompressed content, the method to store it with and optional
// trailing bytes.
struct Item {
    // The padding defaults to empty, so most cases give only name, content and method.
    Item(std::string n, std::string c, uint16_t m, std::string p = "")
        : name(std::move(n)), content(std::move(c)), method(m), padding(std::move(p)) {}
    std::string name;
    std::string content;
    uint16_t method;      // 0 stored, 8 deflated
    std::string padding;  // bytes after the data, counted in its compressed size
};

// A written archive and where its records start, so that cases can patch
// individual fields.
struct Zip {
    // The whole archive, in the zip format's little-endian byte order.
    Bytes bytes;
    // Offset of each entry's local header, in entry order.
    std::vector<size_t> local;
    // Offset of each entry's central directory record, in entry order.
    std::vector<size_t> central;
    // Name length of each entry, needed to find where its data begins.
    std::vector<size_t> nameLength;
    // Offset of the end-of-central-directory record; the archive comment, if any, follows it.
    size_t end = 0;

    void Put16(size_t pos, uint16_t value) {
        bytes[pos] = static_cast<uint8_t>(value);
        bytes[pos + 1] = static_cast<uint8_t>(value >> 8);
    }
    void Put32(size_t pos, uint32_t value) {
        Put16(pos, static_cast<uint16_t>(value));
        Put16(pos + 2, static_cast<uint16_t>(value >> 16));
    }
    // The top byte is cast before shifting by 24 so the shift is done on an unsigned 32-bit value
    // rather than on an int.
    uint32_t Get32(size_t pos) const {
        return static_cast<uint32_t>(bytes[pos] | (bytes[pos + 1] << 8) | (bytes[pos + 2] << 16) |
                                     (static_cast<uint32_t>(bytes[pos + 3]) << 24));
    }
    // Local and central header fields that both records carry.
    void SetMethod(size_t i, uint16_t method) {
        // Field offsets follow the zip layout: the local header has the method at 8, compressed
        // size at 18 and uncompressed size at 22, while the central record carries the same fields
        // four bytes later (10, 20, 24) because of its extra "version made by" field.
        Put16(local[i] + 8, method);
        Put16(central[i] + 10, method);
    }
    void SetCompressedSize(size_t i, uint32_t size) {
        Put32(local[i] + 18, size);
        Put32(central[i] + 20, size);
    }
    void SetUncompressedSize(size_t i, uint32_t size) {
        Put32(local[i] + 22, size);
        Put32(central[i] + 24, size);
    }
    // Both readers read the central record, which is the copy Open reads for entry sizes.
    uint32_t CompressedSize(size_t i) const { return Get32(central[i] + 20); }
    uint32_t UncompressedSize(size_t i) const { return Get32(central[i] + 24); }
    // A local header is 30 fixed bytes, then the name, then the extra field, which BuildZip always
    // leaves empty; "main.xml" at offset 0 has its data at 38.
    size_t DataOffset(size_t i) const { return local[i] + 30 + nameLength[i]; }
};

// Negative window bits make zlib write a raw deflate stream with no zlib header or trailer, which
// is what zip method 8 holds.
std::string DeflateRaw(const std::string& input) {
    z_stream stream{};
    EXPECT_EQ(
        deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY),
        Z_OK);
    // deflateBound sizes the buffer so that the single Z_FINISH call below can write the whole
    // stream, letting it return Z_STREAM_END in one step.
    std::string out(deflateBound(&stream, static_cast<uLong>(input.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    stream.avail_in = static_cast<uInt>(input.size());
    stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    // Trims the buffer down to the bytes deflate actually wrote.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// A minimal zip writer: local headers and data, central directory, end
// record, no data descriptors.
Zip BuildZip(const std::vector<Item>& items, const std::string& comment = "") {
    Zip zip;
    // Writes the low 16 bits of v; callers pass lengths and counts that fit in 16 bits.
    auto add16 = [&](uint32_t v) {
        zip.bytes.push_back(static_cast<uint8_t>(v));
        zip.bytes.push_back(static_cast<uint8_t>(v >> 8));
    };
    auto add32 = [&](uint32_t v) {
        add16(v & 0xFFFF);
        add16(v >> 16);
    };
    auto addText = [&](const std::string& s) {
        zip.bytes.insert(zip.bytes.end(), s.begin(), s.end());
    };

    // Each payload is what goes in the data area: the deflated or raw content followed by the
    // padding.
    std::vector<std::string> payloads;
    std::vector<uint32_t> crcs;
    for (const Item& item : items) {
        payloads.push_back((item.method == 8 ? DeflateRaw(item.content) : item.content) +
                           item.padding);
        // The checksum covers only the uncompressed content, so padding never changes it.
        crcs.push_back(
            static_cast<uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(item.content.data()),
                                        static_cast<uInt>(item.content.size()))));
    }
    // The run of fields from "version needed" through "extra length" is identical in a local
    // header and in a central record, so both loops write it from here.
    auto addCommonFields = [&](size_t i) {
        add16(20);  // version needed
        add16(0);   // flags
        add16(items[i].method);
        add16(0);       // time
        add16(0x0021);  // date: 1980-01-01
        add32(crcs[i]);
        // The compressed size is the payload length, padding included, so a reader takes the
        // padding as part of the entry's data.
        add32(static_cast<uint32_t>(payloads[i].size()));
        add32(static_cast<uint32_t>(items[i].content.size()));
        add16(static_cast<uint32_t>(items[i].name.size()));
        add16(0);  // extra length
    };
    for (size_t i = 0; i < items.size(); ++i) {
        // Offsets are recorded before the signature is written so they point at each record's
        // first byte.
        zip.local.push_back(zip.bytes.size());
        zip.nameLength.push_back(items[i].name.size());
        add32(0x04034b50);
        addCommonFields(i);
        addText(items[i].name);
        addText(payloads[i]);
    }
    // The central directory starts right after the last entry's data.
    const size_t directoryOffset = zip.bytes.size();
    for (size_t i = 0; i < items.size(); ++i) {
        zip.central.push_back(zip.bytes.size());
        add32(0x02014b50);
        add16(20);  // version made by
        addCommonFields(i);
        add16(0);  // comment length
        add16(0);  // start disk
        add16(0);  // internal attributes
        add32(0);  // external attributes
        // Points the record back at the local header of the same entry.
        add32(static_cast<uint32_t>(zip.local[i]));
        addText(items[i].name);
    }
    // The end record follows the directory directly, so the directory size is end minus
    // directoryOffset.
    zip.end = zip.bytes.size();
    add32(0x06054b50);
    // Disk number and the disk holding the directory are both 0: a single-disk archive.
    add16(0);
    add16(0);
    // Entries on this disk and entries in total must match for a single-disk archive.
    add16(static_cast<uint32_t>(items.size()));
    add16(static_cast<uint32_t>(items.size()));
    add32(static_cast<uint32_t>(zip.end - directoryOffset));
    add32(static_cast<uint32_t>(directoryOffset));
    // The comment length is the last field, so the comment runs exactly to the end of the buffer.
    add16(static_cast<uint32_t>(comment.size()));
    addText(comment);
    return zip;
}

std::string ToString(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

const std::string kXml = "<Window size=\"800,600\"><Control /></Window>";

// Four hundred lines that cycle through seven button names, repetitive enough for deflate to
// shrink them well.
std::string Compressible() {
    std::string text;
    for (int i = 0; i < 400; ++i) text += "<Button name=\"b" + std::to_string(i % 7) + "\" />\n";
    return text;
}

// Entries: 0 stored xml, 1 deflated text, 2 a megabyte of zeros deflated.
Zip BaseZip() {
    // Rebuilt by each caller; the megabyte of zeros deflates to a short stream that expands far
    // beyond its compressed size.
    return BuildZip({{"main.xml", kXml, 0},
                     {"game.xml", Compressible(), 8},
                     {"zeros.bin", std::string(1 << 20, '\0'), 8}});
}

TEST(ZipArchiveTest, FindsNamesIgnoringAsciiCaseOnly) {
    const Zip zip =
        BuildZip({{"main.xml", "a", 0}, {"Bg.PNG", "b", 0}, {"\xC3\xA9t\xC3\xA9.png", "c", 0}});
    ZipArchive archive;
    ASSERT_TRUE(archive.Open(zip.bytes.data(), zip.bytes.size()));
    ASSERT_EQ(archive.Entries().size(), 3u);

    // Each query with the entry name it must find, or null for no match.
    struct Case {
        std::u16string query;
        const char* found;  // entry name, or null when nothing matches
    };
    const Case cases[] = {
        {u"main.xml", "main.xml"},
        {u"MAIN.XML", "main.xml"},
        {u"Main.Xml", "main.xml"},
        {u"bg.png", "Bg.PNG"},
        {u"\u00E9t\u00E9.PNG", "\xC3\xA9t\xC3\xA9.png"},
        // Only ASCII letters fold: capital E acute is a different name.
        {u"\u00C9t\u00C9.png", nullptr},
        {u"main.xm", nullptr},
        {u"main.xml2", nullptr},
        {u"game.xml", nullptr},
        {u"", nullptr},
    };
    // "game.xml" finds nothing because this archive has no such entry, and the empty query matches
    // no name.
    for (const Case& c : cases) {
        const ZipArchive::Entry* entry = archive.Find(c.query);
        if (c.found == nullptr) {
            // gtest evaluates the streamed message only when the check fails, that is when entry
            // is not null, so the dereference never sees a null pointer.
            EXPECT_EQ(entry, nullptr) << entry->name;
        } else {
            // ASSERT ends the test on null so the next line never dereferences it.
            ASSERT_NE(entry, nullptr) << c.found;
            EXPECT_EQ(entry->name, c.found);
        }
    }
}

TEST(ZipArchiveTest, ExtractsStoredAndDeflatedEntries) {
    const Zip zip = BaseZip();
    ZipArchive archive;
    ASSERT_TRUE(archive.Open(zip.bytes.data(), zip.bytes.size()));

    const std::pair<std::u16string, std::string> expected[] = {
        {u"main.xml", kXml},
        {u"GAME.xml", Compressible()},
        {u"zeros.bin", std::string(1 << 20, '\0')},
    };
    // The queries differ in case from the stored names, so Find and Extract are checked together.
    for (const auto& [name, content] : expected) {
        const ZipArchive::Entry* entry = archive.Find(name);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->uncompressedSize, content.size());
        Bytes out;
        ASSERT_EQ(archive.Extract(*entry, out), Extracted::Ok);
        EXPECT_EQ(ToString(out), content);
    }
    // The deflated entries really are compressed.
    EXPECT_EQ(archive.Find(u"game.xml")->method, 8);
    // Entry 1 is game.xml; its written compressed size must be below its uncompressed size.
    EXPECT_LT(zip.CompressedSize(1), zip.UncompressedSize(1));
}

TEST(ZipArchiveTest, EmptyEntriesExtractToNothing) {
    const Zip zip = BuildZip({{"stored.xml", "", 0}, {"deflated.xml", "", 8}});
    ZipArchive archive;
    ASSERT_TRUE(archive.Open(zip.bytes.data(), zip.bytes.size()));
    for (const ZipArchive::Entry& entry : archive.Entries()) {
        // Both a fresh vector and one holding earlier output end up empty.
        for (Bytes out : {Bytes{}, Bytes{1, 2, 3}}) {
            EXPECT_EQ(archive.Extract(entry, out), Extracted::Ok) << entry.name;
            EXPECT_TRUE(out.empty()) << entry.name;
        }
    }
}

TEST(ZipArchiveTest, EntriesAboveFourMebibytesAreRefused) {
    // Both entries are a run of one letter, so they deflate small while expanding to exactly the
    // limit and one byte past it.
    const std::string atLimit(ZipArchive::kMaxEntrySize, 'x');
    const Zip zip = BuildZip({{"limit.png", atLimit, 8}, {"over.png", atLimit + "x", 8}});
    ZipArchive archive;
    ASSERT_TRUE(archive.Open(zip.bytes.data(), zip.bytes.size()));

    Bytes out;
    // Open accepts the over-limit entry; the limit applies only when extracting.
    ASSERT_EQ(archive.Extract(*archive.Find(u"limit.png"), out), Extracted::Ok);
    EXPECT_EQ(out.size(), ZipArchive::kMaxEntrySize);
    EXPECT_EQ(archive.Extract(*archive.Find(u"over.png"), out), Extracted::Failed);
    // out still held the limit-sized result from the previous call, so this shows a failed
    // extraction empties it.
    EXPECT_TRUE(out.empty());
}

TEST(ZipArchiveTest, CommentMayHoldTheEndRecordSignature) {
    // The comment carries a copy of the end record's signature followed by filler, so a reader
    // scanning back from the end meets it before the real record and must not take it for the end
    // record.
    const std::string comment = std::string("skin PK\x05\x06", 9) + std::string(30, '#');
    const Zip zip = BuildZip({{"main.xml", kXml, 8}}, comment);
    ZipArchive archive;
    ASSERT_TRUE(archive.Open(zip.bytes.data(), zip.bytes.size()));
    Bytes out;
    ASSERT_EQ(archive.Extract(*archive.Find(u"main.xml"), out), Extracted::Ok);
    EXPECT_EQ(ToString(out), kXml);
}

TEST(ZipArchiveTest, EmptyArchiveOpensWithNoEntries) {
    const Zip zip = BuildZip({});
    ZipArchive archive;
    ASSERT_TRUE(archive.Open(zip.bytes.data(), zip.bytes.size()));
    EXPECT_TRUE(archive.Entries().empty());
    EXPECT_EQ(archive.Find(u"main.xml"), nullptr);
}

// Each truncated copy lives in a buffer of exactly its length, so reading
// past the end is caught by AddressSanitizer.
TEST(ZipArchiveTest, EveryTruncationFailsToOpen) {
    // One archive with both methods and no comment, one with a comment, so cuts fall inside data,
    // directory, end record and comment.
    const Zip archives[] = {
        BuildZip({{"main.xml", kXml, 0}, {"game.xml", Compressible(), 8}}),
        BuildZip({{"main.xml", kXml, 8}}, "a comment"),
    };
    for (const Zip& zip : archives) {
        for (size_t length = 0; length < zip.bytes.size(); ++length) {
            // Every proper prefix, from empty up to one byte short, is copied into its own vector.
            const Bytes cut(zip.bytes.begin(), zip.bytes.begin() + static_cast<ptrdiff_t>(length));
            ZipArchive archive;
            EXPECT_FALSE(archive.Open(cut.data(), cut.size())) << "length " << length;
            EXPECT_FALSE(archive.IsOpen());
        }
    }
}

TEST(ZipArchiveTest, FailedOpenClosesThePreviousArchive) {
    const Zip good = BaseZip();
    // A hundred zero bytes contain no end record.
    const Bytes bad(100, 0);
    ZipArchive archive;
    ASSERT_TRUE(archive.Open(good.bytes.data(), good.bytes.size()));
    EXPECT_FALSE(archive.Open(bad.data(), bad.size()));
    EXPECT_FALSE(archive.IsOpen());
    // After the failed Open the entries from the good archive must be gone as well.
    EXPECT_TRUE(archive.Entries().empty());
    EXPECT_EQ(archive.Find(u"main.xml"), nullptr);
}

struct Corruption {
    const char* label;
    std::function<void(Zip&)> apply;
};

TEST(ZipArchiveTest, MalformedArchivesFailToOpen) {
    // Patches are by offset within the end record: +4 disk number, +6 directory disk, +8 entries
    // on this disk, +10 total entries, +12 directory size, +16 directory offset, +20 comment
    // length; within a central record: +28 name length, +32 comment length, +34 start disk, +42
    // local header offset; within a local header: +26 name length, +28 extra length.
    const Corruption cases[] = {
        {"empty input", [](Zip& z) { z.bytes.clear(); }},
        {"shorter than an end record", [](Zip& z) { z.bytes.assign(21, 0); }},
        {"no end record", [](Zip& z) { z.bytes.assign(200, 'x'); }},
        {"comment length past the end", [](Zip& z) { z.Put16(z.end + 20, 5); }},
        {"trailing bytes after the end record", [](Zip& z) { z.bytes.push_back(0); }},
        {"second disk", [](Zip& z) { z.Put16(z.end + 4, 1); }},
        {"directory on another disk", [](Zip& z) { z.Put16(z.end + 6, 1); }},
        {"disk and total counts differ", [](Zip& z) { z.Put16(z.end + 8, 2); }},
        {"more entries declared than present",
         [](Zip& z) {
             // BaseZip has three entries, so four declared is one more than the directory holds.
             z.Put16(z.end + 8, 4);
             z.Put16(z.end + 10, 4);
         }},
        {"fewer entries declared than present",
         [](Zip& z) {
             z.Put16(z.end + 8, 2);
             z.Put16(z.end + 10, 2);
         }},
        {"directory size runs into the end record",
         [](Zip& z) { z.Put32(z.end + 12, z.Get32(z.end + 12) + 1); }},
        {"directory size too small", [](Zip& z) { z.Put32(z.end + 12, z.Get32(z.end + 12) - 1); }},
        {"directory offset off by one",
         [](Zip& z) { z.Put32(z.end + 16, z.Get32(z.end + 16) + 1); }},
        {"directory offset past the end", [](Zip& z) { z.Put32(z.end + 16, 0x7FFFFFF0); }},
        {"zip64 entry count",
         [](Zip& z) {
             // All-ones values are the markers for zip64 fields, which the reader must refuse
             // rather than read as plain numbers.
             z.Put16(z.end + 8, 0xFFFF);
             z.Put16(z.end + 10, 0xFFFF);
         }},
        {"zip64 directory offset", [](Zip& z) { z.Put32(z.end + 16, 0xFFFFFFFF); }},
        {"zip64 directory size", [](Zip& z) { z.Put32(z.end + 12, 0xFFFFFFFF); }},
        {"zip64 uncompressed size", [](Zip& z) { z.SetUncompressedSize(1, 0xFFFFFFFF); }},
        {"zip64 compressed size", [](Zip& z) { z.Put32(z.central[1] + 20, 0xFFFFFFFF); }},
        {"zip64 local header offset", [](Zip& z) { z.Put32(z.central[1] + 42, 0xFFFFFFFF); }},
        {"bad directory record signature", [](Zip& z) { z.bytes[z.central[1]] = 'Q'; }},
        {"directory name runs past the directory", [](Zip& z) { z.Put16(z.central[2] + 28, 200); }},
        {"directory comment runs past the directory",
         [](Zip& z) { z.Put16(z.central[2] + 32, 1); }},
        {"entry starts on another disk", [](Zip& z) { z.Put16(z.central[0] + 34, 1); }},
        {"local header offset past the end",
         [](Zip& z) { z.Put32(z.central[1] + 42, 0x7FFFFFF0); }},
        {"local header offset inside the directory",
         [](Zip& z) { z.Put32(z.central[1] + 42, static_cast<uint32_t>(z.central[0])); }},
        {"local header offset off by one",
         [](Zip& z) { z.Put32(z.central[1] + 42, static_cast<uint32_t>(z.local[1] + 1)); }},
        {"bad local header signature", [](Zip& z) { z.bytes[z.local[0] + 3] = 9; }},
        {"local name length runs past the end", [](Zip& z) { z.Put16(z.local[2] + 26, 0xFFFF); }},
        {"local extra length runs into the directory",
         [](Zip& z) { z.Put16(z.local[2] + 28, 0xFFFF); }},
        {"compressed size runs into the next entry",
         [](Zip& z) { z.SetCompressedSize(0, z.CompressedSize(0) + 1); }},
        {"compressed size runs into the directory",
         [](Zip& z) { z.SetCompressedSize(2, z.CompressedSize(2) + 1); }},
        {"compressed size wraps a 32-bit offset",
         [](Zip& z) { z.SetCompressedSize(2, 0xFFFFFFF0); }},
        {"two entries share one local header",
         [](Zip& z) { z.Put32(z.central[1] + 42, static_cast<uint32_t>(z.local[0])); }},
    };
    // Each case patches a fresh BaseZip, so the cases never affect each other.
    for (const Corruption& c : cases) {
        Zip zip = BaseZip();
        c.apply(zip);
        ZipArchive archive;
        EXPECT_FALSE(archive.Open(zip.bytes.data(), zip.bytes.size())) << c.label;
        EXPECT_FALSE(archive.IsOpen()) << c.label;
        EXPECT_TRUE(archive.Entries().empty()) << c.label;
    }
}

TEST(ZipArchiveTest, EntryHiddenInsideAnotherEntryFailsToOpen) {
    // A stored entry whose data carries a well-formed local header; the
    // second directory record points into it.
    const std::string fake = std::string("PK\x03\x04", 4) + std::string(26, '\0');
    // The 30 bytes after "abc" form a local header whose fields are all zero, matching the empty
    // stored inner.bin; only the overlap with outer.bin's data shows it is not a real entry.
    Zip zip = BuildZip({{"outer.bin", "abc" + fake + "xyz", 0}, {"inner.bin", "", 0}});
    // Skips the three "abc" bytes so the directory record points straight at the header inside the
    // data.
    zip.Put32(zip.central[1] + 42, static_cast<uint32_t>(zip.DataOffset(0) + 3));
    ZipArchive archive;
    EXPECT_FALSE(archive.Open(zip.bytes.data(), zip.bytes.size()));
}

// Archives whose directory is sound but one entry's data is not: the archive
// opens, that entry fails and the others still extract.
TEST(ZipArchiveTest, CorruptEntriesFailToExtract) {
    struct EntryCorruption {
        const char* label;
        size_t entry;
        std::function<void(Zip&)> apply;
    };
    // Each case names the one entry it damages; every other entry in the same archive must still
    // extract.
    const EntryCorruption cases[] = {
        {"unknown method", 1, [](Zip& z) { z.SetMethod(1, 12); }},
        {"encrypted", 0, [](Zip& z) { z.Put16(z.local[0] + 6, 1); }},
        {"stored data altered", 0, [](Zip& z) { z.bytes[z.DataOffset(0) + 2] ^= 0x20; }},
        {"directory checksum wrong", 1, [](Zip& z) { z.Put32(z.central[1] + 16, 0x12345678); }},
        {"stored sizes differ", 0,
         [](Zip& z) { z.Put32(z.central[0] + 24, z.UncompressedSize(0) - 1); }},
        {"deflate bomb claims a small size", 2, [](Zip& z) { z.SetUncompressedSize(2, 4096); }},
        {"deflated size claims one byte more, checksum to match", 1,
         [](Zip& z) {
             // Extending the directory CRC over one zero byte gives the checksum of the content
             // plus a trailing zero, so the checksum would still match output one byte longer and
             // only the length check can fail it.
             const Bytef zero = 0;
             z.SetUncompressedSize(1, z.UncompressedSize(1) + 1);
             z.Put32(z.central[1] + 16,
                     static_cast<uint32_t>(crc32(z.Get32(z.central[1] + 16), &zero, 1)));
         }},
        {"deflated size claims one byte less", 1,
         [](Zip& z) { z.SetUncompressedSize(1, z.UncompressedSize(1) - 1); }},
        {"deflate stream cut short", 1,
         [](Zip& z) { z.SetCompressedSize(1, z.CompressedSize(1) - 1); }},
        {"invalid deflate block", 1, [](Zip& z) { z.bytes[z.DataOffset(1)] = 0xFF; }},
        {"size above the limit", 1,
         [](Zip& z) {
             z.SetUncompressedSize(1, static_cast<uint32_t>(ZipArchive::kMaxEntrySize + 1));
         }},
    };
    // Built once because deflating its megabyte of zeros is slow; each case works on a copy.
    const Zip base = BaseZip();
    for (const EntryCorruption& c : cases) {
        Zip zip = base;
        c.apply(zip);
        ZipArchive archive;
        ASSERT_TRUE(archive.Open(zip.bytes.data(), zip.bytes.size())) << c.label;
        for (size_t i = 0; i < archive.Entries().size(); ++i) {
            // Prefilled so a failing entry must leave out empty.
            Bytes out = {1, 2, 3};
            const Extracted result = archive.Extract(archive.Entries()[i], out);
            if (i == c.entry) {
                EXPECT_EQ(result, Extracted::Failed) << c.label;
                EXPECT_TRUE(out.empty()) << c.label;
            } else {
                EXPECT_EQ(result, Extracted::Ok) << c.label << ", entry " << i;
            }
        }
    }
}

TEST(ZipArchiveTest, DeflatedDataLongerThanItsStreamFails) {
    // The four padding bytes count in the compressed size, so the deflate stream ends before the
    // entry's data does.
    const Zip zip = BuildZip({{"main.xml", kXml, 8, "junk"}});
    ZipArchive archive;
    ASSERT_TRUE(archive.Open(zip.bytes.data(), zip.bytes.size()));
    Bytes out;
    EXPECT_EQ(archive.Extract(archive.Entries()[0], out), Extracted::Failed);
    EXPECT_TRUE(out.empty());
}

// Entries handed in by the caller are checked against the buffer again.
TEST(ZipArchiveTest, ForgedEntriesFailToExtract) {
    struct Forgery {
        const char* label;
        std::function<void(ZipArchive::Entry&)> apply;
    };
    const Zip zip = BaseZip();
    // Each forgery starts from a fresh copy of main.xml, which is stored, and changes one field.
    const Forgery cases[] = {
        {"offset past the end", [](ZipArchive::Entry& e) { e.localHeaderOffset = 0xFFFFFFF0; }},
        {"header cut by the end",
         [&](ZipArchive::Entry& e) {
             // Ten bytes from the end leave no room for a 30-byte local header.
             e.localHeaderOffset = static_cast<uint32_t>(zip.bytes.size() - 10);
         }},
        {"offset not at a header", [](ZipArchive::Entry& e) { e.localHeaderOffset += 1; }},
        {"data past the end",
         [](ZipArchive::Entry& e) {
             // The uncompressed size is set equal so the stored sizes still agree and only the
             // data bound can fail.
             e.compressedSize = static_cast<uint32_t>(ZipArchive::kMaxEntrySize);
             e.uncompressedSize = e.compressedSize;
         }},
        {"data wraps a 32-bit offset", [](ZipArchive::Entry& e) { e.compressedSize = 0xFFFFFFF0; }},
        {"size above the limit", [](ZipArchive::Entry& e) { e.uncompressedSize = 0xFFFFFFF0; }},
    };
    ZipArchive archive;
    ASSERT_TRUE(archive.Open(zip.bytes.data(), zip.bytes.size()));
    for (const Forgery& c : cases) {
        ZipArchive::Entry entry = *archive.Find(u"main.xml");
        c.apply(entry);
        Bytes out;
        EXPECT_EQ(archive.Extract(entry, out), Extracted::Failed) << c.label;
        EXPECT_TRUE(out.empty()) << c.label;
    }

    // An archive that was never opened refuses even a valid entry taken from another archive.
    ZipArchive closed;
    Bytes out;
    EXPECT_EQ(closed.Extract(archive.Entries()[0], out), Extracted::Failed);
}

}  // namespace
}  // namespace SkinUI
