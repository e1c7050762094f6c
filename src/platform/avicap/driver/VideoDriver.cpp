/*
 * Holds the capture setup for drivers that do not override its access: the constructor sets
 * defaults, and setSetup replaces them as a whole.
 */
#include "platform/avicap/driver/VideoDriver.h"

namespace avicap {

VideoDriver::VideoDriver() {
    setup_.dwRequestMicroSecPerFrame = 66667; // 15 frames a second
    setup_.wPercentDropForError = 10;
    setup_.dwIndexSize = 32000;
    setup_.wNumVideoRequested = 4;
    setup_.vKeyAbort = 0x1B;
    setup_.fAbortLeftMouse = win::TRUE;
    setup_.fAbortRightMouse = win::TRUE;
    setup_.wTimeLimit = 30;
    setup_.wStepCaptureAverageFrames = 3;
}

bool VideoDriver::getSetup(win::CAPTUREPARMS& out) const {
    out = setup_;
    return true;
}

bool VideoDriver::setSetup(const win::CAPTUREPARMS& setup) {
    // A frame period of zero gives no usable rate; the setup held before stays in force.
    if (setup.dwRequestMicroSecPerFrame == 0) {
        return false;
    }
    setup_ = setup;
    return true;
}

} // namespace avicap
