#pragma once
// The playback device: a media-control video device driven by command strings under the one
// alias "kdrVideo", showing frames of the play file in a child window of the video window's
// picture area, and the play file's stream and file information. Knows nothing of takes.

#include "platform/win/Records.h"
#include "platform/win/Types.h"

#include <QString>

#include <cstdint>

class QWidget;

namespace playback {

void SetPlaybackHost(QWidget* host);
void SetPlaybackFileName(const QString& name);
void SetNotifyWindow(win::HWND window);
QString PlaybackFileName();
bool DeviceOk();

void OpenDevice();
void CloseDevice();
void SeekTo(std::int32_t frame);
void PlayFrom(std::int32_t frame);
void PlayFromTo(std::int32_t first, std::int32_t last);
// The frame under the device's cursor; 0 when the device gives no answer.
std::int32_t GetPosition();

void SendCommand(const QString& command);
QString SendQuery(const QString& command);

// Frames of the play file's first stream when it is a video stream; -1 otherwise.
std::int32_t GetVideoFrameCount();
// Fill the caller's record; leave it as it was when the file cannot be read.
void ReadStreamInfo(win::AVISTREAMINFOA& info);
void ReadFileInfo(win::AVIFILEINFOA& info);

// Test seam: back to the state the program starts with, so that each test begins with the
// device closed and healthy, whatever the one before it left.
void ResetPlaybackDeviceModule();

} // namespace playback
