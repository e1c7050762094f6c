#pragma once
// The settings that ProfileDriver saves as its n-th profile, for the tests to check what the
// file holds.

#include "platform/win/Types.h"

namespace testsupport {

struct SavedSettings {
    bool debugView;
    int grabFrames;
    int inTrail;
    int framesPerSecond;
    int loopDelay;
    int width;
    win::WORD hotKey;
};

inline SavedSettings SettingsFor(int n) {
    return {n % 2 == 1, 1 + n % 1000, n,      10 + n,
            100 + n,    200 + n,      static_cast<win::WORD>(0x4041 + n % 26)}; // Ctrl+A ...
}

} // namespace testsupport
