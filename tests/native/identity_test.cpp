// The adapter address through NetBIOS, with the calls answered by a table:
// under Wine, NetBIOS enumerates one LANA per network adapter and answers
// every query, so neither the choice among several LANAs nor an empty
// address can be seen there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "services/identity.h"

namespace {

// Answers the NetBIOS calls from plain fields: count and lanas feed the enumeration, and addresses
// answers the status query. reset and asked record which LANA each call named, in order, so the
// tests can check which adapter was chosen and that the reset matched the query.
struct FakeNetbios final : kts::NetbiosQueries {
    bool enumerates = true;
    uint8_t count = 0;
    std::vector<uint8_t> lanas;
    std::map<uint8_t, std::string> addresses;  // six bytes each
    std::vector<uint8_t> reset;
    std::vector<uint8_t> asked;

    bool EnumerateLanas(uint8_t* countOut, uint8_t* out, size_t capacity) override {
        *countOut = count;
        // Copies no more than the caller's capacity, so a count past the array cannot overrun out,
        // while the count itself is reported unchanged.
        std::copy_n(lanas.begin(), std::min(capacity, lanas.size()), out);
        return enumerates;
    }
    void Reset(uint8_t lana) override { reset.push_back(lana); }
    bool AdapterAddress(uint8_t lana, uint8_t* address) override {
        asked.push_back(lana);
        const auto found = addresses.find(lana);
        if (found == addresses.end()) {
            // A LANA missing from the table makes the status query fail.
            return false;
        }
        std::memcpy(address, found->second.data(), 6);
        return true;
    }
};

TEST(AdapterAddress, LowestOfSeveralLanasAndEmptyAnswersWineCannotShow) {
    const std::string first("\x00\x1b\x21\xaa\x0f\xff", 6);
    const std::string second("\x52\x54\x00\x12\x34\x56", 6);
    struct Case {
        const char* name;
        bool enumerates;
        uint8_t count;
        std::vector<uint8_t> lanas;
        std::map<uint8_t, std::string> addresses;
        std::string expected;
        int askedLana;  // -1: no status query
    };
    // MacAddressFrom takes the lowest LANA among the first count entries, cut to the array it
    // passes. It resets that LANA and queries it once, then gives the six bytes as 12 upper-case
    // hex digits. A failed enumeration, no LANA or a failed query gives an empty string, and the
    // first two make no query at all.
    const Case cases[] = {
        {"one adapter", true, 1, {3}, {{3, first}}, "001B21AA0FFF", 3},
        {"lowest of several, in any order",
         true,
         3,
         {7, 2, 5},
         {{2, second}, {7, first}},
         "525400123456",
         2},
        {"count below the array: later numbers ignored",
         true,
         1,
         {6, 0},
         {{6, first}, {0, second}},
         "001B21AA0FFF",
         6},
        {"count past the array is cut to it",
         true,
         255,
         std::vector<uint8_t>(255, 9),
         {{9, second}},
         "525400123456",
         9},
        {"no LANA (Wine)", true, 0, {}, {}, "", -1},
        {"enumeration fails", false, 1, {1}, {{1, first}}, "", -1},
        {"status query fails", true, 1, {4}, {}, "", 4},
    };
    for (const Case& c : cases) {
        FakeNetbios netbios;
        netbios.enumerates = c.enumerates;
        netbios.count = c.count;
        netbios.lanas = c.lanas;
        netbios.addresses = c.addresses;
        EXPECT_EQ(kts::MacAddressFrom(netbios), c.expected) << c.name;
        if (c.askedLana < 0) {
            EXPECT_TRUE(netbios.asked.empty()) << c.name;
            EXPECT_TRUE(netbios.reset.empty()) << c.name;
        } else {
            EXPECT_EQ(netbios.asked, std::vector<uint8_t>{static_cast<uint8_t>(c.askedLana)})
                << c.name;
            // The reset list must name the same single LANA as the query.
            EXPECT_EQ(netbios.reset, netbios.asked) << c.name << ": reset before the query";
        }
    }
}

// Made once, by whichever thread asks first, and the same for every thread.
TEST(MachineIdentity, MadeOnceWhicheverThreadAsksFirst) {
    std::vector<const std::string*> cpu(8, nullptr);
    std::vector<const std::string*> mac(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < cpu.size(); ++i) {
        // Eight threads race for the first call, and each keeps the address of the reference it
        // got back.
        threads.emplace_back([&, i] {
            cpu[i] = &kts::CpuIdentifier();
            mac[i] = &kts::MacAddress();
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (size_t i = 0; i < cpu.size(); ++i) {
        // Equal addresses show one shared object, not a copy per thread or per call.
        EXPECT_EQ(cpu[i], cpu[0]);
        EXPECT_EQ(mac[i], mac[0]);
    }
    // The cached value matches a fresh GetCpuIdentifier and is 16 characters long.
    EXPECT_EQ(*cpu[0], kts::GetCpuIdentifier());
    EXPECT_EQ(cpu[0]->size(), 16u);
    // Natively there is no NetBIOS.
    EXPECT_EQ(*mac[0], "");
}

}  // namespace
