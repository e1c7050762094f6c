#pragma once
// File > Continue Take...: a saved or rescued movie becomes the take's movie again. What it asks
// of the movie and of the capture driver, and the copy into the scratch folder.

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace shell {

// A video format as a movie's stream format and the capture driver's format message hold it:
// the bitmap header, then its colour table or masks.
using PackedFormat = std::vector<std::uint8_t>;

// "320x240 24-bit RGB", "640x480 MJPG" ...
QString FormatText(const PackedFormat& format);
// Whether frames of one format can go on in a movie of the other: the same size, depth and
// compression, and the same colour table or masks.
bool SameFormat(const PackedFormat& a, const PackedFormat& b);

// The video format of a complete movie of Kadrino's that holds a frame. Throws fs::FileError
// saying why for any other file, or one that cannot be read.
PackedFormat ContinuableMovieFormat(const QString& movie);

// Whether the capture driver delivers the movie's format. When it can but does not, the animator
// is asked whether to switch it (No cancels); when it cannot, a message names the movie's
// format. The driver keeps its format unless the animator switches it.
bool DriverDeliversFormat(const PackedFormat& movie, const QString& movieName);

// Called with the bytes copied so far and the bytes to copy; false cancels the copy.
using CopyProgress = std::function<bool(std::int64_t done, std::int64_t total)>;
// Copies `from` whole to `to`, a name that nothing has, by way of `via` beside it, which takes
// the name only once it is whole on the disk. False, with nothing left behind, when cancelled;
// a copy that fails leaves nothing behind either and throws fs::FileError.
bool CopyForTake(const QString& from, const QString& via, const QString& to,
                 const CopyProgress& progress);

} // namespace shell
