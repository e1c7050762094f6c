#pragma once
// One command string taken apart: the verb, the alias it names and what follows, checked for
// form only (keywords known, numbers well formed). Whether a frame lies inside the movie is
// the device's business.

#include "platform/mci/Mci.h"

#include <QRect>
#include <QString>

#include <optional>

namespace mci {

enum class Verb { Open, Put, Set, Seek, Play, Stop, Status, Close };

// How the caller wants to hear of the end: not at all, by waiting, or by MM_MCINOTIFY.
enum class Completion { None, Wait, Notify };

enum class SetItem { SeekExactlyOn, SeekExactlyOff, TimeFormatFrames };
enum class SeekTarget { Frame, Start, End };
enum class StatusItem { Position, Length, Mode };

struct OpenArguments {
    QString file;
    bool styleChild = false;
    std::optional<DWORD> parent;
};

struct Command {
    Verb verb = Verb::Open;
    QString alias;
    Completion completion = Completion::None;

    OpenArguments open;                       // Open
    QRect window;                             // Put
    SetItem set = SetItem::TimeFormatFrames;  // Set
    SeekTarget seek = SeekTarget::Frame;      // Seek
    int seekFrame = 0;                        // Seek to a frame
    std::optional<int> from, to;              // Play
    StatusItem status = StatusItem::Position; // Status
};

// 0 and the command filled in, or MCIERR_BAD_COMMAND / MCIERR_BAD_INTEGER / MCIERR_UNSUPPORTED.
// Keywords are matched without regard to case; a file name with blanks may be quoted.
MCIERROR parseCommand(const QString& text, Command& out);

} // namespace mci
