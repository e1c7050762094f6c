#pragma once
// The help system's entry point. A help file name stands for one of our manuals (the program's
// own is "KDR.HLP"); a request opens it in the help window, one window that later requests
// reuse.

#include "platform/win/Types.h"

#include <QString>
#include <cstdint>

namespace help {

class HelpWindow;

inline constexpr win::UINT HELP_QUIT = 0x0002;     // closes the help window
inline constexpr win::UINT HELP_CONTENTS = 0x0003; // the contents page
inline constexpr win::UINT HELP_FINDER = 0x000B;   // the contents page and the finder's Contents

// Answers TRUE when the request was carried out. A help file we have no manual for is refused
// with a message box; a command we do not know is refused without one. The window argument
// names the requesting window and may be NullWindow; data is unused by these commands.
win::BOOL WinHelpA(win::HWND window, const char* helpFile, win::UINT command, std::uintptr_t data);

// The application's help file, empty until set.
void SetApplicationHelpFile(const QString& helpFile);
QString ApplicationHelpFile();
// A request for the application's help file.
win::BOOL HelpCommand(win::UINT command, std::uintptr_t data);

// Test seam: the help window while it is open, else null, for tests that look into it.
HelpWindow* CurrentHelpWindow();

} // namespace help
