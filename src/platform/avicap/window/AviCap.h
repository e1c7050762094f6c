#pragma once
// The capture facility's public face: the capture window, the driver descriptions, the
// capture-window messages and the callback types. A capture window is a child widget that
// paints the driver's preview and writes single frames into a capture file.

#include "platform/win/Records.h"
#include "platform/win/Types.h"

namespace avicap {

using win::BOOL;
using win::DWORD;
using win::HWND;
using win::LPARAM;
using win::LRESULT;
using win::UINT;
using win::WPARAM;

inline constexpr UINT WM_CAP_START = 0x0400;
inline constexpr UINT WM_CAP_SET_CALLBACK_STATUSA = WM_CAP_START + 3;
inline constexpr UINT WM_CAP_SET_CALLBACK_FRAME = WM_CAP_START + 5;
inline constexpr UINT WM_CAP_DRIVER_CONNECT = WM_CAP_START + 10;
inline constexpr UINT WM_CAP_DRIVER_DISCONNECT = WM_CAP_START + 11;
inline constexpr UINT WM_CAP_DRIVER_GET_CAPS = WM_CAP_START + 14;
inline constexpr UINT WM_CAP_FILE_SET_CAPTURE_FILEA = WM_CAP_START + 20;
inline constexpr UINT WM_CAP_DLG_VIDEOFORMAT = WM_CAP_START + 41;
inline constexpr UINT WM_CAP_DLG_VIDEOSOURCE = WM_CAP_START + 42;
inline constexpr UINT WM_CAP_DLG_VIDEODISPLAY = WM_CAP_START + 43;
inline constexpr UINT WM_CAP_GET_VIDEOFORMAT = WM_CAP_START + 44;
// Our own: the live picture's format, where it differs from the grabbed frames' (a still
// camera's live view is smaller than its movie frames, and of another shape); the grabbed
// frames' otherwise. Answered as WM_CAP_GET_VIDEOFORMAT is.
inline constexpr UINT WM_CAP_GET_LIVEFORMAT = WM_CAP_START + 202;
inline constexpr UINT WM_CAP_SET_VIDEOFORMAT = WM_CAP_START + 45;
inline constexpr UINT WM_CAP_DLG_VIDEOCOMPRESSION = WM_CAP_START + 46;
inline constexpr UINT WM_CAP_SET_PREVIEW = WM_CAP_START + 50;
inline constexpr UINT WM_CAP_SET_OVERLAY = WM_CAP_START + 51;
inline constexpr UINT WM_CAP_SET_PREVIEWRATE = WM_CAP_START + 52;
inline constexpr UINT WM_CAP_SET_SCALE = WM_CAP_START + 53;
inline constexpr UINT WM_CAP_SET_SEQUENCE_SETUP = WM_CAP_START + 64;
inline constexpr UINT WM_CAP_GET_SEQUENCE_SETUP = WM_CAP_START + 65;
inline constexpr UINT WM_CAP_ABORT = WM_CAP_START + 69;
inline constexpr UINT WM_CAP_SINGLE_FRAME_OPEN = WM_CAP_START + 70;
inline constexpr UINT WM_CAP_SINGLE_FRAME_CLOSE = WM_CAP_START + 71;
inline constexpr UINT WM_CAP_SINGLE_FRAME = WM_CAP_START + 72;
inline constexpr UINT WM_CAP_PAL_OPENA = WM_CAP_START + 80;
inline constexpr UINT WM_CAP_PAL_SAVEA = WM_CAP_START + 81;
inline constexpr UINT WM_CAP_PAL_AUTOCREATE = WM_CAP_START + 83;
// Our own: asks for a network camera's address and lists the camera; answers its driver index
// plus one, 0 when nothing was added.
inline constexpr UINT WM_CAP_DLG_NETWORKCAMERA = WM_CAP_START + 200;
// Our own: moves the originals of the last frame captured into the std::vector<FrameOriginal>
// that lParam points at; answers how many there were.
inline constexpr UINT WM_CAP_TAKE_ORIGINALS = WM_CAP_START + 201;

inline constexpr DWORD WS_CHILD = 0x40000000;
inline constexpr DWORD WS_VISIBLE = 0x10000000;

// Status ids of the texts the status callback receives; 0 clears the status.
inline constexpr int IDS_CAP_CLEAR = 0;
inline constexpr int IDS_CAP_STAT_LIVE = 500;         // driver connected: name and format
inline constexpr int IDS_CAP_STAT_FORMAT = 501;       // the video format changed
inline constexpr int IDS_CAP_STAT_SINGLE_OPEN = 502;  // single-frame capture opened
inline constexpr int IDS_CAP_STAT_SINGLE_CLOSE = 503; // single-frame capture closed
inline constexpr int IDS_CAP_STAT_PALETTE = 504;      // palette built, loaded or saved
inline constexpr int IDS_CAP_STAT_FRAME = 505;        // a single frame captured
inline constexpr int IDS_CAP_STAT_VIDEOCURRENT = 510; // running count of a streaming capture
inline constexpr int IDS_CAP_ERR_FILE = 1000;         // the capture file cannot be written
inline constexpr int IDS_CAP_ERR_DRIVER = 1001;       // the driver failed to deliver a frame
inline constexpr int IDS_CAP_ERR_PALETTE = 1002;      // a palette file cannot be read or written

using CAPSTATUSCALLBACK = LRESULT (*)(HWND window, int id, const char* text);
using CAPVIDEOCALLBACK = LRESULT (*)(HWND window, win::VIDEOHDR* header);

inline constexpr int MaxDriverIndex = 9;

// A child capture window in the parent (a top-level window when parent is null). Returns
// NullWindow when the parent handle names no window.
HWND capCreateCaptureWindowA(const char* windowName, DWORD style, int x, int y, int width,
                             int height, HWND parent, int id);

// Name and version of the driver at an index (0 to 9), each zero-terminated and cut to its
// buffer. FALSE when there is no driver at that index.
BOOL capGetDriverDescriptionA(UINT index, char* name, int nameSize, char* version, int versionSize);

} // namespace avicap
