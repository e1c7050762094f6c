/*
 * Holds one capture window, with its host, callbacks and names, in a single module-wide state, and
 * turns calls into messages to that window. The host has to be set before OpenCaptureDriver, which
 * creates the window in it, installs the callbacks, connects a driver and sets the capture file.
 * Status texts and frames come back through the two callbacks, which pass them on to the
 * registered notify functions. CloseCaptureDriver takes the window down again and belongs before
 * another open, because a new handle replaces the one held.
 */
#include "capture/CaptureDriver.h"

#include "capture/CaptureMessages.h"
#include "platform/avicap/window/AviCap.h"
#include "platform/win/VirtualKeys.h"
#include "platform/winui/MessageBox.h"
#include "platform/winui/Window.h"

#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <cfenv>
#include <cmath>

namespace capture {
namespace {

// Sizes sent along with the setup and caps records. They are fixed numbers, not sizeof, so a
// change to either record has to be matched here.
constexpr int SetupSize = 92;
constexpr int CapsSize = 44;

// What the module remembers between calls. The host and label are QPointers, which turn null when
// Qt deletes the widget, so both are tested before use.
struct ModuleState {
    win::HWND CaptureWindow = win::NullWindow;
    QPointer<QWidget> CaptureHost;
    QString DriverName = QStringLiteral("No Driver");
    QString CaptureFileName = QStringLiteral("Video.avi");
    QPointer<QLabel> StatusLabel;
    StatusNotifyEvent StatusNotify;
    FrameNotifyEvent FrameNotify;
    std::function<std::int32_t()> FramesPerSecond;
};

ModuleState& state() {
    static ModuleState s;
    return s;
}

// The source is asked anew at each call, but a changed rate reaches the driver only when a setup
// is sent again.
std::int32_t framesPerSecond() { return state().FramesPerSecond ? state().FramesPerSecond() : 15; }

// Overwrites just these fields. The others keep what capCaptureGetSetup read, so callers fetch the
// setup first, change it here and then send it back.
void applyFrameRate(win::CAPTUREPARMS& setup) {
    setup.dwRequestMicroSecPerFrame = MicroSecondsPerFrame(framesPerSecond());
    setup.fLimitEnabled = win::FALSE;
    setup.fCaptureAudio = win::FALSE;
    setup.fMCIControl = win::FALSE;
    setup.fYield = win::TRUE;
    setup.fAbortLeftMouse = win::FALSE;
    setup.fAbortRightMouse = win::FALSE;
}

win::CAPDRIVERCAPS driverCaps() {
    // Zeroed first, so if the query fills in nothing the driver counts as having no dialogs.
    win::CAPDRIVERCAPS caps{};
    capDriverGetCaps(state().CaptureWindow, &caps, CapsSize);
    return caps;
}

void sendIfWindow(std::int32_t (*operation)(win::HWND)) {
    if (state().CaptureWindow != win::NullWindow) {
        operation(state().CaptureWindow);
    }
}

bool failOpen() {
    CloseCaptureDriver();
    return false;
}

// The search over the driver indexes; returns the index it stopped at (10 when none works).
int connectFirstWorkingDriver() {
    int index = 0;
    // A driver that connects but refuses the changed setup also counts as not working, and the
    // search moves on to the next index.
    while (index <= 9 && !ConnectDriverIndex(index)) {
        ++index;
    }
    return index;
}

} // namespace

void SetCaptureHost(QWidget* host) { state().CaptureHost = host; }
void SetCaptureFileName(const QString& name) { state().CaptureFileName = name; }
void SetStatusLabel(QLabel* label) { state().StatusLabel = label; }
void SetStatusNotify(StatusNotifyEvent notify) { state().StatusNotify = std::move(notify); }
void SetFrameNotify(FrameNotifyEvent notify) { state().FrameNotify = std::move(notify); }
void SetFrameRateSource(std::function<std::int32_t()> fps) {
    state().FramesPerSecond = std::move(fps);
}

win::HWND CaptureWindow() { return state().CaptureWindow; }
QString DriverName() { return state().DriverName; }
QString CaptureFileName() { return state().CaptureFileName; }

void ResetCaptureDriverModule() {
    // Has to come first: the assignment below forgets the window handle, and the window could then
    // no longer be destroyed.
    CloseCaptureDriver();
    state() = ModuleState{};
}

// 15 frames per second give 66,666.67, rounded to 66,667; 128 give exactly 7812.5, which goes to
// the even 7812. Zero and negative rates count as 1, so the period is then 1,000,000 and nothing
// is divided by zero.
win::DWORD MicroSecondsPerFrame(std::int32_t fps) {
    const double period = (1.0 / std::max(fps, 1)) * 1000000.0;
    // The rounding mode belongs to the whole thread, so the caller's mode is put back after the
    // one rounding.
    const int previous = std::fegetround();
    std::fesetround(FE_TONEAREST); // halves to even
    const double rounded = std::nearbyint(period);
    std::fesetround(previous);
    return static_cast<win::DWORD>(rounded);
}

// False can mean two things. Without a host, a window or a status callback, no capture window is
// left. When no driver connects, the window stays open, still gets its capture file, and
// CaptureWindow keeps returning it.
bool OpenCaptureDriver() {
    ModuleState& s = state();
    QWidget* host = s.CaptureHost.data();
    if (!host) {
        return false;
    }
    s.CaptureWindow =
        avicap::capCreateCaptureWindowA("ZozuRazuvaCap", avicap::WS_CHILD | avicap::WS_VISIBLE, 0,
                                        0, host->width(), host->height(), win::handleFor(host), 0);
    if (s.CaptureWindow == win::NullWindow) {
        return failOpen();
    }
    capSetCallbackOnFrame(s.CaptureWindow, nullptr);
    // Only the status callback's result decides; the frame callback's is ignored. Both are
    // installed before the driver search, so reports made while connecting already arrive.
    if (capSetCallbackOnStatus(s.CaptureWindow, nullptr) == 0) {
        return failOpen();
    }
    capSetCallbackOnFrame(s.CaptureWindow, &CaptureFrameCallback);
    if (capSetCallbackOnStatus(s.CaptureWindow, &CaptureStatusCallback) == 0) {
        return failOpen();
    }
    const int index = connectFirstWorkingDriver();
    const bool result = index <= 9;
    if (!result) {
        win::ShowMessage(QStringLiteral("Error: Unable to connect to Capture Driver.  Video "
                                        "capture will not be available for this session."));
    }
    char name[80] = {};
    char version[100] = {};
    // Without a description, DriverName keeps its previous value.
    if (capGetDriverDescriptionA(index, name, sizeof name, version, sizeof version)) {
        s.DriverName = QString::fromLocal8Bit(name);
    }
    // Cut after the conversion, so the limit counts bytes and not characters. The array stays
    // alive through the call that gets its pointer.
    const QByteArray file = s.CaptureFileName.toLocal8Bit().left(255);
    if (capFileSetCaptureFile(s.CaptureWindow, file.constData()) == 0) {
        win::ShowMessage(s.DriverName + QStringLiteral(": Error in capFileSetCaptureFile"));
    }
    return result;
}

// Connects one driver and gives it the module's frame rate and capture flags. A driver whose setup
// cannot be read still counts as connected, but one that refuses the new setup yields false.
bool ConnectDriverIndex(int index) {
    const win::HWND window = state().CaptureWindow;
    if (window == win::NullWindow) {
        return false;
    }
    if (capDriverConnect(window, index) == 0) {
        return false;
    }
    win::CAPTUREPARMS setup{};
    if (capCaptureGetSetup(window, &setup, SetupSize) == 0) {
        return true; // connected, with the driver's own setup
    }
    applyFrameRate(setup);
    // The abort key is set here alone; ApplyCaptureFrameRate sends back the key it read.
    setup.vKeyAbort = win::VK_ESCAPE;
    return capCaptureSetSetup(window, &setup, SetupSize) != 0;
}

void ApplyCaptureFrameRate() {
    const win::HWND window = state().CaptureWindow;
    if (window == win::NullWindow) {
        return;
    }
    win::CAPTUREPARMS setup{};
    if (capCaptureGetSetup(window, &setup, SetupSize) == 0) {
        return;
    }
    applyFrameRate(setup);
    capCaptureSetSetup(window, &setup, SetupSize);
}

void CloseCaptureDriver() {
    ModuleState& s = state();
    if (s.CaptureWindow == win::NullWindow) {
        return;
    }
    // The callbacks go first, so disconnecting and destroying the window no longer reach the
    // notify functions. Clearing the handle last makes a second close do nothing.
    capSetCallbackOnStatus(s.CaptureWindow, nullptr);
    capSetCallbackOnFrame(s.CaptureWindow, nullptr);
    capDriverDisconnect(s.CaptureWindow);
    win::DestroyWindow(s.CaptureWindow);
    s.CaptureWindow = win::NullWindow;
}

void StartPreview() {
    const win::HWND window = state().CaptureWindow;
    if (window == win::NullWindow) {
        return;
    }
    capPreviewScale(window, true);
    // A new picture every 100 ms, at most ten a second, whatever the movie's frame rate.
    capPreviewRate(window, 100);
    capOverlay(window, false);
    capPreview(window, true);
}

void HideCaptureWindow() {
    if (state().CaptureWindow != win::NullWindow) {
        win::ShowWindow(state().CaptureWindow, win::SW_HIDE);
    }
}

void ShowCaptureWindow() {
    if (state().CaptureWindow != win::NullWindow) {
        // Shows the window without activating it, so the focus stays where it was.
        win::ShowWindow(state().CaptureWindow, win::SW_SHOWNA);
    }
}

// Without a capture window the answer is yes, here and in the two queries below;
// ShowVideoFormatDialog then simply does nothing.
bool HasVideoFormatDialog() {
    return state().CaptureWindow == win::NullWindow || driverCaps().fHasDlgVideoFormat != 0;
}

bool HasVideoDisplayDialog() {
    return state().CaptureWindow == win::NullWindow || driverCaps().fHasDlgVideoDisplay != 0;
}

bool HasVideoSourceDialog() {
    return state().CaptureWindow == win::NullWindow || driverCaps().fHasDlgVideoSource != 0;
}

void ShowVideoFormatDialog() { sendIfWindow(capDlgVideoFormat); }
void ShowVideoSourceDialog() { sendIfWindow(capDlgVideoSource); }
void ShowVideoDisplayDialog() { sendIfWindow(capDlgVideoDisplay); }
void ShowVideoCompressionDialog() { sendIfWindow(capDlgVideoCompression); }

std::vector<std::uint8_t> CaptureVideoFormat() {
    const win::HWND window = state().CaptureWindow;
    // The first call asks only for the size, the second fills a buffer of that size. A zero or
    // negative size leaves the vector empty and skips the second call.
    const std::int32_t size = window == win::NullWindow ? 0 : capGetVideoFormatSize(window);
    std::vector<std::uint8_t> format(static_cast<std::size_t>(std::max(size, 0)));
    if (!format.empty() && capGetVideoFormat(window, format.data(), size) == 0) {
        // A failed read returns an empty format, not a buffer of zeros that looks like one.
        format.clear();
    }
    return format;
}

bool SetCaptureVideoFormat(const std::vector<std::uint8_t>& format) {
    const win::HWND window = state().CaptureWindow;
    return window != win::NullWindow && !format.empty() &&
           capSetVideoFormat(window, format.data(), static_cast<int>(format.size())) != 0;
}

void AddNetworkCamera() {
    ModuleState& s = state();
    if (s.CaptureWindow == win::NullWindow) {
        return;
    }
    const int added = capDlgNetworkCamera(s.CaptureWindow);
    char name[80] = {};
    char version[100] = {};
    // The dialog returns the driver index plus one: 3 means driver 2, and 0 means no camera was
    // added. The name and preview change only if that driver both connects and has a description.
    if (added > 0 && ConnectDriverIndex(added - 1) &&
        capGetDriverDescriptionA(added - 1, name, sizeof name, version, sizeof version)) {
        s.DriverName = QString::fromLocal8Bit(name);
        StartPreview();
    }
}

std::vector<FrameOriginal> TakeFrameOriginals() {
    std::vector<FrameOriginal> originals;
    if (state().CaptureWindow != win::NullWindow) {
        // SendMessage returns after the window has handled the message, so the address of a local
        // vector can travel in lParam.
        win::SendMessage(state().CaptureWindow, avicap::WM_CAP_TAKE_ORIGINALS, 0,
                         reinterpret_cast<win::LPARAM>(&originals));
    }
    return originals;
}

void OpenSingleFrameCapture() { sendIfWindow(capCaptureSingleFrameOpen); }
void CaptureSingleFrame() { sendIfWindow(capCaptureSingleFrame); }
void CloseSingleFrameCapture() { sendIfWindow(capCaptureSingleFrameClose); }

void AutoCreatePalette(int frames, int colours) {
    if (state().CaptureWindow != win::NullWindow) {
        capPaletteAuto(state().CaptureWindow, frames, colours);
    }
}

win::LRESULT CaptureStatusCallback(win::HWND, int id, const char* text) {
    ModuleState& s = state();
    const QString caption = text ? QString::fromLocal8Bit(text) : QString();
    if (s.StatusLabel) {
        s.StatusLabel->setText(caption);
        // Paints at once instead of waiting for the event loop, so the text shows even while the
        // thread is busy.
        s.StatusLabel->repaint();
    }
    if (s.StatusNotify) {
        s.StatusNotify(nullptr);
    }
    if (id == avicap::IDS_CAP_STAT_VIDEOCURRENT) {
        // The running report of a streaming capture begins with the frame count and a blank.
        const qsizetype blank = caption.indexOf(QLatin1Char(' '));
        bool isNumber = false;
        // A caption starting "12 " gives 12 and ends the capture. One that starts with a word
        // fails the conversion, and one without a blank gives -1, so neither aborts.
        const int frames = blank < 0 ? -1 : caption.left(blank).toInt(&isNumber);
        if (isNumber && frames >= 0) {
            // The first running report with a frame count therefore stops a streaming capture, and
            // listeners are notified a second time afterwards.
            capCaptureAbort(s.CaptureWindow);
            if (s.StatusNotify) {
                s.StatusNotify(nullptr);
            }
        }
    }
    return 1;
}

win::LRESULT CaptureFrameCallback(win::HWND, win::VIDEOHDR* header) {
    if (state().FrameNotify) {
        state().FrameNotify(nullptr, header);
    }
    return 1;
}

} // namespace capture
