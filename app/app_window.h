// What the launcher and the game window share: one window class and name,
// their skins in the archive resource, their boxes, and ending the program
// as a whole.
#pragma once

#include "ui/window_impl_base.h"

namespace kts {

// Both windows share one class and window name.
inline constexpr wchar_t kWindowClassName[] = L"Zorvo-Kantis";

// The box texts of both windows.
inline constexpr wchar_t kAppCaption[] = L"Zorvo-Kantis";
inline constexpr wchar_t kQuitQuestion[] = L"是否确定退出 ZorvoKantis";
inline constexpr wchar_t kCacheCleared[] = L"清空IE缓存成功!";
inline constexpr wchar_t kCacheCaption[] = L"提示";
inline constexpr wchar_t kPageCrashed[] = L"抱歉，当前游戏崩溃啦！请重启游戏！";

// The "closebtn" of both windows: asks, and ends the program on OK.
void ConfirmQuit();
// The cache buttons of both windows: clears, then says so whatever happened.
void ClearCacheAndTell();

class AppWindow : public SkinUI::WindowImplBase {
protected:
    const wchar_t* WindowClassName() const override { return kWindowClassName; }
    SkinUI::SkinResourceKind GetSkinResourceKind() const override {
        return SkinUI::SkinResourceKind::ZipResource;
    }
    UINT SkinResourceId() const override;
    // SC_CLOSE (Alt+F4) ends the program.
    LRESULT HandleSysCommand(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) override;
    // A WM_CLOSE from outside (the task list's "End task", taskkill) ends
    // the program as Alt+F4 does, instead of taking this window away and
    // leaving the program running without it.
    LRESULT HandleClose(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) override;
    // Escape would close the window and leave the program running without
    // it; the program ends only through its close button or Alt+F4.
    bool HandleDefaultKey(WPARAM) override { return false; }
};

}  // namespace kts
