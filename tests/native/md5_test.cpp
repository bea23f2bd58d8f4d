/*
 * Checks the MD5 helpers against fixed digests: one-shot hashing of strings, the same hashing fed
 * in pieces, hashing a file by path, and recognising digest text.
 */
#include "services/md5.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace kts {
namespace {

// An input and its expected digest, which Md5Hex must give as 32 lowercase hex digits.
struct DigestCase {
    std::string input;
    const char* digest;
};

// RFC 1321, appendix A.5, and lengths around the padding boundary.
TEST(Md5, MatchesTheReferenceVectors) {
    // 55 bytes, the 0x80 pad byte and the 8-byte length fill one 64-byte block exactly; 56 bytes
    // need 65 and so spill into a second block.
    const DigestCase cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        {std::string(55, 'x'), "04364420e25c512fd958a70738aa8f72"},
        {std::string(56, 'x'), "668a72d5ba17f08e62dabcafad6db14b"},
        {std::string(64, 'x'), "c1bb4f81d892b2d57947682aeb252456"},
    };
    for (const DigestCase& c : cases) {
        EXPECT_EQ(Md5Hex(c.input), c.digest) << "length " << c.input.size();
    }
}

TEST(Md5, PiecesGiveTheSameDigestAsTheWhole) {
    std::string data;
    for (int i = 0; i < 1000; ++i) data += static_cast<char>(i * 7);
    for (size_t piece : {1u, 3u, 63u, 64u, 65u, 999u}) {
        Md5 md5;
        // std::min clamps the last piece: with pieces of 3, 333 calls take 999 bytes and one more
        // call takes the last byte.
        for (size_t at = 0; at < data.size(); at += piece) {
            md5.Update(data.data() + at, std::min(piece, data.size() - at));
        }
        EXPECT_EQ(md5.FinishHex(), Md5Hex(data)) << "pieces of " << piece;
    }
}

TEST(Md5, FileDigestAndMissingFile) {
    const std::string path = (std::filesystem::temp_directory_path() / "kts-md5-test.bin").string();
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // it is hashed.
    std::ofstream(path, std::ios::binary) << "message digest";
    EXPECT_EQ(FileMd5Hex(path), "f96b697d7cb7938d525a2f31aaf161d0");
    std::filesystem::remove(path);
    // A missing file must give empty text, unlike any digest.
    EXPECT_EQ(FileMd5Hex(path), "");
}

TEST(Md5, ChecksumText) {
    const std::pair<std::string, bool> cases[] = {
        {"d41d8cd98f00b204e9800998ecf8427e", true},
        {"D41D8CD98F00B204E9800998ECF8427E", true},
        {"d41d8cd98f00b204e9800998ecf8427", false},
        {"d41d8cd98f00b204e9800998ecf8427e0", false},
        {"g41d8cd98f00b204e9800998ecf8427e", false},
        {" d41d8cd98f00b204e9800998ecf8427", false},
        {"", false},
    };
    for (const auto& [text, valid] : cases) {
        EXPECT_EQ(IsMd5Text(text), valid) << text;
    }
}

}  // namespace
}  // namespace kts
