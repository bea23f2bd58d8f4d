/*
 * Turns full-window dragging off at a hit test made with the left button down, if it was on. It
 * writes it back on at the first release or Restore, and otherwise leaves the setting alone.
 */
#include "app/drag_setting.h"

#include <utility>

namespace kts {

FullDragSwitch::FullDragSwitch(std::function<bool()> read, std::function<void(bool)> write)
    : read_(std::move(read)), write_(std::move(write)) {}

void FullDragSwitch::OnHitTest(bool leftButtonDown) {
    if (!leftButtonDown) {
        Restore();
    } else if (!switchedOff_ && read_()) {
        write_(false);
        switchedOff_ = true;
    }
}

void FullDragSwitch::Restore() {
    if (switchedOff_) {
        write_(true);
        switchedOff_ = false;
    }
}

}  // namespace kts
