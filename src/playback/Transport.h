#pragma once
// The transport: play the stretch from In to Out, play the whole movie, step, go to the first
// or last frame, follow the position track bar, and return to the live picture. Every command
// first makes sure the play file is open in the playback device.

#include "take/MessageLog.h"
#include "take/TakeState.h"

#include <functional>
#include <memory>

class QAbstractButton;
class QLabel;
class QTimer;
class QWidget;

namespace vcl {
class SpeedButtonGroup;
class TrackBar;
} // namespace vcl

namespace playback {

class Looping;

struct TransportControls {
    QAbstractButton* MciStepPreviousButton = nullptr;
    QAbstractButton* MciPlayButton = nullptr;
    QAbstractButton* MciStepNextButton = nullptr;
    QAbstractButton* MciSeekStartButton = nullptr;
    QAbstractButton* MciPlayStartToFinishButton = nullptr;
    QAbstractButton* MciSeekEndButton = nullptr;
    QAbstractButton* LiveToggleButton = nullptr;
    vcl::SpeedButtonGroup* JumpGroup = nullptr; // In, #, Out and Live
    QLabel* PlayFilePosLabel = nullptr;
    vcl::TrackBar* TrackBar = nullptr;
    QWidget* VideoArea = nullptr;
    QWidget* NotifyWindow = nullptr; // the main window
    // Says in the video window's title why nothing happened.
    std::function<void(const QString&)> ShowStatus;
};

class Transport {
public:
    Transport(take::TakeState& take, TransportControls controls, Looping& loop,
              take::MessageLog& log);
    ~Transport();

    // The playback picture's host: the video window's picture area.
    void SetVideoArea(QWidget* videoArea) { c_.VideoArea = videoArea; }

    std::int32_t EnsurePlaybackOpen();
    void LogFileInfo();
    void LogStreamInfo();

    void MciPlayButtonClick();
    void MciPlayStartToFinishButtonClick();
    void MciStepPreviousButtonClick();
    void MciStepNextButtonClick();
    void MciSeekStartButtonClick();
    void MciSeekEndButtonClick();
    void TrackBarChange();
    void LiveToggleButtonClick();
    void MciStatus();
    void MciNotifyMessage();
    // The jump to a marker's frame; its button of the group is already down.
    void JumpTo(std::int32_t frame);

private:
    bool beginNavigation();
    void leaveLive();
    void liveDown();
    void showPosition();
    void logSeek();
    void enableBack(bool enabled);
    void enableForward(bool enabled);
    void playRefused(const QString& why);
    void showLive();
    void followPlay();

    take::TakeState& take_;
    TransportControls c_;
    Looping& loop_;
    take::MessageLog& log_;
    // While a play runs, the counter follows the frame the device shows.
    std::unique_ptr<QTimer> follower_;
};

} // namespace playback
