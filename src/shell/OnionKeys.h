#pragma once
// The onion panel's hot-key commands: hidden items of a menu of their own after the Edit menu,
// each with a fixed key that none of the 16 hot keys has.

#include <array>

class QAbstractButton;
class QComboBox;
class QMenu;
class QSpinBox;

namespace shell {

struct OnionKeyRow {
    const char* name;
    int key; // a Qt key code
};
inline constexpr int OnionKeyCount = 6;
// More frames, fewer frames, the next view, a weaker fade, a stronger fade, the pin to #.
extern const std::array<OnionKeyRow, OnionKeyCount> OnionKeyRows;

struct OnionPanelControls {
    QSpinBox* frames;
    QComboBox* view;
    QSpinBox* fade;
    QAbstractButton* pin;
};

// Adds the commands to the menu, in the order of OnionKeyRows.
void AddOnionKeys(QMenu* menu, OnionPanelControls controls);

} // namespace shell
