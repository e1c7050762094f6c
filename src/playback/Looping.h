#pragma once
// Looping: the movie plays, the live picture shows for the loop delay, the movie plays again,
// also across Grabs. The loop delay is the loop timer's interval and nothing else.

#include "take/TakeState.h"

#include <functional>

class QAbstractButton;

namespace vcl {
class Timer;
}

namespace playback {

struct LoopControls {
    QAbstractButton* LoopButton = nullptr;
    vcl::Timer* LoopTimer = nullptr;
};

// The two plays the loop repeats.
struct LoopPlays {
    std::function<void()> Play;    // In to Out
    std::function<void()> PlayAll; // the whole movie
};

class Looping {
public:
    Looping(take::TakeState& take, LoopControls controls, LoopPlays plays);

    // The click has already flipped the button; only the switch follows it.
    void LoopButtonClick();
    // Leaves an armed timer armed: one more play follows.
    void StopLoop();
    // The end of a play while looping: the next play after the delay.
    void Arm();
    void LoopTimerTimer();

private:
    take::TakeState& take_;
    LoopControls c_;
    LoopPlays plays_;
};

} // namespace playback
