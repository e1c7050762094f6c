/*
 * Checks whether a finished movie can take more frames, gets the capture driver to deliver that
 * movie's format, and copies the movie under a new name. The format travels as packed bytes: it is
 * read from the movie once the frame count holds up, then compared with the driver's current one
 * and, if need be, handed to the driver. Damaged or foreign movies and failed copies surface as
 * fs::FileError, while a refusal by the driver or the animator comes back as false.
 */
#include "shell/ContinueTake.h"

#include "capture/CaptureDriver.h"
#include "movie/MovieParts.h"
#include "movie/MovieScan.h"
#include "platform/fs/File.h"
#include "platform/fs/FileError.h"
#include "platform/win/LittleEndian.h"
#include "platform/win/Records.h"
#include "platform/winui/MessageBox.h"

#include <algorithm>
#include <cstdlib>

namespace shell {
namespace {

constexpr std::size_t HeaderBytes = 40; // the bitmap header; its colour table or masks follow

// The header fields that two formats are compared and described by. All stay zero when the format
// is too short to hold a header, so a width of 0 also means unreadable.
struct Facts {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint16_t bits = 0;
    std::uint32_t compression = 0;
};

Facts factsOf(const PackedFormat& f) {
    if (f.size() < HeaderBytes) {
        return {};
    }
    return {static_cast<std::int32_t>(win::loadLE32(f.data() + 4)),
            static_cast<std::int32_t>(win::loadLE32(f.data() + 8)), win::loadLE16(f.data() + 14),
            win::loadLE32(f.data() + 16)};
}

// The code holds its first character in the lowest byte: 0x47504A4D yields 4D, 4A, 50, 47, which
// reads "MJPG". Trimming drops the spaces that pad shorter codes.
QString fourCCText(std::uint32_t code) {
    QString text;
    for (int shift = 0; shift < 32; shift += 8) {
        text += QLatin1Char(static_cast<char>((code >> shift) & 0xFF));
    }
    return text.trimmed();
}

// Every piece of a large movie's copy moves the bar once.
constexpr std::int64_t CopyPiece = std::int64_t{4} << 20;

} // namespace

QString FormatText(const PackedFormat& format) {
    const Facts f = factsOf(format);
    QString kind;
    if (f.compression == win::BI_RGB || f.compression == win::BI_BITFIELDS) {
        kind = f.bits <= 8 ? QStringLiteral("%1-bit with a palette").arg(f.bits)
                           : QStringLiteral("%1-bit RGB").arg(f.bits);
    } else {
        kind = fourCCText(f.compression);
    }
    // A bitmap height may be negative to mark rows stored top down, so the text shows its absolute
    // value.
    return QStringLiteral("%1x%2 %3").arg(f.width).arg(std::abs(f.height)).arg(kind);
}

bool SameFormat(const PackedFormat& a, const PackedFormat& b) {
    const Facts x = factsOf(a);
    const Facts y = factsOf(b);
    // The size checks must come first, since they keep the iterators past the header valid. The
    // four-iterator std::equal also fails on tails of different length. Header fields outside
    // Facts do not count.
    return a.size() >= HeaderBytes && b.size() >= HeaderBytes && x.width == y.width &&
           x.height == y.height && x.bits == y.bits && x.compression == y.compression &&
           std::equal(a.begin() + HeaderBytes, a.end(), b.begin() + HeaderBytes, b.end());
}

namespace {

// The frames of a movie that went on past its first part, when every count agrees with them.
std::optional<std::int32_t> wholeFramesOfParts(fs::File& file, const movie::MovieHeader& header) {
    const auto parted = movie::ReadPartedMovie(file, header);
    return parted && parted->complete
               ? std::optional(static_cast<std::int32_t>(parted->frames.size()))
               : std::nullopt;
}

} // namespace

PackedFormat ContinuableMovieFormat(const QString& movie) {
    fs::File file = fs::File::OpenRead(movie);
    const auto header = movie::FindMovieHeader(file);
    if (!header) {
        throw fs::FileError(QStringLiteral("\"%1\" is not a movie of Kadrino's takes: a take "
                                           "goes on only in a movie that Kadrino made.")
                                .arg(movie));
    }
    const auto frames = header->superIndex > 0 ? wholeFramesOfParts(file, *header)
                                               : movie::CompleteMovieFrames(file, header->movi);
    // No value means the counts disagree; a sound movie with zero frames passes here and is turned
    // down next, with its own message.
    if (!frames) {
        throw fs::FileError(QStringLiteral("The movie \"%1\" is damaged: its header or its index "
                                           "does not fit its frames. A take goes on only in a "
                                           "whole movie.")
                                .arg(movie));
    }
    if (*frames == 0) {
        throw fs::FileError(QStringLiteral("The movie \"%1\" holds no frame.").arg(movie));
    }
    PackedFormat format = movie::MovieVideoFormat(file);
    if (factsOf(format).width <= 0) {
        throw fs::FileError(
            QStringLiteral("The movie \"%1\" has no video format Kadrino can read.").arg(movie));
    }
    return format;
}

// Whether the driver can deliver it is known only by asking it to; a format it takes is given
// back at once, so that nothing changes before the animator says so.
bool DriverDeliversFormat(const PackedFormat& movie, const QString& movieName) {
    const PackedFormat now = capture::CaptureVideoFormat();
    if (SameFormat(now, movie)) {
        return true;
    }
    const QString wanted = FormatText(movie);
    QString delivered = FormatText(now);
    if (delivered == wanted) {
        delivered += QStringLiteral(" with another colour table");
    }
    // This switch is only a trial: on success the old format is put back before the question is
    // asked.
    if (!capture::SetCaptureVideoFormat(movie)) {
        win::ShowMessage(QStringLiteral("The take in %1 cannot go on: its frames are %2, which "
                                        "the capture driver cannot deliver (it delivers %3).")
                             .arg(movieName, wanted, delivered));
        return false;
    }
    capture::SetCaptureVideoFormat(now);
    const int answer = win::MessageBox(
        QStringLiteral("The frames of %1 are %2; the capture driver delivers %3 now. Switch the "
                       "capture driver to %2 and go on with the take?")
            .arg(movieName, wanted, delivered),
        QStringLiteral("Kadrino"), win::MB_YESNO | win::MB_ICONQUESTION);
    // Yes switches the driver a second time, and that result decides; No leaves the restored
    // format alone.
    return answer == win::IDYES && capture::SetCaptureVideoFormat(movie);
}

bool CopyForTake(const QString& from, const QString& via, const QString& to,
                 const CopyProgress& progress) {
    fs::File source = fs::File::OpenRead(from);
    const std::int64_t total = source.Length();
    if (fs::KindOf(via) == fs::EntryKind::Regular) {
        fs::DeleteFile(via);
    }
    bool whole = false;
    try {
        fs::File copy = fs::File::Create(via);
        std::vector<std::uint8_t> piece;
        std::int64_t done = 0;
        // Progress is called before each piece and once more at the end: 10 MiB gives calls at 0,
        // 4, 8 and 10 MiB around pieces of 4, 4 and 2. An empty source gets one call.
        while (progress(done, total) && done < total) {
            piece.resize(static_cast<std::size_t>(std::min(CopyPiece, total - done)));
            source.ReadExactAt(done, {piece});
            copy.WriteAt(done, {piece});
            done += std::ssize(piece);
        }
        // Judged by bytes, so a false from the last call, when everything is copied, no longer
        // cancels.
        whole = done == total;
        if (whole) {
            copy.Flush();
        }
        // Closed before the rename or the delete below, as Windows can refuse either on an open
        // file.
        copy.Close();
        if (whole) {
            fs::RenameFile(via, to);
        }
    } catch (const fs::FileError&) {
        // Creating the copy may itself have failed, so there may be nothing to delete.
        if (fs::KindOf(via) == fs::EntryKind::Regular) {
            fs::DeleteFile(via);
        }
        throw;
    }
    if (!whole) {
        fs::DeleteFile(via);
    }
    return whole;
}

} // namespace shell
