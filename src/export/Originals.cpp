/*
 * Finds a take's numbered originals in the folder beside the movie and reads their sizes and
 * pictures. The constructor pairs each movie frame with exactly one JPEG by number, and the other
 * methods then use the resulting list by position. Sizes need only the start of a file as a rule,
 * while decoding loads it whole; both go through read, which overwrites one shared buffer. What
 * does not fit is thrown as an ExportError of kind BadOriginals.
 */
#include "export/Originals.h"

#include "export/ExportError.h"
#include "platform/fs/File.h"
#include "platform/fs/FileError.h"
#include "platform/fs/Paths.h"
#include "platform/mci/StoredFrames.h"
#include "platform/vcm/JpegStill.h"
#include "take/OriginalNames.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <limits>
#include <map>

namespace exporter {
namespace {

// A JPEG's header, with the markers before its picture, lies well within this.
constexpr std::size_t HeaderBytes = 256 * 1024;
// Far above the JPEG of any camera; a file beyond it is not read into memory.
constexpr std::int64_t MostBytes = std::int64_t{256} << 20;
// As a limit for read this always loses to the file's length, so the whole file is loaded.
constexpr std::size_t Whole = std::numeric_limits<std::size_t>::max();

[[noreturn]] void mismatch(const QString& text) {
    throw ExportError(ExportError::Kind::BadOriginals, text);
}

bool isJpeg(const QString& name) {
    const QString suffix = QFileInfo(name).suffix().toLower();
    return suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg");
}

struct Named {
    QStringList jpegs;
    QStringList others; // RAW files and whatever else is numbered so
};

// The map keeps the numbers sorted, which the constructor needs to find the first one beyond the
// movie. An entry exists only once a name is added, so at least one of its lists is filled.
std::map<int, Named> filesByNumber(const QString& folder) {
    std::map<int, Named> files;
    for (const QString& name : QDir(folder).entryList(QDir::Files, QDir::Name)) {
        if (const std::optional<int> n = take::NumberOfOriginal(name)) {
            (isJpeg(name) ? files[*n].jpegs : files[*n].others).append(name);
        }
    }
    return files;
}

} // namespace

Originals::Originals(const QString& hostMovie, int frames)
    : folder_(take::OriginalsFolderOf(hostMovie)) {
    if (fs::KindOf(folder_) != fs::EntryKind::Folder) {
        mismatch(QStringLiteral("There are no originals beside the movie: no folder \"%1\".")
                     .arg(folder_));
    }
    const std::map<int, Named> files = filesByNumber(folder_);
    // File numbers count from 1 and jpegs_ from 0, so frame 1 lands at position 0. The whole movie
    // is paired here, even if only a range is exported.
    for (int frame = 1; frame <= frames; ++frame) {
        const auto it = files.find(frame);
        const Named none;
        const Named& named = it == files.end() ? none : it->second;
        // Two JPEGs with one number leave open which is the frame; a RAW file beside a single JPEG
        // does no harm.
        if (named.jpegs.size() > 1) {
            mismatch(QStringLiteral("Frame %1 has %2 JPEG originals in \"%3\": \"%4\".")
                         .arg(frame)
                         .arg(named.jpegs.size())
                         .arg(folder_, named.jpegs.join(QStringLiteral("\", \""))));
        }
        if (named.jpegs.isEmpty()) {
            mismatch(QStringLiteral("Frame %1 has no JPEG original in \"%2\"%3.")
                         .arg(frame)
                         .arg(folder_, named.others.isEmpty()
                                           ? QString()
                                           : QStringLiteral("; RAW files are not decoded")));
        }
        jpegs_.append(QDir(folder_).filePath(named.jpegs.front()));
    }
    // With 24 frames and files numbered up to 30, this finds 25.
    const auto beyond = files.upper_bound(frames);
    if (beyond != files.end()) {
        const Named& named = beyond->second;
        mismatch(
            QStringLiteral("\"%1\" in \"%2\" is named for frame %3, but the movie has %4 "
                           "frames: the originals are not this movie's.")
                .arg(named.jpegs.isEmpty() ? named.others.front() : named.jpegs.front(), folder_)
                .arg(beyond->first)
                .arg(frames));
    }
}

QString Originals::WhyNone(const QString& movie) {
    try {
        win::AVISTREAMINFOA info{};
        if (!mci::StoredFrames::open(movie, info)) {
            return QStringLiteral("The movie cannot be read.");
        }
        // Building the object is the test: it throws the reason, and an empty text means that the
        // originals can be used. Names and numbers are checked, not the contents of the files.
        [[maybe_unused]] const Originals originals(fs::HostPath(movie),
                                                   static_cast<int>(info.dwLength));
        return {};
    } catch (const ExportError& e) {
        return e.text();
    } catch (const fs::FileError& e) {
        return e.text();
    }
}

void Originals::read(int position, std::size_t upTo) {
    const QString& path = jpegs_.at(position);
    try {
        fs::File file = fs::File::OpenRead(path);
        const std::int64_t length = file.Length();
        // Checked before the buffer grows, so an oversized file costs no memory.
        if (length > MostBytes) {
            refuse(position, QStringLiteral("is %1 MB long; no original above %2 MB is read.")
                                 .arg(length >> 20)
                                 .arg(MostBytes >> 20));
        }
        // A header read of a 5 MB file takes its first 262144 bytes; a file shorter than the limit
        // is read to its end, as ReadExact must not be asked for more than there is.
        bytes_.resize(std::min(static_cast<std::size_t>(length), upTo));
        file.ReadExact(bytes_.data(), bytes_.size());
    } catch (const fs::FileError& e) {
        refuse(position, e.text());
    }
}

// Positions count from 0 but the message names the frame from 1. The reason continues the sentence
// after the file name.
void Originals::refuse(int position, const QString& why) const {
    mismatch(QStringLiteral("The original of frame %1, \"%2\", %3")
                 .arg(position + 1)
                 .arg(jpegs_.at(position), why));
}

QSize Originals::sizeOf(int position) {
    vcm::JpegSize size;
    // The short read keeps checking a long take quick; the whole file is loaded only if the size
    // is not found in it.
    read(position, HeaderBytes);
    if (!vcm::JpegDimensions(bytes_.data(), bytes_.size(), size)) {
        read(position, Whole); // markers beyond the usual, or no JPEG
        if (!vcm::JpegDimensions(bytes_.data(), bytes_.size(), size)) {
            refuse(position, QStringLiteral("is no JPEG that can be read."));
        }
    }
    return {size.width, size.height};
}

void Originals::check(int first, int last) {
    for (int position = first; position <= last; ++position) {
        // The size is dropped; the call matters because it throws for a header that cannot be
        // read. Damage further into the file shows only in decode.
        sizeOf(position);
    }
}

// The returned image is the member picture_, which the next call replaces.
const QImage& Originals::decode(int position, QSize size) {
    read(position, Whole);
    QSize full;
    picture_ = vcm::DecodeJpegCovering(bytes_.data(), bytes_.size(), size, pixels_, full);
    if (picture_.isNull()) {
        refuse(position, QStringLiteral("cannot be decoded: it is damaged."));
    }
    return picture_;
}

} // namespace exporter
