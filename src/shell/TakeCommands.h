#pragma once
// The take: Start opens it and grabs its first frames, Grab adds frames, Done closes it and
// saves or discards the movie. Works on the take's record and the main window's controls.

#include "movie/PlayFileAssembly.h"
#include "movie/TakeEdits.h"
#include "platform/fs/FolderLock.h"
#include "shell/ContinueTake.h"
#include "shell/TakeOriginals.h"
#include "take/MessageLog.h"
#include "take/TakeState.h"

#include <functional>
#include <optional>
#include <vector>

class QAbstractButton;
class QAction;
class QLabel;
class QProgressDialog;
class QWidget;

namespace vcl {
class Timer;
class TrackBar;
} // namespace vcl

namespace shell {

// The main window's controls that a take drives.
struct TakeControls {
    QAbstractButton* OpenButton = nullptr;  // "Start"
    QAbstractButton* NextButton = nullptr;  // "Grab", in the same place
    QAbstractButton* CloseButton = nullptr; // "Done"
    QLabel* LengthLabel = nullptr;
    QLabel* PlayFilePosLabel = nullptr;
    QLabel* StatusLabel = nullptr; // the capture driver's latest status text
    vcl::TrackBar* TrackBar = nullptr;
    std::vector<QAbstractButton*>
        transport; // play, step back, step forward, play all, seek start, seek end
    QAbstractButton* OnionButton = nullptr;
    vcl::Timer* LoopTimer = nullptr;
    QAction* Source = nullptr;
    QAction* Display = nullptr;
    QAction* Reconnect = nullptr;
    QAction* ContinueTake = nullptr; // File > Continue Take..., enabled as Start is
    QAction* TrailingIn = nullptr;
    QAction* TrailingOut = nullptr;
    QAction* TrailingNum = nullptr;
    std::vector<QAction*> setupActions;
    std::vector<QWidget*> setupWidgets;
};

// What other subsystems do for the take: the return to the live picture, the playback device,
// the loop, the codec handles.
struct TakeHooks {
    std::function<void()> MciStatus;
    std::function<void()> CloseDevice;
    std::function<void()> StopLoop;
    std::function<void()> CloseOnionCodecs;
    // The video window's title, which says what became of the take at Done.
    std::function<void(const QString&)> ShowStatus;
    // Another program holds the scratch folder: this one's windows move off the other's, so
    // that the two are seen as two.
    std::function<void()> StandAside;
    // At Done, before the movie is kept: the frames the edits left out leave it.
    std::function<void()> CompactMovie;
    // A grab or an edit took the movie past its first part, moving every offset into it by shift.
    std::function<void(std::int64_t shift)> MovieWidened;
};

enum TransportButton {
    MciPlay,
    MciStepPrevious,
    MciStepNext,
    MciPlayStartToFinish,
    MciSeekStart,
    MciSeekEnd
};

class TakeCommands {
public:
    TakeCommands(take::TakeState& take, TakeControls controls, TakeHooks hooks,
                 take::MessageLog& log);

    // Locks the drive's folder for this program and derives the two working files from it.
    // When another program holds the folder, or the lock fails, the working files stay unset:
    // the reason is shown once here, and again only when Start is pressed.
    void DeriveWorkingFiles(char drive);
    // Whether the capture driver connected: until it has, Start cannot begin a take.
    void SetCaptureLinkUp(bool up);

    void OpenButtonClick(); // Start
    // Before File > Continue Take... asks which movie: whether a take could begin here, and a
    // movie left by a crash kept aside as Start keeps it, so that the take can go on in it.
    bool PrepareToContinue();
    // File > Continue Take...: the movie, saved or rescued, copied into the scratch folder as
    // the take's movie with its journal, and the take going on as after a Start, without a
    // grab. Returns the undo history its journal brings back, empty when it has none that fits
    // the movie; nothing when the take did not begin, and then why was shown.
    std::optional<movie::EditHistory> ContinueTake(const QString& movie);
    void NextButtonClick(); // Grab
    void GrabFrame();
    // One frame grabbed as Grab grabs, whatever GrabFrames says: the frame a re-shoot or an
    // insert puts in place.
    void GrabOneFrame();
    // After an edit: the live picture again (the playback device held the old index), and the
    // counters and the track bar of the edited take.
    void ShowEditedTake();
    bool InTake() const;
    movie::PlayFileAssembly& Assembly() { return assembly_; }
    // Done after edits: frame i of the movie was grabbed as the chunk chunks[i].
    void MatchOriginals(const std::vector<std::int64_t>& chunks);
    bool KeepsOriginals() const { return !originals_.empty(); }
    void CloseButtonClick(); // Done
    void EnableSetupControls(bool enabled);
    // Controls of other windows that a take locks, as the frame rate and the scratch drive.
    void AddSetupWidgets(const std::vector<QWidget*>& widgets);
    void FormDestroy();

private:
    bool refuseStart();
    void beginTake();
    std::optional<PackedFormat> continuableFormat(const QString& movie);
    bool captureFileFits(const PackedFormat& format, const QString& movie);
    bool copyIntoScratch(const QString& movie, const QString& journal);
    bool copyProgress(std::int64_t done, std::int64_t total);
    bool replaceContinued(const QString& name, QString& why);
    void rescueUnfinishedMovie();
    // Where an unfinished movie of an earlier take was kept; empty when there was none.
    QString rescueMovie();
    void startOriginals(const QString& rescuedMovie);
    void continueOriginals(const QString& movie);
    void keepOriginalsBeside(const QString& savedMovie);
    void discardOriginals(bool forGood);
    void grab(std::int32_t frames);
    void goLive();
    void grabFrames(std::int32_t frames);
    void showCounts();
    void trailMarkers();
    void finishGrab();
    QString keepMovie();
    void saveOrDiscard();
    bool save(const QString& name);
    bool discard();
    bool isWorkingFile(const QString& name) const;

    take::TakeState& take_;
    TakeControls c_;
    TakeHooks hooks_;
    take::MessageLog& log_;
    movie::PlayFileAssembly assembly_;
    TakeOriginals originals_;
    std::optional<fs::FolderLock> lock_;
    QString movie_;     // where the take's movie stands at Done
    QString lockedOut_; // why the scratch folder could not be locked for this program
    enum class Link { NotYet, Up, Disabled } link_ = Link::NotYet;
    QString movieEnd_;  // what Done did with the movie: "saved as ...", "moved to the trash"
    QString continued_; // the movie this take continues, offered at Done; empty for a new take
    QProgressDialog* copying_ = nullptr;
};

} // namespace shell
