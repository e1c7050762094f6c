/*
 * Runs the capture window: messages sent to its handle go through one switch, and the outcome is
 * answered as a number and often told as text to the status callback. Connecting makes a driver
 * from the registry; preview frames then pass from the driver through the frame callback and the
 * decoder into the picture that paintEvent draws. Single frames go another way, from a fresh grab,
 * compressed if asked for, into the file writer, which has to be opened first. While it is open,
 * changes of the video format are refused. Disconnecting stops the preview, closes the writer and
 * drops the driver.
 */
#include "platform/avicap/window/CaptureWindow.h"

#include "platform/avicap/formats/Palette.h"
#include "platform/avicap/driver/DriverChoices.h"
#include "platform/avicap/formats/PaletteFile.h"
#include "platform/avicap/gphoto/StillCameraDialogs.h"
#include "platform/avicap/gphoto/StillCameras.h"
#include "platform/avicap/window/DriverRegistry.h"
#include "platform/fs/FileError.h"
#include "platform/fs/Paths.h"
#include "platform/winui/MessageBox.h"
#include "platform/winui/Window.h"

#include <QApplication>
#include <QPainter>

#include <algorithm>
#include <cstring>

namespace avicap {
namespace {

QString formatName(const VideoFormat& format) {
    const auto& h = format.header;
    QString kind;
    if (h.biCompression == win::BI_BITFIELDS && h.biBitCount == 16) {
        kind = QStringLiteral("16-bit RGB 5-6-5");
    } else if (h.biCompression == win::BI_RGB) {
        kind = h.biBitCount <= 8 ? QStringLiteral("%1-bit palette").arg(h.biBitCount)
                                 : QStringLiteral("%1-bit RGB").arg(h.biBitCount);
    } else {
        // Any other compression is a four-character code with its first letter in the lowest byte:
        // 0x47504A4D gives 4D, 4A, 50, 47, which reads MJPG. The fifth char stays zero and ends
        // the string.
        char code[5] = {};
        for (int i = 0; i < 4; ++i) {
            code[i] = static_cast<char>((h.biCompression >> (8 * i)) & 0xFF);
        }
        kind = QString::fromLatin1(code);
    }
    // A negative biHeight marks a bitmap stored top row first, so -480 is shown as 480.
    return QStringLiteral("%1 %2 x %3").arg(kind).arg(h.biWidth).arg(std::abs(h.biHeight));
}

// The window a driver's dialog belongs to: the dialog it was opened from (Capture Options),
// else the window the user works in, so that it opens over that window and not behind it.
QWidget* dialogOwner(QWidget* captureWindow) {
    if (QWidget* modal = QApplication::activeModalWidget()) {
        return modal;
    }
    if (QWidget* active = QApplication::activeWindow()) {
        return active;
    }
    return captureWindow;
}

// A null pointer becomes an empty string, which setCaptureFile and savePalette refuse as they do
// an empty name.
QString textOf(LPARAM p) {
    return p ? QString::fromLocal8Bit(reinterpret_cast<const char*>(p)) : QString();
}

} // namespace

CaptureWindow::CaptureWindow(QWidget* parent)
    : QWidget(parent), handle_(win::handleFor(this)),
      listening_(DriverRegistry::instance().listen(
          [this](const DeviceEvent& event) { deviceEvent(event); })) {
    // Qt then does not clear the background before painting, which holds only because paintEvent
    // fills the whole rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // About 15 pictures a second (1000 / 66) until WM_CAP_SET_PREVIEWRATE sets another period.
    previewTimer_.setInterval(66);
    connect(&previewTimer_, &QTimer::timeout, this, &CaptureWindow::previewFrame);
    // Both timers end in previewFrame. The repeating one polls a driver that does not announce its
    // frames; this one fires once, for the first picture or for an announced frame that came too
    // early.
    nextFrame_.setSingleShot(true);
    connect(&nextFrame_, &QTimer::timeout, this, &CaptureWindow::previewFrame);
    win::setMessageHandler(handle_, [this](UINT message, WPARAM wParam, LPARAM lParam) {
        return handleMessage(message, wParam, lParam);
    });
}

CaptureWindow::~CaptureWindow() {
    // The listener captured this window, so it is taken off the registry before anything is torn
    // down; a device event could otherwise call into a window that is going away.
    DriverRegistry::instance().forget(listening_);
    disconnectDriver();
}

// A camera pulled out is let go of at once, as when it fails: the preview stops, a take keeps
// its frames, and the status says so.
void CaptureWindow::deviceEvent(const DeviceEvent& event) {
    if (event.kind == DeviceEvent::Kind::Removed && driver_) {
        // The window does not compare the node with its own camera; every removal is passed on,
        // and the node lets the driver tell.
        driver_->deviceRemoved(event.node);
    }
}

LRESULT CaptureWindow::handleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    // Indexes, sizes, counts and switches are read from the low 16 bits of wParam, so 0x10002
    // counts as 2. Pointers and the palette's colour count come in lParam, which is not cut here.
    const auto w = static_cast<std::uint16_t>(wParam);
    switch (message) {
    case win::WM_DESTROY:
        // The driver is released while the widget still exists. The destructor disconnects again,
        // which is harmless: by then there is no driver and no open writer.
        return disconnectDriver();
    case WM_CAP_SET_CALLBACK_STATUSA:
        statusCallback_ = reinterpret_cast<CAPSTATUSCALLBACK>(lParam);
        return win::TRUE;
    case WM_CAP_SET_CALLBACK_FRAME:
        frameCallback_ = reinterpret_cast<CAPVIDEOCALLBACK>(lParam);
        return win::TRUE;
    case WM_CAP_DRIVER_CONNECT:
        return connectDriver(w);
    case WM_CAP_DRIVER_DISCONNECT:
        return disconnectDriver();
    case WM_CAP_DRIVER_GET_CAPS:
        return driverCaps(w, lParam);
    case WM_CAP_FILE_SET_CAPTURE_FILEA:
        return setCaptureFile(lParam);
    case WM_CAP_DLG_VIDEOFORMAT:
    case WM_CAP_DLG_VIDEOSOURCE:
    case WM_CAP_DLG_VIDEODISPLAY:
    case WM_CAP_DLG_VIDEOCOMPRESSION:
        return showDialog(message);
    case WM_CAP_DLG_NETWORKCAMERA:
        return addNetworkCamera();
    case WM_CAP_TAKE_ORIGINALS:
        return takeOriginals(lParam);
    case WM_CAP_GET_VIDEOFORMAT:
        // The answer is the format's size in bytes, so 0 tells the caller that no driver is
        // connected.
        return driver_ ? answerFormat(driver_->format(), w, lParam) : 0;
    case WM_CAP_GET_LIVEFORMAT:
        return driver_ ? answerFormat(driver_->liveFormat(), w, lParam) : 0;
    case WM_CAP_SET_VIDEOFORMAT:
        return setVideoFormat(w, lParam);
    case WM_CAP_SET_PREVIEW:
        return setPreview(w != 0);
    case WM_CAP_SET_OVERLAY:
        return w == 0 ? win::TRUE : win::FALSE; // no overlay hardware
    case WM_CAP_SET_PREVIEWRATE:
        return setPreviewRate(w);
    case WM_CAP_SET_SCALE:
        scale_ = w != 0;
        update();
        return win::TRUE;
    case WM_CAP_GET_SEQUENCE_SETUP:
        return getSetup(w, lParam);
    case WM_CAP_SET_SEQUENCE_SETUP:
        return setSetup(w, lParam);
    case WM_CAP_ABORT:
        return win::TRUE; // single frames only: no streaming capture runs
    case WM_CAP_SINGLE_FRAME_OPEN:
        return openSingleFrame();
    case WM_CAP_SINGLE_FRAME:
        return captureSingleFrame();
    case WM_CAP_SINGLE_FRAME_CLOSE:
        return closeSingleFrame();
    case WM_CAP_PAL_AUTOCREATE:
        return autoCreatePalette(w, static_cast<unsigned>(lParam));
    case WM_CAP_PAL_SAVEA:
        return savePalette(lParam);
    case WM_CAP_PAL_OPENA:
        return openPalette(lParam);
    default:
        return win::FALSE;
    }
}

void CaptureWindow::status(int id, const QString& text) {
    if (statusCallback_) {
        // The callback's text points into this local array and is gone once the callback returns;
        // a receiver that needs it longer has to copy it.
        const QByteArray bytes = text.toLocal8Bit();
        statusCallback_(handle_, id, bytes.constData());
    }
}

// Said once, not at every preview frame.
void CaptureWindow::driverFault(const QString& error) {
    // An empty error means that there was merely no frame yet. The next good preview frame clears
    // lastDriverError_, so the same fault is reported again if it comes back after a recovery.
    if (!error.isEmpty() && error != lastDriverError_) {
        lastDriverError_ = error;
        status(IDS_CAP_ERR_DRIVER, error);
    }
}

// Needs a connected driver, as driver_ is used without a test.
void CaptureWindow::reportFormat(int id) {
    status(id, QStringLiteral("%1: %2").arg(driverName_, formatName(driver_->format())));
}

LRESULT CaptureWindow::connectDriver(unsigned index) {
    // The old driver goes first, so a failed connect leaves the window with none, and a device it
    // held can be opened anew when the same index is chosen again.
    disconnectDriver();
    const DriverEntry* entry = DriverRegistry::instance().entry(index);
    if (!entry || !entry->make) {
        return win::FALSE;
    }
    // The driver stays in a local until connect succeeds, so the other methods, which test only
    // driver_, do not find one that is half set up.
    std::unique_ptr<VideoDriver> driver = entry->make();
    QString error;
    if (!driver || !driver->connect(error)) {
        if (!error.isEmpty()) {
            status(IDS_CAP_ERR_DRIVER, error);
            win::ShowMessage(error);
        }
        return win::FALSE;
    }
    driver_ = std::move(driver);
    driverName_ = entry->name;
    clock_.start();
    // Makes untilFrameDue answer 0, so the new driver's first picture does not wait out a period
    // begun under the previous one.
    shown_.invalidate();
    lastDriverError_.clear();
    // The answer says whether the driver announces its frames itself; if so, startPreview leaves
    // the repeating timer off. An announcement with empty text is a new frame, one with text is a
    // fault.
    pushes_ = driver_->setFrameReady([this](const QString& fault) {
        if (fault.isEmpty()) {
            framePushed();
        } else {
            driverFault(fault);
        }
    });
    reportFormat(IDS_CAP_STAT_LIVE);
    // The preview switch outlives drivers: turned on before a connect, or left on over a
    // disconnect, it takes effect here.
    if (preview_) {
        startPreview();
    }
    return win::TRUE;
}

LRESULT CaptureWindow::disconnectDriver() {
    // With both timers stopped first, no preview grab is left pending for a driver that is about
    // to go.
    previewTimer_.stop();
    nextFrame_.stop();
    pushes_ = false;
    if (writer_.isOpen()) {
        writer_.close(); // quiet: the file is the driver's scratch
    }
    const bool had = driver_ != nullptr;
    if (driver_) {
        driver_->disconnect();
        driver_.reset();
    }
    // A null picture makes paintEvent leave the window black instead of showing the last frame of
    // a camera that is gone.
    picture_ = {};
    update();
    return had ? win::TRUE : win::FALSE;
}

LRESULT CaptureWindow::driverCaps(WPARAM size, LPARAM out) const {
    if (!driver_ || !out) {
        return win::FALSE;
    }
    win::CAPDRIVERCAPS caps{};
    caps.fHasDlgVideoSource = driver_->hasSourceDialog();
    caps.fHasDlgVideoFormat = driver_->hasFormatDialog();
    caps.fHasDlgVideoDisplay = driver_->hasDisplayDialog();
    caps.fCaptureInitialized = win::TRUE;
    // No more than the caller's size is written. A caller with a shorter record gets its leading
    // fields, and bytes past the record in a larger buffer stay as they were.
    std::memcpy(reinterpret_cast<void*>(out), &caps, std::min<std::size_t>(size, sizeof caps));
    return win::TRUE;
}

LRESULT CaptureWindow::setCaptureFile(LPARAM name) {
    const QString path = textOf(name);
    if (path.isEmpty()) {
        return win::FALSE;
    }
    try {
        // Built only for its check: a path it cannot take throws here, when the name is set. The
        // file itself is opened later, in openSingleFrame.
        fs::HostPath(path);
    } catch (const fs::FileError& e) {
        status(IDS_CAP_ERR_FILE, e.text());
        return win::FALSE;
    }
    captureFile_ = path;
    return win::TRUE;
}

LRESULT CaptureWindow::answerFormat(const VideoFormat& format, WPARAM size, LPARAM buffer) const {
    const std::vector<std::uint8_t> packed = format.packed();
    if (buffer) {
        std::memcpy(reinterpret_cast<void*>(buffer), packed.data(),
                    std::min<std::size_t>(size, packed.size()));
    }
    // The full size is answered even if less was copied, or nothing for a null buffer. A caller
    // can ask with null first, then allocate: if packed has 1064 bytes and size is 40, 40 are
    // copied and 1064 answered.
    return static_cast<LRESULT>(packed.size());
}

LRESULT CaptureWindow::setVideoFormat(WPARAM size, LPARAM buffer) {
    VideoFormat format;
    // The tests run left to right, so the driver sees a format only after it was unpacked
    // successfully. An open writer refuses the change because its file was begun with the format
    // of that moment.
    if (!driver_ || !buffer || writer_.isOpen() ||
        !VideoFormat::fromPacked(reinterpret_cast<const std::uint8_t*>(buffer), size, format) ||
        !driver_->setFormat(format)) {
        return win::FALSE;
    }
    reportFormat(IDS_CAP_STAT_FORMAT);
    return win::TRUE;
}

LRESULT CaptureWindow::showDialog(UINT message) {
    QWidget* owner = dialogOwner(this);
    // Handled before the driver test, since the compression belongs to the window and can be
    // chosen with no camera connected. A cancelled dialog leaves it unchanged.
    if (message == WM_CAP_DLG_VIDEOCOMPRESSION) {
        CompressionDialog dialog(compression_, owner);
        if (dialog.exec() == QDialog::Accepted) {
            compression_ = dialog.compression();
        }
        return win::TRUE;
    }
    if (!driver_) {
        return win::FALSE;
    }
    switch (message) {
    case WM_CAP_DLG_VIDEOFORMAT:
        if (!driver_->hasFormatDialog() || writer_.isOpen()) {
            return win::FALSE;
        }
        // Emptied beforehand so that any text found after the dialog comes from a fault reported
        // while it was open, and not from an older one.
        lastDriverError_.clear();
        driver_->showFormatDialog(owner);
        if (lastDriverError_.isEmpty()) {
            reportFormat(IDS_CAP_STAT_FORMAT); // else the fault is the news
        }
        return win::TRUE;
    case WM_CAP_DLG_VIDEOSOURCE:
        if (!driver_->hasSourceDialog()) {
            return win::FALSE;
        }
        driver_->showSourceDialog(owner);
        return win::TRUE;
    // Only the display dialog is left here, as handleMessage sends four messages to this method
    // and the other three are dealt with above.
    default:
        if (!driver_->hasDisplayDialog()) {
            return win::FALSE;
        }
        driver_->showDisplayDialog(owner);
        return win::TRUE;
    }
}

LRESULT CaptureWindow::addNetworkCamera() {
    if (writer_.isOpen()) {
        return 0; // a take's camera stays
    }
    NetworkCameraDialog dialog(dialogOwner(this));
    if (dialog.exec() != QDialog::Accepted || dialog.address().isEmpty()) {
        return 0;
    }
    if (!AddNetworkCamera(dialog.address())) {
        win::ShowMessage(QStringLiteral("%1 is not a network address, or it cannot be kept in %2.")
                             .arg(dialog.address(), DriverChoicesFile()));
        return 0;
    }
    DriverRegistry& registry = DriverRegistry::instance();
    registry.reset();
    const QString name =
        stillCameraName({NetworkCameraModel, QStringLiteral("ptpip:") + dialog.address()});
    // The camera is found by its name alone, so the name built above has to equal the one the
    // registry lists it under. Indexes 0 to 9 are searched; a camera beyond them stays kept but is
    // answered with 0.
    for (unsigned i = 0; i <= MaxDriverIndex; ++i) {
        if (const DriverEntry* e = registry.entry(i); e && e->name == name) {
            return static_cast<LRESULT>(i) + 1;
        }
    }
    win::ShowMessage(QStringLiteral("%1 is kept, but the driver list is full.").arg(name));
    return 0;
}

LRESULT CaptureWindow::takeOriginals(LPARAM into) {
    if (!into) {
        return 0;
    }
    auto& out = *reinterpret_cast<std::vector<FrameOriginal>*>(into);
    // The caller's vector is overwritten, not added to, and originals_ is left empty, so a second
    // call for the same frame answers 0.
    out = std::exchange(originals_, {});
    return static_cast<LRESULT>(out.size());
}

LRESULT CaptureWindow::setPreview(bool on) {
    preview_ = on;
    if (on && driver_) {
        startPreview();
    } else {
        // Only the timers stop; picture_ is kept, so the window goes on showing the last frame.
        previewTimer_.stop();
        nextFrame_.stop();
    }
    return win::TRUE;
}

// The first picture is taken at the next turn of the event loop, not one period later: the
// window that shows the preview is then painted with it. A camera that has sent nothing yet
// gives nothing at once, and its first frame is shown as it arrives.
void CaptureWindow::startPreview() {
    if (!pushes_) {
        previewTimer_.start();
    }
    // If a picture was shown less than a period ago, nothing is started here: the repeating timer
    // or the driver's next announcement brings the following one.
    if (untilFrameDue() == 0) {
        nextFrame_.start(0);
    }
}

qint64 CaptureWindow::untilFrameDue() const {
    // The timer's interval serves as the pace even while that timer is stopped. With 66 ms, a
    // picture shown 20 ms ago gives 46, one shown 100 ms ago gives 0, and none shown yet gives 0.
    return shown_.isValid() ? std::max<qint64>(0, previewTimer_.interval() - shown_.elapsed()) : 0;
}

LRESULT CaptureWindow::setPreviewRate(unsigned milliseconds) {
    // The rate is a period: 100 means ten pictures a second. A zero is raised to 1, since a zero
    // interval would fire at every turn of the event loop.
    previewTimer_.setInterval(static_cast<int>(std::max(1u, milliseconds)));
    return win::TRUE;
}

LRESULT CaptureWindow::getSetup(WPARAM size, LPARAM out) const {
    win::CAPTUREPARMS setup{};
    if (!driver_ || !out || !driver_->getSetup(setup)) {
        return win::FALSE;
    }
    std::memcpy(reinterpret_cast<void*>(out), &setup, std::min<std::size_t>(size, sizeof setup));
    return win::TRUE;
}

LRESULT CaptureWindow::setSetup(WPARAM size, LPARAM in) {
    win::CAPTUREPARMS setup{};
    // The driver's present setup is read first and the caller's bytes are laid over it, so fields
    // past the end of a shorter record keep the driver's values instead of becoming zero.
    if (!driver_ || !in || !driver_->getSetup(setup)) {
        return win::FALSE;
    }
    std::memcpy(&setup, reinterpret_cast<const void*>(in),
                std::min<std::size_t>(size, sizeof setup));
    return driver_->setSetup(setup) ? win::TRUE : win::FALSE;
}

void CaptureWindow::framePushed() {
    // A waiting grab stands for every frame announced until it fires. At 66 ms, an announcement 20
    // ms after the last picture starts a wait of 46 ms, and another at 40 ms returns here.
    if (!preview_ || nextFrame_.isActive()) {
        return;
    }
    const qint64 wait = untilFrameDue();
    if (wait == 0) {
        previewFrame();
    } else {
        nextFrame_.start(static_cast<int>(wait));
    }
}

void CaptureWindow::previewFrame() {
    if (!driver_) {
        return;
    }
    QString error;
    if (!driver_->grabFrame(frame_, error)) {
        driverFault(error);
        return;
    }
    lastDriverError_.clear();
    // Restarted only after a successful grab, so a failed one does not put off the next picture.
    shown_.start();
    const VideoFormat format = driver_->liveFormat(); // as the picture is now
    const std::size_t used = frame_.size();
    // Room for a callback that encodes the frame again, as the onion skin does.
    frame_.resize(std::max(used, format.frameBytes()));
    win::VIDEOHDR header{};
    header.lpData = frame_.data();
    // The buffer length is the room available and the bytes used are the frame itself: 20000 bytes
    // grabbed where frameBytes is 230400 give 230400 and 20000. The resize has to come before
    // lpData is taken, as it may move the memory.
    header.dwBufferLength = static_cast<DWORD>(frame_.size());
    header.dwBytesUsed = static_cast<DWORD>(used);
    header.dwTimeCaptured = static_cast<DWORD>(clock_.elapsed());
    header.dwFlags = win::VHDR_DONE | win::VHDR_KEYFRAME;
    if (frameCallback_) {
        // The callback works directly on frame_, so what it changes is what gets decoded and
        // shown. The pointer is good only during the call, because the next grab reuses the
        // buffer.
        frameCallback_(handle_, &header);
    }
    // A compressed frame changed by the callback may have a new length; its decoder stops at
    // the frame's own end.
    const std::size_t decodeBytes = format.isCompressed() ? frame_.size() : used;
    // Over the last picture, whose memory serves again; a damaged frame leaves it standing.
    coder_.decode(frame_.data(), decodeBytes, format, picture_);
    update();
}

void CaptureWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Also covers what an unscaled picture smaller than the window leaves free.
    painter.fillRect(rect(), Qt::black);
    if (picture_.isNull()) {
        return;
    }
    if (scale_) {
        // Stretched to the window in both directions, without keeping the picture's proportions.
        painter.drawImage(rect(), picture_);
    } else {
        painter.drawImage(0, 0, picture_);
    }
}

VideoFormat CaptureWindow::captureFormat() const {
    VideoFormat format = driver_->format();
    // A driver that already delivers MJPG keeps its own format. Otherwise the size is carried over
    // with a positive height: RGB at 640 x -480 becomes MJPG at 640 x 480. A driver must be
    // connected.
    if (compression_.mjpg && format.header.biCompression != win::FourCC("MJPG")) {
        format = makeVideoFormat(SceneFormat::Mjpg, format.header.biWidth,
                                 std::abs(format.header.biHeight), {});
    }
    return format;
}

std::vector<std::uint8_t> CaptureWindow::captureFrame() {
    std::vector<std::uint8_t> frame;
    QString error;
    if (!driver_->grabFreshFrame(frame, error)) {
        // A driver failure is thrown as a file error too, so captureSingleFrame handles grabbing,
        // compressing and writing in one catch.
        throw fs::FileError(error);
    }
    const VideoFormat driverFormat = driver_->format();
    const VideoFormat target = captureFormat();
    // With the same compression on both sides the camera's bytes go to the file untouched, which
    // spares MJPG a second lossy pass.
    if (target.header.biCompression == driverFormat.header.biCompression) {
        return frame;
    }
    const QImage picture = coder_.decode(frame.data(), frame.size(), driverFormat);
    std::vector<std::uint8_t> compressed = coder_.encode(picture, target, compression_.quality);
    if (compressed.empty()) {
        throw fs::FileError(QStringLiteral("The frame could not be compressed to MJPG."));
    }
    return compressed;
}

LRESULT CaptureWindow::openSingleFrame() {
    if (!driver_ || writer_.isOpen()) {
        return win::FALSE;
    }
    win::CAPTUREPARMS setup{};
    // A driver without a setup, or with a period of 0, gets 66667 microseconds, about 15 frames a
    // second (1000000 / 66667). The writer thus does not receive a zero period.
    if (!driver_->getSetup(setup) || setup.dwRequestMicroSecPerFrame == 0) {
        setup.dwRequestMicroSecPerFrame = 66667;
    }
    try {
        writer_.open(captureFile_, captureFormat(), setup.dwRequestMicroSecPerFrame);
    } catch (const fs::FileError& e) {
        status(IDS_CAP_ERR_FILE, QStringLiteral("Single-frame capture failed: %1").arg(e.text()));
        return win::FALSE;
    }
    status(IDS_CAP_STAT_SINGLE_OPEN,
           QStringLiteral("Single-frame capture to %1").arg(captureFile_));
    return win::TRUE;
}

LRESULT CaptureWindow::captureSingleFrame() {
    if (!driver_ || !writer_.isOpen()) {
        return win::FALSE;
    }
    // Cleared before the attempt, so after a failure takeOriginals does not hand out those of an
    // earlier frame.
    originals_.clear();
    try {
        const std::vector<std::uint8_t> frame = captureFrame();
        // Fetched right after the grab they belong to, and held in a local until the write has
        // succeeded; if appendFrame throws, they are dropped.
        std::vector<FrameOriginal> originals = driver_->takeOriginals();
        writer_.appendFrame(frame.data(), frame.size());
        originals_ = std::move(originals); // only those of a frame that was written
    } catch (const fs::FileError& e) {
        status(IDS_CAP_ERR_FILE, QStringLiteral("Frame not captured: %1").arg(e.text()));
        return win::FALSE;
    }
    const auto n = writer_.framesWritten();
    status(IDS_CAP_STAT_FRAME, n == 1 ? QStringLiteral("1 frame captured")
                                      : QStringLiteral("%1 frames captured").arg(n));
    return win::TRUE;
}

LRESULT CaptureWindow::closeSingleFrame() {
    if (!writer_.isOpen()) {
        return win::FALSE;
    }
    // Read before the close, so the message does not depend on what the writer still knows
    // afterwards.
    const auto n = writer_.framesWritten();
    try {
        writer_.close();
    } catch (const fs::FileError& e) {
        status(IDS_CAP_ERR_FILE, QStringLiteral("Capture file not finished: %1").arg(e.text()));
        return win::FALSE;
    }
    status(IDS_CAP_STAT_SINGLE_CLOSE, QStringLiteral("%1 captured to %2")
                                          .arg(n == 1 ? QStringLiteral("1 frame")
                                                      : QStringLiteral("%1 frames").arg(n),
                                               captureFile_));
    return win::TRUE;
}

QImage CaptureWindow::truePicture(QString& error) {
    // The driver's own picture is preferred; a null one means it has none to give, and a grabbed
    // frame is decoded in its place. On a failed grab the result is null and error holds the
    // driver's text.
    QImage picture = driver_->truePicture();
    if (!picture.isNull()) {
        return picture;
    }
    std::vector<std::uint8_t> frame;
    // A frame of its own for every sample, also from a camera.
    if (!driver_->grabFreshFrame(frame, error)) {
        return {};
    }
    return coder_.decode(frame.data(), frame.size(), driver_->format());
}

LRESULT CaptureWindow::autoCreatePalette(unsigned frames, unsigned colours) {
    if (!driver_) {
        return win::FALSE;
    }
    frames = std::clamp(frames, 1u, 1000u);
    // Zero colours means the full 256, the most an 8-bit index can address; 1 becomes 2 and 300
    // becomes 256. The frame count is clamped likewise, 0 to 1 and 5000 to 1000.
    colours = std::clamp(colours == 0 ? 256u : colours, 2u, 256u);
    std::vector<QImage> pictures;
    QString error;
    for (unsigned i = 0; i < frames; ++i) {
        QImage picture = truePicture(error);
        // One missing sample cancels the whole run. palette_ is assigned only after the loop, so
        // the earlier palette stays in force.
        if (picture.isNull()) {
            status(IDS_CAP_ERR_DRIVER, error);
            return win::FALSE;
        }
        pictures.push_back(std::move(picture));
    }
    palette_ = buildPalette(pictures, static_cast<int>(colours));
    driver_->setPalette(palette_);
    status(IDS_CAP_STAT_PALETTE, QStringLiteral("Palette of %1 colours made from %2 frames")
                                     .arg(palette_.size())
                                     .arg(frames));
    return win::TRUE;
}

LRESULT CaptureWindow::savePalette(LPARAM name) {
    const QString path = textOf(name);
    // A copy, so that falling back on the colours of the driver's format does not make them the
    // window's own palette.
    std::vector<win::RGBQUAD> palette = palette_;
    if (palette.empty() && driver_) {
        palette = driver_->format().colours;
    }
    if (path.isEmpty() || palette.empty()) {
        status(IDS_CAP_ERR_PALETTE, QStringLiteral("There is no palette to save."));
        return win::FALSE;
    }
    try {
        writePaletteFile(path, palette);
    } catch (const fs::FileError& e) {
        status(IDS_CAP_ERR_PALETTE, e.text());
        return win::FALSE;
    }
    status(IDS_CAP_STAT_PALETTE, QStringLiteral("Palette saved to %1").arg(path));
    return win::TRUE;
}

LRESULT CaptureWindow::openPalette(LPARAM name) {
    const QString path = textOf(name);
    QString error;
    const auto palette = readPaletteFile(path, &error);
    // On a failed read both palette_ and the driver keep what they had.
    if (!palette) {
        status(IDS_CAP_ERR_PALETTE, error);
        return win::FALSE;
    }
    palette_ = *palette;
    // With no driver connected the palette is just stored, where savePalette finds it.
    if (driver_) {
        driver_->setPalette(palette_);
    }
    status(IDS_CAP_STAT_PALETTE, QStringLiteral("Palette loaded from %1").arg(path));
    return win::TRUE;
}

} // namespace avicap
