/*
 * Splits the process's command line into arguments, picks the process's role from how many there
 * are, and reads the launcher's channel from the one optional argument. SplitPlainCommandLine
 * refuses any line with a quote outside a quoted program name, so whatever it accepts splits the
 * same way under the shell's rules.
 */
#include "app/command_line.h"

#include <utility>

#include "base/text.h"

namespace kts {

using kts::ParseDecimal;
using kts::StartsWith;

bool SplitPlainCommandLine(std::u16string_view line, std::vector<std::u16string>* args) {
    const auto isBlank = [](char16_t c) { return c == u' ' || c == u'\t'; };
    if (line.empty() || isBlank(line[0])) {
        return false;
    }
    std::vector<std::u16string> split;
    size_t at = 0;
    // A quoted program name ends at the next quote, and a blank, tab or the line's end must follow
    // it: "\"a b\"x" is refused.
    if (line[0] == u'"') {
        const size_t close = line.find(u'"', 1);
        if (close == std::u16string_view::npos) {
            return false;
        }
        split.emplace_back(line.substr(1, close - 1));
        at = close + 1;
        if (at < line.size() && !isBlank(line[at])) {
            return false;
        }
    } else {
        while (at < line.size() && !isBlank(line[at])) {
            ++at;
        }
        split.emplace_back(line.substr(0, at));
    }
    // No quote may stay in the name or anywhere after it: app "x" fails here.
    if (split[0].find(u'"') != std::u16string::npos ||
        line.find(u'"', at) != std::u16string_view::npos) {
        return false;
    }
    // Runs of blanks and tabs collapse, so "a  b\t" yields a and b with no empty argument.
    while (at < line.size()) {
        if (isBlank(line[at])) {
            ++at;
            continue;
        }
        const size_t start = at;
        while (at < line.size() && !isBlank(line[at])) {
            ++at;
        }
        split.emplace_back(line.substr(start, at - start));
    }
    *args = std::move(split);
    return true;
}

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
    // Any count but 2 gives 3, the lone program name included.
    return 3;
}

}  // namespace kts
