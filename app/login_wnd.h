// The launcher window: fixed-size 1280 x 800 artwork from "main.xml".
#pragma once

#include <cstdint>

#include "app/app_window.h"

namespace kts {

class LoginWnd : public AppWindow {
public:
    explicit LoginWnd(int32_t channel) : channel_(channel) {}

    int32_t Channel() const { return channel_; }

protected:
    std::u16string SkinFileName() const override { return u"main.xml"; }
    LRESULT HandleMinMaxInfo(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) override;

private:
    // Goes into the start page's query.
    int32_t channel_;
};

}  // namespace kts
