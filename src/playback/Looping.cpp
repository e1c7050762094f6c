/*
 * Holds the loop switch and, when the delay has run out, repeats the play that PlayingAll selects.
 */
#include "playback/Looping.h"

#include "platform/vcl/Timer.h"

#include <QAbstractButton>

namespace playback {

Looping::Looping(take::TakeState& take, LoopControls controls, LoopPlays plays)
    : take_(take), c_(controls), plays_(std::move(plays)) {}

void Looping::LoopButtonClick() { take_.LoopOn = !take_.LoopOn; }

void Looping::StopLoop() {
    take_.LoopOn = false;
    c_.LoopButton->setChecked(false);
}

void Looping::Arm() { c_.LoopTimer->SetEnabled(true); }

void Looping::LoopTimerTimer() {
    // Switched off first, so that each Arm gives one play.
    c_.LoopTimer->SetEnabled(false);
    if (take_.PlayingAll) {
        plays_.PlayAll();
    } else {
        plays_.Play();
    }
}

} // namespace playback
