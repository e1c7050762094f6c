#pragma once
// The onion panel's hot-key commands: hidden items of the main window's hot-key menu, in a
// block of their own after the 16 hot keys, each with a fixed key that none of those has.

#include <array>

class QComboBox;
class QMenu;
class QSpinBox;

namespace shell {

struct OnionKeyRow {
    const char* name;
    int key; // a Qt key code
};
inline constexpr int OnionKeyCount = 5;
// More frames, fewer frames, the next view, a weaker fade, a stronger fade.
extern const std::array<OnionKeyRow, OnionKeyCount> OnionKeyRows;

struct OnionPanelControls {
    QSpinBox* frames;
    QComboBox* view;
    QSpinBox* fade;
};

// Adds the commands to the hot-key menu, in the order of OnionKeyRows.
void AddOnionKeys(QMenu* hotKeys, OnionPanelControls controls);

} // namespace shell
