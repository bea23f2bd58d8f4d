// The game window: resizable, from "game.xml"; hidden until a game starts.
#pragma once

#include "app/app_window.h"

namespace kts {

class GameWnd : public AppWindow {
protected:
    std::u16string SkinFileName() const override { return u"game.xml"; }
    LRESULT HandleMinMaxInfo(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) override;
};

}  // namespace kts
