#include "movie/PlayFileAssembly.h"

#include "movie/AsideName.h"
#include "movie/EditJournal.h"
#include "movie/MovieIo.h"
#include "movie/MovieScan.h"
#include "movie/PartIndexes.h"
#include "platform/fs/File.h"
#include "platform/fs/FileError.h"
#include "platform/win/LittleEndian.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <span>
#include <utility>

namespace movie {
namespace {

QString framesText(std::int64_t n) {
    return n == 1 ? QStringLiteral("1 frame") : QStringLiteral("%1 frames").arg(n);
}

[[noreturn]] void refuse(const QString& why) { throw fs::FileError(why); }

void call(const std::function<void()>& operation) {
    if (operation) {
        operation();
    }
}

} // namespace

// The capture file is read, and written only to give back the space of the frames copied out
// of it: where it may not be written, it is read all the same.
fs::File PlayFileAssembly::openCapture(const QString& path) {
    try {
        return fs::File::OpenReadWrite(path);
    } catch (const fs::FileError& e) {
        if (!e.writeRefused()) {
            throw;
        }
    }
    return fs::File::OpenRead(path);
}

PlayFileAssembly::PlayFileAssembly(take::TakeState& take, SingleFrameCapture capture, LogLine log,
                                   FrameFlush flush, CaptureSpace space)
    : take_(take), capture_(std::move(capture)), log_(std::move(log)), flush_(flush),
      space_(space) {}

void PlayFileAssembly::log(const char* line) const {
    if (log_) {
        log_(QString::fromLatin1(line));
    }
}

void PlayFileAssembly::PrepareFiles() {
    PrepareCaptureFile();
    CopyHeader();
}

void PlayFileAssembly::PrepareCaptureFile() {
    CloseWorkingFiles();
    // The edits and the compacting copy of another movie: gone from the disk with the folder
    // sync of the new movie's name.
    for (const QString& leftover :
         {JournalFileFor(take_.PlayFile), CompactCopyFor(take_.PlayFile)}) {
        if (fs::FileExists(leftover)) {
            fs::DeleteFile(leftover);
        }
    }
    if (fs::FileExists(take_.CaptureFile)) {
        fs::DeleteFile(take_.CaptureFile);
    }
    call(capture_.open);
    call(capture_.capture);
    call(capture_.capture);
    call(capture_.close);
    TrimCaptureFile();
    const std::int64_t header = fs::File::OpenRead(take_.CaptureFile).Length();
    take_.CaptureReadOffset =
        std::min((header + BlockSize - 1) / BlockSize * BlockSize, MaxMovieBytes);
}

void PlayFileAssembly::OpenSingleFrameCapture() {
    call(capture_.open);
    captureFile_ = fs::IdentityOf(take_.CaptureFile);
    givenBackTo_ = take_.CaptureReadOffset;
}

void PlayFileAssembly::EnsureCaptureFile() {
    if (!captureFile_) {
        return;
    }
    std::optional<fs::FileIdentity> now = fs::IdentityOf(take_.CaptureFile);
    if (now != captureFile_) {
        log("Capture file lost: opening it again.");
        openCaptureAgain(QStringLiteral("was removed or replaced during the take and cannot be "
                                        "opened again"));
        return;
    }
    // Each frame of it is in the movie by now, or was refused: a new file keeps the driver's
    // offsets far from the 4 GB its file holds, however long the take.
    if (take_.CaptureReadOffset >= captureRestart_) {
        log("Capture file grown large: starting it afresh.");
        openCaptureAgain(QStringLiteral("grew large and cannot be started afresh"));
        return;
    }
    // The copy after the driver's write goes by this look: one look at the name per grab.
    captureLook_ = now;
}

// The capture file as Start makes it: the driver's own header, and the next frame after it.
void PlayFileAssembly::openCaptureAgain(const QString& failure) {
    captureHeld_.release();
    call(capture_.close);
    const fs::EntryKind kind = fs::KindOf(take_.CaptureFile);
    if (kind == fs::EntryKind::Regular) {
        fs::DeleteFile(take_.CaptureFile);
    }
    QString why;
    if (kind != fs::EntryKind::Regular && kind != fs::EntryKind::None) {
        why = QStringLiteral("its name is now %1.").arg(fs::KindText(kind));
    } else {
        call(capture_.open);
        captureFile_ = fs::IdentityOf(take_.CaptureFile);
        if (captureFile_) {
            fs::File capture = fs::File::OpenRead(take_.CaptureFile);
            // The next frame lands after the header the driver has just written.
            take_.CaptureReadOffset = std::min(capture.Length(), MaxMovieBytes);
            givenBackTo_ = take_.CaptureReadOffset;
            return;
        }
        why = QStringLiteral("the capture driver did not make it again.");
    }
    refuse(QStringLiteral("The capture file \"%1\" %2: %3 Press Done to keep the %4 grabbed so "
                          "far.")
               .arg(take_.CaptureFile, failure, why, framesText(take_.FrameCount)));
}

void PlayFileAssembly::TrimCaptureFile() {
    log("Deleting Capture File Frames.");
    fs::File file = fs::File::OpenReadWrite(take_.CaptureFile);
    file.Truncate(FindGroup(file, 0, win::FourCC("00db")));
    file.Close();
}

void PlayFileAssembly::CopyHeader() {
    log("Copying Capture File Header.");
    header_.clear();
    headerEnd_ = 0;
    if (fs::FileExists(take_.PlayFile)) {
        fs::DeleteFile(take_.PlayFile);
    }
    fs::File capture = fs::File::OpenRead(take_.CaptureFile);
    fs::File play = fs::File::Create(take_.PlayFile);
    const std::int64_t length = capture.Length();
    if (length > MaxMovieBytes - MovieBlockSize) {
        refuse(QStringLiteral("The header of the capture file \"%1\" is too long to begin a movie.")
                   .arg(take_.CaptureFile));
    }
    take_.CaptureReadOffset = 0;
    take_.PlayWriteOffset = 0;
    std::uint8_t block[MovieBlockSize];
    while (take_.CaptureReadOffset < length) {
        // The last block is written whole; what lies past the header in it is zeros.
        std::memset(block, 0, sizeof block);
        capture.Read(block, sizeof block);
        play.Write(block, sizeof block);
        take_.CaptureReadOffset += MovieBlockSize;
        take_.PlayWriteOffset += MovieBlockSize;
    }
    capture.Close();
    headerEnd_ = take_.PlayWriteOffset;
    // The new movie's name and header are on the disk before its first frame is.
    if (flush_ == FrameFlush::On) {
        play.Flush();
        fs::SyncFolderOf(take_.PlayFile);
    }
    holdMovie(std::move(play));
    movieLength_ = take_.PlayWriteOffset;
}

void PlayFileAssembly::holdMovie(fs::File file) {
    movie_.hold(std::move(file));
    largest_ = movie_.file().LargestLength();
    parts_.reset();
    shift_.reset();
}

void PlayFileAssembly::CopyFrame() {
    log("Copying Frame to PlayFile.");
    start_ = {std::clamp<std::int32_t>(take_.FrameCount - 1, 0, take::MaxFrames),
              take_.PlayWriteOffset};
    placed_.reset();
    std::optional<std::int64_t> captureEnd;
    try {
        copyNewFrame(captureEnd);
    } catch (const MovieChanged& e) {
        abandonFrame(captureEnd, e.text(), Movie::Untouched);
    } catch (const fs::FileError& e) {
        abandonFrame(captureEnd, e.text(), Movie::Written);
    }
}

void PlayFileAssembly::copyNewFrame(std::optional<std::int64_t>& captureEnd) {
    const std::optional<fs::FileIdentity> look = std::exchange(captureLook_, std::nullopt);
    fs::File& capture =
        look ? captureHeld_.at(take_.CaptureFile, look) : captureHeld_.at(take_.CaptureFile);
    // Known before anything else can fail, so that a refused frame is skipped in the capture file.
    std::size_t read = 0;
    try {
        captureEnd = readNewest(capture, read);
    } catch (const fs::FileError&) {
        captureEnd = lengthIfKnown(capture);
        throw;
    }
    fs::File& play = movie_.forGrab(take_.PlayFile, movieLength_);
    refuseUnlessStorable(*captureEnd);
    if (!parts_ && !fitsFirstPart(*captureEnd - take_.CaptureReadOffset)) {
        widen(play); // and holds the wider movie in its place
    }
    if (parts_) {
        copyIntoPart(capture, movie_.file(), *captureEnd, read);
    } else {
        copyIntoFirstPart(capture, movie_.file(), *captureEnd, read);
    }
    // The movie holds the frame now, so the capture file need not: a take takes its own size
    // on the disk, not twice that. Every offset stays as it was.
    if (space_ == CaptureSpace::GivenBack) {
        givenBackTo_ = capture.GiveBack(givenBackTo_, *captureEnd);
    }
}

void PlayFileAssembly::copyIntoFirstPart(fs::File& capture, fs::File& play, std::int64_t captureEnd,
                                         std::size_t read) {
    const std::int64_t frameStart = take_.PlayWriteOffset;
    const std::span<const std::uint8_t> frameEnd = copyBlocks(capture, play, captureEnd, read);
    WriteIndex(play, frameEnd);
    // The frame's first block, which holds its chunk header, follows its other blocks and the
    // index written with them, once those are on the disk: whatever a power cut keeps, a chunk
    // header on the disk stands for a whole frame.
    if (flush_ == FrameFlush::On && !frameEnd.empty()) {
        play.Flush();
    }
    play.WriteAt(frameStart, {firstBlock_});
    RewriteHeader(play);
    // The last write of a grab: once this returns, the whole frame is on the disk.
    if (flush_ == FrameFlush::On) {
        play.Flush();
    }
    movieLength_ = take_.PlayWriteOffset + IndexBytes(take_.FrameCount);
}

// The four writes of a grab past the first part, each of which leaves a movie that every reader
// plays with the frames before it or with it too.
void PlayFileAssembly::copyIntoPart(fs::File& capture, fs::File& play, std::int64_t captureEnd,
                                    std::size_t read) {
    placed_ = parts_->place(take_.PlayWriteOffset, captureEnd - take_.CaptureReadOffset);
    const PartWriter::Place& at = *placed_;
    take_.PlayWriteOffset = at.chunk;
    const std::span<const std::uint8_t> frameEnd = copyBlocks(capture, play, captureEnd, read);
    const std::vector<std::uint8_t> head =
        at.newPart ? parts_->newPartHead(at) : std::vector<std::uint8_t>{};
    // A frame of a few blocks goes in one write, the new part's head with it.
    const std::int64_t endAt = take_.PlayWriteOffset - std::ssize(frameEnd);
    if (endAt == at.chunk + BlockSize) {
        play.WriteAt(at.chunk - std::ssize(head), {head, firstBlock_, frameEnd});
    } else {
        play.WriteAt(at.chunk - std::ssize(head), {head, firstBlock_});
        play.WriteAt(endAt, {frameEnd});
    }
    if (flush_ == FrameFlush::On) {
        play.Flush();
    }
    const take::FrameIndexEntry frame =
        take_.FrameIndex[static_cast<std::size_t>(take_.FrameCount - 1)];
    parts_->writeEntry(play, at, frame);
    parts_->add(at, frame);
    try {
        parts_->writeCounts(play, take_.PlayWriteOffset);
        if (flush_ == FrameFlush::On) {
            play.Flush();
        }
    } catch (const fs::FileError&) {
        // The counts held stay the disk's as they were, which the movie is put back to.
        parts_->takeBackAdd();
        throw;
    }
    movieLength_ = take_.PlayWriteOffset;
    placed_.reset();
}

// The movie is copied once into a file with a header that has room for the parts after the
// first, which then replaces it; every offset into it moves by the header's growth.
void PlayFileAssembly::widen(fs::File& play) {
    const QString copy = CompactCopyFor(take_.PlayFile);
    if (fs::KindOf(copy) == fs::EntryKind::Regular) {
        fs::DeleteFile(copy);
    }
    refuseUnlessRoomToWiden();
    std::vector<std::uint8_t> header(static_cast<std::size_t>(headerEnd_));
    play.ReadExactAt(0, {header});
    const std::span<const take::FrameIndexEntry> frames =
        std::span(take_.FrameIndex).first(static_cast<std::size_t>(start_.frames));
    std::optional<fs::File> to;
    std::optional<PartWriter> widened;
    try {
        to = fs::File::Create(copy);
        widened = PartWriter::Widen(play, *to, header, frames, take_.PlayWriteOffset, limits_);
    } catch (const fs::FileError&) {
        if (fs::KindOf(copy) == fs::EntryKind::Regular) {
            fs::DeleteFile(copy);
        }
        throw;
    }
    // The undo history names offsets of the old movie: it goes before the movie does.
    const QString journal = JournalFileFor(take_.PlayFile);
    if (fs::KindOf(journal) == fs::EntryKind::Regular) {
        fs::DeleteFile(journal);
        fs::SyncFolderOf(journal);
    }
    // Once renamed, the wider movie is the take's, even when the folder's sync after it fails.
    const fs::FileIdentity wide = to->Identity();
    std::exception_ptr failed;
    try {
        fs::ReplaceFile(copy, take_.PlayFile);
    } catch (const fs::FileError&) {
        if (fs::IdentityOf(take_.PlayFile) != wide) {
            throw;
        }
        failed = std::current_exception();
    }
    // Held under its own name where that opens; else as it was written, which is the same file.
    try {
        to = fs::File::OpenReadWrite(take_.PlayFile);
    } catch (const fs::FileError&) {
        failed = failed ? failed : std::current_exception();
    }
    holdWidened(std::move(*to), std::move(*widened));
    if (failed) {
        std::rethrow_exception(failed);
    }
}

void PlayFileAssembly::WidenForEdit(std::span<const take::FrameIndexEntry> sources) {
    fs::File& play = MovieForEdit();
    // The widening ends the history, so the copies are placed as the wider movie will hold them
    // and the edit is refused before it when they cannot follow it.
    const std::int64_t firstEnd =
        WidenedFirstPartEnd(take_.PlayWriteOffset, take_.FrameCount, wideningShift());
    if (!sources.empty()) {
        const PartedCopies copies = PartWriter::PlaceAfterWidening(sources, firstEnd, limits_);
        refuseUnlessRoomForCopies(copies, firstEnd, firstEnd);
    }
    start_ = {take_.FrameCount, take_.PlayWriteOffset};
    log("Widening PlayFile past its first part for the edit.");
    widen(play);
}

// The copy is as large as the first part: a disk without room for it is told before a block
// of it is written.
void PlayFileAssembly::refuseUnlessRoomToWiden() {
    const std::int64_t copy =
        WidenedFirstPartEnd(take_.PlayWriteOffset, start_.frames, wideningShift());
    const std::int64_t free = freeBytes_(take_.PlayFile);
    if (free < copy) {
        constexpr std::int64_t MB = 1000 * 1000;
        refuse(QStringLiteral("The take cannot go on past its movie's first part: that copies "
                              "the first part once, which needs %1 MB free on the disk of "
                              "\"%2\", and it has %3 MB. Free some space on it, or press Done "
                              "to save the take.")
                   .arg((copy + MB - 1) / MB)
                   .arg(take_.PlayFile)
                   .arg(free / MB));
    }
}

// Every offset into the movie moves with its frames, and the grab goes on in its parts.
void PlayFileAssembly::holdWidened(fs::File movie, PartWriter widened) {
    holdMovie(std::move(movie));
    const std::int64_t shift = widened.shift();
    for (std::size_t i = 0; i < static_cast<std::size_t>(start_.frames); ++i) {
        take_.FrameIndex[i].offset += shift;
    }
    take_.PlayWriteOffset = WidenedFirstPartEnd(take_.PlayWriteOffset, start_.frames, shift);
    start_.playWriteOffset = take_.PlayWriteOffset;
    movieLength_ = take_.PlayWriteOffset;
    headerEnd_ += shift;
    header_.clear();
    parts_ = std::move(widened);
    if (widened_) {
        widened_(shift);
    }
}

QString PlayFileAssembly::KeepMovie(const QDateTime& now) {
    if (!movie_.held()) {
        return take_.PlayFile;
    }
    if (movie_.file().Length() != movieLength_) {
        putBackToWholeFrames();
    }
    if (movie_.isUnder(take_.PlayFile)) {
        return take_.PlayFile;
    }
    return PutBeside(take_.PlayFile, QStringLiteral("take"), now,
                     [this](const QString& name) { fs::CopyToNewName(movie_.file(), name); });
}

// The frames whose blocks the movie still holds whole, with the header and index for them.
void PlayFileAssembly::putBackToWholeFrames() {
    if (parts_) {
        return; // its parts are put right by the rescue, as a leftover's are
    }
    const std::int64_t length = movie_.file().Length();
    const std::span<const take::FrameIndexEntry> frames = take::TakeFrames(take_);
    const auto count = static_cast<std::int32_t>(frames.size());
    std::int32_t whole = 0;
    std::int64_t end = headerEnd_;
    for (; whole < count; ++whole) {
        const std::int64_t blocksEnd = whole + 1 < count
                                           ? frames[static_cast<std::size_t>(whole) + 1].offset
                                           : take_.PlayWriteOffset;
        if (blocksEnd > length) {
            break;
        }
        end = blocksEnd;
    }
    take_.FrameCount = whole;
    take_.PlayWriteOffset = end;
    putBack();
}

void PlayFileAssembly::HoldMovie() {
    holdMovie(fs::File::OpenReadWrite(take_.PlayFile));
    movieLength_ = movie_.file().Length();
    header_.clear();
    parts_ = PartWriter::Read(movie_.file(), limits_);
    if (parts_) {
        headerEnd_ = std::ssize(parts_->header());
        return;
    }
    const auto movi = FindMovieList(movie_.file());
    headerEnd_ = movi ? *movi + 4 : 0;
}

fs::File& PlayFileAssembly::MovieForEdit() { return movie_.forGrab(take_.PlayFile, movieLength_); }

PartedCopies PlayFileAssembly::PlaceCopies(std::span<const take::FrameIndexEntry> sources) {
    if (!parts_ || sources.empty()) {
        return {};
    }
    PartedCopies copies = parts_->placeCopies(sources, take_.PlayWriteOffset);
    refuseUnlessRoomForCopies(copies, take_.PlayWriteOffset, 0);
    return copies;
}

// The copies end within the movie's 1 TB and its file system, and the disk has room for them
// from `from` on, with `widening` bytes more for the wider copy of the first part.
void PlayFileAssembly::refuseUnlessRoomForCopies(const PartedCopies& copies, std::int64_t from,
                                                 std::int64_t widening) const {
    const std::int64_t end = ChunkBlocksEnd(copies.places.back());
    refuseUnlessFileHolds(end, QStringLiteral("The edit would grow the movie"));
    const std::int64_t need = widening + end - from;
    const std::int64_t free = freeBytes_(take_.PlayFile);
    if (free < need) {
        constexpr std::int64_t MB = 1000 * 1000;
        const QString copied = framesText(std::ssize(copies.places));
        refuse(QStringLiteral("The edit %1, which needs %2 MB free on the disk of \"%3\", and it "
                              "has %4 MB. Free some space on it, or press Done to save the take.")
                   .arg(widening > 0
                            ? QStringLiteral("takes the movie past its first part, which copies "
                                             "the first part once, and copies %1 to its end")
                                  .arg(copied)
                            : QStringLiteral("copies %1 to the end of the movie").arg(copied))
                   .arg((need + MB - 1) / MB)
                   .arg(take_.PlayFile)
                   .arg(free / MB));
    }
}

void PlayFileAssembly::WriteEditedIndex(std::span<const take::FrameIndexEntry> touched,
                                        const PartedCopies& copies) {
    if (parts_) {
        writeEditedParts(touched, copies);
        return;
    }
    fs::File& play = heldMovie();
    WriteIndex(play, {});
    movieLength_ = take_.PlayWriteOffset + IndexBytes(take_.FrameCount);
    play.Truncate(movieLength_);
    writeHeader(play);
    if (flush_ == FrameFlush::On) {
        play.Flush();
    }
}

// The parts are where the disk has them before the edit; those its copies begin are new.
void PlayFileAssembly::writeEditedParts(std::span<const take::FrameIndexEntry> touched,
                                        const PartedCopies& copies) {
    fs::File& play = heldMovie();
    const std::optional<PartLayout> layout = ReadPartLayout(play, take_.PlayWriteOffset);
    if (!layout) {
        refuse(QStringLiteral("The first part of the movie \"%1\" is not as Kadrino wrote it.")
                   .arg(take_.PlayFile));
    }
    const std::span<const take::FrameIndexEntry> live = take::TakeFrames(take_);
    WritePartIndexes(play, *layout, live, touched, copies.fresh);
    movieLength_ = take_.PlayWriteOffset;
    if (flush_ == FrameFlush::On) {
        play.Flush();
    }
    parts_->followEdit(play, live, copies);
}

void PlayFileAssembly::CloseWorkingFiles() {
    captureHeld_.release();
    movie_.release();
}

fs::File& PlayFileAssembly::heldMovie() {
    if (!movie_.held()) {
        movie_.hold(fs::File::OpenReadWrite(take_.PlayFile));
    }
    return movie_.file();
}

// A frame enters the movie only when the capture driver appended it as whole blocks and the
// movie can still address it.
void PlayFileAssembly::refuseUnlessStorable(std::int64_t captureEnd) {
    if (take_.FrameCount > take::MaxFrames) {
        refuse(QStringLiteral("A movie holds at most %1 frames.").arg(take::MaxFrames));
    }
    if (take_.FrameCount + leftOut_ > take::MaxFrames) {
        refuse(QStringLiteral("A movie holds at most %1 frames, with the %2 that edits left out "
                              "of the take. Press Done to save it.")
                   .arg(take::MaxFrames)
                   .arg(leftOut_));
    }
    if (take_.FrameCount < 1) {
        refuse(QStringLiteral("No frame was counted for the copy."));
    }
    const std::int64_t growth = captureEnd - take_.CaptureReadOffset;
    if (growth <= 0) {
        refuse(QStringLiteral("The capture file \"%1\" did not grow: the capture driver stored no "
                              "frame.")
                   .arg(take_.CaptureFile));
    }
    if (growth % MovieBlockSize != 0) {
        refuse(QStringLiteral("The capture file \"%1\" grew by %2 bytes, not by whole blocks of "
                              "%3 bytes.")
                   .arg(take_.CaptureFile)
                   .arg(growth)
                   .arg(MovieBlockSize));
    }
    const std::int64_t length = lengthAfter(growth);
    refuseUnlessFileHolds(captureEnd > MaxMovieBytes ? captureEnd : length,
                          QStringLiteral("The movie would grow"));
}

// A movie of that length is more than a movie holds, or than its file system does.
void PlayFileAssembly::refuseUnlessFileHolds(std::int64_t length, const QString& grows) const {
    if (length > MaxMovieBytes) {
        refuse(QStringLiteral("%1 past 1 TB, the most that it can hold.").arg(grows));
    }
    if (length > largest_) {
        refuse(QStringLiteral("%1 past %2 bytes, the largest file that the file system of \"%3\" "
                              "holds (a FAT32 drive holds 4 GB less a byte). Press Done to save "
                              "the take.")
                   .arg(grows)
                   .arg(largest_)
                   .arg(take_.PlayFile));
    }
}

// How long the movie is once the frame is in it.
std::int64_t PlayFileAssembly::lengthAfter(std::int64_t growth) {
    if (parts_) {
        return parts_->place(take_.PlayWriteOffset, growth).chunk + growth;
    }
    if (fitsFirstPart(growth)) {
        return take_.PlayWriteOffset + growth + IndexBytes(take_.FrameCount);
    }
    if (take_.FrameCount < 2) {
        refuse(QStringLiteral("The newest frame is %1 bytes, more than the first part of a movie "
                              "holds (1 GB).")
                   .arg(growth));
    }
    const std::int64_t firstEnd =
        WidenedFirstPartEnd(take_.PlayWriteOffset, take_.FrameCount - 1, wideningShift());
    if (take_.FrameCount - 1 > limits_.firstFrames || firstEnd > limits_.firstBytes) {
        refuse(QStringLiteral("The movie is larger than the first part of a movie holds (1 GB "
                              "or 32,000 frames), so the take cannot go on past it. Press Done "
                              "to save it."));
    }
    return firstEnd + PartHeadBytes(limits_.partFrames) + growth;
}

// Whether the first part, which AVI 1.0 readers play alone, holds the frame too.
bool PlayFileAssembly::fitsFirstPart(std::int64_t growth) {
    return FitsFirstPart(take_.PlayWriteOffset + growth, take_.FrameCount);
}

bool PlayFileAssembly::FitsFirstPart(std::int64_t dataEnd, std::int64_t frames) {
    return frames <= limits_.firstFrames &&
           WidenedFirstPartEnd(dataEnd, frames, wideningShift()) <= limits_.firstBytes;
}

std::int64_t PlayFileAssembly::wideningShift() {
    if (!shift_) {
        std::vector<std::uint8_t> header(
            static_cast<std::size_t>(std::max<std::int64_t>(headerEnd_, 0)));
        const bool read = !header.empty() && ReadAt(heldMovie(), 0, header.data(), header.size());
        const std::optional<std::int64_t> strfEnd = read ? FormatEnd(header) : std::nullopt;
        shift_ = strfEnd ? WideningShift(*strfEnd, headerEnd_) : 0;
    }
    return *shift_;
}

// Read from the frame's first block, which holds its chunk header.
std::uint32_t PlayFileAssembly::frameSize(std::int64_t captureEnd) const {
    // The chunk's identifier is not looked at: the index names every frame "00db".
    const std::uint32_t size = win::loadLE32(firstBlock_.data() + 4);
    if (size > captureEnd - take_.CaptureReadOffset - ChunkHeaderBytes) {
        refuse(QStringLiteral("The newest frame in the capture file \"%1\" claims %2 bytes, more "
                              "than the capture driver wrote.")
                   .arg(take_.CaptureFile)
                   .arg(size));
    }
    return size;
}

std::optional<std::int64_t> PlayFileAssembly::lengthIfKnown(const fs::File& capture) {
    try {
        return capture.Length();
    } catch (const fs::FileError&) {
        return std::nullopt;
    }
}

// The newest frame's first block and the blocks after it, as far as the buffer holds them, in
// one read: a read that stops short of the buffer's end has found where the driver's file ends,
// so its length needs no call of its own. A frame larger than the buffer, or a read that leaves
// the frame in doubt, asks the file. Returns where the capture file ends; read is how much of
// it the buffers hold from the read offset on.
std::int64_t PlayFileAssembly::readNewest(fs::File& capture, std::size_t& read) {
    const std::int64_t from = take_.CaptureReadOffset;
    read = capture.ReadSomeAt(from, {firstBlock_, copyBuffer_});
    const std::size_t buffers = firstBlock_.size() + copyBuffer_.size();
    if (read > firstBlock_.size() && read < buffers && read % MovieBlockSize == 0 &&
        ChunkHeaderBytes + win::loadLE32(firstBlock_.data() + 4) <= read) {
        return from + static_cast<std::int64_t>(read);
    }
    const std::int64_t end = capture.Length();
    // Room for this frame and a quarter more, so that the next frame of its size is one read.
    const std::int64_t rest = end - from - MovieBlockSize;
    const auto wanted = static_cast<std::size_t>(
        std::clamp<std::int64_t>(rest + rest / 4 + MovieBlockSize, 0, CopyPiece));
    if (copyBuffer_.size() < wanted) {
        copyBuffer_.resize(wanted);
        read = 0;
    }
    return end;
}

// Enters the newest frame in the index and writes its blocks but the first, which waits in
// firstBlock_, and the last piece, which is returned to go in one write with the index; read
// bytes of it are in the buffers already. Both offsets then stand past the frame.
std::span<const std::uint8_t> PlayFileAssembly::copyBlocks(fs::File& capture, fs::File& play,
                                                           std::int64_t captureEnd,
                                                           std::size_t read) {
    const std::int64_t firstRead = take_.CaptureReadOffset;
    const std::int64_t firstWrite = take_.PlayWriteOffset;
    const std::int64_t rest = captureEnd - firstRead - MovieBlockSize;
    const std::span<std::uint8_t> buffer(copyBuffer_);
    std::int64_t done = 0;
    auto piece = [&] {
        return buffer.first(static_cast<std::size_t>(std::min(CopyPiece, rest - done)));
    };
    if (read < MovieBlockSize + piece().size()) {
        capture.ReadExactAt(firstRead, {firstBlock_, piece()});
    }
    AddIndexEntry(take_.PlayWriteOffset, frameSize(captureEnd));
    while (true) {
        const std::span<const std::uint8_t> n = piece();
        const std::int64_t at = firstWrite + MovieBlockSize + done;
        done += static_cast<std::int64_t>(n.size());
        if (done == std::max<std::int64_t>(rest, 0)) {
            const std::int64_t grown = captureEnd - firstRead;
            take_.CaptureReadOffset += grown;
            take_.PlayWriteOffset += grown;
            return n;
        }
        play.WriteAt(at, {n});
        capture.ReadExactAt(firstRead + MovieBlockSize + done, {piece()});
    }
}

// The movie goes back to the frames it held before this one. The capture file keeps the frame,
// so the read offset moves past it: from here on it runs ahead of the write offset, and the
// next grab copies only its own frame.
void PlayFileAssembly::abandonFrame(std::optional<std::int64_t> captureEnd, const QString& reason,
                                    Movie movie) {
    const FrameStart start = start_;
    // The next grab opens the capture file afresh, wherever its name leads by then; the movie
    // stays held, whatever its name leads to.
    captureHeld_.release();
    const std::int64_t frame = std::int64_t{start.frames} + 1;
    take_.FrameCount = start.frames;
    take_.PlayWriteOffset = start.playWriteOffset;
    if (captureEnd && *captureEnd <= MaxMovieBytes) {
        take_.CaptureReadOffset = *captureEnd;
    }
    const QString notAdded =
        QStringLiteral("Frame %1 was not added to the movie. %2").arg(frame).arg(reason);
    if (movie == Movie::Untouched) {
        throw fs::FileError(QStringLiteral("%1 Kadrino still holds the take's movie: press Done "
                                           "to save it.")
                                .arg(notAdded));
    }
    try {
        putBack();
    } catch (const fs::FileError& e) {
        throw fs::FileError(
            QStringLiteral("%1 The movie could not be put back to its %2 either: %3")
                .arg(notAdded, framesText(start.frames), e.text()));
    }
    throw fs::FileError(
        QStringLiteral("%1 The movie keeps its %2.").arg(notAdded, framesText(start.frames)));
}

// The old index fits in blocks the file already has, so this works on a full disk.
void PlayFileAssembly::putBack() {
    fs::File& play = heldMovie();
    movieLength_ = play.Length();
    if (parts_) {
        play.Truncate(take_.PlayWriteOffset);
        movieLength_ = take_.PlayWriteOffset;
        parts_->putBack(play, placed_ ? &*placed_ : nullptr, take_.PlayWriteOffset);
        play.Flush();
        return;
    }
    play.Truncate(take_.PlayWriteOffset + IndexBytes(take_.FrameCount));
    movieLength_ = take_.PlayWriteOffset + IndexBytes(take_.FrameCount);
    writeHeader(play);
    WriteIndex(play, {});
    play.Flush();
}

void PlayFileAssembly::AddIndexEntry(std::int64_t offset, std::uint32_t size) {
    if (take_.FrameCount < 1 || take_.FrameCount > take::MaxFrames) {
        refuse(QStringLiteral("Frame %1 has no place in the movie's index.").arg(take_.FrameCount));
    }
    const auto at = static_cast<std::size_t>(take_.FrameCount - 1);
    if (take_.FrameIndex.size() <= at) {
        take_.FrameIndex.resize(at + 1);
    }
    take_.FrameIndex[at] = {offset, size};
}

void PlayFileAssembly::RewriteHeader() { RewriteHeader(heldMovie()); }

void PlayFileAssembly::RewriteHeader(fs::File& play) {
    log("Re-writing PlayFile Header.");
    if (parts_) {
        parts_->writeCounts(play, take_.PlayWriteOffset);
        return;
    }
    writeHeader(play);
}

// The header goes in one write from its copy in memory, once the "movi" group has been found
// in the take's own header; a movie whose group lies elsewhere is patched number by number.
void PlayFileAssembly::writeHeader(fs::File& play) {
    if (header_.empty() && headerEnd_ > 0) {
        const std::int64_t movi = FindGroup(play, MoviSearchStart, win::FourCC("movi"));
        if (movi + 4 <= headerEnd_) {
            header_.resize(static_cast<std::size_t>(movi));
            play.ReadExactAt(0, {header_});
        }
    }
    if (header_.empty()) {
        patchHeaderInPlace(play);
        return;
    }
    const std::int64_t frames = take_.FrameCount;
    const auto movi = static_cast<std::int64_t>(header_.size());
    win::storeLE32(header_.data() + RiffSizeOffset,
                   static_cast<std::uint32_t>(take_.PlayWriteOffset + IndexEntryBytes * frames));
    win::storeLE32(header_.data() + TotalFramesOffset, static_cast<std::uint32_t>(frames));
    win::storeLE32(header_.data() + StreamLengthOffset, static_cast<std::uint32_t>(frames));
    win::storeLE32(header_.data() + movi - 4,
                   static_cast<std::uint32_t>(take_.PlayWriteOffset - movi));
    play.WriteAt(0, {header_});
}

// The end of the frame data is PlayWriteOffset, never the file's length: until the index is
// written, the tail of the previous index may still lie past it.
void PlayFileAssembly::patchHeaderInPlace(fs::File& play) const {
    const std::int64_t frames = take_.FrameCount;
    Write32At(play, RiffSizeOffset,
              static_cast<std::uint32_t>(take_.PlayWriteOffset + IndexEntryBytes * frames));
    Write32At(play, TotalFramesOffset, static_cast<std::uint32_t>(frames));
    Write32At(play, StreamLengthOffset, static_cast<std::uint32_t>(frames));
    const std::int64_t movi = FindGroup(play, MoviSearchStart, win::FourCC("movi"));
    Write32At(play, movi - 4, static_cast<std::uint32_t>(take_.PlayWriteOffset - movi));
}

void PlayFileAssembly::WriteIndex() {
    if (parts_) {
        return; // each grab past the first part writes its own entry
    }
    WriteIndex(heldMovie(), {});
    movieLength_ = take_.PlayWriteOffset + IndexBytes(take_.FrameCount);
}

// The whole index in one write, which begins with the frame's last bytes when they are given:
// they end where the index begins.
void PlayFileAssembly::WriteIndex(fs::File& play, std::span<const std::uint8_t> frameEnd) {
    const std::span<const take::FrameIndexEntry> frames = take::TakeFrames(take_);
    if (take_.FrameCount < 0 || take_.FrameCount > take::MaxFrames ||
        std::ssize(frames) != take_.FrameCount) {
        refuse(QStringLiteral("A movie of %1 frames cannot be indexed.").arg(take_.FrameCount));
    }
    BuildIndexChunk(index_, frames);
    play.WriteAt(take_.PlayWriteOffset - static_cast<std::int64_t>(frameEnd.size()),
                 {frameEnd, index_});
}

} // namespace movie
