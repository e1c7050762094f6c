#pragma once
// A small writer of OpenDML movies for the tests of the readers: uncompressed 24-bit frames in
// RIFF parts, laid out as a multi-part writer does, with the gaps between parts left as holes so
// that a movie of several gigabytes takes a few blocks of the disk.
//
//   RIFF "AVI "  hdrl (avih, strl: strh strf indx, odml: dmlh)
//                movi (part 0's frames, its ix00, JUNK gap)   idx1 (part 0's frames)
//   RIFF "AVIX"  movi (ix00, the part's frames, JUNK gap)      ... one per further part
//
// The super index (indx) lists every part's ix00 in order; each ix00 counts its offsets from its
// own part's RIFF header, so the frames of a part past 4 GiB need its 64-bit base.

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <cstdint>
#include <vector>

namespace testsupport {

struct OdmlLayout {
    QSize size{16, 16};
    int framesPerPart = 5;
    // The JUNK chunk after each part's frames, never written: a hole in the file.
    std::int64_t gapBytes = 0;
};

struct OdmlMovie {
    std::int64_t length = 0;
    std::vector<std::int64_t> chunks;    // each frame's "00db" header
    std::int64_t superIndex = 0;         // the "indx" chunk's header
    std::vector<std::int64_t> partIndex; // each part's "ix00" chunk header
};

// Bytes of one frame of the layout's size: bottom-up BGR rows of 4-byte aligned length.
std::int64_t odmlFrameBytes(QSize size);

// Writes the frames (each odmlFrameBytes long) to a new file at hostPath. Fails the test and
// returns an empty movie when the file cannot be written.
OdmlMovie writeOdmlMovie(const QString& hostPath, const OdmlLayout& layout,
                         const std::vector<QByteArray>& frames);

// Frames of distinct random bytes.
std::vector<QByteArray> randomFrames(QSize size, int count, unsigned seed);
// Frames each of one colour of its own, for readers that encode them again.
std::vector<QByteArray> flatFrames(QSize size, int count);
// A frame as a player shows it: rows from the top, Format_RGB32.
QImage odmlPicture(const QByteArray& frame, QSize size);

} // namespace testsupport
