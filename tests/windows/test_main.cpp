// Runs the Windows tests, or, with "--child=NAME", one child-mode routine
// whose exit code the parent test checks (see child_process.h).
#include <windows.h>

#include <gtest/gtest.h>

#include <cwchar>

#include "tests/windows/test_support.h"
#include "ui/module.h"

int wmain(int argc, wchar_t** argv) {
    SkinUI::SetInstance(GetModuleHandleW(nullptr));
    for (int i = 1; i < argc; ++i) {
        if (wcsncmp(argv[i], L"--child=", 8) == 0) {
            return kts::test::RunChildMode(argv[i] + 8);
        }
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
