/*
 * Packs typed arguments into the wParam and lParam of capture-window messages and returns the
 * window's answer. The message wrappers go through send, which first shows the message to the
 * trace, if one is set, and then sends it synchronously. Driver descriptions are the exception:
 * they come from a direct platform call, though the trace hears of that too. The window handle is
 * not tested here, so callers look first whether they have one.
 */
#include "capture/CaptureMessages.h"

#include "platform/winui/Window.h"

namespace capture {
namespace {

CaptureMessageTrace& trace() {
    static CaptureMessageTrace t;
    return t;
}

// A count, flag or size travels in wParam as an unsigned 16-bit value.
std::int32_t send(HWND window, win::UINT message, int wParam, win::LPARAM lParam,
                  const char* name = __builtin_FUNCTION()) {
    // Values outside 0 to 65,535 wrap: -1 arrives as 65,535 and 65,536 as 0. Sizes, indexes and
    // intervals passed here have to fit that range.
    const auto w = static_cast<win::WPARAM>(static_cast<std::uint16_t>(wParam));
    if (trace()) {
        // The default argument is evaluated where send is called, so the name is the wrapper's
        // own, such as capDriverConnect. Calling send through another helper would record that
        // helper's name. Tracing before sending lists a message ahead of any that its handling
        // sets off.
        trace()({QString::fromLatin1(name), message, w, lParam});
    }
    return static_cast<std::int32_t>(win::SendMessage(window, message, w, lParam));
}

// The address travels as a plain number and loses its type and constness. What it points to has to
// stay alive until send returns.
template <typename T> win::LPARAM ptr(T* p) { return reinterpret_cast<win::LPARAM>(p); }

} // namespace

void SetCaptureMessageTrace(CaptureMessageTrace t) { trace() = std::move(t); }

std::int32_t capSetCallbackOnStatus(HWND w, CAPSTATUSCALLBACK cb) {
    // A null callback travels as 0; CaptureDriver passes one to take its callback off the window.
    return send(w, avicap::WM_CAP_SET_CALLBACK_STATUSA, 0, reinterpret_cast<win::LPARAM>(cb));
}
std::int32_t capSetCallbackOnFrame(HWND w, CAPVIDEOCALLBACK cb) {
    return send(w, avicap::WM_CAP_SET_CALLBACK_FRAME, 0, reinterpret_cast<win::LPARAM>(cb));
}
std::int32_t capDriverConnect(HWND w, int index) {
    return send(w, avicap::WM_CAP_DRIVER_CONNECT, index, 0);
}
std::int32_t capDriverDisconnect(HWND w) { return send(w, avicap::WM_CAP_DRIVER_DISCONNECT, 0, 0); }
std::int32_t capDriverGetCaps(HWND w, win::CAPDRIVERCAPS* caps, int size) {
    return send(w, avicap::WM_CAP_DRIVER_GET_CAPS, size, ptr(caps));
}
std::int32_t capFileSetCaptureFile(HWND w, const char* name) {
    return send(w, avicap::WM_CAP_FILE_SET_CAPTURE_FILEA, 0, ptr(name));
}
std::int32_t capDlgVideoFormat(HWND w) { return send(w, avicap::WM_CAP_DLG_VIDEOFORMAT, 0, 0); }
std::int32_t capDlgVideoSource(HWND w) { return send(w, avicap::WM_CAP_DLG_VIDEOSOURCE, 0, 0); }
std::int32_t capDlgVideoDisplay(HWND w) { return send(w, avicap::WM_CAP_DLG_VIDEODISPLAY, 0, 0); }
// The same message as capGetVideoFormat, but with size 0 and no buffer, so the result is the size
// to allocate for the real read.
std::int32_t capGetVideoFormatSize(HWND w) { return send(w, avicap::WM_CAP_GET_VIDEOFORMAT, 0, 0); }
std::int32_t capGetVideoFormat(HWND w, void* buffer, int size) {
    return send(w, avicap::WM_CAP_GET_VIDEOFORMAT, size, ptr(buffer));
}
std::int32_t capGetLiveFormatSize(HWND w) { return send(w, avicap::WM_CAP_GET_LIVEFORMAT, 0, 0); }
std::int32_t capGetLiveFormat(HWND w, void* buffer, int size) {
    return send(w, avicap::WM_CAP_GET_LIVEFORMAT, size, ptr(buffer));
}
std::int32_t capSetVideoFormat(HWND w, const void* format, int size) {
    return send(w, avicap::WM_CAP_SET_VIDEOFORMAT, size, ptr(format));
}
std::int32_t capDlgVideoCompression(HWND w) {
    return send(w, avicap::WM_CAP_DLG_VIDEOCOMPRESSION, 0, 0);
}
std::int32_t capDlgNetworkCamera(HWND w) { return send(w, avicap::WM_CAP_DLG_NETWORKCAMERA, 0, 0); }
// The flag becomes 1 or 0 in wParam.
std::int32_t capPreview(HWND w, bool on) { return send(w, avicap::WM_CAP_SET_PREVIEW, on, 0); }
std::int32_t capOverlay(HWND w, bool on) { return send(w, avicap::WM_CAP_SET_OVERLAY, on, 0); }
std::int32_t capPreviewRate(HWND w, int ms) {
    // The 16-bit limit caps the interval at 65,535 ms, a little over a minute.
    return send(w, avicap::WM_CAP_SET_PREVIEWRATE, ms, 0);
}
std::int32_t capPreviewScale(HWND w, bool on) { return send(w, avicap::WM_CAP_SET_SCALE, on, 0); }
std::int32_t capCaptureSetSetup(HWND w, const win::CAPTUREPARMS* setup, int size) {
    return send(w, avicap::WM_CAP_SET_SEQUENCE_SETUP, size, ptr(setup));
}
std::int32_t capCaptureGetSetup(HWND w, win::CAPTUREPARMS* setup, int size) {
    return send(w, avicap::WM_CAP_GET_SEQUENCE_SETUP, size, ptr(setup));
}
std::int32_t capCaptureAbort(HWND w) { return send(w, avicap::WM_CAP_ABORT, 0, 0); }
std::int32_t capCaptureSingleFrameOpen(HWND w) {
    return send(w, avicap::WM_CAP_SINGLE_FRAME_OPEN, 0, 0);
}
std::int32_t capCaptureSingleFrameClose(HWND w) {
    return send(w, avicap::WM_CAP_SINGLE_FRAME_CLOSE, 0, 0);
}
std::int32_t capCaptureSingleFrame(HWND w) { return send(w, avicap::WM_CAP_SINGLE_FRAME, 0, 0); }
std::int32_t capPaletteOpen(HWND w, const char* name) {
    return send(w, avicap::WM_CAP_PAL_OPENA, 0, ptr(name));
}
std::int32_t capPaletteSave(HWND w, const char* name) {
    return send(w, avicap::WM_CAP_PAL_SAVEA, 0, ptr(name));
}
std::int32_t capPaletteAuto(HWND w, int frames, int colours) {
    // The frame count is cut to 16 bits in wParam, while the colour count goes through lParam
    // whole.
    return send(w, avicap::WM_CAP_PAL_AUTOCREATE, frames, colours);
}

bool capGetDriverDescriptionA(int index, char* name, int nameSize, char* version, int versionSize) {
    if (trace()) {
        // No window message exists for this call, so the entry carries message number 0, the index
        // in wParam and a name written out by hand.
        trace()(
            {QStringLiteral("capGetDriverDescriptionA"), 0, static_cast<win::WPARAM>(index), 0});
    }
    return avicap::capGetDriverDescriptionA(static_cast<win::UINT>(index), name, nameSize, version,
                                            versionSize) != 0;
}

} // namespace capture
