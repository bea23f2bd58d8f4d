// The deflate decoder: streams zlib writes in every way it can, held
// against the input they came from; streams written bit by bit that break
// one rule each; and damaged streams, where it must agree with zlib.
#include "ui/inflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <utility>
#include <vector>

namespace SkinUI {
namespace {

using Bytes = std::vector<uint8_t>;

// Raw deflate (no zlib wrapper), as inside PNG image data after its header.
Bytes Deflate(const Bytes& data, int level, int strategy) {
    // Value-initialized so zalloc, zfree and opaque are null, which makes zlib use its own
    // allocator.
    z_stream stream{};
    // Negative window bits ask zlib for raw deflate with no header or checksum and the largest
    // window; level and strategy choose which block types the encoder writes.
    EXPECT_EQ(deflateInit2(&stream, level, Z_DEFLATED, -MAX_WBITS, 9, strategy), Z_OK);
    // deflateBound plus 16 spare bytes holds the whole stream, so the single Z_FINISH call below
    // has to reach Z_STREAM_END, and the buffer is then cut to total_out.
    Bytes out(deflateBound(&stream, static_cast<uLong>(data.size())) + 16);
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// zlib's verdict on a raw stream that should give exactly `size` bytes.
bool ZlibInflates(const Bytes& in, size_t size, Bytes* out) {
    // One byte more than expected lets an over-long stream show itself: if the stream gives more
    // than size bytes, it either fills the spare byte so total_out exceeds size, or stops short of
    // Z_STREAM_END. The spare byte is dropped again before returning.
    out->assign(size + 1, 0);
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return false;
    stream.next_in = const_cast<Bytef*>(in.data());
    stream.avail_in = static_cast<uInt>(in.size());
    stream.next_out = out->data();
    stream.avail_out = static_cast<uInt>(out->size());
    const int status = inflate(&stream, Z_FINISH);
    // Success needs both the end of the final block and exactly `size` bytes out; either alone is
    // not enough.
    const bool ok = status == Z_STREAM_END && stream.total_out == size;
    inflateEnd(&stream);
    out->resize(size);
    return ok;
}

// Gives the decoder an output buffer of exactly `size` bytes, so InflateExact's status is a
// verdict on that size.
InflateStatus Inflate(const Bytes& in, size_t size, Bytes* out) {
    out->assign(size, 0);
    return InflateExact(in.data(), in.size(), out->data(), out->size());
}

// Contents that reach every way of copying a match: runs repeating every
// 1 to 9 bytes, far repeats, and bytes with little to repeat.
Bytes Content(const std::string& kind, size_t size) {
    Bytes data(size);
    // A fixed seed makes every run build the same bytes, and the generator steps once per byte
    // whatever the kind, so where "rows" changes bytes depends only on the index.
    uint32_t seed = 12345;
    for (size_t i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        if (kind == "noise") {
            data[i] = static_cast<uint8_t>(seed >> 16);
        } else if (kind.rfind("period", 0) == 0) {
            // The period is the number after the six letters of "period": "period31" gives 31, so
            // data[40] copies data[9]; only the first `period` bytes are random.
            const size_t period = std::stoul(kind.substr(6));
            data[i] = i < period ? static_cast<uint8_t>(seed >> 16) : data[i - period];
        } else {
            // Image-like rows: a row of 300 bytes repeated with a few changes.
            data[i] = i < 300 ? static_cast<uint8_t>(i * 7) : data[i - 300];
            // When the state is divisible by 97 the byte is replaced by bits 20 to 27 of the
            // state, so rows repeat with scattered changes and the encoder must mix far matches
            // with literals.
            if (seed % 97 == 0) data[i] = static_cast<uint8_t>(seed >> 20);
        }
    }
    return data;
}

TEST(Inflate, DecodesWhatZlibWrites) {
    const std::vector<std::string> kinds = {
        "noise",    "period1",  "period2",  "period3",  "period4",  "period5",  "period6",
        "period7",  "period8",  "period9",  "period10", "period11", "period12", "period13",
        "period14", "period15", "period16", "period17", "period31", "rows"};
    // 0 gives a stream with no data, 258 is the longest single match, and 70000 is longer than
    // both the 32 KiB window and the 65535 bytes one stored block can hold.
    const std::vector<size_t> sizes = {0, 1, 7, 258, 300, 5000, 70000};
    struct Way {
        int level;
        int strategy;
        const char* name;
    };
    // Level 0 writes stored blocks, Z_FIXED fixed Huffman codes only, level 9 dynamic codes, Z_RLE
    // matches of distance one only, and Z_HUFFMAN_ONLY no matches at all.
    const Way ways[] = {
        {0, Z_DEFAULT_STRATEGY, "stored"},    {1, Z_FIXED, "fixed codes"},
        {9, Z_DEFAULT_STRATEGY, "dynamic"},   {6, Z_RLE, "runs only"},
        {6, Z_HUFFMAN_ONLY, "literals only"},
    };
    for (const std::string& kind : kinds) {
        for (size_t size : sizes) {
            const Bytes data = Content(kind, size);
            for (const Way& way : ways) {
                Bytes out;
                // Status and bytes are checked separately so a failure says which went wrong,
                // naming the content kind, size and way.
                EXPECT_EQ(Inflate(Deflate(data, way.level, way.strategy), size, &out),
                          InflateStatus::Ok)
                    << kind << ", " << size << " bytes, " << way.name;
                EXPECT_EQ(out, data) << kind << ", " << size << " bytes, " << way.name;
            }
        }
    }
}

TEST(Inflate, OutputMustComeOutExactlyFull) {
    const Bytes data = Content("rows", 5000);
    const Bytes stream = Deflate(data, 9, Z_DEFAULT_STRATEGY);
    Bytes out;
    // One byte less than the stream holds is TooLong and one more is TooShort: the given size must
    // match exactly, not just bound the output.
    EXPECT_EQ(Inflate(stream, data.size() - 1, &out), InflateStatus::TooLong);
    EXPECT_EQ(Inflate(stream, data.size() + 1, &out), InflateStatus::TooShort);
    // With size 0 the first byte of output already overflows, so zero is no special case.
    EXPECT_EQ(Inflate(stream, 0, &out), InflateStatus::TooLong);
    Bytes trailing = stream;
    trailing.insert(trailing.end(), {1, 2, 3});
    // The decoder stops at the final block; what follows it is not read, and only the output count
    // is compared.
    EXPECT_EQ(Inflate(trailing, data.size(), &out), InflateStatus::Ok)
        << "bytes after the final block are not the stream's";
    // Empty input with no output buffer reports InputEnded, since not even a block header can be
    // read.
    EXPECT_EQ(InflateExact(nullptr, 0, nullptr, 0), InflateStatus::InputEnded);
}

// Writes a stream bit by bit: fields low bit first, Huffman codes high bit
// first, as deflate has them.
struct BitWriter {
    Bytes bytes;
    // Bits used in the last byte; 8 means no byte is open, so the first Bit pushes one.
    int used = 8;
    BitWriter& Bit(uint32_t bit) {
        if (used == 8) {
            bytes.push_back(0);
            used = 0;
        }
        // Bits fill each byte from bit 0 upward, as deflate packs them; bit must be 0 or 1, or it
        // would land in higher positions too.
        bytes.back() = static_cast<uint8_t>(bytes.back() | (bit << used++));
        return *this;
    }
    BitWriter& Field(uint32_t value, int count) {
        // Low bit first, for header fields and extra bits: Field(2, 2) writes 0, then 1.
        for (int i = 0; i < count; ++i) Bit((value >> i) & 1);
        return *this;
    }
    BitWriter& Code(uint32_t code, int length) {
        // High bit first, for Huffman codes: Code(0x91, 8), the fixed code of 'a', writes
        // 1,0,0,1,0,0,0,1.
        for (int i = length - 1; i >= 0; --i) Bit((code >> i) & 1);
        return *this;
    }
    BitWriter& Align() {
        // Marks the open byte full so the next bit starts a new one; the unused high bits stay
        // zero, as the padding before a stored block's length needs.
        used = 8;
        return *this;
    }
    BitWriter& Byte(uint8_t b) {
        // Whole bytes start on a byte boundary, and used stays 8 so the bit after them opens
        // another byte.
        Align();
        bytes.push_back(b);
        return *this;
    }
};

// The fixed literal/length code of a symbol.
BitWriter& Fixed(BitWriter& w, uint32_t symbol) {
    // Deflate's fixed code: 0-143 take 8 bits from 0x30, 144-255 take 9 bits from 0x190, 256-279
    // take 7 bits from 0, and 280-287 take 8 bits from 0xC0, so 257 is 1 in 7 bits and 286 is
    // 0xC6.
    if (symbol < 144) return w.Code(0x30 + symbol, 8);
    if (symbol < 256) return w.Code(0x190 + symbol - 144, 9);
    if (symbol < 280) return w.Code(symbol - 256, 7);
    return w.Code(0xC0 + symbol - 280, 8);
}

// A dynamic block header whose code length code gives symbols 0-12 four
// bits and 13-18 five (a complete code), then `symbols` in that code:
// (symbol, extra bits value) pairs.
BitWriter Dynamic(uint32_t literals, uint32_t distances,
                  const std::vector<std::pair<uint32_t, uint32_t>>& symbols) {
    BitWriter w;
    // Final bit 1 and block type 2 (dynamic), then HLIT = literals - 257 and HDIST = distances - 1
    // in five bits each, and HCLEN 15 so all 19 code length code lengths follow; 287 gives HLIT
    // 30, which fits the field but exceeds the 286 codes deflate allows.
    w.Field(1, 1).Field(2, 2).Field(literals - 257, 5).Field(distances - 1, 5).Field(15, 4);
    const uint32_t order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    // Thirteen 4-bit codes and six 5-bit codes: 13/16 + 6/32 = 1, so the code is complete.
    for (uint32_t symbol : order) w.Field(symbol < 13 ? 4 : 5, 3);
    for (const auto& [symbol, extra] : symbols) {
        // Canonical codes give 4-bit codes 0 to 12 to symbols 0 to 12 in order; the first 5-bit
        // code is (12 + 1) * 2 = 26, so symbols 13 to 18 get 26 to 31.
        if (symbol < 13) {
            w.Code(symbol, 4);
        } else {
            w.Code(26 + (symbol - 13), 5);
        }
        // Repeat symbols carry extra bits: 16 repeats the previous length 3 plus 2 bits times, 17
        // writes 3 plus 3 bits zeros, 18 writes 11 plus 7 bits zeros, so 18 with 127 is 138 zeros.
        if (symbol == 16) w.Field(extra, 2);
        if (symbol == 17) w.Field(extra, 3);
        if (symbol == 18) w.Field(extra, 7);
    }
    return w;
}

// Code lengths written one symbol each.
std::vector<std::pair<uint32_t, uint32_t>> Lengths(const std::vector<uint32_t>& lengths) {
    std::vector<std::pair<uint32_t, uint32_t>> symbols;
    // Lengths must stay below 16, or Dynamic would write them as repeat symbols.
    for (uint32_t length : lengths) symbols.emplace_back(length, 0);
    return symbols;
}

// 257 literal/length lengths with the given ones set, then one distance.
std::vector<uint32_t> LiteralLengths(const std::vector<std::pair<uint32_t, uint32_t>>& set,
                                     uint32_t distanceLength) {
    // 258 entries: lengths for literal/length symbols 0 to 256, then the single distance length,
    // as Dynamic(257, 1, ...) reads them.
    std::vector<uint32_t> lengths(258, 0);
    for (const auto& [symbol, length] : set) lengths[symbol] = length;
    lengths[257] = distanceLength;
    return lengths;
}

TEST(Inflate, EachBrokenRuleIsRefused) {
    struct Case {
        const char* what;
        BitWriter stream;
        size_t size;
        InflateStatus expected;
    };
    // Stored: LEN 5 with NLEN 0 instead of its complement 0xFFFA; LEN 5 with one byte given; LEN 2
    // into room for 1. Fixed: symbol 257 is a length-3 match and distance code 0 is distance 1,
    // before any output; after 'a', distance code 1 is distance 2. Symbol 286 and distance 30 have
    // codes but no meaning. Dynamic: two 18s already give 276 zeros for 258 lengths; lengths that
    // lack 256, overfill with three 1-bit codes or underfill with two 2-bit codes; a lone 2-bit
    // distance code.
    const std::vector<Case> cases = {
        {"block type 3", BitWriter().Field(1, 1).Field(3, 2), 0, InflateStatus::BadBlock},
        {"stored length check", BitWriter().Field(1, 1).Field(0, 2).Byte(5).Byte(0).Byte(0).Byte(0),
         5, InflateStatus::BadBlock},
        {"stored block past the input",
         BitWriter().Field(1, 1).Field(0, 2).Byte(5).Byte(0).Byte(0xFA).Byte(0xFF).Byte(1), 5,
         InflateStatus::InputEnded},
        {"stored block past the output",
         BitWriter().Field(1, 1).Field(0, 2).Byte(2).Byte(0).Byte(0xFD).Byte(0xFF).Byte(1).Byte(2),
         1, InflateStatus::TooLong},
        {"match before the start", Fixed(BitWriter().Field(1, 1).Field(1, 2), 257).Code(0, 5), 3,
         InflateStatus::BadDistance},
        {"match one byte too far back",
         Fixed(Fixed(BitWriter().Field(1, 1).Field(1, 2), 'a'), 257).Code(1, 5), 4,
         InflateStatus::BadDistance},
        {"fixed literal/length symbol 286",
         Fixed(Fixed(BitWriter().Field(1, 1).Field(1, 2), 'a'), 286), 1, InflateStatus::BadCode},
        {"fixed distance symbol 30",
         Fixed(Fixed(BitWriter().Field(1, 1).Field(1, 2), 'a'), 257).Code(30, 5), 4,
         InflateStatus::BadCode},
        {"no final block", Fixed(BitWriter().Field(0, 1).Field(1, 2), 256), 0,
         InflateStatus::InputEnded},
        {"stream cut inside a block", Fixed(BitWriter().Field(1, 1).Field(1, 2), 'a'), 1,
         InflateStatus::InputEnded},
        {"287 literal/length codes", Dynamic(287, 1, {}), 0, InflateStatus::BadCode},
        {"31 distance codes", Dynamic(257, 31, {}), 0, InflateStatus::BadCode},
        {"repeat with nothing before", Dynamic(257, 1, {{16, 0}}), 0, InflateStatus::BadCode},
        {"repeat past the last length", Dynamic(257, 1, {{18, 127}, {18, 127}, {17, 0}}), 0,
         InflateStatus::BadCode},
        {"no end-of-block code", Dynamic(257, 1, Lengths(LiteralLengths({{'a', 1}, {'b', 1}}, 1))),
         0, InflateStatus::BadCode},
        {"literal code over-subscribed",
         Dynamic(257, 1, Lengths(LiteralLengths({{'a', 1}, {'b', 1}, {256, 1}}, 1))), 0,
         InflateStatus::BadCode},
        {"literal code incomplete",
         Dynamic(257, 1, Lengths(LiteralLengths({{'a', 2}, {256, 2}}, 1))), 0,
         InflateStatus::BadCode},
        {"distance code incomplete beyond one bit",
         Dynamic(257, 1, Lengths(LiteralLengths({{'a', 1}, {256, 1}}, 2))), 0,
         InflateStatus::BadCode},
        {"code lengths cut short", Dynamic(257, 1, Lengths({0, 0, 0})), 0,
         InflateStatus::InputEnded},
    };
    for (const Case& c : cases) {
        Bytes out;
        EXPECT_EQ(Inflate(c.stream.bytes, c.size, &out), c.expected) << c.what;
        // zlib must refuse each stream too, so every case holds this decoder to a rule zlib also
        // keeps.
        EXPECT_FALSE(ZlibInflates(c.stream.bytes, c.size, &out)) << c.what << ": zlib agrees";
    }
}

TEST(Inflate, SmallestCodesThatAreAllowed) {
    // One end-of-block code of one bit and no distance code: an empty block.
    BitWriter w = Dynamic(257, 1, Lengths(LiteralLengths({{256, 1}}, 0)));
    // The only literal/length code has length 1, so end-of-block is the single bit 0.
    w.Code(0, 1);
    Bytes out;
    EXPECT_EQ(Inflate(w.bytes, 0, &out), InflateStatus::Ok);
    EXPECT_TRUE(ZlibInflates(w.bytes, 0, &out));
    // A literal, the end, and one distance code of one bit.
    BitWriter v = Dynamic(257, 1, Lengths(LiteralLengths({{'a', 1}, {256, 1}}, 1)));
    // 'a' (97) and 256 both have length 1, and canonical order gives 'a' code 0 and end-of-block
    // code 1; the unused lone distance code of one bit is an incomplete code zlib accepts, unlike
    // the 2-bit one refused above.
    v.Code(0, 1).Code(1, 1);
    EXPECT_EQ(Inflate(v.bytes, 1, &out), InflateStatus::Ok);
    EXPECT_EQ(out, Bytes{'a'});
    EXPECT_TRUE(ZlibInflates(v.bytes, 1, &out));
}

// Every byte of real streams changed, and every cut: whatever zlib takes,
// this decoder takes with the same result, and nothing else.
TEST(Inflate, DamagedStreamsGetZlibsVerdict) {
    // Both dynamic and fixed Huffman streams, each from 2000 bytes of "rows".
    for (int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED}) {
        const Bytes data = Content("rows", 2000);
        const Bytes stream = Deflate(data, 9, strategy);
        std::vector<Bytes> damaged;
        for (size_t i = 0; i < stream.size(); ++i) {
            // Flip the low bit, bit 4, or all eight bits of every byte.
            for (uint8_t flip : {0x01, 0x10, 0xFF}) {
                Bytes b = stream;
                b[i] = static_cast<uint8_t>(b[i] ^ flip);
                damaged.push_back(b);
            }
            // Also every cut: the first i bytes, from none up to one short of the whole stream.
            damaged.emplace_back(stream.begin(), stream.begin() + static_cast<ptrdiff_t>(i));
        }
        for (size_t i = 0; i < damaged.size(); ++i) {
            Bytes ours;
            Bytes theirs;
            // zlib's verdict is the reference: when it accepts, the output must equal zlib's byte
            // for byte; when it refuses, this decoder must refuse as well.
            const bool zlibOk = ZlibInflates(damaged[i], data.size(), &theirs);
            const bool ok = Inflate(damaged[i], data.size(), &ours) == InflateStatus::Ok;
            // ASSERT stops at the first disagreement, so one broken rule does not flood the log.
            ASSERT_EQ(ok, zlibOk) << "damaged stream " << i;
            if (ok) {
                ASSERT_EQ(ours, theirs) << "damaged stream " << i;
            }
        }
    }
}

}  // namespace
}  // namespace SkinUI
