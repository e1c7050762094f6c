#pragma once
// A still camera's originals as the source of an export: the JPEG of each movie frame, from the
// folder beside the movie, decoded at the export's size. The folder must match the movie: one
// JPEG for each of its frames and none for a frame it lacks. RAW files are not decoded.

#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace exporter {

class Originals {
public:
    // The originals of the frames of the movie at a host path. Throws ExportError
    // (BadOriginals) saying what does not match.
    Originals(const QString& hostMovie, int frames);

    // Why the movie (a drive-letter or host path) offers no originals; empty when it does.
    // Looks at the names only, not into the files.
    static QString WhyNone(const QString& movie);

    // The size of frame position's original, read from its header; throws ExportError
    // (BadOriginals) for one that is no JPEG.
    QSize sizeOf(int position);
    // The same check for each frame from first to last, before anything is written.
    void check(int first, int last);
    // Frame position's original at exactly size, scaled with its shape kept and cut from its
    // middle where the shapes differ. Throws ExportError (BadOriginals).
    const QImage& decode(int position, QSize size);

private:
    void read(int position, std::size_t upTo);
    [[noreturn]] void refuse(int position, const QString& why) const;

    QString folder_;
    QStringList jpegs_; // by frame, from the first
    std::vector<std::uint8_t> bytes_;
    std::vector<std::uint8_t> pixels_;
    QImage picture_;
};

} // namespace exporter
