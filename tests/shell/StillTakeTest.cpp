// Takes in the real main window and video window from a scripted still camera behind the
// still-camera driver's camera interface: the movie gets the frames, and the stills the camera
// made are kept beside it, saved and thrown away with it.

#include "capture/CaptureDriver.h"
#include "capture/VideoWindowW.h"
#include "edit/FrameStrip.h"
#include "export/ExportJob.h"
#include "platform/avicap/window/DriverRegistry.h"
#include "platform/vcl/FileDialogs.h"
#include "platform/winui/MessageBox.h"
#include "shell/CapTestW.h"
#include "shell/EditCommands.h"
#include "shell/SceneWindows.h"
#include "shell/TakeOriginals.h"
#include "support/ExternalTool.h"
#include "support/ScratchDrive.h"
#include "support/ScriptedStillCamera.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>

namespace {

std::vector<std::uint8_t> bytesOf(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray all = f.readAll();
    return {all.begin(), all.end()};
}

class StillTake : public ::testing::Test, public testsupport::SceneWindows {
protected:
    void SetUp() override {
        camera->raw = true;
        io->cameras.push_back(camera);
        avicap::DriverRegistry::instance().setStillCameraIo(io);
        open();
        ASSERT_TRUE(QTest::qWaitFor([this] { return camera->openNow == 1; }, 5000));
    }
    void TearDown() override {
        close();
        avicap::DriverRegistry::instance().setStillCameraIo(
            std::make_shared<testsupport::ScriptedStillIo>());
    }

    // A take of five grabs, one of them refused by a capture that timed out.
    void takeFiveFramesWithOneRefused() {
        QTest::mouseClick(window->OpenButton, Qt::LeftButton);
        for (int i = 0; i < 3; ++i) {
            QTest::mouseClick(window->NextButton, Qt::LeftButton);
        }
        camera->captureFault = avicap::StillFault::Timeout;
        QTest::mouseClick(window->NextButton, Qt::LeftButton);
        camera->captureFault = avicap::StillFault::None;
        QTest::mouseClick(window->NextButton, Qt::LeftButton);
        ASSERT_EQ(window->take().FrameCount, 5);
        ASSERT_EQ(boxes.shown().size(), 1u) << "the timeout, said once";
        EXPECT_TRUE(boxes.shown()[0].text.contains(QStringLiteral("took no picture in time")));
    }
    // Two of each frame (its JPEG and its RAW file), as the camera has them on its card, in
    // the order of the take's frames: "00001 DSC_0003.JPG" for the first frame, whose still was
    // the camera's third (Start primes the capture file with two frames of its own).
    void expectOriginalsIn(const QString& folder) {
        const QStringList names = QDir(folder).entryList(QDir::Files, QDir::Name);
        ASSERT_EQ(names.size(), 10) << names.join(QLatin1Char(',')).toStdString();
        for (int i = 0; i < 10; ++i) {
            const QString& name = names[i];
            EXPECT_TRUE(
                name.startsWith(QStringLiteral("%1 DSC_").arg(i / 2 + 1, 5, 10, QLatin1Char('0'))))
                << name.toStdString();
            const QString onCard = name.section(QLatin1Char(' '), 1);
            ASSERT_EQ(camera->card.count(onCard), 1u) << name.toStdString();
            EXPECT_EQ(bytesOf(QDir(folder).filePath(name)), camera->card[onCard])
                << name.toStdString();
        }
        EXPECT_TRUE(names[0].endsWith(QStringLiteral(".JPG")));
        EXPECT_TRUE(names[1].endsWith(QStringLiteral(".NEF")));
    }

    // The folder holds a JPEG and a RAW file for each frame of the movie, named by its frame
    // and byte for byte the still of the grab the frame came from: the camera's still
    // stills[i] for frame i + 1.
    void expectFramesOf(const QString& folder, const std::vector<int>& stills) {
        const QStringList names = QDir(folder).entryList(QDir::Files, QDir::Name);
        ASSERT_EQ(names.size(), 2 * std::ssize(stills))
            << names.join(QLatin1Char(',')).toStdString();
        for (std::size_t i = 0; i < stills.size(); ++i) {
            for (const char* suffix : {"JPG", "NEF"}) {
                const QString onCard = QStringLiteral("DSC_%1.%2")
                                           .arg(stills[i], 4, 10, QLatin1Char('0'))
                                           .arg(QLatin1String(suffix));
                const QString name =
                    QStringLiteral("%1 %2").arg(i + 1, 5, 10, QLatin1Char('0')).arg(onCard);
                ASSERT_TRUE(names.contains(name)) << names.join(QLatin1Char(',')).toStdString();
                EXPECT_EQ(bytesOf(QDir(folder).filePath(name)), camera->card[onCard])
                    << name.toStdString();
            }
        }
    }

    testsupport::ScratchDrive drive;
    win::MessageBoxRecorder boxes;
    win::ScopedMessageBoxService boxScope{&boxes};
    vcl::FileDialogRecorder dialogs;
    vcl::ScopedFileDialogService dialogScope{&dialogs};
    std::shared_ptr<testsupport::ScriptedStillIo> io =
        std::make_shared<testsupport::ScriptedStillIo>();
    std::shared_ptr<testsupport::ScriptedStillCamera> camera =
        std::make_shared<testsupport::ScriptedStillCamera>();
};

TEST_F(StillTake, TheOriginalsOfEveryFrameAreSavedBesideTheMovie) {
    takeFiveFramesWithOneRefused();
    EXPECT_EQ(testsupport::ffprobeFrameCount(drive.hostPath(QStringLiteral("cx103.avi"))), 5);
    expectOriginalsIn(drive.hostPath(QStringLiteral("cx103 originals")));
    QTemporaryDir saved;
    const QString movie = saved.filePath(QStringLiteral("scene.avi"));
    dialogs.queueAnswer(movie);
    QTest::mouseClick(window->CloseButton, Qt::LeftButton);
    EXPECT_EQ(testsupport::ffprobeFrameCount(movie), 5);
    expectOriginalsIn(saved.filePath(QStringLiteral("scene originals")));
    EXPECT_FALSE(QFile::exists(drive.hostPath(QStringLiteral("cx103 originals"))));
}

// Each original stays with its frame through the edits of the take; none leaves the scratch
// folder before Done, for an undo can bring its frame back.
TEST_F(StillTake, TheSavedOriginalsAreThoseOfTheEditedMoviesFrames) {
    shell::EditCommands& e = window->editCommands();
    const auto selectOnStrip = [this](std::int32_t frame) {
        edit::FrameStrip& strip = window->frameStrip();
        if (!strip.isVisible()) {
            window->ShowFrameStrip->trigger();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&strip));
        }
        QTest::mouseClick(strip.viewport(), Qt::LeftButton, {}, strip.FrameRect(frame).center());
    };
    struct Case {
        const char* edits;
        std::function<void()> edit;
        std::vector<int> grabs; // of the saved movie's frames; grab 6 is a re-shoot's
    };
    const std::vector<Case> cases{
        {"delete frame 3",
         [&] {
             e.DeleteRange({2, 2});
         },
         {1, 2, 4, 5}},
        {"delete frame 3, undo",
         [&] {
             e.DeleteRange({2, 2});
             e.UndoClick();
         },
         {1, 2, 3, 4, 5}},
        {"delete frame 3, undo, redo",
         [&] {
             e.DeleteRange({2, 2});
             e.UndoClick();
             e.RedoClick();
         },
         {1, 2, 4, 5}},
        {"move frames 1-2 to the end",
         [&] {
             e.MoveRange({0, 1}, 5);
         },
         {3, 4, 5, 1, 2}},
        {"move frame 5 first, delete frame 2",
         [&] {
             e.MoveRange({4, 4}, 0);
             e.DeleteRange({1, 1});
         },
         {5, 2, 3, 4}},
        {"duplicate frame 2",
         [&] {
             selectOnStrip(1);
             e.DuplicateFrameClick();
         },
         {1, 2, 2, 3, 4, 5}},
        {"re-shoot frame 4",
         [&] {
             selectOnStrip(3);
             e.ReshootFrameClick();
         },
         {1, 2, 3, 6, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edits);
        // Start makes two stills of its own before the take's first frame, which it grabs.
        const int stillsBefore = static_cast<int>(camera->card.size()) / 2 + 2;
        QTest::mouseClick(window->OpenButton, Qt::LeftButton);
        for (int i = 0; i < 4; ++i) {
            QTest::mouseClick(window->NextButton, Qt::LeftButton);
        }
        ASSERT_EQ(window->take().FrameCount, 5);
        c.edit();
        const QStringList kept =
            QDir(drive.hostPath(QStringLiteral("cx103 originals"))).entryList(QDir::Files);
        EXPECT_EQ(kept.size(), 2 * std::ranges::max(c.grabs)) << "none leaves before Done";
        std::vector<int> grabs = c.grabs;
        for (int& g : grabs) {
            g += stillsBefore;
        }
        QTemporaryDir saved;
        const QString movie = saved.filePath(QStringLiteral("scene.avi"));
        dialogs.queueAnswer(movie);
        QTest::mouseClick(window->CloseButton, Qt::LeftButton);
        EXPECT_EQ(testsupport::ffprobeFrameCount(movie), std::ssize(grabs));
        expectFramesOf(saved.filePath(QStringLiteral("scene originals")), grabs);
        EXPECT_FALSE(QFile::exists(drive.hostPath(QStringLiteral("cx103 originals"))));
    }
    EXPECT_TRUE(boxes.shown().empty()) << boxes.shown()[0].text.toStdString();
}

// The saved movie of an edited take exports from its originals: each frame the full still of the
// grab it came from.
TEST_F(StillTake, AnEditedTakeExportsFromTheStillsOfItsFrames) {
    const int stillsBefore = 2; // Start's own two stills
    QTest::mouseClick(window->OpenButton, Qt::LeftButton);
    for (int i = 0; i < 4; ++i) {
        QTest::mouseClick(window->NextButton, Qt::LeftButton);
    }
    window->editCommands().MoveRange({0, 1}, 5);
    QTemporaryDir saved;
    const QString movie = saved.filePath(QStringLiteral("scene.avi"));
    dialogs.queueAnswer(movie);
    QTest::mouseClick(window->CloseButton, Qt::LeftButton);

    exporter::Choices choices;
    choices.target = exporter::Target::PngSequence;
    choices.fromOriginals = true;
    exporter::ExportJob job(movie, saved.filePath(QStringLiteral("full.png")), choices);
    while (!job.finished()) {
        job.step();
    }
    const QStringList pictures = QDir(job.destination()).entryList(QDir::Files, QDir::Name);
    const int grabs[] = {3, 4, 5, 1, 2};
    ASSERT_EQ(pictures.size(), std::ssize(grabs));
    for (int i = 0; i < std::ssize(grabs); ++i) {
        SCOPED_TRACE(i);
        const QImage picture(QDir(job.destination()).filePath(pictures[i]));
        ASSERT_EQ(picture.size(), camera->stillSize);
        const int level = testsupport::ScriptedStillCamera::levelOf(grabs[i] + stillsBefore);
        EXPECT_NEAR(qGray(picture.pixel(picture.width() / 2, picture.height() / 2)), level, 3);
    }
}

// A take that goes on from a saved movie brings the movie's originals with it: an edit names
// them by their new frames, and saved over the movie, the folder holds those alone while the
// old folder goes to the trash with the old movie. The export from the originals shows each
// frame's own still.
TEST_F(StillTake, AContinuedTakeNamesTheMoviesOriginalsByItsFrames) {
    QTest::mouseClick(window->OpenButton, Qt::LeftButton);
    for (int i = 0; i < 2; ++i) {
        QTest::mouseClick(window->NextButton, Qt::LeftButton);
    }
    QTemporaryDir saved;
    const QString movie = saved.filePath(QStringLiteral("scene.avi"));
    const QString folder = saved.filePath(QStringLiteral("scene originals"));
    dialogs.queueAnswer(movie);
    QTest::mouseClick(window->CloseButton, Qt::LeftButton);
    expectFramesOf(folder, {3, 4, 5}); // after Start's own two stills

    dialogs.queueAnswer(movie);
    window->ContinueTake->trigger();
    ASSERT_EQ(window->take().FrameCount, 3);
    window->editCommands().MoveRange({0, 0}, 3); // frame 1 to the end
    boxes.queueAnswer(win::IDYES);               // replace the movie it went on from
    dialogs.queueAnswer(movie);
    QTest::mouseClick(window->CloseButton, Qt::LeftButton);
    ASSERT_EQ(boxes.shown().size(), 1u) << boxes.shown().back().text.toStdString();
    EXPECT_TRUE(boxes.shown()[0].text.contains(QStringLiteral("Replace it with the take?")));
    EXPECT_EQ(testsupport::ffprobeFrameCount(movie), 3);
    expectFramesOf(folder, {4, 5, 3});
    const QString trash = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                          QStringLiteral("/Trash/files/");
    expectFramesOf(trash + QStringLiteral("scene originals"), {3, 4, 5});
    QDir(trash + QStringLiteral("scene originals")).removeRecursively();
    QFile::remove(trash + QStringLiteral("scene.avi"));

    const auto levels = [&](bool fromOriginals, const char* name) {
        exporter::Choices choices;
        choices.target = exporter::Target::PngSequence;
        choices.fromOriginals = fromOriginals;
        exporter::ExportJob job(movie, saved.filePath(QLatin1String(name)), choices);
        while (!job.finished()) {
            job.step();
        }
        std::vector<int> found;
        for (const QString& p : QDir(job.destination()).entryList(QDir::Files, QDir::Name)) {
            const QImage picture(QDir(job.destination()).filePath(p));
            found.push_back(qGray(picture.pixel(picture.width() / 2, picture.height() / 2)));
        }
        return found;
    };
    const std::vector<int> fromMovie = levels(false, "movie.png");
    const std::vector<int> fromOriginals = levels(true, "full.png");
    ASSERT_EQ(fromMovie.size(), 3u);
    ASSERT_EQ(fromOriginals.size(), 3u);
    const int stills[] = {4, 5, 3};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(fromOriginals[i], testsupport::ScriptedStillCamera::levelOf(stills[i]), 3);
        EXPECT_NEAR(fromOriginals[i], fromMovie[i], 4);
    }
}

TEST_F(StillTake, DiscardedTheOriginalsGoToTheTrashWithTheMovie) {
    takeFiveFramesWithOneRefused();
    dialogs.queueAnswer(std::nullopt);
    QTest::mouseClick(window->CloseButton, Qt::LeftButton);
    EXPECT_FALSE(QFile::exists(drive.hostPath(QStringLiteral("cx103 originals"))));
    const QString trash = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                          QStringLiteral("/Trash/files/cx103 originals");
    expectOriginalsIn(trash);
    QDir(trash).removeRecursively();
}

TEST_F(StillTake, OriginalsAnEarlierTakeLeftAreKeptAsideAtTheNextStart) {
    const QString left = drive.hostPath(QStringLiteral("cx103 originals"));
    ASSERT_TRUE(QDir().mkpath(left));
    QFile stray(left + QStringLiteral("/00001 DSC_0100.JPG"));
    ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
    stray.write("earlier");
    stray.close();
    QTest::mouseClick(window->OpenButton, Qt::LeftButton);
    ASSERT_EQ(boxes.shown().size(), 1u);
    const QString said = boxes.shown()[0].text;
    const QString prefix = QStringLiteral("The originals of an earlier take were kept in ");
    ASSERT_TRUE(said.startsWith(prefix)) << said.toStdString();
    const QString aside = said.mid(prefix.size()).chopped(1);
    EXPECT_TRUE(QFileInfo(aside).fileName().startsWith(
        QStringLiteral("cx103 originals of an earlier take ")))
        << said.toStdString();
    EXPECT_EQ(QDir(aside).entryList(QDir::Files),
              QStringList{QStringLiteral("00001 DSC_0100.JPG")});
    // The take's own first frame in a folder of its own; its still was the camera's third.
    EXPECT_EQ(
        QDir(left).entryList(QDir::Files),
        QStringList({QStringLiteral("00001 DSC_0003.JPG"), QStringLiteral("00001 DSC_0003.NEF")}));
}

} // namespace
