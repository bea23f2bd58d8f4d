// Full-window dragging while the game window is dragged: switched off while
// the left button is down, so that a drag moves an outline, and given back
// as the user had it once the button is up or the program ends.
#pragma once

#include <functional>

namespace kts {

class FullDragSwitch {
public:
    // Reads and writes the system's setting.
    FullDragSwitch(std::function<bool()> read, std::function<void(bool)> write);

    // At every hit test of the game window, with the left button's state.
    void OnHitTest(bool leftButtonDown);
    // Gives the user's setting back if this switched it off.
    void Restore();

private:
    std::function<bool()> read_;
    std::function<void(bool)> write_;
    // Set while this holds the setting off; the user's own value is on then.
    bool switchedOff_ = false;
};

}  // namespace kts
