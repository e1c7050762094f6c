/*
 * Switches between the live picture and the play file and keeps cursor, counter, track bar and
 * buttons in step. Plays, steps, seeks and jumps open the device on demand through
 * EnsurePlaybackOpen, hide the capture window and then send their command. A play ends in
 * MciStatus, by way of the device's notice or of playRefused, and MciStatus shows live and either
 * arms the loop or closes the device. Frames count from 0 in the take and from 1 in the counter.
 */
#include "playback/Transport.h"

#include "capture/CaptureDriver.h"
#include "platform/vcl/SpeedButtonGroup.h"
#include "platform/vcl/TrackBar.h"
#include "platform/winui/Window.h"
#include "playback/Looping.h"
#include "playback/PlaybackDevice.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTimer>

#include <algorithm>

namespace playback {
namespace {

// Often enough for the counter to keep up with a play of 30 frames a second.
constexpr int FollowMilliseconds = 15;

// 32-bit fields print as signed, the two 16-bit fields as unsigned.
QString signedValue(win::DWORD v) { return QString::number(static_cast<std::int32_t>(v)); }

// Why the device will not play from In to Out: the markers are not kept within the movie.
QString whyInToOutIsRefused(const take::TakeState& take) {
    // In is tested before Out, so In is named when both are outside. In a movie of 100 frames the
    // markers may be 0 to 99: Out at 100 lies after the last frame, while In at 50 with Out at 20
    // passes this loop and is caught below.
    const std::pair<const char*, std::int32_t> markers[] = {{"In", take.InPoint},
                                                            {"Out", take.OutPoint}};
    for (auto [name, frame] : markers) {
        if (frame < 0) {
            return QStringLiteral("%1 lies before the first frame").arg(QLatin1String(name));
        }
        if (frame >= take.FrameCount) {
            return QStringLiteral("%1 lies after the last frame").arg(QLatin1String(name));
        }
    }
    if (take.InPoint > take.OutPoint) {
        return QStringLiteral("In lies after Out");
    }
    return QStringLiteral("the playback device refused it");
}

} // namespace

Transport::Transport(take::TakeState& take, TransportControls controls, Looping& loop,
                     take::MessageLog& log)
    : take_(take), c_(std::move(controls)), loop_(loop), log_(log),
      follower_(std::make_unique<QTimer>()) {
    follower_->setInterval(FollowMilliseconds);
    // The timer is a member, so the connection ends with this object and the captured pointer does
    // not outlive it.
    QObject::connect(follower_.get(), &QTimer::timeout, [this] { followPlay(); });
}

// Defined here, where QTimer is a complete type, as unique_ptr needs in order to delete it.
Transport::~Transport() = default;

// Returns 0 when the device is open already or has been opened now, and -1 when the play file has
// no video frames. In the second case DeviceOpen stays false, so the next command tries again.
std::int32_t Transport::EnsurePlaybackOpen() {
    if (take_.DeviceOpen) {
        return 0;
    }
    // File name first, then the reads: the information logs and the frame count below work on the
    // name held by the device module.
    SetPlaybackHost(c_.VideoArea);
    SetPlaybackFileName(take_.PlayFile);
    log_.LogMessage(QStringLiteral("Playback File := ") + take_.PlayFile);
    SetNotifyWindow(win::handleFor(c_.NotifyWindow));
    LogFileInfo();
    LogStreamInfo();
    if (GetVideoFrameCount() <= 0) {
        return -1;
    }
    OpenDevice();
    log_.LogMessage(QStringLiteral("    Mci Device opened."));
    // Records that opening was carried out, not that the device accepted it; the plays look at
    // DeviceOk for that.
    take_.DeviceOpen = true;
    capture::HideCaptureWindow();
    return 0;
}

void Transport::LogFileInfo() {
    // Zeroed, so a file that cannot be read is logged with zeros.
    win::AVIFILEINFOA info{};
    ReadFileInfo(info);
    const std::pair<const char*, win::DWORD> fields[] = {
        {"dwMaxBytesPerSec", info.dwMaxBytesPerSec},
        {"dwFlags", info.dwFlags},
        {"dwCaps", info.dwCaps},
        {"dwStreams", info.dwStreams},
        {"dwScale", info.dwScale},
        {"dwRate", info.dwRate},
        {"dwLength", info.dwLength},
        {"dwEditCount", info.dwEditCount}};
    log_.LogMessage(QStringLiteral("    *** FILE INFO ***"));
    for (auto [name, value] : fields) {
        log_.LogMessage(
            QStringLiteral("    %1 = %2.").arg(QLatin1String(name), signedValue(value)));
    }
    log_.LogMessage(QStringLiteral("    "));
}

void Transport::LogStreamInfo() {
    win::AVISTREAMINFOA info{};
    ReadStreamInfo(info);
    // A 32-bit field with all bits set is logged as -1.
    const std::pair<const char*, QString> fields[] = {
        {"fccType", signedValue(info.fccType)},
        {"fccHandler", signedValue(info.fccHandler)},
        {"dwFlags", signedValue(info.dwFlags)},
        {"dwCaps", signedValue(info.dwCaps)},
        {"wPriority", QString::number(info.wPriority)},
        {"wLanguage", QString::number(info.wLanguage)},
        {"dwScale", signedValue(info.dwScale)},
        {"dwRate", signedValue(info.dwRate)},
        {"dwStart", signedValue(info.dwStart)},
        {"dwLength", signedValue(info.dwLength)},
        {"dwInitialFrames", signedValue(info.dwInitialFrames)},
        {"dwSuggestedBufferSize", signedValue(info.dwSuggestedBufferSize)},
        {"dwQuality", signedValue(info.dwQuality)},
        {"dwSampleSize", signedValue(info.dwSampleSize)},
        {"dwEditCount", signedValue(info.dwEditCount)},
        {"dwFormatChangeCount", signedValue(info.dwFormatChangeCount)}};
    log_.LogMessage(QStringLiteral("    *** STREAM INFO ***"));
    for (const auto& [name, value] : fields) {
        log_.LogMessage(QStringLiteral("    %1 = %2.").arg(QLatin1String(name), value));
    }
    log_.LogMessage(QStringLiteral("    "));
}

// The live picture goes; "Live" may now be up with the rest of its group.
void Transport::leaveLive() {
    follower_->stop();
    capture::HideCaptureWindow();
    // All buttons must be allowed up before Live is raised, since no other button of the group
    // need be down. liveDown goes the other way round: it presses Live first and then forbids an
    // empty group.
    c_.JumpGroup->SetAllowAllUp(true);
    c_.JumpGroup->Raise(c_.LiveToggleButton);
}

void Transport::liveDown() {
    c_.JumpGroup->Press(c_.LiveToggleButton);
    c_.JumpGroup->SetAllowAllUp(false);
}

void Transport::enableBack(bool enabled) {
    c_.MciStepPreviousButton->setEnabled(enabled);
    c_.MciSeekStartButton->setEnabled(enabled);
}

void Transport::enableForward(bool enabled) {
    c_.MciStepNextButton->setEnabled(enabled);
    c_.MciSeekEndButton->setEnabled(enabled);
}

void Transport::showPosition() {
    c_.TrackBar->SetPosition(take_.CurrentFrame);
    c_.PlayFilePosLabel->setText(QStringLiteral(" %1").arg(take_.CurrentFrame + 1));
}

void Transport::logSeek() {
    log_.LogMessage(QStringLiteral("    Mci Seek to Frame %1.").arg(take_.CurrentFrame));
}

// The opening of a step or seek: nothing while a grab runs; navigating stops the loop; the
// play file must have frames.
bool Transport::beginNavigation() {
    if (take_.Grabbing) {
        return false;
    }
    // The loop stops even when the file then turns out to have no frames.
    loop_.StopLoop();
    if (EnsurePlaybackOpen() == -1) {
        return false;
    }
    leaveLive();
    return true;
}

void Transport::MciPlayButtonClick() {
    if (take_.Grabbing || EnsurePlaybackOpen() == -1) {
        return;
    }
    leaveLive();
    // No stepping during a play; the buttons come back in MciStatus once no further loop play
    // follows.
    enableBack(false);
    enableForward(false);
    c_.TrackBar->SetPosition(take_.InPoint);
    c_.PlayFilePosLabel->setText(QString::number(take_.InPoint + 1));
    PlayFromTo(take_.InPoint, take_.OutPoint);
    log_.LogMessage(QStringLiteral("    Playing AVI from In to Out."));
    // PlayFromTo returns nothing, so a refusal is visible only here.
    if (!DeviceOk()) {
        playRefused(whyInToOutIsRefused(take_));
        return;
    }
    follower_->start();
}

void Transport::MciPlayStartToFinishButtonClick() {
    if (take_.Grabbing) {
        return;
    }
    // Makes Looping repeat the whole movie instead of In to Out; MciStatus clears it when the
    // playing is over.
    take_.PlayingAll = true;
    if (EnsurePlaybackOpen() == -1) {
        return;
    }
    leaveLive();
    enableBack(false);
    enableForward(false);
    c_.TrackBar->SetPosition(0);
    c_.PlayFilePosLabel->setText(QStringLiteral(" 1"));
    PlayFrom(0);
    log_.LogMessage(QStringLiteral("    Playing AVI."));
    if (!DeviceOk()) {
        playRefused(QStringLiteral("the playback device refused it"));
        return;
    }
    follower_->start();
}

// The cursor stays where the play began; only the counter moves with the picture.
void Transport::followPlay() {
    // GetPosition would go on asking a device that has refused a command, so the polling ends
    // here.
    if (!DeviceOk()) {
        follower_->stop();
        return;
    }
    try {
        c_.PlayFilePosLabel->setText(QStringLiteral(" %1").arg(GetPosition() + 1));
    } catch (const std::exception&) {
        follower_->stop(); // a device that gives no number shows none
    }
}

// A refused play sends no notice of its end, so the transport returns to live itself: the
// buttons come back, and a loop that would only be refused again stops.
void Transport::playRefused(const QString& why) {
    const QString text = QStringLiteral("Nothing played: %1.").arg(why);
    log_.LogMessage(QStringLiteral("    ") + text);
    if (c_.ShowStatus) {
        c_.ShowStatus(text);
    }
    // Must come before MciStatus, which would otherwise find LoopOn set and arm the timer for
    // another refused play.
    loop_.StopLoop();
    MciStatus();
}

void Transport::MciStepPreviousButtonClick() {
    if (!beginNavigation()) {
        return;
    }
    enableForward(true);
    // Stops at the first frame: from frame 3 a step of 5 gives 0, not -2, and the back buttons
    // then go off.
    take_.CurrentFrame = std::max(take_.CurrentFrame - take_.StepSize, 0);
    showPosition();
    SeekTo(take_.CurrentFrame);
    if (take_.CurrentFrame == 0) {
        enableBack(false);
    }
    logSeek();
}

void Transport::MciStepNextButtonClick() {
    if (!beginNavigation()) {
        return;
    }
    enableBack(true);
    take_.CurrentFrame += take_.StepSize;
    showPosition();
    // Stepping past the end returns to live. With 100 frames, a step of 5 from 98 gives 103;
    // MciStatus then closes the device, the loop being off already, and puts the cursor at 100.
    if (take_.CurrentFrame < take_.FrameCount) {
        SeekTo(take_.CurrentFrame);
        logSeek();
        return;
    }
    MciStatus();
    log_.LogMessage(QStringLiteral("Mci Device Closed."));
}

void Transport::MciSeekStartButtonClick() {
    if (!beginNavigation()) {
        return;
    }
    enableForward(true);
    take_.CurrentFrame = 0;
    c_.TrackBar->SetPosition(0);
    c_.PlayFilePosLabel->setText(QStringLiteral(" 1"));
    SeekTo(0);
    enableBack(false);
    logSeek();
}

void Transport::MciSeekEndButtonClick() {
    if (!beginNavigation()) {
        return;
    }
    enableBack(true);
    // With 100 frames the cursor goes to 99 and the counter shows 100.
    take_.CurrentFrame = take_.FrameCount - 1;
    c_.TrackBar->SetPosition(take_.CurrentFrame);
    c_.PlayFilePosLabel->setText(QStringLiteral(" %1").arg(take_.FrameCount));
    // Paints the label at once, because the seek below holds up the event loop until it is done.
    c_.PlayFilePosLabel->repaint();
    SeekTo(take_.CurrentFrame);
    logSeek();
}

void Transport::TrackBarChange() {
    // An empty take is turned away before the device is opened.
    if (take_.FrameCount == 0 || EnsurePlaybackOpen() == -1) {
        return;
    }
    enableForward(true);
    leaveLive();
    take_.CurrentFrame = c_.TrackBar->Position();
    c_.PlayFilePosLabel->setText(QStringLiteral(" %1").arg(take_.CurrentFrame + 1));
    SeekTo(take_.CurrentFrame);
    enableBack(take_.CurrentFrame != 0);
    logSeek();
}

// The live picture with "--" in the counter; the cursor keeps its frame for the next step.
void Transport::showLive() {
    // Stopped first, so that a later tick cannot write a frame number over the "--".
    follower_->stop();
    capture::ShowCaptureWindow();
    liveDown();
    c_.PlayFilePosLabel->setText(QStringLiteral("--"));
}

void Transport::LiveToggleButtonClick() { showLive(); }

void Transport::MciStatus() {
    showLive();
    // Between two loop plays the device stays open and the step and seek buttons stay as the play
    // left them.
    if (take_.LoopOn) {
        loop_.Arm();
        return;
    }
    enableForward(false);
    enableBack(true);
    // One past the last frame, so that stepping back from live lands inside the movie: with 100
    // frames and a step of 1, on frame 99.
    take_.CurrentFrame = take_.FrameCount;
    CloseDevice();
    take_.DeviceOpen = false;
    log_.LogMessage(QStringLiteral("Mci Device Closed."));
    take_.PlayingAll = false;
}

void Transport::MciNotifyMessage() { MciStatus(); }

// Serves the marker buttons. Like the steps it is ignored during a grab and stops the loop, even
// if there turns out to be nothing to show.
void Transport::JumpTo(std::int32_t frame) {
    if (take_.Grabbing) {
        return;
    }
    loop_.StopLoop();
    if (take_.FrameCount == 0 || EnsurePlaybackOpen() == -1) {
        return;
    }
    // Does the work of leaveLive without touching the button group, where the clicked jump button
    // is already down in place of Live.
    follower_->stop();
    capture::HideCaptureWindow();
    enableForward(true);
    take_.CurrentFrame = frame;
    showPosition();
    SeekTo(take_.CurrentFrame);
    // A jump to frame 0 leaves nothing to step back to.
    enableBack(take_.CurrentFrame != 0);
    logSeek();
}

} // namespace playback
