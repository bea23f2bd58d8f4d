// The adapter address of the machine identity, read through NetBIOS.
#include <windows.h>

#include <nb30.h>

#include <algorithm>
#include <cstring>

#include "services/identity.h"

namespace kts {

namespace {

// Issues each query as a synchronous Netbios call on a freshly zeroed control block.
class SystemNetbios final : public NetbiosQueries {
public:
    bool EnumerateLanas(uint8_t* count, uint8_t* lanas, size_t capacity) override {
        NCB ncb{};
        LANA_ENUM found{};
        ncb.ncb_command = NCBENUM;
        ncb.ncb_buffer = reinterpret_cast<PUCHAR>(&found);
        ncb.ncb_length = sizeof(found);
        if (::Netbios(&ncb) != NRC_GOODRET) {
            return false;
        }
        *count = found.length;
        // Copies no more than both arrays hold; the count is passed on as reported, and
        // MacAddressFrom cuts it down.
        std::memcpy(lanas, found.lana, std::min(capacity, sizeof(found.lana)));
        return true;
    }

    void Reset(uint8_t lana) override {
        NCB ncb{};
        ncb.ncb_command = NCBRESET;
        ncb.ncb_lana_num = lana;
        ::Netbios(&ncb);
    }

    bool AdapterAddress(uint8_t lana, uint8_t* address) override {
        // An ADAPTER_STATUS record followed by name entries.
        alignas(ADAPTER_STATUS) UCHAR status[600] = {};
        NCB ncb{};
        ncb.ncb_command = NCBASTAT;
        ncb.ncb_lana_num = lana;
        // An asterisk as call name asks for the status of the local adapter; the rest of the name
        // stays zero from the value-initialized block.
        std::memcpy(ncb.ncb_callname, "* ", 2);
        ncb.ncb_buffer = status;
        ncb.ncb_length = sizeof(status);
        if (::Netbios(&ncb) != NRC_GOODRET) {
            return false;
        }
        // The adapter address opens the status record, and the buffer's alignment lets it be read
        // through the record type.
        std::memcpy(address, reinterpret_cast<const ADAPTER_STATUS*>(status)->adapter_address, 6);
        return true;
    }
};

}  // namespace

// Each call queries NetBIOS afresh; Identity in identity.cpp keeps the first result for the
// process.
std::string GetMacAddress() {
    SystemNetbios netbios;
    return MacAddressFrom(netbios);
}

}  // namespace kts
