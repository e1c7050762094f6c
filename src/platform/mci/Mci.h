#pragma once
// The media-control layer: devices opened, driven and closed by command strings, by alias. Its
// AVI video device shows a movie's frames in a child window of the caller's widget and plays
// them at the stream's own rate, timed by the event loop, posting MM_MCINOTIFY to the notify
// window when a play ends.

#include "platform/win/Types.h"

#include <QString>

#include <functional>

namespace mci {

using win::DWORD;
using win::HWND;
using win::UINT;
using MCIERROR = DWORD;

// wParam of MM_MCINOTIFY: how the command that asked for a notification ended.
inline constexpr win::WPARAM MCI_NOTIFY_SUCCESSFUL = 0x1;
inline constexpr win::WPARAM MCI_NOTIFY_SUPERSEDED = 0x2;
inline constexpr win::WPARAM MCI_NOTIFY_ABORTED = 0x4;
inline constexpr win::WPARAM MCI_NOTIFY_FAILURE = 0x8;

// 0 when the command was carried out; otherwise an error code (see MciErrors.h). The reply, a
// zero-terminated text, is cut to replySize - 1 characters.
MCIERROR mciSendStringA(const char* command, char* reply, UINT replySize, HWND notify);

// Called with every command string as it arrives, before it is carried out (refused ones too);
// an empty function stops the trace.
using CommandTrace = std::function<void(const QString& command)>;
// Test seam: the tests of the layers above see through it which commands reached the device.
void SetCommandTrace(CommandTrace trace);

} // namespace mci
