#pragma once
// One operation for each capture-window message the system sends: each sends its message to
// the capture window at once and returns the message's result. Keeps no state but the trace.

#include "platform/avicap/window/AviCap.h"

#include <QString>

#include <cstdint>
#include <functional>

namespace capture {

using avicap::CAPSTATUSCALLBACK;
using avicap::CAPVIDEOCALLBACK;
using win::HWND;

std::int32_t capSetCallbackOnStatus(HWND window, CAPSTATUSCALLBACK callback);
std::int32_t capSetCallbackOnFrame(HWND window, CAPVIDEOCALLBACK callback);
std::int32_t capDriverConnect(HWND window, int index);
std::int32_t capDriverDisconnect(HWND window);
std::int32_t capDriverGetCaps(HWND window, win::CAPDRIVERCAPS* caps, int size);
std::int32_t capFileSetCaptureFile(HWND window, const char* name);
std::int32_t capDlgVideoFormat(HWND window);
std::int32_t capDlgVideoSource(HWND window);
std::int32_t capDlgVideoDisplay(HWND window);
std::int32_t capGetVideoFormatSize(HWND window);
std::int32_t capGetVideoFormat(HWND window, void* buffer, int size);
// The live picture's format, where it differs from the grabbed frames'.
std::int32_t capGetLiveFormatSize(HWND window);
std::int32_t capGetLiveFormat(HWND window, void* buffer, int size);
std::int32_t capSetVideoFormat(HWND window, const void* format, int size);
std::int32_t capDlgVideoCompression(HWND window);
// The driver index of the network camera added, plus one; 0 when none was.
std::int32_t capDlgNetworkCamera(HWND window);
std::int32_t capPreview(HWND window, bool on);
std::int32_t capOverlay(HWND window, bool on);
std::int32_t capPreviewRate(HWND window, int milliseconds);
std::int32_t capPreviewScale(HWND window, bool on);
std::int32_t capCaptureSetSetup(HWND window, const win::CAPTUREPARMS* setup, int size);
std::int32_t capCaptureGetSetup(HWND window, win::CAPTUREPARMS* setup, int size);
std::int32_t capCaptureAbort(HWND window);
std::int32_t capCaptureSingleFrameOpen(HWND window);
std::int32_t capCaptureSingleFrameClose(HWND window);
std::int32_t capCaptureSingleFrame(HWND window);
std::int32_t capPaletteOpen(HWND window, const char* name);
std::int32_t capPaletteSave(HWND window, const char* name);
std::int32_t capPaletteAuto(HWND window, int frames, int colours);

// The platform's driver description at an index, as capGetDriverDescriptionA.
bool capGetDriverDescriptionA(int index, char* name, int nameSize, char* version, int versionSize);

// Each message as it is sent, for tests that follow the conversation with the driver.
struct CaptureMessage {
    QString operation; // the operation's name, e.g. "capDriverConnect"
    win::UINT message;
    win::WPARAM wParam;
    win::LPARAM lParam;
};
using CaptureMessageTrace = std::function<void(const CaptureMessage&)>;
// Test seam: tests follow the messages to the driver through it; an empty function stops it.
void SetCaptureMessageTrace(CaptureMessageTrace trace);

} // namespace capture
