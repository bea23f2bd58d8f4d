// Codes are decoded through tables indexed by the next bits of the input: a
// root table for the first bits and, for longer codes, subtables that a root
// entry points to. The input is read eight bytes at a time into a 64-bit
// buffer, enough for a whole length and distance pair with their extra bits.
// Near the end of the input the buffer is topped up with zero bytes that are
// counted, so that a stream which uses them is refused as ended early.
#include "ui/inflate.h"

#include <cstddef>
#include <cstring>

namespace SkinUI {
namespace {

// Table entries: bits 0-7 hold the number of bits the entry consumes, bits
// 8-11 the number of extra bits after it (for a subtable pointer: the
// subtable's index bits), bits 12-15 the kind, bits 16-31 the value.
enum Kind : uint32_t { kLiteral, kLength, kEnd, kDistance, kSubtable, kInvalid };

constexpr uint32_t MakeEntry(uint32_t kind, uint32_t value, uint32_t extra, uint32_t bits) {
    return (value << 16) | (kind << 12) | (extra << 8) | bits;
}
inline uint32_t EntryBits(uint32_t e) { return e & 0xFF; }
inline uint32_t EntryExtra(uint32_t e) { return (e >> 8) & 0xF; }
inline uint32_t EntryKind(uint32_t e) { return (e >> 12) & 0xF; }
inline uint32_t EntryValue(uint32_t e) { return e >> 16; }

constexpr int kMaxCodeBits = 15;
constexpr int kLiteralRootBits = 10;
constexpr int kDistanceRootBits = 8;
constexpr int kCodeLengthRootBits = 7;
// A subtable of k index bits holds at least k + 1 codes (its tree has a
// leaf at depth k), and k is at most 15 minus the root bits: 286 codes fill
// at most 47 subtables of 32 entries, 30 codes at most 3 of 128.
constexpr size_t kLiteralTableSize = (1u << kLiteralRootBits) + 47 * 32;
constexpr size_t kDistanceTableSize = (1u << kDistanceRootBits) + 3 * 128;
constexpr size_t kCodeLengthTableSize = 1u << kCodeLengthRootBits;
constexpr uint32_t kMaxLiteralCodes = 286;
constexpr uint32_t kMaxDistanceCodes = 30;
// Room the fast loop needs: a longest match plus the 15 bytes that 16-byte
// copies may write past it.
constexpr size_t kFastOutputRoom = 258 + 16;

constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                      15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                      67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistanceBase[30] = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                        6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic block gives the code length code's lengths.
constexpr uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                          11, 4,  12, 3, 13, 2, 14, 1, 15};

uint32_t LiteralEntry(uint32_t symbol) {
    if (symbol < 256) return MakeEntry(kLiteral, symbol, 0, 0);
    if (symbol == 256) return MakeEntry(kEnd, 0, 0, 0);
    if (symbol < 257 + 29) {
        return MakeEntry(kLength, kLengthBase[symbol - 257], kLengthExtra[symbol - 257], 0);
    }
    return MakeEntry(kInvalid, 0, 0, 0);
}

uint32_t DistanceEntry(uint32_t symbol) {
    if (symbol < 30) return MakeEntry(kDistance, kDistanceBase[symbol], kDistanceExtra[symbol], 0);
    return MakeEntry(kInvalid, 0, 0, 0);
}

uint32_t CodeLengthEntry(uint32_t symbol) { return MakeEntry(kLiteral, symbol, 0, 0); }

uint32_t Reverse(uint32_t code, int bits) {
    uint32_t reversed = 0;
    for (int i = 0; i < bits; ++i) {
        reversed = (reversed << 1) | (code & 1);
        code >>= 1;
    }
    return reversed;
}

// Fills `table` with the canonical prefix code of these code lengths.
// False when they over-subscribe the code space, or leave part of it unused
// where that is not allowed: an incomplete code may only be a single code
// of one bit (or no code at all), and only where `allowIncomplete` says so.
bool BuildTable(const uint8_t* lengths, uint32_t count, int rootBits, uint32_t (*entryOf)(uint32_t),
                bool allowIncomplete, uint32_t* table, size_t capacity) {
    uint16_t counts[kMaxCodeBits + 1] = {};
    for (uint32_t i = 0; i < count; ++i) ++counts[lengths[i]];
    counts[0] = 0;
    int maxBits = 0;
    int32_t left = 1;
    for (int bits = 1; bits <= kMaxCodeBits; ++bits) {
        left = left * 2 - counts[bits];
        if (left < 0) return false;
        if (counts[bits] != 0) maxBits = bits;
    }
    if (left > 0 && (!allowIncomplete || maxBits > 1)) return false;

    // Symbols in canonical order: by code length, then by symbol.
    uint16_t offsets[kMaxCodeBits + 2] = {};
    for (int bits = 1; bits <= kMaxCodeBits; ++bits) {
        offsets[bits + 1] = static_cast<uint16_t>(offsets[bits] + counts[bits]);
    }
    uint16_t sorted[kMaxLiteralCodes + 2];
    for (uint32_t symbol = 0; symbol < count; ++symbol) {
        if (lengths[symbol] != 0)
            sorted[offsets[lengths[symbol]]++] = static_cast<uint16_t>(symbol);
    }
    const uint32_t total = offsets[kMaxCodeBits];

    const uint32_t rootSize = 1u << rootBits;
    for (uint32_t i = 0; i < rootSize; ++i) table[i] = MakeEntry(kInvalid, 0, 0, 0);
    size_t used = rootSize;
    uint32_t code = 0;
    int bits = 1;
    uint32_t subPrefix = rootSize;
    uint32_t subStart = 0;
    int subBits = 0;
    for (uint32_t i = 0; i < total; ++i) {
        const uint32_t symbol = sorted[i];
        const int length = lengths[symbol];
        code <<= length - bits;
        bits = length;
        const uint32_t reversed = Reverse(code, length);
        ++code;
        const uint32_t entry = entryOf(symbol);
        if (length <= rootBits) {
            for (uint32_t at = reversed; at < rootSize; at += 1u << length)
                table[at] = entry | length;
        } else {
            const uint32_t prefix = reversed & (rootSize - 1);
            if (prefix != subPrefix) {
                // The subtable is as deep as the codes under this prefix
                // go: they fill its part of the code space in order.
                subBits = length - rootBits;
                int32_t room = 1 << subBits;
                while (subBits + rootBits < maxBits) {
                    room -= counts[subBits + rootBits];
                    if (room <= 0) break;
                    ++subBits;
                    room *= 2;
                }
                if (used + (size_t{1} << subBits) > capacity) return false;
                subPrefix = prefix;
                subStart = static_cast<uint32_t>(used);
                used += size_t{1} << subBits;
                table[prefix] = MakeEntry(kSubtable, subStart, static_cast<uint32_t>(subBits),
                                          static_cast<uint32_t>(rootBits));
            }
            const uint32_t step = 1u << (length - rootBits);
            for (uint32_t at = reversed >> rootBits; at < (1u << subBits); at += step) {
                table[subStart + at] = entry | static_cast<uint32_t>(length - rootBits);
            }
        }
        --counts[length];
    }
    return true;
}

class Inflater {
public:
    Inflater(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize)
        : inStart_(in),
          in_(in),
          inEnd_(in + inSize),
          outStart_(out),
          out_(out),
          outEnd_(out + outSize) {}

    // Input bytes taken so far, a byte partly used counting whole.
    size_t Used() const {
        const size_t bits = static_cast<size_t>(in_ - inStart_) * 8 + zeros_ * 8 - count_;
        return (bits + 7) / 8;
    }

    InflateStatus Run() {
        for (;;) {
            Refill();
            if (Overran()) return InflateStatus::InputEnded;
            const bool final = (bits_ & 1) != 0;
            const uint32_t type = static_cast<uint32_t>(bits_ >> 1) & 3;
            Consume(3);
            InflateStatus status = InflateStatus::BadBlock;
            if (type == 0) {
                status = Stored();
            } else if (type == 1) {
                status = FixedTables() ? Codes() : InflateStatus::BadCode;
            } else if (type == 2) {
                status = DynamicTables();
                if (status == InflateStatus::Ok) status = Codes();
            }
            if (status != InflateStatus::Ok) return status;
            if (final) break;
        }
        if (Overran()) return InflateStatus::InputEnded;
        return out_ == outEnd_ ? InflateStatus::Ok : InflateStatus::TooShort;
    }

private:
    static uint64_t Load64(const uint8_t* p) {
        uint64_t value = 0;
        for (int i = 0; i < 8; ++i) value |= uint64_t{p[i]} << (8 * i);
        return value;
    }

    // Leaves at least 56 bits in the buffer.
    void Refill() {
        if (inEnd_ - in_ >= 8) {
            bits_ |= Load64(in_) << count_;
            in_ += (63 - count_) >> 3;
            count_ |= 56;
            return;
        }
        while (count_ < 56) {
            uint64_t byte = 0;
            if (in_ < inEnd_) {
                byte = *in_++;
            } else {
                ++zeros_;
            }
            bits_ |= byte << count_;
            count_ += 8;
        }
    }

    // True once bits past the end of the input have been used.
    bool Overran() const { return zeros_ * 8 > count_; }

    uint32_t Take(uint32_t n) {
        const uint32_t value = static_cast<uint32_t>(bits_) & ((1u << n) - 1);
        Consume(n);
        return value;
    }

    void Consume(uint32_t n) {
        bits_ >>= n;
        count_ -= n;
    }

    static uint32_t Decode(const uint32_t* table, int rootBits, uint64_t bits) {
        const uint32_t e = table[bits & ((1u << rootBits) - 1)];
        if (EntryKind(e) != kSubtable) return e;
        const uint32_t sub = static_cast<uint32_t>(bits >> rootBits) & ((1u << EntryExtra(e)) - 1);
        // The subtable entry's bits count from the end of the root's.
        const uint32_t inner = table[EntryValue(e) + sub];
        return inner + static_cast<uint32_t>(rootBits);
    }

    InflateStatus Stored() {
        Consume(count_ & 7);
        // Whole bytes still in the buffer go back to the input, except the
        // zero bytes that stood in for input past its end.
        const size_t held = count_ >> 3;
        if (zeros_ > held) return InflateStatus::InputEnded;
        in_ -= held - zeros_;
        zeros_ = 0;
        bits_ = 0;
        count_ = 0;
        if (inEnd_ - in_ < 4) return InflateStatus::InputEnded;
        const size_t length = in_[0] | (in_[1] << 8);
        const size_t check = in_[2] | (in_[3] << 8);
        in_ += 4;
        if (length != (~check & 0xFFFFu)) return InflateStatus::BadBlock;
        if (static_cast<size_t>(inEnd_ - in_) < length) return InflateStatus::InputEnded;
        if (static_cast<size_t>(outEnd_ - out_) < length) return InflateStatus::TooLong;
        if (length > 0) std::memcpy(out_, in_, length);
        out_ += length;
        in_ += length;
        return InflateStatus::Ok;
    }

    bool FixedTables() {
        uint8_t lengths[288 + 32];
        std::memset(lengths, 8, 144);
        std::memset(lengths + 144, 9, 112);
        std::memset(lengths + 256, 7, 24);
        std::memset(lengths + 280, 8, 8);
        std::memset(lengths + 288, 5, 32);
        return BuildTable(lengths, 288, kLiteralRootBits, LiteralEntry, false, literal_,
                          kLiteralTableSize) &&
               BuildTable(lengths + 288, 32, kDistanceRootBits, DistanceEntry, false, distance_,
                          kDistanceTableSize);
    }

    InflateStatus DynamicTables() {
        Refill();
        const uint32_t literals = Take(5) + 257;
        const uint32_t distances = Take(5) + 1;
        const uint32_t codeLengthCount = Take(4) + 4;
        if (literals > kMaxLiteralCodes || distances > kMaxDistanceCodes) {
            return InflateStatus::BadCode;
        }
        uint8_t codeLengthLengths[19] = {};
        for (uint32_t i = 0; i < codeLengthCount; ++i) {
            Refill();
            codeLengthLengths[kCodeLengthOrder[i]] = static_cast<uint8_t>(Take(3));
        }
        uint32_t codeLengthTable[kCodeLengthTableSize];
        if (!BuildTable(codeLengthLengths, 19, kCodeLengthRootBits, CodeLengthEntry, false,
                        codeLengthTable, kCodeLengthTableSize)) {
            return InflateStatus::BadCode;
        }

        uint8_t lengths[kMaxLiteralCodes + kMaxDistanceCodes] = {};
        const uint32_t total = literals + distances;
        uint32_t n = 0;
        while (n < total) {
            Refill();
            if (Overran()) return InflateStatus::InputEnded;
            const uint32_t e = Decode(codeLengthTable, kCodeLengthRootBits, bits_);
            if (EntryKind(e) != kLiteral) return InflateStatus::BadCode;
            Consume(EntryBits(e));
            const uint32_t symbol = EntryValue(e);
            if (symbol < 16) {
                lengths[n++] = static_cast<uint8_t>(symbol);
                continue;
            }
            uint8_t value = 0;
            uint32_t repeat = 0;
            if (symbol == 16) {
                if (n == 0) return InflateStatus::BadCode;
                value = lengths[n - 1];
                repeat = 3 + Take(2);
            } else if (symbol == 17) {
                repeat = 3 + Take(3);
            } else {
                repeat = 11 + Take(7);
            }
            if (repeat > total - n) return InflateStatus::BadCode;
            std::memset(lengths + n, value, repeat);
            n += repeat;
        }
        // A block that cannot end is no block.
        if (lengths[256] == 0) return InflateStatus::BadCode;
        if (!BuildTable(lengths, literals, kLiteralRootBits, LiteralEntry, true, literal_,
                        kLiteralTableSize) ||
            !BuildTable(lengths + literals, distances, kDistanceRootBits, DistanceEntry, true,
                        distance_, kDistanceTableSize)) {
            return InflateStatus::BadCode;
        }
        return InflateStatus::Ok;
    }

    // Copies a match when the output has kFastOutputRoom bytes left,
    // sixteen bytes at a time, possibly writing up to fifteen bytes past
    // the match (which later output overwrites).
    void CopyMatchFast(size_t distance, size_t length) {
        uint8_t* dst = out_;
        uint8_t* const end = out_ + length;
        const uint8_t* src = dst - distance;
        if (distance >= 16) {
            do {
                std::memcpy(dst, src, 16);
                dst += 16;
                src += 16;
            } while (dst < end);
        } else {
            // The match repeats its last `distance` bytes. Sixteen bytes of
            // that repetition are built once and stored every `period`
            // bytes, the largest multiple of the distance up to sixteen,
            // so that no store waits for the one before it.
            uint8_t pattern[16];
            for (size_t i = 0; i < distance; ++i) pattern[i] = src[i];
            for (size_t i = distance; i < 16; ++i) pattern[i] = pattern[i - distance];
            const size_t period = 16 - 16 % static_cast<uint32_t>(distance);
            for (; dst < end; dst += period) std::memcpy(dst, pattern, 16);
        }
        out_ = end;
    }

    InflateStatus Codes() {
        for (;;) {
            while (inEnd_ - in_ >= 8 && static_cast<size_t>(outEnd_ - out_) >= kFastOutputRoom) {
                Refill();
                const uint32_t e = Decode(literal_, kLiteralRootBits, bits_);
                Consume(EntryBits(e));
                const uint32_t kind = EntryKind(e);
                if (kind == kLiteral) {
                    *out_++ = static_cast<uint8_t>(EntryValue(e));
                    continue;
                }
                if (kind == kEnd) return InflateStatus::Ok;
                if (kind != kLength) return InflateStatus::BadCode;
                const uint32_t length = EntryValue(e) + Take(EntryExtra(e));
                const uint32_t d = Decode(distance_, kDistanceRootBits, bits_);
                Consume(EntryBits(d));
                if (EntryKind(d) != kDistance) return InflateStatus::BadCode;
                const size_t distance = EntryValue(d) + Take(EntryExtra(d));
                if (distance > static_cast<size_t>(out_ - outStart_)) {
                    return InflateStatus::BadDistance;
                }
                CopyMatchFast(distance, length);
            }

            // Near either end: one code at a time, every bound checked.
            Refill();
            if (Overran()) return InflateStatus::InputEnded;
            const uint32_t e = Decode(literal_, kLiteralRootBits, bits_);
            Consume(EntryBits(e));
            const uint32_t kind = EntryKind(e);
            if (kind == kLiteral) {
                if (out_ == outEnd_) return InflateStatus::TooLong;
                *out_++ = static_cast<uint8_t>(EntryValue(e));
                continue;
            }
            if (kind == kEnd) return InflateStatus::Ok;
            if (kind != kLength) return InflateStatus::BadCode;
            const size_t length = EntryValue(e) + Take(EntryExtra(e));
            const uint32_t d = Decode(distance_, kDistanceRootBits, bits_);
            Consume(EntryBits(d));
            if (EntryKind(d) != kDistance) return InflateStatus::BadCode;
            const size_t distance = EntryValue(d) + Take(EntryExtra(d));
            if (distance > static_cast<size_t>(out_ - outStart_)) return InflateStatus::BadDistance;
            if (length > static_cast<size_t>(outEnd_ - out_)) return InflateStatus::TooLong;
            const uint8_t* src = out_ - distance;
            for (size_t i = 0; i < length; ++i) out_[i] = src[i];
            out_ += length;
        }
    }

    const uint8_t* const inStart_;
    const uint8_t* in_;
    const uint8_t* const inEnd_;
    uint64_t bits_ = 0;
    uint32_t count_ = 0;
    // Zero bytes fed to the buffer after the input ran out.
    size_t zeros_ = 0;
    uint8_t* const outStart_;
    uint8_t* out_;
    uint8_t* const outEnd_;
    uint32_t literal_[kLiteralTableSize];
    uint32_t distance_[kDistanceTableSize];
};

}  // namespace

const char* InflateStatusText(InflateStatus status) {
    switch (status) {
        case InflateStatus::Ok:
            return "ok";
        case InflateStatus::BadBlock:
            return "bad block header";
        case InflateStatus::BadCode:
            return "bad Huffman code";
        case InflateStatus::BadDistance:
            return "match reaches before the start";
        case InflateStatus::InputEnded:
            return "compressed data ends early";
        case InflateStatus::TooLong:
            return "decodes to more data than expected";
        case InflateStatus::TooShort:
            return "decodes to less data than expected";
    }
    return "unknown";
}

InflateStatus InflateExact(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize,
                           size_t* used) {
    if (in == nullptr) inSize = 0;
    if (out == nullptr) outSize = 0;
    Inflater inflater(in, inSize, out, outSize);
    const InflateStatus status = inflater.Run();
    if (used != nullptr) *used = inflater.Used();
    return status;
}

}  // namespace SkinUI
