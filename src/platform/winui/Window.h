#pragma once
// Window handles for widgets, and messages to them. A handle is a small integer handed out
// once per widget and never reused; it is forgotten when the widget goes. SendMessage calls
// the window's own handler at once; PostMessage delivers through the event loop later, on the
// same thread, and drops the message if the window has gone by then.

#include "platform/win/Types.h"

#include <functional>

class QWidget;

namespace win {

inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_USER = 0x0400;
inline constexpr UINT MM_MCINOTIFY = 0x03B9;

inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOW = 5;
inline constexpr int SW_SHOWNA = 8;

using MessageHandler = std::function<LRESULT(UINT message, WPARAM wParam, LPARAM lParam)>;

// The widget's handle, made on first request; the same handle on every later request.
HWND handleFor(QWidget* widget);
// Sets (or replaces) the handler that receives the window's messages.
void setMessageHandler(HWND window, MessageHandler handler);
QWidget* widgetFor(HWND window);

LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Returns whether the window was visible before.
BOOL ShowWindow(HWND window, int command);
// Sends WM_DESTROY to the handler, forgets the handle at once and deletes the widget once
// control is back in the event loop (it may be destroyed from inside its own handler).
BOOL DestroyWindow(HWND window);

} // namespace win
