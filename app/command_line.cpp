#include "app/command_line.h"

#include "base/text.h"

namespace kts {

using kts::ParseDecimal;
using kts::StartsWith;

Role RoleForArgumentCount(size_t count) {
    if (count == 5) {
        return Role::ChildBrowser;
    }
    return count == 1 || count == 2 ? Role::Launcher : Role::Exit;
}

int32_t ChannelFromArguments(const std::vector<std::u16string>& args) {
    constexpr std::u16string_view kPrefix = u"fromc=";
    if (args.size() == 2) {
        const std::u16string& arg = args[1];
        return StartsWith(arg, kPrefix)
                   ? ParseDecimal(std::u16string_view(arg).substr(kPrefix.size()))
                   : 0;
    }
    return 3;
}

}  // namespace kts
