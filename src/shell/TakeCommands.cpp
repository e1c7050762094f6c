/*
 * Carries a take from Start or Continue Take through its grabs to Done, keeping the take's record,
 * the window's controls and the two working files in step. A take can begin only after
 * DeriveWorkingFiles has locked a scratch folder and SetCaptureLinkUp has reported a connected
 * driver; refuseStart checks both. Each grab returns to the live picture, captures into the
 * capture file, has assembly_ copy the frame into the movie and then hands its originals to
 * originals_. Done settles where the movie stands in movie_, closes the files and repeats the save
 * dialog until the movie is saved or discarded, with movieEnd_ carrying the outcome to the status
 * text.
 */
#include "shell/TakeCommands.h"

#include "capture/CaptureDriver.h"
#include "movie/EditJournal.h"
#include "movie/MovieScan.h"
#include "movie/UnfinishedMovie.h"
#include "platform/fs/File.h"
#include "platform/fs/FileError.h"
#include "platform/fs/Paths.h"
#include "platform/fs/Trash.h"
#include "platform/vcl/FileDialogs.h"
#include "platform/vcl/Timer.h"
#include "platform/vcl/TrackBar.h"
#include "platform/win/UserError.h"
#include "platform/winui/MessageBox.h"

#include <QAbstractButton>
#include <QAction>
#include <QDateTime>
#include <QFileInfo>
#include <QLabel>
#include <QProgressDialog>

#include <algorithm>

namespace shell {
namespace {

// The three functions are matched by position: open, capture, close.
movie::SingleFrameCapture captureLink() {
    return {capture::OpenSingleFrameCapture, capture::CaptureSingleFrame,
            capture::CloseSingleFrameCapture};
}

// Calling an empty std::function throws, so hooks without arguments go through here and may be
// left unset.
void call(const std::function<void()>& hook) {
    if (hook) {
        hook();
    }
}

QString framesText(std::int32_t n) {
    return n == 1 ? QStringLiteral("1 frame") : QStringLiteral("%1 frames").arg(n);
}

// Where the host knows the file by another path, both are shown, so that the animator can find it
// outside the program; otherwise the path appears once.
QString described(const QString& path) {
    const QString host = fs::HostPath(path);
    return host == path ? path : QStringLiteral("%1 (%2)").arg(path, host);
}

} // namespace

// The take and the log are held by reference and must outlive this object.
TakeCommands::TakeCommands(take::TakeState& take, TakeControls controls, TakeHooks hooks,
                           take::MessageLog& log)
    : take_(take), c_(std::move(controls)), hooks_(std::move(hooks)), log_(log),
      assembly_(take, captureLink(), [&log](const QString& line) { log.LogMessage(line); }) {
    // Originals are tied to frames by chunk offset, so when the movie's offsets move, theirs move
    // by the same shift before the hook passes it on. The callback holds this, so the object must
    // stay where it was built.
    assembly_.SetWidened([this](std::int64_t shift) {
        originals_.Shift(shift);
        if (hooks_.MovieWidened) {
            hooks_.MovieWidened(shift);
        }
    });
}

// A movie an earlier take left at the working name is kept aside, and its originals with it.
void TakeCommands::rescueUnfinishedMovie() { startOriginals(rescueMovie()); }

// The returned path goes on to startOriginals, so that originals left by the same earlier take can
// follow their movie. It is empty when no movie was moved aside.
QString TakeCommands::rescueMovie() {
    const auto rescued = movie::RescueUnfinishedMovie(take_.PlayFile, QDateTime::currentDateTime());
    if (!rescued || rescued->movedTo.isEmpty()) {
        return {};
    }
    using Outcome = movie::RescuedMovie::Outcome;
    const QString where = described(rescued->movedTo);
    QString text = QStringLiteral("An unfinished movie of %1 from an earlier take was kept as %2.")
                       .arg(framesText(rescued->frames), where);
    // Kept, Repaired and Unrepaired build on the sentence above: 12 frames repaired reads "An
    // unfinished movie of 12 frames from an earlier take was kept as ... Its header and index were
    // repaired." The cases after them replace that sentence, since a frame count would mean
    // nothing there.
    switch (rescued->outcome) {
    case Outcome::Kept:
        break;
    case Outcome::Repaired:
        text += QStringLiteral(" Its header and index were repaired.");
        break;
    case Outcome::Unrepaired:
        text += QStringLiteral(" It was not repaired: %1.").arg(rescued->detail);
        break;
    case Outcome::NoWholeFrame:
        text = QStringLiteral("A movie from an earlier take that holds no whole frame was kept "
                              "as %1.")
                   .arg(where);
        break;
    case Outcome::NotAMovie:
        text = QStringLiteral("A file that is not a movie of Kadrino's takes was found under the "
                              "movie's working name and was kept, unchanged, as %1.")
                   .arg(where);
        break;
    case Outcome::NotAFile:
        text = QStringLiteral("The movie's working name was %1, not a file; it was moved aside "
                              "unread as %2.")
                   .arg(rescued->detail, where);
        break;
    // Returns without a message, and startOriginals is then told of no rescued movie.
    case Outcome::Deleted:
        return {};
    }
    log_.LogMessage(text);
    win::ShowMessage(text);
    return rescued->movedTo;
}

// The originals an earlier take left at the working name go with the movie it left.
void TakeCommands::startOriginals(const QString& rescuedMovie) {
    QString text;
    try {
        const QString aside = originals_.Start(take_.PlayFile, rescuedMovie);
        if (aside.isEmpty()) {
            return;
        }
        text = QStringLiteral("The originals of an earlier take were kept in %1.").arg(aside);
    } catch (const fs::FileError& e) {
        text = QStringLiteral("The originals of an earlier take stay in %1: %2")
                   .arg(originals_.folder(), e.text());
    }
    log_.LogMessage(text);
    win::ShowMessage(text);
}

// The originals beside the movie a take goes on from join the take, to be named by its frames.
void TakeCommands::continueOriginals(const QString& movie) {
    // One offset for each frame, in frame order. The take's index must already describe the
    // continued movie, so LoadEditedTake has to run before this method.
    std::vector<std::int64_t> chunks;
    for (const take::FrameIndexEntry& frame : take::TakeFrames(take_)) {
        chunks.push_back(frame.offset);
    }
    try {
        originals_.ContinueFrom(movie, chunks);
    } catch (const fs::FileError& e) {
        const QString text = QStringLiteral("The originals beside %1 did not all join the take: %2")
                                 .arg(described(movie), e.text());
        log_.LogMessage(text);
        win::ShowMessage(text);
    }
}

// Runs after the movie has its final name and movieEnd_ is set, since it appends to that text. A
// file error here is told but does not undo the save.
void TakeCommands::keepOriginalsBeside(const QString& savedMovie) {
    try {
        const QString at = originals_.MoveBeside(savedMovie);
        if (!at.isEmpty()) {
            log_.LogMessage(QStringLiteral("Its originals were kept in %1.").arg(at));
            movieEnd_ += QStringLiteral(", its originals in %1").arg(at);
        }
    } catch (const fs::FileError& e) {
        const QString text = QStringLiteral("The movie's originals stay in %1: %2")
                                 .arg(originals_.folder(), e.text());
        log_.LogMessage(text);
        win::ShowMessage(text);
    }
}

// A file error is told and ends here, so the caller can carry on with the end of the take.
void TakeCommands::MatchOriginals(const std::vector<std::int64_t>& chunks) {
    try {
        originals_.MatchFrames(chunks);
    } catch (const fs::FileError& e) {
        const QString text =
            QStringLiteral("The originals in %1 are not all named by their frames: %2")
                .arg(originals_.folder(), e.text());
        log_.LogMessage(text);
        win::ShowMessage(text);
    }
}

// The flag follows the movie's own fate: true when the movie was deleted, false when it went to
// the trash. Both ways of failing, a false from Discard and a file error, end in why and share one
// message.
void TakeCommands::discardOriginals(bool forGood) {
    QString why;
    try {
        if (forGood) {
            originals_.Delete();
            return;
        }
        if (originals_.Discard(why)) {
            return;
        }
    } catch (const fs::FileError& e) {
        why = e.text();
    }
    const QString text =
        QStringLiteral("The movie's originals stay in %1: %2").arg(originals_.folder(), why);
    log_.LogMessage(text);
    win::ShowMessage(text);
}

void TakeCommands::DeriveWorkingFiles(char drive) {
    // The path of an empty name, less its last character, is the form in which folders are
    // compared with the lock's.
    const QString folder = fs::DrivePath(drive, QString()).chopped(1);
    // A folder already locked by this object is not locked again. For another folder the new lock
    // is taken first and replaces the old one only on success; after a failure the old lock is
    // still held, so choosing the former drive again succeeds at once and clears lockedOut_.
    if (!lock_ || lock_->folder() != folder) {
        std::optional<fs::FolderLock> lock;
        QString advice;
        try {
            // No lock means that another program holds the folder; an exception means that locking
            // itself failed. The two get different advice, and only the first moves the windows
            // aside.
            lock = fs::FolderLock::Acquire(folder);
            if (!lock) {
                const QString holder = fs::FolderLock::HolderOf(folder);
                lockedOut_ =
                    QStringLiteral("Another Kadrino%1 is using the scratch folder %2.")
                        .arg(holder.isEmpty() ? QString()
                                              : QStringLiteral(" (process %1)").arg(holder),
                             fs::HostPath(folder));
                advice = QStringLiteral("close the other one first.");
                call(hooks_.StandAside);
            }
        } catch (const fs::FileError& e) {
            lockedOut_ = e.text();
            advice = QStringLiteral("choose another scratch drive in the preferences.");
        }
        if (!lock) {
            // The empty names keep later code from touching files in a folder this program does
            // not hold: FormDestroy, for one, skips an empty capture name.
            take_.PlayFile.clear();
            take_.CaptureFile.clear();
            win::ShowMessage(
                QStringLiteral("%1 This Kadrino starts no take there; %2").arg(lockedOut_, advice));
            return;
        }
        lock_ = std::move(lock);
    }
    lockedOut_.clear();
    take_.ScratchDrive = drive;
    take_.CaptureFile = fs::DrivePath(drive, QStringLiteral("cx104.tmp"));
    take_.PlayFile = fs::DrivePath(drive, QStringLiteral("cx103.avi"));
}

// A report of false gives Disabled, not NotYet, so after the first report Start no longer asks the
// animator to wait but points to Reconnect.
void TakeCommands::SetCaptureLinkUp(bool up) { link_ = up ? Link::Up : Link::Disabled; }

// Start needs the working files of a folder of its own and a connected camera.
bool TakeCommands::refuseStart() {
    // This comes first because a failed lock also leaves PlayFile empty, and the next test would
    // then blame the camera.
    if (!lockedOut_.isEmpty()) {
        win::ShowMessage(lockedOut_ + QStringLiteral(" While it is so, no take can start here."));
        return true;
    }
    if (link_ == Link::NotYet || take_.PlayFile.isEmpty()) {
        win::ShowMessage(QStringLiteral("The camera is not connected yet. Press Start again once "
                                        "the video window shows its picture."));
        return true;
    }
    if (link_ == Link::Disabled) {
        win::ShowMessage(QStringLiteral("Video capture is disabled for this session: no capture "
                                        "driver could be connected. Use Special > Reconnect to "
                                        "try again."));
        return true;
    }
    return false;
}

void TakeCommands::OpenButtonClick() {
    if (refuseStart()) {
        return;
    }
    // The rescue must come before the files are prepared: an earlier movie stands at the very name
    // the new take's movie is to have.
    rescueUnfinishedMovie();
    assembly_.PrepareFiles();
    // Otherwise Done would offer the name of a movie that some earlier take went on from.
    continued_.clear();
    beginTake();
    c_.TrackBar->SetMax(0);
    c_.PlayFilePosLabel->setText(QStringLiteral(" 0"));
    // GrabFrame adds one for each frame, so the count must be zero before the first grab. With
    // GrabFrames at 2, Start leaves a take of 2 frames.
    take_.FrameCount = 0;
    NextButtonClick();
}

// The take under way: its single-frame capture open, Grab in Start's place, the setup locked.
void TakeCommands::beginTake() {
    // The capture file has to be prepared by now: Start does it through PrepareFiles, ContinueTake
    // through captureFileFits.
    assembly_.OpenSingleFrameCapture();
    log_.LogMessage(QStringLiteral("Capture file opened for single frame capture."));
    EnableSetupControls(false);
    c_.Source->setEnabled(false);
    c_.Display->setEnabled(false);
    c_.Reconnect->setEnabled(false);
    if (c_.ContinueTake) {
        c_.ContinueTake->setEnabled(false);
    }
    c_.OpenButton->hide();
    c_.NextButton->show();
    c_.NextButton->setFocus(); // the animator presses Enter, grab after grab
    // This is also what makes InTake true.
    c_.CloseButton->setEnabled(true);
    // The enum values index the vector, so transport must list its buttons in the order of
    // TransportButton.
    for (TransportButton b : {MciPlay, MciStepPrevious, MciPlayStartToFinish, MciSeekStart}) {
        c_.transport[b]->setEnabled(true);
    }
}

bool TakeCommands::PrepareToContinue() {
    if (InTake() || refuseStart()) {
        return false;
    }
    rescueUnfinishedMovie();
    return true;
}

std::optional<movie::EditHistory> TakeCommands::ContinueTake(const QString& movie) {
    if (InTake() || refuseStart()) {
        return std::nullopt;
    }
    // The movie's format is settled before anything on the scratch drive is touched, so a movie
    // that cannot go on leaves the working files as they were.
    const std::optional<PackedFormat> format = continuableFormat(movie);
    if (!format) {
        return std::nullopt;
    }
    // The working name must be free for the copy, whether or not PrepareToContinue was called
    // before.
    rescueUnfinishedMovie();
    const QString journal = movie::AsideJournalFor(movie);
    // The order matters: a format that does not fit is found out before a possibly long copy
    // begins, and nothing is copied then.
    if (!captureFileFits(*format, movie) || !copyIntoScratch(movie, journal)) {
        return std::nullopt;
    }
    QString why;
    // Fills the take's record from the copied movie and journal. The originals, the counters and
    // the markers below all read that record, so they have to come after it.
    movie::EditHistory history =
        movie::LoadEditedTake(take_.PlayFile, movie::JournalFileFor(take_.PlayFile), take_, &why);
    assembly_.HoldMovie();
    continued_ = movie;
    continueOriginals(movie);
    beginTake();
    showCounts();
    c_.PlayFilePosLabel->setText(QStringLiteral("--"));
    trailMarkers();
    log_.LogMessage(QStringLiteral("The take of %1 in %2 goes on.")
                        .arg(framesText(take_.FrameCount), described(movie)));
    // After the driver's word on the capture file, which would hide it.
    if (fs::FileExists(journal) && !why.isEmpty()) {
        const QString text =
            QStringLiteral("The take goes on without its undo history: %1.").arg(why);
        log_.LogMessage(text);
        if (hooks_.ShowStatus) {
            hooks_.ShowStatus(text);
        }
    }
    return history;
}

// The format of a movie of Kadrino's, not one of its working files, whose frames the capture
// driver delivers; nothing when it is none, and then why was shown.
std::optional<PackedFormat> TakeCommands::continuableFormat(const QString& movie) {
    // Tested ahead of the rescue in ContinueTake, which would move a movie at the working name
    // away from under this path.
    if (isWorkingFile(movie)) {
        win::ShowMessage(QStringLiteral("%1 is one of Kadrino's own working files. Press Start: "
                                        "its rescue keeps a movie left there aside, and the "
                                        "take can go on in that one.")
                             .arg(described(movie)));
        return std::nullopt;
    }
    PackedFormat format;
    try {
        format = ContinuableMovieFormat(movie);
    } catch (const fs::FileError& e) {
        win::ShowMessage(e.text());
        return std::nullopt;
    }
    if (!DriverDeliversFormat(format, movie)) {
        return std::nullopt;
    }
    return format;
}

// The capture file begun as Start begins it, whose frames must be of the movie's format: the
// capture options' compression could make them MJPG. When they are not, it goes again.
bool TakeCommands::captureFileFits(const PackedFormat& format, const QString& movie) {
    assembly_.PrepareCaptureFile();
    // The lambda ends the life of the read handle, so the file is no longer open here when it is
    // deleted below or opened for capture in beginTake.
    const PackedFormat grabbed = [this] {
        fs::File capture = fs::File::OpenRead(take_.CaptureFile);
        return movie::MovieVideoFormat(capture);
    }();
    if (SameFormat(grabbed, format)) {
        return true;
    }
    fs::DeleteFile(take_.CaptureFile);
    win::ShowMessage(QStringLiteral("The take in %1 cannot go on: its frames are %2, and the "
                                    "frames grabbed now would be %3. Set the compression in the "
                                    "capture options to match the movie.")
                         .arg(movie, FormatText(format), FormatText(grabbed)));
    return false;
}

// The movie, and its journal when it has one, become the take's: under their working names,
// whole on the disk. A copy that is cancelled or fails leaves neither, nor the capture file.
bool TakeCommands::copyIntoScratch(const QString& movie, const QString& journal) {
    const QString takeJournal = movie::JournalFileFor(take_.PlayFile);
    // Serves both a cancelled and a failed copy. The progress bar is made only once progress is
    // first reported, so copying_ may be null here, which delete allows.
    const auto clear = [&] {
        delete copying_;
        copying_ = nullptr;
        for (const QString& file : {takeJournal, take_.CaptureFile}) {
            if (fs::FileExists(file)) {
                fs::DeleteFile(file);
            }
        }
    };
    bool whole = false;
    try {
        // The journal goes first, so that the movie does not stand under its working name while
        // its journal is still missing.
        if (fs::FileExists(journal)) {
            fs::File from = fs::File::OpenRead(journal);
            fs::CopyToNewName(from, takeJournal);
        }
        whole = CopyForTake(
            movie, movie::CompactCopyFor(take_.PlayFile), take_.PlayFile,
            [this](std::int64_t done, std::int64_t total) { return copyProgress(done, total); });
    } catch (const fs::FileError&) {
        clear();
        // ContinueTake does not catch this, so its caller has to tell the animator.
        throw;
    }
    if (!whole) {
        clear();
        log_.LogMessage(
            QStringLiteral("The copy of %1 was cancelled: no take goes on.").arg(described(movie)));
        return false;
    }
    delete copying_;
    copying_ = nullptr;
    return true;
}

// A large movie's copy shows a bar with Cancel.
bool TakeCommands::copyProgress(std::int64_t done, std::int64_t total) {
    // The progress dialog counts in int, so bytes are turned into KiB: 3 GiB is 3,221,225,472
    // bytes, too many for a 32-bit int, but only 3,145,728 KiB.
    const auto kib = [](std::int64_t bytes) { return static_cast<int>(bytes >> 10); };
    if (!copying_) {
        copying_ =
            new QProgressDialog(QStringLiteral("Copying the movie to the scratch folder..."),
                                QStringLiteral("Cancel"), 0, kib(total), c_.OpenButton->window());
        copying_->setWindowTitle(QStringLiteral("Kadrino"));
        copying_->setWindowModality(Qt::ApplicationModal);
        // Qt leaves the dialog hidden while it expects the copy to take less than half a second.
        copying_->setMinimumDuration(500);
    }
    // For a modal dialog setValue also processes pending events, and that is how a click on Cancel
    // gets through during the copy. The false returned afterwards asks the copy to stop.
    copying_->setValue(kib(done));
    return !copying_->wasCanceled();
}

void TakeCommands::NextButtonClick() { grab(take_.GrabFrames); }

void TakeCommands::GrabOneFrame() { grab(1); }

// The Done button's enabled state is the only record of a take under way, so enabling or disabling
// it anywhere changes what this answers.
bool TakeCommands::InTake() const { return c_.CloseButton->isEnabled(); }

// With the loop on, its timer is stopped while LoopOn stays set; that flag later tells finishGrab
// and ShowEditedTake to start the timer again.
void TakeCommands::goLive() {
    if (take_.LoopOn) {
        c_.LoopTimer->SetEnabled(false);
        call(hooks_.CloseDevice);
        take_.DeviceOpen = false;
    } else {
        call(hooks_.MciStatus);
    }
}

void TakeCommands::ShowEditedTake() {
    goLive();
    if (take_.DeviceOpen) { // a return to live that kept the device still reads the old index
        call(hooks_.CloseDevice);
        take_.DeviceOpen = false;
    }
    showCounts();
    c_.PlayFilePosLabel->setText(QStringLiteral("--"));
    if (take_.LoopOn) {
        c_.LoopTimer->SetEnabled(true);
    }
}

// Grabbing stays set from here to finishGrab, which therefore has to run on the failing path as
// well: without it the onion button would stay disabled and a running loop would stay stopped.
void TakeCommands::grab(std::int32_t frames) {
    take_.Grabbing = true;
    goLive();
    c_.OnionButton->setChecked(false);
    c_.OnionButton->setEnabled(false);
    try {
        grabFrames(frames);
    } catch (const std::exception& e) {
        // The frames before the failed one stay in the movie; the window shows what it holds.
        showCounts();
        finishGrab();
        // Any failure goes on as a UserError that joins the cause with the driver's latest status
        // text. The markers do not trail after a failed grab.
        throw win::UserError(QString::fromUtf8(e.what()) +
                             QStringLiteral("\n\nLast capture status: ") + c_.StatusLabel->text());
    }
    trailMarkers();
    finishGrab();
}

void TakeCommands::grabFrames(std::int32_t frames) {
    for (std::int32_t i = 0; i < frames; ++i) {
        // Tested before each frame: a grab of 5 that begins 2 below the limit adds 2 frames and
        // then shows the message. That is no failure, so the markers still trail.
        if (take_.FrameCount >= take::MaxFrames) {
            win::ShowMessage(QStringLiteral("The take holds %1 frames, the most a movie can have. "
                                            "Press Done to save it.")
                                 .arg(take::MaxFrames));
            return;
        }
        GrabFrame();
    }
}

void TakeCommands::finishGrab() {
    take_.Grabbing = false;
    c_.OnionButton->setEnabled(true);
    if (take_.LoopOn) {
        c_.LoopTimer->SetEnabled(true);
    }
}

// Frames count from 0, so CurrentFrame is left one past the last. With 5 frames the track bar's
// maximum is 4, CurrentFrame is 5 and the label reads "+5"; with none the maximum is held at 0.
void TakeCommands::showCounts() {
    take_.CurrentFrame = take_.FrameCount;
    c_.TrackBar->SetMax(std::max(take_.FrameCount - 1, 0));
    c_.TrackBar->SetPosition(take_.CurrentFrame);
    c_.LengthLabel->setText(QStringLiteral("+%1").arg(take_.FrameCount));
    // Drawn at once, since a grab of several frames does not return to the event loop between
    // them.
    c_.LengthLabel->repaint();
}

void TakeCommands::GrabFrame() {
    assembly_.EnsureCaptureFile();
    capture::CaptureSingleFrame();
    take_.FrameCount += 1;
    showCounts();
    c_.PlayFilePosLabel->setText(QStringLiteral("--"));
    log_.LogMessage(QStringLiteral("    Frame %1 Captured.").arg(take_.FrameCount));
    assembly_.CopyFrame();
    // Once the frame is in the movie: a frame refused keeps none.
    originals_.Keep(take_.FrameCount, take::TakeFrames(take_).back().offset,
                    capture::TakeFrameOriginals());
}

void TakeCommands::trailMarkers() {
    const auto trail = [this](QAction* ticked, std::int32_t& marker, std::int32_t distance) {
        if (ticked && ticked->isChecked()) {
            // Places the marker the given distance before the last frame: with 20 frames the last
            // is 19, and a distance of 5 gives 20 - 5 - 1 = 14.
            marker = take_.FrameCount - distance - 1;
        }
    };
    trail(c_.TrailingIn, take_.InPoint, take_.InTrailDistance);
    trail(c_.TrailingOut, take_.OutPoint, take_.OutTrailDistance);
    trail(c_.TrailingNum, take_.NumPoint, take_.NumTrailDistance);
}

void TakeCommands::CloseButtonClick() {
    // Has to run before keepMovie, which may change both the frame count and the place of the
    // movie that is saved.
    call(hooks_.CompactMovie);
    if (const QString kept = keepMovie(); !kept.isEmpty()) {
        win::ShowMessage(kept);
    }
    take_.LoopOn = false;
    call(hooks_.StopLoop);
    capture::CloseSingleFrameCapture();
    log_.LogMessage(QStringLiteral("Capture File Closed."));
    // InTake is false from here on, although the movie has yet to be saved or discarded.
    c_.CloseButton->setEnabled(false);
    c_.NextButton->hide();
    c_.OpenButton->show();
    c_.OpenButton->setFocus();
    EnableSetupControls(true);
    for (QAbstractButton* b : c_.transport) {
        b->setEnabled(false);
    }
    // These two come back only where the connected driver has such a dialog.
    c_.Source->setEnabled(capture::HasVideoSourceDialog());
    c_.Display->setEnabled(capture::HasVideoDisplayDialog());
    c_.Reconnect->setEnabled(true);
    if (c_.ContinueTake) {
        c_.ContinueTake->setEnabled(true);
    }
    c_.TrackBar->SetMax(0);
    c_.LengthLabel->setText(QStringLiteral("+0"));
    c_.PlayFilePosLabel->setText(QStringLiteral("--"));
    // The files are closed before the capture file is deleted and the movie is renamed or moved to
    // the trash.
    assembly_.CloseWorkingFiles();
    if (fs::FileExists(take_.CaptureFile)) {
        fs::DeleteFile(take_.CaptureFile);
    }
    // The movie cannot be moved while the playback device still reads it.
    if (take_.DeviceOpen) {
        call(hooks_.CloseDevice);
        take_.DeviceOpen = false;
    }
    // Does not return until the movie's fate is settled, and sets movieEnd_ for the status text
    // below.
    saveOrDiscard();
    // The driver's last word named the capture file, which is gone now.
    if (hooks_.ShowStatus) {
        hooks_.ShowStatus(
            QStringLiteral("The take of %1 was %2.").arg(framesText(take_.FrameCount), movieEnd_));
    }
}

// The take's movie as Done and the program's end find it: mended where another hand changed
// its length, and copied from the held file where its working name leads elsewhere. Returns
// what the animator is told of it; nothing when the movie is as the last grab left it.
QString TakeCommands::keepMovie() {
    const std::int32_t frames = take_.FrameCount;
    // KeepMovie may lower the take's frame count, hence the copy taken above: 40 before and 37
    // after makes the message say that the movie keeps 37 frames. Saving and discarding work on
    // movie_ from here on, not on PlayFile.
    movie_ = assembly_.KeepMovie(QDateTime::currentDateTime());
    QString text;
    if (take_.FrameCount != frames) {
        text = QStringLiteral("The movie was changed by another program during the take. It "
                              "keeps the %1 that it still held whole.")
                   .arg(framesText(take_.FrameCount));
    }
    // Both things can have happened at once; the second sentence then follows the first after a
    // space.
    if (movie_ != take_.PlayFile) {
        text +=
            QStringLiteral("%1The movie's working name %2 leads to another file now, which was "
                           "left as it is. The take's movie of %3 was kept as %4.")
                .arg(text.isEmpty() ? QString() : QStringLiteral(" "), described(take_.PlayFile),
                     framesText(take_.FrameCount), described(movie_));
    }
    if (!text.isEmpty()) {
        log_.LogMessage(text);
    }
    return text;
}

// The take ends only when its movie is saved or discarded: a save that fails says why and
// asks again, so that the animator can choose another place.
void TakeCommands::saveOrDiscard() {
    for (;;) {
        vcl::SaveDialogOptions options{QStringLiteral("Save File As"), QStringLiteral("avi|*.avi"),
                                       QStringLiteral("avi")};
        options.fileName = continued_;
        const auto name = vcl::ExecuteSaveDialog(options);
        // Cancelling the dialog means discarding. Answering No to the deletion for good, or
        // failing to save, brings the dialog back.
        if (!name ? discard() : save(*name)) {
            return;
        }
    }
}

// The chosen file need not exist, and canonicalFilePath gives nothing for a missing file, so only
// the folder is made canonical and the file name is compared as text. A detour through ".." or a
// linked folder is recognised that way. The folder lock's own file counts as a working file too.
bool TakeCommands::isWorkingFile(const QString& name) const {
    const QFileInfo chosen(fs::HostPath(name));
    const QString folder = QFileInfo(chosen.absolutePath()).canonicalFilePath();
    for (const QString& working :
         {take_.PlayFile, take_.CaptureFile,
          fs::DrivePath(take_.ScratchDrive, QLatin1String(fs::FolderLock::FileName))}) {
        const QFileInfo own(fs::HostPath(working));
        if (chosen.fileName() == own.fileName() &&
            folder == QFileInfo(own.absolutePath()).canonicalFilePath()) {
            return true;
        }
    }
    return false;
}

bool TakeCommands::save(const QString& name) {
    QString why;
    if (isWorkingFile(name)) {
        why = QStringLiteral("That is the name of one of Kadrino's own working files.");
    } else if (!replaceContinued(name, why)) {
        // An empty why is how replaceContinued reports a No, which needs no warning.
        if (why.isEmpty()) {
            return false; // the animator chose to keep it: the dialog asks again
        }
    } else {
        try {
            fs::RenameFile(movie_, name);
            log_.LogMessage(QStringLiteral("Movie saved as %1.").arg(name));
            movieEnd_ = QStringLiteral("saved as %1").arg(name);
            keepOriginalsBeside(name);
            return true;
        } catch (const fs::FileError& e) {
            why = e.text();
        }
    }
    win::MessageBox(QStringLiteral("The movie was not saved as %1.\n\n%2\n\nIt stays on the "
                                   "scratch drive as %3. Choose another name or folder.")
                        .arg(name, why, described(movie_)),
                    QStringLiteral("Kadrino"), win::MB_OK | win::MB_ICONWARNING);
    return false;
}

// Saving under the name of the movie the take continued: that movie, with its journal, goes to
// the trash, from where it can still be brought back, and the take's movie takes its name. False
// when it stays: why says so, empty when the animator said No.
bool TakeCommands::replaceContinued(const QString& name, QString& why) {
    // Compared by the file's identity and not its path, so the continued movie is recognised under
    // another spelling of its name as well. A take that continues nothing has nothing to replace.
    const auto original = continued_.isEmpty() ? std::nullopt : fs::IdentityOf(continued_);
    if (!original || fs::IdentityOf(name) != original) {
        return true;
    }
    const int answer = win::MessageBox(
        QStringLiteral("%1 is the movie this take went on from. Replace it with the take? The "
                       "movie as it was goes to the trash.")
            .arg(described(name)),
        QStringLiteral("Kadrino"), win::MB_YESNO | win::MB_ICONQUESTION);
    if (answer != win::IDYES) {
        return false;
    }
    // The old movie must be out of the way before save renames the take's movie to its name. If it
    // cannot be moved, the save is given up and the old movie stays where it is.
    const fs::Trashed trashed = fs::MoveToTrash(continued_);
    if (trashed.path.isEmpty()) {
        why = QStringLiteral("%1 could not be moved to the trash: %2").arg(name, trashed.why);
        return false;
    }
    log_.LogMessage(QStringLiteral("%1 was moved to the trash as %2.").arg(name, trashed.path));
    // Its journal and its originals fit none but the movie gone with it; the take holds copies
    // of the originals of the frames it kept.
    for (const QString& with :
         {movie::AsideJournalFor(continued_), TakeOriginals::FolderFor(continued_)}) {
        // The journal is a file and the originals are a folder, so both kinds are looked for and a
        // missing one is passed over. Failing to move either is only logged and does not stop the
        // save.
        if (!fs::FileExists(with) && fs::KindOf(with) != fs::EntryKind::Folder) {
            continue;
        }
        const fs::Trashed gone = fs::MoveToTrash(with);
        log_.LogMessage(
            gone.path.isEmpty()
                ? QStringLiteral("%1 stays: %2").arg(with, gone.why)
                : QStringLiteral("%1 was moved to the trash as %2.").arg(with, gone.path));
    }
    // The movie is gone from its place, so if the rename that follows fails, the next dialog
    // neither offers its name nor asks about replacing it.
    continued_.clear();
    return true;
}

// The discarded movie goes to the desktop's trash, from where it can still be brought back;
// where there is none, it is deleted only when the animator says so.
bool TakeCommands::discard() {
    // A movie that is already gone counts as discarded; otherwise the save dialog would keep
    // returning for a file that cannot be saved.
    if (!fs::FileExists(movie_)) {
        movieEnd_ = QStringLiteral("not found on the scratch drive");
        return true;
    }
    const fs::Trashed trashed = fs::MoveToTrash(movie_);
    if (!trashed.path.isEmpty()) {
        log_.LogMessage(
            QStringLiteral("The movie was moved to the trash as %1.").arg(trashed.path));
        movieEnd_ = QStringLiteral("moved to the trash");
        discardOriginals(false);
        return true;
    }
    const int answer = win::MessageBox(
        QStringLiteral("There is no trash for %1 that can take it (%2), so discarding the movie "
                       "deletes it for good. Delete it?")
            .arg(described(movie_), trashed.why),
        QStringLiteral("Kadrino"), win::MB_YESNO | win::MB_ICONWARNING);
    // Nothing has been touched yet, so No leads back to the save dialog with the movie still in
    // place.
    if (answer != win::IDYES) {
        return false;
    }
    fs::DeleteFile(movie_);
    log_.LogMessage(QStringLiteral("The movie was deleted."));
    discardOriginals(true);
    movieEnd_ = QStringLiteral("deleted");
    return true;
}

// The lists must hold no null pointers; unlike ContinueTake and the trailing actions, their
// entries are not tested.
void TakeCommands::EnableSetupControls(bool enabled) {
    for (QAction* a : c_.setupActions) {
        a->setEnabled(enabled);
    }
    for (QWidget* w : c_.setupWidgets) {
        w->setEnabled(enabled);
    }
}

// Adding does not lock: widgets added during a take keep their state until the next
// EnableSetupControls call.
void TakeCommands::AddSetupWidgets(const std::vector<QWidget*>& widgets) {
    c_.setupWidgets.insert(c_.setupWidgets.end(), widgets.begin(), widgets.end());
}

// Ends without asking for a name: a movie from a take still under way is neither saved nor
// discarded here, and one left at the working name is what the rescue finds at a later Start.
void TakeCommands::FormDestroy() {
    capture::CloseCaptureDriver();
    call(hooks_.CloseDevice);
    call(hooks_.CloseOnionCodecs);
    // The program is ending: nobody is left to answer a message.
    try {
        // The returned message is dropped, as keepMovie has already logged it.
        keepMovie();
    } catch (const fs::FileError& e) {
        log_.LogMessage(e.text());
    }
    assembly_.CloseWorkingFiles();
    // The name is empty when no scratch folder could be locked or none was ever chosen.
    if (!take_.CaptureFile.isEmpty() && fs::FileExists(take_.CaptureFile)) {
        fs::DeleteFile(take_.CaptureFile);
    }
}

} // namespace shell
