/*
 * Checks that a publisher key list, given as raw bytes, is split into whole DER SEQUENCE encodings
 * and that any flaw refuses the entire list. Each case goes through SplitPublisherKeys for the key
 * count and through PublisherKeysFromList for the resulting state, so the two functions must agree
 * on what counts as readable.
 */
#include "services/publisher_keys.h"

#include <gtest/gtest.h>

#include <string>

namespace kts {
namespace {

// A DER SEQUENCE of `length` content bytes, in the short or the long form.
std::string Sequence(size_t length, char fill = 'k') {
    std::string header = "\x30";
    // Short form puts the length itself in the second byte, so Sequence(5) starts 30 05. Long form
    // uses 0x81 or 0x82 to say how many big-endian length bytes follow, so 290 (0x122) gives 30 82
    // 01 22.
    if (length < 0x80) {
        header += static_cast<char>(length);
    } else if (length < 0x100) {
        header += "\x81";
        header += static_cast<char>(length);
    } else {
        header += "\x82";
        header += static_cast<char>(length >> 8);
        header += static_cast<char>(length & 0xFF);
    }
    return header + std::string(length, fill);
}

TEST(PublisherKeys, SplitsWholeSequencesOnly) {
    const std::string rsa = Sequence(290);  // a 2048-bit RSA key's size
    const std::string small = Sequence(89, 'e');
    struct Case {
        const char* what;
        std::string bytes;
        size_t keys;  // 0: refused
    };
    // Eight keys are the most accepted; nine whole keys still refuse the list. An empty sequence,
    // the indefinite length 0x80, a five-byte length, a length past the data, a wrong tag and any
    // byte left over each refuse it too.
    const Case cases[] = {
        {"one key", rsa, 1},
        {"two keys", rsa + small, 2},
        {"short form", Sequence(5), 1},
        {"eight keys",
         [&] {
             std::string all;
             for (int i = 0; i < 8; ++i) all += small;
             return all;
         }(),
         8},
        {"nine keys",
         [&] {
             std::string all;
             for (int i = 0; i < 9; ++i) all += small;
             return all;
         }(),
         0},
        {"nothing", "", 0},
        {"a tag alone", "\x30", 0},
        {"not a sequence", "\x31\x01k", 0},
        {"cut short", rsa.substr(0, rsa.size() - 1), 0},
        {"a key and a cut one", rsa + small.substr(0, 10), 0},
        {"trailing byte", rsa + std::string(1, '\0'), 0},
        {"indefinite length", std::string("\x30\x80k\x00\x00", 5), 0},
        {"empty sequence", std::string("\x30\x00", 2), 0},
        {"a length of five bytes", std::string("\x30\x85\x00\x00\x00\x00\x01k", 8), 0},
        {"a length past the end", "\x30\x84\x7F\xFF\xFF\xFFk", 0},
        {"long form cut short", "\x30\x82\x01", 0},
    };
    for (const Case& c : cases) {
        const auto keys = SplitPublisherKeys(c.bytes);
        // An empty optional counts as zero keys, which is what every refused case expects.
        EXPECT_EQ(keys ? keys->size() : 0u, c.keys) << c.what;
        const PublisherKeys publisher = PublisherKeysFromList(c.bytes);
        // The state must be Keys exactly when splitting succeeded and Unreadable otherwise.
        EXPECT_EQ(publisher.state,
                  c.keys ? PublisherKeys::State::Keys : PublisherKeys::State::Unreadable)
            << c.what << ": a list that cannot be read trusts nobody";
    }
    // Each piece is the whole encoding, header included, returned in list order.
    const auto two = SplitPublisherKeys(rsa + small);
    ASSERT_TRUE(two);
    EXPECT_EQ((*two)[0], rsa);
    EXPECT_EQ((*two)[1], small);
}

}  // namespace
}  // namespace kts
