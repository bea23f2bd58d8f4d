// What the command line decides: the process's role and the launcher's
// channel. The child browser process reads its own switches.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kts {

enum class Role { Launcher, ChildBrowser, Exit };

// Splits a command line as CommandLineToArgvW does, where every version of
// it agrees and nothing but the shell's DLL would be needed for it: the
// program name (quoted, or up to the first blank or tab), then arguments
// separated by blanks and tabs, with no double quote among them. False for
// any other line (empty, starting with a blank or tab, a quote after the
// program name or in an unquoted one), which only CommandLineToArgvW splits.
bool SplitPlainCommandLine(std::u16string_view line, std::vector<std::u16string>* args);

// By the number of arguments, the program name included: 1 or 2 start the
// launcher, 5 the child browser process, any other count ends at once.
Role RoleForArgumentCount(size_t count);

// The launcher's channel: "fromc=N" as the one argument gives N (by _wtol
// rules), any other single argument 0, no argument 3.
int32_t ChannelFromArguments(const std::vector<std::u16string>& args);

}  // namespace kts
