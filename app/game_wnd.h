// The game window: resizable, from "game.xml"; hidden until a game starts.
#pragma once

#include "app/login_wnd.h"
#include "ui/window_impl_base.h"

namespace kts {

class GameWnd : public SkinUI::WindowImplBase {
protected:
    const wchar_t* WindowClassName() const override { return kWindowClassName; }
    std::u16string SkinFileName() const override { return u"game.xml"; }
    SkinUI::SkinResourceKind GetSkinResourceKind() const override {
        return SkinUI::SkinResourceKind::ZipResource;
    }
    UINT SkinResourceId() const override;
    LRESULT HandleMinMaxInfo(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) override;
    LRESULT HandleSysCommand(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) override;
    // Escape would close the window and leave the program running without
    // it; the program ends only through its close button or Alt+F4.
    bool HandleDefaultKey(WPARAM) override { return false; }
};

}  // namespace kts
