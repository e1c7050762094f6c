#pragma once
// The Export dialog's choices as the animator leaves them, kept for the next export and in a
// preference profile as a block of keys of their own after the profile's first 31.

#include "export/ExportChoices.h"

#include <QString>

namespace profile {
class TIniFile;
}

namespace exporter {

struct ExportSettings {
    Target target = Target::Mp4;
    bool inToOut = false; // else the whole take
    int width = 0;        // 0: the take's own size
    Timing timing = Timing::PlayAt;
    int rate = 0; // 0: the take's own rate when played, FilmRate when held
    int hold = 2;
    int quality = encoder::DefaultQuality;
    bool fromOriginals = false; // a still camera's originals beside the movie as the source

    bool operator==(const ExportSettings&) const = default;
};

// The choices for an export of frames in to out (counted from 0) when inToOut is set.
Choices ChoicesFor(const ExportSettings& settings, int in, int out);

// ExportTarget, ExportInToOut, ExportWidth, ExportTiming, ExportRate, ExportHold,
// ExportQuality and ExportOriginals, in this order. A missing key or one that is not a number
// reads as its default.
void SaveExportSettings(profile::TIniFile& ini, const QString& section, const ExportSettings& s);
ExportSettings ReadExportSettings(const profile::TIniFile& ini, const QString& section);

} // namespace exporter
