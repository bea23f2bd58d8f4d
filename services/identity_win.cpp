#include "services/identity_win.h"

#include <windows.h>

#include <nb30.h>

#include <algorithm>
#include <cstring>

#include "services/identity.h"

namespace kts {

std::string GetMacAddress() {
    NCB ncb{};
    LANA_ENUM lanas{};
    ncb.ncb_command = NCBENUM;
    ncb.ncb_buffer = reinterpret_cast<PUCHAR>(&lanas);
    ncb.ncb_length = sizeof(lanas);
    if (Netbios(&ncb) != NRC_GOODRET) {
        return {};
    }
    const size_t count = std::min<size_t>(lanas.length, sizeof(lanas.lana));
    if (count == 0) {
        return {};
    }
    const UCHAR lana = *std::min_element(lanas.lana, lanas.lana + count);

    // The reset's own result does not matter; the status query tells.
    ncb.ncb_command = NCBRESET;
    ncb.ncb_lana_num = lana;
    Netbios(&ncb);

    // An ADAPTER_STATUS record followed by name entries.
    alignas(ADAPTER_STATUS) UCHAR status[600] = {};
    ncb = NCB{};
    ncb.ncb_command = NCBASTAT;
    ncb.ncb_lana_num = lana;
    std::memcpy(ncb.ncb_callname, "* ", 2);
    ncb.ncb_buffer = status;
    ncb.ncb_length = sizeof(status);
    if (Netbios(&ncb) != NRC_GOODRET) {
        return {};
    }
    return FormatMacAddress(status);
}

void InitMachineIdentity() {
    std::string cpu = GetCpuIdentifier();
    SetMachineIdentity(std::move(cpu), GetMacAddress());
}

}  // namespace kts
