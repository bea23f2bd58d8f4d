// The launcher window: fixed-size 1280 x 800 artwork from "main.xml".
#pragma once

#include <cstdint>

#include "ui/window_impl_base.h"

namespace kts {

// Both windows share one class and window name.
inline constexpr wchar_t kWindowClassName[] = L"Zorvo-Kantis";

class LoginWnd : public SkinUI::WindowImplBase {
public:
    explicit LoginWnd(int32_t channel) : channel_(channel) {}

    int32_t Channel() const { return channel_; }

protected:
    const wchar_t* WindowClassName() const override { return kWindowClassName; }
    std::u16string SkinFileName() const override { return u"main.xml"; }
    SkinUI::SkinResourceKind GetSkinResourceKind() const override {
        return SkinUI::SkinResourceKind::ZipResource;
    }
    UINT SkinResourceId() const override;
    LRESULT HandleMinMaxInfo(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) override;
    LRESULT HandleSysCommand(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) override;
    // Escape would close the window and leave the program running without
    // it; the program ends only through its close button or Alt+F4.
    bool HandleDefaultKey(WPARAM) override { return false; }

private:
    // Goes into the start page's query.
    int32_t channel_;
};

}  // namespace kts
