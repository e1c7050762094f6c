#pragma once
// Video encoding through FFmpeg's libraries, behind an interface that names none of their
// types: pictures go in as 32-bit rows (B G R X in memory, from the top), a movie file or the
// bytes of one still picture come out. The only place in the program that includes FFmpeg.

#include "platform/fs/File.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>

namespace encoder {

enum class Codec {
    H264, // MP4, yuv420p, the index at the front
    Vp9,  // WebM, yuv420p
    Gif,  // animated GIF, one palette made from every picture, dithered
    Ffv1, // Matroska, lossless
    Png,  // one still picture, lossless
    Jpeg, // one still picture
};

// Whether the codec's pixel layout needs a width and height that are even.
bool needsEvenSize(Codec codec);
// Whether the codec writes a movie (else: still pictures).
bool writesMovie(Codec codec);

inline constexpr int BestQuality = 0;
inline constexpr int WorstQuality = 51;
inline constexpr int DefaultQuality = 23;

struct Settings {
    Codec codec = Codec::H264;
    int width = 0;  // of the pictures written
    int height = 0;
    int rate = 24;  // pictures a second
    int quality = DefaultQuality; // BestQuality .. WorstQuality, as x264's constant rate factor
};

// Rows of B G R 255 bytes (Qt's Format_RGB32), the first row the picture's top.
struct Picture {
    const std::uint8_t* bits = nullptr;
    std::ptrdiff_t stride = 0;
    int width = 0;
    int height = 0;
};

// Whatever the libraries refuse or the file layer reports, with a text for the user.
class EncodeError : public std::runtime_error {
public:
    explicit EncodeError(const QString& text, int fileError = 0)
        : std::runtime_error(text.toStdString()), fileError_(fileError) {}
    QString text() const { return QString::fromUtf8(what()); }
    // The system's error number when the file layer failed (a full disk, say), else 0.
    int fileError() const { return fileError_; }

private:
    int fileError_;
};

// Settings a codec cannot take (an odd size where it needs even, a size of 0, a rate of 0):
// a text saying which, or empty when they are fine.
QString checkSettings(const Settings& settings);

// One movie file. Pictures of another size than the settings' are scaled to it.
class MovieWriter {
public:
    // Writes into file, which must be new and empty; the muxer reads back through the file's
    // name (for MP4's index at the front). Throws EncodeError.
    static std::unique_ptr<MovieWriter> create(fs::File file, const Settings& settings);
    virtual ~MovieWriter();

    // GIF learns its palette from every picture before the first write: study each of them,
    // in any order, then write them.
    virtual bool wantsStudy() const { return false; }
    virtual void study(const Picture&) {}
    // Writes the picture as copies pictures of the movie in a row.
    virtual void write(const Picture& picture, int copies) = 0;
    // Ends the movie and puts it on the disk; the file is closed afterwards.
    virtual void finish() = 0;
};

// Still pictures as whole PNG or JPEG files' bytes. The encoder works on several pictures at
// once, so a picture's bytes may come out some sends later; they come out in order.
class StillWriter {
public:
    static std::unique_ptr<StillWriter> create(const Settings& settings);
    virtual ~StillWriter();
    virtual void send(const Picture& picture) = 0;
    // The next picture's bytes, or nothing when none is ready yet.
    virtual std::optional<QByteArray> receive() = 0;
    // No more pictures: the rest come out of receive.
    virtual void finish() = 0;
};

} // namespace encoder
