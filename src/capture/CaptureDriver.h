#pragma once
// The system's link to the capture driver: the one capture window inside the video window's
// picture area, the driver connection, the preview, single-frame capture, the driver's
// dialogs, palettes and the frame rate. Every operation that needs the capture window first
// looks whether there is one and otherwise does nothing.

#include "platform/avicap/driver/FrameOriginal.h"
#include "platform/win/Records.h"
#include "platform/win/Types.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

class QLabel;
class QObject;
class QWidget;

namespace capture {

using StatusNotifyEvent = std::function<void(QObject* sender)>;
using FrameNotifyEvent = std::function<void(QObject* sender, win::VIDEOHDR* header)>;

void SetCaptureHost(QWidget* host);
void SetCaptureFileName(const QString& name);
void SetStatusLabel(QLabel* label);
void SetStatusNotify(StatusNotifyEvent notify);
void SetFrameNotify(FrameNotifyEvent notify);
// Where the link reads FramesPerSecond from (15 until one is set).
void SetFrameRateSource(std::function<std::int32_t()> framesPerSecond);

bool OpenCaptureDriver();
void CloseCaptureDriver();
bool ConnectDriverIndex(int index);
void ApplyCaptureFrameRate();
void StartPreview();
void HideCaptureWindow();
void ShowCaptureWindow();

bool HasVideoFormatDialog();
bool HasVideoDisplayDialog();
bool HasVideoSourceDialog();
void ShowVideoFormatDialog();
void ShowVideoSourceDialog();
void ShowVideoDisplayDialog();
void ShowVideoCompressionDialog();
// Asks for a network camera's address, lists the camera and connects it.
void AddNetworkCamera();

// The driver's video format as the format message hands it out: the bitmap header and its
// colour table or masks. Empty when no driver is connected.
std::vector<std::uint8_t> CaptureVideoFormat();
// Asks the driver for another video format, in the same form; false when it cannot deliver
// it, and it keeps the one it had.
bool SetCaptureVideoFormat(const std::vector<std::uint8_t>& format);
// The camera's own files of the frame captured last (a still camera's JPEG and RAW file),
// handed over once; none from a video camera.
using avicap::FrameOriginal;
std::vector<FrameOriginal> TakeFrameOriginals();

void OpenSingleFrameCapture();
void CaptureSingleFrame();
void CloseSingleFrameCapture();
void AutoCreatePalette(int frames, int colours);

win::LRESULT CaptureStatusCallback(win::HWND window, int id, const char* text);
win::LRESULT CaptureFrameCallback(win::HWND window, win::VIDEOHDR* header);

// The module's state, for its callers.
win::HWND CaptureWindow();
QString DriverName();
QString CaptureFileName();
// The frame period for a frame rate: one million microseconds over the rate, to the nearest
// whole microsecond, halves to even.
win::DWORD MicroSecondsPerFrame(std::int32_t framesPerSecond);
// One frame a microsecond: a faster rate has no period a capture setup can hold.
inline constexpr std::int32_t MaxFramesPerSecond = 1000000;

// Test seam: back to the state the program starts with, so that each test begins with no
// capture window and no driver connected, whatever the one before it left.
void ResetCaptureDriverModule();

} // namespace capture
