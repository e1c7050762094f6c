#pragma once
// The onion panel's settings of the ghost as a preference profile keeps them: a block of keys
// of their own after the profile's first 31 and the export's.

#include "onion/OnionGhost.h"

#include <QString>

namespace profile {
class TIniFile;
}

namespace onion {

inline constexpr int MaxFlipsPerSecond = 10;

struct OnionSettings {
    int frames = 1;
    OnionView view = OnionView::Blend;
    int fade = DefaultFade;
    int flipsPerSecond = 2;
    bool pinned = false; // the onion ends at the # frame rather than the cursor's
    int after = 0;       // frames after the reference

    bool operator==(const OnionSettings&) const = default;
};

// OnionFrames, OnionView (0 blend, 1 difference, 2 flip), OnionFade, OnionFlipRate, OnionPin
// (0 or 1) and OnionAfter, in this order. A missing key or one that is not a number reads as its
// default; a value beyond what the panel takes is held to its range (a view beyond the three
// reads as the blend).
void SaveOnionSettings(profile::TIniFile& ini, const QString& section, const OnionSettings& s);
OnionSettings ReadOnionSettings(const profile::TIniFile& ini, const QString& section);

} // namespace onion
