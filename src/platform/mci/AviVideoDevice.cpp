#include "platform/mci/AviVideoDevice.h"

#include "platform/fs/File.h"
#include "platform/mci/MciErrors.h"
#include "platform/winui/Window.h"

#include <QEventLoop>

#include <climits>
#include <cmath>
#include <exception>

namespace mci {

namespace {

// A stream that gives no rate is shown at the capture default of 15 frames per second.
constexpr double FallbackFramesPerSecond = 15.0;

bool fileExists(const QString& name) {
    try {
        return fs::FileExists(name);
    } catch (const std::exception&) {
        return false; // a drive letter the table does not have
    }
}

} // namespace

MCIERROR AviVideoDevice::open(const OpenArguments& args, DWORD id,
                              std::unique_ptr<AviVideoDevice>& out) {
    QWidget* parent = nullptr;
    if (args.parent && !(parent = win::widgetFor(HWND{*args.parent}))) {
        return MCIERR_BAD_WINDOW;
    }
    if (!fileExists(args.file)) {
        return MCIERR_FILE_NOT_FOUND;
    }
    avifile::AVIFileInit(); // held while the device lives
    win::AVISTREAMINFOA info{};
    std::unique_ptr<StoredFrames> frames = StoredFrames::open(args.file, info);
    if (!frames) {
        avifile::AVIFileExit();
        return MCIERR_INVALID_FILE;
    }
    std::unique_ptr<AviVideoDevice> device(new AviVideoDevice(std::move(frames), info, id));
    device->picture_ = new PictureWindow(parent);
    if (device->length_ > 0) {
        if (!device->show(0)) {
            return MCIERR_INVALID_FILE;
        }
        device->picture_->resize(device->picture_->frame().size());
    }
    // Beneath its siblings, so that a window shown over it in the parent covers it.
    device->picture_->lower();
    device->picture_->show();
    out = std::move(device);
    return 0;
}

AviVideoDevice::AviVideoDevice(std::unique_ptr<StoredFrames> frames,
                               const win::AVISTREAMINFOA& info, DWORD id)
    : frames_(std::move(frames)), id_(id),
      length_(static_cast<int>(std::min<DWORD>(info.dwLength, INT_MAX))),
      framesPerSecond_(info.dwRate && info.dwScale ? double(info.dwRate) / info.dwScale
                                                   : FallbackFramesPerSecond) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
}

AviVideoDevice::~AviVideoDevice() {
    if (play_.active) {
        finishPlay(MCI_NOTIFY_ABORTED);
    }
    delete picture_.data();
    frames_.reset();
    avifile::AVIFileExit();
}

MCIERROR AviVideoDevice::execute(const Command& command, QString& reply, HWND notify) {
    MCIERROR error = 0;
    switch (command.verb) {
    case Verb::Open:
        return MCIERR_BAD_COMMAND;
    case Verb::Play:
        return play(command, notify); // notifies when the play ends
    case Verb::Put:
        if (picture_) {
            picture_->setGeometry(command.window);
        }
        break;
    case Verb::Set:
        break; // seeks are always exact and positions always frames
    case Verb::Seek:
        error = seek(command);
        break;
    case Verb::Stop:
    case Verb::Close:
        interruptPlay(command);
        break;
    case Verb::Status:
        error = status(command.status, reply);
        break;
    }
    if (error == 0 && command.completion == Completion::Notify) {
        win::PostMessage(notify, win::MM_MCINOTIFY, MCI_NOTIFY_SUCCESSFUL, id_);
    }
    return error;
}

MCIERROR AviVideoDevice::seek(const Command& command) {
    const int target = command.seek == SeekTarget::Start ? 0
                       : command.seek == SeekTarget::End ? length_ - 1
                                                         : command.seekFrame;
    if (!inMovie(target)) {
        return MCIERR_OUTSIDE_RANGE;
    }
    interruptPlay(command);
    return show(target) ? 0 : MCIERR_DECODE_FAILED;
}

MCIERROR AviVideoDevice::play(const Command& command, HWND notify) {
    const int from = command.from.value_or(position_);
    const int to = command.to.value_or(length_ - 1);
    if (!inMovie(from) || !inMovie(to)) {
        return MCIERR_OUTSIDE_RANGE;
    }
    if (from > to) {
        return MCIERR_FIRST_AFTER_LAST;
    }
    interruptPlay(command);
    if (!show(from)) {
        return MCIERR_DECODE_FAILED;
    }
    const bool notifies = command.completion == Completion::Notify;
    play_ = {true, from, to, notifies ? notify : win::NullWindow, nullptr};
    clock_.start();
    tick();
    if (command.completion == Completion::Wait && play_.active) {
        QEventLoop loop;
        play_.waiting = &loop;
        loop.exec(); // the device may be gone when this returns: touch nothing of it
    }
    return 0;
}

MCIERROR AviVideoDevice::status(StatusItem item, QString& reply) const {
    switch (item) {
    case StatusItem::Position:
        reply = QString::number(position_);
        break;
    case StatusItem::Length:
        reply = QString::number(length_);
        break;
    case StatusItem::Mode:
        reply = play_.active ? QStringLiteral("playing") : QStringLiteral("stopped");
        break;
    }
    return 0;
}

void AviVideoDevice::interruptPlay(const Command& by) {
    if (play_.active) {
        finishPlay(by.completion == Completion::Notify ? MCI_NOTIFY_SUPERSEDED
                                                       : MCI_NOTIFY_ABORTED);
    }
}

void AviVideoDevice::finishPlay(win::WPARAM code) {
    timer_.stop();
    play_.active = false;
    if (play_.notify != win::NullWindow) {
        win::PostMessage(play_.notify, win::MM_MCINOTIFY, code, id_);
    }
    if (play_.waiting) {
        play_.waiting->quit();
    }
    play_ = {};
}

// Shows the frame the elapsed time asks for, and sleeps until the next one is due; the play
// ends once its last frame has been up for a whole frame period.
void AviVideoDevice::tick() {
    const double nsPerFrame = 1e9 / framesPerSecond_;
    const auto step = static_cast<long long>(double(clock_.nsecsElapsed()) / nsPerFrame);
    if (step > play_.to - play_.from) {
        finishPlay(MCI_NOTIFY_SUCCESSFUL);
        return;
    }
    const int frame = play_.from + static_cast<int>(step);
    if (frame != position_ && !show(frame)) {
        finishPlay(MCI_NOTIFY_FAILURE);
        return;
    }
    const double remainingNs = double(step + 1) * nsPerFrame - double(clock_.nsecsElapsed());
    timer_.start(std::max(0, static_cast<int>(std::ceil(remainingNs / 1e6))));
}

// The frame is drawn into the picture not on screen, which then trades places with the one
// that is: the two serve by turns, and a frame that fails leaves the shown one as it was.
bool AviVideoDevice::show(int frame) {
    if (!frames_->draw(frame, spare_)) {
        return false;
    }
    position_ = frame;
    if (picture_) {
        spare_ = picture_->swapFrame(std::move(spare_));
        picture_->repaint();
    }
    return true;
}

} // namespace mci
