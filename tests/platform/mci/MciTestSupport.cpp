/*
 * Carries out the shared helpers. send passes a command to the device and returns its error and
 * reply; NotifyWindow gathers MM_MCINOTIFY messages while waitFor runs the event loop. SceneMovie
 * captures a movie whose frames decodedFrames reads back, and these serve as the yardstick for
 * what grabbed takes from the picture window.
 */
#include "platform/mci/MciTestSupport.h"

#include "platform/avifile/AviFile.h"
#include "platform/win/Dib.h"
#include "platform/winui/Window.h"
#include "support/Bitmaps.h"

#include <QDeadlineTimer>
#include <QTest>

#include <cstring>

namespace mcitest {

Answer send(const QString& command, win::HWND notify) {
    // The marker tells a reply that the device left alone from one that it emptied.
    char reply[256] = "untouched";
    const QByteArray text = command.toLocal8Bit();
    const mci::MCIERROR error = mci::mciSendStringA(text.constData(), reply, 255, notify);
    return {error, QString::fromLocal8Bit(reply)};
}

// handle_ is made from widget_, which is declared before it and so is built first.
NotifyWindow::NotifyWindow() : handle_(win::handleFor(&widget_)) {
    win::setMessageHandler(handle_, [this](win::UINT message, win::WPARAM w, win::LPARAM l) {
        if (message == win::MM_MCINOTIFY) {
            notices_.push_back({w, l});
        }
        return win::LRESULT{0};
    });
}

// Returns at once if enough notices are already there, and false when the time runs out. Tests
// also use that false to show that no further notice comes.
bool NotifyWindow::waitFor(std::size_t count, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (notices_.size() < count && !deadline.hasExpired()) {
        QTest::qWait(2);
    }
    return notices_.size() >= count;
}

SceneMovie::SceneMovie(avicap::SceneFormat kind, QSize size, int frames) : scene_("c:\\cx104.tmp") {
    scene_.choose(kind, size);
    take_.useCapture(scene_.operations());
    take_.start();
    for (int i = 0; i < frames; ++i) {
        take_.grab();
    }
}

// The body runs before the members are destroyed, so the scene closes while take_ is still whole.
SceneMovie::~SceneMovie() { scene_.operations().close(); }

namespace {

// The packed bitmap through the capture facility's coder, which knows nothing of this layer.
QImage pictureOf(const void* dib) {
    win::BITMAPINFOHEADER h;
    std::memcpy(&h, dib, sizeof h);
    // The pixels follow the header and its masks or colour table, so formatBytes is also the
    // offset of the image.
    const auto formatBytes = testsupport::dibFormatBytes(h);
    const auto imageBytes = win::dibImageBytes(h);
    avicap::VideoFormat format;
    if (!formatBytes || !imageBytes ||
        !avicap::VideoFormat::fromPacked(static_cast<const std::uint8_t*>(dib), *formatBytes,
                                         format)) {
        return {};
    }
    avicap::FrameCoder coder;
    return coder.decode(static_cast<const std::uint8_t*>(dib) + *formatBytes, *imageBytes, format)
        .convertToFormat(QImage::Format_RGB32);
}

} // namespace

std::vector<QImage> SceneMovie::decodedFrames() const {
    using namespace avifile;
    std::vector<QImage> frames;
    AVIFileInit();
    PAVIFILE file = nullptr;
    PAVISTREAM stream = nullptr;
    win::AVISTREAMINFOA info{};
    // The chain stops at the first failure, and the pointers start null, so the clean-up releases
    // only what was opened.
    if (AVIFileOpenA(&file, Path, OF_READ, nullptr) == AVIERR_OK &&
        AVIFileGetStream(file, &stream, streamtypeVIDEO, 0) == AVIERR_OK &&
        AVIStreamInfo(stream, &info, sizeof info) == AVIERR_OK) {
        PGETFRAME getter = AVIStreamGetFrameOpen(stream, nullptr);
        for (LONG i = 0; getter && i < static_cast<LONG>(info.dwLength); ++i) {
            const void* dib = AVIStreamGetFrame(getter, i);
            // A frame that fails keeps its place as a null image, so the index stays the frame
            // number.
            frames.push_back(dib ? pictureOf(dib) : QImage());
        }
        AVIStreamGetFrameClose(getter);
    }
    if (stream) {
        AVIStreamRelease(stream);
    }
    if (file) {
        AVIFileRelease(file);
    }
    AVIFileExit();
    return frames;
}

QWidget* pictureIn(const QWidget& host) {
    return host.findChild<QWidget*>(QStringLiteral("mciPicture"), Qt::FindDirectChildrenOnly);
}

QImage grabbed(QWidget* picture) {
    // The same pixel format as decodedFrames, so that images can be compared with ==.
    return picture ? picture->grab().toImage().convertToFormat(QImage::Format_RGB32) : QImage();
}

} // namespace mcitest
