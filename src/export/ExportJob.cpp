/*
 * Exports one take to a movie file or a folder of numbered pictures, one frame for each call of
 * step. The constructor opens the take, works out its facts and the plan, checks the originals and
 * the destination, and only then lets start create anything on the disk. Each step passes a frame
 * from frameAt to the encoder, and the last one also finishes the encoder and renames the
 * temporary entry to the destination. File and encoder errors met while writing go through
 * failWriting, which clears the temporary output before it throws.
 */
#include "export/ExportJob.h"

#include "export/ExportError.h"
#include "export/Originals.h"
#include "platform/encoder/Encoder.h"
#include "platform/fs/File.h"
#include "platform/fs/FileError.h"
#include "platform/fs/Paths.h"
#include "platform/mci/StoredFrames.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cerrno>
#include <cmath>

namespace exporter {
namespace {

using Kind = ExportError::Kind;

// The picture borrows the image's pixels, so the image must stay unchanged while the picture is in
// use. With crop only the width and height shrink and the stride stays the image's: a 641 pixel
// wide frame planned at 640 loses its last column without a copy.
encoder::Picture pictureOf(const QImage& image, const Plan& plan) {
    encoder::Picture p;
    p.bits = image.constBits();
    p.stride = image.bytesPerLine();
    p.width = plan.crop ? plan.settings.width : image.width();
    p.height = plan.crop ? plan.settings.height : image.height();
    return p;
}

// A name in the target folder that nothing holds, so that the export never writes over a file.
QString temporaryNameFor(const QString& destination) {
    const QFileInfo info(destination);
    // For "/out/walk.mp4" and process 812 the stem is "/out/.walk.mp4.part-812"; if that is taken,
    // "-1", "-2" and so on are tried. Staying in the target folder makes the last step a plain
    // rename.
    const QString stem = QStringLiteral("%1/.%2.part-%3")
                             .arg(info.absolutePath(), info.fileName())
                             .arg(QCoreApplication::applicationPid());
    QString name = stem;
    for (int n = 1; fs::KindOf(name) != fs::EntryKind::None; ++n) {
        name = QStringLiteral("%1-%2").arg(stem).arg(n);
    }
    return name;
}

// The caller's kind tells what a bad path means: MissingTake for the take, WriteFailed for the
// destination.
QString hostPathOf(const QString& path, Kind kind) {
    try {
        return fs::HostPath(path);
    } catch (const fs::FileError& e) {
        throw ExportError(kind, e.text());
    }
}

int framePeriodRate(const win::AVISTREAMINFOA& info) {
    // A zero scale would divide by zero and a zero rate gives no speed, so either falls back to
    // 15.
    if (info.dwScale == 0 || info.dwRate == 0) {
        return 15;
    }
    // Rounded to whole frames per second: 30000/1001 gives 30. A rate of 1/5 rounds to 0 and is
    // raised to 1.
    return std::max(1, static_cast<int>(std::lround(double(info.dwRate) / info.dwScale)));
}

} // namespace

// Once start succeeds exactly one of the two is set, and the other code tests movie to tell which.
struct ExportJob::Writers {
    std::unique_ptr<encoder::MovieWriter> movie;
    std::unique_ptr<encoder::StillWriter> still;
};

QString ExportJob::destinationOf(const QString& out, Target target) {
    if (!isSequence(target)) {
        return out;
    }
    // Only the last extension goes: "/out/walk.v2.png" becomes the folder "/out/walk.v2".
    const QFileInfo info(out);
    return QStringLiteral("%1/%2").arg(info.path(), info.completeBaseName());
}

ExportJob::ExportJob(const QString& take, const QString& out, const Choices& choices,
                     Replace replace)
    : take_(take), choices_(choices), replace_(replace) {
    if (fs::KindOf(hostPathOf(take, Kind::MissingTake)) == fs::EntryKind::None) {
        throw ExportError(Kind::MissingTake, QStringLiteral("There is no take \"%1\".").arg(take));
    }
    win::AVISTREAMINFOA info{};
    frames_ = mci::StoredFrames::open(take, info);
    if (!frames_) {
        throw ExportError(Kind::DamagedTake,
                          QStringLiteral("\"%1\" is not a movie Kadrino can read.").arg(take));
    }
    const TakeFacts facts = factsOf(info);
    plan_ = makePlan(facts, choices);
    // factsOf has set originals_ if the choices ask for them. Only the headers in the planned
    // range are read here.
    if (originals_) {
        originals_->check(plan_.first, plan_.last);
        originalsSize_ = plan_.crop ? QSize(facts.width, facts.height)
                                    : QSize(plan_.settings.width, plan_.settings.height);
    }
    destination_ = destinationOf(hostPathOf(out, Kind::WriteFailed), choices.target);
    const fs::EntryKind there = fs::KindOf(destination_);
    // Replace::Yes helps only when a movie meets a regular file. A folder of that name, or
    // anything at all in the way of a sequence, is refused before any frame is encoded.
    if (there != fs::EntryKind::None &&
        (replace_ == Replace::No || there != fs::EntryKind::Regular || isSequence(choices.target))) {
        throw ExportError(Kind::Exists, QStringLiteral("\"%1\" exists already.").arg(destination_));
    }
    if (fs::KindOf(QFileInfo(destination_).absolutePath()) != fs::EntryKind::Folder) {
        throw ExportError(Kind::WriteFailed, QStringLiteral("There is no folder \"%1\".")
                                                 .arg(QFileInfo(destination_).absolutePath()));
    }
    start();
}

// The take's frames and rate, and the size of its first frame in the range: of the movie frame,
// or of its original.
TakeFacts ExportJob::factsOf(const win::AVISTREAMINFOA& info) {
    TakeFacts facts;
    facts.frames = static_cast<int>(info.dwLength);
    facts.rate = framePeriodRate(info);
    // An empty take has no frame to probe for a size.
    if (facts.frames <= 0) {
        return facts;
    }
    // makePlan has not judged the range yet, so a first frame outside the take must not be read:
    // 50 in a take of 20 frames probes frame 0.
    const int probe = choices_.first >= 0 && choices_.first < facts.frames ? choices_.first : 0;
    if (choices_.fromOriginals) {
        originals_ =
            std::make_unique<Originals>(hostPathOf(take_, Kind::MissingTake), facts.frames);
        const QSize size = originals_->sizeOf(probe);
        facts.width = size.width();
        facts.height = size.height();
    } else {
        const QImage& first = frameAt(probe);
        facts.width = first.width();
        facts.height = first.height();
    }
    return facts;
}

ExportJob::~ExportJob() {
    // After a finished export the output has its final name and must stay; a job dropped midway
    // cleans up here.
    if (!finished_) {
        removeTemporary();
    }
}

int ExportJob::totalSteps() const {
    // A GIF of 48 frames takes 96 steps. Held copies do not count, since one step writes them all.
    const bool studies = plan_.settings.codec == encoder::Codec::Gif;
    return plan_.takeFrames() * (studies ? 2 : 1);
}

void ExportJob::start() {
    temporary_ = temporaryNameFor(destination_);
    writers_ = std::make_unique<Writers>();
    // This runs inside the constructor, and a constructor that throws gets no destructor call, so
    // failWriting has to do the cleaning up.
    try {
        if (isSequence(choices_.target)) {
            fs::CreateFolder(temporary_);
            writers_->still = encoder::StillWriter::create(plan_.settings);
        } else {
            writers_->movie = encoder::MovieWriter::create(fs::File::Create(temporary_), plan_.settings);
        }
    } catch (const fs::FileError& e) {
        failWriting(e.text(), e.code());
    } catch (const encoder::EncodeError& e) {
        failWriting(e.text(), e.fileError());
    }
}

// The reference is to a buffer that the next call overwrites, so a frame must be handed on before
// the next is fetched. A frame that cannot be read removes the temporary output before the error
// leaves.
const QImage& ExportJob::frameAt(int position) {
    if (originals_) {
        try {
            return originals_->decode(position, originalsSize_);
        } catch (const ExportError&) {
            removeTemporary();
            throw;
        }
    }
    if (!frames_->draw(position, picture_)) {
        removeTemporary();
        throw ExportError(Kind::DamagedTake, QStringLiteral("Frame %1 of \"%2\" cannot be read.")
                                                 .arg(position + 1)
                                                 .arg(take_));
    }
    return picture_;
}

void ExportJob::step() {
    if (finished_) {
        return;
    }
    try {
        // With 10 frames from position 5, steps 0 to 9 study positions 5 to 14; step 10 then
        // starts over at 5 through the remainder below and writes.
        const bool studying = writers_->movie && writers_->movie->wantsStudy() &&
                              done_ < plan_.takeFrames();
        if (studying) {
            writers_->movie->study(pictureOf(frameAt(plan_.first + done_), plan_));
        } else {
            writeFrame(plan_.first + done_ % plan_.takeFrames());
        }
        ++done_;
        // Finishing inside the same try means that a failed flush or rename is cleaned up like a
        // failed frame.
        if (done_ == totalSteps()) {
            finishUp();
        }
    } catch (const fs::FileError& e) {
        failWriting(e.text(), e.code());
    } catch (const encoder::EncodeError& e) {
        failWriting(e.text(), e.fileError());
    }
}

void ExportJob::writeFrame(int position) {
    const encoder::Picture picture = pictureOf(frameAt(position), plan_);
    if (writers_->movie) {
        writers_->movie->write(picture, plan_.copies);
        return;
    }
    writers_->still->send(picture);
    // The encoder may hand back no picture yet, or several at once, so the copies wait in a queue
    // until their picture comes out.
    stillCopies_.push_back(plan_.copies);
    writeReadyStills();
}

// Each picture the encoder has finished, in as many numbered files as the frame is held.
void ExportJob::writeReadyStills() {
    // The width comes from the whole video, so names sort in order: 120 frames give 4 digits,
    // 12000 give 5.
    const int digits = std::max(4, static_cast<int>(QString::number(plan_.videoFrames()).size()));
    while (const std::optional<QByteArray> bytes = writers_->still->receive()) {
        const int copies = stillCopies_.front();
        stillCopies_.pop_front();
        for (int i = 0; i < copies; ++i) {
            // Numbers run on over the copies: with each frame held for 2, the third picture
            // becomes 0005 and 0006.
            const QString name = QStringLiteral("%1/%2-%3.%4")
                                     .arg(temporary_, QFileInfo(destination_).fileName())
                                     .arg(stills_.size() + 1, digits, 10, QLatin1Char('0'))
                                     .arg(extensionOf(choices_.target));
            fs::File file = fs::File::Create(name);
            // Listed before the write, so that removeTemporary also deletes a file whose write
            // failed.
            stills_.append(name);
            file.Write(bytes->constData(), static_cast<std::size_t>(bytes->size()));
        }
    }
}

void ExportJob::finishUp() {
    if (writers_->movie) {
        writers_->movie->finish();
    } else {
        writers_->still->finish();
        // Finishing can release pictures the encoder still held; they must be in the folder before
        // it is renamed.
        writeReadyStills();
        // The pictures and their names on the disk before the folder gets its own name.
        fs::SyncFileSystemOf(temporary_);
    }
    // The movie writer took over the open file in start, so it is let go before the rename.
    writers_.reset();
    // The kind is looked up again because the destination may have appeared or gone since the
    // constructor checked it.
    if (replace_ == Replace::Yes && fs::KindOf(destination_) == fs::EntryKind::Regular) {
        fs::ReplaceFile(temporary_, destination_);
    } else {
        fs::RenameFile(temporary_, destination_);
    }
    finished_ = true;
}

void ExportJob::cancel() {
    if (!finished_) {
        removeTemporary();
        // Marked finished, so that later calls of step and the destructor do nothing.
        finished_ = true;
    }
}

// Best effort: a file that cannot be removed now stays under its temporary name, never
// under the chosen one.
void ExportJob::removeTemporary() {
    // The writers go first, before their files are deleted. File errors end in this method because
    // the destructor calls it, and an exception leaving a destructor ends the program.
    writers_.reset();
    try {
        // The pictures go before their folder, which is removed only as an empty one.
        for (const QString& still : stills_) {
            fs::DeleteFile(still);
        }
        stills_.clear();
        // Still empty when the constructor's probe of a frame fails, before start has picked a
        // name.
        if (temporary_.isEmpty()) {
            return;
        }
        if (fs::KindOf(temporary_) == fs::EntryKind::Folder) {
            fs::RemoveEmptyFolder(temporary_);
        } else if (fs::KindOf(temporary_) == fs::EntryKind::Regular) {
            fs::DeleteFile(temporary_);
        }
        temporary_.clear();
    } catch (const fs::FileError&) {
    }
}

void ExportJob::failWriting(const QString& text, int code) {
    removeTemporary();
    finished_ = true;
    if (code == ENOSPC || code == EDQUOT) {
        throw ExportError(Kind::WriteFailed,
                          QStringLiteral("The disk is full; nothing was exported.\n%1").arg(text));
    }
    if (code == EACCES || code == EPERM || code == EROFS) {
        throw ExportError(Kind::WriteFailed,
                          QStringLiteral("The folder may not be written; nothing was exported.\n%1")
                              .arg(text));
    }
    // A code of 0 means that no file error lies behind it, so the encoder itself failed.
    throw ExportError(code != 0 ? Kind::WriteFailed : Kind::Failed,
                      QStringLiteral("Nothing was exported.\n%1").arg(text));
}

} // namespace exporter
