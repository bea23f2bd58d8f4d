// Holds the fast PNG reader and its inflate against their references. The
// first byte picks what the rest is: a PNG file after its signature, which is
// put in front so that only the PNG decoders are tried (DecodeImage must answer
// as the general decoder does, and whatever the fast reader takes the
// general decoder takes with the same pixels); image data that is wrapped
// in a small valid file of a size and colour type the next bytes give (the
// same checks, reaching the filters and inflate); or a raw deflate stream
// of a length the next two bytes give (inflate must agree with zlib).
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "ui/image.h"
#include "ui/inflate.h"
#include "ui/png_reader.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

bool Same(const SkinUI::DecodedImage& a, const SkinUI::DecodedImage& b) {
    return a.width == b.width && a.height == b.height && a.hasAlpha == b.hasAlpha &&
           a.pixels == b.pixels;
}

void CheckFile(const uint8_t* bytes, size_t size, uint32_t mask) {
    SkinUI::DecodedImage fast;
    const char* declined = nullptr;
    const bool fastOk = SkinUI::ReadCommonPng(bytes, size, mask, &fast, &declined);
    Check(fastOk || declined != nullptr);
    SkinUI::DecodedImage general;
    const bool generalOk = SkinUI::DecodeImageGeneral(bytes, size, mask, &general);
    SkinUI::DecodedImage decoded;
    Check(SkinUI::DecodeImage(bytes, size, mask, &decoded) == generalOk);
    if (generalOk) Check(Same(decoded, general));
    if (fastOk) Check(generalOk && Same(fast, general));
}

void Put32(std::string& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

void PutChunk(std::string& out, const char* type, const std::string& data) {
    Put32(out, static_cast<uint32_t>(data.size()));
    const std::string body = std::string(type, 4) + data;
    out += body;
    Put32(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                           static_cast<uInt>(body.size()))));
}

void CheckImageData(const uint8_t* data, size_t size) {
    if (size < 3) return;
    std::string header;
    Put32(header, 1u + data[0] % 16);
    Put32(header, 1u + data[1] % 16);
    header += static_cast<char>(8);
    header += static_cast<char>((data[2] & 1) != 0 ? 6 : 2);
    header += std::string(3, '\0');
    std::string png = "\x89PNG\r\n\x1a\n";
    PutChunk(png, "IHDR", header);
    PutChunk(png, "IDAT", std::string(reinterpret_cast<const char*>(data + 3), size - 3));
    PutChunk(png, "IEND", "");
    const uint32_t mask = (data[2] & 2) != 0 ? 0xFF000000u | data[1] : 0;
    CheckFile(reinterpret_cast<const uint8_t*>(png.data()), png.size(), mask);
}

void CheckDeflate(const uint8_t* data, size_t size) {
    if (size < 2) return;
    const size_t expected = data[0] | (size_t{data[1]} << 8);
    std::vector<uint8_t> ours(expected + 1);
    const bool ok = SkinUI::InflateExact(data + 2, size - 2, ours.data(), expected) ==
                    SkinUI::InflateStatus::Ok;

    std::vector<uint8_t> theirs(expected + 1);
    z_stream stream{};
    Check(inflateInit2(&stream, -MAX_WBITS) == Z_OK);
    stream.next_in = const_cast<Bytef*>(data + 2);
    stream.avail_in = static_cast<uInt>(size - 2);
    stream.next_out = theirs.data();
    stream.avail_out = static_cast<uInt>(theirs.size());
    const bool zlibOk = inflate(&stream, Z_FINISH) == Z_STREAM_END && stream.total_out == expected;
    inflateEnd(&stream);
    Check(ok == zlibOk);
    if (ok) {
        ours.resize(expected);
        theirs.resize(expected);
        Check(ours == theirs);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    switch (data[0] % 3) {
        case 0: {
            std::string png = "\x89PNG\r\n\x1a\n";
            png.append(reinterpret_cast<const char*>(data + 1), size - 1);
            CheckFile(reinterpret_cast<const uint8_t*>(png.data()), png.size(), 0);
            break;
        }
        case 1:
            CheckImageData(data + 1, size - 1);
            break;
        default:
            CheckDeflate(data + 1, size - 1);
            break;
    }
    return 0;
}
