// The role by argument count, the launcher's channel and the child's switches.
#include <gtest/gtest.h>

#include "app/command_line.h"
#include "base/text.h"
#include "ipc/child_switches.h"

namespace {

using kts::ChildSwitches;
using kts::Role;

// The index is the argument count including the program. One or two arguments start the launcher,
// exactly five (the program and the four child switches) start the child browser, and every other
// count from zero to seven exits.
TEST(CommandLine, RoleByArgumentCount) {
    const Role expected[] = {Role::Exit, Role::Launcher,     Role::Launcher, Role::Exit,
                             Role::Exit, Role::ChildBrowser, Role::Exit,     Role::Exit};
    for (size_t count = 0; count < std::size(expected); ++count) {
        EXPECT_EQ(kts::RoleForArgumentCount(count), expected[count]) << count << " arguments";
    }
}

TEST(CommandLine, PlainLinesSplitAndOthersAreLeftToTheShell) {
    struct Case {
        std::u16string line;
        bool plain;
        std::vector<std::u16string> args;
    };
    // A 100000-unit argument is split like any other, with no length cut.
    const std::u16string longArgument(100000, u'x');
    // A plain line starts with the program, bare or fully quoted, and separates arguments by runs
    // of spaces or tabs, dropping trailing blanks. Leading whitespace, an empty line, an unclosed
    // quote, text right after a closing quote, or a quote in any later argument makes the line not
    // plain.
    const Case cases[] = {
        {u"kts.exe", true, {u"kts.exe"}},
        {u"\"C:\\Program Files\\kts.exe\"", true, {u"C:\\Program Files\\kts.exe"}},
        {u"\"C:\\Program Files\\kts.exe\" fromc=12",
         true,
         {u"C:\\Program Files\\kts.exe", u"fromc=12"}},
        {u"kts.exe \t fromc=12\t\tx  ", true, {u"kts.exe", u"fromc=12", u"x"}},
        {u"\"C:\\a b\\kts.exe\" -ZRGameBox -ZRGameBoxChildProcess -ZRHallWnd=-66 "
         u"-ChildIPCWndName=IPC:{0A1B2C3D-0000-4000-8000-00000000ABCD}",
         true,
         {u"C:\\a b\\kts.exe", u"-ZRGameBox", u"-ZRGameBoxChildProcess", u"-ZRHallWnd=-66",
          u"-ChildIPCWndName=IPC:{0A1B2C3D-0000-4000-8000-00000000ABCD}"}},
        // Backslashes are literal where no quote follows them.
        {u"kts.exe a\\\\b\\ c\\", true, {u"kts.exe", u"a\\\\b\\", u"c\\"}},
        {u"\"\" x", true, {u"", u"x"}},
        {u"kts.exe \u4e2d\u6587 \U0001F600", true, {u"kts.exe", u"\u4e2d\u6587", u"\U0001F600"}},
        {u"kts.exe " + longArgument, true, {u"kts.exe", longArgument}},
        // Anything the shell's rules decide.
        {u"", false, {}},
        {u" kts.exe", false, {}},
        {u"\tkts.exe", false, {}},
        {u"\"kts.exe", false, {}},
        {u"\"kts.exe\"x y", false, {}},
        {u"kts.exe \"fromc=9 x\"", false, {}},
        {u"kts.exe a\\\"b", false, {}},
        {u"kts.exe \"", false, {}},
        {u"k\"ts.exe a", false, {}},
        {u"\"a\"\"b\" c", false, {}},
    };
    for (const Case& c : cases) {
        // args is preset so that a refused line visibly leaves it unchanged, and an accepted line
        // visibly replaces it rather than appending to it.
        std::vector<std::u16string> args{u"left alone"};
        EXPECT_EQ(kts::SplitPlainCommandLine(c.line, &args), c.plain)
            << kts::Utf16ToUtf8(c.line.substr(0, 80));
        if (c.plain) {
            EXPECT_EQ(args, c.args) << kts::Utf16ToUtf8(c.line.substr(0, 80));
        } else {
            EXPECT_EQ(args, std::vector<std::u16string>{u"left alone"}) << "untouched";
        }
    }
}

TEST(CommandLine, Channel) {
    struct Case {
        std::vector<std::u16string> args;
        int32_t channel;
    };
    // With no argument after the program the channel is 3. A second argument counts only if it
    // starts with lower-case fromc=. Its value is read as a signed integer, here after a space and
    // a plus sign; an empty value gives 0, and 99999999999 is clamped to 2147483647.
    const Case cases[] = {
        {{u"kts.exe"}, 3},
        {{u"kts.exe", u"fromc=12"}, 12},
        {{u"kts.exe", u"fromc="}, 0},
        {{u"kts.exe", u"FROMC=5"}, 0},
        {{u"kts.exe", u"fromc= +8"}, 8},
        {{u"kts.exe", u"fromc=-3"}, -3},
        {{u"kts.exe", u"fromc=99999999999"}, 2147483647},
        {{u"kts.exe", u"xfromc=4"}, 0},
        {{u"kts.exe", u""}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kts::ChannelFromArguments(c.args), c.channel);
    }
}

TEST(CommandLine, ChildSwitches) {
    struct Case {
        std::vector<std::u16string> args;
        bool accepted;
        int32_t owner;
        std::u16string name;
    };
    const std::u16string p = u"kts.exe";
    // Accepted lines have, after the program, an argument starting with -ZRGameBox, one starting
    // with -ZRGameBoxChildProcess, -ZRHallWnd= followed by a signed integer, and -ChildIPCWndName=
    // followed by a non-empty name. The prefixes are case-sensitive, and extra text after the
    // first two names is allowed.
    const Case cases[] = {
        {{p, u"-ZRGameBox", u"-ZRGameBoxChildProcess", u"-ZRHallWnd=1234",
          u"-ChildIPCWndName=IPC:x"},
         true,
         1234,
         u"IPC:x"},
        {{p, u"-ZRGameBoxXYZ", u"-ZRGameBoxChildProcessMore", u"-ZRHallWnd=-56",
          u"-ChildIPCWndName=n"},
         true,
         -56,
         u"n"},
        {{p, u"-ZRGameBo", u"-ZRGameBoxChildProcess", u"-ZRHallWnd=1", u"-ChildIPCWndName=n"},
         false,
         0,
         u""},
        {{p, u"-zrgamebox", u"-ZRGameBoxChildProcess", u"-ZRHallWnd=1", u"-ChildIPCWndName=n"},
         false,
         0,
         u""},
        {{p, u"-ZRGameBox", u"-ZRGameBox", u"-ZRHallWnd=1", u"-ChildIPCWndName=n"}, false, 0, u""},
        {{p, u"-ZRGameBox", u"-ZRGameBoxChildProcess", u"-ZRHallWnd=abc", u"-ChildIPCWndName=n"},
         false,
         0,
         u""},
        {{p, u"-ZRGameBox", u"-ZRGameBoxChildProcess", u"-HallWnd=12", u"-ChildIPCWndName=n"},
         false,
         0,
         u""},
        {{p, u"-ZRGameBox", u"-ZRGameBoxChildProcess", u"-ZRHallWnd=12", u"-ChildIPCWndName="},
         false,
         0,
         u""},
        {{p, u"-ZRGameBox", u"-ZRGameBoxChildProcess", u"-ZRHallWnd=12", u"-IPCName=n"},
         false,
         0,
         u""},
        {{p, u"-ZRGameBox", u"-ZRGameBoxChildProcess", u"-ZRHallWnd=12"}, false, 0, u""},
    };
    for (const Case& c : cases) {
        ChildSwitches switches;
        // ownerWindow starts at a value no case expects, so any write by a refused parse shows up.
        switches.ownerWindow = 777;
        EXPECT_EQ(kts::ParseChildSwitches(c.args, &switches), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(switches.ownerWindow, c.owner);
            EXPECT_EQ(switches.ipcWindowName, c.name);
        } else {
            EXPECT_EQ(switches.ownerWindow, 777) << "a refusal leaves the output alone";
        }
    }
}

// What the launcher writes is what the child reads back, whatever the sign of
// the owner's handle value.
TEST(CommandLine, ChildSwitchesWrittenAreRead) {
    struct Case {
        int32_t owner;
        std::u16string name;
        std::u16string text;
    };
    const Case cases[] = {
        {66116, u"IPC:{0A1B}",
         u"-ZRGameBox -ZRGameBoxChildProcess -ZRHallWnd=66116 -ChildIPCWndName=IPC:{0A1B}"},
        {-60876, u"IPC:PID=12.Tick=34",
         u"-ZRGameBox -ZRGameBoxChildProcess -ZRHallWnd=-60876 "
         u"-ChildIPCWndName=IPC:PID=12.Tick=34"},
        {INT32_MIN, u"n",
         u"-ZRGameBox -ZRGameBoxChildProcess -ZRHallWnd=-2147483648 -ChildIPCWndName=n"},
    };
    for (const Case& c : cases) {
        // ChildSwitchText joins the four switches with single spaces and writes the owner in
        // signed decimal, so INT32_MIN appears as -2147483648.
        const std::u16string text = kts::ChildSwitchText(c.owner, c.name);
        EXPECT_EQ(text, c.text);
        std::vector<std::u16string> args = {u"kts.exe"};
        size_t start = 0;
        // Splits the text at each single space, since no name here contains one. The piece after
        // the last space is added after the loop, giving the program plus four switches, the five
        // arguments the child role takes.
        for (size_t space = text.find(u' '); space != std::u16string::npos;
             start = space + 1, space = text.find(u' ', start)) {
            args.push_back(text.substr(start, space - start));
        }
        args.push_back(text.substr(start));
        ChildSwitches switches;
        ASSERT_TRUE(kts::ParseChildSwitches(args, &switches)) << c.owner;
        EXPECT_EQ(switches.ownerWindow, c.owner);
        EXPECT_EQ(switches.ipcWindowName, c.name);
    }
}

}  // namespace
