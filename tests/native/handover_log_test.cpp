/*
 * Checks the hand-over log, which keeps a count per package under a 32-character lower-case hex
 * key. Counts added in memory must survive a Save and Load round trip. Parse reads the file text
 * line by line and keeps only well-formed lines. Past kMaxEntries the log forgets its oldest keys.
 * Each case also parses the output of Format again, which shows that Format writes only what Parse
 * accepts.
 */
#include "services/handover_log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace kts {
namespace {

// Both keys are 32 lower-case hex characters, the only shape Parse keeps, so they act as valid
// package keys.
const std::string kA(32, 'a');
const std::string kB = "0123456789abcdef0123456789abcdef";

TEST(HandOverLog, CountsEachPackageAcrossALoadAndASave) {
    // mkdtemp rewrites the six X's in place, so the pattern must be a writable array and not a
    // string literal.
    char pattern[] = "/tmp/kts-log-XXXXXX";
    const std::string folder = mkdtemp(pattern);
    const std::string path = folder + "/handed-over.txt";
    // Loading a path that does not exist yet gives an empty log instead of an error.
    EXPECT_EQ(HandOverLog::Load(path).Count(kA), 0) << "no file yet";
    HandOverLog log;
    log.Add(kA);
    log.Add(kB);
    log.Add(kA);
    ASSERT_TRUE(log.Save(path));
    const HandOverLog read = HandOverLog::Load(path);
    EXPECT_EQ(read.Count(kA), 2);
    EXPECT_EQ(read.Count(kB), 1);
    EXPECT_EQ(read.Count(std::string(32, 'c')), 0);
    // Lines come out in order of last addition: kA was added first but again last, so it moves
    // behind kB.
    EXPECT_EQ(read.Format(), kB + " 1\n" + kA + " 2\n") << "the newest last";
    EXPECT_FALSE(std::filesystem::exists(path + ".new")) << "nothing left beside it";
    // Saving into a folder that does not exist returns false, and the file saved earlier keeps its
    // contents.
    EXPECT_FALSE(log.Save(folder + "/no/such/folder/log.txt"));
    EXPECT_EQ(HandOverLog::Load(path).Count(kA), 2) << "a failed save elsewhere changes nothing";
    std::filesystem::remove_all(folder);
}

// A broken or hostile file loses its bad lines and keeps the good ones.
TEST(HandOverLog, KeepsOnlyWholeWellFormedLines) {
    struct Case {
        std::string text;
        int countA;
        int countB;
    };
    // Each case gives raw file text and the counts Parse must find. Judging by the cases, a line
    // counts only as 32 lower-case hex digits, one space, a single digit from 1 to 9 and a
    // newline.
    const Case cases[] = {
        {kA + " 2\n" + kB + " 1\n", 2, 1},
        {kA + " 2\n" + kB + " 1", 2, 0},  // the last line cut short
        {kA + " 0\n", 0, 0},              // no count of nothing
        {kA + " 10\n", 0, 0},
        {kA + " x\n", 0, 0},
        {kA + "  2\n", 0, 0},
        {kA.substr(1) + " 1\n", 0, 0},          // 31 digits
        {std::string(32, 'A') + " 1\n", 0, 0},  // upper case is not how it is kept
        {std::string(31, 'a') + "g 1\n", 0, 0},
        {kA + " 1\r\n" + kB + " 1\n", 0, 1},
        {"\n\n" + kA + " 3\n", 3, 0},
        {std::string("\0\0\0", 3) + "\n" + kB + " 9\n", 0, 9},
        {kA + " 9\n" + kA + " 9\n", 9, 0},  // counts stop at 9
        {std::string(5000, 'x'), 0, 0},
        {"", 0, 0},
    };
    for (const Case& c : cases) {
        const HandOverLog log = HandOverLog::Parse(c.text);
        EXPECT_EQ(log.Count(kA), c.countA) << c.text;
        EXPECT_EQ(log.Count(kB), c.countB) << c.text;
        // Parse of Format must reproduce Format exactly, whatever the input held.
        EXPECT_EQ(HandOverLog::Parse(log.Format()).Format(), log.Format()) << "read back alike";
    }
}

TEST(HandOverLog, ForgetsTheOldestBeyondItsSize) {
    HandOverLog log;
    // Using <= adds kMaxEntries + 1 distinct keys, one past the limit, so only the very first
    // should be dropped.
    for (size_t i = 0; i <= HandOverLog::kMaxEntries; ++i) {
        char md5[33];
        // %032zx zero-pads i to 32 lower-case hex digits, so each i yields a distinct valid key; 0
        // becomes 32 zeros.
        std::snprintf(md5, sizeof(md5), "%032zx", i);
        log.Add(md5);
    }
    char first[33];
    std::snprintf(first, sizeof(first), "%032zx", size_t{0});
    EXPECT_EQ(log.Count(first), 0);
    EXPECT_EQ(HandOverLog::Parse(log.Format()).Format(), log.Format());
    // A full log must still format within kMaxFileBytes.
    EXPECT_LE(log.Format().size(), HandOverLog::kMaxFileBytes);
}

}  // namespace
}  // namespace kts
