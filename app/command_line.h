// What the command line decides: the process's role and the launcher's
// channel. The child browser process reads its own switches.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kts {

enum class Role { Launcher, ChildBrowser, Exit };

// By the number of arguments, the program name included: 1 or 2 start the
// launcher, 5 the child browser process, any other count ends at once.
Role RoleForArgumentCount(size_t count);

// The launcher's channel: "fromc=N" as the one argument gives N (by _wtol
// rules), any other single argument 0, no argument 3.
int32_t ChannelFromArguments(const std::vector<std::u16string>& args);

}  // namespace kts
