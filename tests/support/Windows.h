#pragma once
// Whether a window handle still stands for a window, for tests that close or destroy one.

#include "platform/winui/Window.h"

namespace testsupport {

inline win::BOOL IsWindow(win::HWND window) {
    return win::widgetFor(window) ? win::TRUE : win::FALSE;
}

} // namespace testsupport
