/*
 * Takes that go on from a movie already on disk, driven through the real windows while queued
 * answers stand in for the user at message boxes and file dialogs. A test normally saves a movie
 * by an ordinary take, continues it through the menu action, grabs more frames and saves again.
 * Answers must be queued before the click or trigger that asks for them, and are used in that
 * order. Results are judged by the raw chunks, by the frame hashes of outside decoders and by
 * which working files remain in the scratch folder. Refusals, a change of format, a rescued
 * journal and a cancelled copy are tried the same way.
 */
#include "capture/CaptureDriver.h"
#include "platform/fs/File.h"
#include "platform/vcl/FileDialogs.h"
#include "platform/vcl/TrackBar.h"
#include "platform/win/LittleEndian.h"
#include "platform/winui/MessageBox.h"
#include "shell/CapTestW.h"
#include "shell/EditCommands.h"
#include "shell/SceneWindows.h"
#include "support/ExternalTool.h"
#include "support/FileBytes.h"
#include "support/ScratchDrive.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <vector>

using testsupport::StoredBytes;

namespace {

// Each frame's chunk, header and data, as the movie's idx1 at its end finds it (absolute
// offsets, as every movie of Kadrino's has them).
std::vector<QByteArray> chunksOf(const QString& movie) {
    const QByteArray bytes = StoredBytes(movie);
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    // A file under 512 bytes counts as having no frames, so nothing is read past its end and the
    // check below reports it.
    const std::uint32_t frames = bytes.size() >= 512 ? win::loadLE32(p + 48) : 0;
    // The index is taken to be the last thing in the file: 8 bytes of header and 16 for each
    // frame, so five frames put it 88 bytes before the end. The arithmetic is signed, so a count
    // too large for the file gives a negative offset, which is caught below.
    const qsizetype idx1 = bytes.size() - 8 - 16 * qsizetype{frames};
    if (frames == 0 || idx1 < 0 || bytes.mid(idx1, 4) != "idx1") {
        // ADD_FAILURE and an empty result, because an ASSERT can't be used in a function that
        // returns a value.
        ADD_FAILURE() << "no index in " << movie.toStdString();
        return {};
    }
    std::vector<QByteArray> chunks;
    for (qsizetype e = idx1 + 8; e < bytes.size(); e += 16) {
        // An entry holds the chunk's offset at 8 and its data size at 12. The size leaves out the
        // chunk's own header, hence 8 more: data of 100 bytes gives 108 here.
        chunks.push_back(bytes.mid(win::loadLE32(p + e + 8), 8 + win::loadLE32(p + e + 12)));
    }
    return chunks;
}

// The main window and the video window with the test scene on drive c in a temporary folder,
// the boxes and the file dialogs answered by the test; a movie of five frames saved by a take.
class Continue : public ::testing::Test, public testsupport::SceneWindows {
public:
    // Also called in the middle of a test, after close(), to start the program again on the same
    // scratch drive.
    void SetUp() override {
        open();
        ASSERT_TRUE(window->ContinueTake->isEnabled());
        startFormat = capture::CaptureVideoFormat();
    }
    void TearDown() override {
        // An observer may refer to locals of the test that set it, so it is dropped here even when
        // a failed assertion ended that test early.
        fs::SetWriteObserver({});
        capture::SetCaptureVideoFormat(startFormat); // the driver keeps its choice for the next
        close();
    }
    take::TakeState& take() const { return window->take(); }
    QString scratch(const char* name) const { return drive.hostPath(QLatin1String(name)); }
    QString saved() const { return scratch("saved.avi"); }

    void grab(int times) {
        for (int i = 0; i < times; ++i) {
            QTest::mouseClick(window->NextButton, Qt::LeftButton);
        }
    }
    void done(const QString& as) {
        dialogs.queueAnswer(as);
        QTest::mouseClick(window->CloseButton, Qt::LeftButton);
    }
    // Start itself grabs the first frame, so only frames - 1 clicks on Next follow; frames must be
    // at least 1.
    void saveTakeOf(int frames, const QString& as) {
        QTest::mouseClick(window->OpenButton, Qt::LeftButton);
        grab(frames - 1);
        ASSERT_EQ(take().FrameCount, frames);
        done(as);
        ASSERT_TRUE(QFile::exists(as));
    }
    // The answer is queued first because the dialog opens and is answered within trigger().
    void continueWith(const QString& movie) {
        dialogs.queueAnswer(movie);
        window->ContinueTake->trigger();
    }
    bool inTake() const { return window->CloseButton->isEnabled(); }
    // Nothing of a take in the scratch folder, none running.
    void expectNoTake() const {
        EXPECT_FALSE(inTake());
        EXPECT_TRUE(window->OpenButton->isVisible());
        EXPECT_TRUE(window->ContinueTake->isEnabled());
        for (const char* working : {"cx103.avi", "cx104.tmp", "cx105.jnl", "cx106.tmp"}) {
            EXPECT_FALSE(QFile::exists(scratch(working))) << working;
        }
    }

    // The windows belong to a base class and would outlive these members, so TearDown closes them
    // while the drive and the recorders still exist. Each recorder is declared before the scope
    // that points to it, and so is destroyed after it.
    testsupport::ScratchDrive drive;
    win::MessageBoxRecorder boxes;
    win::ScopedMessageBoxService boxScope{&boxes};
    vcl::FileDialogRecorder dialogs;
    vcl::ScopedFileDialogService dialogScope{&dialogs};
    std::vector<std::uint8_t> startFormat;
};

TEST_F(Continue, ASavedMovieContinuedForThreeGrabsIsItsFramesThenTheNewOnes) {
    saveTakeOf(5, saved());
    const QByteArray original = StoredBytes(saved());
    const std::vector<QByteArray> before = chunksOf(saved());
    const QStringList hashes = testsupport::ffmpegFrameHashes(saved());
    ASSERT_EQ(hashes.size(), 5);

    continueWith(saved());
    ASSERT_TRUE(boxes.shown().empty()) << boxes.shown().front().text.toStdString();
    ASSERT_TRUE(inTake());
    EXPECT_FALSE(window->ContinueTake->isEnabled()) << "as Start, while the take runs";
    EXPECT_TRUE(window->NextButton->isVisible());
    EXPECT_EQ(take().FrameCount, 5) << "no frame grabbed by the continue itself";
    EXPECT_EQ(window->LengthLabel->text(), QStringLiteral("+5"));
    // Positions count from 0, so five frames end at 4.
    EXPECT_EQ(window->TrackBar->Max(), 4);
    EXPECT_FALSE(window->editCommands().Undo->isEnabled()) << "a saved movie has no history";

    grab(3);
    EXPECT_EQ(take().FrameCount, 8);
    const QString more = scratch("more.avi");
    done(more);
    ASSERT_TRUE(boxes.shown().empty()) << boxes.shown().front().text.toStdString();
    // The recorded name is the one the dialog opened with, not the answer: more.avi was answered,
    // yet saved.avi is expected here.
    EXPECT_EQ(dialogs.shown().back().fileName, saved()) << "Done offers the movie continued";
    EXPECT_TRUE(window->ContinueTake->isEnabled()) << "after Done";

    const std::vector<QByteArray> after = chunksOf(more);
    ASSERT_EQ(after.size(), 8u);
    EXPECT_TRUE(std::vector(after.begin(), after.begin() + 5) == before) << "the old frames";
    for (std::size_t i = 5; i < 8; ++i) {
        EXPECT_EQ(after[i].left(4), QByteArray("00db"));
        // A new chunk must equal none of the old ones, so an old frame written again in place of a
        // grabbed one would fail.
        EXPECT_EQ(std::count(before.begin(), before.end(), after[i]), 0) << "frame " << i;
    }
    const QStringList continued = testsupport::ffmpegFrameHashes(more);
    ASSERT_EQ(continued.size(), 8);
    EXPECT_EQ(continued.mid(0, 5), hashes);
    EXPECT_EQ(testsupport::gstreamerFrameHashes(more).size(), 8);
    EXPECT_EQ(StoredBytes(saved()), original) << "the movie continued is never written";
}

// Saved under the name offered, the take replaces the movie it went on from, which goes to the
// trash; No keeps it and the dialog asks again.
TEST_F(Continue, SavingUnderTheOriginalNameAsksAndPutsTheOriginalInTheTrash) {
    saveTakeOf(2, saved());
    const QByteArray original = StoredBytes(saved());
    continueWith(saved());
    ASSERT_TRUE(inTake());
    grab(1);
    boxes.queueAnswer(win::IDNO);
    // The first of two equal answers; done() queues the second. The first save meets No, the
    // second Yes.
    dialogs.queueAnswer(saved());
    boxes.queueAnswer(win::IDYES);
    done(saved());
    ASSERT_EQ(boxes.shown().size(), 2u);
    EXPECT_TRUE(boxes.shown()[0].text.contains(QStringLiteral("trash")));
    EXPECT_EQ(dialogs.shown().size(), 3u) << "saved, asked again after No, saved";
    EXPECT_EQ(chunksOf(saved()).size(), 3u);
    const QString trash = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash/files");
    // The wildcard allows for a longer name, which the trash needs when it already holds a
    // saved.avi.
    const QStringList trashed = QDir(trash).entryList({QStringLiteral("saved*.avi")});
    ASSERT_FALSE(trashed.isEmpty());
    EXPECT_EQ(StoredBytes(trash + QLatin1Char('/') + trashed.back()), original);
}

// Five frames are grabbed, and deleting 1 to 2, both ends included, leaves three. Undo after the
// restart must bring back five, with the very chunks recorded before the delete.
TEST_F(Continue, TheUndoHistoryOfARescuedMovieComesBackWithItsJournal) {
    QTest::mouseClick(window->OpenButton, Qt::LeftButton);
    grab(4);
    const std::vector<QByteArray> grabbed = chunksOf(scratch("cx103.avi"));
    window->editCommands().DeleteRange({1, 2});
    ASSERT_EQ(take().FrameCount, 3);
    // As after a kill: the program ends with the take's movie and journal in the scratch folder.
    close();
    SetUp();

    // No movie is chosen, so the trigger does nothing beyond the rescue, which comes before the
    // dialog.
    dialogs.queueAnswer(std::nullopt); // the rescue alone
    window->ContinueTake->trigger();
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_TRUE(boxes.shown()[0].text.contains(QStringLiteral("was kept as")));
    const QStringList aside = QDir(drive.folder()).entryList({QStringLiteral("*unfinished*.avi")});
    ASSERT_EQ(aside.size(), 1);
    const QString rescued = drive.hostPath(aside[0]);
    // Chopping the four characters of ".avi" shows that the journal was kept beside the movie
    // under the same base name.
    ASSERT_TRUE(QFile::exists(drive.hostPath(aside[0].chopped(4) + QStringLiteral(".jnl"))));
    // Emptied so that the next check sees only boxes from the continue itself.
    boxes.clear();

    continueWith(rescued);
    ASSERT_TRUE(boxes.shown().empty()) << boxes.shown().front().text.toStdString();
    ASSERT_EQ(take().FrameCount, 3);
    window->editCommands().Refresh();
    ASSERT_TRUE(window->editCommands().Undo->isEnabled());
    window->editCommands().Undo->trigger();
    EXPECT_EQ(take().FrameCount, 5);
    EXPECT_TRUE(chunksOf(scratch("cx103.avi")) == grabbed) << "the frames before the delete";
}

TEST_F(Continue, AJournalThatDoesNotFitTheMovieIsSaidAndTheTakeGoesOnWithoutHistory) {
    saveTakeOf(3, saved());
    // The journal is matched to the movie by its base name. This one has unusable content after
    // its first letters, and the notice is expected in the video window's title, not in a box.
    ASSERT_TRUE(testsupport::StoreBytes(scratch("saved.jnl"), QByteArray("KJNL not a journal")));
    continueWith(saved());
    ASSERT_TRUE(inTake());
    EXPECT_TRUE(video->windowTitle().contains(QStringLiteral("without its undo history")))
        << video->windowTitle().toStdString();
    window->editCommands().Refresh();
    EXPECT_FALSE(window->editCommands().Undo->isEnabled());
    grab(1);
    EXPECT_EQ(take().FrameCount, 4);
}

// A movie of another format: the driver's is offered to switch to, and No leaves it as it was.
TEST_F(Continue, AMovieOfAnotherFormatTheDriverDeliversIsOfferedASwitch) {
    const std::vector<std::uint8_t> rgb = capture::CaptureVideoFormat();
    std::vector<std::uint8_t> yuy2 = rgb;
    // In a BITMAPINFOHEADER the bit count is at offset 14 and the compression code at 16; the rest
    // stays as the driver gave it.
    win::storeLE16(yuy2.data() + 14, 16);
    win::storeLE32(yuy2.data() + 16, win::FourCC("YUY2"));
    ASSERT_TRUE(capture::SetCaptureVideoFormat(yuy2));
    saveTakeOf(2, saved());
    // The driver goes back to its first format, so that the movie just saved no longer matches it.
    ASSERT_TRUE(capture::SetCaptureVideoFormat(rgb));

    boxes.queueAnswer(win::IDNO);
    continueWith(saved());
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_TRUE(boxes.shown()[0].text.contains(QStringLiteral("YUY2")))
        << boxes.shown()[0].text.toStdString();
    EXPECT_EQ(capture::CaptureVideoFormat(), rgb);
    expectNoTake();

    boxes.queueAnswer(win::IDYES);
    continueWith(saved());
    ASSERT_TRUE(inTake());
    // Offset 16 starts the compression code, so 'Y' is the first letter of YUY2: the driver itself
    // was switched.
    EXPECT_EQ(capture::CaptureVideoFormat()[16], 'Y');
    grab(1);
    const QString more = scratch("more.avi");
    done(more);
    EXPECT_EQ(testsupport::ffmpegFrameHashes(more).size(), 3);
    EXPECT_EQ(testsupport::ffprobeStreamField(more, QStringLiteral("codec_tag_string")),
              QStringLiteral("YUY2"));
}

// The movie is taken by value, so the caller's bytes stay unchanged. It must have at least 180
// bytes, as four are written at 176.
QByteArray withWidth(QByteArray movie, std::uint32_t width) {
    win::storeLE32(reinterpret_cast<std::uint8_t*>(movie.data()) + 176, width);
    return movie;
}

// One altered movie: make gets the bytes of a good movie of two frames, and says is text the
// refusal's box must contain. The name becomes part of the test's name, so it may hold only
// letters, digits and underscores.
struct Refusal {
    const char* name;
    std::function<QByteArray(const QByteArray& saved)> make;
    const char* says;
};
// GoogleTest finds this by its argument's type and prints the name instead of the raw bytes of the
// struct.
void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

class Refused : public Continue, public ::testing::WithParamInterface<Refusal> {};

// Refused with a message, the driver and the file as they were, and no take.
TEST_P(Refused, WithAMessageAndNothingChanges) {
    saveTakeOf(2, saved());
    const QString other = scratch("other.avi");
    ASSERT_TRUE(testsupport::StoreBytes(other, GetParam().make(StoredBytes(saved()))));
    // The file and the driver's format are recorded before the attempt, to be compared after it.
    const QByteArray bytes = StoredBytes(other);
    const std::vector<std::uint8_t> format = capture::CaptureVideoFormat();
    continueWith(other);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_TRUE(boxes.shown()[0].text.contains(QLatin1String(GetParam().says)))
        << boxes.shown()[0].text.toStdString();
    EXPECT_EQ(capture::CaptureVideoFormat(), format);
    EXPECT_EQ(StoredBytes(other), bytes);
    expectNoTake();
}

// Chopping five bytes cuts into the last index entry. The last movie passes its length of 16
// because it contains zero bytes, at the first of which a plain string would end.
INSTANTIATE_TEST_SUITE_P(
    Movies, Refused,
    ::testing::Values(
        Refusal{"ASizeTheDriverCannotDeliver",
                [](const QByteArray& m) { return withWidth(m, 333); }, "333x240"},
        Refusal{"ACutIndex", [](const QByteArray& m) { return m.chopped(5); }, "damaged"},
        Refusal{"AFrameCountThatIsNotTheIndexs",
                [](const QByteArray& m) {
                    QByteArray d = m;
                    // The index still has two entries. By the count of three it would start 8 + 48
                    // = 56 bytes before the end, but it starts 40 before it.
                    win::storeLE32(reinterpret_cast<std::uint8_t*>(d.data()) + 48, 3);
                    return d;
                },
                "damaged"},
        Refusal{"NotAMovieOfOurs",
                [](const QByteArray&) { return QByteArray("RIFF\0\0\0\0AVI LIST", 16); },
                "not a movie of Kadrino's"}),
    [](const auto& c) { return std::string(c.param.name); });

// The copy of a movie larger than one piece of it, cancelled at its first write.
TEST_F(Continue, CancelDuringTheCopyLeavesNoTake) {
    // Start grabs as many frames as GrabFrames says, so one click makes a movie of 20.
    take().GrabFrames = 20;
    QTest::mouseClick(window->OpenButton, Qt::LeftButton);
    take().GrabFrames = 1;
    done(saved());
    // With more than 4,194,304 bytes there is still something left to copy when the first write is
    // cancelled.
    ASSERT_GT(QFile(saved()).size(), 4 << 20) << "more than one piece of the copy";
    const QByteArray original = StoredBytes(saved());
    int writes = 0;
    fs::SetWriteObserver([&](const QString& path) {
        // The path is tested first, so only writes to the copy are counted. A final count of 1
        // shows that nothing more was written after the cancel.
        if (path.endsWith(QLatin1String("cx106.tmp")) && ++writes == 1) {
            auto* bar = window->findChild<QProgressDialog*>();
            ASSERT_TRUE(bar);
            bar->cancel();
        }
    });
    continueWith(saved());
    fs::SetWriteObserver({});
    EXPECT_EQ(writes, 1);
    EXPECT_TRUE(boxes.shown().empty());
    expectNoTake();
    EXPECT_EQ(StoredBytes(saved()), original);
    // findChild also finds hidden dialogs, so the progress dialog must have been destroyed, not
    // merely closed.
    EXPECT_EQ(window->findChild<QProgressDialog*>(), nullptr);
}

} // namespace
